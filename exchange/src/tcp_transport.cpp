#include "tcp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "ce/deadline.h"
#include "log.h"
#include "socket_io.h"

namespace qdx {

TcpTransport::~TcpTransport() {
  // Called here because by the time the base destructor runs, socket_ is gone and virtual calls no
  // longer reach this class.
  EndConnectThread();
}

bool TcpTransport::SetPortParameter(uint32_t port) {
  port_ = port;
  return true;
}

bool TcpTransport::SetAddress(const char* dotted) {
  in_addr_t address = dotted != nullptr ? inet_addr(dotted) : INADDR_NONE;
  if (address == INADDR_NONE) {
    address_ = 0;
    return false;
  }
  address_ = address;
  return true;
}

bool TcpTransport::Open() {
  // The socket layer needs no start on this platform.
  ReleaseSocket();
  if (!MakeSocket()) {
    LogMessage("WSASocket() failed: %d", errno);
    return false;
  }
  std::memset(&peer_, 0, sizeof peer_);
  peer_.sin_family = AF_INET;
  peer_.sin_port = htons(static_cast<uint16_t>(port_ & 0xFFFF));
  peer_.sin_addr.s_addr = address_;
  return true;
}

bool TcpTransport::MakeSocket() {
  socket_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  appliedTimeoutSeconds_ = kTimeoutNotApplied;
  return socket_.valid();
}

int TcpTransport::AttemptConnect() {
  if (!socket_.valid()) return EBADF;
  // Linux would take 0.0.0.0 for this machine; the terminal has no such shortcut.
  if (peer_.sin_addr.s_addr == htonl(INADDR_ANY)) return EADDRNOTAVAIL;
  // Non-blocking, so that StopTransport can end the wait through the wake-up descriptor.
  const int flags = fcntl(socket_.get(), F_GETFL);
  fcntl(socket_.get(), F_SETFL, flags | O_NONBLOCK);
  int error = 0;
  if (connect(socket_.get(), reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_) != 0) {
    error = errno;
    if (error == EINPROGRESS || error == EINTR) {
      pollfd p[2] = {{socket_.get(), POLLOUT, 0}, {WakeFd(), POLLIN, 0}};
      const int ready = ce::PollUntil(p, ConnectDeadline());
      if (ready < 0) {
        error = errno;
      } else if (ready == 0) {
        error = ETIMEDOUT;
      } else if (p[1].revents & POLLIN) {
        error = ECANCELED;
      } else {
        socklen_t length = sizeof error;
        getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &length);
      }
    }
  }
  if (error == 0) fcntl(socket_.get(), F_SETFL, flags);
  return error;
}

bool TcpTransport::Connect() {
  int logged = 0;
  for (;;) {
    const int error = AttemptConnect();
    NoteAttempt(error);
    if (error == 0) break;
    // One line for a run of the same failure, not one for every attempt; a stop that cuts
    // short an attempt after refusals leaves theirs as the last word.
    if (error != logged && !(error == ECANCELED && logged != 0)) {
      SetErrorText("Connecting to the server failed. Error: %d", error);
      LogMessage("%s", ErrorText());
      logged = error;
    }
    // A peer that refuses may be about to listen: it is tried again, on a socket of its own.
    const bool again = error == ECONNREFUSED && PauseBeforeRetry(kConnectRetryPauseMs);
    if (!again || !MakeSocket()) {
      ReleaseSocket();
      return false;
    }
  }
  // Frames go out as a length word and a payload: without this each exchange would wait for
  // a delayed acknowledgement.
  int one = 1;
  setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  LogMessage("Connect socket");
  return true;
}

bool TcpTransport::Receive(uint8_t* buffer, size_t capacity, size_t* count) {
  return SocketReceiveTimed(socket_.get(), ReceiveWaitMs(), &appliedTimeoutSeconds_, buffer,
                            capacity, count);
}

bool TcpTransport::Send(const uint8_t* data, size_t count) {
  return SocketSend(socket_.get(), data, count, Timeout());
}

bool TcpTransport::SendLeading(const uint8_t* data, size_t count) {
  return SocketSend(socket_.get(), data, count, Timeout(), /*more=*/true);
}

bool TcpTransport::Close() {
  ReleaseSocket();
  return true;
}

void TcpTransport::ReleaseSocket() { SocketClose(&socket_); }

}  // namespace qdx
