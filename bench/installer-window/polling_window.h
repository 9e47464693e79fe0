#pragma once
// The reference of the idle measure: a bare window of the installer's size with an indicator,
// a status text and a button, and a worker that runs the same presence check every 50 ms and
// posts what it found, as the installer's monitor does, but with its spinner frames decoded and
// made pixmaps once, before it starts.

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "installer/rapi_library.h"

namespace bench {

class PollingWindow : public QWidget {
 public:
  // `exeDir` holds Resources/Picture/spinner1..4.bmp and the Remote API library.
  explicit PollingWindow(const std::filesystem::path& exeDir);
  ~PollingWindow() override;

 private:
  void Poll();

  std::array<QPixmap, 4> frames_;
  QLabel* indicator_;
  QLabel* status_;
  QPushButton* button_;
  std::unique_ptr<installer::RapiLibrary> library_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace bench
