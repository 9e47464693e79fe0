// bench_fleet: orvel-installer onto 16 ce-terminal on loopback against one install of the same
// model, side by side in one run (goal: the fleet within 3 times one install); then the fleet
// with 3 terminals stopped before the start and 2 killed during their deployment, and a second
// run once all are back.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ce/temp_dir.h"
#include "rapi/ce_terminal_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Terminal = rapi::testing::CeTerminalProcess;

constexpr const char* kUsage =
    "Usage: bench_fleet [--terminals N] [--runs N] [--model MODEL] [--jobs N]\n"
    "Installs MODEL (default K-10, the sample) onto N ce-terminal (default 16) with one\n"
    "orvel-installer, and onto one terminal alone, alternately RUNS times (default 5); prints\n"
    "the median wall times and their ratio. Then stops 3 terminals before a fleet install and\n"
    "kills 2 as their files arrive, prints that summary, restarts them and installs again.\n"
    "--jobs is passed to the fleet install (its default otherwise).\n";

struct Outcome {
  int code = -1;
  std::string out;
  double seconds = 0;
};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

pid_t Spawn(std::vector<std::string> args, const fs::path& out) {
  args.insert(args.begin(), ORVEL_INSTALLER_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(o, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Outcome Run(const std::vector<std::string>& args, const fs::path& out) {
  auto start = Clock::now();
  int code = Reap(Spawn(args, out));
  return {code, ReadFile(out), std::chrono::duration<double>(Clock::now() - start).count()};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What an install leaves that every terminal must hold alike: the client folder and shortcut.
std::map<std::string, std::string> Installed(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const char* folder : {"FlashDisk/Orvel", "Windows/Desktop"}) {
    std::error_code ec;
    for (fs::directory_iterator it(root / folder, ec), end; !ec && it != end; it.increment(ec))
      files[fs::relative(it->path(), root).string()] = ReadFile(it->path());
  }
  return files;
}

std::string Row(const std::string& table, const std::string& endpoint) {
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(endpoint + " ")) return line;
  return "";
}

class Fleet {
 public:
  Fleet(const ce::testing::TempDir& dir, int count) : dir_(dir) {
    for (int i = 0; i < count; ++i) Start(i, "");
  }
  void Start(size_t i, const std::string& endpoint) {
    std::string name = "t" + std::to_string(i);
    fs::create_directories(dir_ / name / "FlashDisk");
    std::vector<std::string> extra;
    if (!endpoint.empty()) extra = {"--listen", endpoint};
    auto terminal = std::make_unique<Terminal>(CE_TERMINAL_PATH, dir_ / name, extra, dir_ / (name + ".log"));
    if (i < terminals_.size()) {
      terminals_[i] = std::move(terminal);
    } else {
      terminals_.push_back(std::move(terminal));
      endpoints_.push_back(terminals_.back()->endpoint());
    }
  }
  fs::path Root(size_t i) const { return dir_ / ("t" + std::to_string(i)); }
  Terminal& operator[](size_t i) { return *terminals_[i]; }
  const std::vector<std::string>& endpoints() const { return endpoints_; }

 private:
  const ce::testing::TempDir& dir_;
  std::vector<std::unique_ptr<Terminal>> terminals_;
  std::vector<std::string> endpoints_;
};

// Runs the fleet install and kills each victim the moment a client file appears on it.
Outcome RunKillingVictims(const std::vector<std::string>& args, const fs::path& out, Fleet& fleet,
                          const std::vector<size_t>& victims, std::set<size_t>* cut) {
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  std::map<int, size_t> victimOf;
  for (size_t v : victims) {
    fs::create_directories(fleet.Root(v) / "FlashDisk/Orvel");
    victimOf[inotify_add_watch(watch, (fleet.Root(v) / "FlashDisk/Orvel").c_str(), IN_CREATE)] = v;
  }
  auto start = Clock::now();
  pid_t pid = Spawn(args, out);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 5) <= 0) continue;
    alignas(inotify_event) char events[4096];
    ssize_t n = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
      auto* event = reinterpret_cast<inotify_event*>(events + at);
      std::string name = event->len > 0 ? event->name : "";
      // The probe file of the flash disk comes first and is no client file.
      if (name != "test.txt" && victimOf.count(event->wd) && !cut->count(victimOf[event->wd])) {
        fleet[victimOf[event->wd]].Kill();
        cut->insert(victimOf[event->wd]);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out),
          std::chrono::duration<double>(Clock::now() - start).count()};
}

}  // namespace

