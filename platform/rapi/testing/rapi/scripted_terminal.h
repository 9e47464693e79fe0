#pragma once
// A device that answers librapi by a script: it refuses or shortens the n-th file write,
// answers late, trickles its answers a byte at a time, or hangs up, where ce-terminal would
// simply write. It plugs into a link manager (LinkRig) as a WM5-style device in this process
// (rapi_device_link) and serves its first session on the real wire, in order, on a thread of
// its own; every request and every byte written is recorded.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ce/byte_order.h"
#include "ce/host_port.h"
#include "ce/mutex.h"
#include "ce/unique_fd.h"
#include "rapi/device_link.h"
#include "rapi/wire/calls.h"
#include "rapi/rapi_socket_io.h"

namespace rapi::testing {

class ScriptedTerminal {
 public:
  enum class Fault { None, Refuse, Short, HangUp };
  struct Script {
    int faultyWrite = 0;  // the n-th WriteFile of the session (from 1) meets `fault`
    Fault fault = Fault::None;
    std::chrono::milliseconds answerDelay{0};  // every answer leaves this late
    std::chrono::milliseconds sessionDelay{0};  // the device opens the session this late
    uint32_t createFileHresult = 0;  // RAPI1: CreateFile fails with this HRESULT (0: it succeeds)
  };
  // From the `fromAnswer`-th answer of the session on, every answer leaves one byte at a time,
  // `gap` apart: in time for any bound on one read, never for a bound on the whole answer. Ends
  // when the PC hangs up or the terminal is joined.
  struct Trickle {
    int fromAnswer = 0;  // 0: no trickle
    std::chrono::milliseconds gap{0};
  };
  static constexpr uint32_t kDiskFull = 112;

  // What the terminal saw, complete once the session has ended.
  struct Seen {
    std::vector<wire::Call> ops;
    std::map<uint32_t, std::string> files;  // handle -> bytes written, in order
    std::vector<uint32_t> closed;           // file handles closed
    size_t mostAhead = 0;                   // most requests waiting while one was answered
  };

  // Plugs into the manager whose WM5-style port is at `manager` ("127.0.0.1:PORT") as `name`,
  // speaking `dialect`. Check plugged() before use.
  ScriptedTerminal(Script script, Trickle trickle, const std::string& manager, const std::string& name = "scripted",
                   wire::Dialect dialect = wire::Dialect::Rapi2)
      : script_(script), trickle_(trickle), dialect_(dialect), name_(name) {
    stop_.reset(eventfd(0, EFD_CLOEXEC));
    device::DeviceLinkOptions o;
    auto at = ce::ParseHostPort(manager, {});
    if (at) ce::Ipv4Address(*at, &o.manager);
    o.source.s_addr = htonl(INADDR_LOOPBACK);
    o.info.name = name;
    o.info.guid[0] = static_cast<uint8_t>(name.size());
    o.info.osMajor = 5;
    o.info.osMinor = dialect == wire::Dialect::Rapi2 ? 2 : 0;
    o.info.platforms = {"PocketPC"};
    o.info.model = "Scripted";
    o.sessionDelay = script.sessionDelay;
    link_ = std::make_unique<device::DeviceLink>(o, [this](ce::UniqueFd fd) { Serve(std::move(fd)); });
    std::string why;
    plugged_ = link_->Plug(&why);
  }
  ~ScriptedTerminal() { Join(); }
  ScriptedTerminal(const ScriptedTerminal&) = delete;
  ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;

  bool plugged() const { return plugged_; }
  const std::string& name() const { return name_; }
  device::DeviceLink& link() { return *link_; }

  // Waits (at most 10 s) until the PC has ended the first session (or the terminal hung up),
  // then unplugs.
  const Seen& Join() {
    uint64_t one = 1;
    if (stop_) (void)!write(stop_.get(), &one, sizeof one);  // ends a trickle
    {
      ce::MutexLock lock(mutex_);
      lock.WaitFor(done_, std::chrono::seconds(10), [this]() CE_REQUIRES(mutex_) { return !serving_; });
    }
    if (link_) link_->Unplug();
    stop_.reset();
    return seen_;
  }

