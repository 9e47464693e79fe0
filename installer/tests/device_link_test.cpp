// Presence checks and the connection probe against a real ce-terminal.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "installer/rapi_fixture.h"

namespace installer::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Checks TSDConnected, the probe that decides whether a terminal or a removable drive is present,
// by its result, its traces and the time it takes. Most cases start a ce-terminal with an option
// that spoils one stage of the probe, and some then run InstallToTSD to compare how deployment
// treats the same terminal. The removable case replaces the system's mount and drive listings with
// files in the temporary folder.
class DeviceLinkTest : public RapiFixture {};

TEST_F(DeviceLinkTest, PresentTerminalIsFoundAndItsConnectionEnded) {
  StartTerminal();
  Rapi rapi(library.get());
  // The placeholder text is probed like any model.
  for (const char* model : {"K-10", "Выберите модель терминала"}) {
    EXPECT_TRUE(rapi.TSDConnected(model)) << model;
  }
  EXPECT_TRUE(Traced("ТСД Доступен"));
  // Each probe opens a session of its own, so the end of session 2 shows that both models were
  // really probed.
  EXPECT_TRUE(terminal->WaitForLog("session 2 closed", std::chrono::seconds(5))) << terminal->Log();
}

TEST_F(DeviceLinkTest, AbsentTerminalFailsTheProbeWithItsTrace) {
  NoTerminal();
  Rapi rapi(library.get());
  EXPECT_FALSE(rapi.TSDConnected("K-10"));
  EXPECT_TRUE(Traced("ТСД 2Отключился"));
  // The link manager's reason: it holds no terminal.
  EXPECT_EQ(rapi.failures(), std::vector<std::string>{"cannot connect to the terminal: No such terminal is connected "
                                                      "to this PC (error 55) (Remote API result 0x80004005)"});
}

TEST_F(DeviceLinkTest, TerminalSlowerThanTheWaitCountsAsAbsentAndIsDisconnected) {
  StartTerminal({"--connect-delay", "500"});
  Rapi rapi(library.get());
  auto start = Clock::now();
  EXPECT_FALSE(rapi.TSDConnected("K-10"));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kPresenceTimeoutMs));
  EXPECT_TRUE(Traced("Таймаут связи с КПК"));
  EXPECT_EQ(rapi.failures(), std::vector<std::string>{"cannot connect to " + TerminalNamed() +
                                                      ": no answer within 250 ms"});
  EXPECT_TRUE(terminal->WaitForLog("session 1 closed", std::chrono::seconds(5))) << terminal->Log();

  // The deployment waits longer and gets through.
  Distribution(1);
  EXPECT_TRUE(rapi.InstallToTSD(dist, bar));
}

// True once every thread of `pid` is stopped (state T in /proc), within 10 s.
bool WaitUntilStopped(pid_t pid) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool all = true, any = false;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      std::ifstream in(task.path() / "stat");
      std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t close = stat.rfind(')');
      any = true;
      all = all && close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    }
    if (any && all) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::yield();
  }
}

// A window keeps its session between checks. A terminal that stops answering on it (frozen, or
// its cable pulled without a word) is absent within the check's wait, not at the call's deadline,
// and is found again once it answers.
TEST_F(DeviceLinkTest, FrozenTerminalCountsAsAbsentWithinTheWait) {
  ce::testing::ScopedEnv kept(rapi::kRapiIdleKeepVariable, "10000");
  StartTerminal();
  Rapi rapi(library.get());
  ASSERT_TRUE(rapi.TSDConnected("K-10"));
  terminal->Signal(SIGSTOP);
  // kill() returns before every thread of the terminal has stopped: one still running could
  // answer the next check.
  ASSERT_TRUE(WaitUntilStopped(terminal->pid()));
  auto start = Clock::now();
  EXPECT_FALSE(rapi.TSDConnected("K-10"));
  // Within the check's wait, not at the call's deadline of 10 s (slack for a loaded machine).
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kPresenceTimeoutMs + 2000));
  EXPECT_TRUE(Traced("Таймаут связи с КПК"));
  terminal->Signal(SIGCONT);
  EXPECT_TRUE(rapi.TSDConnected("K-10"));
}

