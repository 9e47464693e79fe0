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

// These values are repeated in the exit code list of kUsage; the two have to change together.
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

// The link names the running executable, so the catalogue and the library are found beside it
// whatever the working directory is. When it cannot be read, the working directory stands in.
fs::path ExeDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

// A row of models holds maker, model and folder in that order; main looks a model up by column 1.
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

// Takes the text only when all of it is one decimal int: "12" gives 12, while "", "12x", " 12",
// "+12" and a value too large for int give nullopt. "-3" is a number here, so the caller has to
// check the range.
std::optional<int> Number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// On null the reason is already on standard error, so the caller only has to pick its exit code.
std::unique_ptr<RapiLibrary> LoadLibrary(const fs::path& exeDir) {
  std::string error;
  auto library = RapiLibrary::Load(exeDir, &error);
  if (!library) std::fprintf(stderr, "%s\n(%s)\n", kNoRapiText, error.c_str());
  return library;
}

// What the command line asked for.
struct Invocation {
  std::string command;  // --list, --check or --install
  std::string model;
  std::optional<fs::path> target;
  DeviceList devices;
  bool devicesFile = false;
  bool all = false;
  FleetOptions fleet;
  bool verbose = false;

  bool named() const { return !devices.devices().empty() || devicesFile; }
  bool fleetRun() const { return devices.devices().size() > 1 || devicesFile || all || fleet.json; }
};

std::string JobsRange() { return "a number from 1 to " + std::to_string(kMaxFleetJobs); }

// The options as one table; each fills `run`.
ce::cli::OptionReader Options(Invocation& run) {
  // --list, --check or --install, one of them.
  auto choose = [&run](const char* chosen, const std::string& value) {
    if (!run.command.empty()) return std::string("one command at a time");
    run.command = chosen;
    run.model = value;
    return std::string();
  };
  ce::cli::OptionReader reader({.unknown = ce::cli::UnknownWording::kArgument});
  reader.Ending({"--help", "-h"})
      .Flag({"--list"}, [choose] { return choose("--list", ""); })
      .Value({"--install"}, [choose](const std::string& value) { return choose("--install", value); }, "a model")
      .Value({"--check"}, [choose](const std::string& value) { return choose("--check", value); }, "a model")
      .Value({"--target"}, [&run](const std::string& value) {
        run.target = fs::path(value);
        return std::string();
      }, "a folder")
      .Value({"--device"}, [&run](const std::string& value) {
        std::string error;
        return run.devices.Add(value, &error) ? std::string() : "--device: " + error;
      }, "a name, GUID or address")
      .Value({"--devices"}, [&run](const std::string& value) {
        std::string error;
        if (!run.devices.AddFile(value, &error)) return error;
        run.devicesFile = true;
        return std::string();
      }, "a file")
      .Flag({"--all"}, &run.all)
      .Value({"--jobs"}, [&run](const std::string& value) {
        std::optional<int> n = Number(value);
        if (!n || *n < 1 || *n > kMaxFleetJobs) return "--jobs needs " + JobsRange();
        run.fleet.jobs = *n;
        return std::string();
      }, JobsRange())
      .Flag({"--json"}, &run.fleet.json)
      .Flag({"-v", "--verbose"}, &run.verbose);
  return reader;
}

// What the options may not say together, empty when they agree; then the one terminal named is
// selected.
std::string Refusal(const Invocation& run) {
  const std::string& model = run.model;
  if (run.command.empty()) return "no command given";
  if (run.target && run.command != "--install") return "--target goes with --install";
  if (run.command == "--install" && model == kRemovableModel && !run.target)
    return std::string("--target DIR is required for ") + kRemovableModel;
  if (run.command == "--install" && model != kRemovableModel && run.target)
    return std::string("--target is only for ") + kRemovableModel;
  if (run.command == "--list" && (run.named() || run.all || run.fleet.json)) return "--list goes with no terminal";
  if (model == kRemovableModel && (run.named() || run.all))
    return std::string(kRemovableModel) + " is a removable drive, not a device of the link manager";
  if (run.all && run.named()) return "--all goes with no --device or --devices";
  if (run.fleetRun() && !run.all && run.devices.devices().empty())
    return run.devicesFile ? "the devices file lists no terminal" : "--json goes with --device, --devices or --all";
  // One terminal named on the command line is reached as if by $RAPI_DEVICE.
  std::string deviceError;
  if (!run.fleetRun() && run.command != "--list" && model != kRemovableModel &&
      !SelectTerminalDevice(run.devices.devices().empty() ? "" : run.devices.devices().front(), &deviceError))
    return deviceError;
  return std::string();
}

