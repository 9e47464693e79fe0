// orvel-installer onto a fleet of real ce-terminal processes: every terminal gets what a single
// install gives, and a terminal that is absent, stalls or dies mid-deployment fails alone.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ce/child_process.h"
#include "ce/temp_dir.h"
#include "ce/unique_fd.h"
#include "installer/install_workflow.h"
#include "installer/installer_on_terminal.h"
#include "rapi/link_rig.h"
#include "rapi/rapi.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// Runs the orvel-installer program as a child process against several ce-terminal processes and
// judges it by exit code, output and the files each terminal ends up with. Every terminal has a
// folder of its own under the temporary folder, which serves as its root, and is found by name in
// the fixture's map. Start launches the installer and Finish waits for it, so a test can disturb a
// terminal in between; Run does both at once. Terminals killed on purpose are noted in a set, so
// that the teardown does not expect a clean stop from them.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What one run of the program left behind. The code stays -1 until a child has been waited for,
// and time counts from Start to the end of the wait.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
  Clock::duration time{};
};

class FleetTest : public ::testing::Test {
 protected:
  // Terminals that a test has already stopped are stopped again here, so Stop must also succeed on
  // a second call. Only those listed in killed are left out.
  void TearDown() override {
    for (auto& [name, terminal] : terminals) {
      if (!killed.count(name)) {
        EXPECT_TRUE(terminal->Stop()) << name << terminal->Log();
      }
    }
  }

  // A ce-terminal with a flash disk plugged into the test's link manager as `name`; when it
  // comes back, once the manager has let the one before it go.
  rapi::testing::SpawnedProgram& StartTerminal(const std::string& name, std::vector<std::string> extra = {}) {
    fs::create_directories(dir / name / "FlashDisk");
    EXPECT_TRUE(rig.WaitListed(name, "")) << "the one before is still listed";
    terminals[name] = &rig.Plug(dir / name, name, extra, "connected", dir / (name + "-" + std::to_string(++plugs) + ".log"));
    killed.erase(name);
    return *terminals[name];
  }
  // Stops the terminal and waits until the manager has let it go.
  bool Unplug(const std::string& name) { return terminals.at(name)->Stop() && rig.WaitListed(name, ""); }
  // How the installer names the terminal: as the manager lists it.
  std::string Endpoint(const std::string& name) { return name; }

  // Starts `program` with `args`; Finish collects its outcome.
  std::unique_ptr<ce::testing::Child> Start(std::vector<std::string> args,
                                            const fs::path& program = ORVEL_INSTALLER_PATH) {
    args.insert(args.begin(), program.string());
    // There is one start time for the whole fixture, so runs must not overlap if their times are
    // to mean anything.
    started = Clock::now();
    return std::make_unique<ce::testing::Child>(std::move(args));
  }
  Outcome Finish(std::unique_ptr<ce::testing::Child> child) {
    // The output is taken only after the wait, when the child has ended and can add nothing more.
    int code = child->Wait();
    return {code, child->out, child->err, Clock::now() - started};
  }
  Outcome Run(std::vector<std::string> args, const fs::path& program = ORVEL_INSTALLER_PATH) {
    return Finish(Start(std::move(args), program));
  }

  // Every file under a terminal's root with its content: the client, shortcut, registry and
  // the log of started programs.
  static std::map<std::string, std::string> Contents(const fs::path& root) {
    // Keys are relative to the root, so the maps of two terminals are equal exactly when both hold
    // the same files with the same content.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
    return files;
  }

