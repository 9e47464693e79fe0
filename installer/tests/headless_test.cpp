// orvel-installer as a user runs it: its own process, its catalogue beside it, a real ce-terminal.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/xml_helper.h"
#include "ce/child_process.h"
#include "ce/code_page.h"
#include "installer/install_workflow.h"
#include "installer/installer_on_terminal.h"
#include "installer/rapi_fixture.h"

namespace installer::testing {
namespace {

// What one finished run leaves: its exit code and its two output streams. They are kept apart
// because the tests hold standard output to an exact text and look for causes and traces on
// standard error.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Tests take one of two installers: the built one with the sample catalogue beside it, or a
// private copy from InstallerWith when the catalogue, the model files or the library must differ.
// Terminal state comes from the fixture, whose `root` is the terminal's file tree seen from this
// machine.
class HeadlessTest : public RapiFixture {
 protected:
  // Runs `program` with `args` to its end.
  Outcome Exec(const fs::path& program, std::vector<std::string> args) {
    // The program's own path has to be the first argument, so it goes in before the list is moved
    // into the child.
    args.insert(args.begin(), program.string());
    ce::testing::Child child(std::move(args));
    // The wait comes before out and err are read, so both are taken from a run that has ended.
    int code = child.Wait();
    return {code, child.out, child.err};
  }

