#pragma once
// A drop-down list that says when its list closes.

#include <QComboBox>

namespace ostrivel {

class DecoderList : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;

  void hidePopup() override {
    QComboBox::hidePopup();
    Q_EMIT popupClosed();
  }

 Q_SIGNALS:
  void popupClosed();
};

}  // namespace ostrivel
