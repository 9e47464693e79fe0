// The applet's messages, its inquiry record byte by byte, and starting its programs.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "ce/descriptor_io.h"
#include "ce/resources.h"
#include "ce/temp_dir.h"
#include "cpanel/cpl.h"
#include "quorlincpl.h"

namespace {

namespace fs = std::filesystem;
namespace field = cpanel::inquiry;
using Record = std::array<uint8_t, field::kRecordSize>;

// Messages carry the record as an integer in the second parameter, which CPlApplet casts back to a
// byte pointer.
intptr_t Address(Record& record) { return reinterpret_cast<intptr_t>(record.data()); }

TEST(CplAppletTest, InitialiseAndCountAnswerTheSameInAnyOrder) {
  // Repeats, a count ahead of the first initialise and an unhandled 7 in between show that the
  // answers depend on the message alone.
  for (uint32_t message : {2u, 1u, 1u, 2u, 7u, 2u, 1u}) {
    int32_t expected = message == 1 ? 1 : message == 2 ? 2 : 0;
    EXPECT_EQ(CPlApplet(nullptr, message, 0, 0), expected) << "message " << message;
  }
}

TEST(CplAppletTest, OtherMessagesDoNothing) {
  Record record;
  record.fill(0xAB);
  // These reach the default branch. Valid indices and a real record are passed so that a message
  // mistaken for an inquiry would overwrite the 0xAB bytes.
  for (uint32_t message : {0u, 3u, 4u, 6u, 7u, 9u, 0xFFFFFFFFu}) {
    for (intptr_t index : {0, 1}) {
      EXPECT_EQ(CPlApplet(nullptr, message, index, Address(record)), 0) << "message " << message;
    }
  }
  EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xAB; }));
}

// One `text` is enough because each entry's name and description read the same.
struct InquiryCase {
  intptr_t index;
  uint32_t iconId;
  const char16_t* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InquiryCase; without it a failing case would be printed as raw bytes.
void PrintTo(const InquiryCase& c, std::ostream* os) { *os << "entry " << c.index; }

class InquiryTest : public ::testing::TestWithParam<InquiryCase> {};

TEST_P(InquiryTest, FillsTheWideRecordFieldByField) {
  const InquiryCase& c = GetParam();
  Record record;
  // A non-zero filler tells bytes the applet wrote as zero from bytes it left alone.
  record.fill(0xAB);
  ASSERT_EQ(CPlApplet(nullptr, cpanel::kCplNewInquire, c.index, Address(record)), 0);

  // Five 32-bit fields take 20 bytes; the name, info and help-file fields of 32, 64 and 128 UTF-16
  // units take 448 more, 468 in all.
  EXPECT_EQ(field::GetLE32(&record[field::kSizeOffset]), 468u);
  EXPECT_EQ(field::GetLE32(&record[field::kFlagsOffset]), 0u);
  EXPECT_EQ(field::GetLE32(&record[field::kHelpContextOffset]), 0u);
  EXPECT_EQ(field::GetLE32(&record[field::kAppDataOffset]), c.iconId);

  // The record holds a handle, not the icon id, so it is resolved back to the picture before the
  // id is compared.
  const ce::IconResource* icon = ce::ResolveIcon(field::GetLE32(&record[field::kIconOffset]));
  ASSERT_NE(icon, nullptr) << "the icon handle must resolve to the applet's picture";
  EXPECT_EQ(icon->id, c.iconId);
  EXPECT_EQ(icon->pixels.size(), size_t{icon->width} * icon->height);

  EXPECT_EQ(field::GetWide(&record[field::kNameOffset], field::kNameChars), c.text);
  EXPECT_EQ(field::GetWide(&record[field::kInfoOffset], field::kInfoChars), c.text);
  // The help file is an empty string, which still needs its terminator: one UTF-16 unit, two zero
  // bytes.
  EXPECT_EQ(record[field::kHelpFileOffset], 0);
  EXPECT_EQ(record[field::kHelpFileOffset + 1], 0);

  // Each string is NUL-terminated right after its text; the bytes between are the
  // caller's, so the applet must not claim more of the field than it wrote.
  size_t nameEnd = field::kNameOffset + 2 * std::u16string_view(c.text).size();
  EXPECT_EQ(record[nameEnd], 0);
  EXPECT_EQ(record[nameEnd + 1], 0);
  // "KMT Panel" has 9 units, so the text fills 18 bytes of the field, the terminator bytes 18 and
  // 19, and byte 20 must still be the filler.
  EXPECT_EQ(record[nameEnd + 2], 0xAB);
}

INSTANTIATE_TEST_SUITE_P(BothEntries, InquiryTest,
                         ::testing::Values(InquiryCase{0, 105, u"KMT Panel"},
                                           InquiryCase{1, 203, u"Scanner Setting"}));

TEST(CplAppletTest, InquiryOutsideTheTableChangesNothing) {
  Record record;
  record.fill(0xAB);
  // The index is checked before the record's address, so even a null address gives 0 here. -1
  // covers the lower bound, 2 the first index past the end.
  for (intptr_t index : {2, 3, -1, 1000}) {
    EXPECT_EQ(CPlApplet(nullptr, cpanel::kCplNewInquire, index, Address(record)), 0);
    EXPECT_EQ(CPlApplet(nullptr, cpanel::kCplNewInquire, index, 0), 0);
  }
  EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xAB; }));
  // For an index in the table a null record is refused with 1 before anything is written.
  EXPECT_EQ(CPlApplet(nullptr, cpanel::kCplNewInquire, 0, 0), 1) << "no record for a real entry";
  EXPECT_EQ(CPlApplet(nullptr, cpanel::kCplNewInquire, 1, 0), 1);
}

