#pragma once
// Transport kind 1: the terminal's serial port "COMn", 115200 baud 8N1. The first activity on
// the line counts as the connection.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ce/serial_port.h"
#include "transport.h"

namespace qdx {

constexpr uint32_t kDefaultSerialPort = 1;

class SerialTransport final : public Transport {
 public:
  // Opens a port by its "COMn" name; null with *error set when it cannot. Tests put a port
  // that fails on purpose behind this.
  using PortOpener = std::function<std::unique_ptr<ce::SerialPort>(const std::string&, int*)>;

  SerialTransport();
  explicit SerialTransport(PortOpener opener);
  ~SerialTransport() override;

  bool Connect() override;
  bool Receive(uint8_t* buffer, size_t capacity, size_t* count) override;
  bool Send(const uint8_t* data, size_t count) override;
  bool Open() override;
  bool Close() override;

  TransportKind Kind() const override { return TransportKind::Serial; }
  // The port number, 1 to 9.
  bool SetPortParameter(uint32_t portNumber) override;
  uint32_t PortNumber() const { return portNumber_; }

 private:
  PortOpener opener_;
  uint32_t portNumber_ = kDefaultSerialPort;
  std::unique_ptr<ce::SerialPort> port_;  // null when closed
};

}  // namespace qdx
