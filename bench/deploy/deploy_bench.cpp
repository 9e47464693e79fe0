// bench_deploy: deploying a distribution to ce-terminal, in the same run
// 1. on loopback, against the same deployment one write at a time, the bound of a
//    block-by-block remote copy (raw_exchange) and cp, all onto the same disk;
// 2. through a link relay (10 ms round trip, 100 Mbit/s by default), against one plain TCP
//    stream of the same bytes through the same relay;
// then the time of one presence check without and with a terminal, and the device connections
// a window that watches for the terminal opens in a minute. The terminal is a ce-terminal
// plugged into a link manager of the bench's own; everything goes on the real wire.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ce/host_port.h"
#include "ce/temp_dir.h"
#include "../common/bench_options.h"
#include "installer/progress.h"
#include "installer/rapi_library.h"
#include "installer/rapi_unit.h"
#include "installer/trace.h"
#include "ce/link_relay.h"
#include "plain_stream.h"
#include "rapi/link_rig.h"
#include "raw_exchange.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "Usage: bench_deploy [--size MB] [--runs N] [--rtt MS] [--rate MBIT] [--idle-seconds S]\n"
    "Deploys a distribution of MB megabytes (default 50) to a ce-terminal plugged into a link\n"
    "manager on free loopback ports (the real wire, RAPI2) and\n"
    "prints its throughput on loopback beside the same deployment one write at a time, a raw\n"
    "exchange of the same 16 KiB blocks and cp, best of N runs (default 3); then once through\n"
    "a link relay of MS milliseconds round trip (default 10) and MBIT megabits per second\n"
    "(default 100; 0 for no limit) beside a plain TCP stream of the same bytes through the\n"
    "same relay. Then times presence checks without and with a terminal, and counts the device\n"
    "connections of S seconds (default 10) of presence checks 20 times a second.\n";

// InstallToTSD requires a progress bar; this one draws nothing, so that no drawing time enters the
// measurement.
class NoProgress : public installer::InstallProgress {
 public:
  void Show() override {}
  void SetPosition(int) override {}
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Unlike a timer around the call, this takes the seconds that `once` itself returns, so
// preparation such as emptying the target folder stays out of the figure.
template <typename Fn>
double Best(int runs, Fn&& once) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, once());
  return best;
}

