#include "process_log.h"

namespace rapi::terminal {

std::string ProcessLogLine(std::string_view started) {
  static const char digits[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(started.size());
  for (char c : started) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '%') {
      line += '%';
      line += digits[byte >> 4];
      line += digits[byte & 15];
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace rapi::terminal
