#pragma once
// Transport kind 3: every step is an operation of the host's MainPFunction. Connect asks
// nothing, so the connection is "made" as soon as the connect thread runs.

#include <cstdint>

#include "bluetooth_setup.h"
#include "host_callbacks.h"
#include "transport.h"

namespace qdx {

class BluetoothTransport final : public Transport {
 public:
  // Both are process-wide and outlive the transport.
  BluetoothTransport(const HostCallbacks& callbacks, const BluetoothSettings& settings);
  ~BluetoothTransport() override;

  bool Connect() override;
  // The host fills the whole capacity or fails: there are no partial reads.
  bool Receive(uint8_t* buffer, size_t capacity, size_t* count) override;
  bool Send(const uint8_t* data, size_t count) override;
  bool Open() override;
  bool Close() override;

  TransportKind Kind() const override { return TransportKind::Bluetooth; }
  // The parameter is ignored.
  bool SetPortParameter(uint32_t) override { return true; }
  // Keeps its own timeout: SetConnectTimeout leaves it at the default.
  void SetTimeout(uint32_t) override {}

 private:
  const HostCallbacks& callbacks_;
  const BluetoothSettings& settings_;
};

}  // namespace qdx