// Every way the probe fails ends the connection it opened, the terminal that gave no metrics
// included.
TEST_F(DeviceLinkTest, TerminalWithoutMetricsCountsAsAbsentAndIsDisconnected) {
  StartTerminal({"--no-metrics"});
  Rapi rapi(library.get());
  EXPECT_FALSE(rapi.TSDConnected("K-10"));
  EXPECT_TRUE(Traced("ТСД Доступен"));
  EXPECT_TRUE(Traced("ТСД 1Отключился"));
  EXPECT_EQ(rapi.failures(), std::vector<std::string>{"cannot use " + TerminalNamed() +
                                                      ": it answered but reports no screen (system metrics 0)"});
  EXPECT_TRUE(terminal->WaitForLog("session 1 closed", std::chrono::seconds(5))) << terminal->Log();
  Distribution(3);
  EXPECT_FALSE(rapi.InstallToTSD(dist, bar));
  EXPECT_FALSE(bar.shown);
  EXPECT_TRUE(bar.positions.empty());
  EXPECT_FALSE(fs::exists(root / "Orvel"));
}

TEST_F(DeviceLinkTest, LibraryWithoutInitRefusesWithoutCalling) {
  StartTerminal();
  PartialModule partial(*library, {"CeRapiInitEx"});
  Rapi rapi(&partial);
  EXPECT_FALSE(rapi.TSDConnected("K-10"));
  EXPECT_TRUE(Traced("В библиотеке Remote API нет функции CeRapiInitEx"));
  Rapi none(nullptr);
  EXPECT_FALSE(none.TSDConnected("K-10"));
}

// Each slot is bound to the library's entry point of its own name.
TEST_F(DeviceLinkTest, EachSlotHoldsTheEntryPointOfItsName) {
  Rapi rapi(library.get());
  rapi.LoadRapiFunctions();
  const RapiFunctions& fn = rapi.functions();
  auto address = [](auto slot) { return reinterpret_cast<const void*>(slot); };
  const std::pair<const char*, const void*> slots[] = {
      {"CeRapiInitEx", address(fn.CeRapiInitEx)},         {"CeRapiUninit", address(fn.CeRapiUninit)},
      {"CeGetLastError", address(fn.CeGetLastError)},     {"CeGetSystemMetrics", address(fn.CeGetSystemMetrics)},
      {"CeCreateFile", address(fn.CeCreateFile)},         {"CeWriteFile", address(fn.CeWriteFile)},
      {"CeCloseHandle", address(fn.CeCloseHandle)},       {"CeDeleteFile", address(fn.CeDeleteFile)},
      {"CeCreateDirectory", address(fn.CeCreateDirectory)}, {"CeRegOpenKeyEx", address(fn.CeRegOpenKeyEx)},
      {"CeRegCreateKeyEx", address(fn.CeRegCreateKeyEx)}, {"CeRegSetValueEx", address(fn.CeRegSetValueEx)},
      {"CeRegCloseKey", address(fn.CeRegCloseKey)},       {"CeSHCreateShortcut", address(fn.CeSHCreateShortcut)},
      {"CeCreateProcess", address(fn.CeCreateProcess)},
  };
  for (const auto& [name, slot] : slots) {
    EXPECT_NE(slot, nullptr) << name;
    EXPECT_EQ(slot, library->Symbol(name)) << name;
  }
}

TEST_F(DeviceLinkTest, RemovableModelLooksOnlyForRemovableDrives) {
  dir.Write("sys/sdb/removable", "1\n");
  dir.Write("sys/sda/removable", "0\n");
  struct Case {
    const char* mounts;
    bool present;
  } cases[] = {{"/dev/sda1 / ext4 rw 0 0\n/dev/sdb /media/stick vfat rw 0 0\n", true},
               {"/dev/sda1 / ext4 rw 0 0\n", false}};
  for (const Case& c : cases) {
    dir.Write("mounts", c.mounts);
    // Without a library any Remote API call would leave a trace, so the empty trace list at the
    // end proves that none was made.
    Rapi rapi(nullptr);  // any Remote API call would trace a missing entry point
    rapi.SetDriveSources({(dir / "mounts").string(), (dir / "sys").string()});
    auto start = Clock::now();
    EXPECT_EQ(rapi.TSDConnected(kRemovableModel), c.present) << c.mounts;
    // The full wait applies to drives too, even when one is found.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kPresenceTimeoutMs));
  }
  EXPECT_TRUE(traces.empty());
}

}  // namespace
}  // namespace installer::testing
