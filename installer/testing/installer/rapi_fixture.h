#pragma once
// A real librapi and, per test, a real link manager on loopback with free ports and a socket of
// its own, and a real ce-terminal plugged into it with its own root folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ce/temp_dir.h"
#include "installer/progress.h"
#include "installer/rapi_library.h"
#include "installer/rapi_unit.h"
#include "installer/trace.h"
#include "rapi/link_rig.h"

namespace installer::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RecordingProgress : public InstallProgress {
 public:
  void Show() override { shown = true; }
  void SetPosition(int position) override { positions.push_back(position); }
  void FileCopied(bool whole) override { files.push_back(whole); }
  void BytesSent(uint64_t done, uint64_t total) override { bytes.emplace_back(done, total); }
  bool shown = false;
  std::vector<int> positions;
  std::vector<bool> files;
  std::vector<std::pair<uint64_t, uint64_t>> bytes;  // (done, total) per block
};

// The real library with some entry points hidden, as a library that lacks them.
class PartialModule : public RapiModule {
 public:
  PartialModule(const RapiModule& real, std::set<std::string> hidden) : real_(real), hidden_(std::move(hidden)) {}
  void* Symbol(const char* name) const override { return hidden_.count(name) ? nullptr : real_.Symbol(name); }

 private:
  const RapiModule& real_;
  std::set<std::string> hidden_;
};

class RapiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library = RapiLibrary::LoadFile(RAPI_LIBRARY_PATH, &error);
    ASSERT_NE(library, nullptr) << error;
    fs::create_directories(root);
    fs::create_directories(dist);
    previousSink = SetTraceSink([this](std::string_view line) { traces.emplace_back(line); });
  }
  void TearDown() override {
    SetTraceSink(previousSink);
    // A clean exit also means no sanitizer report from the terminal.
    if (terminal) {
      EXPECT_TRUE(terminal->Stop()) << terminal->Log();
    }
    if (rig) {
      EXPECT_TRUE(rig->manager().Stop()) << rig->manager().Log();
    }
    if (auto uninit = reinterpret_cast<rapi::CeRapiUninitFn>(library->Symbol("CeRapiUninit"))) uninit();
  }

  // The manager, started once per test, with librapi pointed at it.
  rapi::testing::LinkRig& Rig() {
    if (!rig) {
      rig = std::make_unique<rapi::testing::LinkRig>(RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path());
      socket = std::make_unique<ce::testing::ScopedEnv>(rapi::kRapiLinkSocketVariable, rig->socketPath());
    }
    return *rig;
  }

  // A terminal plugged in (the one before it unplugged), chosen for librapi by its name.
  void StartTerminal(const std::vector<std::string>& extra = {}) {
    if (terminal) terminal->Stop();
    const std::string name = "terminal-" + std::to_string(++plugged);
    device.reset();  // before the next is made, or it would put back the unset value after it
    device = std::make_unique<ce::testing::ScopedEnv>(rapi::kRapiDeviceVariable, name);
    terminal = &Rig().Plug(root, name, extra);
  }

  // How failure lines name the terminal plugged in last.
  std::string TerminalNamed() const { return "the terminal \"terminal-" + std::to_string(plugged) + "\""; }

  // A manager that holds no terminal.
  void NoTerminal() {
    if (terminal) terminal->Stop();
    terminal = nullptr;
    Rig();
    device.reset();
    device = std::make_unique<ce::testing::ScopedEnv>(rapi::kRapiDeviceVariable, "");
  }

  // Orvel.exe (unless told otherwise) and `count - 1` data files of a few blocks each.
  void Distribution(int count, bool withClient = true) {
    for (int i = 0; i < count; ++i) {
      std::string name = (i == 0 && withClient) ? "Orvel.exe" : "data" + std::to_string(i) + ".bin";
      std::string content(static_cast<size_t>(i) * 7001 % 50000 + 1, static_cast<char>('a' + i % 26));
      dir.Write("Resources/model/" + name, content);
    }
  }

  // The bytes told rise to the distribution's size, which every report names; `perBlock`: one
  // report per block read.
  void ExpectBytesRiseToTotal(bool perBlock) const {
    uint64_t total = 0;
    size_t blocks = 0;
    for (const std::string& name : Rapi::ListFilesInDir(dist)) {
      uint64_t size = fs::file_size(dist / name);
      total += size;
      blocks += perBlock ? (size + kCopyBlockSize - 1) / kCopyBlockSize : 1;
    }
    EXPECT_EQ(bar.bytes.size(), blocks);
    ASSERT_FALSE(bar.bytes.empty());
    EXPECT_EQ(bar.bytes.back().first, total);
    for (size_t i = 0; i < bar.bytes.size(); ++i) {
      EXPECT_EQ(bar.bytes[i].second, total) << i;
      if (i > 0) {
        EXPECT_GE(bar.bytes[i].first, bar.bytes[i - 1].first) << i;
      }
    }
  }

  bool Traced(const std::string& text) const { return Traces(text) > 0; }
  long Traces(const std::string& text) const { return std::count(traces.begin(), traces.end(), FrameTrace(text)); }

  ce::testing::TempDir dir;
  fs::path root = dir / "terminal";
  fs::path dist = dir / "Resources/model";
  std::unique_ptr<RapiLibrary> library;
  std::unique_ptr<rapi::testing::LinkRig> rig;
  rapi::testing::SpawnedProgram* terminal = nullptr;
  std::unique_ptr<ce::testing::ScopedEnv> socket, device;
  // Every CeRapiUninit ends its session, so the terminal's log and state are settled after it.
  ce::testing::ScopedEnv ends{rapi::kRapiIdleKeepVariable, "0"};
  int plugged = 0;
  std::vector<std::string> traces;
  TraceSink previousSink;
  RecordingProgress bar;
};

}  // namespace installer::testing
