// Deployment onto a real ce-terminal.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "rapi/scripted_terminal.h"
#include "installer/rapi_fixture.h"

namespace installer::testing {
namespace {

// The terminal's file system is the host folder `root`, so the path \Orvel on the terminal is root
// / "Orvel" here. The tests run a deployment and then inspect its result with ordinary file
// functions. The registry and the started processes are text files in the same folder.
class DeployTest : public RapiFixture {
 protected:
  // Every file of the distribution arrived unchanged in `target` (a host folder).
  void ExpectCopied(const fs::path& target) {
    // Compares only what the listing returns, so an empty distribution passes with nothing
    // compared. Extra files in the target are not noticed; tests that care about them count the
    // files themselves.
    for (const std::string& name : Rapi::ListFilesInDir(dist))
      EXPECT_EQ(ReadFile(target / name), ReadFile(dist / name)) << name;
  }
  // One terminal path per line for each started process. Tests compare the whole text, so a second
  // start would be noticed.
  std::string Processes() { return ReadFile(root / "ce-terminal.processes"); }
  std::string Registry() { return ReadFile(root / "ce-terminal.registry"); }
};

// The client goes to the flash disk when that exists and can be written, and otherwise to a folder
// in the root. A read-only disk must therefore give the same result as an absent one. The RAPI1
// cases expect the same choice over the other kind of link.
TEST_F(DeployTest, ClientFolderFollowsTheFlashDisk) {
  struct Case {
    const char* what;
    bool flashDisk;
    std::vector<std::string> options;
    const char* folder;  // host folder under the root
    const char* client;  // terminal path of the client
  } cases[] = {
      {"flash disk present", true, {}, "FlashDisk/Orvel", "\\FlashDisk\\Orvel\\Orvel.exe"},
      {"flash disk absent", false, {}, "Orvel", "\\Orvel\\Orvel.exe"},
      {"flash disk read-only", true, {"--flash-read-only"}, "Orvel", "\\Orvel\\Orvel.exe"},
      {"RAPI1: CE 5.0 on the WM5-style link", true, {"--os", "5.0"}, "FlashDisk/Orvel", "\\FlashDisk\\Orvel\\Orvel.exe"},
      {"RAPI1: an older device", true, {"--older"}, "FlashDisk/Orvel", "\\FlashDisk\\Orvel\\Orvel.exe"},
      {"RAPI1, flash disk absent", false, {"--os", "5.0"}, "Orvel", "\\Orvel\\Orvel.exe"},
  };
  for (const Case& c : cases) {
    // The terminal's storage is emptied before each case and before the terminal starts, so that
    // folders, registry and process list from the previous case cannot satisfy the checks.
    fs::remove_all(root);
    fs::create_directories(root);
    if (c.flashDisk) fs::create_directories(root / "FlashDisk");
    Distribution(3);
    StartTerminal(c.options);
    Rapi rapi(library.get());
    // The recorder collects positions and bytes, so it is cleared before each deployment.
    bar = {};
    ASSERT_TRUE(rapi.InstallToTSD(dist, bar)) << c.what;
    ExpectCopied(root / c.folder);
    // The shortcut holds the length of the quoted path, a "#" and the quoted path. The client path
    // in the root has 16 characters, and its two quotes make that 18, so the file begins with 18#.
    // On the flash disk it is 26 + 2 = 28.
    EXPECT_EQ(ReadFile(root / "Windows/Desktop/Orvel.lnk"), std::to_string(std::strlen(c.client) + 2) + "#\"" + c.client + "\"")
        << c.what;
    EXPECT_EQ(Processes(), std::string(c.client) + "\n") << c.what;
    EXPECT_EQ(Registry().find("Keys\\112"), std::string::npos) << c.what;
    EXPECT_FALSE(fs::exists(root / c.folder / "test.txt")) << c.what;
    // The deployment has to close its connection itself: `rapi` is still alive here, so its
    // destructor cannot be what ended the session. The wait allows for the terminal logging the
    // end a little later.
    EXPECT_TRUE(terminal->WaitForLog("session 1 closed", std::chrono::seconds(5))) << c.what;
  }
}

// Records every file the deployment creates, then lets the real entry point create it.
std::vector<std::u16string> created;
// The entry point is a plain function pointer, which cannot carry captured state, so the recorder
// and the real function it forwards to live at namespace scope. This must be set before the first
// recorded call.
rapi::CeCreateFileFn realCreateFile = nullptr;
uint32_t RecordingCreateFile(const RapiChar* name, uint32_t access, uint32_t share, void* security, uint32_t creation,
                             uint32_t flags, uint32_t templateFile) {
  created.emplace_back(name);
  return realCreateFile(name, access, share, security, creation, flags, templateFile);
}

// Starts from a folder that already holds a client and a user's file. The old client is 100,000
// bytes long, so if overwriting left its tail in place, the comparison with the new file would
// fail.
TEST_F(DeployTest, SecondInstallationReusesTheFolderAndOverwrites) {
  dir.Write("terminal/FlashDisk/Orvel/Orvel.exe", std::string(100000, 'o'));
  dir.Write("terminal/FlashDisk/Orvel/keep.txt", "user data");
  Distribution(3);
  StartTerminal();
  Rapi rapi(library.get());
  realCreateFile = reinterpret_cast<rapi::CeCreateFileFn>(library->Symbol("CeCreateFile"));
  // From here on file creations go through the recorder, so the real function has to be fetched
  // first.
  rapi.functions().CeCreateFile = RecordingCreateFile;
  created.clear();
  ASSERT_TRUE(rapi.InstallToTSD(dist, bar));
  ASSERT_FALSE(created.empty());
  // The first file made is a small probe in the target folder, which shows whether the folder can
  // be written. It must be gone again afterwards.
  EXPECT_EQ(created.front(), u"\\FlashDisk\\Orvel\\test.txt");
  EXPECT_FALSE(fs::exists(root / "FlashDisk/Orvel/test.txt"));
  ExpectCopied(root / "FlashDisk/Orvel");
  EXPECT_EQ(ReadFile(root / "FlashDisk/Orvel/keep.txt"), "user data");
  EXPECT_FALSE(fs::exists(root / "Orvel"));
}

// The Today entry and the desktop shortcut are alternatives: with the Today key in the registry
// the entry is written and no shortcut appears. There is no FlashDisk folder here, so the client's
// path starts at the root.
TEST_F(DeployTest, TodayKeyWhenTheRegistryHasTodayElseTheShortcut) {
  dir.Write("terminal/ce-terminal.registry", "[HKEY_CURRENT_USER\\Software\\Microsoft\\Today]\n");
  Distribution(3);
  StartTerminal();
  Rapi rapi(library.get());
  ASSERT_TRUE(rapi.InstallToTSD(dist, bar));
  EXPECT_NE(Registry().find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Today\\Keys\\112]\n"
                            "Default\tsz\tOrvel\n"
                            "Open\tsz\t\\Orvel\\Orvel.exe\n"),
            std::string::npos)
      << Registry();
  EXPECT_FALSE(fs::exists(root / "Windows/Desktop/Orvel.lnk"));
  EXPECT_EQ(Processes(), "\\Orvel\\Orvel.exe\n");
}

