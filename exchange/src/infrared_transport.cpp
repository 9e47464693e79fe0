/*
 * Carries the exchange over an infrared socket. Open searches for a device and leaves a fresh
 * socket and the peer's address record; Connect then uses both to reach the service, retrying
 * while the service may still appear. Receive and Send hand the connected socket to the shared
 * socket helpers, with waits taken from the Transport base. Open has to succeed before Connect
 * can.
 */
#include "infrared_transport.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "log.h"
#include "socket_io.h"

namespace qdx {

InfraredTransport::InfraredTransport()
    : pause_([](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

InfraredTransport::~InfraredTransport() {
  // Must happen here and not in the base destructor: Connect uses socket_ and peerAddress_, which
  // are gone by the time the base is destroyed.
  EndConnectThread();
}

bool InfraredTransport::SetPortParameter(uint32_t mode) {
  // A refused mode keeps the old flag, and SetPortNum then leaves the selected transport as it
  // was.
  if (mode > 1) return false;
  modeFlag_ = mode;
  return true;
}

ce::InfraredDeviceId InfraredTransport::PeerDevice() const {
  ce::InfraredDeviceId id;
  std::memcpy(id.data(), peerAddress_ + irda_address::kDeviceId, id.size());
  return id;
}

bool InfraredTransport::Open() {
  using namespace irda_address;
  // Clears the last peer too, so a failed search leaves no old device id behind. The family 26 is
  // stored as bytes 1A 00, and the 17 bytes of the name with its zero fit the 25-byte field, the
  // rest staying zero.
  std::memset(peerAddress_, 0, sizeof peerAddress_);
  peerAddress_[kFamily] = static_cast<uint8_t>(kFamilyIrda & 0xFF);
  peerAddress_[kFamily + 1] = static_cast<uint8_t>(kFamilyIrda >> 8);
  std::memcpy(peerAddress_ + kServiceName, kInfraredServiceName, sizeof kInfraredServiceName);

  // The socket layer needs no start on this platform.
  SocketClose(&socket_);
  int error = 0;
  socket_.reset(ce::CreateInfraredSocket(&error));
  if (!socket_) {
    LogMessage("Allocating socket failed. Error: %d", error);
    return false;
  }
  for (int query = 0; query < kInfraredQueries; ++query) {
    ce::InfraredDeviceId device;
    size_t found = 0;
    // There is room for one device, so the search settles for a single answer. A query that fails
    // ends the search at once; one that merely finds nothing is repeated.
    if (!ce::QueryInfraredDevices(socket_.get(), &device, 1, &found, &error)) {
      LogMessage("Server could not be located, getsockopt. Error=%d", error);
      socket_.reset();
      return false;
    }
    // The pause comes before the result is looked at: a device found by the first query costs 1000
    // ms, and six empty queries cost 6000 ms.
    pause_(kInfraredQueryPauseMs);
    if (found > 0) {
      std::memcpy(peerAddress_ + kDeviceId, device.data(), device.size());
      LogMessage("Сокет подготовлен");
      return true;
    }
  }
  LogMessage("Server could not be located!");
  socket_.reset();
  return false;
}

bool InfraredTransport::Connect() {
  const char* service = reinterpret_cast<const char*>(peerAddress_ + irda_address::kServiceName);
  int logged = 0;
  for (;;) {
    // Stands as the error when there is no socket, since the connect call is then skipped. It is
    // not a retry case, so Connect fails at once.
    int error = EBADF;
    const bool connected =
        socket_ && ce::ConnectInfraredSocket(socket_.get(), PeerDevice(), service, WakeFd(),
                                             ConnectDeadline(), &error);
    NoteAttempt(connected ? 0 : error);
    if (connected) break;
    // One line for a run of the same failure, as over TCP.
    if (error != logged && !(error == ECANCELED && logged != 0)) {
      // A cancellation after an earlier failure doesn't get here, so the error text keeps the real
      // cause instead of ECANCELED.
      SetErrorText("Connecting to the server failed. Error: %d", error);
      LogMessage("%s", ErrorText());
      logged = error;
    }
    // A device in range whose service is not offered yet (or not listening) may offer it soon;
    // a socket whose connect failed stays unconnected and is tried again as it is.
    const bool later = error == ENOENT || error == ECONNREFUSED;
    if (!later || !PauseBeforeRetry(kConnectRetryPauseMs)) {
      // With the socket closed, another Connect can only fail until Open has made a new one.
      SocketClose(&socket_);
      return false;
    }
  }
  LogMessage("Connect socket");
  return true;
}

bool InfraredTransport::Receive(uint8_t* buffer, size_t capacity, size_t* count) {
  return SocketReceive(socket_.get(), ReceiveWaitMs(), buffer, capacity, count);
}

bool InfraredTransport::Send(const uint8_t* data, size_t count) {
  return SocketSend(socket_.get(), data, count, Timeout());
}

// Reports success even when no socket was open.
bool InfraredTransport::Close() {
  SocketClose(&socket_);
  return true;
}

}  // namespace qdx
