/*
 * Percent-escapes a started program's text; the caller adds the line break.
 */
#include "process_log.h"

#include "registry_names.h"

namespace rapi::terminal {

std::string ProcessLogLine(std::string_view started) { return PercentEscape(started); }

}  // namespace rapi::terminal
