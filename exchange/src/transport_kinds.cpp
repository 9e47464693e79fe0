// The link kinds SetPortNum chooses among, one object for each.
#include "bluetooth_transport.h"
#include "infrared_transport.h"
#include "library_instance.h"
#include "serial_transport.h"
#include "tcp_transport.h"

namespace qdx {

// Builds a new transport of the requested kind, owned by the caller. A value outside the four
// kinds, possible when an integer is cast to the enum, gives null, so the result must be checked
// before use.
std::unique_ptr<Transport> MakeTransport(TransportKind kind) {
  switch (kind) {
    case TransportKind::Infrared:
      return std::make_unique<InfraredTransport>();
    case TransportKind::Serial:
      return std::make_unique<SerialTransport>();
    case TransportKind::Tcp:
      return std::make_unique<TcpTransport>();
    case TransportKind::Bluetooth:
      return std::make_unique<BluetoothTransport>(ProcessCallbacks(), ProcessBluetoothSettings());
    default:
      return nullptr;
  }
}

}  // namespace qdx
