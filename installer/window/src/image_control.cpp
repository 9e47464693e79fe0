/*
 * Turns a QLabel into a clickable picture by reporting mouse and pointer events as signals before
 * passing them on to QLabel.
 */
#include "image_control.h"

#include <QMouseEvent>
#include <QPixmap>

namespace installer {

ImageControl::ImageControl(const QString& name, QRect place, bool autoSize, QWidget* parent)
    : QLabel(parent), autoSize_(autoSize) {
  setObjectName(name);
  setGeometry(place);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ImageControl::SetPicture(const QImage& image, const QString& file) {
  // Returning first keeps picture, size and file_ in step, and no signal is sent.
  if (image.isNull()) return;
  setPixmap(QPixmap::fromImage(image));
  if (autoSize_) resize(image.size());
  file_ = file;
  Q_EMIT pictureChanged(file);
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the control after pressing inside it is no click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
  QLabel::mouseReleaseEvent(event);
}

void ImageControl::enterEvent(QEnterEvent* event) {
  Q_EMIT entered();
  QLabel::enterEvent(event);
}

void ImageControl::leaveEvent(QEvent* event) {
  Q_EMIT left();
  QLabel::leaveEvent(event);
}

}  // namespace installer
