// bench_deploy: deploying a distribution to ce-terminal against the bound of a block-by-block
// remote copy (raw_exchange) and cp, all onto the same disk in the same run; then the time of
// one presence check without and with a terminal.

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
#include <vector>

#include "ce/temp_dir.h"
#include "installer/progress.h"
#include "installer/rapi_library.h"
#include "installer/rapi_unit.h"
#include "installer/trace.h"
#include "rapi/ce_terminal_process.h"
#include "raw_exchange.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "Usage: bench_deploy [--size MB] [--runs N]\n"
    "Deploys a distribution of MB megabytes (default 50) to a ce-terminal on a free port and\n"
    "prints its throughput beside a raw exchange of the same 16 KiB blocks and cp; best of N\n"
    "runs (default 3). Then times presence checks without and with a terminal.\n";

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

}  // namespace

int main(int argc, char** argv) {
  long sizeMb = 50;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--size" && i + 1 < argc) {
      sizeMb = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "bench_deploy: unknown argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (sizeMb < 1 || runs < 1) {
    std::fprintf(stderr, "bench_deploy: size and runs must be positive\n");
    return 2;
  }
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
  rapi::testing::CeTerminalProcess terminal(CE_TERMINAL_PATH, root, {}, dir / "terminal.log");
  setenv(rapi::kRapiEndpointVariable, terminal.endpoint().c_str(), 1);

  bool ok = true;
  double deploy = Best(runs, [&] {
    Clear(root / "Orvel");
    installer::Rapi rapi(library.get());
    NoProgress bar;
    auto start = Clock::now();
    ok = rapi.InstallToTSD(dist, bar) && ok;
    return Seconds(Clock::now() - start);
  });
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
  std::printf("distribution: %zu files, %.1f MB, 16384-byte blocks, best of %d runs\n", names.size(), mb, runs);
  std::printf("deploy to ce-terminal (InstallToTSD) %8.1f MB/s\n", mb / deploy);
  std::printf("raw block exchange (reference)       %8.1f MB/s\n", mb / raw);
  std::printf("cp (physical limit)                  %8.1f MB/s\n", mb / cp);
  std::printf("ratio deploy / raw exchange          %8.2f   (goal >= 0.70)\n", raw / deploy);

  // Presence checks: mean of 20.
  constexpr int kChecks = 20;
  auto meanCheck = [&](bool expected) {
    installer::Rapi rapi(library.get());
    double sum = 0;
    for (int i = 0; i < kChecks; ++i) {
      auto start = Clock::now();
      if (rapi.TSDConnected("K-10") != expected) ok = false;
      sum += Seconds(Clock::now() - start);
    }
    return sum / kChecks * 1000;
  };
  double present = meanCheck(true);
  terminal.Stop();
  double absent = meanCheck(false);
  rapi::testing::CeTerminalProcess slow(CE_TERMINAL_PATH, root, {"--connect-delay", "2000"}, dir / "slow.log");
  setenv(rapi::kRapiEndpointVariable, slow.endpoint().c_str(), 1);
  double silent = meanCheck(false);
  std::printf("presence check, terminal present     %8.2f ms (goal < 20 ms)\n", present);
  std::printf("presence check, no terminal          %8.2f ms (goal <= 250 + 10 ms)\n", absent);
  std::printf("presence check, terminal not answering %6.2f ms (goal <= 250 + 10 ms)\n", silent);
  if (!ok) {
    std::fprintf(stderr, "bench_deploy: a presence check gave the wrong answer\n");
    return 1;
  }
  return 0;
}