// A Today entry or shortcut the terminal refused leaves the client unreachable: the install
// has failed, though the files arrived and the client is started.
TEST_F(DeployTest, RefusedTodayEntryOrShortcutFailsTheInstall) {
  // Each case lets the copy succeed and blocks just one later step. A folder stands where the
  // terminal would write its new registry file, or a plain file stands where the Desktop folder
  // should be.
  struct Case {
    const char* what;
    const char* registry;  // the terminal's registry file at the start
    const char* blocker;   // a folder or file where the terminal would write
    bool blockerIsFolder;
  } cases[] = {
      {"Today entry refused", "[HKEY_CURRENT_USER\\Software\\Microsoft\\Today]\n", "ce-terminal.registry.new", true},
      {"shortcut refused", "", "Windows/Desktop", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(root);
    fs::create_directories(root);
    if (*c.registry) dir.Write("terminal/ce-terminal.registry", c.registry);
    if (c.blockerIsFolder) fs::create_directories(root / c.blocker);
    else dir.Write("terminal/" + std::string(c.blocker), "not a folder");
    Distribution(3);
    StartTerminal();
    Rapi rapi(library.get());
    bar = {};
    traces.clear();
    // The steps after the refusal still run: the bar passes 90 and reaches 100, and the client is
    // started. Only the return value and the trace tell of the failure, unlike after a failed
    // copy, where 90 is left out and nothing is started.
    EXPECT_FALSE(rapi.InstallToTSD(dist, bar)) << c.what;
    EXPECT_TRUE(Traced("Не удалось сделать Orvel доступным на КПК")) << c.what;
    ExpectCopied(root / "Orvel");
    EXPECT_EQ(Registry().find("Keys\\112"), std::string::npos) << c.what;
    EXPECT_FALSE(fs::is_regular_file(root / "Windows/Desktop/Orvel.lnk")) << c.what;
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 10, 20, 40, 60, 80, 90, 100})) << c.what;
    EXPECT_EQ(Processes(), "\\Orvel\\Orvel.exe\n") << c.what;
  }
}

