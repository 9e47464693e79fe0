/*
 * Answers requests that terminals send, using a folder on this machine. RunServe checks the
 * options, opens an infrared or a TCP listener and hands it to ServeTerminals, which takes
 * connections one after another. Each connection runs through ServeTerminal, a loop that reads a
 * request frame, has PeerFolder answer it and writes the answer frame. With --once that loop runs
 * on the calling thread and its outcome becomes the exit code; otherwise Sessions starts a
 * detached thread for it and counts it in and out. ServeTerminals cannot return before that count
 * is back at 0.
 */
#include "serve_mode.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "ce/command_line.h"
#include "ce/descriptor_io.h"
#include "ce/errno_text.h"
#include "ce/host_port.h"
#include "ce/infrared_medium.h"
#include "ce/option_reader.h"
#include "ce/tcp_listener.h"
#include "ce/unique_fd.h"
#include "peer_folder.h"
#include "peer_link.h"
#include "peer_media.h"
#include "exchange/wire.h"

namespace qdx::peer {

// The text repeats values set in the code below: 64 terminals, 60 seconds, the default endpoint
// and the default delimiter. Change them together.
const char kServeUsage[] =
    "usage: qdx-peer serve --root DIR [--listen ADDRESS:PORT] [--allow ADDR[/BITS]]...\n"
    "                      [--wait SECONDS] [--delimiter C] [--once] [--infrared ID]\n"
    "\n"
    "Waits (default 127.0.0.1:2000) for a terminal that calls ClientConnect and answers its\n"
    "client functions against the folder DIR until the terminal closes the link; then waits\n"
    "for the next one, or ends with --once. Terminals are served each on its own, at most 64\n"
    "at once; one that takes no answer bytes for 60 seconds is let go. Without --once, the peer\n"
    "ends when --wait passes with no terminal connected. Open files and values last one\n"
    "connection; one connection holds at most 100 open files and searches together and 1000\n"
    "values (keys up to 100 bytes, values up to 1000): a request beyond answers result 0 and\n"
    "is said once on standard output. Paths (\\ or /) are taken inside DIR; \"..\" and\n"
    "symbolic links never lead out of it, and DIR itself is never removed. A file of 4 GiB or\n"
    "more has no 32-bit length: LengthFile answers result 0 for it.\n"
    "\n"
    "What this peer answers where the protocol leaves the content open:\n"
    "  FindFirstFile/FindNextFile        the 252-byte entry record (files only)\n"
    "  FindFirstFileFull/FindNextFileFull  \"NAME<TAB>SIZE<TAB>YYYY-MM-DD HH:MM:SS\" and a zero\n"
    "                                    byte, for files and folders\n"
    "  FindFirstDir/FindNextDir          the same text, for folders only\n"
    "  GetFileDate                       \"YYYY-MM-DD HH:MM:SS\", the modification time\n"
    "  GetDelimeter                      ';' unless --delimiter says otherwise\n"
    "  GetFuture/SetFuture               values kept for the connection\n"
    "  GetTerminalVersion                \"qdx-peer\"; GetFreeSpace: free bytes, at most 2^31-1\n"
    "  SetIndicator, SetMessage, PrintMessage  print what they got on standard output\n"
    "  OpenSqlBase, CloseSqlBase, the four table conversions and ExecuteCommand answer result 0\n"
    "  and print \"qdx-peer: NAME is not available on this peer\".\n"
    "\n"
    "A file the terminal created and still had open when the link ended (a copy cut in the\n"
    "middle) is removed and named on standard error.\n"
    "The address listened on is printed to standard error as\n"
    "\"qdx-peer: listening on ADDRESS:PORT\". Exit codes: 0 when the terminal of --once came and\n"
    "left, 1 when it left in the middle of a file, when --wait passed with no terminal\n"
    "connected or the peer could not start, 64 wrong command line.\n"
    "--allow ADDR[/BITS] (repeatable; IPv4 or IPv6, e.g. 192.168.1.0/24) names who may connect\n"
    "over TCP; \"any\" lets everyone (with a warning): nothing asks for a password, so\n"
    "listening beyond loopback needs it (exit code 64 without). Anyone else is disconnected\n"
    "before a byte is read and named on standard error (once a minute per address).\n"
    "With --infrared ID the peer waits in the stand-in infrared range as device ID (8 hex\n"
    "digits) instead of on TCP. (No --serial here: a terminal asking on a serial line waits\n"
    "for a modem-line change that only real ports give.)\n";

namespace {

constexpr int kExitUsage = ce::cli::kExitUsage;

int Usage(const std::string& problem) { return ce::cli::UsageError("qdx-peer", problem); }

// More terminals at once than this are turned away, so a flood cannot exhaust the machine.
constexpr int kMostTerminals = 64;
// A terminal that takes no answer bytes for this long has stopped reading: it is let go.
constexpr int kSendStallSeconds = 60;

// One terminal's connection, answered until it closes the link. Each has its own buffers and
// folder view, so one terminal that is silent or slow holds only itself.
// False when the link ended in the middle of a file the terminal was sending.
bool ServeTerminal(ce::UniqueFd link, const std::string& root, char delimiter) {
  // An answer goes out as two writes, the length and then the payload. Without this option the
  // payload could be held back until the terminal acknowledged the length.
  int one = 1;
  setsockopt(link.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Bounds each send that cannot move a byte. When it expires the write fails, the loop below ends
  // and the thread's slot comes free. Receives are not touched by this option.
  timeval stall{kSendStallSeconds, 0};
  setsockopt(link.get(), SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
  std::fprintf(stderr, "qdx-peer: terminal connected\n");
  std::fflush(stderr);

  // Requests up to the largest frame; answers no larger than the terminal's client buffer.
  std::unique_ptr<uint8_t[]> request(new uint8_t[kMaxFrameLength]);
  std::unique_ptr<uint8_t[]> answer(new uint8_t[kClientBufferSize]);
  PeerFolder folder(root, delimiter, stdout);
  for (;;) {
    uint8_t word[kFrameHeaderSize];
    // The usual way out: the terminal closed the link between two frames. A link cut inside the
    // length ends here as well.
    if (!ce::ReadExact(link.get(), word).done()) break;
    uint32_t n = GetBE32(word);
    if (n == 0 || n > kMaxFrameLength) {
      // The rest of the frame cannot be skipped safely: the link is given up.
      std::fprintf(stderr, "qdx-peer: refused a frame of %u bytes\n", n);
      break;
    }
    if (!ce::ReadExact(link.get(), {request.get(), n}).done()) break;
    size_t answerLength = 0;
    // False means that no answer frame is due. The request was read whole, so the stream is still
    // in step and the loop goes on with the next one.
    if (!folder.Answer(request.get(), n, answer.get(), kClientBufferSize, &answerLength)) {
      const char* name = reinterpret_cast<const char*>(request.get());
      // The request need not contain a zero byte, so the printed name is bounded by the request
      // and by 64: a request of 10 bytes shows at most 10.
      std::fprintf(stderr, "qdx-peer: no answer to \"%.*s\"\n",
                   static_cast<int>(strnlen(name, std::min<size_t>(n, 64))), name);
      continue;
    }
    PutBE32(word, static_cast<uint32_t>(answerLength));
    if (!ce::WriteAll(link.get(), word).done() ||
        !ce::WriteAll(link.get(), {answer.get(), answerLength}).done()) {
      break;
    }
  }
  // Reached on each way out of the loop, so files the terminal left half written are removed
  // however the link ended. A count of 0 means nothing was cut off, which --once turns into exit
  // code 0.
  const bool whole = folder.RemoveUnfinishedFiles() == 0;
  std::fprintf(stderr, "qdx-peer: terminal left\n");
  std::fflush(stderr);
  return whole;
}

// Terminals served at the same time, each on a thread of its own.
class Sessions {
 public:
  // The count may be out of date as soon as the lock is released; the caller uses it only to
  // decide whether to go on waiting.
  int Active() {
    std::lock_guard<std::mutex> guard(lock_);
    return active_;
  }
  // Takes `link` only when a thread serves it.
  bool Start(ce::UniqueFd& link, const std::string& root, char delimiter) {
    {
      // Test and increment share one lock, so the count cannot pass the limit. The slot is taken
      // before the thread exists, so that the destructor also waits for a thread that has not
      // begun to run.
      std::lock_guard<std::mutex> guard(lock_);
      if (active_ >= kMostTerminals) return false;
      ++active_;
    }
    try {
      // The thread owns its link and has its own copies of root and delimiter, so it does not lean
      // on the caller's variables. `mutable` is needed to move the link out of the capture.
      std::thread([this, link = std::move(link), root, delimiter]() mutable {
        ServeTerminal(std::move(link), root, delimiter);
        std::lock_guard<std::mutex> guard(lock_);
        --active_;
        // Notified with the lock still held: the destructor cannot leave its wait, and so cannot
        // destroy ended_, before this call is over.
        ended_.notify_all();
      }).detach();
    } catch (...) {
      // No thread will count itself out, so the slot is given back here; otherwise the destructor
      // would wait for ever.
      std::lock_guard<std::mutex> guard(lock_);
      --active_;
      return false;
    }
    return true;
  }
  // Threads refer to this object: it lives until the last one has ended.
  ~Sessions() {
    std::unique_lock<std::mutex> guard(lock_);
    // The condition is tested before the first sleep and after each wake-up, so it does not matter
    // if the last thread ended earlier. A caller leaving while terminals are served blocks here
    // until they are gone.
    ended_.wait(guard, [this] { return active_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  int active_ = 0;
};

// Waits for terminals on `listener` and serves each on its own. With `once`, serves the first
// and returns. Without, goes on until `waitSeconds` (0: without limit) pass with no terminal
// connected and none coming.
int ServeTerminals(int listener, int waitSeconds, bool once, ce::PeerAllowList* allowed,
                   const std::string& root, char delimiter) {
  using Clock = std::chrono::steady_clock;
  Sessions sessions;
  for (;;) {
    // AcceptTerminal gives -1 both when the time has passed and when the listener has failed. The
    // time spent tells them apart: with --wait 30, a -1 after 30 seconds is a timeout and one
    // after 2 seconds is a failure.
    const Clock::time_point started = Clock::now();
    std::string error;
    // Where every terminal comes in; `allowed` (--allow) turns the others away unread.
    ce::UniqueFd link(AcceptTerminal(listener, waitSeconds, allowed, &error));
    if (!link) {
      const bool waitedOut =
          waitSeconds > 0 && Clock::now() - started >= std::chrono::seconds(waitSeconds);
      // While a terminal is being served, a wait that ran out simply starts again in full. The
      // peer therefore ends only after a whole wait without a newcomer, with nobody connected at
      // its end.
      if (waitedOut && sessions.Active() > 0) continue;
      std::fprintf(stderr, "qdx-peer: %s\n", error.c_str());
      return 1;
    }
    if (once) {
      // Served on this thread, because the exit code depends on how the session ended.
      return ServeTerminal(std::move(link), root, delimiter) ? 0 : 1;
    }
    // A link that no thread took is closed at the end of this round. With 64 being served, the
    // 65th terminal is accepted and then disconnected without an answer.
    if (!sessions.Start(link, root, delimiter)) {
      std::fprintf(stderr, "qdx-peer: turned a terminal away: %d are being served\n",
                   kMostTerminals);
    }
  }
}

}  // namespace

int RunServe(const std::vector<std::string>& args) {
  std::string root, endpoint = "127.0.0.1:2000";
  std::string infrared;
  int waitSeconds = 0;
  char delimiter = ';';
  bool once = false;
  ce::PeerAllowList allowed("qdx-peer");
  ce::cli::OptionReader options;
  options.Ending({"--help", "-h"})
      .Flag({"--once"}, &once)
      .Value({"--root"}, &root)
      .Value({"--listen"}, &endpoint)
      .Value({"--infrared"}, &infrared)
      .Value({"--allow"}, [&](const std::string& value) {
        std::string why;
        return allowed.Add(value, &why) ? std::string() : why;
      })
      .Value({"--wait"}, [&](const std::string& value) {
        // At most one day, which fits an int. 0 is allowed and means waiting without limit.
        std::optional<long long> seconds = ce::cli::ParseDecimal(value, 0, 86400);
        if (!seconds) return std::string("--wait takes seconds");
        waitSeconds = static_cast<int>(*seconds);
        return std::string();
      })
      .Value({"--delimiter"}, [&](const std::string& value) {
        // The size is counted in bytes, so a character that takes two bytes in UTF-8 is refused.
        if (value.size() != 1) return std::string("--delimiter takes one character");
        delimiter = value[0];
        return std::string();
      });
  ce::cli::OptionsRead read = options.Read(args);
  if (!read.problem.empty()) return Usage(read.problem);
  if (!read.ending.empty()) {
    std::fputs(kServeUsage, stdout);
    return 0;
  }
  if (root.empty()) return Usage("--root is required");
  // Parsed only to check its form; the text itself is what goes on to OfferInfraredService.
  if (ce::InfraredDeviceId device; !infrared.empty() && !ce::ParseInfraredDeviceName(infrared, &device)) {
    return Usage("--infrared takes a device id of 8 hex digits, got \"" + infrared + "\"");
  }
  struct stat st;
  // Checked before a listener is opened, so a wrong folder shows at once and not when a terminal
  // connects. stat follows symbolic links, so --root may be a link to a folder.
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "qdx-peer: --root %s is not a folder\n", root.c_str());
    return 1;
  }

  if (!infrared.empty()) {
    std::string error;
    int listener = -1;
    // Must stay alive until ServeTerminals returns: destroying it takes the device out of range.
    // With --infrared the code returns from this branch, so --listen has no effect.
    auto inRange = OfferInfraredService(infrared, &listener, &error);
    if (!inRange) {
      std::fprintf(stderr, "qdx-peer: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "qdx-peer: in infrared range as %s under %s\n", infrared.c_str(),
                 ce::InfraredMediumFolder().c_str());
    std::fflush(stderr);
    // No allow list here: --allow names network addresses, which concern TCP only.
    return ServeTerminals(listener, waitSeconds, once, nullptr, root, delimiter);
  }

  sockaddr_in address{};
  auto parsed = ce::ParseHostPort(endpoint, {.defaultPort = std::nullopt, .zeroPort = true});
  if (!parsed || !ce::Ipv4Address(*parsed, &address)) {
    return Usage("--listen takes ADDRESS:PORT with a dotted IPv4 address");
  }
  // Asked before the socket exists, so an address the allow list does not cover is never opened.
  if (!allowed.MayListenOn(reinterpret_cast<sockaddr*>(&address))) return kExitUsage;

  ce::TcpListener listener = ce::ListenTcp(address, 16);
  if (!listener.fd) {
    std::fprintf(stderr, "qdx-peer: cannot listen on %s: %s\n", endpoint.c_str(),
                 ce::ErrnoText(listener.error).c_str());
    return 1;
  }
  std::fprintf(stderr, "qdx-peer: listening on %s\n", ce::FormatIpv4(listener.bound).c_str());
  std::fflush(stderr);

  // ServeTerminals only borrows the descriptor; `listener` owns it and must outlive the call.
  return ServeTerminals(listener.fd.get(), waitSeconds, once, &allowed, root, delimiter);
}

}  // namespace qdx::peer
