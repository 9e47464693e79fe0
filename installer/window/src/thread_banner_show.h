#pragma once
// ThreadBannerShow: the banner rotator. Shows the current banner, counts seconds and moves to
// the next banner row when the period is over, until stopped. It never touches a widget: each
// loaded picture goes to `post`.

#include <QImage>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "catalogue/twou_array.h"
#include "worker_pause.h"
#include "worker_thread.h"

namespace installer {

inline constexpr std::chrono::milliseconds kBannerTick{1000};

// What the rotator shares with the window's handlers.
struct BannerState {
  std::atomic<int> CurrentBanner{1};     // written by the rotator, one store per move
  std::atomic<bool> BannerHover{false};  // written by the window
};

// Row 0 field 0 as a decimal integer; nullopt when it is not one or there is no timing row.
std::optional<int> BannerPeriod(const TwouArray& table);
// The row after `current`; after the last it is row 1, the timing row skipped.
int NextBannerRow(int current, size_t rows);

class ThreadBannerShow {
 public:
  using Post = std::function<void(QImage image, std::string file)>;  // any thread, must not block

  // `table` and `state` must outlive the rotator; the table is never changed.
  ThreadBannerShow(const TwouArray& table, std::filesystem::path exeDir, BannerState& state,
                   std::unique_ptr<WorkerPause> pause, Post post);
  ~ThreadBannerShow();
  ThreadBannerShow(const ThreadBannerShow&) = delete;
  ThreadBannerShow& operator=(const ThreadBannerShow&) = delete;

  bool Start(const WorkerSpawner& spawn = SpawnWorker);
  void Stop();
  void Execute();

 private:
  const TwouArray& ArrayBannerList;
  std::filesystem::path exeDir_;
  BannerState& state_;
  std::unique_ptr<WorkerPause> pause_;
  Post post_;
  std::thread thread_;
};

}  // namespace installer