// The files share the 60 points between 20 and 80, by whole-number division. Three files get 20
// each, giving 40, 60 and 80. Seven get 8 each and end at 76. With 61 files the share is 0, so the
// bar stays at 20 for all of them and then goes to 90 and 100.
TEST_F(DeployTest, ProgressPositionsFollowTheNumberOfFiles) {
  // Builds a long list from a head, one value repeated, and a tail; for 61 files that is three
  // positions, 61 times 20, and two more.
  auto run = [](std::initializer_list<int> head, int repeat, int value, std::initializer_list<int> tail) {
    std::vector<int> v(head);
    v.insert(v.end(), static_cast<size_t>(repeat), value);
    v.insert(v.end(), tail);
    return v;
  };
  struct Case {
    int files;
    std::vector<int> positions;
  } cases[] = {
      {3, {0, 10, 20, 40, 60, 80, 90, 100}},
      {7, {0, 10, 20, 28, 36, 44, 52, 60, 68, 76, 90, 100}},
      {61, run({0, 10, 20}, 61, 20, {90, 100})},
  };
  for (const Case& c : cases) {
    fs::remove_all(root);
    // The distribution is emptied as well, because the step size depends on the exact number of
    // files in it.
    fs::remove_all(dist);
    fs::create_directories(root);
    Distribution(c.files);
    StartTerminal();
    Rapi rapi(library.get());
    bar = {};
    ASSERT_TRUE(rapi.InstallToTSD(dist, bar)) << c.files;
    EXPECT_TRUE(bar.shown);
    EXPECT_EQ(bar.positions, c.positions) << c.files << " files";
    ExpectBytesRiseToTotal(/*perBlock=*/true);
    EXPECT_EQ(Rapi::ListFilesInDir(root / "Orvel").size(), static_cast<size_t>(c.files));
  }
}

// The shortcut is made before the launch is tried, so it remains although it points to a client
// that is not there. The missing process file shows that nothing was started.
TEST_F(DeployTest, WithoutTheClientEverythingIsCopiedButTheLaunchFails) {
  Distribution(3, /*withClient=*/false);
  StartTerminal();
  Rapi rapi(library.get());
  EXPECT_FALSE(rapi.InstallToTSD(dist, bar));
  ExpectCopied(root / "Orvel");
  EXPECT_TRUE(fs::exists(root / "Windows/Desktop/Orvel.lnk"));
  EXPECT_FALSE(fs::exists(root / "ce-terminal.processes"));
  EXPECT_EQ(bar.positions.back(), 100);
}

// The inner file is left out of the count as well as the copy: two files get 30 points each,
// giving 50 and 80. Had it been counted, the steps would be 20.
TEST_F(DeployTest, SubfoldersAreNotDeployed) {
  Distribution(2);
  dir.Write("Resources/model/sub/inner.txt", "inner");
  StartTerminal();
  Rapi rapi(library.get());
  ASSERT_TRUE(rapi.InstallToTSD(dist, bar));
  EXPECT_FALSE(fs::exists(root / "Orvel/sub"));
  EXPECT_EQ(Rapi::ListFilesInDir(root / "Orvel").size(), 2u);
  EXPECT_EQ(bar.positions, (std::vector<int>{0, 10, 20, 50, 80, 90, 100}));
}

// Only regular files whose names stay names on the terminal travel; the rest is traced.
TEST_F(DeployTest, OnlyPlainRegularFilesAreDeployed) {
  // On the host a backslash, a colon, a question mark or a line break is an ordinary character in
  // a file name. On the terminal a backslash separates folders, so the first of these names would
  // climb out of the target folder.
  Distribution(2);
  dir.Write("outside.txt", "secret");
  struct Odd {
    const char* name;
    bool link;  // a link to a file outside the distribution
  } odd[] = {{"..\\..\\Windows\\evil.exe", false}, {"Sub\\x.txt", false}, {"drive:x", false},
             {"what?.txt", false}, {"line\nbreak", false}, {"link.txt", true}};
  for (const Odd& o : odd) {
    if (o.link) fs::create_symlink(dir / "outside.txt", dist / o.name);
    else dir.Write("Resources/model/" + std::string(o.name), "odd");
  }
  // Opening a pipe for reading waits until somebody opens it for writing. It therefore has to be
  // left out by its type, before any attempt to open it, or the deployment would hang.
  mkfifo((dist / "pipe").c_str(), 0644);
  std::vector<std::string> listed = Rapi::ListFilesInDir(dist);
  // Directory order is not specified, so the list is sorted before it is compared.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"Orvel.exe", "data1.bin"}));
  for (const Odd& o : odd) EXPECT_TRUE(Traced(std::string("Файл пропущен: ") + o.name)) << o.name;
  EXPECT_TRUE(Traced("Файл пропущен: pipe"));

  fs::create_directories(root / "FlashDisk");
  StartTerminal();
  Rapi rapi(library.get());
  ASSERT_TRUE(rapi.InstallToTSD(dist, bar));
  std::vector<std::string> landed;
  // Walks the whole storage of the terminal and not just the target folder, so a file that landed
  // anywhere else would be found. Four files are expected: two copies, the shortcut and the
  // process list.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) landed.push_back(fs::relative(entry.path(), root).string());
  std::sort(landed.begin(), landed.end());
  EXPECT_EQ(landed, (std::vector<std::string>{"FlashDisk/Orvel/Orvel.exe", "FlashDisk/Orvel/data1.bin",
                                              "Windows/Desktop/Orvel.lnk", "ce-terminal.processes"}));

  fs::create_directories(dir / "picked");
  // The copy into a folder must apply the same selection, although a host folder could hold these
  // names.
  EXPECT_TRUE(rapi.CopyDirToFolder(dir / "picked", dist, bar));
  EXPECT_FALSE(fs::exists(dir / "picked/link.txt"));
}

