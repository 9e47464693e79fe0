// link-relay: a slow link between two programs on this machine, for trying the exchange and
// the deployment over Wi-Fi-like round trips without kernel delay queues.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ce/host_port.h"
#include "link_relay.h"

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

int Usage(const std::string& problem) {
  std::fprintf(stderr, "link-relay: %s\n\n%s", problem.c_str(), kUsage);
  return 64;
}

bool ParsePositive(const char* text, double* out) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (*text == '\0' || *end != '\0' || !(value >= 0) || value > 1e9) return false;
  *out = value;
  return true;
}

// "HOST:PORT", or a bare "PORT" that keeps *host.
bool SplitEndpoint(const std::string& text, std::string* host, uint16_t* port) {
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
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::puts("link-relay 1.0");
      return 0;
    }
    if (i + 1 >= argc) return Usage(a + " needs a value");
    const char* value = argv[++i];
    double number = 0;
    if (a == "--to") {
      if (!SplitEndpoint(value, &targetHost, &targetPort) || targetHost.empty()) {
        return Usage("--to takes HOST:PORT");
      }
      haveTarget = true;
    } else if (a == "--listen") {
      if (!SplitEndpoint(value, &listenHost, &listenPort)) return Usage("--listen takes [ADDRESS:]PORT");
    } else if (a == "--delay" || a == "--rtt") {
      if (!ParsePositive(value, &number)) return Usage(a + " takes milliseconds");
      if (a == "--rtt") number /= 2;
      shape.oneWayDelay = std::chrono::microseconds(static_cast<int64_t>(number * 1000));
    } else if (a == "--rate") {
      if (!ParsePositive(value, &number)) return Usage("--rate takes megabits per second");
      shape.bytesPerSecond = number * 1e6 / 8;
    } else if (a == "--queue") {
      if (!ParsePositive(value, &number) || number < 1) return Usage("--queue takes bytes");
      shape.queueBytes = static_cast<size_t>(number);
    } else {
      return Usage("unknown option " + a);
    }
  }
  if (!haveTarget) return Usage("--to is required");

  // Wait for the end with the signals blocked, so that no relay thread takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  link_relay::LinkRelay relay(shape, targetHost, targetPort);
  std::string error;
  if (!relay.Start(&error, listenHost, listenPort)) {
    std::fprintf(stderr, "link-relay: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "link-relay: listening on %s:%u\n", listenHost.c_str(), relay.port());
  int signal = 0;
  sigwait(&stop, &signal);
  relay.Stop();
  return 0;
}
