/*
 * Carries the transport's open, read, write and close steps to the host as named operations, with
 * buffers and texts passed as integer words and 0 taken as failure.
 */
#include "bluetooth_transport.h"

namespace qdx {
namespace {

intptr_t Word(const void* pointer) { return reinterpret_cast<intptr_t>(pointer); }

}  // namespace

BluetoothTransport::BluetoothTransport(const HostCallbacks& callbacks,
                                       const BluetoothSettings& settings)
    : callbacks_(callbacks), settings_(settings) {}

// Called here because virtual calls no longer reach this class's overrides once this destructor
// has finished.
BluetoothTransport::~BluetoothTransport() { EndConnectThread(); }

bool BluetoothTransport::Open() {
  if (AskHost(callbacks_, bt_op::kOpen) == 0) return false;
  if (AskHost(callbacks_, bt_op::kConnect, Word(settings_.file), Word(settings_.pin)) == 0) {
    // The stack did open, so it is closed again before the failure is reported.
    AskHost(callbacks_, bt_op::kClose);
    return false;
  }
  return true;
}

bool BluetoothTransport::Connect() { return true; }

bool BluetoothTransport::Receive(uint8_t* buffer, size_t capacity, size_t* count) {
  *count = 0;
  if (AskHost(callbacks_, bt_op::kRead, Word(buffer), static_cast<intptr_t>(capacity)) == 0) {
    return false;
  }
  *count = capacity;
  return true;
}

bool BluetoothTransport::Send(const uint8_t* data, size_t count) {
  return AskHost(callbacks_, bt_op::kWrite, Word(data), static_cast<intptr_t>(count)) != 0;
}

bool BluetoothTransport::Close() {
  AskHost(callbacks_, bt_op::kDisconnect);
  AskHost(callbacks_, bt_op::kClose);
  return true;
}

}  // namespace qdx
