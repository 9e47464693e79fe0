#include "fleet_main.h"

#include <unistd.h>

#include <cstdio>

#include "fleet_display.h"
#include "fleet_runner.h"
#include "fleet_summary.h"
#include "installer/install_workflow.h"
#include "installer/rapi_unit.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// The workers are this very program.
std::string SelfPath() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("/proc/self/exe") : self.string();
}

}  // namespace

int RunFleetInstall(const FleetOptions& options, const fs::path& exeDir, const TwouArray& models) {
  std::optional<std::string> folder = FindDistributionFolder(models, options.model);
  if (!folder) {
    std::fprintf(stderr, "%s\n", kNoFolderText);
    return 1;
  }
  int filesTotal = static_cast<int>(Rapi::ListFilesInDir(DistributionPath(exeDir, *folder)).size());
  std::string self = SelfPath();
  FleetRunner runner(
      options.endpoints,
      [&](const std::string& endpoint) {
        return std::vector<std::string>{self,        "--install",     options.model,
                                        "--endpoint", endpoint,        "--progress-fd",
                                        std::to_string(kWorkerProgressFd)};
      },
      options.jobs);
  FleetDisplay display(stderr, isatty(STDERR_FILENO) == 1, runner.terminals());
  runner.Run([&](size_t index) { display.Changed(index); });
  display.Finish();

  std::vector<FleetRow> rows = SummaryRows(runner.terminals(), filesTotal);
  if (options.json) {
    PrintSummaryJson(stdout, options.model, rows);
  } else {
    PrintSummaryTable(stdout, rows);
  }
  for (const FleetRow& row : rows)
    if (!row.installed) return 1;
  return 0;
}

int RunFleetCheck(const FleetOptions& options) {
  std::string self = SelfPath();
  FleetRunner runner(
      options.endpoints,
      [&](const std::string& endpoint) {
        return std::vector<std::string>{self, "--check", options.model, "--endpoint", endpoint};
      },
      options.jobs);
  runner.Run([](size_t) {});
  if (options.json) {
    PrintPresenceJson(stdout, options.model, runner.terminals());
  } else {
    PrintPresence(stdout, runner.terminals());
  }
  for (const FleetTerminal& t : runner.terminals())
    if (!t.Succeeded()) return 1;
  return 0;
}

}  // namespace installer