// No distribution is made, so the steps up to 20 run and the bar then jumps straight to 100. The
// session has to be closed on this path too.
TEST_F(DeployTest, EmptyDistributionFailsAndEndsTheConnection) {
  StartTerminal();
  Rapi rapi(library.get());
  EXPECT_FALSE(rapi.InstallToTSD(dist, bar));
  EXPECT_EQ(bar.positions, (std::vector<int>{0, 10, 20, 100}));
  EXPECT_TRUE(Traced("В папке установки нет файлов"));
  EXPECT_FALSE(fs::exists(root / "Windows/Desktop/Orvel.lnk"));
  EXPECT_TRUE(terminal->WaitForLog("session 1 closed", std::chrono::seconds(5)));
}

// An empty file has no block to send, so success cannot depend on a block having been written;
// creating the file is enough.
TEST_F(DeployTest, EmptyFileCountsOnceCreated) {
  Distribution(1);
  dir.Write("Resources/model/empty.dat", "");
  StartTerminal();
  Rapi rapi(library.get());
  EXPECT_TRUE(rapi.InstallToTSD(dist, bar));
  EXPECT_TRUE(fs::exists(root / "Orvel/empty.dat"));
  EXPECT_EQ(fs::file_size(root / "Orvel/empty.dat"), 0u);
}

// Refuses the second block of every file it is given.
int writesSeen = 0;
// The real function and the call counter are at namespace scope for the same reason as the
// recorder above.
rapi::CeWriteFileFn realWriteFile = nullptr;
int32_t SecondBlockFails(uint32_t file, const void* data, uint32_t size, uint32_t* written, void* overlapped) {
  // The count runs over all calls since the test last set it to zero, so calls after the second go
  // through again. That is how the test can tell whether the copy stopped at the failure or
  // carried on.
  if (++writesSeen == 2) {
    *written = 0;
    // Zero is the failure answer. No error code is set with it, which is why the message expected
    // below says that the terminal gave no reason.
    return 0;
  }
  return realWriteFile(file, data, size, written, overlapped);
}

TEST_F(DeployTest, FileStopsAtItsFirstFailedBlockButTheRestIsCopied) {
  // Three full blocks and five bytes take four writes when all goes well, so two writes are still
  // due after the refused one.
  dir.Write("Resources/model/Orvel.exe", std::string(3 * kCopyBlockSize + 5, 'x'));
  StartTerminal();
  Rapi rapi(library.get());
  realWriteFile = reinterpret_cast<rapi::CeWriteFileFn>(library->Symbol("CeWriteFile"));
  rapi.functions().CeWriteFile = SecondBlockFails;
  // The functions are loaded after the replacement was set, and the test relies on the replacement
  // staying in place.
  rapi.LoadRapiFunctions();
  writesSeen = 0;
  EXPECT_FALSE(rapi.CopyFileToTSD(dist / "Orvel.exe", "\\Orvel.exe")) << "connection not open yet";
  ASSERT_TRUE(rapi.RapiConnect(kInstallTimeoutMs));
  writesSeen = 0;
  traces.clear();
  EXPECT_FALSE(rapi.CopyFileToTSD(dist / "Orvel.exe", "\\Orvel.exe"));
  EXPECT_EQ(Traces("Ошибка при копировании файла на КПК"), 1);
  EXPECT_EQ(writesSeen, 2) << "the file stops at its first failed block";
  EXPECT_FALSE(fs::exists(root / "Orvel.exe")) << "the block that arrived does not stay under the file's name";
  // Two copies have failed by now, but only one cause is expected: the attempt without a
  // connection leaves none in the list.
  ASSERT_EQ(rapi.failures().size(), 1u);
  EXPECT_EQ(rapi.failures()[0], "error writing '\\Orvel.exe' on " + TerminalNamed() +
                                    ": the terminal gave no reason");

  // Counting starts again, so the second block of this deployment fails. With one file the step is
  // 60, so the bar goes from 20 to 80, and 90 is missing because the shortcut step is not reached.
  writesSeen = 0;
  EXPECT_FALSE(rapi.InstallToTSD(dist, bar));
  EXPECT_EQ(bar.positions, (std::vector<int>{0, 10, 20, 80, 100})) << "no shortcut step";
  EXPECT_FALSE(fs::exists(root / "Windows/Desktop/Orvel.lnk"));
  EXPECT_FALSE(fs::exists(root / "ce-terminal.processes"));
}

