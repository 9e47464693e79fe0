// The install click: folder lookup, monitor hand-over and the texts it leaves.

#include "installer/install_workflow.h"

#include "installer/rapi_fixture.h"

namespace installer::testing {
namespace {

// Checks the install click without a window: a view that records its calls stands in for the real
// one, and RunInstall is judged by its outcome and by the exact order of those calls. The two
// lookups before it, model to folder name and folder name to path, are tested alone with tables of
// cases. The workflow tests share one small model list, and take dir as the folder of the
// executable.
class RecordingView : public InstallView {
 public:
  void Show() override { events.push_back("show"); }
  // Positions are kept out of events, so the order can be compared without spelling out every
  // progress step.
  void SetPosition(int position) override { positions.push_back(position); }
  void ShowStatusError(const std::string& text) override { events.push_back("error:" + text); }
  void SetProgressText(const std::string& text) override { events.push_back("text:" + text); }
  // Returns whatever the test put in picked; left unset, it plays a user who cancels.
  std::optional<fs::path> PickFolder() override {
    events.push_back("pick");
    return picked;
  }
  void StopMonitor() override { events.push_back("stop"); }
  void StartMonitor() override { events.push_back("start"); }

  std::optional<fs::path> picked;
  std::vector<std::string> events;
  std::vector<int> positions;
};

TEST(FindDistributionFolder, FirstRowWithTheModelDecides) {
  // "Same" stands under two makers and the first row wins. An empty folder counts as none, and
  // "other" shows that case matters.
  TwouArray models = {{"A", "Same", "first"}, {"B", "Same", "second"}, {"B", "Empty", ""}, {"C", "Other", "o"}};
  struct Case {
    const char* model;
    std::optional<std::string> folder;
  } cases[] = {{"Same", "first"}, {"Other", "o"}, {"Empty", std::nullopt}, {"other", std::nullopt},
               {"Выберите модель терминала", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(FindDistributionFolder(models, c.model), c.folder) << c.model;
}

// The catalogue's folder names a folder under Resources, in either separator, and nothing else.
TEST(DistributionPath, IsAFolderUnderResources) {
  ce::testing::TempDir dir;
  fs::create_directories(dir / "Resources/linked-in");
  fs::create_directories(dir / "elsewhere");
  // A link's target is relative to the link's own folder: "out" leaves Resources and is refused,
  // "in" stays inside and is accepted.
  fs::create_directory_symlink("../elsewhere", dir / "Resources/out");
  fs::create_directory_symlink("linked-in", dir / "Resources/in");
  const fs::path resources = dir / "Resources";
  // An accepted path ends in a separator, which counts when paths are compared, and a link keeps
  // its own name. The folder need not exist: k10 is never created here. A drive letter is refused
  // even without a slash, as in "c:x".
  struct Case {
    const char* folder;
    std::optional<fs::path> path;
  } cases[] = {
      {"k10", resources / "k10/"},
      {"sub\\dir", resources / "sub/dir/"},
      {"sub/dir/", resources / "sub/dir/"},
      {".\\k10\\\\x", resources / "k10/x/"},
      {"in", resources / "in/"},
      {"..\\..\\somewhere", std::nullopt},
      {"../../somewhere", std::nullopt},
      {"k10\\..\\..\\x", std::nullopt},
      {"/etc", std::nullopt},
      {"\\etc", std::nullopt},
      {"C:\\Windows", std::nullopt},
      {"c:x", std::nullopt},
      {".", std::nullopt},
      {"\\", std::nullopt},
      {"", std::nullopt},
      {"out", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DistributionPath(dir.path(), c.folder), c.path) << c.folder;
}

class WorkflowTest : public RapiFixture {
 protected:
  TwouArray models = {{"A", "K-10", "model"}, {"B", kRemovableModel, "model"}, {"C", "Bare", ""}};
  // The base class is constructed before this member, so dir is ready to be read.
  fs::path exeDir = dir.path();
};

TEST_F(WorkflowTest, NoFolderShowsTheErrorAndLeavesTheMonitorAlone) {
  fs::create_directories(dir / "outside");
  // The client file is really there, so the refusal comes from where the folder lies and not from
  // a missing file.
  std::ofstream(dir / "outside/Orvel.exe") << "MZ";
  models.AppendRow({"D", "Climber", "..\\outside"});
  models.AppendRow({"D", "Absolute", (dir / "outside").string()});
  for (const char* model : {"Bare", "Climber", "Absolute"}) {
    Rapi rapi(library.get());
    RecordingView view;
    EXPECT_EQ(RunInstall(rapi, models, model, exeDir, view), InstallOutcome::NoFolder) << model;
    // The error is the only event: the monitor is neither stopped nor started.
    EXPECT_EQ(view.events, (std::vector<std::string>{std::string("error:") + kNoFolderText})) << model;
  }
}

TEST_F(WorkflowTest, DeploysBetweenStoppingAndRestartingTheMonitor) {
  Distribution(3);
  StartTerminal();
  Rapi rapi(library.get());
  RecordingView view;
  EXPECT_EQ(RunInstall(rapi, models, "K-10", exeDir, view), InstallOutcome::Installed);
  EXPECT_EQ(view.events, (std::vector<std::string>{"stop", std::string("text:") + kInstallingText, "show",
                                                   std::string("text:") + kInstalledText, "start"}));
  EXPECT_EQ(view.positions.back(), 100);

  // The second run reuses the same rapi with the terminal gone. "show" drops out, but "start"
  // still comes last, so a failure does not leave the monitor stopped.
  terminal->Stop();
  view = RecordingView();
  EXPECT_EQ(RunInstall(rapi, models, "K-10", exeDir, view), InstallOutcome::Failed);
  EXPECT_EQ(view.events, (std::vector<std::string>{"stop", std::string("text:") + kInstallingText,
                                                   std::string("text:") + kInstallFailedText, "start"}));
}

TEST_F(WorkflowTest, RemovableModelAsksForAFolderAndMayBeCancelled) {
  Distribution(2);
  // No library is given, so this path has to work without one.
  Rapi rapi(nullptr);
  RecordingView view;
  EXPECT_EQ(RunInstall(rapi, models, kRemovableModel, exeDir, view), InstallOutcome::Cancelled);
  EXPECT_EQ(view.events, (std::vector<std::string>{"stop", std::string("text:") + kInstallingText, "pick",
                                                   std::string("text:") + kCancelledText, "start"}));
  // Cancelling comes before any progress is reported.
  EXPECT_TRUE(view.positions.empty());

  fs::create_directories(dir / "picked");
  view = RecordingView();
  // Set after the view is replaced, because the assignment would clear it.
  view.picked = dir / "picked";
  EXPECT_EQ(RunInstall(rapi, models, kRemovableModel, exeDir, view), InstallOutcome::Installed);
  EXPECT_TRUE(fs::exists(dir / "picked/Orvel.exe"));
  EXPECT_TRUE(traces.empty()) << "no Remote API use";
}

}  // namespace
}  // namespace installer::testing
