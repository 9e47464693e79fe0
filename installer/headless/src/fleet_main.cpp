#include "fleet_main.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "fleet_display.h"
#include "fleet_runner.h"
#include "fleet_summary.h"
#include "installer/install_workflow.h"
#include "installer/rapi_unit.h"
#include "installer/trace.h"
#include "progress_report.h"
#include "stop_signal.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// The worker's side: the Remote API library reaches `device`, the traces go to the fleet.
struct WorkerSetUp {
  WorkerSetUp(const std::string& device, int progressFd) : view(progressFd) {
    setenv(rapi::kRapiDeviceVariable, device.c_str(), 1);
    SetTraceSink([this](std::string_view line) { view.Trace(line); });
  }
  ProgressReportView view;
};

}  // namespace

int RunFleetInstall(const FleetOptions& options, const fs::path& exeDir, const TwouArray& models,
                    const RapiModule* library) {
  std::optional<std::string> folder = FindDistributionFolder(models, options.model);
  std::optional<fs::path> source = folder ? DistributionPath(exeDir, *folder) : std::nullopt;
  if (!source) {
    std::fprintf(stderr, "%s\n", kNoFolderText);
    return 1;
  }
  int filesTotal = static_cast<int>(Rapi::ListFilesInDir(*source).size());
  FleetRunner runner(
      options.devices,
      [&](const std::string& endpoint, int progressFd) {
        WorkerSetUp worker(endpoint, progressFd);
        StopOnSignals(/*again=*/true);
        worker.view.StopWhen(StopFlag());
        Rapi rapi(library);
        InstallOutcome outcome = RunInstall(rapi, models, options.model, exeDir, worker.view);
        for (const std::string& cause : rapi.failures()) worker.view.Cause(cause);
        return outcome == InstallOutcome::Installed ? 0 : 1;
      },
      options.jobs);
  FleetDisplay display(stderr, isatty(STDERR_FILENO) == 1, runner.terminals());
  runner.Run([&](size_t index) { display.Changed(index); }, [] { return StopSignal() != 0; });
  display.Finish();

  std::vector<FleetRow> rows = SummaryRows(runner.terminals(), filesTotal);
  if (options.json) {
    PrintSummaryJson(stdout, options.model, rows);
  } else {
    PrintSummaryTable(stdout, rows);
  }
  if (int signal = StopSignal(); signal != 0) {
    std::fprintf(stderr, "orvel-installer: interrupted by %s\n", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    return 128 + signal;
  }
  for (const FleetRow& row : rows)
    if (!row.installed) return 1;
  return 0;
}

int RunFleetCheck(const FleetOptions& options, const RapiModule* library) {
  FleetRunner runner(
      options.devices,
      [&](const std::string& endpoint, int progressFd) {
        WorkerSetUp worker(endpoint, progressFd);
        Rapi rapi(library);
        return rapi.TSDConnected(options.model) ? 0 : 1;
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
