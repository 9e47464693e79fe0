#pragma once
// Developer traces: each text framed by 15 ">" and 15 "<", one line on standard error.

#include <functional>
#include <string>
#include <string_view>

namespace installer {

// The installer's programs show traces as ce::cli::VerboseWanted says, with this variable.
inline constexpr const char* kTraceVariable = "ORVEL_VERBOSE";

// ">>>>>>>>>>>>>>>" + text + "<<<<<<<<<<<<<<<".
std::string FrameTrace(std::string_view text);
// The text of a framed line; any other line as it is.
std::string_view UnframeTrace(std::string_view line);

// Writes the framed text to the sink. Thread-safe.
void Trace(std::string_view text);

// Replaces the sink (standard error when empty) and returns the previous one. Receives the
// framed line without its newline.
using TraceSink = std::function<void(std::string_view line)>;
TraceSink SetTraceSink(TraceSink sink);

}  // namespace installer