// Writes go behind their answers, so a refused block may be told by a later write or only by
// the close; either way the file, and with it the deployment, has failed.
TEST_F(DeployTest, BlockRefusedBehindTheWritesFailsTheDeployment) {
  using rapi::testing::ScriptedTerminal;
  // Five full blocks and five bytes make six writes. Refusing the sixth leaves no later write that
  // could report it, so the close has to. Refusing the second, with the window set to 16384, lets
  // a following write report it.
  dir.Write("Resources/model/Orvel.exe", std::string(5 * kCopyBlockSize + 5, 'x'));
  struct Case {
    const char* what;
    const char* window;
    int refusedWrite;  // of 6
  } cases[] = {{"told by the close", "", 6}, {"told by a later write", "16384", 2}};
  for (const Case& c : cases) {
    // Each case has its own device name, made from its index, so waiting for the second terminal
    // cannot be satisfied by the listing of the first.
    const std::string name = "scripted-" + std::to_string(&c - cases);
    ScriptedTerminal scripted({c.refusedWrite, ScriptedTerminal::Fault::Refuse, std::chrono::milliseconds(0), {}}, {},
                              Rig().wm5Endpoint(), name);
    ASSERT_TRUE(scripted.plugged() && Rig().WaitListed(name, "connected"));
    ce::testing::ScopedEnv at(rapi::kRapiDeviceVariable, name);
    // The variable is set only when the case names a window, yet it must stay set until the end of
    // the loop body. An optional gives it that lifetime, which a local inside the if would not.
    std::optional<ce::testing::ScopedEnv> behind;
    if (*c.window) behind.emplace(rapi::kRapiWriteBehindVariable, c.window);
    Rapi rapi(library.get());
    traces.clear();
    bar = {};
    EXPECT_FALSE(rapi.InstallToTSD(dist, bar)) << c.what;
    EXPECT_TRUE(Traced("Ошибка при копировании файла на КПК")) << c.what;
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 10, 20, 80, 100})) << c.what;
    // The scripted terminal's record is taken after joining it, once it has finished adding to it.
    const ScriptedTerminal::Seen& seen = scripted.Join();
    for (auto op : {rapi::wire::Call::SHCreateShortcut, rapi::wire::Call::CreateProcess, rapi::wire::Call::RegCreateKeyEx})
      EXPECT_EQ(std::count(seen.ops.begin(), seen.ops.end(), op), 0) << c.what << ": nothing after a failed copy";
    // The file must be closed exactly once, also when the close itself is what brought the bad
    // news.
    EXPECT_EQ(seen.closed.size(), 1u) << c.what;
  }
}

// A terminal unplugged in the middle of a file: that file stops with one trace, each later
// file fails once at its creation, and nothing more is read.
TEST_F(DeployTest, UnpluggedTerminalTracesOncePerFile) {
  using rapi::testing::ScriptedTerminal;
  // The connection drops at the third write. One trace is expected for the file under way and one
  // for each of the two that can no longer be created.
  dir.Write("Resources/model/Orvel.exe", std::string(20 * kCopyBlockSize, 'x'));
  dir.Write("Resources/model/data1.bin", std::string(3 * kCopyBlockSize, 'y'));
  dir.Write("Resources/model/data2.bin", "z");
  ScriptedTerminal scripted({3, ScriptedTerminal::Fault::HangUp, std::chrono::milliseconds(0), {}}, {},
                            Rig().wm5Endpoint(), "scripted");
  ASSERT_TRUE(scripted.plugged() && Rig().WaitListed("scripted", "connected"));
  ce::testing::ScopedEnv at(rapi::kRapiDeviceVariable, "scripted");
  Rapi rapi(library.get());
  EXPECT_FALSE(rapi.InstallToTSD(dist, bar));
  EXPECT_EQ(Traces("Ошибка при копировании файла на КПК"), 1) << ::testing::PrintToString(traces);
  EXPECT_EQ(Traces("Не удалось создать файл на КПК"), 2) << ::testing::PrintToString(traces);
  // Writes run ahead of their answers, so several blocks may be read before the loss is noticed.
  // That is why this is an upper limit and not an exact count.
  EXPECT_LE(bar.bytes.size(), 20u) << "files that could not be made are not read";
  EXPECT_EQ(bar.positions.back(), 100);
}

