// The built applet library as the control panel meets it: loaded by the host, and through
// the cpanel program.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ce/child_process.h"
#include "ce/temp_dir.h"
#include "cpanel/applet_host.h"

namespace {

// `output` holds all of stdout followed by all of stderr, so exact comparisons do not depend on
// how the two streams interleaved.
struct ProgramRun {
  int exitCode;
  std::string output;
};

// Runs cpanel with `arguments` (split at spaces); its output and error, one after the other.
ProgramRun RunCpanel(const std::string& arguments) {
  std::vector<std::string> argv = {CPANEL_PROGRAM};
  std::istringstream words(arguments);
  // Splitting at whitespace means that a library path containing a space would arrive as several
  // arguments.
  for (std::string word; words >> word;) argv.push_back(word);
  ce::testing::Child cpanel(argv);
  int code = cpanel.Wait();
  return {code, cpanel.out + cpanel.err};
}

TEST(QuorlinCplLibraryTest, ExportsOnlyItsEntryPointAndTheClassOperator) {
  // RTLD_NOW resolves every function at load, so an undefined one fails here and not at its first
  // call. RTLD_LOCAL keeps the library's symbols out of the lookups of others.
  void* library = dlopen(QUORLINCPL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_NE(dlsym(library, "CPlApplet"), nullptr);
  // The mangled name of CQuorlinCPL::operator=(const CQuorlinCPL&), the one member that the class
  // declares.
  EXPECT_NE(dlsym(library, "_ZN11CQuorlinCPLaSERKS_"), nullptr);
  // ce::MapTerminalPath, which the applet calls to start a program; a helper like this must not be
  // reachable through the library.
  EXPECT_EQ(dlsym(library, "_ZN2ce15MapTerminalPathESt17basic_string_viewIcSt11char_traitsIcEE"),
            nullptr);
  dlclose(library);
}

TEST(QuorlinCplLibraryTest, HostListsBothEntries) {
  cpanel::AppletHost host;
  std::string error;
  ASSERT_TRUE(host.Load(QUORLINCPL_LIBRARY, &error)) << error;
  ASSERT_TRUE(host.Start(&error)) << error;
  ASSERT_EQ(host.EntryCount(), 2);

  auto panel = host.Inquire(0);
  auto scanner = host.Inquire(1);
  ASSERT_TRUE(panel && scanner);
  EXPECT_EQ(panel->name, "KMT Panel");
  EXPECT_EQ(panel->description, "KMT Panel");
  EXPECT_EQ(panel->appData, 105u);
  EXPECT_EQ(scanner->name, "Scanner Setting");
  EXPECT_EQ(scanner->appData, 203u);
  EXPECT_NE(panel->icon, scanner->icon);
  EXPECT_NE(panel->icon, 0xFFFFFFFFu);
  // CPlApplet answers 0 both for a filled record and for an index outside the table, so the result
  // alone cannot tell the host that entry 2 does not exist.
  EXPECT_FALSE(host.Inquire(2).has_value());
}

TEST(CpanelProgramTest, ListsOpensAndReportsErrors) {
  ce::testing::TempDir root;
  ce::testing::ScopedEnv ceRoot("CE_ROOT", root.path().string());

  ProgramRun list = RunCpanel(QUORLINCPL_LIBRARY);
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(list.output, "0\tKMT Panel\tKMT Panel\t105\n1\tScanner Setting\tScanner Setting\t203\n");

  ProgramRun missing = RunCpanel(std::string(QUORLINCPL_LIBRARY) + " open 1");
  EXPECT_EQ(missing.exitCode, 1);
  // The result, then why, and where the program was looked for.
  EXPECT_EQ(missing.output, "entry 1: not started (result 1)\ncpanel: entry 1 (Scanner Setting) did not start "
                            "its program: No such file or directory (terminal paths under " +
                                root.path().string() + ")\n");

  std::filesystem::path program = root.Write("Windows/Lumvex.exe", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  ProgramRun started = RunCpanel(std::string(QUORLINCPL_LIBRARY) + " open 1");
  EXPECT_EQ(started.exitCode, 0);
  EXPECT_EQ(started.output, "entry 1: started\n");

  struct ErrorCase {
    std::string arguments;
    std::string message;
    int code = 2;
  };
  for (const ErrorCase& c : {
           ErrorCase{root.path().string() + "/none.so", "cannot load"},
           ErrorCase{NOT_AN_APPLET_LIBRARY, "has no CPlApplet"},
           ErrorCase{std::string(QUORLINCPL_LIBRARY) + " open 2", "no entry 2"},
           ErrorCase{std::string(QUORLINCPL_LIBRARY) + " open x", "not an entry index: x (see --help)", 64},
           ErrorCase{std::string(QUORLINCPL_LIBRARY) + " close 1", "(see --help)", 64},
       }) {
    ProgramRun run = RunCpanel(c.arguments);
    EXPECT_EQ(run.exitCode, c.code) << c.arguments;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << ": " << run.output;
  }
  EXPECT_EQ(RunCpanel("--help").exitCode, 0);
}

}  // namespace
