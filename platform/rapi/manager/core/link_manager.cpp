#include "link_manager.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "ce/errno_text.h"
#include "ce/peer_allow_list.h"
#include "ce/tcp_listener.h"
#include "control_links.h"
#include "handshake_layout.h"
#include "request_server.h"

namespace rapi::link {
namespace {

constexpr int kBacklog = 16;

ce::UniqueFd Listen(in_addr address, uint16_t port, uint16_t* bound, std::string* why) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr = address;
  at.sin_port = htons(port);
  ce::TcpListener listener = ce::ListenTcp(at, kBacklog);
  if (!listener.fd) {
    *why = ce::ErrnoText("cannot listen on " + AddressText(at), listener.error);
    return {};
  }
  *bound = listener.port();
  return std::move(listener.fd);
}

}  // namespace

LinkManager::LinkManager(ManagerOptions options)
    : options_(std::move(options)),
      log_(options_.log),
      context_{options_, table_, pending_, log_, live_, -1, serials_} {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    stopRead_.reset(fds[0]);
    stopWrite_.reset(fds[1]);
  }
  context_.stopFd = stopRead_.get();
}

LinkManager::~LinkManager() { Stop(); }

bool LinkManager::Start(std::string* why) {
  if (!stopRead_) {
    *why = ce::ErrnoText("cannot make a pipe", errno);
    return false;
  }
  control_ = Listen(options_.listenAddress, options_.controlPort, &controlPort_, why);
  if (!control_) return false;
  older_ = Listen(options_.listenAddress, options_.olderControlPort, &olderControlPort_, why);
  if (!older_) return false;
  requests_ = ListenUnix(options_.socketPath, why);
  if (!requests_) return false;
  socketMade_ = true;
  server_ = std::thread([this] { Serve(); });
  return true;
}

void LinkManager::Stop() {
  if (stopWrite_) {
    char byte = 1;
    (void)!write(stopWrite_.get(), &byte, 1);
  }
  if (server_.joinable()) server_.join();
  pending_.Stop();
  live_.ShutDownAll();
  std::list<Worker> workers;
  {
    std::lock_guard lock(workersMutex_);
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.join();
  control_.reset();
  older_.reset();
  requests_.reset();
  if (socketMade_) unlink(options_.socketPath.c_str());
  socketMade_ = false;
}

bool LinkManager::Open(const std::string& selector, OpenedSession* session, std::string* why) {
  return OpenSession(context_, selector, session, why);
}

void LinkManager::Spawn(std::function<void()> job) {
  std::lock_guard lock(workersMutex_);
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  Worker& w = workers_.emplace_back();
  w.thread = std::thread([job = std::move(job), &w] {
    job();
    w.done = true;
  });
}

void LinkManager::Accept(int listener, const std::function<void(ce::UniqueFd, sockaddr_in)>& serve) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  ce::UniqueFd fd(accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC));
  if (!fd) return;
  if (options_.allowed != nullptr) {
    const int raw = fd.release();
    if (!options_.allowed->Admit(raw, reinterpret_cast<sockaddr*>(&peer))) return;  // closed unread
    fd.reset(raw);
  }
  serve(std::move(fd), peer);
}

void LinkManager::SendTriggers() {
  if (options_.triggers.empty()) return;
  ce::UniqueFd udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  std::vector<DeviceTable::Device> devices = table_.Snapshot();
  for (const sockaddr_in& to : options_.triggers) {
    bool present = false;
    for (const auto& d : devices) present = present || d->facts.address.sin_addr.s_addr == to.sin_addr.s_addr;
    if (present) continue;
    const uint8_t byte = kTriggerByte;
    sendto(udp.get(), &byte, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
}

void LinkManager::Serve() {
  ce::Deadline nextTrigger = ce::Deadline::Never();
  if (!options_.triggers.empty()) {
    SendTriggers();
    nextTrigger = ce::Deadline::After(options_.triggerInterval);
  }
  for (;;) {
    pollfd fds[4] = {{stopRead_.get(), POLLIN, 0},
                     {control_.get(), POLLIN, 0},
                     {older_.get(), POLLIN, 0},
                     {requests_.get(), POLLIN, 0}};
    int ready = ce::PollUntil(fds, nextTrigger);
    if (ready < 0 || fds[0].revents != 0) return;
    if (ready == 0) {
      SendTriggers();
      nextTrigger = ce::Deadline::After(options_.triggerInterval);
      continue;
    }
    if (fds[1].revents != 0) {
      Accept(control_.get(), [this](ce::UniqueFd fd, sockaddr_in peer) {
        Spawn([this, fd = std::make_shared<ce::UniqueFd>(std::move(fd)), peer] {
          RunControlPortConnection(context_, std::move(*fd), peer);
        });
      });
    }
    if (fds[2].revents != 0) {
      Accept(older_.get(), [this](ce::UniqueFd fd, sockaddr_in peer) {
        Spawn([this, fd = std::make_shared<ce::UniqueFd>(std::move(fd)), peer] {
          RunOlderControl(context_, std::move(*fd), peer);
        });
      });
    }
    if (fds[3].revents != 0) {
      ce::UniqueFd client(accept4(requests_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client) {
        Spawn([this, fd = std::make_shared<ce::UniqueFd>(std::move(client))] {
          ServeRequest(context_, std::move(*fd));
        });
      }
    }
  }
}

}  // namespace rapi::link