  // The summary row of `endpoint`.
  static std::string Row(const std::string& table, const std::string& endpoint) {
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(endpoint + " ")) return line;
    return "(no row for " + endpoint + ")";
  }

  // A copy of the installer whose model "Big" has a distribution of `dataFiles` files of `size`
  // bytes besides Orvel.exe: slow enough to be cut in the middle.
  fs::path InstallerWithBigModel(int dataFiles, size_t size) {
    // The copied program gets its library and Resources folder beside it, so the test can give it
    // a catalogue of its own without touching the built one.
    fs::path home = dir / "installer";
    fs::create_directories(home / "Resources/Big");
    fs::copy_file(ORVEL_INSTALLER_PATH, home / "orvel-installer");
    fs::copy_file(RAPI_LIBRARY_PATH, home / "librapi.so");
    dir.Write("installer/Resources/MenuRes.xml",
              "<MenuRes><ComboBoxBrend><Item name=\"Maker\"><ComboBoxModel name=\"Big\" DistrPatch=\"Big\"/></Item>"
              "</ComboBoxBrend><BannerList TimeShow=\"5\"/></MenuRes>");
    dir.Write("installer/Resources/Big/Orvel.exe", "client");
    // Each data file is filled with a letter of its own, data0 with a, data3 with d, so mixed-up
    // contents would be noticed. Together with Orvel.exe the model has dataFiles + 1 files.
    for (int i = 0; i < dataFiles; ++i)
      dir.Write("installer/Resources/Big/data" + std::to_string(i) + ".bin", std::string(size, static_cast<char>('a' + i)));
    return home / "orvel-installer";
  }

  ce::testing::TempDir dir;
  rapi::testing::LinkRig rig{RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path()};
  ce::testing::ScopedEnv socket{rapi::kRapiLinkSocketVariable, rig.socketPath()};
  int plugs = 0;
  std::map<std::string, rapi::testing::SpawnedProgram*> terminals;
  std::set<std::string> killed;
  Clock::time_point started;
};