class OpenEntryTest : public ::testing::Test {
 protected:
  // The started programs are detached (double fork); as a subreaper this process gets them
  // back as children, so it can wait for every one of them to have run to its end.
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override {
    WaitForStartedPrograms();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  static void WaitForStartedPrograms() {
    while (ce::RetryOnInterrupt([] { return waitpid(-1, nullptr, 0); }) > 0) {
    }
    EXPECT_EQ(errno, ECHILD);
  }

  // Installs an entry's program on the terminal: a script that leaves a mark.
  fs::path InstallProgram(const std::string& name, mode_t mode) {
    // The mark lies directly under the root, beside the Windows directory, and is named after the
    // program so that each entry can be told apart.
    fs::path mark = root_ / (name + ".ran");
    fs::path program =
        root_.Write("Windows/" + name, "#!/bin/sh\ntouch '" + mark.string() + "'\n");
    // The mode is the caller's choice, which lets a test install a program that cannot be
    // executed.
    chmod(program.c_str(), mode);
    return mark;
  }

  // Must stay declared before `ceRoot_`, whose initializer reads its path; it is also destroyed
  // after it.
  ce::testing::TempDir root_;
  ce::testing::ScopedEnv ceRoot_{"CE_ROOT", root_.path().string()};
};

TEST_F(OpenEntryTest, StartsEachEntrysProgramUnderTheTerminalRoot) {
  fs::path panelMark = InstallProgram("QL40Panel.exe", 0755);
  fs::path scannerMark = InstallProgram("Lumvex.exe", 0755);

  EXPECT_EQ(CPlApplet(nullptr, cpanel::kCplDblClk, 1, 0), 0);
  WaitForStartedPrograms();
  EXPECT_TRUE(fs::exists(scannerMark));
  EXPECT_FALSE(fs::exists(panelMark));
  EXPECT_EQ(CPlApplet(nullptr, cpanel::kCplDblClk, 0, 0), 0);
  WaitForStartedPrograms();
  EXPECT_TRUE(fs::exists(panelMark));
}

TEST_F(OpenEntryTest, MissingOrNotExecutableProgramYieldsOne) {
  EXPECT_EQ(CPlApplet(nullptr, cpanel::kCplDblClk, 0, 0), 1) << "missing program";
  fs::path mark = InstallProgram("Lumvex.exe", 0644);
  EXPECT_EQ(CPlApplet(nullptr, cpanel::kCplDblClk, 1, 0), 1) << "not executable";
  WaitForStartedPrograms();
  EXPECT_FALSE(fs::exists(mark));
}

TEST_F(OpenEntryTest, IndexOutsideTheTableYieldsOneAndStartsNothing) {
  InstallProgram("QL40Panel.exe", 0755);
  InstallProgram("Lumvex.exe", 0755);
  for (intptr_t index : std::initializer_list<intptr_t>{2, -1, 64, INTPTR_MAX}) {
    EXPECT_EQ(CPlApplet(nullptr, cpanel::kCplDblClk, index, 0), 1) << "index " << index;
  }
  WaitForStartedPrograms();
  EXPECT_FALSE(fs::exists(root_ / "QL40Panel.exe.ran"));
  EXPECT_FALSE(fs::exists(root_ / "Lumvex.exe.ran"));
}

// The shipped library's operator, reached by its exported name as an old caller binds it.
TEST(CQuorlinCPLTest, TheExportedAssignmentReturnsTheObjectAssignedTo) {
  void* library = dlopen(QUORLINCPL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Assign = CQuorlinCPL& (*)(CQuorlinCPL*, const CQuorlinCPL&);
  auto assign = reinterpret_cast<Assign>(dlsym(library, "_ZN11CQuorlinCPLaSERKS_"));
  ASSERT_NE(assign, nullptr);
  CQuorlinCPL a, b;
  EXPECT_EQ(&assign(&a, b), &a);
  EXPECT_EQ(&assign(&b, a), &b);
  dlclose(library);
}

}  // namespace
