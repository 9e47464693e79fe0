#pragma once
// Transport kind 0: the terminal looks for a device in infrared range (up to six queries about
// a second apart) and connects to its service "QDX Server v1.00".

#include <cstdint>
#include <functional>

#include "ce/infrared_medium.h"
#include "ce/unique_fd.h"
#include "transport.h"

namespace qdx {

inline constexpr char kInfraredServiceName[] = "QDX Server v1.00";
constexpr int kInfraredQueries = 6;
constexpr uint32_t kInfraredQueryPauseMs = 1000;

// The infrared socket address record, 32 bytes, in the terminal's byte order.
namespace irda_address {
constexpr size_t kSize = 32;
constexpr size_t kFamily = 0;       // 16 bits, little-endian: 26
constexpr size_t kDeviceId = 2;     // 4 bytes
constexpr size_t kServiceName = 6;  // 25 bytes, zero-padded
constexpr size_t kServiceNameSize = 25;
constexpr uint16_t kFamilyIrda = 26;
}  // namespace irda_address

class InfraredTransport final : public Transport {
 public:
  // The pause between device queries; tests count the pauses instead of sleeping.
  using Pause = std::function<void(uint32_t milliseconds)>;

  InfraredTransport();
  ~InfraredTransport() override;

  bool Connect() override;
  bool Receive(uint8_t* buffer, size_t capacity, size_t* count) override;
  bool Send(const uint8_t* data, size_t count) override;
  bool Open() override;
  bool Close() override;

  TransportKind Kind() const override { return TransportKind::Infrared; }
  // The mode flag: 0 or 1. Kept, consulted by nothing.
  bool SetPortParameter(uint32_t mode) override;
  uint32_t ModeFlag() const { return modeFlag_; }

  void SetPause(Pause pause) { pause_ = std::move(pause); }
  const uint8_t* PeerAddress() const { return peerAddress_; }

 private:
  ce::InfraredDeviceId PeerDevice() const;

  ce::UniqueFd socket_;
  uint32_t modeFlag_ = 1;
  uint8_t peerAddress_[irda_address::kSize] = {};
  Pause pause_;
};

}  // namespace qdx
