// orvel-installer: the installer without a window. Lists the catalogue beside it, checks for
// a terminal, or installs the client of one model, onto one terminal or a fleet.

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/xml_helper.h"
#include "ce/command_line.h"
#include "ce/option_reader.h"
#include "console_view.h"
#include "device_list.h"
#include "fleet_main.h"
#include "installer/catalogue_problem.h"
#include "installer/install_workflow.h"
#include "installer/rapi_library.h"
#include "installer/rapi_unit.h"
#include "installer/terminal_device.h"
#include "installer/trace.h"
#include "progress_report.h"
#include "stop_signal.h"

namespace {

namespace fs = std::filesystem;
using namespace installer;

constexpr int kExitFailed = 1;
constexpr int kExitCatalogue = 2;
constexpr int kExitUsage = 64;

constexpr const char* kUsage =
    "Usage: orvel-installer --list\n"
    "       orvel-installer --check MODEL [--device TERMINAL ...] [--devices FILE] [--all] [--json] [-v]\n"
    "       orvel-installer --install MODEL [--target DIR | --device TERMINAL] [-v]\n"
    "       orvel-installer --install MODEL (--device TERMINAL [--device ...] [--devices FILE] | --all)\n"
    "                       [--jobs N] [--json] [-v]\n"
    "\n"
    "Reads the catalogue Resources/MenuRes.xml beside the executable.\n"
    "\n"
    "  --list             print makers, models and banners, tab-separated:\n"
    "                       maker<TAB>NAME, model<TAB>MAKER<TAB>MODEL<TAB>FOLDER,\n"
    "                       banner<TAB>F0<TAB>F1<TAB>F2 (row 0 first)\n"
    "  --check MODEL      is the terminal of MODEL connected? prints present or absent\n"
    "  --install MODEL    deploy MODEL's distribution folder to the terminal over the\n"
    "                     Remote API (librapi.so beside the executable, else the system's),\n"
    "                     through the PC's link manager (rapi-link-manager; its socket from\n"
    "                     $RAPI_LINK_SOCKET, default $XDG_RUNTIME_DIR/orvel-rapi-link)\n"
    "  --target DIR       for DT-970 (a removable drive): the folder to copy into; required\n"
    "                     for that model, refused for the others\n"
    "  --device TERMINAL  the terminal to reach: its name, GUID or address as the link manager\n"
    "                     lists it (rapi-link-manager --list), in place of $RAPI_DEVICE (unset:\n"
    "                     the only one connected); given again, each is one terminal of a fleet\n"
    "  --devices FILE     a fleet's terminals, one a line; \"#\" starts a comment\n"
    "  --all              a fleet of every terminal connected now\n"
    "  --jobs N           terminals of a fleet served at once (1-64, default 8)\n"
    "  --json             a fleet's summary as JSON\n"
    "  -v, --verbose      show the developer traces (framed by \">\" and \"<\") on standard\n"
    "                     error; without it they are shown only when standard error is no\n"
    "                     terminal, and ORVEL_VERBOSE=1 or 0 shows or hides them\n"
    "\n"
    "One terminal gets a progress line on standard error when it is a terminal: bytes sent,\n"
    "rate and time left; a failed install names each cause there in one line (what, where,\n"
    "why), traces shown or not. A fleet (two or more --device, --devices, --all or --json)\n"
    "gets one worker process per terminal. Progress goes to standard error, one line per\n"
    "terminal when it is a terminal; at the end standard output gets the summary, each\n"
    "terminal as it was named: ENDPOINT RESULT FILES TIME FAILURE for --install,\n"
    "ENDPOINT<TAB>present|absent for --check.\n"
    "\n"
    "SIGINT (Ctrl+C) or SIGTERM during an install (onto one terminal, a fleet or a folder)\n"
    "stops each copy at its next block and removes the file under way; the old files stay\n"
    "or nothing does.\n"
    "\n"
    "Exit codes: 0 done (every terminal installed; present for --check), 1 failed,\n"
    "2 catalogue unreadable, 64 wrong arguments (a MODEL that the catalogue does not list\n"
    "included), 130 stopped by SIGINT, 143 stopped by SIGTERM.\n";

int UsageError(const std::string& text) { return ce::cli::UsageError("orvel-installer", text); }

fs::path ExeDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

struct Catalogue {
  TwouArray models;
  TwouArray banners;
};

// Both readers, in start-up order; a failure prints its text after what was already printed.
std::optional<Catalogue> ReadCatalogue(const fs::path& exeDir, bool print) {
  fs::path path = CataloguePath(exeDir);
  CatalogueTables read = ReadCatalogueTables(path, [&](const std::string& maker) {
    if (print) std::printf("maker\t%s\n", maker.c_str());
  });
  CatalogueResult& models = read.models;
  if (models.ok && print) {
    for (const auto& row : models.table) std::printf("model\t%s\t%s\t%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str());
  }
  CatalogueResult banners = models.ok ? std::move(read.banners) : CatalogueResult{};
  if (models.ok && banners.ok && print) {
    for (const auto& row : banners.table) std::printf("banner\t%s\t%s\t%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str());
  }
  std::fflush(stdout);
  if (!models.ok || !banners.ok) {
    const std::string& text = (models.ok ? banners : models).error;
    std::fprintf(stderr, "%s\norvel-installer: %s\n", text.c_str(), CatalogueProblem(path, text).c_str());
    return std::nullopt;
  }
  return Catalogue{std::move(models.table), std::move(banners.table)};
}

std::optional<int> Number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::unique_ptr<RapiLibrary> LoadLibrary(const fs::path& exeDir) {
  std::string error;
  auto library = RapiLibrary::Load(exeDir, &error);
  if (!library) std::fprintf(stderr, "%s\n(%s)\n", kNoRapiText, error.c_str());
  return library;
}

}  // namespace

int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion("orvel-installer", argc, argv)) return 0;
  std::string command;
  std::string model;
  std::optional<fs::path> target;
  DeviceList devices;
  bool devicesFile = false;
  bool all = false;
  FleetOptions fleet;
  bool verbose = false;
  // --list, --check or --install, one of them.
  auto choose = [&](const char* chosen, const std::string& value) {
    if (!command.empty()) return std::string("one command at a time");
    command = chosen;
    model = value;
    return std::string();
  };
  const std::string jobsRange = "a number from 1 to " + std::to_string(kMaxFleetJobs);
  ce::cli::OptionReader reader({.unknown = ce::cli::UnknownWording::kArgument});
  reader.Ending({"--help", "-h"})
      .Flag({"--list"}, [&] { return choose("--list", ""); })
      .Value({"--install"}, [&](const std::string& value) { return choose("--install", value); }, "a model")
      .Value({"--check"}, [&](const std::string& value) { return choose("--check", value); }, "a model")
      .Value({"--target"}, [&](const std::string& value) {
        target = fs::path(value);
        return std::string();
      }, "a folder")
      .Value({"--device"}, [&](const std::string& value) {
        std::string error;
        return devices.Add(value, &error) ? std::string() : "--device: " + error;
      }, "a name, GUID or address")
      .Value({"--devices"}, [&](const std::string& value) {
        std::string error;
        if (!devices.AddFile(value, &error)) return error;
        devicesFile = true;
        return std::string();
      }, "a file")
      .Flag({"--all"}, &all)
      .Value({"--jobs"}, [&](const std::string& value) {
        std::optional<int> n = Number(value);
        if (!n || *n < 1 || *n > kMaxFleetJobs) return "--jobs needs " + jobsRange;
        fleet.jobs = *n;
        return std::string();
      }, jobsRange)
      .Flag({"--json"}, &fleet.json)
      .Flag({"-v", "--verbose"}, &verbose);
  ce::cli::OptionsRead read = reader.Read(argc, argv);
  if (!read.problem.empty()) return UsageError(read.problem);
  if (!read.ending.empty()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command.empty()) return UsageError("no command given");
  if (target && command != "--install") return UsageError("--target goes with --install");
  if (command == "--install" && model == kRemovableModel && !target)
    return UsageError(std::string("--target DIR is required for ") + kRemovableModel);
  if (command == "--install" && model != kRemovableModel && target)
    return UsageError(std::string("--target is only for ") + kRemovableModel);
  const bool named = !devices.devices().empty() || devicesFile;
  bool isFleet = devices.devices().size() > 1 || devicesFile || all || fleet.json;
  if (command == "--list" && (named || all || fleet.json)) return UsageError("--list goes with no terminal");
  if (model == kRemovableModel && (named || all))
    return UsageError(std::string(kRemovableModel) + " is a removable drive, not a device of the link manager");
  if (all && named) return UsageError("--all goes with no --device or --devices");
  if (isFleet && !all && devices.devices().empty())
    return UsageError(devicesFile ? "the devices file lists no terminal" : "--json goes with --device, --devices or --all");
  // One terminal named on the command line is reached as if by $RAPI_DEVICE.
  std::string deviceError;
  if (!isFleet && command != "--list" && model != kRemovableModel &&
      !SelectTerminalDevice(devices.devices().empty() ? "" : devices.devices().front(), &deviceError))
    return UsageError(deviceError);
  // A quiet run keeps its traces to name the cause of a failure.
  TerminalProgress kept;
  if (ce::cli::VerboseWanted(verbose, kTraceVariable)) {
    // A trace starts its own line, even while the progress line is drawn.
    if (isatty(STDERR_FILENO) == 1)
      SetTraceSink([](std::string_view line) { std::fprintf(stderr, "\r\033[K%.*s\n", static_cast<int>(line.size()), line.data()); });
  } else {
    SetTraceSink([&kept](std::string_view line) { kept.Take("trace " + std::string(UnframeTrace(line))); });
  }

