// The handshake's records as bytes: golden vectors written from the layout, and records whose
// fields lie about their lengths, each refused with the field named.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rapi/device_info.h"
#include "rapi/handshake_layout.h"
#include "rapi/older_info.h"
#include "rapi/password_code.h"

namespace {

using namespace rapi::link;
using Bytes = std::vector<uint8_t>;

void Append(Bytes& b, std::initializer_list<uint8_t> more) { b.insert(b.end(), more); }
// Little-endian, written out by hand so that the expected bytes do not depend on the codec's own
// helpers: 0x0a11 becomes 11 0a 00 00.
void U32(Bytes& b, uint32_t v) { Append(b, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// The record that SampleBytes spells out by hand. The two must change together, as the first test
// compares them byte for byte. The password key and the extra data stay at their defaults.
DeviceInfo SampleInfo() {
  DeviceInfo info;
  for (size_t i = 0; i < kGuidBytes; ++i) info.guid[i] = static_cast<uint8_t>(i);
  info.osMajor = 5;
  info.osMinor = 1;
  info.name = "AB";
  info.version = 0x11;
  info.processor = 0x0a11;
  info.partnerId = 0x22;
  info.id = 0x33;
  info.platforms = {"PocketPC"};
  info.model = "MC";
  info.components = {{1, 2, 3, 4, 5, 6, 7, 8}};
  return info;
}

// The sample, byte by byte, as the layout spells it. Each count can be made to lie.
struct Counts {
  // Counts characters without the terminator, so "AB" is 2 though it takes six bytes with its
  // zero.
  uint32_t nameChars = 2;
  uint16_t nameTerminator = 0;
  // Counts bytes with the closing zero: the eight letters of PocketPC and one more make 9.
  uint32_t platformBytes = 9;
  uint32_t modelBytes = 3;
  uint32_t components = 1;
  bool passwordKey = true;
  // When unset, the record ends after the password key. When set, it is only what the record
  // claims; extraBytes says how many bytes really follow.
  std::optional<uint32_t> extraSize = std::nullopt;
  size_t extraBytes = 0;
  size_t strayBytes = 0;  // after the key, where a size would start
};

// Only the claimed counts change with the argument, never the text they describe, so each false
// count meets the same real bytes.
Bytes SampleBytes(const Counts& c = {}) {
  Bytes b;
  for (uint8_t i = 0; i < 16; ++i) b.push_back(i);
  U32(b, 5);
  U32(b, 1);
  U32(b, c.nameChars);
  Append(b, {'A', 0, 'B', 0, uint8_t(c.nameTerminator), uint8_t(c.nameTerminator >> 8)});
  U32(b, 0x11);
  U32(b, 0x0a11);
  // SampleInfo sets nothing for this word, which stands between the processor and the partner id.
  U32(b, 0);
  U32(b, 0x22);
  U32(b, 0x33);
  U32(b, c.platformBytes);
  Append(b, {'P', 'o', 'c', 'k', 'e', 't', 'P', 'C', 0});
  U32(b, c.modelBytes);
  // The count of 3 covers "MC" and its zero; one more zero byte follows that the count leaves out.
  Append(b, {'M', 'C', 0, 0});
  U32(b, c.components);
  Append(b, {1, 2, 3, 4, 5, 6, 7, 8});
  if (c.passwordKey) U32(b, 0);
  if (c.extraSize) {
    U32(b, *c.extraSize);
    b.insert(b.end(), c.extraBytes, 0xee);
  }
  b.insert(b.end(), c.strayBytes, 1);
  return b;
}

TEST(DeviceInfoCodec, EncodesTheLayoutByteForByteAndReadsItBack) {
  // Both directions are held against the handwritten bytes, because a mistake made alike in the
  // encoder and the decoder would pass a mere round trip.
  EXPECT_EQ(EncodeDeviceInfo(SampleInfo()), SampleBytes());
  DeviceInfo read;
  std::string why;
  ASSERT_TRUE(DecodeDeviceInfo(SampleBytes(), &read, &why)) << why;
  EXPECT_EQ(read.guid, SampleInfo().guid);
  EXPECT_EQ(read.name, "AB");
  EXPECT_EQ(read.processor, 0x0a11u);
  EXPECT_EQ(read.id, 0x33u);
  EXPECT_EQ(read.platforms, std::vector<std::string>{"PocketPC"});
  EXPECT_EQ(read.model, "MC");
  ASSERT_EQ(read.components.size(), 1u);
  EXPECT_EQ(read.components[0][7], 8);
  // Nothing follows the password key in these bytes, which reads as no extra data and not as an
  // error.
  EXPECT_FALSE(read.extra);
  EXPECT_EQ(DialectFor(read.osMajor, read.osMinor), Dialect::kRapi2);
}

// Covers what the handwritten sample leaves out: letters beyond ASCII, more than one platform, a
// password key that is not the default and extra data. It is a round trip only, so it shows that
// the two sides agree, not which bytes they use.
TEST(DeviceInfoCodec, ReadsWideNamesPlatformListsAndExtraData) {
  DeviceInfo info = SampleInfo();
  info.name = "Склад-1";
  info.platforms = {"PocketPC", "WM6"};
  info.passwordKey = kKeyUnlockOnDevice;
  info.extra = Bytes{9, 8, 7};
  DeviceInfo read;
  std::string why;
  ASSERT_TRUE(DecodeDeviceInfo(EncodeDeviceInfo(info), &read, &why)) << why;
  EXPECT_EQ(read.name, "Склад-1");
  EXPECT_EQ(read.platforms, (std::vector<std::string>{"PocketPC", "WM6"}));
  EXPECT_EQ(read.passwordKey, kKeyUnlockOnDevice);
  EXPECT_EQ(read.extra, (Bytes{9, 8, 7}));
}

// Each case changes one thing in a record that is otherwise right, so the reason given can come
// only from that field. A count of 65535 breaks the limit of 255, while 200 is within it and fails
// for want of bytes. Six components are allowed but need 48 bytes, and only 12 are left.
TEST(DeviceInfoCodec, RefusesFieldsThatLieAboutTheirLengths) {
  const struct {
    const char* what;
    Counts counts;
    size_t cutTo;  // 0: whole
    std::string why;
  } cases[] = {
      {"name count past the limit", {.nameChars = 0xFFFF}, 0, "device name: 65535 characters (at most 255)"},
      {"name count past the end", {.nameChars = 200}, 0, "device name: 200 characters said, "},
      {"name without its terminator", {.nameTerminator = 0x41}, 0, "device name: not zero-terminated"},
      {"platform length huge", {.platformBytes = 0x7fffffff}, 0, "platform name: a length of 2147483647 bytes"},
      {"platform length zero", {.platformBytes = 0}, 0, "platform name: a length of 0 bytes"},
      {"platform past the end", {.platformBytes = 250}, 0, "platform name: 250 bytes said, "},
      {"model past the end", {.modelBytes = 100}, 0, "model name: 100 bytes said, "},
      {"model not terminated", {.modelBytes = 2}, 0, "model name: not zero-terminated"},
      {"seven components", {.components = 7}, 0, "components: 7 (at most 6)"},
      {"six components, one there", {.components = 6}, 0, "components: 6 said, "},
      {"no password key", {.passwordKey = false}, 0, "password key: missing"},
      {"extra data past the end", {.extraSize = 1000, .extraBytes = 10}, 0, "extra data: 1000 bytes said, 10 left"},
      {"extra size cut short", {.strayBytes = 2}, 0, "extra data: its size is cut short"},
      {"cut within the GUID", {}, 10, "device information shorter than its GUID and OS version"},
      {"cut within the ids", {}, 40, "device information ends within version, processor and ids"},
  };
  for (const auto& c : cases) {
    Bytes bytes = SampleBytes(c.counts);
    // A cut at 10 falls inside the 16-byte GUID. A cut at 40 falls inside the processor, which
    // starts at 38: 24 bytes of GUID and OS version, 4 of count, 6 of name and 4 of version come
    // before it.
    if (c.cutTo != 0) bytes.resize(c.cutTo);
    DeviceInfo read;
    std::string why;
    EXPECT_FALSE(DecodeDeviceInfo(bytes, &read, &why)) << c.what;
    // Only the start is compared, so a case may stop before the number of bytes left and need not
    // be edited when the sample grows.
    EXPECT_EQ(why.substr(0, c.why.size()), c.why) << c.what << ": " << why;
  }
}

TEST(DeviceInfoCodec, GuidsReadAsWindowsWritesThem) {
  Guid guid = SampleInfo().guid;
  // The first three groups are little-endian numbers, so bytes 00 01 02 03 read as 03020100; the
  // last eight bytes are printed in their stored order.
  EXPECT_EQ(FormatGuid(guid), "03020100-0504-0706-0809-0a0b0c0d0e0f");
  EXPECT_EQ(ParseGuid("{03020100-0504-0706-0809-0A0B0C0D0E0F}"), guid);
  EXPECT_EQ(ParseGuid("03020100-0504-0706-0809-0a0b0c0d0e0f"), guid);
  EXPECT_FALSE(ParseGuid("03020100-0504-0706-0809-0a0b0c0d0e0g"));
  // This has the right length of 36 and only hex digits, so it is the missing dashes that must be
  // noticed.
  EXPECT_FALSE(ParseGuid("0302010005040706080900a0b0c0d0e0f000"));
}

// A fixed part of 36 bytes, 16 and then five 32-bit words, followed by the three names. Offsets
// count from the start of the packet: each name takes 4 bytes with its zero, hence 36, 40 and 44,
// and 48 bytes in all.
Bytes OlderSampleBytes() {
  Bytes b = {0, 0, 0, 0, 4, 0x14, 0xb8, 0x0b, 0x11, 0x0a, 0, 0, 0, 0, 0, 0};
  U32(b, 1);
  U32(b, 2);
  U32(b, 36);
  U32(b, 40);
  U32(b, 44);
  Append(b, {'A', 0, 0, 0, 'P', 0, 0, 0, 'M', 0, 0, 0});
  return b;
}

TEST(OlderInfoCodec, EncodesTheOffsetsAndReadsThemBack) {
  OlderInfo info;
  info.osMajor = 4;
  info.osMinor = 0x14;
  info.build = 0x0bb8;
  info.processor = 0x0a11;
  info.partnerId = 1;
  info.secondPartnerId = 2;
  info.name = "A";
  info.platform = "P";
  info.model = "M";
  EXPECT_EQ(EncodeOlderInfo(info), OlderSampleBytes());
  OlderInfo read;
  std::string why;
  ASSERT_TRUE(DecodeOlderInfo(OlderSampleBytes(), &read, &why)) << why;
  EXPECT_EQ(read.osMajor, 4);
  EXPECT_EQ(read.osMinor, 0x14);
  EXPECT_EQ(read.build, 0x0bb8);
  EXPECT_EQ(read.processor, 0x0a11);
  EXPECT_EQ(read.secondPartnerId, 2u);
  EXPECT_EQ(read.name + read.platform + read.model, "APM");
}

TEST(OlderInfoCodec, RefusesOffsetsAndNamesPastThePacket) {
  struct Case {
    const char* what;
    // Where in the packet the false offset is written; not used when cutTo is set.
    size_t at;
    uint32_t value;
    size_t cutTo;
    std::string why;
  };
  // The offset 47 lies inside the 48-byte packet but leaves one byte, too few for a two-byte
  // character, so the name can never end. The offset 0xFFFFFFFF would wrap round if the decoder
  // added to it in 32 bits before comparing.
  const Case cases[] = {
      {"name offset past the end", kOlderNameOffsetAt, 4000, 0, "device name: offset 4000 past the packet of 48 bytes"},
      {"platform offset huge", kOlderPlatformOffsetAt, 0xFFFFFFFF, 0, "platform name: offset 4294967295 past"},
      {"model name runs off the end", kOlderModelOffsetAt, 47, 0, "model name: not zero-terminated within the packet"},
      {"packet too short", 0, 0, 20, "information packet of 20 bytes"},
  };
  for (const Case& c : cases) {
    Bytes bytes = OlderSampleBytes();
    if (c.cutTo != 0) bytes.resize(c.cutTo);
    else for (int i = 0; i < 4; ++i) bytes[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    OlderInfo read;
    std::string why;
    EXPECT_FALSE(DecodeOlderInfo(bytes, &read, &why)) << c.what;
    EXPECT_EQ(why.substr(0, c.why.size()), c.why) << c.what << ": " << why;
  }
}

TEST(PasswordCode, EncodesUtf16WithItsTerminatorXorTheKeysLowByte) {
  // The count is (2 + 1) * 2 = 6 and stays unmasked. Only the key's low byte 0x5a counts: '1' is
  // 0x31 and gives 0x6b, '2' is 0x32 and gives 0x68, and each zero byte shows the mask itself.
  EXPECT_EQ(EncodePassword("12", 0x1234565a), (Bytes{6, 0, 0x6b, 0x5a, 0x68, 0x5a, 0x5a, 0x5a}));
  Bytes encoded = EncodePassword("пароль", 0x77);
  // Six Cyrillic letters and the terminator are seven UTF-16 units, 14 bytes, though the same word
  // takes 12 bytes in UTF-8.
  ASSERT_EQ(encoded.size(), 2u + 14u);
  // The first two bytes are the count, which the decoder does not expect.
  EXPECT_EQ(DecodePassword(Bytes(encoded.begin() + 2, encoded.end()), 0x77), "пароль");
  EXPECT_FALSE(DecodePassword(Bytes(encoded.begin() + 2, encoded.end() - 2), 0x77)) << "no terminator";
  EXPECT_TRUE(EncodePassword(std::string(kMaxPasswordChars + 1, 'x'), 1).empty());
}

}  // namespace
