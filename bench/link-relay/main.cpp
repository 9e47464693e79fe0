// link-relay: a slow link between two programs on this machine, for trying the exchange and
// the deployment over Wi-Fi-like round trips without kernel delay queues.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ce/host_port.h"
#include "ce/option_reader.h"
#include "ce/link_relay.h"

namespace {

const char kUsage[] =
    "usage: link-relay --to HOST:PORT [--listen [ADDRESS:]PORT] [--rtt MS | --delay MS]\n"
    "                  [--rate MBIT] [--queue BYTES]\n"
    "\n"
    "Accepts TCP connections and joins each to HOST:PORT, holding every byte back as a slow\n"
    "link would: each direction is delayed and carried no faster than the rate.\n"
    "\n"
    "options:\n"
    "  --to HOST:PORT          where each accepted connection goes\n"
    "  --listen [ADDRESS:]PORT where to accept (default 127.0.0.1, a free port)\n"
    "  --delay MS              one-way delay of each direction (fractions allowed)\n"
    "  --rtt MS                the same as --delay of half of MS\n"
    "  --rate MBIT             the line's rate in megabits per second (default: no limit)\n"
    "  --queue BYTES           bytes the relay holds per direction before it stops reading\n"
    "                          (default: what the line holds at its rate and delay + 1 MiB)\n"
    "\n"
    "Prints \"link-relay: listening on ADDRESS:PORT\" and runs until interrupted.\n";

// Returns the exit status as well as printing, so that main can end with `return Usage(...)`.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "link-relay: %s\n\n%s", problem.c_str(), kUsage);
  return 64;
}

bool ParsePositive(const char* text, double* out) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // An empty text leaves `*end` at the terminator too, hence its own test. `!(value >= 0)` also
  // refuses NaN, which strtod accepts, and the upper limit refuses infinity and keeps the callers'
  // conversions to integers in range. Zero passes, and *out is written only on success.
  if (*text == '\0' || *end != '\0' || !(value >= 0) || value > 1e9) return false;
  *out = value;
  return true;
}

// "HOST:PORT", or a bare "PORT" that keeps *host.
bool SplitEndpoint(const std::string& text, std::string* host, uint16_t* port) {
  // A bare "8080" is parsed as ":8080", and the empty host that results is not copied out. Text
  // with a colon of its own, such as ":8080", does replace *host.
  const bool portOnly = text.find(':') == std::string::npos;
  auto endpoint =
      ce::ParseHostPort(portOnly ? ":" + text : text, {.defaultPort = std::nullopt, .zeroPort = true});
  if (!endpoint) return false;
  if (!portOnly) *host = endpoint->host;
  *port = endpoint->port;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string targetHost, listenHost = "127.0.0.1";
  uint16_t targetPort = 0, listenPort = 0;
  bool haveTarget = false;
  link_relay::LinkShape shape;
  // Each delay option, with what one-way delay its milliseconds make.
  auto delay = [&](const char* name, double share) {
    // `name` and `share` are captured by value because they are parameters of `delay`, gone by the
    // time the reader calls this; `shape` lives in main until the end.
    return [&shape, name, share](const std::string& value) {
      double number = 0;
      if (!ParsePositive(value.c_str(), &number)) return std::string(name) + " takes milliseconds";
      // `--rtt 25` gives 25 * 0.5 * 1000 = 12500 microseconds; anything below one microsecond is
      // cut off. Both options write this one field.
      shape.oneWayDelay = std::chrono::microseconds(static_cast<int64_t>(number * share * 1000));
      return std::string();
    };
  };
  ce::cli::OptionReader reader;
  reader.Ending({"--help", "-h", "--version"})
      .Value({"--to"}, [&](const std::string& value) {
        // SplitEndpoint accepts a bare port and leaves the host as it was, here empty, so the
        // second test is what refuses `--to 80`.
        if (!SplitEndpoint(value, &targetHost, &targetPort) || targetHost.empty()) {
          return std::string("--to takes HOST:PORT");
        }
        haveTarget = true;
        return std::string();
      })
      .Value({"--listen"}, [&](const std::string& value) {
        // A bare port keeps the loopback address set above, so listening on another address takes
        // an explicit one.
        if (!SplitEndpoint(value, &listenHost, &listenPort)) return std::string("--listen takes [ADDRESS:]PORT");
        return std::string();
      })
      .Value({"--delay"}, delay("--delay", 1))
      .Value({"--rtt"}, delay("--rtt", 0.5))
      .Value({"--rate"}, [&](const std::string& value) {
        double number = 0;
        if (!ParsePositive(value.c_str(), &number)) return std::string("--rate takes megabits per second");
        // 2 megabits per second become 250,000 bytes per second. 0 stays 0, which LinkShape takes
        // as no limit.
        shape.bytesPerSecond = number * 1e6 / 8;
        return std::string();
      })
      .Value({"--queue"}, [&](const std::string& value) {
        double number = 0;
        // Values under 1 are refused because they would be cut to 0, and 0 in `queueBytes` selects
        // the default bound.
        if (!ParsePositive(value.c_str(), &number) || number < 1) return std::string("--queue takes bytes");
        shape.queueBytes = static_cast<size_t>(number);
        return std::string();
      });
  ce::cli::OptionsRead read = reader.Read(argc, argv);
  if (!read.problem.empty()) return Usage(read.problem);
  if (read.ending == "--version") {
    std::puts("link-relay 1.0");
    return 0;
  }
  if (!read.ending.empty()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Checked only after the endings, so that --help and --version work without a target.
  if (!haveTarget) return Usage("--to is required");

  // Wait for the end with the signals blocked, so that no relay thread takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // New threads inherit the signal mask of the thread that creates them, so this has to come
  // before Start. sigwait below also needs the signals blocked.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  link_relay::LinkRelay relay(shape, targetHost, targetPort);
  std::string error;
  if (!relay.Start(&error, listenHost, listenPort)) {
    std::fprintf(stderr, "link-relay: %s\n", error.c_str());
    return 1;
  }
  // The port is asked of the relay, since `listenPort` may be 0 for a free one. The line goes to
  // stderr.
  std::fprintf(stderr, "link-relay: listening on %s:%u\n", listenHost.c_str(), relay.port());
  int signal = 0;
  // A signal that arrived since the mask was set is still pending and is taken here at once, so an
  // early interrupt is not lost.
  sigwait(&stop, &signal);
  relay.Stop();
  return 0;
}
