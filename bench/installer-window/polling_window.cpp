/*
 * Shows a window whose picture, text and button follow a presence check made on a worker thread.
 * The worker changes no widget itself but hands each result to the window's own thread. The
 * destructor sets stop_ under the mutex, wakes the worker and joins it before the members are
 * destroyed.
 */
#include "polling_window.h"

#include <QMetaObject>

#include <string>

#include "installer/rapi_unit.h"

namespace bench {

PollingWindow::PollingWindow(const std::filesystem::path& exeDir)
    : indicator_(new QLabel(this)), status_(new QLabel(this)), button_(new QPushButton("УСТАНОВИТЬ", this)) {
  setFixedSize(634, 522);
  indicator_->setGeometry(322, 272, 64, 64);
  status_->setGeometry(18, 272, 296, 84);
  button_->setGeometry(18, 377, 296, 43);
  for (size_t i = 0; i < frames_.size(); ++i)
    frames_[i] = QPixmap::fromImage(QImage(QString::fromStdString(
        (exeDir / ("Resources/Picture/spinner" + std::to_string(i + 1) + ".bmp")).string())));
  std::string error;
  library_ = installer::RapiLibrary::Load(exeDir, &error);
  // Started last, since Poll uses library_ and the updates it posts read frames_.
  worker_ = std::thread([this] { Poll(); });
}

PollingWindow::~PollingWindow() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void PollingWindow::Poll() {
  installer::Rapi rapi(library_.get());
  size_t frame = 0;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // Released during the check, so the destructor can set stop_ meanwhile.
    lock.unlock();
    bool present = rapi.TSDConnected("K-10");
    QMetaObject::invokeMethod(this, [this, frame, present] {
      indicator_->setPixmap(frames_[frame]);
      status_->setText(present ? "ТСД подключен." : "Подключите терминал сбора данных к ПК.");
      button_->setEnabled(present);
    });
    frame = (frame + 1) % frames_.size();
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; });
  }
}

}  // namespace bench
