// The kernel's buffer ceilings as its "min default max" lines show them.
#include "ce/tcp_buffers.h"

#include <gtest/gtest.h>

namespace ce {
namespace {

TEST(TcpBuffers, TheLargestOfTheThreeFiguresOrTheFallback) {
  struct Row {
    const char* text;
    uint64_t expected;
  };
  const Row rows[] = {
      {"4096\t16384\t4194304\n", 4194304},
      {"4096 131072 33554432", 33554432},
      {"  4096\t\t87380  6291456\n", 6291456},
      {"", 7},                 // unreadable
      {"4096 16384", 7},       // two figures
      {"4096 16384 max", 7},   // not a number
      {"4096 16384 0", 7},     // no ceiling
  };
  for (const Row& r : rows) EXPECT_EQ(LargestOfTriple(r.text, 7), r.expected) << '"' << r.text << '"';
}

}  // namespace
}  // namespace ce
