// Names between the host's UTF-8 and the wire's UTF-16LE: characters beyond the BMP travel as
// surrogate pairs, text that is not well-formed is refused, NULL is u32 0 in every form, and a
// string read ends at its first zero.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "rapi/wire/calls.h"
#include "wire_bytes.h"

namespace rapi::wire {
namespace {

using namespace testing;  // NOLINT: the byte builders

constexpr auto R1 = Dialect::Rapi1;
constexpr auto R2 = Dialect::Rapi2;

struct NameCase {
  const char* utf8;
  std::u16string units;
};

TEST(Names, Utf8TravelsAsUtf16AndBack) {
  const NameCase cases[] = {
      {"\\FlashDisk\\Orvel", u"\\FlashDisk\\Orvel"},
      {"\\Мои документы\\Ёлка.txt", u"\\Мои документы\\Ёлка.txt"},
      {"\\\xF0\x9F\x98\x80.txt", u"\\\xD83D\xDE00.txt"},  // U+1F600: a surrogate pair
  };
  for (const auto& c : cases) {
    auto units = Utf8ToUnits(c.utf8);
    ASSERT_TRUE(units) << c.utf8;
    EXPECT_EQ(*units, c.units);
    // Through a frame: the PC sends the name, the device reads it back as UTF-8.
    std::array<uint8_t, 512> buffer{};
    FrameWriter writer(buffer);
    ASSERT_TRUE(EncodeRequest(R2, CreateDirectoryRequest{*units}, writer));
    auto frame = writer.Finish();
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), Frame(Le(0x28) + String2(c.units))) << c.utf8;
    BodyReader reader(frame.subspan(kFrameHeaderSize));
    ASSERT_EQ(ReadCall(R2, reader), Call::CreateDirectory);
    CreateDirectoryRequest read;
    ASSERT_TRUE(DecodeRequest(R2, reader, &read).ok());
    EXPECT_EQ(read.path.ToUtf8(), c.utf8);
  }
}

TEST(Names, IllFormedTextIsRefused) {
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"})
    EXPECT_FALSE(Utf8ToUnits(bad)) << "UTF-8 accepted: " << bad;
  // A lone surrogate arrives intact as units but has no UTF-8 form.
  for (const std::u16string& bad : {std::u16string(u"a\xD800"), std::u16string(u"\xDC00z")}) {
    Bytes body = Le(0x28) + String2(bad);
    BodyReader reader(body);
    ASSERT_TRUE(ReadCall(R2, reader));
    CreateDirectoryRequest read;
    ASSERT_TRUE(DecodeRequest(R2, reader, &read).ok());
    EXPECT_EQ(read.path.ToUtf16(), bad);
    EXPECT_FALSE(read.path.ToUtf8());
  }
}

// NULL in the three string forms, both ways.
TEST(Names, NullIsZeroInEveryForm) {
  struct NullCase {
    Dialect dialect;
    Bytes frame;
  };
  // CreateProcess without a command line: an optional string (RAPI1), a string (RAPI2).
  const NullCase processes[] = {
      {R1, Frame(Cat({Le(0x19), OptString1(u"\\a.exe"), Null(), Bytes(28, 0), Le(1), Le(16), Le(0)}))},
      {R2, Frame(Cat({Le(0x2a), String2(u"\\a.exe"), Null(), Bytes(28, 0)}))},
  };
  for (const auto& c : processes) {
    std::array<uint8_t, 256> buffer{};
    FrameWriter writer(buffer);
    const char16_t* noCommandLine = nullptr;  // as a caller of CeCreateProcess passes it
    ASSERT_TRUE(EncodeRequest(c.dialect, CreateProcessRequest{u"\\a.exe", noCommandLine, 0}, writer));
    auto frame = writer.Finish();
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), c.frame);
    BodyReader reader(BodyOf(c.frame));
    ASSERT_TRUE(ReadCall(c.dialect, reader));
    CreateProcessRequest read{u"stale", u"stale", 9};
    ASSERT_TRUE(DecodeRequest(c.dialect, reader, &read).ok());
    EXPECT_TRUE(read.program == u"\\a.exe");
    EXPECT_FALSE(read.commandLine.present());
    EXPECT_FALSE(read.commandLine.ToUtf8());
  }
  // A RAPI1 "string" NULL: a key opened by its parent's handle alone.
  Bytes open = Cat({Le(0x1e), Le(0x108), Null()});
  BodyReader reader(open);
  ASSERT_TRUE(ReadCall(R1, reader));
  RegOpenKeyRequest read{0, u"stale"};
  ASSERT_TRUE(DecodeRequest(R1, reader, &read).ok());
  EXPECT_FALSE(read.name.present());
}

// A zero inside a counted string ends it, as it ends the string on the device; the empty string
// is present, not NULL.
TEST(Names, ReadUpToTheFirstZero) {
  Bytes body = Cat({Le(0x2d), Le(10), Units(u"ab"), Hex("0000"), Units(u"c"), Hex("0000")});
  BodyReader reader(body);
  ASSERT_TRUE(ReadCall(R2, reader));
  DeleteFileRequest read;
  ASSERT_TRUE(DecodeRequest(R2, reader, &read).ok());
  EXPECT_TRUE(read.path == u"ab");
  EXPECT_EQ(reader.remaining(), 0u);

  Bytes empty = Cat({Le(0x2d), Le(2), Hex("0000")});
  BodyReader emptyReader(empty);
  ASSERT_TRUE(ReadCall(R2, emptyReader));
  ASSERT_TRUE(DecodeRequest(R2, emptyReader, &read).ok());
  EXPECT_TRUE(read.path.present());
  EXPECT_EQ(read.path.size(), 0u);
}

}  // namespace
}  // namespace rapi::wire
