#pragma once
// The one Remote API connection of the process: the background attempt started by
// CeRapiInitEx, then request/answer exchanges over one socket with one reused buffer.

#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "rapi/rapi.h"
#include "wire.h"

namespace rapi {

struct Answer {
  int32_t result = 0;
  uint32_t lastError = 0;
  wire::Reader fields{std::span<const uint8_t>()};
};

class Session {
 public:
  static Session& Instance();

  int32_t Init(RapiInit* init);
  int32_t Uninit();

  // The request body is written by `build` into the span it is given; false from `build`
  // means the arguments do not fit. Returns false (last error set) when no connection is
  // open or the exchange failed; the connection is then closed.
  template <typename Build>
  bool Call(Build&& build, Answer* answer) {
    std::lock_guard lock(mutex_);
    if (!connected_) return Fail(kErrorNotConnected);
    wire::Writer writer(std::span<uint8_t>(buffer_).subspan(wire::kLengthSize));
    build(writer);
    if (!writer.ok()) return Fail(kErrorInvalidParameter);
    return Exchange(writer.used(), answer);
  }

  uint32_t LastError() const { return lastError_; }
  void SetLastError(uint32_t code) { lastError_ = code; }

 private:
  Session();
  ~Session();
  bool Fail(uint32_t code);
  bool Exchange(size_t requestSize, Answer* answer);  // mutex_ held
  void Attempt(RapiInit* init, int sock, int cancelFd, int eventFd);
  void CloseAll();  // mutex_ not held, attempt joined

  std::mutex mutex_;
  std::thread attempt_;
  int sock_ = -1;
  int cancelFd_ = -1;
  int eventFd_ = -1;
  bool active_ = false;
  bool cancelled_ = false;
  bool connected_ = false;
  uint32_t lastError_ = 0;
  std::vector<uint8_t> buffer_;  // made once: request, then answer
};

}  // namespace rapi
