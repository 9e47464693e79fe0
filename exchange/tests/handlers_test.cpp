// Byte-level answers of the command handlers, on a real terminal root.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "qdx/server_fixture.h"

namespace qdx::testing {
namespace {

// One request and the exact bytes it must get back. The title is there for test reports and plays
// no part in the comparison.
struct AnswerCase {
  const char* title;
  Bytes request;
  Bytes answer;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so a failing case
// shows its title instead of a dump of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.title; }

// ServerFixture is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second ::testing::Test base.
class FixedAnswers : public ServerFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(FixedAnswers, AnswersExactBytes) {
  const AnswerCase& c = GetParam();
  // Starts false, so only Call can turn it true; an empty answer and no answer at all would
  // otherwise look the same.
  bool answered = false;
  EXPECT_EQ(Call(c.request, &answered), c.answer);
  EXPECT_TRUE(answered);
}

// Stands for the blank 252-byte entry record that a failed search still carries, which keeps its
// answer at full length: 4 + 4 + 252 = 260 bytes for FindFirstFile.
Bytes Zeros(size_t n) { return Bytes(n, 0); }

// Answers that need no files set up. "OK" comes back without a closing zero byte, and arguments
// after CONNECT are ignored. Disconnect is the odd one out: its 1 has the low byte first, where
// the other numbers here are big-endian. GetFreeSpace reports success even for a missing or an
// empty path, and only the number differs.
INSTANTIATE_TEST_SUITE_P(
    Commands, FixedAnswers,
    ::testing::Values(
        AnswerCase{"CONNECT", Payload("CONNECT").bytes, Str("OK", false)},
        AnswerCase{"CONNECT with arguments", Payload("CONNECT").Raw("junk\x01\x02").bytes,
                   Str("OK", false)},
        AnswerCase{"GetServerVersion", Payload("GetServerVersion").bytes,
                   Concat({BE(1), BE(65543)})},
        AnswerCase{"GetQdxMaxBuffer", Payload("GetQdxMaxBuffer").bytes, Concat({BE(1), BE(50000)})},
        AnswerCase{"GetTerminalVersion", Payload("GetTerminalVersion").bytes,
                   Concat({BE(1), Str("Zelvan")})},
        AnswerCase{"GetFreeSpace", Payload("GetFreeSpace").Text("\\FlashDisk").bytes,
                   Concat({BE(1), BE(100000000)})},
        AnswerCase{"GetFreeSpace of a path that is not there", Payload("GetFreeSpace").Text("\\nowhere\\at\\all").bytes,
                   Concat({BE(1), BE(100000000)})},
        AnswerCase{"GetFreeSpace of an empty path", Payload("GetFreeSpace").Text("").bytes,
                   Concat({BE(1), BE(0)})},
        AnswerCase{"ClearScreen", Payload("ClearScreen").bytes, BE(1)},
        AnswerCase{"PrintMessage", Payload("PrintMessage").Number(3).Number(4).Text("hi").bytes,
                   BE(1)},
        AnswerCase{"Disconnect", Payload("Disconnect").bytes, Bytes{1, 0, 0, 0}}));

// Short argument blocks and texts without their zero byte get the command's failure fields.
INSTANTIATE_TEST_SUITE_P(
    BrokenRequests, FixedAnswers,
    ::testing::Values(
        AnswerCase{"OpenFile without zero", Payload("OpenFile").Raw("\\a.txt").bytes,
                   Concat({BE(0), BE(0xFFFFFFFF)})},
        AnswerCase{"CloseFile short", Payload("CloseFile").Raw("\x00\x01").bytes, BE(0)},
        AnswerCase{"ReadFile without count", Payload("ReadFile").Number(3).bytes,
                   Concat({BE(0), BE(0)})},
        AnswerCase{"WriteFile empty", Payload("WriteFile").bytes, Concat({BE(0), BE(0)})},
        AnswerCase{"ExistFile without zero", Payload("ExistFile").Raw("x").bytes, BE(0)},
        AnswerCase{"SeekFile short", Payload("SeekFile").Number(3).bytes, BE(0)},
        AnswerCase{"DeleteFile without zero", Payload("DeleteFile").Raw("x").bytes, BE(0)},
        AnswerCase{"CreateFile empty", Payload("CreateFile").bytes, BE(0)},
        AnswerCase{"LengthFile empty", Payload("LengthFile").bytes, Concat({BE(0), BE(0xFFFFFFFF)})},
        AnswerCase{"TrimFile short", Payload("TrimFile").Number(5).bytes, BE(0)},
        AnswerCase{"RenameFile one name", Payload("RenameFile").Text("\\a").bytes, BE(0)},
        AnswerCase{"FindFirstFile without zero", Payload("FindFirstFile").Raw("*").bytes,
                   Concat({BE(0), BE(0xFFFFFFFF), Zeros(252)})},
        AnswerCase{"FindNextFile short", Payload("FindNextFile").Raw("\x40").bytes,
                   Concat({BE(0), Zeros(252)})},
        AnswerCase{"FindNextFile unknown handle", Payload("FindNextFile").Number(0x40000000).bytes,
                   Concat({BE(0), Zeros(252)})},
        AnswerCase{"FindClose short", Payload("FindClose").bytes, BE(0)},
        AnswerCase{"PrintMessage without text", Payload("PrintMessage").Number(1).Number(2).bytes,
                   BE(0)},
        AnswerCase{"GetFreeSpace without zero", Payload("GetFreeSpace").Raw("\\x").bytes,
                   Concat({BE(0), BE(0)})},
        AnswerCase{"GetFuture without zero", Payload("GetFuture").Raw("key").bytes, BE(0)},
        AnswerCase{"SetFuture without value", Payload("SetFuture").Text("key").bytes, BE(0)},
        AnswerCase{"handles of another kind", Payload("CloseFile").Number(0x40000000).bytes,
                   BE(0)}));

TEST_F(ServerFixture, UnknownNamesGetNoAnswer) {
  // Four ways to miss a command: wrong letter case, a name one letter short, a full name without
  // its zero byte, and an empty name. Matching is therefore exact, over the whole terminated name.
  for (const Bytes& request : {Payload("openfile").Text("\\a").bytes, Payload("OpenFil").bytes,
                               Str("GetServerVersion", false), Payload("").bytes}) {
    // Starts true, the opposite of the fixed-answer test, so that the false expected below has to
    // come from Call.
    bool answered = true;
    Call(request, &answered);
    EXPECT_FALSE(answered);
  }
}

TEST_F(ServerFixture, DisconnectSetsTheStopFlag) {
  Call(Payload("Disconnect"));
  EXPECT_EQ(server_->stop, 1u);
}

// Follows a single handle from creation to a refused second close. The steps share one file
// position, so each expected value depends on the calls before it, and inserting or reordering a
// call shifts the later ones.
TEST_F(ServerFixture, FileLifecycle) {
  EXPECT_EQ(Call(Payload("CreateFile").Text("\\data.bin")), BE(1));
  uint32_t h = Open("\\data.bin");
  // CreateFile leaves nothing in the table; the one object counted is the handle Open has just
  // returned.
  EXPECT_EQ(server_->objects.count(), 1u);
  // Paths compare case-sensitively.
  EXPECT_EQ(Call(Payload("ExistFile").Text("\\data.bin")), BE(1));
  EXPECT_EQ(Call(Payload("ExistFile").Text("\\DATA.BIN")), BE(0));

  EXPECT_EQ(Call(Payload("WriteFile").Number(h).Number(10).Raw("0123456789")),
            Concat({BE(1), BE(10)}));
  // A count above what the request carries writes only what it carries.
  EXPECT_EQ(Call(Payload("WriteFile").Number(h).Number(1000).Raw("ab")), Concat({BE(1), BE(2)}));
  // 10 bytes from the first write and 2 from the second, which carried on where the first had
  // stopped.
  EXPECT_EQ(Call(Payload("LengthFile").Number(h)), Concat({BE(1), BE(12)}));
  EXPECT_EQ(Call(Payload("SeekFile").Number(h).Number(4)), BE(1));
  // Offsets 4, 5 and 6 of the digits written first. The data follows the count with no zero byte
  // after it.
  EXPECT_EQ(Call(Payload("ReadFile").Number(h).Number(3)), Concat({BE(1), BE(3), Str("456", false)}));
  // At the end: result 1, n 0. A huge count reads what there is.
  EXPECT_EQ(Call(Payload("SeekFile").Number(h).Number(2)), BE(1));
  // From offset 2 of a 12-byte file, 10 bytes remain, so the count in the answer is 10 and not the
  // one asked for.
  EXPECT_EQ(Call(Payload("ReadFile").Number(h).Number(0xFFFFFFFF)),
            Concat({BE(1), BE(10), Str("23456789ab", false)}));
  EXPECT_EQ(Call(Payload("ReadFile").Number(h).Number(5)), Concat({BE(1), BE(0)}));
  EXPECT_EQ(Call(Payload("SeekFile").Number(h).Number(0xFFFFFFFF)), BE(0));  // -1 from the start
  // Past the end: result 1; nothing to read there, and a write leaves zero bytes before it.
  EXPECT_EQ(Call(Payload("SeekFile").Number(h).Number(14)), BE(1));
  EXPECT_EQ(Call(Payload("ReadFile").Number(h).Number(5)), Concat({BE(1), BE(0)}));
  // The file ends at 12 and the position is 14, so offsets 12 and 13 become zero bytes, the mark
  // lands at 14 and the file is 15 bytes long.
  EXPECT_EQ(Call(Payload("WriteFile").Number(h).Number(1).Raw("!")), Concat({BE(1), BE(1)}));
  // The length is given explicitly because the text holds zero bytes; built from the literal
  // alone, the string would stop after "ab".
  EXPECT_EQ(HostFile("data.bin"), std::string("0123456789ab\0\0!", 15));

  EXPECT_EQ(Call(Payload("TrimFile").Number(h).Number(5)), BE(1));
  EXPECT_EQ(HostFile("data.bin"), "01234");
  // The position is left at the new end (it was at 12): the next write goes there.
  EXPECT_EQ(Call(Payload("WriteFile").Number(h).Number(1).Raw("X")), Concat({BE(1), BE(1)}));
  // Had the position stayed beyond the new end, zero bytes would lie between the 4 and the X.
  EXPECT_EQ(HostFile("data.bin"), "01234X");

  EXPECT_EQ(Call(Payload("CloseFile").Number(h)), BE(1));
  EXPECT_EQ(Call(Payload("CloseFile").Number(h)), BE(0));  // second close touches nothing
  EXPECT_EQ(server_->objects.count(), 0u);
  // A closed handle fails the check everywhere.
  EXPECT_EQ(Call(Payload("ReadFile").Number(h).Number(5)), Concat({BE(0), BE(0)}));
  // A length of 0 is a real one, that of an empty file, so failure carries 0xFFFFFFFF here, while
  // a failed read carries a count of 0.
  EXPECT_EQ(Call(Payload("LengthFile").Number(h)), Concat({BE(0), BE(0xFFFFFFFF)}));
}

// ExistFile agrees with OpenFile on each path: something that is on the disk but cannot be opened
// as a writable file is reported as not existing.
TEST_F(ServerFixture, OpenAndExistRefuseWhatTheTerminalCannotWrite) {
  dir_.Write("ro.txt", "x");
  chmod((dir_ / "ro.txt").c_str(), 0444);
  dir_.Write("rw.txt", "x");
  std::filesystem::create_directory(dir_ / "folder");
  // Nobody holds the other end of this pipe, so an open that waited for a partner would hang the
  // test instead of failing it.
  mkfifo((dir_ / "pipe").c_str(), 0666);

  const uint32_t before = static_cast<uint32_t>(server_->objects.count());
  for (const char* path : {"\\missing.txt", "\\ro.txt", "\\folder", "\\pipe"}) {
    EXPECT_EQ(Call(Payload("OpenFile").Text(path)), Concat({BE(0), BE(0xFFFFFFFF)})) << path;
    EXPECT_EQ(Call(Payload("ExistFile").Text(path)), BE(0)) << path;
  }
  EXPECT_EQ(server_->objects.count(), before);
  EXPECT_EQ(Call(Payload("ExistFile").Text("\\rw.txt")), BE(1));
  // A forward slash works as the separator as well as a backslash.
  EXPECT_EQ(Call(Payload("ExistFile").Text("/rw.txt")), BE(1));
  EXPECT_EQ(server_->objects.count(), before);  // the trial open is closed at once
}

TEST_F(ServerFixture, CreateDeleteRename) {
  dir_.Write("old.txt", "content");
  EXPECT_EQ(Call(Payload("CreateFile").Text("\\old.txt")), BE(1));
  EXPECT_EQ(HostFile("old.txt"), "");  // emptied

  dir_.Write("ro.txt", "keep");
  chmod((dir_ / "ro.txt").c_str(), 0444);
  EXPECT_EQ(Call(Payload("CreateFile").Text("\\ro.txt")), BE(0));
  EXPECT_EQ(Call(Payload("DeleteFile").Text("\\ro.txt")), BE(0));
  // The content is checked as well as the result, since a create that emptied the file before
  // refusing would also answer 0.
  EXPECT_EQ(HostFile("ro.txt"), "keep");
  // Missing parent folders are not made on the way; the create simply fails.
  EXPECT_EQ(Call(Payload("CreateFile").Text("\\no\\such\\folder.txt")), BE(0));

  dir_.Write("b.txt", "b");
  // A plain POSIX rename would silently replace b.txt, so the refusal has to come from the serving
  // side.
  EXPECT_EQ(Call(Payload("RenameFile").Text("\\old.txt").Text("\\b.txt")), BE(0));  // no replace
  EXPECT_EQ(Call(Payload("RenameFile").Text("\\old.txt").Text("\\new.txt")), BE(1));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "new.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "old.txt"));
  EXPECT_EQ(Call(Payload("RenameFile").Text("\\missing").Text("\\x")), BE(0));

  EXPECT_EQ(Call(Payload("DeleteFile").Text("\\new.txt")), BE(1));
  EXPECT_EQ(Call(Payload("DeleteFile").Text("\\new.txt")), BE(0));
  std::filesystem::create_directory(dir_ / "folder");
  // The folder is empty, so a removal that accepted folders would have succeeded here.
  EXPECT_EQ(Call(Payload("DeleteFile").Text("\\folder")), BE(0));
}

// The two names are treated differently when too long: an old name of 501 characters is refused,
// while a new name is shortened and the rename goes ahead.
TEST_F(ServerFixture, RenameLimits) {
  dir_.Write("a.txt", "a");
  std::string longOld = "\\" + std::string(500, 'o');  // 501 characters
  EXPECT_EQ(Call(Payload("RenameFile").Text(longOld).Text("\\x")), BE(0));
  // The new name is cut to 500 characters: "\" and 499 more, of which 254 make a file name
  // and the rest is dropped.
  std::filesystem::create_directory(dir_ / std::string(244, 'd'));
  std::string folder = "\\" + std::string(244, 'd') + "\\";          // 246 characters
  // 246 + 254 + 100 = 600 characters. The cut at 500 falls exactly between the last n and the
  // first z, leaving a 254-character file name; uncut, its 354 characters would exceed the 255
  // bytes Linux file systems commonly allow.
  std::string newPath = folder + std::string(254, 'n') + std::string(100, 'z');
  EXPECT_EQ(Call(Payload("RenameFile").Text("\\a.txt").Text(newPath)), BE(1));
  EXPECT_TRUE(std::filesystem::exists(dir_ / std::string(244, 'd') / std::string(254, 'n')));
}

TEST_F(ServerFixture, PathsOf1000BytesOrMoreAreRefused) {
  // Four folders of 240 characters and a short name: 999 bytes in all.
  std::string path;
  // Grows alongside the terminal path, so the same folders can be created directly on the host.
  std::filesystem::path host = dir_.path();
  for (int i = 0; i < 4; ++i) {
    std::string part(240, static_cast<char>('a' + i));
    path += "\\" + part;
    host /= part;
  }
  std::filesystem::create_directories(host);
  // The four folders take 4 * 241 = 964 characters with their separators, which leaves a separator
  // and 34 letters to reach 999.
  std::string name = "\\" + std::string(999 - path.size() - 1, 'f');
  path += name;
  ASSERT_EQ(path.size(), 999u);
  std::ofstream(host / name.substr(1)) << "x";
  EXPECT_EQ(Call(Payload("ExistFile").Text(path)), BE(1));
  EXPECT_EQ(Call(Payload("ExistFile").Text(path + "x")), BE(0));
  EXPECT_EQ(Call(Payload("OpenFile").Text(std::string(5000, 'p'))), Concat({BE(0), BE(0xFFFFFFFF)}));
  // The limit covers search patterns too, and the refusal keeps the full 260-byte layout.
  EXPECT_EQ(Call(Payload("FindFirstFile").Text(std::string(1000, '*'))),
            Concat({BE(0), BE(0xFFFFFFFF), Zeros(252)}));
}

TEST_F(ServerFixture, FullTableRefusesTheNextOpenAndLeavesNothingOpen) {
  dir_.Write("f.txt", "x");
  std::filesystem::create_directory(dir_ / "d");
  dir_.Write("d/g.txt", "y");
  // Files and searches share one table: these 99 files and the search below fill its 100 places.
  for (int i = 0; i < 99; ++i) Open("\\f.txt");
  Bytes search = Call(Payload("FindFirstFile").Text("\\d\\*"));
  ASSERT_EQ(ReadBE(search, 0), 1u);
  ASSERT_EQ(server_->objects.count(), 100u);

  // dup returns the lowest free number, and closing it makes that number the one the next open
  // would get. If either refused call kept its descriptor, the number would still be in use at the
  // check below.
  int probe = dup(0);  // the next free descriptor number
  close(probe);
  EXPECT_EQ(Call(Payload("OpenFile").Text("\\f.txt")), Concat({BE(0), BE(0xFFFFFFFF)}));
  EXPECT_EQ(Call(Payload("FindFirstFile").Text("\\d\\*")),
            Concat({BE(0), BE(0xFFFFFFFF), Zeros(252)}));
  EXPECT_FALSE(FdIsOpen(probe)) << "the refused open left a descriptor behind";
  EXPECT_EQ(server_->objects.count(), 100u);

  // Closing in the middle and then the last one: both gone.
  uint32_t middle = server_->objects.handle(50);
  // Both handles are fetched before either is closed, because position 99 exists only while the
  // table is full. The search was opened last, hence FindClose for this one and CloseFile for the
  // middle one.
  uint32_t last = server_->objects.handle(99);
  EXPECT_EQ(Call(Payload("CloseFile").Number(middle)), BE(1));
  EXPECT_EQ(Call(Payload("FindClose").Number(last)), BE(1));
  EXPECT_EQ(server_->objects.count(), 98u);
  EXPECT_FALSE(server_->objects.Lookup(middle, ObjectKind::File));
  EXPECT_FALSE(server_->objects.Lookup(last, ObjectKind::Search));
}

TEST_F(ServerFixture, GetFutureAndSetFuture) {
  RecordedHost::getResult = 7;
  RecordedHost::getValue = "abc";
  // The host's own result, 7, is passed on as it stands and not reduced to 1.
  EXPECT_EQ(Call(Payload("GetFuture").Text("name")), Concat({BE(7), Str("abc")}));
  EXPECT_EQ(RecordedHost::gets.back(), "name");

  std::string key100(100, 'k');
  EXPECT_EQ(ReadBE(Call(Payload("GetFuture").Text(key100)), 0), 7u);
  EXPECT_EQ(RecordedHost::gets.back(), key100);
  // Shows that a key of 101 characters is turned away before the host is asked: the number of
  // recorded calls must not change.
  size_t asked = RecordedHost::gets.size();
  EXPECT_EQ(Call(Payload("GetFuture").Text(key100 + "k")), BE(0));
  EXPECT_EQ(RecordedHost::gets.size(), asked);

  // The host's value is cut to its 59 characters whatever it wrote.
  RecordedHost::getValue = std::string(80, 'v');
  EXPECT_EQ(Call(Payload("GetFuture").Text("k")), Concat({BE(7), Str(std::string(59, 'v'))}));

  RecordedHost::setResult = 5;
  // The value is cut to 50 characters, not refused, and the host's result 5 still comes back. A
  // key that is too long is refused instead.
  EXPECT_EQ(Call(Payload("SetFuture").Text("key").Text(std::string(60, 'x'))), BE(5));
  EXPECT_EQ(RecordedHost::sets.back(), std::make_pair(std::string("key"), std::string(50, 'x')));
  EXPECT_EQ(Call(Payload("SetFuture").Text(key100 + "k").Text("v")), BE(0));

  // The server already exists, so it has to notice the callbacks being cleared afterwards. Without
  // a host, GetFuture still sends an empty text after its 0, unlike the bare 0 for a key that is
  // too long.
  callbacks_.futureGet = nullptr;
  callbacks_.futureSet = nullptr;
  EXPECT_EQ(Call(Payload("GetFuture").Text("name")), Concat({BE(0), Str("")}));
  EXPECT_EQ(Call(Payload("SetFuture").Text("key").Text("v")), BE(0));
}

// Both commands reach the host through the same callback as SetFuture, under fixed keys. The
// message is cut to 80 characters, not to SetFuture's 50, and its two numbers do not appear in
// what the host receives.
TEST_F(ServerFixture, PrintMessageAndClearScreenReachTheHost) {
  Call(Payload("PrintMessage").Number(1).Number(2).Text(std::string(90, 'm')));
  Call(Payload("ClearScreen"));
  // An assertion that stops the test, because the lines below index both entries.
  ASSERT_EQ(RecordedHost::sets.size(), 2u);
  EXPECT_EQ(RecordedHost::sets[0], std::make_pair(std::string("PRINT_MESSAGE"), std::string(80, 'm')));
  EXPECT_EQ(RecordedHost::sets[1], std::make_pair(std::string("CLEAR_SCREEN"), std::string()));
}

TEST_F(ServerFixture, ReadFileCapsAtTheMessageBuffer) {
  dir_.Write("big.bin", std::string(1200000, 'b'));
  uint32_t h = Open("\\big.bin");
  Bytes a = Call(Payload("ReadFile").Number(h).Number(3000000));
  // The result and the count take 4 bytes each ahead of the data. The file has to hold at least
  // this many bytes, or its own end would set the count and the cap would go untested.
  const uint32_t room = static_cast<uint32_t>(ServerEndpoint::bufferSize - 8);
  EXPECT_EQ(ReadBE(a, 0), 1u);
  EXPECT_EQ(ReadBE(a, 4), room);
  EXPECT_EQ(a.size(), 8u + room);
}

}  // namespace
}  // namespace qdx::testing

namespace qdx::testing {
namespace {

// Every command with random argument blocks of every short length and random longer ones: no
// read past the payload (the sanitizer build watches), and every answer fits the buffer.
TEST_F(ServerFixture, RandomArgumentBlocksAreAnsweredSafely) {
  dir_.Write("f.txt", "contents");
  const char* names[] = {"CONNECT", "OpenFile", "CloseFile", "ReadFile", "WriteFile", "ExistFile",
                         "SeekFile", "DeleteFile", "CreateFile", "LengthFile", "TrimFile",
                         "RenameFile", "FindFirstFile", "FindNextFile", "FindClose",
                         "PrintMessage", "GetQdxMaxBuffer", "GetServerVersion",
                         "GetTerminalVersion", "GetFreeSpace", "ClearScreen", "GetFuture",
                         "SetFuture", "Disconnect"};
  // A live handle, so that some random blocks can get past the handle check and reach real file
  // work.
  uint32_t file = Open("\\f.txt");
  // The fixed seed gives the same sequence on each run, so a failure can be reproduced.
  std::mt19937 random(12345);
  for (const char* name : names) {
    for (int trial = 0; trial < 400; ++trial) {
      Payload p(name);
      // The first 40 trials cover lengths 0 to 39 one by one; the remaining 360 take random
      // lengths from 0 to 2999.
      size_t length = trial < 40 ? static_cast<size_t>(trial) : random() % 3000;
      for (size_t i = 0; i < length; ++i) {
        // Mostly bytes that make texts without zeros and handles that may be live.
        uint32_t pick = random() % 10;
        // About one byte in ten is zero, one in ten is the low byte of the live handle, and the
        // rest are lowercase letters.
        p.bytes.push_back(pick == 0 ? 0 : pick == 1 ? static_cast<uint8_t>(file) : static_cast<uint8_t>('a' + random() % 26));
      }
      // The request lies in a heap block of exactly its size, so any read past it is caught.
      std::unique_ptr<uint8_t[]> exact(new uint8_t[p.bytes.size()]);
      std::memcpy(exact.get(), p.bytes.data(), p.bytes.size());
      // Cleared each time, so a request that gets no answer is not judged by the length left from
      // the one before.
      server_->answerLength = 0;
      Dispatch(*server_, exact.get(), static_cast<uint32_t>(p.bytes.size()));
      ASSERT_LE(server_->answerLength, ServerEndpoint::bufferSize) << name;
    }
  }
  // Searches opened by random patterns may stay open from trial to trial, so the table can fill
  // up, but it must not grow past its capacity.
  EXPECT_LE(server_->objects.count(), OpenObjectTable::kCapacity);
}

}  // namespace
}  // namespace qdx::testing
