#pragma once
// ThreadChekTSD: the presence monitor. Polls the terminal of the chosen model, then pauses
// 50 ms, until stopped. It never touches a widget: each poll's outcome goes to `post`, which
// hands it to the window's thread, and it reads the list texts from the window's snapshot.

#include <QImage>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installer/terminal_device.h"

#include "list_snapshot.h"
#include "presence_states.h"
#include "worker_pause.h"
#include "worker_thread.h"

namespace installer {

inline constexpr std::chrono::milliseconds kPresencePause{50};

class ThreadChekTSD {
 public:
  // What one poll changes on the window.
  struct Report {
    int picture = 0;  // as PresenceStep; 0: keep the indicator's picture
    QImage image;     // the loaded picture; null when none was loaded or it could not be read
    ButtonRule button = ButtonRule::Unchanged;
    std::string status;
    // The link manager's connected terminals at this poll, when the monitor has a lister;
    // `listError` says why they could not be had.
    bool listed = false;
    std::vector<ConnectedTerminal> terminals;
    std::string listError;
    std::string device;  // the terminal checked, as the snapshot named it
  };
  using Probe = std::function<bool(const std::string& model)>;  // TSDConnected
  using Post = std::function<void(Report)>;                      // any thread, must not block
  // Which terminals there are, and pointing the check at the chosen one; both optional.
  struct Terminals {
    std::function<bool(std::vector<ConnectedTerminal>*, std::string* error)> list;
    std::function<void(const std::string& device)> aim;
  };

  // `lists` must outlive the monitor.
  // `terminals.list` and `terminals.aim`, when given, run before each check, on its thread.
  ThreadChekTSD(Probe probe, const ListSnapshot& lists, std::filesystem::path exeDir,
                std::unique_ptr<WorkerPause> pause, Post post, Terminals terminals = {});
  // Stops and waits.
  ~ThreadChekTSD();
  ThreadChekTSD(const ThreadChekTSD&) = delete;
  ThreadChekTSD& operator=(const ThreadChekTSD&) = delete;

  // False when the thread could not be made.
  bool Start(const WorkerSpawner& spawn = SpawnWorker);
  // Asks to stop and waits for the poll under way to end. Window thread; never waits for the
  // window, since the monitor only posts.
  void Stop();

  void Execute();

 private:
  // The indicator's picture, decoded at its first turn and kept; one that could not be read
  // is tried again at its next turn.
  const QImage& Picture(int picture);

  Probe probe_;
  const ListSnapshot& lists_;
  std::filesystem::path exeDir_;
  std::unique_ptr<WorkerPause> pause_;
  Post post_;
  Terminals terminals_;
  std::thread thread_;
  std::map<int, QImage> pictures_;  // the worker's own
};

}  // namespace installer
