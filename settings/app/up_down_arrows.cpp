#include "up_down_arrows.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QToolButton>
#include <algorithm>

namespace ostrivel {

UpDownArrows::UpDownArrows(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  up_->setObjectName("up");
  down_->setObjectName("down");
  for (QToolButton* button : {up_, down_}) {
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
  }
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void UpDownArrows::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
}

void UpDownArrows::SetPosition(int position) { position_ = position; }

void UpDownArrows::Step(int delta) {
  Q_EMIT deltaRequested(delta);
  position_ = std::clamp(position_ + delta, std::min(lower_, upper_), std::max(lower_, upper_));
}

void UpDownArrows::Release() {
  for (QToolButton* button : {up_, down_}) {
    if (!button->isDown()) continue;
    button->setDown(false);
    // The real release will go to the box; this one ends the press without a click, so that
    // moving the still-held mouse over the arrow later does not press it again.
    QPointF outside(-1, -1);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, button->mapToGlobal(outside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &release);
  }
}

void UpDownArrows::resizeEvent(QResizeEvent*) {
  int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace ostrivel
