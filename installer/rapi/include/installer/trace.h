#pragma once
// Developer traces: each text framed by 15 ">" and 15 "<", one line on standard error.

#include <functional>
#include <string>
#include <string_view>

namespace installer {

// ">>>>>>>>>>>>>>>" + text + "<<<<<<<<<<<<<<<".
std::string FrameTrace(std::string_view text);

// Writes the framed text to the sink. Thread-safe.
void Trace(std::string_view text);

// Replaces the sink (standard error when empty) and returns the previous one. Receives the
// framed line without its newline.
using TraceSink = std::function<void(std::string_view line)>;
TraceSink SetTraceSink(TraceSink sink);

}  // namespace installer
