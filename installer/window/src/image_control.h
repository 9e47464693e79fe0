#pragma once
// An image control of the form: shows one picture, tells clicks and pointer enter/leave, and
// optionally sizes itself to its picture.

#include <QImage>
#include <QLabel>
#include <QString>

namespace installer {

class ImageControl : public QLabel {
  Q_OBJECT
 public:
  ImageControl(const QString& name, QRect place, bool autoSize, QWidget* parent);

  // Shows `image` (a null image changes nothing) and remembers where it came from.
  void SetPicture(const QImage& image, const QString& file);
  const QString& file() const { return file_; }

 Q_SIGNALS:
  void clicked();
  void entered();
  void left();
  void pictureChanged(const QString& file);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool autoSize_;
  QString file_;
};

}  // namespace installer
