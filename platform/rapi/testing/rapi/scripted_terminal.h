#pragma once
// A terminal that answers librapi by a script: it refuses or shortens the n-th file write,
// answers late, trickles its answers a byte at a time, or hangs up, where ce-terminal would
// simply write. One connection, answered in order on a thread of its own; every request and
// every byte written is recorded.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "rapi_socket_io.h"
#include "rapi_wire.h"

namespace rapi::testing {

class ScriptedTerminal {
 public:
  enum class Fault { None, Refuse, Short, HangUp };
  struct Script {
    int faultyWrite = 0;  // the n-th WriteFile of the connection (from 1) meets `fault`
    Fault fault = Fault::None;
    std::chrono::milliseconds answerDelay{0};  // every answer leaves this late
  };
  // From the `fromAnswer`-th answer of the connection on (the greeting's is the first), every
  // answer leaves one byte at a time, `gap` apart: in time for any bound on one read, never
  // for a bound on the whole answer. Ends when the PC hangs up or the terminal is joined.
  struct Trickle {
    int fromAnswer = 0;  // 0: no trickle
    std::chrono::milliseconds gap{0};
  };
  static constexpr uint32_t kDiskFull = 112;

  // What the terminal saw, complete once the connection has ended.
  struct Seen {
    std::vector<wire::Op> ops;
    std::map<uint32_t, std::string> files;  // handle -> bytes written, in order
    std::vector<uint32_t> closed;           // file handles closed
    size_t mostAhead = 0;                   // most requests waiting while one was answered
  };

  explicit ScriptedTerminal(Script script) : ScriptedTerminal(script, Trickle()) {}
  ScriptedTerminal(Script script, Trickle trickle) : script_(script), trickle_(trickle) {
    stop_ = eventfd(0, EFD_CLOEXEC);
    sockaddr_in address{};
    ParseEndpoint("127.0.0.1:0", &address);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    socklen_t len = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &len);
    endpoint_ = FormatEndpoint(address);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedTerminal() { Join(); }
  ScriptedTerminal(const ScriptedTerminal&) = delete;
  ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;

  const std::string& endpoint() const { return endpoint_; }

  // Waits until the PC has ended the connection (or the terminal hung up).
  const Seen& Join() {
    uint64_t one = 1;
    if (stop_ >= 0) (void)!write(stop_, &one, sizeof one);  // ends a trickle
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);  // ends a wait for a PC that never came
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    if (stop_ >= 0) close(stop_);
    stop_ = -1;
    return seen_;
  }

 private:
  void Serve() {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    timeval patience{10, 0};  // a test that failed half-way must not hold its terminal forever
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::vector<std::vector<uint8_t>> waiting;
    std::vector<uint8_t> frame(wire::kLengthSize + wire::kMaxFrame);
    auto receive = [&] {
      long size = RecvFrame(fd, frame);
      if (size < 1) return false;
      waiting.emplace_back(frame.begin(), frame.begin() + size);
      return true;
    };
    for (bool open = true; open;) {
      if (waiting.empty() && !receive()) break;
      std::this_thread::sleep_for(script_.answerDelay);
      // Whatever the PC sent meanwhile is read now: the link never holds it back.
      for (pollfd p{fd, POLLIN, 0}; open && poll(&p, 1, 0) == 1 && (p.revents & POLLIN);) open = receive();
      seen_.mostAhead = std::max(seen_.mostAhead, waiting.size());
      std::vector<uint8_t> request = std::move(waiting.front());
      waiting.erase(waiting.begin());
      open = Answer(fd, request) && open;
    }
    close(fd);
  }

  // False once the terminal has hung up.
  bool Answer(int fd, const std::vector<uint8_t>& request) {
    wire::Reader in(request);
    auto op = static_cast<wire::Op>(in.U8());
    seen_.ops.push_back(op);
    std::vector<uint8_t> answer(wire::kLengthSize + 64);
    wire::Writer out(std::span<uint8_t>(answer).subspan(wire::kLengthSize));
    switch (op) {
      case wire::Op::Hello: out.U32(0), out.U32(0); break;
      case wire::Op::GetSystemMetrics: out.U32(26), out.U32(0); break;
      case wire::Op::CreateFile: out.U32(nextHandle_++), out.U32(0); break;
      case wire::Op::WriteFile: {
        uint32_t handle = in.U32();
        auto blob = in.Blob();
        bool faulty = ++writes_ == script_.faultyWrite;
        if (faulty && script_.fault == Fault::HangUp) return false;
        size_t taken = !faulty ? blob.size() : script_.fault == Fault::Short ? blob.size() / 2 : 0;
        seen_.files[handle].append(blob.begin(), blob.begin() + static_cast<long>(taken));
        bool refused = faulty && script_.fault == Fault::Refuse;
        out.U32(refused ? 0 : 1), out.U32(refused ? kDiskFull : 0), out.U32(static_cast<uint32_t>(taken));
        break;
      }
      case wire::Op::CloseHandle: seen_.closed.push_back(in.U32()), out.U32(1), out.U32(0); break;
      default:  // everything else succeeds and returns zeros
        out.U32(1), out.U32(0);
        for (int i = 0; i < 4; ++i) out.U32(0);
    }
    ++answers_;
    if (trickle_.fromAnswer == 0 || answers_ < trickle_.fromAnswer) return SendFrame(fd, answer, out.used());
    wire::PutLE32(answer.data(), static_cast<uint32_t>(out.used()));
    for (size_t i = 0; i < wire::kLengthSize + out.used(); ++i) {
      pollfd waits[2] = {{fd, POLLRDHUP, 0}, {stop_, POLLIN, 0}};
      if (poll(waits, 2, static_cast<int>(trickle_.gap.count())) != 0) return false;  // hung up, or joined
      if (send(fd, &answer[i], 1, MSG_NOSIGNAL) != 1) return false;
    }
    return true;
  }

  Script script_;
  Trickle trickle_;
  int listener_ = -1;
  int stop_ = -1;
  int answers_ = 0;
  std::string endpoint_;
  std::thread thread_;
  Seen seen_;
  int writes_ = 0;
  uint32_t nextHandle_ = 0x100;
};

}  // namespace rapi::testing