TEST_F(FleetTest, EveryTerminalGetsWhatASingleInstallGives) {
  // The reference: one terminal named by --device, which wins over $RAPI_DEVICE.
  StartTerminal("single");
  {
    ce::testing::ScopedEnv nobody(rapi::kRapiDeviceVariable, "nobody");
    Outcome single = Run({"--install", "K-10", "--device", Endpoint("single")});
    ASSERT_EQ(single.code, 0) << single.err;
    EXPECT_EQ(single.out, std::string(kInstallingText) + "\n" + kInstalledText + "\n") << "no summary for one terminal";
  }
  std::map<std::string, std::string> expected = Contents(dir / "single");
  ASSERT_TRUE(expected.count("FlashDisk/Orvel/Orvel.exe"));
  ASSERT_TRUE(expected.count("Windows/Desktop/Orvel.lnk"));
  ASSERT_EQ(expected["ce-terminal.processes"], "\\FlashDisk\\Orvel\\Orvel.exe\n");

  std::vector<std::string> names = {"t1", "t2", "t3", "t4"};
  EXPECT_TRUE(Unplug("single"));
  // Both dialects: t3 is CE 5.0 (RAPI1 on the WM5-style link), t4 an older device.
  StartTerminal("t1");
  StartTerminal("t2");
  StartTerminal("t3", {"--os", "5.0"});
  StartTerminal("t4", {"--older"});
  dir.Write("fleet.txt", "# the shop floor\n\n" + Endpoint("t3") + "   # by the door\n  \t\n" + Endpoint("t4") + "\n");
  // Two at a time: the others wait for a free slot.
  Outcome fleet = Run({"--install", "K-10", "--device", Endpoint("t1"), "--devices", (dir / "fleet.txt").string(),
                       "--device", Endpoint("t2"), "--jobs", "2"});
  EXPECT_EQ(fleet.code, 0) << fleet.out << fleet.err;
  EXPECT_THAT(fleet.out, StartsWith("ENDPOINT "));
  EXPECT_THAT(fleet.out, HasSubstr("\n4 of 4 installed, 0 failed\n"));
  for (const std::string& name : names) {
    EXPECT_EQ(Contents(dir / name), expected) << name;
    EXPECT_THAT(Row(fleet.out, Endpoint(name)), HasSubstr(" installed  3/3 ")) << fleet.out;
    // Standard error is no terminal here: plain lines per change, the last one the outcome.
    EXPECT_THAT(fleet.err, HasSubstr(Endpoint(name) + "\tconnecting\t0%\n")) << fleet.err;
    EXPECT_THAT(fleet.err, HasSubstr(Endpoint(name) + "\tinstalled\t100%\n")) << fleet.err;
  }
  // In the order given: t1, the file's t3 and t4, then t2.
  EXPECT_LT(fleet.out.find(Endpoint("t3")), fleet.out.find(Endpoint("t2")));

  Outcome check = Run({"--check", "K-10", "--devices", (dir / "fleet.txt").string()});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(check.out, Endpoint("t3") + "\tpresent\n" + Endpoint("t4") + "\tpresent\n");

  // Every terminal connected: the four, in the order they came.
  Outcome all = Run({"--check", "K-10", "--all"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out, "t1\tpresent\nt2\tpresent\nt3\tpresent\nt4\tpresent\n");
}

TEST_F(FleetTest, AbsentStalledAndKilledTerminalsFailAloneAndARerunInstallsThem) {
  fs::path installer = InstallerWithBigModel(4, 4 << 20);
  for (const char* name : {"good1", "good2", "absent", "victim"}) StartTerminal(name);
  // Accepts the connection, then sits on it for longer than the test may take.
  StartTerminal("stalled", {"--connect-delay", "100000"});
  std::vector<std::string> names = {"good1", "absent", "stalled", "victim", "good2"};
  std::vector<std::string> args = {"--install", "Big"};
  for (const std::string& name : names) args.insert(args.end(), {"--device", Endpoint(name)});
  EXPECT_TRUE(Unplug("absent"));

  auto run = Start(args, installer);
  // The victim dies once its first data file has begun to arrive.
  fs::path arriving = dir / "victim/FlashDisk/Orvel";
  bool cut = false;
  for (auto until = Clock::now() + std::chrono::seconds(60); !cut && Clock::now() < until;) {
    std::error_code ec;
    cut = fs::exists(arriving / "data0.bin", ec) || fs::exists(arriving / "data1.bin", ec);
    if (!cut) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  terminals["victim"]->Kill();
  killed.insert("victim");
  Outcome first = Finish(std::move(run));
  ASSERT_TRUE(cut) << "the victim's deployment never began";
  EXPECT_EQ(first.code, 1) << first.out << first.err;
  EXPECT_LT(first.time, std::chrono::seconds(30)) << "waited for the stalled terminal";
  for (const char* name : {"good1", "good2"})
    EXPECT_THAT(Row(first.out, Endpoint(name)), HasSubstr(" installed  5/5 ")) << first.out;
  EXPECT_THAT(Row(first.out, Endpoint("absent")), HasSubstr(" failed     0/5 ")) << first.out;
  EXPECT_THAT(Row(first.out, Endpoint("absent")), HasSubstr("ТСД 2Отключился"));
  EXPECT_THAT(Row(first.out, Endpoint("stalled")), HasSubstr(" failed     0/5 ")) << first.out;
  EXPECT_THAT(Row(first.out, Endpoint("stalled")), HasSubstr("Таймаут связи с КПК"));
  EXPECT_THAT(Row(first.out, Endpoint("victim")), HasSubstr(" failed ")) << first.out;
  EXPECT_THAT(Row(first.out, Endpoint("victim")), HasSubstr("Ошибка при копировании файла на КПК"));
  EXPECT_THAT(Row(first.out, Endpoint("victim")), ::testing::Not(HasSubstr(" 5/5 ")));
  EXPECT_THAT(first.out, HasSubstr("\n2 of 5 installed, 3 failed\n"));
  EXPECT_FALSE(fs::exists(dir / "victim/ce-terminal.processes")) << "a cut deployment starts nothing";

  // The same terminals plugged in again, the stalled one answering now.
  for (const char* name : {"absent", "stalled", "victim"}) {
    terminals[name]->Stop();
    StartTerminal(name);
  }
  Outcome second = Run(args, installer);
  EXPECT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_THAT(second.out, HasSubstr("\n5 of 5 installed, 0 failed\n"));
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFile(dir / name / "FlashDisk/Orvel/data3.bin"), std::string(4 << 20, 'd')) << name;
    // The good ones were installed in both runs, the others in the second only.
    std::string launch = "\\FlashDisk\\Orvel\\Orvel.exe\n";
    EXPECT_EQ(ReadFile(dir / name / "ce-terminal.processes"), name.starts_with("good") ? launch + launch : launch) << name;
  }
}

