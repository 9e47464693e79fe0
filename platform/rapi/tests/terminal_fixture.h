#pragma once
// A real ce-terminal on its own root folder for one test, plugged into a link manager of the
// test's own, with librapi pointed at it.

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ce/temp_dir.h"
#include "rapi/link_rig.h"
#include "rapi/rapi.h"

namespace rapi::testing {

inline std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// librapi's session on the device the settings name; true once it has one.
inline bool ConnectLibrary() {
  RapiInit init{sizeof(RapiInit), 0, 0};
  if (CeRapiInitEx(&init) < 0) return false;
  pollfd p{static_cast<int>(init.heRapiInit), POLLIN, 0};
  uint64_t count = 0;
  return poll(&p, 1, 5000) == 1 && read(p.fd, &count, sizeof count) == sizeof count && init.hrRapiInit == 0;
}

class TerminalFixture : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root); }
  void TearDown() override {
    CeRapiUninit();
    if (terminal) {
      EXPECT_TRUE(terminal->Stop()) << "the terminal must stop cleanly\n" << terminal->Log();
    }
  }
  // Starts the manager and the terminal with `extra` options and gives librapi a session on it.
  void Start(std::vector<std::string> extra = {}) {
    StartTerminal(std::move(extra));
    ASSERT_TRUE(ConnectLibrary()) << terminal->Log();
  }
  void StartTerminal(std::vector<std::string> extra = {}) {
    if (!rig) {
      rig = std::make_unique<LinkRig>(RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path());
      socket = std::make_unique<ce::testing::ScopedEnv>(kRapiLinkSocketVariable, rig->socketPath());
    }
    if (terminal) terminal->Stop();
    const std::string name = "T" + std::to_string(++plugged);
    device.reset();  // before the next is made, or it would put back the unset value after it
    device = std::make_unique<ce::testing::ScopedEnv>(kRapiDeviceVariable, name);
    terminal = &rig->Plug(root, name, extra);
  }
  // Waits for the terminal to tell that session `id` (counted from 1 in the order of opening) ended.
  bool SessionClosed(int id) {
    return terminal->WaitForLog("session " + std::to_string(id) + " closed", std::chrono::seconds(10));
  }
  const std::string& socketPath() const { return rig->socketPath(); }

  ce::testing::TempDir dir;
  std::filesystem::path root = dir / "root";
  std::unique_ptr<LinkRig> rig;
  SpawnedProgram* terminal = nullptr;
  std::unique_ptr<ce::testing::ScopedEnv> socket, device;
  ce::testing::ScopedEnv ends{kRapiIdleKeepVariable, "0"};  // every CeRapiUninit ends its session
  int plugged = 0;
};

}  // namespace rapi::testing
