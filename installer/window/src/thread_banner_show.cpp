/*
 * Reads the rotation period from the table and runs the rotator's loop. Start puts Execute on a
 * worker thread, which posts the current row's picture and then counts ticks until the period
 * moves CurrentBanner on. The row number and the hover flag are shared with the window through
 * atomics. Stop goes through the pause object, so it cuts a wait short before it joins.
 */
#include "thread_banner_show.h"

#include <charconv>

#include "installer/trace.h"
#include "picture_files.h"

namespace installer {

std::optional<int> BannerPeriod(const TwouArray& table) {
  if (table.empty() || table[0].empty()) return std::nullopt;
  const std::string& text = table[0][0];
  const char* begin = text.data();
  // from_chars takes a minus sign but no plus, so a leading plus is stepped over.
  if (begin != text.data() + text.size() && *begin == '+') ++begin;
  int value = 0;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  // The whole field must be the number: "5" gives 5, while "5s" leaves a rest and an overflowing
  // value sets ec, both giving nullopt.
  if (ec != std::errc() || end != text.data() + text.size() || begin == end) return std::nullopt;
  return value;
}

int NextBannerRow(int current, size_t rows) {
  // With 4 rows the banners are 1 to 3: from 3, 3 + 1 >= 4 goes back to 1.
  return static_cast<size_t>(current) + 1 >= rows ? 1 : current + 1;
}

ThreadBannerShow::ThreadBannerShow(const TwouArray& table, std::filesystem::path exeDir, BannerState& state,
                                   std::unique_ptr<WorkerPause> pause, Post post)
    : ArrayBannerList(table), exeDir_(std::move(exeDir)), state_(state), pause_(std::move(pause)),
      post_(std::move(post)) {}

// The loop uses the members, so it must end before they go; destroying a joinable std::thread
// would also terminate the program.
ThreadBannerShow::~ThreadBannerShow() { Stop(); }

bool ThreadBannerShow::Start(const WorkerSpawner& spawn) {
  return spawn(thread_, [this] { Execute(); }, "ThreadBannerShow");
}

void ThreadBannerShow::Stop() {
  pause_->RequestStop();
  if (thread_.joinable()) thread_.join();
}

void ThreadBannerShow::Execute() {
  std::optional<int> period = BannerPeriod(ArrayBannerList);
  if (!period) {
    Trace("Период показа баннеров не число");
    return;
  }
  // Only the timing row: nothing to show.
  if (ArrayBannerList.size() < 2) return;
  int counter = 0;
  bool show = true;
  while (!pause_->StopRequested()) {
    if (show) {
      const auto& row = ArrayBannerList[static_cast<size_t>(state_.CurrentBanner.load())];
      const std::string& name = state_.BannerHover.load() ? row[1] : row[0];
      std::filesystem::path file = ResourceFile(exeDir_, "Resources\\" + name);
      QImage image = LoadPicture(file);
      // An unreadable picture is not posted; the row still gets its full period.
      if (!image.isNull()) post_(std::move(image), file.string());
      show = false;
    }
    ++counter;
    if (!pause_->Pause(kBannerTick)) break;
    // The counter is at least 1 here, so a period of 0 is not met and the first banner stays.
    if (counter == *period) {
      counter = 0;
      show = true;
      state_.CurrentBanner.store(NextBannerRow(state_.CurrentBanner.load(), ArrayBannerList.size()));
    }
  }
}

}  // namespace installer
