#include "link_manager.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "ce/errno_text.h"
#include "ce/peer_allow_list.h"
#include "ce/tcp_listener.h"
#include "control_links.h"
#include "rapi/handshake_layout.h"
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
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_.reset(fds[0]);
    wakeWrite_.reset(fds[1]);
  }
  context_.stopFd = stopRead_.get();
  context_.links = this;
}

LinkManager::~LinkManager() { Stop(); }

bool LinkManager::Start(std::string* why) {
  if (!stopRead_ || !wakeRead_) {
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
    ce::MutexLock lock(workersMutex_);
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.join();
  control_.reset();
  older_.reset();
  {
    ce::MutexLock lock(linksMutex_);
    links_.clear();
  }
  requests_.reset();
  if (socketMade_) unlink(options_.socketPath.c_str());
  socketMade_ = false;
}

bool LinkManager::Open(const std::string& selector, OpenedSession* session, std::string* why) {
  return OpenSession(context_, selector, session, why);
}

bool LinkManager::AddLink(const LinkDescription& linkInfo, std::string* why) {
  auto link = std::make_shared<Plugged>();
  link->linkInfo = linkInfo;
  link->ifindex = if_nametoindex(linkInfo.interface.c_str());
  if (link->ifindex == 0) {
    *why = "there is no interface " + linkInfo.interface;
    return false;
  }
  std::string ignored;
  RemoveLink(linkInfo.interface, "plugged in again", &ignored);
  link->control = ListenOnInterface(linkInfo.interface, linkInfo.pc, controlPort_, why);
  if (!link->control) return false;
  link->older = ListenOnInterface(linkInfo.interface, linkInfo.pc, olderControlPort_, why);
  if (!link->older) return false;
  {
    ce::MutexLock lock(linksMutex_);
    links_.push_back(link);
  }
  log_.Line("link " + DescribeLink(linkInfo) + " plugged in");
  SendTriggerOn(linkInfo);
  Wake();
  return true;
}

bool LinkManager::RemoveLink(const std::string& interface, const std::string& reason, std::string* why) {
  std::shared_ptr<Plugged> gone;
  {
    ce::MutexLock lock(linksMutex_);
    for (auto it = links_.begin(); it != links_.end(); ++it) {
      if ((*it)->linkInfo.interface != interface) continue;
      gone = *it;
      links_.erase(it);
      break;
    }
  }
  if (!gone) {
    *why = "no link " + interface + " is plugged in";
    return false;
  }
  // The serving thread may still poll them: shut, not closed, they stop listening at once and
  // free their address for the link plugged in again.
  shutdown(gone->control.get(), SHUT_RDWR);
  shutdown(gone->older.get(), SHUT_RDWR);
  log_.Line("link " + DescribeLink(gone->linkInfo) + " removed: " + reason);
  // Each device's own worker sees its connection end, says so and takes it off the table.
  for (const auto& device : table_.Snapshot()) {
    if (device->facts.link != interface) continue;
    device->Ending(reason == "unplugged" ? "its link " + interface + " was unplugged"
                                         : "its link " + interface + " was removed: " + reason);
    shutdown(device->control.get(), SHUT_RDWR);
  }
  Wake();
  return true;
}

std::vector<LinkDescription> LinkManager::links() const {
  ce::MutexLock lock(linksMutex_);
  std::vector<LinkDescription> descriptions;
  for (const auto& link : links_) descriptions.push_back(link->linkInfo);
  return descriptions;
}

void LinkManager::Wake() {
  char byte = 1;
  (void)!write(wakeWrite_.get(), &byte, 1);
}

void LinkManager::DropVanishedLinks() {
  std::vector<std::string> vanished;
  {
    ce::MutexLock lock(linksMutex_);
    for (const auto& link : links_) {
      if (if_nametoindex(link->linkInfo.interface.c_str()) != link->ifindex) vanished.push_back(link->linkInfo.interface);
    }
  }
  std::string ignored;
  for (const std::string& name : vanished) RemoveLink(name, "the interface is gone", &ignored);
}

void LinkManager::Spawn(std::function<void()> job) {
  ce::MutexLock lock(workersMutex_);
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
  // Requests and answers are small and written in pieces: no piece waits for the last one's
  // acknowledgement (which the device may delay by tens of milliseconds).
  int one = 1;
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (options_.allowed != nullptr) {
    const int raw = fd.release();
    if (!options_.allowed->Admit(raw, reinterpret_cast<sockaddr*>(&peer))) return;  // closed unread
    fd.reset(raw);
  }
  serve(std::move(fd), peer);
}

void LinkManager::SendTriggers() {
  std::vector<DeviceTable::Device> devices = table_.Snapshot();
  for (const LinkDescription& linkInfo : links()) {
    bool present = false;
    for (const auto& d : devices) present = present || d->facts.link == linkInfo.interface;
    if (!present) SendTriggerOn(linkInfo);
  }
  if (options_.triggers.empty()) return;
  ce::UniqueFd udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  for (const sockaddr_in& to : options_.triggers) {
    bool present = false;
    for (const auto& d : devices) present = present || d->facts.address.sin_addr.s_addr == to.sin_addr.s_addr;
    if (present) continue;
    const uint8_t byte = kTriggerByte;
    sendto(udp.get(), &byte, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
}

void LinkManager::Serve() {
  // The tick also finds the plugged links whose interface went without a word.
  SendTriggers();
  ce::Deadline nextTrigger = ce::Deadline::After(options_.triggerInterval);
  for (;;) {
    std::vector<std::shared_ptr<Plugged>> links;
    {
      ce::MutexLock lock(linksMutex_);
      for (const auto& link : links_) links.push_back(link);
    }
    std::vector<pollfd> fds = {{stopRead_.get(), POLLIN, 0},
                               {wakeRead_.get(), POLLIN, 0},
                               {control_.get(), POLLIN, 0},
                               {older_.get(), POLLIN, 0},
                               {requests_.get(), POLLIN, 0}};
    for (const auto& link : links) {
      fds.push_back({link->control.get(), POLLIN, 0});
      fds.push_back({link->older.get(), POLLIN, 0});
    }
    int ready = ce::PollUntil(std::span<pollfd>(fds), nextTrigger);
    if (ready < 0 || fds[0].revents != 0) return;
    if (ready == 0) {
      DropVanishedLinks();
      SendTriggers();
      nextTrigger = ce::Deadline::After(options_.triggerInterval);
      continue;
    }
    if (fds[1].revents != 0) {
      char drained[64];
      while (read(wakeRead_.get(), drained, sizeof drained) > 0) {
      }
    }
    auto serveControl = [this](const std::string& link) {
      return [this, link](ce::UniqueFd fd, sockaddr_in peer) {
        Spawn([this, fd = std::make_shared<ce::UniqueFd>(std::move(fd)), peer, link] {
          RunControlPortConnection(context_, std::move(*fd), peer, link);
        });
      };
    };
    auto serveOlder = [this](const std::string& link) {
      return [this, link](ce::UniqueFd fd, sockaddr_in peer) {
        Spawn([this, fd = std::make_shared<ce::UniqueFd>(std::move(fd)), peer, link] {
          RunOlderControl(context_, std::move(*fd), peer, link);
        });
      };
    };
    if (fds[2].revents != 0) Accept(control_.get(), serveControl({}));
    if (fds[3].revents != 0) Accept(older_.get(), serveOlder({}));
    for (size_t i = 0; i < links.size(); ++i) {
      if (fds[5 + 2 * i].revents != 0) Accept(links[i]->control.get(), serveControl(links[i]->linkInfo.interface));
      if (fds[6 + 2 * i].revents != 0) Accept(links[i]->older.get(), serveOlder(links[i]->linkInfo.interface));
    }
    if (fds[4].revents != 0) {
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
