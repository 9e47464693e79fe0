// The terminal unplugged in the middle of a deployment: ce-terminal stopped between two blocks
// of a file. The install reports failure with the failure text, returns (nothing hangs), and
// the next install, once the terminal is back, succeeds.
#include <chrono>
#include <future>

#include "installer/install_workflow.h"
#include "installer/rapi_fixture.h"

namespace installer::testing {
namespace {

// CeWriteFile wrapped so that the terminal goes away just before block number `cutAt`.
struct Unplug {
  static inline rapi::CeWriteFileFn real = nullptr;
  static inline rapi::testing::SpawnedProgram* terminal = nullptr;
  static inline int blocks = 0;
  static inline int cutAt = 0;

  static int32_t WriteFile(uint32_t file, const void* buffer, uint32_t count, uint32_t* written,
                           void* overlapped) {
    if (++blocks == cutAt && terminal != nullptr) terminal->Stop();
    return real(file, buffer, count, written, overlapped);
  }
};

class RecordingView : public InstallView {
 public:
  void Show() override {}
  void SetPosition(int position) override { positions.push_back(position); }
  void ShowStatusError(const std::string& text) override { texts.push_back("error:" + text); }
  void SetProgressText(const std::string& text) override { texts.push_back(text); }
  std::optional<fs::path> PickFolder() override { return std::nullopt; }
  std::vector<std::string> texts;
  std::vector<int> positions;
};

class InstallerFaults : public RapiFixture {
 protected:
  // Three files of three blocks each (40,000 bytes: 16384 + 16384 + 7232).
  void ThreeBlockFiles() {
    dir.Write("Resources/model/Orvel.exe", std::string(40000, 'e'));
    dir.Write("Resources/model/a.dat", std::string(40000, 'a'));
    dir.Write("Resources/model/b.dat", std::string(40000, 'b'));
  }

  // RunInstall on another thread, failing the test if it does not come back.
  InstallOutcome Install(Rapi& rapi, RecordingView& view) {
    auto done = std::async(std::launch::async, [&] { return RunInstall(rapi, models, "K-10", dir.path(), view); });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the installation hangs";
      std::abort();  // a hung deployment cannot be cancelled; stop here rather than block ctest
    }
    return done.get();
  }

  TwouArray models = {{"Maker", "K-10", "model"}};
};

TEST_F(InstallerFaults, TerminalUnpluggedBetweenBlocksThenReplugged) {
  ThreeBlockFiles();
  // Before the first block, inside the first file, between files, before the very last block.
  for (int cutAt : {1, 2, 4, 5, 9}) {
    fs::remove_all(root);
    fs::create_directories(root / "FlashDisk");
    StartTerminal();
    Rapi rapi(library.get());
    Unplug::real = reinterpret_cast<rapi::CeWriteFileFn>(library->Symbol("CeWriteFile"));
    ASSERT_NE(Unplug::real, nullptr);
    Unplug::terminal = terminal;
    Unplug::blocks = 0;
    Unplug::cutAt = cutAt;
    rapi.functions().CeWriteFile = &Unplug::WriteFile;

    RecordingView failed;
    EXPECT_EQ(Install(rapi, failed), InstallOutcome::Failed) << "cut before block " << cutAt;
    EXPECT_EQ(failed.texts.back(), kInstallFailedText) << "cut before block " << cutAt;
    EXPECT_EQ(failed.positions.back(), 100) << "cut before block " << cutAt;
    EXPECT_FALSE(fs::exists(root / "ce-terminal.processes") &&
                 ReadFile(root / "ce-terminal.processes").find("Orvel.exe") != std::string::npos)
        << "the client was started from an incomplete copy";

    // Replugged: a new terminal on the same folder; the same Rapi object installs in full.
    Unplug::terminal = nullptr;
    StartTerminal();
    RecordingView installed;
    EXPECT_EQ(Install(rapi, installed), InstallOutcome::Installed) << "after a cut before block " << cutAt;
    EXPECT_EQ(installed.texts.back(), kInstalledText);
    for (const char* name : {"Orvel.exe", "a.dat", "b.dat"})
      EXPECT_EQ(ReadFile(root / "FlashDisk/Orvel" / name), ReadFile(dist / name)) << name;
    EXPECT_NE(ReadFile(root / "ce-terminal.processes").find("Orvel.exe"), std::string::npos);
    ASSERT_TRUE(terminal->Stop()) << terminal->Log();
  }
}

}  // namespace
}  // namespace installer::testing