// Traces on standard error when wanted, else kept in `kept` to name the cause of a failure.
void RouteTraces(bool verbose, TerminalProgress& kept) {
  if (ce::cli::VerboseWanted(verbose, kTraceVariable)) {
    // A trace starts its own line, even while the progress line is drawn.
    if (isatty(STDERR_FILENO) == 1)
      SetTraceSink([](std::string_view line) { std::fprintf(stderr, "\r\033[K%.*s\n", static_cast<int>(line.size()), line.data()); });
  } else {
    SetTraceSink([&kept](std::string_view line) { kept.Take("trace " + std::string(UnframeTrace(line))); });
  }
}

// A model the catalogue does not list is a wrong invocation, not an absent terminal.
bool Listed(const TwouArray& models, const std::string& model) {
  bool listed = std::any_of(models.begin(), models.end(),
                            [&](const auto& row) { return row.size() > 1 && row[1] == model; });
  if (!listed)
    std::fprintf(stderr, "orvel-installer: unknown model \"%s\"; orvel-installer --list shows the models\n",
                 model.c_str());
  return listed;
}

int RunFleet(Invocation& run, const fs::path& exeDir, const Catalogue& catalogue, const RapiModule* library) {
  FleetOptions& fleet = run.fleet;
  fleet.model = run.model;
  fleet.devices = run.devices.devices();
  if (run.all) {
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
  if (run.command == "--check") return RunFleetCheck(fleet, library);
  StopOnSignals();  // before the workers are forked: each stops its own copy
  return RunFleetInstall(fleet, exeDir, catalogue.models, library);
}

void PrintFailures(const Rapi& rapi) {
  for (const std::string& cause : rapi.failures()) std::fprintf(stderr, "orvel-installer: %s\n", cause.c_str());
}

// One terminal, or the removable model's folder.
int InstallOne(const Invocation& run, const fs::path& exeDir, const Catalogue& catalogue, Rapi& rapi,
               const TerminalProgress& kept) {
  ConsoleView view(run.model, run.target);
  view.StopWhen(StopFlag());
  StopOnSignals();
  InstallOutcome outcome = RunInstall(rapi, catalogue.models, run.model, exeDir, view);
  if (rapi.stopped()) {
    const int signal = StopSignal();
    std::fprintf(stderr, "orvel-installer: interrupted by %s\n", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    PrintFailures(rapi);
    return 128 + signal;
  }
  if (outcome == InstallOutcome::Installed) return 0;
  // Each cause in its own words; the traces only where nothing better was said.
  PrintFailures(rapi);
  if (std::string cause = kept.FailureTraces(); rapi.failures().empty() && !cause.empty())
    std::fprintf(stderr, "orvel-installer: %s\n", cause.c_str());
  return kExitFailed;
}

// The work of an invocation the options allow.
int Operate(Invocation& run) {
  // A quiet run keeps its traces to name the cause of a failure.
  TerminalProgress kept;
  RouteTraces(run.verbose, kept);
  std::error_code ec;
  if (run.target && !fs::is_directory(*run.target, ec)) {
    std::fprintf(stderr, "orvel-installer: %s is not a folder\n", run.target->c_str());
    return kExitFailed;
  }
  fs::path exeDir = ExeDir();
  std::optional<Catalogue> catalogue = ReadCatalogue(exeDir, run.command == "--list");
  if (!catalogue) return kExitCatalogue;
  if (run.command == "--list") return 0;
  if (!Listed(catalogue->models, run.model)) return kExitUsage;
  std::unique_ptr<RapiLibrary> library;
  if (run.model != kRemovableModel) {
    library = LoadLibrary(exeDir);
    if (!library) return kExitFailed;
  }
  if (run.fleetRun()) return RunFleet(run, exeDir, *catalogue, library.get());
  Rapi rapi(library.get());
  if (run.command == "--check") {
    bool present = rapi.TSDConnected(run.model);
    std::printf("%s\n", present ? "present" : "absent");
    return present ? 0 : kExitFailed;
  }
  return InstallOne(run, exeDir, *catalogue, rapi, kept);
}

}  // namespace

int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion("orvel-installer", argc, argv)) return 0;
  Invocation run;
  ce::cli::OptionsRead read = Options(run).Read(argc, argv);
  if (!read.problem.empty()) return UsageError(read.problem);
  if (!read.ending.empty()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (std::string refused = Refusal(run); !refused.empty()) return UsageError(refused);
  return Operate(run);
}
