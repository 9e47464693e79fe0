#pragma once
// The asking side against real loopback sockets: a scripted peer that answers each request
// frame through a function of the test, and a relay that joins two outgoing connections so
// that the library's client can talk to the library's own server (both sides connect out).

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ce/temp_dir.h"
#include "ce/unique_fd.h"
#include "client.h"
#include "library_instance.h"
#include "log.h"
#include "tcp_transport.h"
#include "qdx/test_support.h"

namespace qdx::testing {

// Descriptors of this process open on files under `folder`. The server keeps each open remote
// file as a descriptor; counting them through /proc leaves its table alone while it still runs.
inline size_t DescriptorsOpenUnder(const std::filesystem::path& folder) {
  const std::string prefix = std::filesystem::canonical(folder).string() + "/";
  size_t open = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with(prefix)) ++open;
  }
  return open;
}

// Frame bytes: a length word and the payload.
inline Bytes Frame(const Bytes& payload) {
  return Concat({BE(static_cast<uint32_t>(payload.size())), payload});
}

// Points an instance's TCP transport at 127.0.0.1:port and selects it.
inline void AimAt(LibraryInstance& instance, uint16_t port, uint32_t timeoutMs = 5000) {
  ASSERT_EQ(instance.SetPortNum(QDX_TRANSPORT_TCP, port), 1);
  ASSERT_TRUE(static_cast<TcpTransport*>(instance.OfKind(2))->SetAddress("127.0.0.1"));
  instance.SetConnectTimeout(timeoutMs);
}

// Answers requests on one socket from a thread of its own until the link closes. The
// responder gets each request payload and returns the bytes to send back (a whole frame, so
// that a test can send a broken one), or nullopt to stay silent.
class ScriptedPeer {
 public:
  using Responder = std::function<std::optional<Bytes>(const Bytes& request)>;

  ~ScriptedPeer() { Stop(); }

  void Start(int fd, Responder responder) {
    fd_.reset(fd);
    thread_ = std::thread([this, fd, responder = std::move(responder)] {
      Bytes request;
      while (ReceiveFrameFrom(fd, &request, 30000)) {
        {
          std::lock_guard<std::mutex> guard(lock_);
          requests_.push_back(request);
        }
        std::optional<Bytes> reply = responder(request);
        if (reply && !WriteAll(fd, reply->data(), reply->size())) break;
      }
    });
  }
  // Ends the thread: the test's side of the link is shut first.
  void Stop() {
    if (fd_) shutdown(fd_.get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    fd_.reset();
  }
  std::vector<Bytes> Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }

 private:
  ce::UniqueFd fd_;
  std::thread thread_;
  std::mutex lock_;
  std::vector<Bytes> requests_;
};

// Copies bytes both ways between two accepted sockets until either side closes.
class Relay {
 public:
  ~Relay() { Stop(); }
  void Start(int a, int b) {
    a_.reset(a);
    b_.reset(b);
    thread_ = std::thread([this, a, b] {
      std::vector<uint8_t> buffer(1 << 16);
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      while (!stop_) {
        if (poll(p, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
          if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
          ssize_t n = recv(p[i].fd, buffer.data(), buffer.size(), 0);
          int other = p[1 - i].fd;
          if (n <= 0 || !WriteAll(other, buffer.data(), static_cast<size_t>(n))) {
            shutdown(other, SHUT_RDWR);
            shutdown(p[i].fd, SHUT_RDWR);
            return;
          }
        }
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    a_.reset();
    b_.reset();
  }

 private:
  ce::UniqueFd a_, b_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Indicator values, in order.
struct RecordedIndicator {
  static inline std::vector<int> values;
  static inline std::function<void(int)> hook;
  static void Report(int value) {
    values.push_back(value);
    if (hook) hook(value);
  }
  static void Reset() {
    values.clear();
    hook = nullptr;
  }
};

// A client LibraryInstance over a fresh terminal root, with the log going to a file.
class ClientFixture : public ::testing::Test {
 protected:
  ClientFixture() : root_("CE_ROOT", dir_.path().string()) {
    RecordedIndicator::Reset();
    callbacks_.indicator = &RecordedIndicator::Report;
    instance_ = std::make_unique<LibraryInstance>(callbacks_);
    client_ = std::make_unique<Client>(*instance_);
    logPath_ = (logDir_.path() / "qdx.log").string();
    OpenLogStream(logPath_.c_str());
  }
  ~ClientFixture() override {
    instance_->ClientDisconnect();
    peer_.Stop();
    CloseLogStream();
  }

  // Connects the client to a scripted peer.
  void ConnectTo(ScriptedPeer::Responder responder, uint32_t timeoutMs = 5000) {
    AimAt(*instance_, listener_.port(), timeoutMs);
    ASSERT_EQ(instance_->ClientConnect(), 1);
    int fd = listener_.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(instance_->WaitConnect(5000), 1);
    peer_.Start(fd, std::move(responder));
  }
  // A peer that answers every request with the same payload.
  void ConnectAnswering(const Bytes& answer) {
    ConnectTo([answer](const Bytes&) { return Frame(answer); });
  }

  std::string Log() {
    std::ifstream in(logPath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string HostFile(const std::string& relative) {
    std::ifstream in(dir_ / relative, std::ios::binary | std::ios::ate);
    std::string data(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
  }

  ce::testing::TempDir dir_;
  ce::testing::TempDir logDir_;
  ce::testing::ScopedEnv root_;
  HostCallbacks callbacks_;
  std::unique_ptr<LibraryInstance> instance_;
  std::unique_ptr<Client> client_;
  Listener listener_;
  ScriptedPeer peer_;
  std::string logPath_;
};

}  // namespace qdx::testing
