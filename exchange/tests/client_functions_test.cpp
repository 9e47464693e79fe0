// Every client function against a scripted peer: the request bytes, the judging rule, and the
// outputs it stores from the answer.
#include <cstring>
#include <functional>
#include <string>

#include "qdx/client_fixture.h"

namespace qdx::testing {
namespace {

// A pattern that no answer in the table carries. An output that still holds it was not written by
// the call.
constexpr int32_t kUntouched = 0x5A5A5A5A;
// Fills the output buffer. It is neither zero nor a byte of the texts expected there, so it shows
// exactly where a copy stopped and whether a closing zero was added.
constexpr uint8_t kCanary = 0xAA;

// Everything a client function can store into, with each member starting at a value that gives
// away a write. A test makes its own object, so nothing carries over from one row to the next.
struct Outputs {
  Outputs() { std::memset(buffer, kCanary, sizeof buffer); }
  // Signed, so a failed OpenFile whose answer carries 0xFFFFFFFF leaves -1 here.
  int32_t handle = kUntouched;
  // Takes the signed numbers: the ExecuteCommand row answers 0xFFFFFFF6 and expects -10.
  int32_t number = kUntouched;
  // Unsigned because lengths may pass the signed range: one row expects 3000000000, above the
  // signed limit of 2147483647. The start value is the same pattern as kUntouched.
  uint32_t unsignedNumber = 0x5A5A5A5A;
  // Neither GetDelimeter row answers with '?'. The answer holds a whole word of which only the
  // lowest byte counts: 59 gives ';', and 0x1234567C gives 0x7C, which is '|'.
  char character = '?';
  // Larger than any text the rows carry, so the bytes behind a copy can be checked without leaving
  // the buffer.
  uint8_t buffer[512];
  // Reads up to the first zero, and the fill has none. Use it only for functions that end their
  // text with a zero; the Find functions do not, and their rows compare bytes with memcmp instead.
  std::string Text() const { return std::string(reinterpret_cast<const char*>(buffer)); }
};

// One row of the table: a call, the exact request it must send, the answer the peer gives, and
// what the caller must then see.
struct Case {
  // Also the source of the test's name, where every character other than a letter or digit becomes
  // '_'. Two rows must still differ after that.
  const char* name;
  // Gets the outputs by reference, so the row itself chooses which member the function writes to.
  std::function<int(Client&, Outputs&)> call;
  // The complete payload, compared byte for byte: the function's name, then its arguments in
  // order, with negative numbers as their 32-bit pattern. SeekFile to -2 therefore sends
  // 0xFFFFFFFE.
  Bytes request;
  // Sent as given, so a row can announce more bytes than it carries or stop in the middle of a
  // word.
  Bytes answer;
  // The judged value, not the result word of the answer: a FindClose answered with 2 is expected
  // to return 1, and a TrimFile answered with 2 to return 0.
  int expected;
  // Does nothing unless a row replaces it, so rows without outputs can leave it out and the test
  // can call it without asking.
  std::function<void(const Outputs&)> check = [](const Outputs&) {};
};

// GoogleTest finds this by its name and shows the row's name in messages; otherwise it would dump
// the bytes of the structure.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The result is the first word of an answer, and the judging rules look at nothing else.
Bytes Result(uint32_t result) { return BE(result); }
// A length word followed by that many bytes and no closing zero: "a.txt" becomes the number 5 and
// five letters.
Bytes Counted(std::string_view bytes) { return Concat({BE(uint32_t(bytes.size())), Str(bytes, false)}); }

// Rows are grouped by the rule that turns the result into 1 or 0. On failure the outputs follow
// one of three ways, which callers can rely on. OpenFile, OpenSqlBase, LengthFile and GetDelimeter
// still store what the answer carries. The Find functions, GetFileDate and ExecuteCommand clear
// their outputs. ReadFile, GetServerVersion and GetFuture leave them untouched. A new function
// needs a row for success and, if it has outputs, one for failure that fixes which way it takes.
const Case kCases[] = {
    // The rule "= 1": only exactly 1 passes.
    {"OpenFile ok", [](Client& c, Outputs& o) { return c.OpenFile("\\a.txt", &o.handle); },
     Payload("OpenFile").Text("\\a.txt").bytes, Concat({Result(1), BE(7)}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.handle, 7); }},
    {"OpenFile fails, handle from the answer",
     [](Client& c, Outputs& o) { return c.OpenFile("\\a.txt", &o.handle); },
     Payload("OpenFile").Text("\\a.txt").bytes, Concat({Result(0), BE(0xFFFFFFFF)}), 0,
     [](const Outputs& o) { EXPECT_EQ(o.handle, -1); }},
    {"OpenFile result 2 fails = 1", [](Client& c, Outputs& o) { return c.OpenFile("x", &o.handle); },
     Payload("OpenFile").Text("x").bytes, Concat({Result(2), BE(9)}), 0,
     [](const Outputs& o) { EXPECT_EQ(o.handle, 9); }},
    {"OpenSqlBase", [](Client& c, Outputs& o) { return c.OpenSqlBase("base", &o.handle); },
     Payload("OpenSqlBase").Text("base").bytes, Concat({Result(0), BE(3)}), 0,
     [](const Outputs& o) { EXPECT_EQ(o.handle, 3); }},
    {"WriteFile", [](Client& c, Outputs&) { return c.WriteFile(5, "abc", 3); },
     Payload("WriteFile").Number(5).Number(3).Raw("abc").bytes, Concat({Result(1), BE(0)}), 1},
    {"WriteFile result -1", [](Client& c, Outputs&) { return c.WriteFile(5, "abc", 3); },
     Payload("WriteFile").Number(5).Number(3).Raw("abc").bytes, Concat({Result(0xFFFFFFFF), BE(3)}),
     0},
    {"SeekFile", [](Client& c, Outputs&) { return c.SeekFile(5, -2); },
     Payload("SeekFile").Number(5).Number(0xFFFFFFFE).bytes, Result(1), 1},
    {"TrimFile", [](Client& c, Outputs&) { return c.TrimFile(5, 100000); },
     Payload("TrimFile").Number(5).Number(100000).bytes, Result(2), 0},
    {"ExistFile", [](Client& c, Outputs&) { return c.ExistFile("\\f"); },
     Payload("ExistFile").Text("\\f").bytes, Result(1), 1},
    {"ExistDir", [](Client& c, Outputs&) { return c.ExistDir("\\d"); },
     Payload("ExistDir").Text("\\d").bytes, Result(0), 0},
    {"DeleteFile", [](Client& c, Outputs&) { return c.DeleteFile("\\f"); },
     Payload("DeleteFile").Text("\\f").bytes, Result(1), 1},
    {"CreateFile", [](Client& c, Outputs&) { return c.CreateFile("\\f"); },
     Payload("CreateFile").Text("\\f").bytes, Result(1), 1},
    {"RenameFile", [](Client& c, Outputs&) { return c.RenameFile("\\old", "\\new"); },
     Payload("RenameFile").Text("\\old").Text("\\new").bytes, Result(1), 1},
    {"CreateDir", [](Client& c, Outputs&) { return c.CreateDir("\\d"); },
     Payload("CreateDir").Text("\\d").bytes, Result(1), 1},
    {"DeleteDir", [](Client& c, Outputs&) { return c.DeleteDir("\\d"); },
     Payload("DeleteDir").Text("\\d").bytes, Result(3), 0},
    {"LengthFile fails, length from the answer",
     [](Client& c, Outputs& o) { return c.LengthFile(4, &o.unsignedNumber); },
     Payload("LengthFile").Number(4).bytes, Concat({Result(0), BE(0xFFFFFFFF)}), 0,
     [](const Outputs& o) { EXPECT_EQ(o.unsignedNumber, 0xFFFFFFFFu); }},
    {"LengthFile", [](Client& c, Outputs& o) { return c.LengthFile(4, &o.unsignedNumber); },
     Payload("LengthFile").Number(4).bytes, Concat({Result(1), BE(3000000000u)}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.unsignedNumber, 3000000000u); }},
    {"ConvertTableTextToBin", [](Client& c, Outputs&) { return c.ConvertTableTextToBin("a", "b"); },
     Payload("ConvertTableTextToBin").Text("a").Text("b").bytes, Result(1), 1},
    {"ConvertSqlTableTextToBin",
     [](Client& c, Outputs&) { return c.ConvertSqlTableTextToBin("a", "b"); },
     Payload("ConvertSqlTableTextToBin").Text("a").Text("b").bytes, Result(1), 1},
    {"ConvertTableV3TextToBin",
     [](Client& c, Outputs&) { return c.ConvertTableV3TextToBin("a", "b"); },
     Payload("ConvertTableV3TextToBin").Text("a").Text("b").bytes, Result(1), 1},
    {"ConvertTableBinToText", [](Client& c, Outputs&) { return c.ConvertTableBinToText("a", "b"); },
     Payload("ConvertTableBinToText").Text("a").Text("b").bytes, Result(2), 0},
    {"GetDelimeter", [](Client& c, Outputs& o) { return c.GetDelimeter(&o.character); },
     Payload("GetDelimeter").bytes, Concat({Result(1), BE(59)}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.character, ';'); }},
    {"GetDelimeter fails, character from the answer",
     [](Client& c, Outputs& o) { return c.GetDelimeter(&o.character); },
     Payload("GetDelimeter").bytes, Concat({Result(0), BE(0x1234567C)}), 0,
     [](const Outputs& o) { EXPECT_EQ(o.character, '|'); }},
    {"SetFuture", [](Client& c, Outputs&) { return c.SetFuture("KEY", "value"); },
     Payload("SetFuture").Text("KEY").Text("value").bytes, Result(1), 1},
    {"SetFuture result 5", [](Client& c, Outputs&) { return c.SetFuture("KEY", "value"); },
     Payload("SetFuture").Text("KEY").Text("value").bytes, Result(5), 0},
    {"SetMessage", [](Client& c, Outputs&) { return c.SetMessage("Привет"); },
     Payload("SetMessage").Text("Привет").bytes, Result(1), 1},

    // The rule "!= 0": any non-zero result passes.
    {"ReadFile", [](Client& c, Outputs& o) { return c.ReadFile(6, o.buffer, 4); },
     Payload("ReadFile").Number(6).Number(4).bytes, Concat({Result(0xFFFFFFFF), BE(4), Str("data", false)}),
     1, [](const Outputs& o) {
       // The result here is 0xFFFFFFFF, which the "= 1" rule would refuse; under this rule the
       // data is copied and the call returns 1.
       EXPECT_EQ(std::memcmp(o.buffer, "data", 4), 0);
       // Four bytes were asked for and four arrived, so the fifth must keep its fill: file data
       // gets no closing zero.
       EXPECT_EQ(o.buffer[4], kCanary);
     }},
    {"ReadFile fails, buffer untouched", [](Client& c, Outputs& o) { return c.ReadFile(6, o.buffer, 4); },
     Payload("ReadFile").Number(6).Number(4).bytes, Concat({Result(0), BE(4), Str("data", false)}), 0,
     [](const Outputs& o) { EXPECT_EQ(o.buffer[0], kCanary); }},
    {"FindFirstFile", [](Client& c, Outputs& o) { return c.FindFirstFile("\\*.txt", &o.handle, o.buffer); },
     Payload("FindFirstFile").Text("\\*.txt").bytes, Concat({Result(1), BE(0x40000001), Counted("a.txt")}), 1,
     [](const Outputs& o) {
       // The handle is passed on exactly as the answer gives it, high bits included.
       EXPECT_EQ(o.handle, 0x40000001);
       // Compared by length, because the name is stored without a zero and could not be read as a
       // text.
       EXPECT_EQ(std::memcmp(o.buffer, "a.txt", 5), 0);
       EXPECT_EQ(o.buffer[5], kCanary) << "no zero is added";
     }},
    {"FindFirstFile fails, outputs cleared",
     [](Client& c, Outputs& o) { return c.FindFirstFile("\\*", &o.handle, o.buffer); },
     Payload("FindFirstFile").Text("\\*").bytes, Concat({Result(0), BE(0x40000001), Counted("a")}), 0,
     [](const Outputs& o) {
       // The answer does carry the handle 0x40000001, but with a result of 0 it must not reach the
       // caller.
       EXPECT_EQ(o.handle, 0);
       // A zero in the first byte makes the name an empty text, although the answer carried "a".
       EXPECT_EQ(o.buffer[0], 0);
       // Only that one byte is cleared, so the rest of the caller's buffer stays as it was.
       EXPECT_EQ(o.buffer[1], kCanary);
     }},
    {"FindNextFile", [](Client& c, Outputs& o) { return c.FindNextFile(9, o.buffer); },
     Payload("FindNextFile").Number(9).bytes, Concat({Result(7), Counted("bb")}), 1,
     [](const Outputs& o) { EXPECT_EQ(std::memcmp(o.buffer, "bb", 2), 0); }},
    {"FindNextFile fails", [](Client& c, Outputs& o) { return c.FindNextFile(9, o.buffer); },
     Payload("FindNextFile").Number(9).bytes, Concat({Result(0), Counted("bb")}), 0,
     [](const Outputs& o) { EXPECT_EQ(o.buffer[0], 0); EXPECT_EQ(o.buffer[1], kCanary); }},
    {"FindFirstFileFull",
     [](Client& c, Outputs& o) { return c.FindFirstFileFull("\\*", &o.handle, o.buffer); },
     Payload("FindFirstFileFull").Text("\\*").bytes, Concat({Result(1), BE(2), Counted("x 12 t")}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.handle, 2); EXPECT_EQ(std::memcmp(o.buffer, "x 12 t", 6), 0); }},
    {"FindNextFileFull", [](Client& c, Outputs& o) { return c.FindNextFileFull(2, o.buffer); },
     Payload("FindNextFileFull").Number(2).bytes, Concat({Result(1), Counted("y")}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.buffer[0], 'y'); }},
    {"FindFirstDir", [](Client& c, Outputs& o) { return c.FindFirstDir("\\*", &o.handle, o.buffer); },
     Payload("FindFirstDir").Text("\\*").bytes, Concat({Result(1), BE(3), Counted("sub")}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.handle, 3); EXPECT_EQ(std::memcmp(o.buffer, "sub", 3), 0); }},
    {"FindNextDir", [](Client& c, Outputs& o) { return c.FindNextDir(3, o.buffer); },
     Payload("FindNextDir").Number(3).bytes, Concat({Result(1), Counted("d2")}), 1,
     [](const Outputs& o) { EXPECT_EQ(std::memcmp(o.buffer, "d2", 2), 0); }},
    {"FindClose", [](Client& c, Outputs&) { return c.FindClose(3); },
     Payload("FindClose").Number(3).bytes, Result(2), 1},
    {"FindClose fails", [](Client& c, Outputs&) { return c.FindClose(3); },
     Payload("FindClose").Number(3).bytes, Result(0), 0},
    {"GetFileDate", [](Client& c, Outputs& o) { return c.GetFileDate("\\f", reinterpret_cast<char*>(o.buffer)); },
     Payload("GetFileDate").Text("\\f").bytes, Concat({Result(1), Counted("2026-12-14 10:00:00")}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.Text(), "2026-12-14 10:00:00"); }},
    {"GetFileDate fails", [](Client& c, Outputs& o) { return c.GetFileDate("\\f", reinterpret_cast<char*>(o.buffer)); },
     Payload("GetFileDate").Text("\\f").bytes, Concat({Result(0), Counted("x")}), 0,
     [](const Outputs& o) { EXPECT_EQ(o.buffer[0], 0); }},
    {"PrintMessage", [](Client& c, Outputs&) { return c.PrintMessage(1, -1, "hello"); },
     Payload("PrintMessage").Number(1).Number(0xFFFFFFFF).Text("hello").bytes, Result(1), 1},
    {"GetServerVersion", [](Client& c, Outputs& o) { return c.GetServerVersion(&o.number); },
     Payload("GetServerVersion").bytes, Concat({Result(1), BE(65543)}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.number, 65543); }},
    {"GetServerVersion fails, version untouched",
     [](Client& c, Outputs& o) { return c.GetServerVersion(&o.number); },
     Payload("GetServerVersion").bytes, Concat({Result(0), BE(65543)}), 0,
     [](const Outputs& o) { EXPECT_EQ(o.number, kUntouched); }},
    {"GetQdxMaxBuffer", [](Client& c, Outputs& o) { return c.GetQdxMaxBuffer(&o.unsignedNumber); },
     Payload("GetQdxMaxBuffer").bytes, Concat({Result(3), BE(50000)}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.unsignedNumber, 50000u); }},
    {"GetTerminalVersion", [](Client& c, Outputs& o) { return c.GetTerminalVersion(reinterpret_cast<char*>(o.buffer)); },
     Payload("GetTerminalVersion").bytes, Concat({Result(1), Str("Zelvan")}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.Text(), "Zelvan"); }},
    {"GetFreeSpace", [](Client& c, Outputs& o) { return c.GetFreeSpace("\\", &o.number); },
     Payload("GetFreeSpace").Text("\\").bytes, Concat({Result(1), BE(100000000)}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.number, 100000000); }},
    {"ExecuteCommand", [](Client& c, Outputs& o) { return c.ExecuteCommand("run", "-x", 42, &o.number); },
     Payload("ExecuteCommand").Text("run").Text("-x").Number(42).bytes, Concat({Result(1), BE(0xFFFFFFF6)}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.number, -10); }},
    {"ExecuteCommand fails, value cleared",
     [](Client& c, Outputs& o) { return c.ExecuteCommand("run", "", 0, &o.number); },
     Payload("ExecuteCommand").Text("run").Text("").Number(0).bytes, Concat({Result(0), BE(77)}), 0,
     [](const Outputs& o) { EXPECT_EQ(o.number, 0); }},
    {"GetFuture", [](Client& c, Outputs& o) { return c.GetFuture("KEY", reinterpret_cast<char*>(o.buffer)); },
     Payload("GetFuture").Text("KEY").bytes, Concat({Result(0xFFFFFFFF), Counted("value")}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.Text(), "value"); }},
    {"GetFuture fails, buffer untouched",
     [](Client& c, Outputs& o) { return c.GetFuture("KEY", reinterpret_cast<char*>(o.buffer)); },
     Payload("GetFuture").Text("KEY").bytes, Concat({Result(0), Counted("value")}), 0,
     [](const Outputs& o) { EXPECT_EQ(o.buffer[0], kCanary); }},
    {"SetIndicator", [](Client& c, Outputs&) { return c.SetIndicator(41); },
     Payload("SetIndicator").Number(41).bytes, Result(2), 1},

    // The rule "any": the result is not looked at.
    {"CloseFile result 0", [](Client& c, Outputs&) { return c.CloseFile(5); },
     Payload("CloseFile").Number(5).bytes, Result(0), 1},
    {"CloseSqlBase result 0", [](Client& c, Outputs&) { return c.CloseSqlBase(5); },
     Payload("CloseSqlBase").Number(5).bytes, Result(0), 1},
    {"CloseFile, answer without a result", [](Client& c, Outputs&) { return c.CloseFile(5); },
     Payload("CloseFile").Number(5).bytes, Str("x", false), 1},

    // Answers that carry less than they announce: never more is copied.
    {"ReadFile n above what the answer carries", [](Client& c, Outputs& o) { return c.ReadFile(6, o.buffer, 100); },
     Payload("ReadFile").Number(6).Number(100).bytes, Concat({Result(1), BE(100), Str("abc", false)}), 1,
     [](const Outputs& o) {
       // The answer announces 100 bytes, as many as were asked for, but carries three, so three
       // are copied. In the next row the caller's count of 2 is the limit, although five bytes are
       // announced and carried. The copy is the smallest of the three numbers, and the call still
       // returns 1.
       EXPECT_EQ(std::memcmp(o.buffer, "abc", 3), 0);
       // The byte right behind the copied ones shows that nothing was read past the end of the
       // answer.
       EXPECT_EQ(o.buffer[3], kCanary);
     }},
    {"ReadFile n above count", [](Client& c, Outputs& o) { return c.ReadFile(6, o.buffer, 2); },
     Payload("ReadFile").Number(6).Number(2).bytes, Concat({Result(1), BE(5), Str("abcde", false)}), 1,
     [](const Outputs& o) { EXPECT_EQ(std::memcmp(o.buffer, "ab", 2), 0); EXPECT_EQ(o.buffer[2], kCanary); }},
    {"FindFirstFile count above the answer",
     [](Client& c, Outputs& o) { return c.FindFirstFile("*", &o.handle, o.buffer); },
     Payload("FindFirstFile").Text("*").bytes, Concat({Result(1), BE(8), BE(1000), Str("ab", false)}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.buffer[1], 'b'); EXPECT_EQ(o.buffer[2], kCanary); }},
    {"FindFirstFile answer of a result only",
     [](Client& c, Outputs& o) { return c.FindFirstFile("*", &o.handle, o.buffer); },
     Payload("FindFirstFile").Text("*").bytes, Result(1), 1,
     [](const Outputs& o) { EXPECT_EQ(o.handle, 0); EXPECT_EQ(o.buffer[0], 0); }},
    {"GetFuture count above the answer",
     [](Client& c, Outputs& o) { return c.GetFuture("K", reinterpret_cast<char*>(o.buffer)); },
     Payload("GetFuture").Text("K").bytes, Concat({Result(1), BE(60), Str("v1", false)}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.Text(), "v1"); EXPECT_EQ(o.buffer[3], kCanary); }},
    {"GetTerminalVersion without its zero",
     [](Client& c, Outputs& o) { return c.GetTerminalVersion(reinterpret_cast<char*>(o.buffer)); },
     Payload("GetTerminalVersion").bytes, Concat({Result(1), Str("Zel", false)}), 1,
     [](const Outputs& o) { EXPECT_EQ(o.Text(), "Zel"); EXPECT_EQ(o.buffer[4], kCanary); }},
    {"OpenFile answer without the handle",
     [](Client& c, Outputs& o) { return c.OpenFile("x", &o.handle); },
     Payload("OpenFile").Text("x").bytes, Result(1), 1,
     [](const Outputs& o) { EXPECT_EQ(o.handle, kUntouched); }},
    {"ExistFile answer shorter than a result", [](Client& c, Outputs&) { return c.ExistFile("x"); },
     Payload("ExistFile").Text("x").bytes, Bytes{0, 0, 1}, 0},
    {"GetQdxMaxBuffer answer shorter than a result",
     [](Client& c, Outputs& o) { return c.GetQdxMaxBuffer(&o.unsignedNumber); },
     Payload("GetQdxMaxBuffer").bytes, Bytes{1}, 0},
};

