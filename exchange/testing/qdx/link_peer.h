/*
 * Drives a terminal server through one session from the asking end, using just two functions that
 * move bytes. BytePipe puts the length word before what is sent and strips it from what comes
 * back. RunWholeExchange builds on that to create, write, reopen and read back a file, comparing
 * the content both on disk and over the link.
 */
#pragma once
// The peer's side of a whole exchange, over any byte pipe (a pseudo-terminal's master, a
// socket of the infrared medium, the far end of a host's Bluetooth link): raw frames out,
// answers checked byte by byte.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "ce/temp_dir.h"
#include "qdx/test_support.h"

namespace qdx::testing {

struct BytePipe {
  std::function<bool(const void*, size_t)> write;
  // Must fill the whole count or return false, since ReceiveFrame takes success to mean that all
  // the bytes are there.
  std::function<bool(void*, size_t)> read;

  bool SendFrame(const Bytes& payload) const {
    Bytes frame = Concat({BE(static_cast<uint32_t>(payload.size())), payload});
    return write(frame.data(), frame.size());
  }
  bool ReceiveFrame(Bytes* payload) const {
    uint8_t word[4];
    if (!read(word, 4)) return false;
    uint32_t n = ReadBE(Bytes(word, word + 4), 0);
    payload->assign(n, 0);
    return n == 0 || read(payload->data(), n);
  }
  // A failure is recorded but does not stop the test, and the answer may then be empty or
  // zero-filled.
  Bytes Exchange(const Payload& request) const {
    Bytes answer;
    EXPECT_TRUE(SendFrame(request.bytes)) << "request not sent";
    EXPECT_TRUE(ReceiveFrame(&answer)) << "no answer";
    return answer;
  }
};

inline std::string HostFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Several commands and a whole-file transfer in 50,000-byte blocks, both ways, then
// "Disconnect". `root` is the terminal's root folder.
inline void RunWholeExchange(const BytePipe& peer, const std::filesystem::path& root) {
  // The answer is expected without a terminating zero, although the request's text carries one.
  EXPECT_EQ(peer.Exchange(Payload("CONNECT")), Str("OK", false));
  EXPECT_EQ(peer.Exchange(Payload("GetServerVersion")), Concat({BE(1), BE(65543)}));

  std::string content;
  // i * 7 alone would repeat every 256 bytes; adding i / 251 breaks that period, so shifted data
  // shows in the comparison.
  for (int i = 0; i < 130000; ++i) content.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
  EXPECT_EQ(peer.Exchange(Payload("CreateFile").Text("\\load.bin")), BE(1));
  Bytes open = peer.Exchange(Payload("OpenFile").Text("\\load.bin"));
  ASSERT_EQ(open.size(), 8u);
  ASSERT_EQ(ReadBE(open, 0), 1u);
  uint32_t handle = ReadBE(open, 4);
  // The 130,000 bytes go out as 50,000, 50,000 and 30,000, and each answer must repeat its block's
  // count.
  for (size_t at = 0; at < content.size(); at += 50000) {
    std::string block = content.substr(at, 50000);
    uint32_t n = static_cast<uint32_t>(block.size());
    EXPECT_EQ(peer.Exchange(Payload("WriteFile").Number(handle).Number(n).Raw(block)),
              Concat({BE(1), BE(n)}));
  }
  EXPECT_EQ(peer.Exchange(Payload("CloseFile").Number(handle)), BE(1));
  EXPECT_EQ(HostFileText(root / "load.bin"), content) << "the file arrived changed";

  open = peer.Exchange(Payload("OpenFile").Text("\\load.bin"));
  ASSERT_EQ(ReadBE(open, 0), 1u);
  handle = ReadBE(open, 4);
  EXPECT_EQ(peer.Exchange(Payload("LengthFile").Number(handle)),
            Concat({BE(1), BE(static_cast<uint32_t>(content.size()))}));
  std::string back;
  for (;;) {
    Bytes a = peer.Exchange(Payload("ReadFile").Number(handle).Number(50000));
    ASSERT_GE(a.size(), 8u);
    ASSERT_EQ(ReadBE(a, 0), 1u);
    // The end is a successful read of zero bytes, so a fourth request follows the three that bring
    // data.
    if (ReadBE(a, 4) == 0) break;
    back.append(a.begin() + 8, a.end());
  }
  EXPECT_EQ(back, content) << "the file came back changed";
  EXPECT_EQ(peer.Exchange(Payload("CloseFile").Number(handle)), BE(1));
  // Expected low byte first, unlike the BE(1) of the file commands, so the bytes are spelt out.
  EXPECT_EQ(peer.Exchange(Payload("Disconnect")), (Bytes{1, 0, 0, 0}));
}

}  // namespace qdx::testing
