#pragma once
// Failure injection: SCNAPI32_FAIL lists calls that fail with a chosen code, for tests and
// demonstrations. Rules are separated by ';' or spaces: CALL=CODE fails every such call;
// CALL:ID=CODE only calls about decoder ID (a single character or 0xNN). For
// SCAN_SetEnabledDecoders, ID matches when the call would switch that decoder on or off.
// A failing call changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

struct FaultRule {
  std::string call;
  std::optional<uint8_t> id;
  int32_t code = 0;
};

// Rules of `text`; rules that cannot be read are skipped and described in *error.
std::vector<FaultRule> ParseFaultPlan(std::string_view text, std::string* error);

// The code the first matching rule asks for, or 0 for none. `ids` are the decoders the call
// is about (empty for calls about the whole scanner).
int32_t FaultFor(const std::vector<FaultRule>& rules, std::string_view call,
                 const std::vector<uint8_t>& ids);

}  // namespace scan