// Joins the scripted peer of the fixture with one row of the table, so each row runs as a test of
// its own with a new connection.
class ClientFunctionTest : public ClientFixture, public ::testing::WithParamInterface<Case> {};

// Checks both directions of one call: what went out to the peer, and what came back to the caller
// as return value and outputs. The outputs are checked for failing calls too, since what they hold
// then is part of the contract.
TEST_P(ClientFunctionTest, SendsItsRequestAndJudgesTheAnswer) {
  const Case& c = GetParam();
  // The peer has to know its answer before the call is made, because the client function waits for
  // it.
  ConnectAnswering(c.answer);
  // Made new for each row, so all start values and the buffer's fill are in place when the call
  // begins.
  Outputs outputs;
  EXPECT_EQ(c.call(*client_, outputs), c.expected);
  // Read after the call has returned, when the peer has taken in the request it answered.
  std::vector<Bytes> requests = peer_.Requests();
  // Exactly one frame per call. This also protects the index below and shows that connecting does
  // not count as a request here.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], c.request);
  // Runs even when the return value was wrong, because the expectations above do not end the test;
  // one run then shows every difference of a row.
  c.check(outputs);
}

INSTANTIATE_TEST_SUITE_P(Table, ClientFunctionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& tested) {
                           std::string name;
                           for (const char* p = tested.param.name; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace qdx::testing
