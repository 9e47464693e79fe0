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

class NoProgress : public installer::InstallProgress {
 public:
  void Show() override {}
  void SetPosition(int) override {}
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <typename Fn>
double Best(int runs, Fn&& once) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, once());
  return best;
}

void Clear(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

bool RunCp(const std::vector<fs::path>& files, const fs::path& target) {
  std::vector<std::string> args = {"cp"};
  for (const auto& f : files) args.push_back(f.string());
  args.push_back(target.string() + "/");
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

}  // namespace

int main(int argc, char** argv) {
  long sizeMb = 50;
  int runs = 3;
  double rttMs = 10, rateMbit = 100;
  int idleSeconds = 10;
  bench_options::OptionReader reader;
  reader.Value({"--size"}, bench_options::Count("--size", 1, 100000, &sizeMb))
      .Value({"--runs"}, bench_options::Count("--runs", 1, 1000, &runs))
      .Value({"--rtt"}, bench_options::Number("--rtt", 0, 10000, &rttMs))
      .Value({"--rate"}, bench_options::Number("--rate", 0, 100000, &rateMbit))
      .Value({"--idle-seconds"}, bench_options::Count("--idle-seconds", 1, 3600, &idleSeconds));
  if (std::optional<int> exit = bench_options::Read("bench_deploy", kUsage, reader, argc, argv)) return *exit;
  installer::SetTraceSink([](std::string_view) {});  // traces would time the terminal, not the copy

  ce::testing::TempDir dir;
  fs::path dist = dir / "dist";
  fs::create_directories(dist);
  // Orvel.exe and nine data files share the size; contents are random so nothing compresses.
  const size_t total = static_cast<size_t>(sizeMb) * 1000 * 1000;
  std::vector<std::string> names = {"Orvel.exe"};
  for (int i = 1; i < 10; ++i) names.push_back("data" + std::to_string(i) + ".bin");
  std::mt19937_64 random(42);
  std::vector<fs::path> files;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string content(total / names.size(), '\0');
    for (auto& c : content) c = static_cast<char>(random());
    dir.Write("dist/" + names[i], content);
    files.push_back(dist / names[i]);
  }

  std::string error;
  auto library = installer::RapiLibrary::LoadFile(RAPI_LIBRARY_PATH, &error);
  if (!library) {
    std::fprintf(stderr, "bench_deploy: %s\n", error.c_str());
    return 1;
  }
  fs::path root = dir / "terminal";
  Clear(root);
  rapi::testing::LinkRig rig(RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path());
  setenv(rapi::kRapiLinkSocketVariable, rig.socketPath().c_str(), 1);
  rapi::testing::SpawnedProgram& terminal = rig.Plug(root, "direct", {"-v"});

  bool ok = true;
  // One deployment to the device named `device`, `window` bytes of writes behind ("" default).
  auto deployOnce = [&](const std::string& device, const char* window) {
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
  };
  // One deployment first that nobody times: the distribution just written and the terminal's
  // fresh folder would otherwise weigh on whichever comes first. Then the two ways in turns.
  deployOnce("direct", "");
  double deploy = 1e30, oneByOne = 1e30;
  for (int i = 0; i < runs; ++i) {
    deploy = std::min(deploy, deployOnce("direct", ""));
    oneByOne = std::min(oneByOne, deployOnce("direct", "0"));
  }
  double raw = Best(runs, [&] {
    Clear(dir / "raw");
    auto start = Clock::now();
    ok = bench::RawExchangeCopy(dist, names, dir / "raw") && ok;
    return Seconds(Clock::now() - start);
  });
  double cp = Best(runs, [&] {
    Clear(dir / "cp");
    auto start = Clock::now();
    ok = RunCp(files, dir / "cp") && ok;
    return Seconds(Clock::now() - start);
  });
  if (!ok) {
    std::fprintf(stderr, "bench_deploy: a copy failed\n");
    return 1;
  }
  double mb = static_cast<double>(total) / 1e6;
  std::printf("distribution: %zu files, %.1f MB, 16384-byte blocks\n", names.size(), mb);
  std::printf("loopback, best of %d runs:\n", runs);
  std::printf("  deploy, writes behind (InstallToTSD)   %8.1f MB/s\n", mb / deploy);
  std::printf("  deploy, one write at a time            %8.1f MB/s\n", mb / oneByOne);
  std::printf("  raw block exchange (reference)         %8.1f MB/s\n", mb / raw);
  std::printf("  cp (physical limit)                    %8.1f MB/s\n", mb / cp);
  std::printf("  ratio deploy / one write at a time     %8.2f   (goal >= 0.95)\n", oneByOne / deploy);
  std::printf("  ratio deploy / raw exchange            %8.2f   (goal >= 2.00)\n", raw / deploy);
  std::fflush(stdout);

  // The same deployment and a plain stream of the same bytes, each through its own relay of
  // the same shape: a second terminal plugs into the manager through the relay, so that its
  // control connection and every session it opens cross the link.
  auto shape = link_relay::LinkShape::FromRoundTrip(rttMs, rateMbit);
  link_relay::LinkRelay toManager(shape, "127.0.0.1", PortOf(rig.wm5Endpoint()));
  bench::StreamSink sink;
  link_relay::LinkRelay toSink(shape, "127.0.0.1", sink.port());
  if (!toManager.Start(&error) || !toSink.Start(&error)) {
    std::fprintf(stderr, "bench_deploy: relay: %s\n", error.c_str());
    return 1;
  }
  fs::path farRoot = dir / "far";
  Clear(farRoot);
  rapi::testing::SpawnedProgram far(
      {CE_TERMINAL_PATH, "--root", farRoot.string(), "--name", "far", "--manager",
       "127.0.0.1:" + std::to_string(toManager.port())},
      dir / "far.log");
  if (!rig.WaitListed("far", "connected")) {
    std::fprintf(stderr, "bench_deploy: the terminal behind the relay did not come\n");
    return 1;
  }
  root = farRoot;
  double relayed = deployOnce("far", "");
  root = dir / "terminal";
  far.Stop();
  sink.TakeOne();
  double stream = bench::StreamFiles(files, toSink.port());
  toManager.Stop();
  toSink.Stop();
  if (!ok || stream < 0) {
    std::fprintf(stderr, "bench_deploy: a copy through the relay failed\n");
    return 1;
  }
  std::printf("relay, %.1f ms round trip, %s, one run:\n", rttMs,
              rateMbit > 0 ? (std::to_string(static_cast<int>(rateMbit)) + " Mbit/s").c_str() : "no rate limit");
  std::printf("  deploy (InstallToTSD)                  %8.1f MB/s  %6.2f s\n", mb / relayed, relayed);
  std::printf("  plain TCP stream, same bytes           %8.1f MB/s  %6.2f s\n", mb / stream, stream);
  std::printf("  ratio deploy / stream                  %8.2f   (goal >= 0.85)\n", stream / relayed);
  std::fflush(stdout);
  rig.WaitListed("far", "");
  setenv(rapi::kRapiDeviceVariable, "direct", 1);

  // A window that watches for the terminal: a presence check 20 times a second. Each session
  // the terminal opened is a line in its log.
  auto sessionsOpened = [&] {
    std::string log = terminal.Log();
    size_t n = 0;
    for (size_t at = 0; (at = log.find("opened\n", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  {
    installer::Rapi rapi(library.get());
    ok = rapi.TSDConnected("K-10") && ok;  // the window's first check opens the session it keeps
    size_t before = sessionsOpened();
    auto until = Clock::now() + std::chrono::seconds(idleSeconds);
    int checks = 0;
    for (auto next = Clock::now(); Clock::now() < until; next += std::chrono::milliseconds(50)) {
      ok = rapi.TSDConnected("K-10") && ok;
      ++checks;
      std::this_thread::sleep_until(next + std::chrono::milliseconds(50));
    }
    size_t opened = sessionsOpened() - before;
    std::printf("idle window, %d presence checks in %d s after its first: %zu device connections, %.1f a minute"
                " (goal: a few)\n",
                checks, idleSeconds, opened, static_cast<double>(opened) * 60.0 / idleSeconds);
  }

  // Presence checks: mean of 20.
  constexpr int kChecks = 20;
  auto meanCheck = [&](bool expected) {
    installer::Rapi rapi(library.get());
    double sum = 0, slowest = 0;
    for (int i = 0; i < kChecks; ++i) {
      auto start = Clock::now();
      if (rapi.TSDConnected("K-10") != expected) ok = false;
      double s = Seconds(Clock::now() - start);
      sum += s;
      slowest = std::max(slowest, s);
    }
    std::fprintf(stderr, "  (slowest of %d checks: %.2f ms)\n", kChecks, slowest * 1000);
    return sum / kChecks * 1000;
  };
  double present = meanCheck(true);
  terminal.Stop();
  rig.WaitListed("direct", "");
  double absent = meanCheck(false);
  rig.Plug(root, "slow", {"--connect-delay", "2000"});
  setenv(rapi::kRapiDeviceVariable, "slow", 1);
  double silent = meanCheck(false);
  std::printf("presence check, terminal present     %8.2f ms (goal < 20 ms)\n", present);
  std::printf("presence check, no terminal          %8.2f ms (goal <= 250 + 10 ms)\n", absent);
  std::printf("presence check, terminal slow to open %7.2f ms (goal <= 250 + 10 ms)\n", silent);
  if (!ok) {
    std::fprintf(stderr, "bench_deploy: a presence check gave the wrong answer\n");
    return 1;
  }
  return 0;
}
