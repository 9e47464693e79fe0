#include "progress_colours.h"

#include <QLabel>
#include <QPalette>
#include <QProgressBar>

namespace installer {

void ApplyProgressColours(QProgressBar* bar, QLabel* label, bool failed) {
  // Light fills under dark text: black on light blue (about 11:1), dark red on light red (about 6.5:1);
  // both texts exceed 9:1 on the white of the empty part.
  QPalette barPalette = bar->palette();
  barPalette.setColor(QPalette::Base, Qt::white);
  barPalette.setColor(QPalette::Highlight, failed ? QColor(0xF5, 0xC6, 0xC3) : QColor(0x9F, 0xC7, 0xEA));
  bar->setPalette(barPalette);
  QPalette labelPalette = label->palette();
  labelPalette.setColor(QPalette::WindowText, failed ? QColor(0x8B, 0x00, 0x00) : QColor(Qt::black));
  label->setPalette(labelPalette);
}

}  // namespace installer