// Covers both ends of a copy: a source that cannot be opened on the host, and a target that the
// read-only disk refuses to create. After both failures the same connection still copies a file.
TEST_F(DeployTest, CopyFileFailuresAreTracedAndReported) {
  fs::create_directories(root / "FlashDisk");
  dir.Write("Resources/model/a.txt", "a");
  dir.Write("Resources/model/big.bin", std::string(20 * kCopyBlockSize, 'b'));
  StartTerminal({"--flash-read-only"});
  Rapi rapi(library.get());
  rapi.LoadRapiFunctions();
  ASSERT_TRUE(rapi.RapiConnect(kInstallTimeoutMs));
  EXPECT_FALSE(rapi.CopyFileToTSD(dist / "missing.txt", "\\missing.txt"));
  EXPECT_TRUE(Traced("Не удалось открыть файл"));
  traces.clear();
  size_t blocksSent = 0;
  // The source is 20 blocks long, so a copy that went on reading after the refused creation would
  // call the callback.
  EXPECT_FALSE(rapi.CopyFileToTSD(dist / "big.bin", "\\FlashDisk\\big.bin", [&](size_t) { ++blocksSent; }));
  EXPECT_EQ(traces, std::vector<std::string>{FrameTrace("Не удалось создать файл на КПК")}) << "one trace, no block";
  EXPECT_EQ(blocksSent, 0u);
  EXPECT_TRUE(rapi.CopyFileToTSD(dist / "a.txt", "\\a.txt"));
  EXPECT_EQ(ReadFile(root / "a.txt"), "a");
}

TEST_F(DeployTest, MissingEntryPointsFailTheRoutinesThatNeedThem) {
  Distribution(3);
  StartTerminal();
  {
    // The partial library hides the named function. It is declared before `rapi`, which receives a
    // pointer to it, so it is destroyed after it. The braces end both before the next library is
    // tried.
    PartialModule partial(*library, {"CeCreateProcess"});
    Rapi rapi(&partial);
    EXPECT_FALSE(rapi.InstallToTSD(dist, bar));
    ExpectCopied(root / "Orvel");
    // The files themselves count as good, since the missing function is needed only for the
    // launch, which comes after them.
    EXPECT_EQ(bar.files, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(Traced("В библиотеке Remote API нет функции CeCreateProcess"));
  }
  {
    PartialModule partial(*library, {"CeWriteFile"});
    Rapi rapi(&partial);
    bar = {};
    EXPECT_FALSE(rapi.InstallToTSD(dist, bar));
    // Each of the three files is still tried and moves the bar, though none can be written. The
    // shortcut step at 90 is then left out.
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 10, 20, 40, 60, 80, 100}));
    EXPECT_EQ(bar.files, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(Traced("В библиотеке Remote API нет функции CeWriteFile"));
  }
}

TEST_F(DeployTest, RemovableModelCopiesIntoThePickedFolder) {
  Distribution(3);
  dir.Write("Resources/model/sub/inner.txt", "inner");
  fs::create_directories(dir / "picked");
  fs::create_directories(dir / "drive");
  // The old file is longer than the new one, so bytes left over from it would make the comparison
  // fail.
  dir.Write("drive/Orvel.exe", "old and longer than the new one");
  struct Case {
    const char* what;
    fs::path picked;
  } cases[] = {{"ordinary folder", dir / "picked"}, {"root-like folder ending with a separator", (dir / "drive").string() + "/"}};
  // Copying into a folder needs no terminal, so no library is given.
  Rapi rapi(nullptr);
  for (const Case& c : cases) {
    bar = {};
    EXPECT_TRUE(rapi.CopyDirToFolder(c.picked, dist, bar)) << c.what;
    // The same shares as for a terminal, but without 90, since a folder copy has no shortcut or
    // Today entry to make.
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 10, 20, 40, 60, 80, 100})) << c.what;
    ExpectBytesRiseToTotal(/*perBlock=*/true);
    ExpectCopied(c.picked);
    EXPECT_FALSE(fs::exists(c.picked / "sub")) << c.what;
  }
  bar = {};
  EXPECT_FALSE(rapi.CopyDirToFolder(dir / "no-such-folder", dist, bar));
  EXPECT_EQ(bar.positions.back(), 100);
  // A distribution without files is a failure here as well, not an empty success.
  EXPECT_FALSE(rapi.CopyDirToFolder(dir / "picked", dir / "empty-dist", bar));
}