 private:
  void Serve(ce::UniqueFd session) {
    {
      ce::MutexLock lock(mutex_);
      if (served_) return;  // one session only
      served_ = serving_ = true;
    }
    const int fd = session.get();
    timeval patience{10, 0};  // a test that failed half-way must not hold its terminal forever
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::vector<std::vector<uint8_t>> waiting;
    std::vector<uint8_t> frame(wire::kMaxDataBlock + 4096);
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
    session.reset();
    {
      ce::MutexLock lock(mutex_);
      serving_ = false;
    }
    done_.notify_all();
  }

  // False once the terminal has hung up.
  bool Answer(int fd, const std::vector<uint8_t>& request) {
    wire::BodyReader in(request);
    std::optional<wire::Call> call = wire::ReadCall(dialect_, in);
    if (!call) return false;
    seen_.ops.push_back(*call);
    std::vector<uint8_t> answer(256);
    wire::FrameWriter out(answer);
    switch (*call) {
      case wire::Call::GetSystemMetrics: wire::EncodeAnswer(dialect_, wire::ResultAnswer{0, 26}, out); break;
      case wire::Call::CreateFile:
        if (script_.createFileHresult != 0 && dialect_ == wire::Dialect::Rapi1) {
          wire::EncodeFailure(script_.createFileHresult, out);
          break;
        }
        wire::EncodeAnswer(dialect_, wire::ResultAnswer{0, nextHandle_++}, out);
        break;
      case wire::Call::WriteFile: {
        wire::WriteFileRequest r;
        if (!wire::DecodeRequest(dialect_, in, &r).ok()) return false;
        bool faulty = ++writes_ == script_.faultyWrite;
        if (faulty && script_.fault == Fault::HangUp) return false;
        size_t taken = !faulty ? r.data.size() : script_.fault == Fault::Short ? r.data.size() / 2 : 0;
        seen_.files[r.handle].append(r.data.begin(), r.data.begin() + static_cast<long>(taken));
        bool refused = faulty && script_.fault == Fault::Refuse;
        wire::EncodeAnswer(dialect_, wire::WriteFileAnswer{refused ? kDiskFull : 0, refused ? 0u : 1u,
                                                           static_cast<uint32_t>(taken)}, out);
        break;
      }
      case wire::Call::CloseHandle: {
        wire::CloseHandleRequest r;
        wire::DecodeRequest(dialect_, in, &r);
        seen_.closed.push_back(r.handle);
        wire::EncodeAnswer(dialect_, wire::ResultAnswer{0, 1}, out);
        break;
      }
      default:  // everything else succeeds
        wire::EncodeAnswer(dialect_, wire::ResultAnswer{0, 1}, out);
    }
    std::span<const uint8_t> whole = out.Finish();
    ++answers_;
    if (trickle_.fromAnswer == 0 || answers_ < trickle_.fromAnswer)
      return ce::WriteAll(fd, whole, ce::IoLimit::Within(std::chrono::seconds(10))).done();
    for (uint8_t byte : whole) {
      pollfd waits[2] = {{fd, POLLRDHUP, 0}, {stop_.get(), POLLIN, 0}};
      if (poll(waits, 2, static_cast<int>(trickle_.gap.count())) != 0) return false;  // hung up, or joined
      if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return false;
    }
    return true;
  }

  Script script_;
  Trickle trickle_;
  wire::Dialect dialect_;
  std::string name_;
  ce::UniqueFd stop_;
  int answers_ = 0;
  std::unique_ptr<device::DeviceLink> link_;
  bool plugged_ = false;
  ce::Mutex mutex_;
  std::condition_variable done_;
  bool served_ CE_GUARDED_BY(mutex_) = false;
  bool serving_ CE_GUARDED_BY(mutex_) = false;
  Seen seen_;
  int writes_ = 0;
  uint32_t nextHandle_ = 0x100;
};

}  // namespace rapi::testing
