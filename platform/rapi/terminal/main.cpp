// ce-terminal: a simulated handheld terminal that the PC reaches through librapi.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ce/command_line.h"
#include "ce/errno_text.h"
#include "ce/option_reader.h"
#include "ce/peer_allow_list.h"
#include "rapi/rapi.h"
#include "rapi_socket_io.h"
#include "server.h"
#include "stop_signal.h"

namespace {

constexpr const char* kUsage =
    "Usage: ce-terminal --root DIR [--listen ADDR:PORT] [--connect-delay MS] [--idle-timeout MS]\n"
    "                   [--no-metrics] [--flash-read-only] [--allow ADDR[/BITS]]... [-v]\n"
    "\n"
    "Serves DIR as the file system of a simulated terminal to the PC's librapi.\n"
    "\n"
    "  --root DIR          the terminal's \"\\\", an existing folder; \"\\FlashDisk\" exists only if\n"
    "                      DIR/FlashDisk does\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:5679, librapi's default;\n"
    "                      port 0 picks a free one). The bound endpoint is printed on stdout.\n"
    "  --connect-delay MS  accept each connection only after MS milliseconds (a slow link)\n"
    "  --idle-timeout MS   close a connection that sends no whole request in MS milliseconds\n"
    "                      (default 60000)\n"
    "  --no-metrics        answer every system metric with 0\n"
    "  --flash-read-only   \"\\FlashDisk\" refuses to be written\n"
    "  --allow ADDR[/BITS]\n"
    "                      who may connect: an IPv4 or IPv6 address or network, e.g.\n"
    "                      192.168.1.0/24; repeatable; \"any\" serves everyone (with a warning).\n"
    "                      Nothing asks for a password, so listening beyond loopback needs it.\n"
    "                      Anyone else is disconnected before a byte is read and named on\n"
    "                      standard error (once a minute per address).\n"
    "  -v, --verbose       a line on standard error for each session opened and closed (a\n"
    "                      window that watches for the terminal opens several a second);\n"
    "                      without it they are shown only when standard error is no terminal,\n"
    "                      and CE_TERMINAL_VERBOSE=1 or 0 shows or hides them\n"
    "\n"
    "The registry is kept in DIR/ce-terminal.registry, a regular file; each program the PC starts\n"
    "is recorded as one line of DIR/ce-terminal.processes (control characters and % as %XX).\n"
    "A file opened without sharing is refused to every other opener, and an open file is not\n"
    "deleted, until it is closed (error 32); a file whose owner write bit is clear is read-only:\n"
    "it is not written, emptied or deleted (error 5). One connection holds at most 50 handles\n"
    "(files, keys, processes; then error 4), at most 16 connections are served at once (one more\n"
    "is closed at once), and a connection's handles end with it.\n"
    "Paths stay inside DIR: symbolic links that lead out of it are refused.\n"
    "Runs in the foreground until SIGTERM or SIGINT (Ctrl+C), then stops cleanly. Its start and\n"
    "stop, each program started and every failure are always told on standard error.\n"
    "Exit codes: 0 stopped, 1 failed, 64 wrong arguments.\n";

constexpr int kExitUsage = ce::cli::kExitUsage;

int UsageError(const std::string& text) { return ce::cli::UsageError("ce-terminal", text); }

}  // namespace

int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion("ce-terminal", argc, argv)) return 0;
  rapi::terminal::Options options;
  std::string endpoint = rapi::kRapiDefaultEndpoint;
  ce::PeerAllowList allowed("ce-terminal");
  bool verbose = false;
  ce::cli::OptionReader reader({.unknown = ce::cli::UnknownWording::kArgument});
  reader.Ending({"--help", "-h"})
      .Value({"--root"}, &options.root, "a folder")
      .Value({"--listen"}, &endpoint, "ADDR:PORT")
      .Value({"--connect-delay"}, [&](const std::string& value) {
        std::optional<long long> ms = ce::cli::ParseDecimal(value, 0, 3600000);
        if (!ms) return std::string("--connect-delay needs milliseconds");
        options.connectDelayMs = static_cast<int>(*ms);
        return std::string();
      }, "milliseconds")
      .Value({"--idle-timeout"}, [&](const std::string& value) {
        std::optional<long long> ms = ce::cli::ParseDecimal(value, 1, 86400000);
        if (!ms) return std::string("--idle-timeout needs milliseconds, from 1");
        options.idleTimeout = std::chrono::milliseconds(*ms);
        return std::string();
      }, "milliseconds")
      .Flag({"--no-metrics"}, &options.noMetrics)
      .Flag({"-v", "--verbose"}, &verbose)
      .Flag({"--flash-read-only"}, &options.flashReadOnly)
      .Value({"--allow"}, [&](const std::string& value) {
        std::string why;
        return allowed.Add(value, &why) ? std::string() : why;
      }, "ADDR[/BITS] or any");
  ce::cli::OptionsRead read = reader.Read(argc, argv);
  if (!read.problem.empty()) return UsageError(read.problem);
  if (!read.ending.empty()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.root.empty()) return UsageError("--root is required");
  options.sessionLines = ce::cli::VerboseWanted(verbose, "CE_TERMINAL_VERBOSE");
  // Every argument is checked before anything is made in the root.
  sockaddr_in address{};
  if (!rapi::ParseEndpoint(endpoint, &address)) {
    return UsageError(
        "--listen takes ADDR:PORT, a dotted IPv4 address and a port up to 65535, not " + endpoint);
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options.root, ec)) {
    std::fprintf(stderr, "ce-terminal: %s is not a folder\n", options.root.c_str());
    return 1;
  }
  options.root = std::filesystem::absolute(options.root, ec).lexically_normal().string();
  if (options.root.size() > 1 && options.root.back() == '/') options.root.pop_back();

  std::string error;
  sockaddr_in bound{};
  if (rapi::ParseEndpoint(endpoint, &bound) && !allowed.MayListenOn(reinterpret_cast<sockaddr*>(&bound))) {
    return kExitUsage;
  }
  ce::UniqueFd listener = rapi::terminal::Listen(endpoint, &bound, &error);
  if (!listener) {
    std::fprintf(stderr, "ce-terminal: cannot listen on %s\n", error.c_str());
    return 1;
  }
  rapi::terminal::Terminal terminal(options);
  if (!terminal.Start(&error)) {
    std::fprintf(stderr, "ce-terminal: %s\n", error.c_str());
    return 1;
  }
  rapi::terminal::StopSignal stop;
  if (!stop.Install()) {
    std::fprintf(stderr, "ce-terminal: %s\n", ce::ErrnoText("cannot catch stop signals", errno).c_str());
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);

  std::printf("%s\n", rapi::FormatEndpoint(bound).c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "ce-terminal: serving %s on %s\n", options.root.c_str(), rapi::FormatEndpoint(bound).c_str());
  rapi::terminal::Serve(terminal, listener.get(), stop.fd(), allowed);
  listener.reset();
  std::fprintf(stderr, "ce-terminal: stopped\n");
  return 0;
}