int main(int argc, char** argv) {
  int count = 16, runs = 5;
  std::string model = "K-10", jobs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--terminals" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--model" && i + 1 < argc) {
      model = argv[++i];
    } else if (arg == "--jobs" && i + 1 < argc) {
      jobs = argv[++i];
    } else {
      std::fprintf(stderr, "bench_fleet: unknown argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (count < 6 || runs < 1) {
    std::fprintf(stderr, "bench_fleet: at least 6 terminals and 1 run\n");
    return 2;
  }

  ce::testing::TempDir dir;
  fs::create_directories(dir / "single/FlashDisk");
  Terminal single(CE_TERMINAL_PATH, dir / "single", {}, dir / "single.log");
  Fleet fleet(dir, count);
  std::vector<std::string> fleetArgs = {"--install", model};
  for (const std::string& e : fleet.endpoints()) fleetArgs.insert(fleetArgs.end(), {"--endpoint", e});
  if (!jobs.empty()) fleetArgs.insert(fleetArgs.end(), {"--jobs", jobs});
  std::string all = std::to_string(count) + " of " + std::to_string(count) + " installed, 0 failed";

  bool ok = true;
  std::vector<double> singleTimes, fleetTimes;
  for (int r = 0; r < runs; ++r) {
    Outcome one = Run({"--install", model, "--endpoint", single.endpoint()}, dir / "single.out");
    Outcome many = Run(fleetArgs, dir / "fleet.out");
    if (one.code != 0 || many.code != 0 || many.out.find(all) == std::string::npos) {
      std::fprintf(stderr, "bench_fleet: an install failed (single %d, fleet %d)\n%s", one.code, many.code, many.out.c_str());
      ok = false;
    }
    singleTimes.push_back(one.seconds);
    fleetTimes.push_back(many.seconds);
  }
  std::map<std::string, std::string> expected = Installed(dir / "single");
  for (int i = 0; i < count; ++i) {
    if (Installed(fleet.Root(static_cast<size_t>(i))) != expected) {
      std::fprintf(stderr, "bench_fleet: terminal %d holds other files than the single install\n", i);
      ok = false;
    }
  }
  double one = Median(singleTimes), many = Median(fleetTimes);
  std::printf("model %s: %zu files, jobs %s, median of %d runs each, alternating\n", model.c_str(),
              expected.size(), jobs.empty() ? "default" : jobs.c_str(), runs);
  std::printf("one install (1 terminal)           %8.3f s\n", one);
  std::printf("fleet install (%2d terminals)       %8.3f s\n", count, many);
  std::printf("ratio fleet / one install          %8.2f   (goal <= 3.00)\n", many / one);

  // Faults: 3 stopped before the start, 2 killed as their first client file arrives.
  std::vector<size_t> stopped = {1, 6, 11}, victims = {4, 13};
  for (size_t v : victims) fs::remove_all(fleet.Root(v) / "FlashDisk/Orvel");
  for (size_t s : stopped) fleet[s].Stop();
  std::set<size_t> cut;
  Outcome faults = RunKillingVictims(fleetArgs, dir / "faults.out", fleet, victims, &cut);
  std::printf("\nfleet with %zu terminals stopped before and %zu killed mid-deployment: exit %d, %.3f s\n",
              stopped.size(), cut.size(), faults.code, faults.seconds);
  std::fputs(faults.out.c_str(), stdout);
  std::string expectTally = std::to_string(count - 5) + " of " + std::to_string(count) + " installed, 5 failed";
  bool faultsOk = faults.code == 1 && faults.out.find(expectTally) != std::string::npos && cut.size() == victims.size();
  for (size_t i : {stopped[0], stopped[1], stopped[2], victims[0], victims[1]})
    faultsOk = faultsOk && Row(faults.out, fleet.endpoints()[i]).find(" failed ") != std::string::npos;
  if (!faultsOk) {
    std::fprintf(stderr, "bench_fleet: expected exit 1 and \"%s\" with the 5 named\n", expectTally.c_str());
    ok = false;
  }

  for (size_t i : {stopped[0], stopped[1], stopped[2], victims[0], victims[1]}) {
    fleet[i].Stop();
    fleet.Start(i, fleet.endpoints()[i]);
  }
  Outcome again = Run(fleetArgs, dir / "again.out");
  bool againOk = again.code == 0 && again.out.find(all) != std::string::npos;
  for (int i = 0; i < count; ++i) againOk = againOk && Installed(fleet.Root(static_cast<size_t>(i))) == expected;
  std::printf("\nsecond run after restarting the 5: exit %d, %.3f s, %s\n", again.code, again.seconds,
              againOk ? all.c_str() : "NOT ALL INSTALLED");
  if (!againOk) {
    std::fputs(again.out.c_str(), stderr);
    ok = false;
  }
  return ok ? 0 : 1;
}
