#pragma once
// Up-down arrows without a buddy: each press first asks for a position change (+1 up,
// -1 down), then moves the control's own position within its range.

#include <QWidget>

class QToolButton;

namespace ostrivel {

class UpDownArrows : public QWidget {
  Q_OBJECT

 public:
  explicit UpDownArrows(QWidget* parent = nullptr);

  void SetRange(int lower, int upper);
  void SetPosition(int position);
  int lower() const { return lower_; }
  int upper() const { return upper_; }
  int position() const { return position_; }

  // What a press of the up (+1) or down (-1) arrow does.
  void Step(int delta);

  // Lets go of a held arrow: its repeat stops and the press is over, as the terminal's arrows
  // lose the mouse to a message box. Call it before opening a box from deltaRequested;
  // otherwise the repeat goes on inside the box's own event loop, box after box.
  void Release();

 Q_SIGNALS:
  void deltaRequested(int delta);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
  int lower_ = 0;
  int upper_ = 100;
  int position_ = 0;
};

}  // namespace ostrivel
