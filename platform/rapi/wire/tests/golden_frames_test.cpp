// Golden frames of every call, both dialects, both directions. The three frames seen on the
// wire are spelled out byte for byte; the others are built by hand (wire_bytes.h) from the
// layouts in the notes. Each case is checked twice: the sending side must write exactly the
// golden frame, and the receiving side must read it back into values that write it again.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "rapi/wire/calls.h"
#include "wire_bytes.h"

namespace rapi::wire {
namespace {

using namespace testing;  // NOLINT: the byte builders
using ::testing::TestParamInfo;
using ::testing::TestWithParam;
using ::testing::ValuesIn;

constexpr auto R1 = Dialect::Rapi1;
constexpr auto R2 = Dialect::Rapi2;
constexpr uint32_t kHkcu = 0x80000001u;
constexpr uint32_t kHklm = 0x80000002u;

const std::u16string kFolder = u"\\FlashDisk\\Orvel";
const std::u16string kFile = u"\\FlashDisk\\Orvel\\Orvel.exe";
const std::u16string kTodayKey = u"Software\\Microsoft\\Today\\Keys\\112";

struct Case {
  std::string name;
  Bytes frame;
  std::function<bool(FrameWriter&)> encode;
  // Reads the frame's body as the receiving side does and writes what it read again.
  std::function<Outcome(std::span<const uint8_t> body, FrameWriter&)> readAndWriteAgain;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Named(Dialect d, const std::string& name) { return (d == R1 ? "Rapi1_" : "Rapi2_") + name; }

// PC -> device: the PC encodes the request, the device decodes it.
template <class Request>
Case Req(std::string name, Dialect d, Request request, Bytes frame) {
  Case c{Named(d, name), std::move(frame), {}, {}};
  c.encode = [=](FrameWriter& w) { return EncodeRequest(d, request, w); };
  c.readAndWriteAgain = [=](std::span<const uint8_t> body, FrameWriter& w) {
    BodyReader reader(body);
    auto call = ReadCall(d, reader);
    if (call != Request::kCall) return Outcome{Fault::UnknownCommand};
    Request decoded{};
    Outcome outcome = DecodeRequest(d, reader, &decoded);
    if (outcome.ok()) EncodeRequest(d, decoded, w);
    return outcome;
  };
  return c;
}

// device -> PC: the device encodes the answer, the PC decodes it. `blank` is what the PC
// decodes into (a FindAllFiles answer needs the request's flags).
template <class Answer>
Case Ans(std::string name, Dialect d, Answer answer, Bytes frame, Answer blank = {}) {
  Case c{Named(d, name), std::move(frame), {}, {}};
  c.encode = [=](FrameWriter& w) { return EncodeAnswer(d, answer, w); };
  c.readAndWriteAgain = [=](std::span<const uint8_t> body, FrameWriter& w) {
    Answer decoded = blank;
    Outcome outcome = DecodeAnswer(d, body, &decoded);
    if (outcome.ok()) EncodeAnswer(d, decoded, w);
    return outcome;
  };
  return c;
}

Bytes Ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A CE_FIND_DATA record: fixed fields, then the name in 260 units, zero-padded.
Bytes FindRecord(uint32_t attributes, uint64_t written, uint32_t sizeLow, std::u16string_view name) {
  Bytes name520 = Units(name);
  name520.resize(520, 0);
  return Cat({Le(attributes), Le(0), Le(0), Le(0), Le(0), Le(uint32_t(written)), Le(uint32_t(written >> 32)),
              Le(0), Le(sizeLow), Le(0), name520});
}

const std::array<uint8_t, 5> kHello = {'h', 'e', 'l', 'l', 'o'};
const Bytes kSzValue = Wide(u"1");  // REG_SZ "1"

std::vector<Case> RequestCases() {
  CreateFileRequest create{kFile, 0x40000000u, 0, 2, 0x80, 0};
  RegSetValueRequest set{0x108, u"Orvel", 1, kSzValue};
  CreateProcessRequest start{u"\\FlashDisk\\Orvel\\Orvel.exe", Text(), 0};
  CreateProcessRequest startWithArgs{u"\\Windows\\ce.exe", u"/x", 0x10};
  RegQueryValueRequest query{0x108, u"Path", true, true, 256};
  RegEnumKeyRequest enumKey{kHkcu, 3, 64, 0, false};
  RegEnumValueRequest enumValue{0x108, 1, 64, true, true, 256};
  return {
      // Seen on the wire.
      Req("CreateDirectory_Seen", R2, CreateDirectoryRequest{kFolder},
          Hex("2a000000 28000000 22000000"
              "5c0046006c006100730068004400690073006b005c004f007200760065006c000000")),
      Req("CreateDirectory_Seen", R1, CreateDirectoryRequest{kFolder},
          Hex("36000000 17000000 01000000 22000000 01000000"
              "5c0046006c006100730068004400690073006b005c004f007200760065006c000000 00000000")),
      Req("RegOpenKeyEx_Seen", R2, RegOpenKeyRequest{kHkcu, kTodayKey},
          Hex("50000000 2f000000 01000080 44000000"
              "53006f006600740077006100720065005c004d006900630072006f0073006f00660074005c0054006f0064"
              "00610079005c004b006500790073005c00310031003200 0000")),
      // The installer's calls, from the table.
      Req("RegOpenKeyEx", R1, RegOpenKeyRequest{kHkcu, kTodayKey}, Frame(Cat({Le(0x1e), Le(kHkcu), String1(kTodayKey)}))),
      Req("CreateFile", R1, create,
          Frame(Cat({Le(0x05), Le(0x40000000u), Le(0), Le(2), Le(0x80), Le(0), String1(kFile)}))),
      Req("CreateFile", R2, create,
          Frame(Cat({Le(0x16), String2(kFile), Le(0x40000000u), Le(0), Le(2), Le(0x80), Le(0)}))),
      Req("WriteFile", R1, WriteFileRequest{0x20, kHello},
          Frame(Cat({Le(0x07), Le(0x20), Le(1), Le(5), Ascii("hello"), Le(0)}))),
      Req("WriteFile", R2, WriteFileRequest{0x20, kHello}, Frame(Cat({Le(0x18), Le(0x20), Le(5), Ascii("hello")}))),
      Req("CloseHandle", R1, CloseHandleRequest{0x20}, Frame(Le(0x08) + Le(0x20))),
      Req("CloseHandle", R2, CloseHandleRequest{0x20}, Frame(Le(0x19) + Le(0x20))),
      Req("DeleteFile", R1, DeleteFileRequest{kFile}, Frame(Le(0x1c) + OptString1(kFile))),
      Req("DeleteFile", R2, DeleteFileRequest{kFile}, Frame(Le(0x2d) + String2(kFile))),
      Req("RegCreateKeyEx_NoClass", R1, RegCreateKeyRequest{kHklm, u"Software\\Orvel", Text()},
          Frame(Cat({Le(0x20), Le(kHklm), String1(u"Software\\Orvel"), Null()}))),
      Req("RegCreateKeyEx_NoClass", R2, RegCreateKeyRequest{kHklm, u"Software\\Orvel", Text()},
          Frame(Cat({Le(0x31), Le(kHklm), String2(u"Software\\Orvel"), Null()}))),
      Req("RegSetValueEx_Sz", R1, set,
          Frame(Cat({Le(0x27), Le(0x108), OptString1(u"Orvel"), Le(1), Le(1), Le(4), Le(1), kSzValue, Le(4)}))),
      Req("RegSetValueEx_Sz", R2, set, Frame(Cat({Le(0x38), Le(0x108), String2(u"Orvel"), Le(1), Le(4), kSzValue}))),
      Req("RegSetValueEx_DefaultValue", R1, RegSetValueRequest{0x108, Text(), 1, kSzValue},
          Frame(Cat({Le(0x27), Le(0x108), Null(), Le(1), Le(1), Le(4), Le(1), kSzValue, Le(4)}))),
      Req("RegCloseKey", R1, RegCloseKeyRequest{0x108}, Frame(Le(0x21) + Le(0x108))),
      Req("RegCloseKey", R2, RegCloseKeyRequest{0x108}, Frame(Le(0x32) + Le(0x108))),
      Req("SHCreateShortcut", R1, ShortcutRequest{u"\\Windows\\Start Menu\\Orvel.lnk", kFile},
          Frame(Cat({Le(0x30), OptString1(u"\\Windows\\Start Menu\\Orvel.lnk"), OptString1(kFile)}))),
      Req("UnverifiedSHCreateShortcut", R2, ShortcutRequest{u"\\Windows\\Start Menu\\Orvel.lnk", kFile},
          Frame(Cat({Le(0x3e), String2(u"\\Windows\\Start Menu\\Orvel.lnk"), String2(kFile)}))),
      Req("CreateProcess_NoCommandLine", R1, start,
          Frame(Cat({Le(0x19), OptString1(u"\\FlashDisk\\Orvel\\Orvel.exe"), Null(), Le(0), Le(0), Le(0), Le(0),
                     Le(0), Le(0), Le(0), Le(1), Le(16), Le(0)}))),
      Req("CreateProcess", R2, startWithArgs,
          Frame(Cat({Le(0x2a), String2(u"\\Windows\\ce.exe"), String2(u"/x"), Le(0), Le(0), Le(0), Le(0x10), Le(0),
                     Le(0), Le(0)}))),
      Req("UnverifiedGetSystemMetrics", R1, SystemMetricsRequest{0}, Frame(Le(0x2a) + Le(0))),
      Req("UnverifiedGetSystemMetrics", R2, SystemMetricsRequest{1}, Frame(Le(0x3a) + Le(1))),
      // The desktop tools' calls.
      Req("FindAllFiles", R1, FindAllFilesRequest{u"\\FlashDisk\\*", 0xa1},
          Frame(Cat({Le(0x09), String1(u"\\FlashDisk\\*"), Le(0xa1)}))),
      Req("FindAllFiles", R2, FindAllFilesRequest{u"\\FlashDisk\\*", 0xa1},
          Frame(Cat({Le(0x1a), String2(u"\\FlashDisk\\*"), Le(0xa1)}))),
      Req("FindFirstFile", R1, FindFirstFileRequest{u"\\*"}, Frame(Le(0x00) + String1(u"\\*"))),
      Req("FindFirstFile", R2, FindFirstFileRequest{u"\\*"}, Frame(Le(0x11) + String2(u"\\*"))),
      Req("FindNextFile", R1, FindNextFileRequest{0x30}, Frame(Le(0x01) + Le(0x30))),
      Req("FindNextFile", R2, FindNextFileRequest{0x30}, Frame(Le(0x12) + Le(0x30))),
      Req("FindClose", R1, FindCloseRequest{0x30}, Frame(Le(0x02) + Le(0x30))),
      Req("FindClose", R2, FindCloseRequest{0x30}, Frame(Le(0x13) + Le(0x30))),
      Req("GetFileAttributes", R1, GetFileAttributesRequest{kFile}, Frame(Le(0x03) + String1(kFile))),
      Req("GetFileAttributes", R2, GetFileAttributesRequest{kFile}, Frame(Le(0x14) + String2(kFile))),
      Req("ReadFile", R1, ReadFileRequest{0x20, 4096}, Frame(Cat({Le(0x06), Le(0x20), Le(1), Le(4096), Le(0), Le(0)}))),
      Req("ReadFile", R2, ReadFileRequest{0x20, 4096}, Frame(Cat({Le(0x17), Le(0x20), Le(4096)}))),
      Req("MoveFile", R1, MoveFileRequest{u"\\a.txt", u"\\b.txt"},
          Frame(Cat({Le(0x1a), OptString1(u"\\a.txt"), OptString1(u"\\b.txt")}))),
      Req("MoveFile", R2, MoveFileRequest{u"\\a.txt", u"\\b.txt"},
          Frame(Cat({Le(0x2b), String2(u"\\a.txt"), String2(u"\\b.txt")}))),
      Req("RemoveDirectory", R1, RemoveDirectoryRequest{kFolder}, Frame(Le(0x18) + OptString1(kFolder))),
      Req("RemoveDirectory", R2, RemoveDirectoryRequest{kFolder}, Frame(Le(0x29) + String2(kFolder))),
      Req("RegQueryValueEx", R1, query,
          Frame(Cat({Le(0x26), Le(0x108), OptString1(u"Path"), Null(), Le(1), Le(4), Le(0), Le(1), Le(256), Le(0),
                     Le(1), Le(4), Le(1), Le(256)}))),
      Req("RegQueryValueEx", R2, query, Frame(Cat({Le(0x37), Le(0x108), String2(u"Path"), Le(256)}))),
      Req("RegEnumKeyEx", R1, enumKey,
          Frame(Cat({Le(0x1f), Le(kHkcu), Le(3), Le(1), Le(128), Le(0), Le(1), Le(4), Le(1), Le(64), Null(), Null(),
                     Null(), Null()}))),
      Req("RegEnumKeyEx", R2, enumKey, Frame(Cat({Le(0x30), Le(kHkcu), Le(3), Le(64), Le(0), Le(0)}))),
      Req("RegEnumValue", R1, enumValue,
          Frame(Cat({Le(0x23), Le(0x108), Le(1), Le(1), Le(128), Le(0), Le(1), Le(4), Le(1), Le(64), Null(), Le(1),
                     Le(4), Le(0), Le(1), Le(256), Le(0), Le(1), Le(4), Le(1), Le(256)}))),
      Req("RegEnumValue", R2, enumValue, Frame(Cat({Le(0x34), Le(0x108), Le(1), Le(64), Le(256)}))),
      Req("RegDeleteValue", R1, RegDeleteValueRequest{0x108, u"Path"},
          Frame(Cat({Le(0x24), Le(0x108), OptString1(u"Path")}))),
      Req("RegDeleteValue", R2, RegDeleteValueRequest{0x108, u"Path"},
          Frame(Cat({Le(0x35), Le(0x108), String2(u"Path")}))),
      Req("RegDeleteKey", R1, RegDeleteKeyRequest{kHkcu, u"Software\\Orvel"},
          Frame(Cat({Le(0x22), Le(kHkcu), OptString1(u"Software\\Orvel")}))),
      Req("RegDeleteKey", R2, RegDeleteKeyRequest{kHkcu, u"Software\\Orvel"},
          Frame(Cat({Le(0x33), Le(kHkcu), String2(u"Software\\Orvel")}))),
  };
}

const Bytes kReadBytes = {'a', 'b', 'c'};
const Bytes kQueryData = Wide(u"abcd");  // 10 bytes
const Bytes kEnumData = Wide(u"ab");

std::vector<Case> AnswerCases() {
  FindAllFilesAnswer listing;
  listing.flags = find_all::kAttributes | find_all::kSizeLow | find_all::kName;
  listing.entries.push_back({0x10, 0, 0, 0, 0, 0, 0, u"Orvel"});
  listing.entries.push_back({0x20, 0, 0, 0, 0, 1234, 0, u"a.txt"});
  FindAllFilesAnswer blankListing;
  blankListing.flags = listing.flags;
  FindFileAnswer first{0, 0x55, FindEntry{0x20, 0, 0, 0x01d0000012345678ull, 0, 40000, 0, u"Orvel.exe"}};
  return {
      // Seen on the wire.
      Ans("CreateDirectory_Seen", R2, ResultAnswer{0, 1}, Hex("08000000 00000000 01000000")),
      Ans("CreateDirectory_Seen", R1, ResultAnswer{0, 1}, Hex("0c000000 00000000 00000000 01000000")),
      Ans("RegOpenKeyEx_Seen", R2, RegOpenKeyAnswer{0, 0, 0x108}, Hex("0c000000 00000000 00000000 08010000")),
      // From the table.
      Ans("RegOpenKeyEx", R1, RegOpenKeyAnswer{0, 0, 0x108}, Frame(Cat({Le(0), Le(0), Le(0), Le(0x108)}))),
      Ans("RegOpenKeyEx_Missing", R1, RegOpenKeyAnswer{2, 2, 0}, Frame(Cat({Le(0), Le(2), Le(2)}))),
      Ans("RegOpenKeyEx_Missing", R2, RegOpenKeyAnswer{2, 2, 0}, Frame(Cat({Le(2), Le(2)}))),
      Ans("CreateFile_Handle", R1, ResultAnswer{0, 0x1234}, Frame(Cat({Le(0), Le(0), Le(0x1234)}))),
      Ans("CreateFile_Refused", R2, ResultAnswer{5, 0xFFFFFFFFu}, Frame(Cat({Le(5), Le(0xFFFFFFFFu)}))),
      Ans("WriteFile", R1, WriteFileAnswer{0, 1, 5}, Frame(Cat({Le(0), Le(0), Le(1), Le(5)}))),
      Ans("WriteFile", R2, WriteFileAnswer{0, 1, 5}, Frame(Cat({Le(0), Le(1), Le(5)}))),
      Ans("RegCreateKeyEx", R1, RegCreateKeyAnswer{0, 0, 0x10a, 1}, Frame(Cat({Le(0), Le(0), Le(0), Le(0x10a), Le(1)}))),
      Ans("RegCreateKeyEx", R2, RegCreateKeyAnswer{0, 0, 0x10a, 2}, Frame(Cat({Le(0), Le(0), Le(0x10a), Le(2)}))),
      Ans("CreateProcess", R1, CreateProcessAnswer{0, 1, {0x11, 0x22, 0x33, 0x44}},
          Frame(Cat({Le(0), Le(0), Le(1), Le(1), Le(16), Le(1), Le(0x11), Le(0x22), Le(0x33), Le(0x44)}))),
      Ans("CreateProcess", R2, CreateProcessAnswer{0, 1, {0x11, 0x22, 0x33, 0x44}},
          Frame(Cat({Le(0), Le(1), Le(0x11), Le(0x22), Le(0x33), Le(0x44)}))),
      Ans("UnverifiedGetSystemMetrics", R1, ResultAnswer{0, 240}, Frame(Cat({Le(0), Le(0), Le(240)}))),
      Ans("UnverifiedGetSystemMetrics", R2, ResultAnswer{0, 320}, Frame(Cat({Le(0), Le(320)}))),
      Ans("ReadFile", R1, ReadFileAnswer{0, 1, kReadBytes}, Frame(Cat({Le(0), Le(0), Le(1), Le(3), kReadBytes}))),
      Ans("ReadFile", R2, ReadFileAnswer{0, 1, kReadBytes}, Frame(Cat({Le(0), Le(1), Le(3), kReadBytes}))),
      // RAPI1 counts a listed name in characters and sends no last error; RAPI2 counts bytes.
      Ans("FindAllFiles", R1, listing,
          Frame(Cat({Le(0), Le(2), Le(6), Le(0x10), Le(0), Wide(u"Orvel"), Le(6), Le(0x20), Le(1234), Wide(u"a.txt")})),
          blankListing),
      Ans("FindAllFiles", R2, listing,
          Frame(Cat({Le(0), Le(0), Le(2), Le(12), Le(0x10), Le(0), Wide(u"Orvel"), Le(12), Le(0x20), Le(1234),
                     Wide(u"a.txt")})),
          blankListing),
      Ans("FindFirstFile", R2, first,
          Frame(Cat({Le(0), Le(0x55), Le(560), FindRecord(0x20, 0x01d0000012345678ull, 40000, u"Orvel.exe")}))),
      Ans("FindNextFile_NoMore", R1, FindFileAnswer{18, 0, std::nullopt}, Frame(Cat({Le(0), Le(18), Le(0)}))),
      Ans("RegQueryValueEx", R1, RegQueryValueAnswer{0, 0, 1, 10, kQueryData},
          Frame(Cat({Le(0), Le(0), Le(0), Le(1), Le(4), Le(1), Le(1), Le(1), Le(10), Le(1), kQueryData, Le(1), Le(4),
                     Le(1), Le(10)}))),
      Ans("RegQueryValueEx", R2, RegQueryValueAnswer{0, 0, 1, 10, kQueryData},
          Frame(Cat({Le(0), Le(0), Le(1), Le(10), kQueryData}))),
      Ans("RegQueryValueEx_Missing", R2, RegQueryValueAnswer{2, 2, 0, 0, {}}, Frame(Cat({Le(2), Le(2)}))),
      Ans("RegEnumKeyEx", R1, RegEnumKeyAnswer{0, 0, u"Orvel", Text(), std::nullopt},
          Frame(Cat({Le(0), Le(0), Le(0), OptString1(u"Orvel"), Le(1), Le(4), Le(1), Le(5), Null(), Null()}))),
      Ans("RegEnumKeyEx", R2, RegEnumKeyAnswer{0, 0, u"Orvel", Text(), std::nullopt},
          Frame(Cat({Le(0), Le(0), Le(5), Units(u"Orvel")}))),
      Ans("RegEnumKeyEx_NoMore", R2, RegEnumKeyAnswer{259, 259, Text(), Text(), std::nullopt},
          Frame(Cat({Le(259), Le(259)}))),
      Ans("RegEnumValue", R1, RegEnumValueAnswer{0, 0, u"Path", 1, 6, kEnumData},
          Frame(Cat({Le(0), Le(0), Le(0), OptString1(u"Path"), Le(1), Le(4), Le(1), Le(4), Le(1), Le(4), Le(1), Le(1),
                     Le(1), Le(6), Le(1), kEnumData, Le(1), Le(4), Le(1), Le(6)}))),
      Ans("RegEnumValue", R2, RegEnumValueAnswer{0, 0, u"Path", 1, 6, kEnumData},
          Frame(Cat({Le(0), Le(0), Le(4), Units(u"Path"), Le(1), Le(6), kEnumData}))),
  };
}

class Golden : public TestWithParam<Case> {
 protected:
  std::array<uint8_t, 2048> buffer_{};
};

TEST_P(Golden, SenderWritesTheFrame) {
  FrameWriter writer(buffer_);
  ASSERT_TRUE(GetParam().encode(writer));
  auto frame = writer.Finish();
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), GetParam().frame);
}

TEST_P(Golden, ReceiverReadsTheFrame) {
  const Bytes& golden = GetParam().frame;
  ASSERT_EQ(FrameBodyLength(golden.data()), golden.size() - kFrameHeaderSize);
  FrameWriter writer(buffer_);
  Outcome outcome = GetParam().readAndWriteAgain(BodyOf(golden), writer);
  ASSERT_TRUE(outcome.ok()) << FaultName(outcome.fault);
  auto again = writer.Finish();
  EXPECT_EQ(Bytes(again.begin(), again.end()), golden);
}

std::string CaseName(const TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Requests, Golden, ValuesIn(RequestCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Answers, Golden, ValuesIn(AnswerCases()), CaseName);

// What the device reads out of the seen frames, field by field.
TEST(GoldenFields, DeviceReadsTheSeenRequests) {
  Bytes createDirectory = Hex(
      "36000000 17000000 01000000 22000000 01000000"
      "5c0046006c006100730068004400690073006b005c004f007200760065006c000000 00000000");
  BodyReader reader(BodyOf(createDirectory));
  ASSERT_EQ(ReadCall(R1, reader), Call::CreateDirectory);
  CreateDirectoryRequest made;
  ASSERT_TRUE(DecodeRequest(R1, reader, &made).ok());
  EXPECT_EQ(made.path.ToUtf8(), "\\FlashDisk\\Orvel");
  EXPECT_EQ(reader.remaining(), 0u);

  Bytes openKey = Frame(Cat({Le(0x2f), Le(kHkcu), String2(kTodayKey)}));
  BodyReader keyReader(BodyOf(openKey));
  ASSERT_EQ(ReadCall(R2, keyReader), Call::RegOpenKeyEx);
  RegOpenKeyRequest open;
  ASSERT_TRUE(DecodeRequest(R2, keyReader, &open).ok());
  EXPECT_EQ(open.key, kHkcu);
  EXPECT_TRUE(open.name == kTodayKey);
}

TEST(GoldenFields, PcReadsTheSeenAnswers) {
  Bytes answer = Hex("0c000000 00000000 00000000 08010000");
  RegOpenKeyAnswer opened;
  ASSERT_TRUE(DecodeAnswer(R2, BodyOf(answer), &opened).ok());
  EXPECT_EQ(opened.lastError, 0u);
  EXPECT_EQ(opened.result, 0u);
  EXPECT_EQ(opened.key, 0x108u);

  ResultAnswer made;
  ASSERT_TRUE(DecodeAnswer(R1, BodyOf(Hex("0c000000 00000000 00000000 01000000")), &made).ok());
  EXPECT_EQ(made.result, 1u);
}

// The same numbers mean different calls in the two dialects.
TEST(GoldenFields, CommandNumbersDependOnTheDialect) {
  EXPECT_EQ(CallFor(0x19, R1), Call::CreateProcess);
  EXPECT_EQ(CallFor(0x19, R2), Call::CloseHandle);
  EXPECT_EQ(CallFor(0x2a, R1), Call::GetSystemMetrics);
  EXPECT_EQ(CallFor(0x2a, R2), Call::CreateProcess);
  EXPECT_EQ(CallFor(0x3e, R1), std::nullopt);
}

struct DialectCase {
  uint32_t major, minor;
  Dialect expected;
};

TEST(Dialect, FollowsTheOsVersion) {
  const DialectCase cases[] = {
      {3, 0, R1},  // CE 3
      {4, 21, R1},  // Pocket PC 2003
      {5, 0, R1},   // CE 5.0
      {5, 1, R2},   // WM5
      {5, 2, R2},   // WM6, 6.5
      {6, 0, R1},   // CE 6: unknown, the rule's answer
  };
  for (const auto& c : cases)
    EXPECT_EQ(DialectFor(c.major, c.minor), c.expected) << c.major << "." << c.minor;
}

}  // namespace
}  // namespace rapi::wire
