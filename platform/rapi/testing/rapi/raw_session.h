#pragma once
// A PC connection to ce-terminal spoken frame by frame, beside librapi's own one: a second
// client, or one that behaves as librapi never would. Every wait is bounded, so a terminal that
// stops answering fails the call instead of holding the test.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ce/descriptor_io.h"
#include "rapi/rapi.h"
#include "rapi_socket_io.h"
#include "rapi_wire.h"

namespace rapi::testing {

class RawSession {
 public:
  static constexpr std::chrono::seconds kPatience{10};

  // Connects and greets; `ok()` tells whether the terminal answered the greeting.
  explicit RawSession(const std::string& endpoint) {
    sockaddr_in address{};
    ParseEndpoint(endpoint, &address);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          Call([](wire::Writer& w) { w.U8(static_cast<uint8_t>(wire::Op::Hello)); }) == 0;
  }
  ~RawSession() { Close(); }
  RawSession(const RawSession&) = delete;
  RawSession& operator=(const RawSession&) = delete;

  bool ok() const { return ok_; }
  int fd() const { return fd_; }
  // Hangs up, as a PC that unplugs.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Sends one request; the answer's result (-1 when none came), its u32 fields in `fields`
  // and its last error in `lastError`.
  template <typename Build>
  int32_t Call(Build build, std::vector<uint32_t>* fields = nullptr, uint32_t* lastError = nullptr) {
    std::vector<uint8_t> frame(wire::kLengthSize + 1024);
    wire::Writer w(std::span<uint8_t>(frame).subspan(wire::kLengthSize));
    build(w);
    wire::PutLE32(frame.data(), static_cast<uint32_t>(w.used()));
    ce::IoLimit limit = ce::IoLimit::Within(kPatience);
    if (!ce::WriteAll(fd_, std::span<const uint8_t>(frame).first(wire::kLengthSize + w.used()), limit).done())
      return -1;
    uint8_t length[wire::kLengthSize];
    if (!ce::ReadExact(fd_, length, limit).done()) return -1;
    uint32_t size = wire::GetLE32(length);
    if (size < wire::kAnswerHeaderSize || size > frame.size()) return -1;
    if (!ce::ReadExact(fd_, std::span<uint8_t>(frame).first(size), limit).done()) return -1;
    for (uint32_t at = 8; fields != nullptr && at + 4 <= size; at += 4) fields->push_back(wire::GetLE32(&frame[at]));
    if (lastError != nullptr) *lastError = wire::GetLE32(&frame[4]);
    return static_cast<int32_t>(wire::GetLE32(frame.data()));
  }

  // CeCreateFile: the handle, kInvalidHandle with `*error` on failure.
  uint32_t CreateFile(std::u16string_view path, uint32_t access = kGenericRead | kGenericWrite, uint32_t share = 0,
                      uint32_t creation = kCreateAlways, uint32_t* error = nullptr) {
    return static_cast<uint32_t>(Call(
        [&](wire::Writer& w) {
          w.U8(static_cast<uint8_t>(wire::Op::CreateFile));
          w.String(path);
          for (uint32_t v : {access, share, creation, kFileAttributeNormal}) w.U32(v);
        },
        nullptr, error));
  }
  int32_t Write(uint32_t handle, std::string_view data, uint32_t* error = nullptr) {
    return Call(
        [&](wire::Writer& w) {
          w.U8(static_cast<uint8_t>(wire::Op::WriteFile));
          w.U32(handle);
          w.Blob(data.data(), data.size());
        },
        nullptr, error);
  }
  int32_t CloseHandle(uint32_t handle) {
    return Call([&](wire::Writer& w) {
      w.U8(static_cast<uint8_t>(wire::Op::CloseHandle));
      w.U32(handle);
    });
  }
  // CeRegOpenKeyEx: the error code; the key in `*key` on success.
  int32_t RegOpenKey(uint32_t parent, std::u16string_view subKey, uint32_t* key) {
    std::vector<uint32_t> fields;
    int32_t rc = Call(
        [&](wire::Writer& w) {
          w.U8(static_cast<uint8_t>(wire::Op::RegOpenKey));
          w.U32(parent);
          w.String(subKey);
        },
        &fields);
    *key = fields.empty() ? 0 : fields[0];
    return rc;
  }
  int32_t RegCreateKey(uint32_t parent, std::u16string_view subKey, uint32_t* key, uint32_t* disposition = nullptr) {
    std::vector<uint32_t> fields;
    int32_t rc = Call(
        [&](wire::Writer& w) {
          w.U8(static_cast<uint8_t>(wire::Op::RegCreateKey));
          w.U32(parent);
          w.String(subKey);
          w.String(u"String");
        },
        &fields);
    *key = fields.size() < 1 ? 0 : fields[0];
    if (disposition != nullptr) *disposition = fields.size() < 2 ? 0 : fields[1];
    return rc;
  }
  int32_t RegSetText(uint32_t key, std::u16string_view name, std::u16string_view text) {
    std::u16string data(text);
    return Call([&](wire::Writer& w) {
      w.U8(static_cast<uint8_t>(wire::Op::RegSetValue));
      w.U32(key);
      w.String(name);
      w.U32(kRegSz);
      w.Blob(data.c_str(), (data.size() + 1) * 2);
    });
  }
  int32_t RegCloseKey(uint32_t key) {
    return Call([&](wire::Writer& w) {
      w.U8(static_cast<uint8_t>(wire::Op::RegCloseKey));
      w.U32(key);
    });
  }
  int32_t Metric(int32_t index) {
    return Call([&](wire::Writer& w) {
      w.U8(static_cast<uint8_t>(wire::Op::GetSystemMetrics));
      w.U32(static_cast<uint32_t>(index));
    });
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace rapi::testing