// Leaves an existing, empty folder whether or not it was there before, so that each copy creates
// its files anew instead of overwriting old ones.
void Clear(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

bool RunCp(const std::vector<fs::path>& files, const fs::path& target) {
  std::vector<std::string> args = {"cp"};
  for (const auto& f : files) args.push_back(f.string());
  args.push_back(target.string() + "/");
  // The pointers refer to the strings inside `args`, so they are taken only once that vector is
  // complete: a later push_back could move the strings and leave them dangling.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvp("cp", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uint16_t PortOf(const std::string& endpoint) { return ce::ParseHostPort(endpoint, {}).value().port; }

struct Settings {
  long sizeMb = 50;
  int runs = 3;
  double rttMs = 10, rateMbit = 100;
  int idleSeconds = 10;
};

// The options as one table; an exit code when the program ends here.
std::optional<int> ReadSettings(int argc, char** argv, Settings* settings) {
  bench_options::OptionReader reader;
  reader.Value({"--size"}, bench_options::Count("--size", 1, 100000, &settings->sizeMb))
      .Value({"--runs"}, bench_options::Count("--runs", 1, 1000, &settings->runs))
      .Value({"--rtt"}, bench_options::Number("--rtt", 0, 10000, &settings->rttMs))
      .Value({"--rate"}, bench_options::Number("--rate", 0, 100000, &settings->rateMbit))
      .Value({"--idle-seconds"}, bench_options::Count("--idle-seconds", 1, 3600, &settings->idleSeconds));
  return bench_options::Read("bench_deploy", kUsage, reader, argc, argv);
}

// What every part of the run shares: the distribution, the library and the manager's rig.
struct Run {
  explicit Run(const Settings& given) : settings(given) {}

  // Writes the distribution and loads the library; false (told) when the library does not load.
  bool Prepare();
  // One deployment to the device named `device`, `window` bytes of writes behind ("" default).
  double DeployOnce(const std::string& device, const char* window);
  double mb() const { return static_cast<double>(total) / 1e6; }

  Settings settings;
  ce::testing::TempDir dir;
  fs::path dist = dir / "dist";
  size_t total = 0;
  std::vector<std::string> names = {"Orvel.exe"};
  std::vector<fs::path> files;
  std::unique_ptr<installer::RapiLibrary> library;
  std::unique_ptr<rapi::testing::LinkRig> rig;
  fs::path root = dir / "terminal";  // the folder of the terminal deployed to
  bool ok = true;
};

bool Run::Prepare() {
  fs::create_directories(dist);
  // Orvel.exe and nine data files share the size; contents are random so nothing compresses.
  total = static_cast<size_t>(settings.sizeMb) * 1000 * 1000;
  for (int i = 1; i < 10; ++i) names.push_back("data" + std::to_string(i) + ".bin");
  std::mt19937_64 random(42);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string content(total / names.size(), '\0');
    for (auto& c : content) c = static_cast<char>(random());
    dir.Write("dist/" + names[i], content);
    files.push_back(dist / names[i]);
  }
  std::string error;
  library = installer::RapiLibrary::LoadFile(RAPI_LIBRARY_PATH, &error);
  if (!library) {
    std::fprintf(stderr, "bench_deploy: %s\n", error.c_str());
    return false;
  }
  Clear(root);
  rig = std::make_unique<rapi::testing::LinkRig>(RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path());
  setenv(rapi::kRapiLinkSocketVariable, rig->socketPath().c_str(), 1);
  return true;
}

double Run::DeployOnce(const std::string& device, const char* window) {
  setenv(rapi::kRapiDeviceVariable, device.c_str(), 1);
  if (*window) setenv(rapi::kRapiWriteBehindVariable, window, 1);
  else unsetenv(rapi::kRapiWriteBehindVariable);
  Clear(root / "Orvel");
  installer::Rapi rapi(library.get());
  NoProgress bar;
  auto start = Clock::now();
  ok = rapi.InstallToTSD(dist, bar) && ok;
  double seconds = Seconds(Clock::now() - start);
  unsetenv(rapi::kRapiWriteBehindVariable);
  return seconds;
}

// The deployment on loopback beside one write at a time, the raw exchange and cp.
bool Loopback(Run& run) {
  const int runs = run.settings.runs;
  // One deployment first that nobody times: the distribution just written and the terminal's
  // fresh folder would otherwise weigh on whichever comes first. Then the two ways in turns.
  run.DeployOnce("direct", "");
  double deploy = 1e30, oneByOne = 1e30;
  for (int i = 0; i < runs; ++i) {
    deploy = std::min(deploy, run.DeployOnce("direct", ""));
    oneByOne = std::min(oneByOne, run.DeployOnce("direct", "0"));
  }
  double raw = Best(runs, [&] {
    Clear(run.dir / "raw");
    auto start = Clock::now();
    run.ok = bench::RawExchangeCopy(run.dist, run.names, run.dir / "raw") && run.ok;
    return Seconds(Clock::now() - start);
  });
  double cp = Best(runs, [&] {
    Clear(run.dir / "cp");
    auto start = Clock::now();
    run.ok = RunCp(run.files, run.dir / "cp") && run.ok;
    return Seconds(Clock::now() - start);
  });
  if (!run.ok) {
    std::fprintf(stderr, "bench_deploy: a copy failed\n");
    return false;
  }
  const double mb = run.mb();
  std::printf("distribution: %zu files, %.1f MB, 16384-byte blocks\n", run.names.size(), mb);
  std::printf("loopback, best of %d runs:\n", runs);
  std::printf("  deploy, writes behind (InstallToTSD)   %8.1f MB/s\n", mb / deploy);
  std::printf("  deploy, one write at a time            %8.1f MB/s\n", mb / oneByOne);
  std::printf("  raw block exchange (reference)         %8.1f MB/s\n", mb / raw);
  std::printf("  cp (physical limit)                    %8.1f MB/s\n", mb / cp);
  std::printf("  ratio deploy / one write at a time     %8.2f   (goal >= 0.95)\n", oneByOne / deploy);
  std::printf("  ratio deploy / raw exchange            %8.2f   (goal >= 2.00)\n", raw / deploy);
  std::fflush(stdout);
  return true;
}

// The same deployment and a plain stream of the same bytes, each through its own relay of the
// same shape: a second terminal plugs into the manager through the relay, so that its control
// connection and every session it opens cross the link.
bool Relayed(Run& run) {
  const Settings& settings = run.settings;
  std::string error;
  auto shape = link_relay::LinkShape::FromRoundTrip(settings.rttMs, settings.rateMbit);
  link_relay::LinkRelay toManager(shape, "127.0.0.1", PortOf(run.rig->wm5Endpoint()));
  bench::StreamSink sink;
  link_relay::LinkRelay toSink(shape, "127.0.0.1", sink.port());
  if (!toManager.Start(&error) || !toSink.Start(&error)) {
    std::fprintf(stderr, "bench_deploy: relay: %s\n", error.c_str());
    return false;
  }
  fs::path farRoot = run.dir / "far";
  Clear(farRoot);
  rapi::testing::SpawnedProgram far(
      {CE_TERMINAL_PATH, "--root", farRoot.string(), "--name", "far", "--manager",
       "127.0.0.1:" + std::to_string(toManager.port())},
      run.dir / "far.log");
  if (!run.rig->WaitListed("far", "connected")) {
    std::fprintf(stderr, "bench_deploy: the terminal behind the relay did not come\n");
    return false;
  }
  run.root = farRoot;
  double relayed = run.DeployOnce("far", "");
  run.root = run.dir / "terminal";
  far.Stop();
  sink.TakeOne();
  double stream = bench::StreamFiles(run.files, toSink.port());
  toManager.Stop();
  toSink.Stop();
  if (!run.ok || stream < 0) {
    std::fprintf(stderr, "bench_deploy: a copy through the relay failed\n");
    return false;
  }
  const double mb = run.mb();
  std::printf("relay, %.1f ms round trip, %s, one run:\n", settings.rttMs,
              settings.rateMbit > 0 ? (std::to_string(static_cast<int>(settings.rateMbit)) + " Mbit/s").c_str()
                                    : "no rate limit");
  std::printf("  deploy (InstallToTSD)                  %8.1f MB/s  %6.2f s\n", mb / relayed, relayed);
  std::printf("  plain TCP stream, same bytes           %8.1f MB/s  %6.2f s\n", mb / stream, stream);
  std::printf("  ratio deploy / stream                  %8.2f   (goal >= 0.85)\n", stream / relayed);
  std::fflush(stdout);
  run.rig->WaitListed("far", "");
  setenv(rapi::kRapiDeviceVariable, "direct", 1);
  return true;
}

// A window that watches for the terminal: a presence check 20 times a second. Each session the
// terminal opened is a line in its log.
void IdleWindow(Run& run, rapi::testing::SpawnedProgram& terminal) {
  const int idleSeconds = run.settings.idleSeconds;
  auto sessionsOpened = [&] {
    std::string log = terminal.Log();
    size_t n = 0;
    for (size_t at = 0; (at = log.find("opened\n", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  installer::Rapi rapi(run.library.get());
  run.ok = rapi.TSDConnected("K-10") && run.ok;  // the window's first check opens the session it keeps
  size_t before = sessionsOpened();
  auto until = Clock::now() + std::chrono::seconds(idleSeconds);
  int checks = 0;
  for (auto next = Clock::now(); Clock::now() < until; next += std::chrono::milliseconds(50)) {
    run.ok = rapi.TSDConnected("K-10") && run.ok;
    ++checks;
    std::this_thread::sleep_until(next + std::chrono::milliseconds(50));
  }
  size_t opened = sessionsOpened() - before;
  std::printf("idle window, %d presence checks in %d s after its first: %zu device connections, %.1f a minute"
              " (goal: a few)\n",
              checks, idleSeconds, opened, static_cast<double>(opened) * 60.0 / idleSeconds);
}

// Presence checks, mean of 20, with the terminal present, gone and slow to open.
bool PresenceChecks(Run& run, rapi::testing::SpawnedProgram& terminal) {
  constexpr int kChecks = 20;
  auto meanCheck = [&](bool expected) {
    installer::Rapi rapi(run.library.get());
    double sum = 0, slowest = 0;
    for (int i = 0; i < kChecks; ++i) {
      auto start = Clock::now();
      if (rapi.TSDConnected("K-10") != expected) run.ok = false;
      double s = Seconds(Clock::now() - start);
      sum += s;
      slowest = std::max(slowest, s);
    }
    std::fprintf(stderr, "  (slowest of %d checks: %.2f ms)\n", kChecks, slowest * 1000);
    return sum / kChecks * 1000;
  };
  double present = meanCheck(true);
  terminal.Stop();
  run.rig->WaitListed("direct", "");
  double absent = meanCheck(false);
  run.rig->Plug(run.root, "slow", {"--connect-delay", "2000"});
  setenv(rapi::kRapiDeviceVariable, "slow", 1);
  double silent = meanCheck(false);
  std::printf("presence check, terminal present     %8.2f ms (goal < 20 ms)\n", present);
  std::printf("presence check, no terminal          %8.2f ms (goal <= 250 + 10 ms)\n", absent);
  std::printf("presence check, terminal slow to open %7.2f ms (goal <= 250 + 10 ms)\n", silent);
  if (!run.ok) {
    std::fprintf(stderr, "bench_deploy: a presence check gave the wrong answer\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (std::optional<int> exit = ReadSettings(argc, argv, &settings)) return *exit;
  installer::SetTraceSink([](std::string_view) {});  // traces would time the terminal, not the copy
  Run run(settings);
  if (!run.Prepare()) return 1;
  rapi::testing::SpawnedProgram& terminal = run.rig->Plug(run.root, "direct", {"-v"});
  if (!Loopback(run) || !Relayed(run)) return 1;
  IdleWindow(run, terminal);
  return PresenceChecks(run, terminal) ? 0 : 1;
}