  // A copy of the installer in its own folder, with `catalogue` as its MenuRes.xml.
  fs::path InstallerWith(const std::string& catalogue, bool withLibrary = true) {
    // Overwriting lets one test call this again with another catalogue. Nothing is removed,
    // though: an empty `catalogue` leaves an earlier MenuRes.xml in place, and withLibrary=false
    // leaves out the copying, not a library that a previous call put there.
    fs::path home = dir / "installer";
    fs::create_directories(home / "Resources");
    fs::copy_file(ORVEL_INSTALLER_PATH, home / "orvel-installer", fs::copy_options::overwrite_existing);
    if (withLibrary) fs::copy_file(RAPI_LIBRARY_PATH, home / "librapi.so", fs::copy_options::overwrite_existing);
    if (!catalogue.empty()) dir.Write("installer/Resources/MenuRes.xml", catalogue);
    return home / "orvel-installer";
  }
};

// One row per line, fields split by tabs. The row of V3 Beta ends in a tab because its folder is
// empty; the failure test uses that model to reach kNoFolderText.
const char* kSampleListing =
    "maker\tKestrel Data\nmaker\tНорд-Скан\nmaker\tVireo\n"
    "model\tKestrel Data\tK-10\tKestrel\nmodel\tKestrel Data\tK-20 Pro\tKestrel\n"
    "model\tНорд-Скан\tНС-300\tNordScan\nmodel\tНорд-Скан\tНС-500\tNordScan\nmodel\tНорд-Скан\tDT-970\tDT970\n"
    "model\tVireo\tV1\tVireo\nmodel\tVireo\tV2 Rugged\tVireo\nmodel\tVireo\tV3 Beta\t\n"
    "banner\t5\t\t\n"
    "banner\tBanner\\banner1.bmp\tBanner\\banner1_hover.bmp\thttps://orvel.example/scanner\n"
    "banner\tBanner\\banner2.bmp\tBanner\\banner2_hover.bmp\thttps://orvel.example/cloud\n";

TEST_F(HeadlessTest, ListsTheSampleCatalogueBesideTheBuild) {
  Outcome r = Exec(ORVEL_INSTALLER_PATH, {"--list"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kSampleListing);
  // Every model of the sample but the last has a distribution folder with the client in it.
  fs::path resources = fs::path(ORVEL_INSTALLER_PATH).parent_path() / "Resources";
  for (const char* folder : {"Kestrel", "NordScan", "DT970", "Vireo"})
    EXPECT_TRUE(fs::is_regular_file(resources / folder / "Orvel.exe")) << folder;
}

TEST_F(HeadlessTest, ListsCataloguesInTheirOwnEncodings) {
  std::string sample = ReadFile(fs::path(ORVEL_INSTALLER_PATH).parent_path() / "Resources/MenuRes.xml");
  // Drops the XML declaration so that each case can put its own in front. The sample has to have
  // one: without "?>" the search gives npos, and adding 2 wraps to 1, which would cut a single
  // character.
  std::string body = sample.substr(sample.find("?>") + 2);
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a lambda that
  // returns a string. A failed conversion is reported and the test goes on with empty text.
  auto encode = [](const char* to, const std::string& text) {
    ce::TextConverter converter("UTF-8", to);
    std::optional<std::string> bytes = converter.Convert(text);
    EXPECT_TRUE(bytes.has_value()) << to;
    return bytes.value_or("");
  };
  std::vector<std::pair<const char*, std::string>> cases;
  // The declaration is plain ASCII, which has the same bytes in windows-1251, so only the body
  // needs converting.
  cases.emplace_back("windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + encode("CP1251", body));
  // Here the declaration is converted along with the body, as in UTF-16 even ASCII takes two
  // bytes. The byte-order mark is already in its final bytes and goes in front unconverted.
  cases.emplace_back("UTF-16LE", "\xFF\xFE" + encode("UTF-16LE", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body));
  for (const auto& [what, bytes] : cases) {
    Outcome r = Exec(InstallerWith(bytes), {"--list"});
    EXPECT_EQ(r.code, 0) << what << r.err;
    EXPECT_EQ(r.out, kSampleListing) << what;
  }
}

TEST_F(HeadlessTest, CatalogueFailuresPrintTheirTextAndPathAfterWhatWasListed) {
  const fs::path path = dir / "installer/Resources/MenuRes.xml";
  const std::string quoted = "'" + path.string() + "'";
  // Well-formed XML that lacks only its banners: the maker and model rows are out before the
  // failure is met, so standard output is not empty although the code is 2.
  Outcome noBanners = Exec(InstallerWith("<MenuRes><ComboBoxBrend><Item name=\"A\"><ComboBoxModel name=\"M\" "
                                     "DistrPatch=\"f\"/></Item></ComboBoxBrend></MenuRes>"),
                       {"--list"});
  EXPECT_EQ(noBanners.code, 2);
  EXPECT_EQ(noBanners.out, "maker\tA\nmodel\tA\tM\tf\n");
  EXPECT_EQ(noBanners.err,
            std::string(kCatalogueInvalidText) + "\norvel-installer: " + quoted + " has no BannerList under MenuRes\n");

  // XML that breaks off gives no rows at all, not even a partial list, and a different text from
  // the one for a missing element.
  Outcome broken = Exec(InstallerWith("<MenuRes><ComboBoxBrend>"), {"--list"});
  EXPECT_EQ(broken.code, 2);
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err, std::string(kCatalogueMissingText) + "\norvel-installer: " + quoted +
                            " is not well-formed XML (or its entities expand too far)\n");

  fs::remove(path);
  // Runs the copy left by the calls above, now without its catalogue. The code is 2 and not the 64
  // of an unknown model, so the unreadable catalogue is reported before the model name is judged.
  Outcome missing = Exec(dir / "installer/orvel-installer", {"--install", "K-10"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, std::string(kCatalogueMissingText) + "\norvel-installer: cannot read " + quoted +
                             ": No such file or directory\n");
}

TEST_F(HeadlessTest, InstallsAModelOntoTheTerminal) {
  // RAPI2 (WM6), RAPI1 on the WM5-style link (CE 5.0), and an older device (RAPI1).
  for (const std::vector<std::string>& terminalOptions :
       {std::vector<std::string>{}, std::vector<std::string>{"--os", "5.0"}, std::vector<std::string>{"--older"}}) {
    SCOPED_TRACE(::testing::PrintToString(terminalOptions));
    // Each round starts from an empty terminal; files or a launch line from the round before could
    // otherwise satisfy the checks below. The FlashDisk folder decides where the client goes: the
    // failure test makes none and finds it under \Orvel.
    fs::remove_all(root);
    fs::create_directories(root / "FlashDisk");
    StartTerminal(terminalOptions);
    Outcome r = Exec(ORVEL_INSTALLER_PATH, {"--install", "НС-300"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kInstallingText) + "\n" + kInstalledText + "\n");
    // Standard error is a file here: no progress line, and the traces a log keeps.
    EXPECT_EQ(r.err, FrameTrace("ТСД Доступен") + "\n");
    fs::path resources = fs::path(ORVEL_INSTALLER_PATH).parent_path() / "Resources/NordScan";
    // The names come from the distribution folder itself, so a file added to the sample is
    // compared without a change here.
    for (const std::string& name : Rapi::ListFilesInDir(resources))
      EXPECT_EQ(ReadFile(root / "FlashDisk/Orvel" / name), ReadFile(resources / name)) << name;
    // The log gains a line with each start, so comparing the whole file also shows that the client
    // was started just once.
    EXPECT_EQ(ReadFile(root / "ce-terminal.processes"), "\\FlashDisk\\Orvel\\Orvel.exe\n");
  }
}

// The pieces a console shows on a line: split where the cursor goes back to the line's start,
// the clearing of the rest of the line left out.
std::vector<std::string> Pieces(const std::string& screen) {
  // Starts with one empty piece so that back() is valid, and opens a new one only after a piece
  // with text, so "\r\n" does not make two. "ab\r\033[Kcd\r\n" gives "ab", "cd" and a last empty
  // piece.
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen.compare(i, 3, "\033[K") == 0) {
      // The sequence has three characters: two are skipped here and the third by the loop's own
      // step.
      i += 2;
    } else if (screen[i] == '\r' || screen[i] == '\n') {
      if (!pieces.back().empty()) pieces.emplace_back();
    } else {
      pieces.back() += screen[i];
    }
  }
  return pieces;
}

// Counts the bytes that do not continue a UTF-8 character (those not of the form 10xxxxxx), taking
// one column per character. "НС-300" has 8 bytes but 6 columns. Wide or combining characters would
// be miscounted.
size_t Columns(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The search resumes one character after each hit, so overlapping hits count too: ">>>>" is found
// twice in five such signs.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// At 40 and 120 columns: one progress line redrawn in place, never into the last column (so
// nothing wraps), with bytes and time, ended once; the outcome said once after it.
TEST_F(HeadlessTest, ProgressLineFitsTheConsoleAndEndsOnce) {
  StartTerminal();
  uint64_t total = 0;
  fs::path resources = fs::path(ORVEL_INSTALLER_PATH).parent_path() / "Resources/NordScan";
  for (const std::string& name : Rapi::ListFilesInDir(resources)) total += fs::file_size(resources / name);
  // The text expected below is the plain number followed by " B". A larger sample would be shown
  // in another unit, so the test stops here instead of failing on each width.
  ASSERT_LT(total, 1024u) << "the sample's size is shown in bytes";
  const std::string bytes = std::to_string(total) + " B";
  for (unsigned short columns : {40, 120}) {
    SCOPED_TRACE(columns);
    TerminalScreen run = RunInstallerOnTerminal(ORVEL_INSTALLER_PATH, {"--install", "НС-300"}, columns);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.screen;
    std::vector<std::string> pieces = Pieces(run.screen);
    for (const std::string& piece : pieces) EXPECT_LT(Columns(piece), columns) << piece;
    EXPECT_EQ(Count(run.screen, kInstalledText), 1u) << run.screen;
    EXPECT_EQ(Count(run.screen, ">>>>"), 0u) << "no traces on a console unless asked for\n" << run.screen;
    // The piece just before the outcome is the progress line as last drawn. The assertion keeps
    // `last - 1` inside the vector; an outcome that is missing altogether has already been
    // reported by the count above.
    auto last = std::find(pieces.begin(), pieces.end(), kInstalledText);
    ASSERT_NE(last, pieces.begin()) << run.screen;
    const std::string& finished = *(last - 1);
    EXPECT_EQ(finished.rfind("НС-300 ", 0), 0u) << finished;
    EXPECT_NE(finished.find("100% " + bytes), std::string::npos) << finished;
    // Only the beginning of the time is matched, as its last digit differs from run to run.
    EXPECT_NE(finished.find(" in 0:0"), std::string::npos) << finished;
    // The bar and the rate are demanded at 120 columns only; at 40 the name, percentage, bytes and
    // time are enough.
    if (columns == 120) {
      EXPECT_NE(finished.find("] 100% " + bytes + " "), std::string::npos) << "a bar: " << finished;
      EXPECT_NE(finished.find("/s in 0:0"), std::string::npos) << "the rate: " << finished;
    }
    // Redraws go back with a carriage return alone, so a progress line ended twice or a stray
    // message would show as an extra newline.
    EXPECT_EQ(Count(run.screen, "\n"), 3u) << "the installing text, the progress line and the outcome\n" << run.screen;
  }
}

// Traces on a console: hidden unless -v or ORVEL_VERBOSE asks, each then on a line of its own;
// a quiet failure names its cause in one line.
TEST_F(HeadlessTest, TracesOnAConsoleOnlyWhenAskedFor) {
  StartTerminal();
  // The switch wins over the variable: --verbose traces even with ORVEL_VERBOSE at "0". Without a
  // switch, "1" turns traces on, and "0" is as quiet as unset.
  struct Case {
    std::vector<std::string> args;
    const char* variable;  // ORVEL_VERBOSE, "" for unset
    bool traced;
  } cases[] = {{{}, "", false}, {{"-v"}, "", true}, {{"--verbose"}, "0", true}, {{}, "1", true}, {{}, "0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " ORVEL_VERBOSE=" + c.variable);
    ce::testing::ScopedEnv variable(kTraceVariable, c.variable);
    std::vector<std::string> args = {"--install", "K-10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    TerminalScreen run = RunInstallerOnTerminal(ORVEL_INSTALLER_PATH, args, 60);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.screen;
    std::vector<std::string> pieces = Pieces(run.screen);
    // Whole pieces are compared, so a trace glued to the end of a progress line would not count.
    EXPECT_EQ(std::count(pieces.begin(), pieces.end(), FrameTrace("ТСД Доступен")), c.traced ? 1 : 0) << run.screen;
  }

  NoTerminal();
  TerminalScreen quiet = RunInstallerOnTerminal(ORVEL_INSTALLER_PATH, {"--install", "K-10"});
  EXPECT_TRUE(WIFEXITED(quiet.status) && WEXITSTATUS(quiet.status) == 1) << quiet.screen;
  std::vector<std::string> pieces = Pieces(quiet.screen);
  EXPECT_EQ(std::count(pieces.begin(), pieces.end(),
                       "orvel-installer: cannot connect to the terminal: No such terminal is connected to "
                       "this PC (error 55) (Remote API result 0x80004005)"),
            1)
      << quiet.screen;
  EXPECT_EQ(Count(quiet.screen, ">>>>"), 0u) << quiet.screen;
}

TEST_F(HeadlessTest, FailuresEndWithTheirTextAndANonZeroCode) {
  NoTerminal();
  Outcome absent = Exec(ORVEL_INSTALLER_PATH, {"--install", "K-10"});
  EXPECT_EQ(absent.code, 1);
  EXPECT_EQ(absent.out, std::string(kInstallingText) + "\n" + kInstallFailedText + "\n");
  EXPECT_NE(absent.err.find(FrameTrace("ТСД 2Отключился")), std::string::npos) << absent.err;

  // The files arrive, but the terminal refuses the shortcut: no "installed" then.
  dir.Write("terminal/Windows/Desktop", "not a folder");
  StartTerminal();
  Outcome unreachable = Exec(ORVEL_INSTALLER_PATH, {"--install", "K-10"});
  EXPECT_EQ(unreachable.code, 1);
  EXPECT_EQ(unreachable.out, std::string(kInstallingText) + "\n" + kInstallFailedText + "\n");
  // The failed shortcut does not take back the copy: the client stays on the terminal although the
  // run counts as failed.
  EXPECT_TRUE(fs::is_regular_file(root / "Orvel/Orvel.exe"));
  EXPECT_NE(unreachable.err.find("orvel-installer: cannot make '\\Orvel\\Orvel.exe' reachable on " + TerminalNamed() + " (neither the Today entry nor the desktop shortcut was made)\n"),
            std::string::npos)
      << unreachable.err;

  // The terminal is still running, so the failure comes from the model's empty folder alone. It is
  // found before the installing text is printed, hence the empty standard output.
  Outcome noFolder = Exec(ORVEL_INSTALLER_PATH, {"--install", "V3 Beta"});
  EXPECT_EQ(noFolder.code, 1);
  EXPECT_EQ(noFolder.out, "");
  EXPECT_EQ(noFolder.err, std::string(kNoFolderText) + "\n");

  // The copy gets the full sample catalogue, so the library is the one thing it lacks. This is the
  // test's first call of InstallerWith, so no earlier call has left a library there.
  Outcome noLibrary = Exec(InstallerWith(ReadFile(fs::path(ORVEL_INSTALLER_PATH).parent_path() / "Resources/MenuRes.xml"),
                                     /*withLibrary=*/false),
                       {"--install", "K-10"});
  EXPECT_EQ(noLibrary.code, 1);
  EXPECT_EQ(noLibrary.err.rfind(kNoRapiText, 0), 0u) << noLibrary.err;
}

// A model name the catalogue does not hold is the user's typing error, whatever the terminal.
TEST_F(HeadlessTest, UnknownModelIsAnArgumentError) {
  StartTerminal();
  // HC-300 is typed in Latin letters while the catalogue's НС-300 is Cyrillic: alike on screen,
  // different in bytes, so it is unknown. An empty name is answered in the same way, quoted as "".
  struct Case {
    const char* command;
    const char* model;
  } cases[] = {{"--check", "HC-300"}, {"--install", "HC-300"}, {"--check", "Nothing"}, {"--install", ""}};
  for (const Case& c : cases) {
    Outcome run = Exec(ORVEL_INSTALLER_PATH, {c.command, c.model});
    SCOPED_TRACE(std::string(c.command) + " " + c.model);
    EXPECT_EQ(run.code, 64);
    EXPECT_EQ(run.out, "");
    // A single line of error also means that no Remote API trace was written.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(std::string("\"") + c.model + "\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--list"), std::string::npos) << run.err;
  }
  EXPECT_EQ(Exec(ORVEL_INSTALLER_PATH, {"--check", "НС-300"}).code, 0) << "the Cyrillic name is listed";
  // Neither the refused installs nor the successful check may start a program on the terminal.
  EXPECT_FALSE(fs::exists(root / "ce-terminal.processes"));
}

TEST_F(HeadlessTest, RemovableModelGoesIntoTheTargetFolderOnly) {
  fs::create_directories(dir / "drive");
  dir.Write("outside.txt", "keep");
  fs::create_symlink(dir / "outside.txt", dir / "drive/Orvel.exe");  // replaced, never followed
  NoTerminal();  // must not matter
  Outcome r = Exec(ORVEL_INSTALLER_PATH, {"--install", "DT-970", "--target", (dir / "drive").string() + "/"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kInstallingText) + "\n" + kInstalledText + "\n");
  // symlink_status looks at the entry itself. A plain is_regular_file on the path would follow a
  // link to outside.txt and pass even if the link had not been replaced.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "drive/Orvel.exe")));
  EXPECT_EQ(ReadFile(dir / "outside.txt"), "keep");
  EXPECT_EQ(r.err, "") << "no Remote API traces";

  // Code 64 is for a command line that does not make sense, such as a missing target or two
  // commands at once. A well-formed one whose target folder does not exist fails with 1.
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"--install", "DT-970"}, 64},
      {{"--install", "K-10", "--target", dir.path().string()}, 64},
      {{"--install", "DT-970", "--target", (dir / "nowhere").string()}, 1},
      {{"--list", "--install", "K-10"}, 64},
      {{"--bogus"}, 64},
      {{}, 64},
      {{"--help"}, 0},
  };
  for (const Case& c : cases) {
    Outcome run = Exec(ORVEL_INSTALLER_PATH, c.args);
    EXPECT_EQ(run.code, c.code) << ::testing::PrintToString(c.args) << run.err;
    if (c.code != 0) {
      EXPECT_FALSE(run.err.empty());
    }
  }
}

// Runs `program` on a pseudo-terminal of 120 columns and sends `signal` once `trigger` was drawn.
TerminalScreen RunAndSignalAt(const fs::path& program, const std::vector<std::string>& args, const std::string& trigger,
                              int signal) {
  // The whole text is searched, not just the newest row, so a percentage already drawn over still
  // counts. The width of 120 matters: the triggers begin with the bar's closing bracket, which the
  // progress test demands at that width.
  return RunInstallerOnTerminal(
      program.c_str(), args, 120, [&](const std::string& screen) { return screen.find(trigger) != std::string::npos; },
      signal);
}

// Ctrl+C or SIGTERM at 10, 50 and 90 % of a long copy: the copy stops at its next block, the
// file under way is removed from the terminal, nothing is started, the line says so, and the
// next run installs.
TEST_F(HeadlessTest, InterruptedInstallLeavesNoPartialFileOnTheTerminal) {
  fs::path program = InstallerWith(ReadFile(fs::path(ORVEL_INSTALLER_PATH).parent_path() / "Resources/MenuRes.xml"));
  // K-10 takes its files from the Kestrel folder, and InstallerWith copies no distributions, so a
  // small client and a 32 MiB file are made here. The big one keeps the copy under way while the
  // signal arrives.
  dir.Write("installer/Resources/Kestrel/Orvel.exe", "client");
  dir.Write("installer/Resources/Kestrel/big.bin", std::string(32 << 20, 'b'));
  fs::create_directories(root / "FlashDisk");
  StartTerminal();
  ce::testing::ScopedEnv oneWriteAtATime(rapi::kRapiWriteBehindVariable, "0");  // a slower copy
  struct Case {
    const char* at;
    int signal;
    const char* name;
  } cases[] = {{"]  10% ", SIGINT, "SIGINT"}, {"]  50% ", SIGTERM, "SIGTERM"}, {"]  90% ", SIGINT, "SIGINT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    // Clears what the previous round had already copied, so that the checks below speak for this
    // round only.
    fs::remove_all(root / "FlashDisk/Orvel");
    TerminalScreen run = RunAndSignalAt(program, {"--install", "K-10"}, c.at, c.signal);
    // The installer has to handle the signal and exit by itself; a process killed by it would fail
    // here. The code is 128 plus the signal: 130 for SIGINT (2), 143 for SIGTERM (15).
    ASSERT_TRUE(WIFEXITED(run.status)) << run.screen;
    EXPECT_EQ(WEXITSTATUS(run.status), 128 + c.signal) << run.screen;
    EXPECT_NE(run.screen.find(std::string("orvel-installer: interrupted by ") + c.name + "\r\n"), std::string::npos)
        << run.screen;
    EXPECT_NE(run.screen.find("orvel-installer: stopped while copying '\\FlashDisk\\Orvel\\big.bin' on " + TerminalNamed() + "; the partial file was removed"),
              std::string::npos)
        << run.screen;
    EXPECT_NE(run.screen.find(kCancelledText), std::string::npos) << run.screen;
    EXPECT_FALSE(fs::exists(root / "FlashDisk/Orvel/big.bin"));
    EXPECT_FALSE(fs::exists(root / "ce-terminal.processes"));
  }
  // What the last interrupted round left on the terminal is not cleared first: the new run has to
  // cope with it.
  Outcome again = Exec(program, {"--install", "K-10"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(fs::file_size(root / "FlashDisk/Orvel/big.bin"), 32u << 20);
}

// A stick that takes only 61,440 bytes (the file size limit of the child, as a full drive
// would): the old file stays, nothing lies beside it, and the line names file and reason.
TEST_F(HeadlessTest, CopyOntoAFullStickKeepsTheOldFileAndNamesTheCause) {
  fs::path program = InstallerWith(ReadFile(fs::path(ORVEL_INSTALLER_PATH).parent_path() / "Resources/MenuRes.xml"));
  dir.Write("installer/Resources/DT970/Orvel.exe", "client");
  // Far over the child's limit of 61,440 bytes, while the 6 bytes of Orvel.exe fit, so just one of
  // the two files fails.
  dir.Write("installer/Resources/DT970/data.bin", std::string(1000000, 'd'));
  fs::path stick = dir / "stick";
  dir.Write("stick/data.bin", "old");
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    fs::path err = dir / "err.txt";
    // The limit is set in a forked child so that it does not bind the test process, which still
    // has files to write.
    pid_t pid = fork();
    if (pid == 0) {
      // A write past the limit raises SIGXFSZ, which ends a process by default. Ignored, the write
      // fails with "File too large" instead. Both the ignoring and the limit outlast execv and so
      // reach the installer.
      signal(SIGXFSZ, SIG_IGN);
      rlimit small{61440, 61440};
      setrlimit(RLIMIT_FSIZE, &small);
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDERR_FILENO);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      std::vector<std::string> args{program.string(), "--install", "DT-970", "--target", stick.string()};
      // Has to come before the pointers are taken: growing `args` may move its strings and leave
      // `argv` pointing at freed memory.
      if (verbose) args.push_back("-v");
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv failed. _exit skips the exit handlers and buffers inherited from the
      // test runner, and 127 cannot be mistaken for the expected 1.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string said = ReadFile(err);
    EXPECT_NE(said.find("orvel-installer: error writing '" + (stick / "data.bin").string() + "': File too large\n"),
              std::string::npos)
        << said;
    // The message has to name the file the user knows, not a working name containing ".orvel-".
    EXPECT_EQ(said.find(".orvel-"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(stick / "data.bin"), "old");
    EXPECT_EQ(ReadFile(stick / "Orvel.exe"), "client");
    // Exactly data.bin and Orvel.exe: a leftover of the failed write would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(stick), fs::directory_iterator()), 2) << "nothing beside them";
  }
}

}  // namespace
}  // namespace installer::testing