TEST_F(FleetTest, JsonSummaryAndPresenceParseBack) {
  StartTerminal("present");
  StartTerminal("gone");
  std::string present = Endpoint("present"), gone = Endpoint("gone");
  EXPECT_TRUE(Unplug("gone"));

  Outcome install = Run({"--install", "НС-300", "--device", present, "--device", gone, "--json"});
  EXPECT_EQ(install.code, 1) << install.err;
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(install.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << install.out;
  QJsonObject summary = doc.object();
  EXPECT_EQ(summary["model"].toString().toStdString(), "НС-300");
  EXPECT_EQ(summary["installed"].toInt(), 1);
  EXPECT_EQ(summary["failed"].toInt(), 1);
  QJsonArray rows = summary["terminals"].toArray();
  ASSERT_EQ(rows.size(), 2);
  struct Expected {
    std::string endpoint, result;
    int files;
    std::string failure;
  } expected[] = {{present, "installed", 4, ""},
                  {gone, "failed", 0,
                   "cannot connect to the terminal \"" + gone + "\"" +
                       ": No such terminal is connected to this PC (error 55) (Remote API result 0x80004005); "
                       "ТСД 2Отключился"}};
  for (int i = 0; i < 2; ++i) {
    QJsonObject row = rows[i].toObject();
    EXPECT_EQ(row["endpoint"].toString().toStdString(), expected[i].endpoint);
    EXPECT_EQ(row["result"].toString().toStdString(), expected[i].result);
    EXPECT_EQ(row["files"].toInt(), expected[i].files);
    EXPECT_EQ(row["files_total"].toInt(), 4);
    EXPECT_GT(row["seconds"].toDouble(), 0.0);
    EXPECT_EQ(row["failure"].toString().toStdString(), expected[i].failure);
  }

  Outcome check = Run({"--check", "НС-300", "--device", present, "--device", gone, "--json"});
  EXPECT_EQ(check.code, 1) << check.err;
  QJsonObject presence = QJsonDocument::fromJson(QByteArray::fromStdString(check.out)).object();
  EXPECT_EQ(presence["present"].toInt(), 1);
  EXPECT_EQ(presence["absent"].toInt(), 1);
  QJsonArray list = presence["terminals"].toArray();
  ASSERT_EQ(list.size(), 2) << check.out;
  EXPECT_EQ(list[0].toObject()["endpoint"].toString().toStdString(), present);
  EXPECT_TRUE(list[0].toObject()["present"].toBool());
  EXPECT_FALSE(list[1].toObject()["present"].toBool());

  Outcome plain = Run({"--check", "НС-300", "--device", present, "--device", gone});
  EXPECT_EQ(plain.code, 1);
  EXPECT_EQ(plain.out, present + "\tpresent\n" + gone + "\tabsent\n");
}

// Names in a failure text are whatever bytes the file system holds; the JSON stays UTF-8, each
// byte that is no UTF-8 becoming U+FFFD.
TEST_F(FleetTest, JsonStaysUtf8WhateverTheNames) {
  fs::path installer = InstallerWithBigModel(1, 10);
  fs::path folder = dir / "installer/Resources/Big";
  fs::remove(folder / "Orvel.exe");  // fails the install at its launch
  fs::create_symlink(folder / "data0.bin", folder / "\xC0\xFF-\xD0.lnk");  // skipped, and named
  StartTerminal("one");
  Outcome install = Run({"--install", "Big", "--device", Endpoint("one"), "--json"}, installer);
  EXPECT_EQ(install.code, 1) << install.err;
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(install.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << install.out;
  QJsonArray rows = doc.object()["terminals"].toArray();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_THAT(rows[0].toObject()["failure"].toString().toStdString(), HasSubstr("Файл пропущен: \uFFFD\uFFFD-\uFFFD.lnk"));
}

TEST_F(FleetTest, DrawsOneLinePerTerminalWhenStandardErrorIsATerminal) {
  StartTerminal("here");
  StartTerminal("gone");
  std::string here = Endpoint("here"), gone = Endpoint("gone");
  EXPECT_TRUE(Unplug("gone"));
  TerminalScreen run = RunInstallerOnTerminal(
      ORVEL_INSTALLER_PATH, {"--install", "K-10", "--device", here, "--device", gone});
  const int status = run.status;
  const std::string& screen = run.screen;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << screen;
  // Redrawn in place: back up over both lines, then each line cleared and written anew.
  EXPECT_THAT(screen, HasSubstr("\033[2A\r\033[K" + here)) << screen;
  // As wide as the console (80 columns here, never the last): the bar takes what the rest leaves.
  const size_t width = std::max(here.size(), gone.size());
  const size_t cells = 79 - (width + 2 + 3 + 5 + 10);
  auto padded = [&](const std::string& e) { return e + std::string(width - e.size(), ' '); };
  EXPECT_THAT(screen, HasSubstr(padded(here) + "  [" + std::string(cells, '#') + "] 100% installed")) << screen;
  EXPECT_THAT(screen, HasSubstr(padded(gone) + "  [" + std::string(cells, '.') + "]   0% failed")) << screen;
}

// The last row drawn for `endpoint` says it is copying, past 0 %.
bool Copying(const std::string& screen, const std::string& endpoint) {
  size_t at = screen.rfind(endpoint + " ");
  if (at == std::string::npos) return false;
  std::string row = screen.substr(at, screen.find('\n', at) - at);
  return row.find(" copying") != std::string::npos && row.find("   0% ") == std::string::npos;
}

// A SIGTERM to the fleet mid-copy reaches every worker: each stops at its next block and removes
// its file under way; the summary says so, the code is 143, and the next run installs.
TEST_F(FleetTest, InterruptedFleetLeavesNoPartialFileOnAnyTerminal) {
  fs::path installer = InstallerWithBigModel(1, 8 << 20);
  // Each terminal plugged in through a 100 Mbit/s line, so that a copy is seen under way however
  // fast the machine: 8 MiB take about 0.7 s.
  std::vector<std::unique_ptr<ce::testing::Child>> lines;
  std::vector<std::unique_ptr<rapi::testing::SpawnedProgram>> plugged;
  for (const char* name : {"one", "two"}) {
    lines.push_back(std::make_unique<ce::testing::Child>(
        std::vector<std::string>{LINK_RELAY_PATH, "--to", rig.wm5Endpoint(), "--rate", "100"}));
    const std::string line = lines.back()->WaitForLine(std::regex("listening on (127\\.0\\.0\\.1:\\d+)"));
    ASSERT_FALSE(line.empty()) << lines.back()->err;
    fs::create_directories(dir / name / "FlashDisk");
    plugged.push_back(std::make_unique<rapi::testing::SpawnedProgram>(
        std::vector<std::string>{CE_TERMINAL_PATH, "--root", (dir / name).string(), "--name", name, "--manager", line},
        dir / (std::string(name) + ".log")));
    ASSERT_TRUE(rig.WaitListed(name, "connected")) << plugged.back()->Log();
  }
  std::vector<std::string> args = {"--install", "Big", "--device", "one", "--device", "two"};
  TerminalScreen stopped = RunInstallerOnTerminal(
      installer.c_str(), args, 120, [&](const std::string& screen) { return Copying(screen, "one") && Copying(screen, "two"); },
      SIGTERM);
  ASSERT_TRUE(WIFEXITED(stopped.status)) << stopped.screen;
  EXPECT_EQ(WEXITSTATUS(stopped.status), 143) << stopped.screen;
  EXPECT_THAT(stopped.screen, HasSubstr("orvel-installer: interrupted by SIGTERM\r\n"));
  for (const char* name : {"one", "two"}) {
    EXPECT_THAT(Row(stopped.screen, name),
                HasSubstr("stopped while copying '\\FlashDisk\\Orvel\\data0.bin' on the terminal"))
        << stopped.screen;
    EXPECT_THAT(Row(stopped.screen, name), HasSubstr("; the partial file was removed")) << stopped.screen;
    EXPECT_FALSE(fs::exists(dir / name / "FlashDisk/Orvel/data0.bin")) << name;
    EXPECT_FALSE(fs::exists(dir / name / "ce-terminal.processes")) << name;
  }
  Outcome again = Run(args, installer);
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  for (const char* name : {"one", "two"})
    EXPECT_EQ(fs::file_size(dir / name / "FlashDisk/Orvel/data0.bin"), 8u << 20) << name;
}

TEST_F(FleetTest, WrongTerminalsAreRefusedNamingTheLine) {
  dir.Write("comments-only.txt", "# nothing yet\n\n");
  ASSERT_EQ(mkfifo((dir / "fifo.txt").c_str(), 0600), 0);  // no writer would ever come
  struct Case {
    std::string file;  // the devices file, when there is one
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"# shop\nt1\n\nbad\x01name\n", {}, "fleet.txt:4: not a terminal's name, GUID or address"},
      {std::string(256, 'x') + "\n", {}, "fleet.txt:1: not a terminal's name"},
      {"Склад-1\nt1\nT1\n", {}, "fleet.txt:3: terminal T1 is listed twice (first at "},
      {"", {"--devices", "comments-only.txt"}, "lists no terminal"},
      {"", {"--devices", "missing.txt"}, "missing.txt: No such file or directory"},
      {"", {"--devices", "."}, "cannot read the devices file " + (dir / ".").string() + ": Is a directory"},
      {"", {"--devices", "fifo.txt"}, "fifo.txt: not a regular file"},
      {"", {"--device", "a", "--device", "A"}, "is listed twice"},
      {"", {"--device"}, "--device needs a name, GUID or address"},
      {"", {"--device", "a", "--all"}, "--all goes with no --device or --devices"},
      {"", {"--endpoint", "127.0.0.1:5001"}, "--endpoint"},
      {"", {"--device", "a", "--jobs", "0"}, "--jobs needs a number from 1 to 64"},
      {"", {"--device", "a", "--jobs", "4x"}, "--jobs needs a number"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--install", "K-10"};
    if (!c.file.empty()) {
      dir.Write("fleet.txt", c.file);
      args.insert(args.end(), {"--devices", (dir / "fleet.txt").string()});
    }
    for (const std::string& a : c.args) args.push_back(a.ends_with(".txt") || a == "." ? (dir / a).string() : a);
    Outcome r = Run(args);
    EXPECT_EQ(r.code, 64) << c.error;
    EXPECT_THAT(r.err, HasSubstr(c.error)) << r.err;
  }
  struct Misuse {
    std::vector<std::string> args;
  } misuses[] = {
      {{"--install", "DT-970", "--target", dir.path().string(), "--device", "t1"}},
      {{"--install", "DT-970", "--target", dir.path().string(), "--all"}},
      {{"--list", "--json"}},
      {{"--list", "--all"}},
      {{"--install", "K-10", "--json"}},
      {{"--check", "K-10", "--device", "t1", "--target", dir.path().string()}},
  };
  for (const Misuse& m : misuses) {
    Outcome r = Run(m.args);
    EXPECT_EQ(r.code, 64) << ::testing::PrintToString(m.args);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(FleetTest, AllWithNoTerminalConnectedFailsNamingIt) {
  Outcome r = Run({"--install", "K-10", "--all"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("no terminal is connected"));
}

}  // namespace
}  // namespace installer::testing
