#pragma once
// A real ce-terminal on its own root folder for one test, with librapi pointed at it.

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
#include "rapi/ce_terminal_process.h"
#include "rapi/rapi.h"

namespace rapi::testing {

inline std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// librapi's connection to whatever RAPI_ENDPOINT names; true once the terminal accepted it.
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
  // Starts the terminal with `extra` options and connects librapi to it.
  void Start(std::vector<std::string> extra = {}) {
    endpoint.reset();
    terminal.reset();
    terminal = std::make_unique<CeTerminalProcess>(CE_TERMINAL_PATH, root, extra, dir / "terminal.log");
    endpoint = std::make_unique<ce::testing::ScopedEnv>(kRapiEndpointVariable, terminal->endpoint());
    ASSERT_TRUE(ConnectLibrary()) << terminal->Log();
  }
  // Waits for the terminal to tell that session `id` (counted from 1 in the order of connecting) ended.
  bool SessionClosed(int id) {
    return terminal->WaitForLog("session " + std::to_string(id) + " closed", std::chrono::seconds(10));
  }

  ce::testing::TempDir dir;
  std::filesystem::path root = dir / "root";
  std::unique_ptr<CeTerminalProcess> terminal;
  std::unique_ptr<ce::testing::ScopedEnv> endpoint;
};

}  // namespace rapi::testing