// The picked folder is the user's drive: a link planted in it is replaced by the file, never
// followed, and nothing outside the folder is written.
TEST_F(DeployTest, RemovableModelReplacesLinksInThePickedFolder) {
  // The three links cover a target that is a file, one that is a folder and one that does not
  // exist. Writing through them would change the first, put something into the second or create
  // the third.
  Distribution(3);
  fs::path picked = dir / "picked", outside = dir / "outside";
  fs::create_directories(picked);
  fs::create_directories(outside / "folder");
  dir.Write("outside/victim.txt", "keep");
  fs::create_symlink(outside / "victim.txt", picked / "Orvel.exe");
  fs::create_symlink(outside / "folder", picked / "data1.bin");
  fs::create_symlink(outside / "new.txt", picked / "data2.bin");
  Rapi rapi(nullptr);
  EXPECT_TRUE(rapi.CopyDirToFolder(picked, dist, bar));
  for (const char* name : {"Orvel.exe", "data1.bin", "data2.bin"}) {
    // symlink_status looks at the entry itself. Asking about the path directly would follow a link
    // and be satisfied by a regular file behind it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(picked / name))) << name;
    EXPECT_EQ(ReadFile(picked / name), ReadFile(dist / name)) << name;
  }
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "keep");
  EXPECT_TRUE(fs::is_empty(outside / "folder"));
  // Nothing may have appeared at the missing target, not even a link, which exists() on the plain
  // path would overlook if it led nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "new.txt")));
  std::vector<std::string> left = Rapi::ListFilesInDir(picked);
  EXPECT_EQ(left.size(), 3u) << "no file beside the copies";
}

// A file the terminal will not create is named with the terminal's own reason, and the rest
// of the distribution still arrives.
TEST_F(DeployTest, FileTheTerminalRefusesIsNamedWithItsReason) {
  // A folder bearing the client's name makes the terminal refuse to create that file, while the
  // other file has nothing in its way.
  Distribution(2);
  fs::create_directories(root / "FlashDisk/Orvel/Orvel.exe");  // a folder where the client goes
  StartTerminal();
  Rapi rapi(library.get());
  EXPECT_FALSE(rapi.InstallToTSD(dist, bar));
  ASSERT_FALSE(rapi.failures().empty());
  EXPECT_EQ(rapi.failures()[0], "cannot create regular file '\\FlashDisk\\Orvel\\Orvel.exe' on " + TerminalNamed() + ": Access is denied (error 5)");
  EXPECT_TRUE(fs::is_regular_file(root / "FlashDisk/Orvel/data1.bin"));
}

// Asks to stop once `afterBlocks` blocks have gone.
class StoppingProgress : public RecordingProgress {
 public:
  // The limit is a number of blocks over the whole deployment, not per file.
  explicit StoppingProgress(size_t afterBlocks) : afterBlocks_(afterBlocks) {}
  bool StopRequested() override {
    ++asked;
    // The recorder's list of byte reports grows with the blocks, so its length tells how many have
    // gone. Once the limit is reached the answer stays yes.
    return bytes.size() >= afterBlocks_;
  }
  int asked = 0;

 private:
  size_t afterBlocks_;
};

// Three files of four blocks each; a stop after the first, a middle and a late block ends the
// deployment at the next block: the file under way is gone from the terminal, the files before it
// are whole, nothing later is copied, made or started.
TEST_F(DeployTest, StopEndsAtTheNextBlockAndDeletesTheFileUnderWay) {
  // Each file is filled with the first letter of its name, so mixed-up contents would be noticed.
  for (const char* name : {"a.bin", "b.bin", "Orvel.exe"})
    dir.Write(std::string("Resources/model/") + name, std::string(4 * kCopyBlockSize, name[0]));
  // The test takes the order from the same listing function, because directory order is not fixed
  // and the checks need to know which file was under way.
  const std::vector<std::string> order = Rapi::ListFilesInDir(dist);
  ASSERT_EQ(order.size(), 3u);
  fs::create_directories(root / "FlashDisk");
  StartTerminal();
  for (size_t after : {size_t{1}, size_t{6}, size_t{11}}) {
    SCOPED_TRACE(after);
    // One terminal serves all three stops, so the target folder is removed before each of them.
    fs::remove_all(root / "FlashDisk/Orvel");
    StoppingProgress stopping(after);
    Rapi rapi(library.get());
    EXPECT_FALSE(rapi.InstallToTSD(dist, stopping));
    EXPECT_TRUE(rapi.stopped());
    EXPECT_EQ(stopping.bytes.size(), after) << "no block after the stop";
    // Blocks 1 to 4 belong to file 0, 5 to 8 to file 1 and 9 to 12 to file 2. Stops after 1, 6 and
    // 11 blocks therefore give 0, 1 and 2, which is also the number of files that were finished.
    size_t underWay = (after - 1) / 4;
    for (size_t i = 0; i < order.size(); ++i) {
      fs::path copy = root / "FlashDisk/Orvel" / order[i];
      if (i < underWay) {
        EXPECT_EQ(ReadFile(copy), ReadFile(dist / order[i])) << order[i];
      } else {
        EXPECT_FALSE(fs::exists(copy)) << order[i];
      }
    }
    EXPECT_EQ(stopping.files.size(), underWay) << "the file under way is not counted";
    // A stopped deployment must not show 100, which a failed one does reach.
    EXPECT_EQ(std::count(stopping.positions.begin(), stopping.positions.end(), 100), 0);
    EXPECT_FALSE(fs::exists(root / "Windows/Desktop/Orvel.lnk"));
    EXPECT_FALSE(fs::exists(root / "ce-terminal.processes"));
  }
}

