/*
 * Reads the upper limits of the kernel's TCP send and receive buffers, with fixed figures in
 * reserve.
 */
#include "ce/tcp_buffers.h"

#include <charconv>
#include <fstream>
#include <string>

namespace ce {
namespace {

constexpr uint64_t kKernelSendCeiling = 4u << 20;
constexpr uint64_t kKernelReceiveCeiling = 6u << 20;

uint64_t ReadCeiling(const char* path, uint64_t fallback) {
  std::ifstream in(path);
  std::string text;  // one line: "min default max"
  std::getline(in, text);
  return LargestOfTriple(text, fallback);
}

}  // namespace

// Takes the third figure by position, without comparing: "4096 16384 4194304" gives 4194304. A
// missing, malformed or overflowing figure, or a zero third one, gives the fallback, as does the
// empty text of an unreadable file.
uint64_t LargestOfTriple(std::string_view text, uint64_t fallback) {
  uint64_t figures[3] = {};
  size_t at = 0;
  for (uint64_t& figure : figures) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const char* begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), figure);
    if (error != std::errc() || end == begin) return fallback;
    at += static_cast<size_t>(end - begin);
  }
  return figures[2] != 0 ? figures[2] : fallback;
}

TcpBufferCeilings SystemTcpBufferCeilings() {
  // Read on the first call only; later changes to the settings go unnoticed by this process.
  static const TcpBufferCeilings ceilings{
      ReadCeiling("/proc/sys/net/ipv4/tcp_wmem", kKernelSendCeiling),
      ReadCeiling("/proc/sys/net/ipv4/tcp_rmem", kKernelReceiveCeiling)};
  return ceilings;
}

}  // namespace ce
