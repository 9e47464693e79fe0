#pragma once
// The library's one object per process: both endpoints, one transport of each kind and the
// busy flag. Everything the exchanges use is made here, once.

#include <cstdint>
#include <memory>

#include "endpoints.h"
#include "host_callbacks.h"
#include "transport.h"
#include "exchange/transfer_window.h"

namespace qdx {

constexpr int kTransportKinds = 4;

// The transport of a kind, or null where this build has none.
std::unique_ptr<Transport> MakeTransport(TransportKind kind);

class LibraryInstance {
 public:
  explicit LibraryInstance(HostCallbacks& callbacks);

  ClientEndpoint client;
  ServerEndpoint server;
  std::unique_ptr<Transport> transports[kTransportKinds];
  uint32_t busy = 0;
  // The memory setting: the most bytes a whole-file transfer keeps in flight; below one block,
  // one block.
  uint32_t transferWindowBytes = kDefaultWindowBytes;

  Transport* Selected() const { return client.transport; }
  Transport* OfKind(int kind) const {
    return kind >= 0 && kind < kTransportKinds ? transports[kind].get() : nullptr;
  }
  void Select(Transport* transport) { client.transport = server.transport = transport; }

  // The connection operations behind the exports.
  int32_t SetPortNum(int32_t kind, uint32_t parameter);
  uint32_t SetConnectTimeout(uint32_t milliseconds);
  int32_t ServerQDX();
  int32_t ClientConnect();
  int32_t WaitConnect(uint32_t milliseconds);
  int32_t ClientDisconnect();
};

}  // namespace qdx