// The removable model's copy stops the same way: the file under way, written beside its name,
// is removed; an older file of that name keeps its content.
TEST_F(DeployTest, StopDuringTheFolderCopyLeavesTheOldFileOrNothing) {
  for (const char* name : {"a.bin", "b.bin"})
    dir.Write(std::string("Resources/model/") + name, std::string(3 * kCopyBlockSize, name[0]));
  const std::vector<std::string> order = Rapi::ListFilesInDir(dist);
  fs::path picked = dir / "stick";
  // With three blocks per file, 1 stops inside the first file and 5 inside the second. At 3 all
  // blocks of the first file have gone, but the stop comes before the file receives its name.
  for (size_t after : {size_t{1}, size_t{3}, size_t{5}}) {
    SCOPED_TRACE(after);
    fs::remove_all(picked);
    fs::create_directories(picked);
    // The older file has the name of the second entry, which none of the three stops lets finish,
    // so it must read "old" each time.
    dir.Write("stick/" + order[1], "old");
    StoppingProgress stopping(after);
    Rapi rapi(nullptr);
    EXPECT_FALSE(rapi.CopyDirToFolder(picked, dist, stopping));
    EXPECT_TRUE(rapi.stopped());
    EXPECT_EQ(stopping.bytes.size(), after);
    std::vector<std::string> left;
    // Lists the folder directly, without the selection that ListFilesInDir makes, so a leftover
    // working file of any name would be seen.
    for (const auto& entry : fs::directory_iterator(picked)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{order[1]};
    // Only the stop after five blocks leaves the first file complete under its own name.
    if (after > 3) expected.push_back(order[0]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << "nothing beside the names";
    EXPECT_EQ(ReadFile(picked / order[1]), "old");
  }
}

// A write the drive refuses names the file as the user knows it, the folder and the reason, and
// leaves the older file and nothing beside it.
TEST_F(DeployTest, FolderCopyFailureNamesFileAndReason) {
  // One file is far above the limit set below and the other far under it, so one copy fails and
  // the other succeeds in the same run.
  dir.Write("Resources/model/data.bin", std::string(1000000, 'd'));
  dir.Write("Resources/model/Orvel.exe", "client");
  fs::path picked = dir / "stick";
  fs::create_directories(picked);
  dir.Write("stick/data.bin", "old");
  Rapi rapi(nullptr);
  struct rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  // A drive that takes 61,440 bytes: writes beyond fail as a full one would.
  pid_t pid = fork();
  // The limit is set in a child process, so it cannot affect the test program or the tests that
  // follow.
  if (pid == 0) {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with "File too large", which the copy can then report.
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard one keeps its former value.
    struct rlimit small{61440, previous.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    bool ok = rapi.CopyDirToFolder(picked, dist, bar);
    std::string causes;
    for (const std::string& f : rapi.failures()) causes += f + "\n";
    // The child's memory is its own, so the causes go back to the parent through a file, which is
    // short enough for the limit.
    dir.Write("causes.txt", causes);
    // _exit leaves without running destructors, so the child does not remove the temporary folder
    // the parent still needs. Code 3 stands for the expected failure and 0 for an unexpected
    // success.
    _exit(ok ? 0 : 3);
  }
  int status = 0;
  // The parent waits before it looks at the folder, so the child has finished writing.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(ReadFile(dir / "causes.txt"),
            "error writing '" + (picked / "data.bin").string() + "': File too large\n");
  EXPECT_EQ(ReadFile(picked / "data.bin"), "old");
  EXPECT_EQ(ReadFile(picked / "Orvel.exe"), "client");
  // Two entries are the old data file and the new client; a third would be the unfinished copy
  // left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(picked), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace installer::testing
