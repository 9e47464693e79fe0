/*
 * Gives tests a scanner session and a decoder table over a simulator steered through environment
 * variables, which name a state file, a failure plan and a trace log. A test writes the state,
 * acts through the session, then reads the outcome back through scanner calls or from the trace.
 * The members are built top to bottom, so the temporary folder exists before the variables that
 * hold paths inside it.
 */
#pragma once
// A simulated scanner of the test's own making (state file, injected failures, call trace)
// and a sink that records message boxes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ce/recording_message_box.h"
#include "ce/temp_dir.h"
#include "ostrivel/decoder_table.h"
#include "scan_records.h"
#include "ostrivel/scanner_session.h"

namespace ostrivel::testing {

// One line of the simulator's state file.
inline std::string Decoder(uint8_t id, bool enabled, uint32_t min = 0, uint32_t max = 0,
                           const std::string& words = "") {
  char head[32];
  std::snprintf(head, sizeof head, "decoder=0x%02X", id);
  std::string line = std::string(head) + " enabled=" + (enabled ? "1" : "0") +
                     " min=" + std::to_string(min) + " max=" + std::to_string(max);
  if (!words.empty()) line += " words=" + words;
  return line + "\n";
}

class ScannerFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    // Lifts a failure plan the test left behind, so that the close below is not made to fail by
    // it.
    Fail("");
    if (session_.handle() != 0) session_.CloseScanner(nullptr);
  }

  void WriteState(const std::string& lines) { dir_.Write("scanner.state", lines); }
  void Fail(const std::string& plan) { setenv("SCNAPI32_FAIL", plan.c_str(), 1); }

  std::string Trace() const {
    // A log that does not exist yet reads as empty text, so Called then answers false.
    std::ifstream in(dir_ / "trace.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void ClearTrace() { std::remove((dir_ / "trace.log").c_str()); }
  bool Called(const std::string& call) const { return Trace().find(call) != std::string::npos; }

  // The scanner's current parameters of decoder `id`.
  scan::ParamsRecord ParamsOf(uint8_t id) {
    scan::ParamsRecord record{};
    scan::PutU32(&record[0], 100);
    scan::PutU32(&record[4], 8);
    // The call takes the identifier as a string: '7' becomes "7" with its terminating zero.
    char name[2] = {static_cast<char>(id), 0};
    EXPECT_EQ(SCAN_GetDecoderParams(session_.handle(), name, record.data()), 0);
    return record;
  }
  uint32_t WordOf(uint8_t id, size_t offset) { return scan::GetU32(&ParamsOf(id)[offset]); }

  // The scanner's enabled identifiers, sorted.
  std::string EnabledIds() {
    scan::ListRecord list{};
    EXPECT_EQ(session_.GetEnabledDecoders(list), 0);
    // Identifiers are single bytes from offset 12 on. Sorting makes the result independent of the
    // scanner's order, with digits before letters, as in "357L".
    std::string ids(list.begin() + 12, list.begin() + 12 + ListedCount(list));
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  ce::testing::TempDir dir_;
  ce::testing::ScopedEnv state_{"SCNAPI32_STATE", (dir_ / "scanner.state").string()};
  ce::testing::ScopedEnv fail_{"SCNAPI32_FAIL", ""};
  ce::testing::ScopedEnv trace_{"SCNAPI32_TRACE", (dir_ / "trace.log").string()};
  ce::testing::RecordingMessageBoxSink boxes_;
  ScannerSession session_;
  DecoderTable table_;
};

}  // namespace ostrivel::testing
