#pragma once
// A ServerEndpoint over a fresh terminal root, with host value functions that record their
// calls; Call() runs one request through Dispatch and returns the answer's bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ce/temp_dir.h"
#include "dispatch.h"
#include "endpoints.h"
#include "qdx/test_support.h"

namespace qdx::testing {

struct RecordedHost {
  static inline std::vector<std::pair<std::string, std::string>> sets;
  static inline std::vector<std::string> gets;
  static inline int getResult = 1;
  static inline std::string getValue;
  static inline int setResult = 1;

  static int Get(const char* name, char* value) {
    gets.emplace_back(name);
    std::strncpy(value, getValue.c_str(), 59);
    return getResult;
  }
  static int Set(const char* name, char* value) {
    sets.emplace_back(name, value);
    return setResult;
  }
  static void Reset() {
    sets.clear();
    gets.clear();
    getResult = 1;
    getValue.clear();
    setResult = 1;
  }
};

class ServerFixture : public ::testing::Test {
 protected:
  ServerFixture() : root_("CE_ROOT", dir_.path().string()) {
    RecordedHost::Reset();
    callbacks_.futureGet = &RecordedHost::Get;
    callbacks_.futureSet = &RecordedHost::Set;
    server_ = std::make_unique<ServerEndpoint>(callbacks_);
  }
  ~ServerFixture() override { server_->objects.CloseAll(server_->files); }

  // Runs one request; an unanswered one gives nullopt-like empty result with answered false.
  Bytes Call(const Bytes& payload, bool* answered = nullptr) {
    std::memcpy(server_->buffer.get(), payload.data(), payload.size());
    int handled = Dispatch(*server_, server_->buffer.get(), static_cast<uint32_t>(payload.size()));
    if (answered != nullptr) *answered = handled == 1;
    if (handled == 0) return {};
    return Bytes(server_->buffer.get(), server_->buffer.get() + server_->answerLength);
  }
  Bytes Call(const Payload& p, bool* answered = nullptr) { return Call(p.bytes, answered); }

  // Opens a terminal file and returns its handle (fails the test if it cannot).
  uint32_t Open(const std::string& path) {
    Bytes a = Call(Payload("OpenFile").Text(path));
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(ReadBE(a, 0), 1u) << "OpenFile " << path;
    return ReadBE(a, 4);
  }

  std::string HostFile(const std::string& relative) {
    std::ifstream in(dir_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ce::testing::TempDir dir_;
  ce::testing::ScopedEnv root_;
  HostCallbacks callbacks_;
  std::unique_ptr<ServerEndpoint> server_;
};

}  // namespace qdx::testing
