// bench_tools_transfer: the PC tools' whole-file copies of 50 MB through the link relay, as a
// user runs them, against a plain TCP stream of the same bytes through the same relay:
//   qdx-peer drive put/get  against a terminal running qdx-host serve (the library's ServerQDX,
//                           which reads one request at a time),
//   qdx-host put/get        (the library's WriteFileToTerminal / ReadFileFromTerminal) against
//                           qdx-peer serve.
// Each copy is timed from starting the side that connects to the end of the process that copies,
// so process start and the opening requests count too.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ce/temp_dir.h"
#include "ce/unique_fd.h"
#include "ce/link_relay.h"
#include "transfer_common.h"
#include "../common/bench_options.h"

// Times four whole-file copies, each between two child processes joined by a relay, and sets them
// beside a plain stream sent from inside this process. main fills two temporary folders, then for
// each rate and round trip runs the stream, Drive twice and Ask twice per round, with Keep holding
// the best time of each. Drive and Ask follow one order: start the listening program, learn its
// port from its standard error, start a relay to that port, then start the connecting program on
// the clock. A negative time means failure all the way up to the printed row.
extern char** environ;

namespace {

using namespace transfer_bench;

constexpr const char* kUsage =
    "usage: bench_tools_transfer [--megabytes N] [--rounds N] [--rtt MS,...] [--rate MBIT,...]\n"
    "                            [--window BYTES]\n"
    "\n"
    "Copies a file (default 50 MB) with qdx-peer drive put/get (against qdx-host serve) and\n"
    "qdx-host put/get (against qdx-peer serve) through the link relay at each round trip\n"
    "(default 0,1,10,50 ms) and rate (default 100,1000 Mbit/s), beside a plain TCP stream of the\n"
    "same bytes through the same relay. Each figure is the best of --rounds (default 1). Prints\n"
    "MB/s and ratios. --window is passed to qdx-peer drive (its cap on bytes in flight; by\n"
    "default its own).\n";

// A program with its standard error on a pipe (read for the port it listens on).
class Process {
 public:
  explicit Process(std::vector<std::string> argv) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return;
    ce::UniqueFd writeEnd(err[1]);
    err_.reset(err[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The port of the "listening on ADDRESS:PORT" line, or 0.
  uint16_t ListeningPort() {
    std::smatch m;
    const std::regex pattern("listening on [0-9.]+:(\\d+)");
    while (!std::regex_search(text_, m, pattern)) {
      pollfd p{err_.get(), POLLIN, 0};
      char buffer[512];
      ssize_t n = poll(&p, 1, 10000) > 0 ? read(err_.get(), buffer, sizeof buffer) : 0;
      if (n <= 0) return 0;
      text_.append(buffer, static_cast<size_t>(n));
    }
    return static_cast<uint16_t>(std::stoi(m[1]));
  }
  // The exit code.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  ce::UniqueFd err_;
  std::string text_;
};

struct Folders {
  ce::testing::TempDir pc;
  ce::testing::TempDir terminal;
};

// qdx-peer drive COMMAND against qdx-host serve through a relay of `shape`; `window` empty
// leaves the drive's own cap on bytes in flight.
double Drive(const Folders& f, const link_relay::LinkShape& shape, const std::string& window,
             const std::vector<std::string>& command) {
  std::vector<std::string> args = {QDX_PEER, "drive", "--listen", "127.0.0.1:0", "--wait", "60"};
  if (!window.empty()) args.insert(args.end(), {"--window", window});
  args.insert(args.end(), command.begin(), command.end());
  Process peer(args);
  uint16_t port = peer.ListeningPort();
  link_relay::LinkRelay relay(shape, "127.0.0.1", port);
  std::string error;
  if (port == 0 || !relay.Start(&error)) return -1;
  auto start = Clock::now();
  Process host({QDX_HOST, "serve", "--peer", "127.0.0.1:" + std::to_string(relay.port()), "--root",
                f.terminal.path().string(), "--timeout", "60000", "--library", QDX_CE_LIBRARY});
  // The peer does the copying here, so its exit stops the clock; the time the host needs to finish
  // afterwards is left out.
  bool ok = peer.Wait() == 0;
  double seconds = SecondsSince(start);
  // host.Wait() stands first so that it runs even when the peer has failed.
  ok = host.Wait() == 0 && ok;
  return ok ? seconds : -1;
}

// qdx-host COMMAND against qdx-peer serve through a relay of `shape`.
double Ask(const Folders& f, const link_relay::LinkShape& shape, const std::vector<std::string>& command) {
  Process peer({QDX_PEER, "serve", "--root", f.pc.path().string(), "--listen", "127.0.0.1:0",
                "--wait", "60", "--once"});
  uint16_t port = peer.ListeningPort();
  link_relay::LinkRelay relay(shape, "127.0.0.1", port);
  std::string error;
  if (port == 0 || !relay.Start(&error)) return -1;
  std::vector<std::string> args = {QDX_HOST};
  args.insert(args.end(), command.begin(), command.end());
  // A braced list in a range-for must have a single element type, hence the std::string around
  // each literal.
  for (std::string a : {std::string("--peer"), "127.0.0.1:" + std::to_string(relay.port()),
                        std::string("--root"), f.terminal.path().string(), std::string("--library"),
                        std::string(QDX_CE_LIBRARY), std::string("--timeout"), std::string("60000")}) {
    args.push_back(a);
  }
  auto start = Clock::now();
  Process host(args);
  bool ok = host.Wait() == 0;
  double seconds = SecondsSince(start);
  // Waits for the peer to end before the next run starts; its exit code does not affect the
  // result, unlike the host's in Drive.
  peer.Wait();
  return ok ? seconds : -1;
}

void WriteFile(const std::filesystem::path& path, uint32_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(kBlock);
  for (uint32_t done = 0; done < size; done += kBlock) {
    // The value depends only on the offset in the file: offset 1 holds 7, and offset 50000 holds
    // 350000 mod 256 = 48, so the second block does not start like the first.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((done + i) * 7);
    out.write(block.data(), std::min(kBlock, size - done));
  }
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 50;
  std::vector<double> roundTrips = {0, 1, 10, 50}, rates = {100, 1000};
  std::string window;
  int rounds = 1;
  bench_options::OptionReader reader;
  reader.Value({"--megabytes"}, bench_options::Number("--megabytes", 0.000001, 4000, &megabytes))
      .Value({"--rtt"}, bench_options::List("--rtt", 0, 10000, &roundTrips))
      .Value({"--rate"}, bench_options::List("--rate", 0.001, 100000, &rates))
      .Value({"--rounds"}, bench_options::Count("--rounds", 1, 1000, &rounds))
      .Value({"--window"}, [&](const std::string& value) {
        if (!ce::cli::ParseDecimal(value, 0, 0xFFFFFFFFll)) return std::string("--window takes bytes");
        window = value;
        return std::string();
      });
  if (std::optional<int> exit = bench_options::Read("bench_tools_transfer", kUsage, reader, argc, argv)) return *exit;
  const uint32_t size = static_cast<uint32_t>(megabytes * 1e6);
  Folders f;
  WriteFile(f.pc / "source.bin", size);
  WriteFile(f.terminal / "source.bin", size);
  WriteFile(f.pc / "held.bin", size);
  WriteFile(f.terminal / "held.bin", size);
  const std::string pcSource = (f.pc / "source.bin").string();
  const std::string pcFetched = (f.pc / "fetched.bin").string();

  std::printf("%.0f MB copied by the PC tools through the link relay, against a plain TCP stream "
              "through the same relay (best of %d):\n", size / 1e6, rounds);
  for (double rate : rates) {
    for (double rtt : roundTrips) {
      const link_relay::LinkShape shape = link_relay::LinkShape::FromRoundTrip(rtt, rate);
      bench_loopback::Listener sink;
      link_relay::LinkRelay relay(shape, "127.0.0.1", sink.port);
      std::string error;
      if (!relay.Start(&error)) {
        std::fprintf(stderr, "bench_tools_transfer: %s\n", error.c_str());
        return 1;
      }
      double stream = -1, results[4] = {-1, -1, -1, -1};
      for (int round = 0; round < rounds; ++round) {
        Keep(StreamSeconds(sink, relay.port(), size), &stream);
        Keep(Drive(f, shape, window, {"put", pcSource, "\\copy.bin"}), &results[0]);
        Keep(Drive(f, shape, window, {"get", "\\held.bin", pcFetched}), &results[1]);
        Keep(Ask(f, shape, {"put", "\\source.bin", "\\copy.bin"}), &results[2]);
        Keep(Ask(f, shape, {"get", "\\held.bin", "\\fetched.bin"}), &results[3]);
      }
      relay.Stop();
      if (stream < 0) {
        std::fprintf(stderr, "bench_tools_transfer: the plain stream through the relay failed\n");
        return 1;
      }
      std::printf("  %5.0f Mbit/s %3.0f ms: stream %6.1f MB/s", rate, rtt, size / stream / 1e6);
      const char* names[4] = {"drive put", "drive get", "host put", "host get"};
      for (int i = 0; i < 4; ++i) {
        if (results[i] < 0) {
          std::printf(" | %s FAILED", names[i]);
          continue;
        }
        std::printf(" | %s %5.1f MB/s %.2f", names[i], size / results[i] / 1e6, stream / results[i]);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  std::printf("  (ratio to the stream after each figure; bars at 10 ms: 0.85 at 100 Mbit/s, 0.60 at "
              "1000 Mbit/s)\n");
  return 0;
}