  std::error_code ec;
  if (target && !fs::is_directory(*target, ec)) {
    std::fprintf(stderr, "orvel-installer: %s is not a folder\n", target->c_str());
    return kExitFailed;
  }

  fs::path exeDir = ExeDir();
  std::optional<Catalogue> catalogue = ReadCatalogue(exeDir, command == "--list");
  if (!catalogue) return kExitCatalogue;
  if (command == "--list") return 0;
  // A model the catalogue does not list is a wrong invocation, not an absent terminal.
  bool listed = std::any_of(catalogue->models.begin(), catalogue->models.end(),
                            [&](const auto& row) { return row.size() > 1 && row[1] == model; });
  if (!listed) {
    std::fprintf(stderr, "orvel-installer: unknown model \"%s\"; orvel-installer --list shows the models\n",
                 model.c_str());
    return kExitUsage;
  }

  std::unique_ptr<RapiLibrary> library;
  if (model != kRemovableModel) {
    library = LoadLibrary(exeDir);
    if (!library) return kExitFailed;
  }
  if (isFleet) {
    fleet.model = model;
    fleet.devices = devices.devices();
    if (all) {
      std::string why;
      if (!ConnectedDevices(&fleet.devices, &why)) {
        std::fprintf(stderr, "orvel-installer: %s\n", why.c_str());
        return kExitFailed;
      }
      if (fleet.devices.empty()) {
        std::fprintf(stderr, "orvel-installer: no terminal is connected\n");
        return kExitFailed;
      }
    }
    if (command == "--check") return RunFleetCheck(fleet, library.get());
    StopOnSignals();  // before the workers are forked: each stops its own copy
    return RunFleetInstall(fleet, exeDir, catalogue->models, library.get());
  }
  Rapi rapi(library.get());
  if (command == "--check") {
    bool present = rapi.TSDConnected(model);
    std::printf("%s\n", present ? "present" : "absent");
    return present ? 0 : kExitFailed;
  }
  ConsoleView view(model, target);
  view.StopWhen(StopFlag());
  StopOnSignals();
  InstallOutcome outcome = RunInstall(rapi, catalogue->models, model, exeDir, view);
  if (rapi.stopped()) {
    const int signal = StopSignal();
    std::fprintf(stderr, "orvel-installer: interrupted by %s\n", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    for (const std::string& cause : rapi.failures()) std::fprintf(stderr, "orvel-installer: %s\n", cause.c_str());
    return 128 + signal;
  }
  if (outcome == InstallOutcome::Installed) return 0;
  // Each cause in its own words; the traces only where nothing better was said.
  for (const std::string& cause : rapi.failures()) std::fprintf(stderr, "orvel-installer: %s\n", cause.c_str());
  if (std::string cause = kept.FailureTraces(); rapi.failures().empty() && !cause.empty())
    std::fprintf(stderr, "orvel-installer: %s\n", cause.c_str());
  return kExitFailed;
}
