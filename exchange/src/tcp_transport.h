#pragma once
// Transport kind 2: the terminal connects out to the peer's IPv4 address and port.

#include <netinet/in.h>

#include <cstdint>

#include "ce/unique_fd.h"
#include "transport.h"

namespace qdx {

constexpr uint32_t kDefaultTcpPort = 2000;

class TcpTransport final : public Transport {
 public:
  TcpTransport() = default;
  ~TcpTransport() override;

  bool Connect() override;
  bool Receive(uint8_t* buffer, size_t capacity, size_t* count) override;
  bool Send(const uint8_t* data, size_t count) override;
  bool SendLeading(const uint8_t* data, size_t count) override;
  bool Open() override;
  bool Close() override;

  TransportKind Kind() const override { return TransportKind::Tcp; }
  // Any value is kept; its low 16 bits are the port.
  bool SetPortParameter(uint32_t port) override;

  // SetNetAddress: dotted IPv4 text. Text that does not convert (255.255.255.255 included)
  // sets 0.0.0.0 and returns false.
  bool SetAddress(const char* dotted);
  uint32_t Port() const { return port_; }
  in_addr_t Address() const { return address_; }

 private:
  void ReleaseSocket();
  // A fresh socket in socket_ (the one before closed); false if none could be made.
  bool MakeSocket();
  // One connect of socket_ to the peer: 0 when connected, else the errno.
  int AttemptConnect();

  ce::UniqueFd socket_;
  uint32_t appliedTimeoutSeconds_ = 0xFFFFFFFFu;
  sockaddr_in peer_{};
  uint32_t port_ = kDefaultTcpPort;
  in_addr_t address_ = 0;  // network order
};

}  // namespace qdx
