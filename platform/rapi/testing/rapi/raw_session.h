#pragma once
// A session on a device asked of the link manager and spoken call by call on the real wire,
// beside librapi's own one: a second PC program, or one that behaves as librapi never would.
// Every wait is bounded, so a device that stops answering fails the call instead of holding
// the test.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rapi/link_client.h"
#include "rapi/rapi.h"
#include "rapi/wire_client.h"

namespace rapi::testing {

class RawSession {
 public:
  static constexpr std::chrono::seconds kPatience{10};

  // Asks the manager at `socketPath` for a session on the only device; `ok()` tells whether
  // one came.
  explicit RawSession(const std::string& socketPath, const std::string& selector = {}) {
    std::string why;
    ok_ = link::OpenDeviceSession(socketPath, selector, ce::Deadline::After(kPatience), &session_, &why);
    if (ok_) {
      client_ = std::make_unique<WireClient>(session_.socket.get(),
                                             session_.dialect == "RAPI1" ? wire::Dialect::Rapi1 : wire::Dialect::Rapi2);
    }
  }
  RawSession(const RawSession&) = delete;
  RawSession& operator=(const RawSession&) = delete;

  bool ok() const { return ok_; }
  int fd() const { return session_.socket.get(); }
  WireClient& client() { return *client_; }
  // Hangs up, as a PC program that ends.
  void Close() { session_.socket.reset(); }

  // Whether the device still answers a call.
  bool Answers() {
    wire::ResultAnswer a;
    return ok_ && session_.socket && client_->Call(wire::SystemMetricsRequest{4}, &a).ok();
  }

  // CeCreateFile: the handle, kInvalidHandle with `*error` on failure.
  uint32_t CreateFile(std::u16string_view path, uint32_t access = kGenericRead | kGenericWrite, uint32_t share = 0,
                      uint32_t creation = kCreateAlways, uint32_t* error = nullptr) {
    wire::ResultAnswer a{0, kInvalidHandle};
    if (!Call(wire::CreateFileRequest{path, access, share, creation, kFileAttributeNormal, 0}, &a)) a = {kErrorGenFailure, kInvalidHandle};
    if (error != nullptr) *error = a.lastError;
    return a.result;
  }
  int32_t Write(uint32_t handle, std::string_view data, uint32_t* error = nullptr) {
    wire::WriteFileAnswer a;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (!Call(wire::WriteFileRequest{handle, bytes}, &a)) return -1;
    if (error != nullptr) *error = a.lastError;
    return static_cast<int32_t>(a.result);
  }
  int32_t CloseHandle(uint32_t handle, uint32_t* error = nullptr) {
    wire::ResultAnswer a;
    if (!Call(wire::CloseHandleRequest{handle}, &a)) return -1;
    if (error != nullptr) *error = a.lastError;
    return static_cast<int32_t>(a.result);
  }
  // CeRegOpenKeyEx: the error code; the key in `*key` on success.
  int32_t RegOpenKey(uint32_t parent, std::u16string_view subKey, uint32_t* key) {
    wire::RegOpenKeyAnswer a;
    if (!Call(wire::RegOpenKeyRequest{parent, subKey}, &a)) return -1;
    *key = a.result == 0 ? a.key : 0;
    return static_cast<int32_t>(a.result);
  }
  int32_t RegCreateKey(uint32_t parent, std::u16string_view subKey, uint32_t* key, uint32_t* disposition = nullptr) {
    wire::RegCreateKeyAnswer a;
    if (!Call(wire::RegCreateKeyRequest{parent, subKey, std::u16string_view(u"String")}, &a)) return -1;
    *key = a.result == 0 ? a.key : 0;
    if (disposition != nullptr) *disposition = a.result == 0 ? a.disposition : 0;
    return static_cast<int32_t>(a.result);
  }
  int32_t RegSetText(uint32_t key, std::u16string_view name, std::u16string_view text) {
    std::vector<uint8_t> data;
    for (char16_t c : std::u16string(text) + u'\0') data.insert(data.end(), {uint8_t(c), uint8_t(c >> 8)});
    wire::ResultAnswer a;
    if (!Call(wire::RegSetValueRequest{key, name, kRegSz, data}, &a)) return -1;
    return static_cast<int32_t>(a.result);
  }
  int32_t RegCloseKey(uint32_t key) {
    wire::ResultAnswer a;
    if (!Call(wire::RegCloseKeyRequest{key}, &a)) return -1;
    return static_cast<int32_t>(a.result);
  }
  int32_t Metric(int32_t index) {
    wire::ResultAnswer a;
    if (!Call(wire::SystemMetricsRequest{static_cast<uint32_t>(index)}, &a)) return -1;
    return static_cast<int32_t>(a.result);
  }
  // CeCreateProcess: the BOOL, the last error in `*error`.
  int32_t CreateProcess(std::u16string_view program, uint32_t* error = nullptr) {
    wire::CreateProcessAnswer a;
    if (!Call(wire::CreateProcessRequest{program, {}, 0}, &a)) return -1;
    if (error != nullptr) *error = a.lastError;
    return static_cast<int32_t>(a.result);
  }

  template <class Request, class Answer>
  bool Call(const Request& request, Answer* answer) {
    return ok_ && session_.socket && client_->Call(request, answer).ok();
  }

 private:
  link::ClientSession session_;
  std::unique_ptr<WireClient> client_;
  bool ok_ = false;
};

}  // namespace rapi::testing
