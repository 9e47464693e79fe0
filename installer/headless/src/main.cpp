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
#include "endpoint_list.h"
#include "fleet_main.h"
#include "installer/install_workflow.h"
#include "installer/rapi_library.h"
#include "installer/rapi_unit.h"
#include "installer/terminal_endpoint.h"
#include "installer/trace.h"
#include "progress_report.h"

namespace {

namespace fs = std::filesystem;
using namespace installer;

constexpr int kExitFailed = 1;
constexpr int kExitCatalogue = 2;
constexpr int kExitUsage = 64;

constexpr const char* kUsage =
    "Usage: orvel-installer --list\n"
    "       orvel-installer --check MODEL [--endpoint ADDR:PORT ...] [--endpoints FILE] [--json] [-v]\n"
    "       orvel-installer --install MODEL [--target DIR | --endpoint ADDR:PORT] [-v]\n"
    "       orvel-installer --install MODEL --endpoint ADDR:PORT [--endpoint ...] [--endpoints FILE]\n"
    "                       [--jobs N] [--json] [-v]\n"
    "\n"
    "Reads the catalogue Resources/MenuRes.xml beside the executable.\n"
    "\n"
    "  --list             print makers, models and banners, tab-separated:\n"
    "                       maker<TAB>NAME, model<TAB>MAKER<TAB>MODEL<TAB>FOLDER,\n"
    "                       banner<TAB>F0<TAB>F1<TAB>F2 (row 0 first)\n"
    "  --check MODEL      is the terminal of MODEL connected? prints present or absent\n"
    "  --install MODEL    deploy MODEL's distribution folder to the terminal over the\n"
    "                     Remote API (librapi.so beside the executable, else the system's;\n"
    "                     the terminal endpoint from $RAPI_ENDPOINT, default 127.0.0.1:5679)\n"
    "  --target DIR       for DT-970 (a removable drive): the folder to copy into; required\n"
    "                     for that model, refused for the others\n"
    "  --endpoint ADDR:PORT  the terminal to reach (numeric IPv4 address or localhost) in\n"
    "                     place of $RAPI_ENDPOINT; given again, each is one terminal of a fleet\n"
    "  --endpoints FILE   a fleet's terminals, one ADDR:PORT a line; \"#\" starts a comment\n"
    "  --jobs N           terminals of a fleet served at once (1-64, default 8)\n"
    "  --json             a fleet's summary as JSON\n"
    "  -v, --verbose      show the developer traces (framed by \">\" and \"<\") on standard\n"
    "                     error; without it they are shown only when standard error is no\n"
    "                     terminal, and ORVEL_VERBOSE=1 or 0 shows or hides them\n"
    "\n"
    "One terminal gets a progress line on standard error when it is a terminal: bytes sent,\n"
    "rate and time left; a failed install names its cause there in one line when the traces\n"
    "are hidden. A fleet (two or more endpoints, --endpoints or --json) gets one worker process\n"
    "per terminal. Progress goes to standard error, one line per terminal when it is a terminal;\n"
    "at the end standard output gets the summary: ENDPOINT RESULT FILES TIME FAILURE for\n"
    "--install, ENDPOINT<TAB>present|absent for --check.\n"
    "\n"
    "Exit codes: 0 done (every terminal installed; present for --check), 1 failed,\n"
    "2 catalogue unreadable, 64 wrong arguments (a MODEL that the catalogue does not list\n"
    "included).\n";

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
    std::fprintf(stderr, "%s\n", (models.ok ? banners : models).error.c_str());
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
  EndpointList endpoints;
  bool endpointsFile = false;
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
      .Value({"--endpoint"}, [&](const std::string& value) {
        std::string error;
        return endpoints.Add(value, &error) ? std::string() : "--endpoint: " + error;
      }, "ADDR:PORT")
      .Value({"--endpoints"}, [&](const std::string& value) {
        std::string error;
        if (!endpoints.AddFile(value, &error)) return error;
        endpointsFile = true;
        return std::string();
      }, "a file")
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
  bool isFleet = endpoints.endpoints().size() > 1 || endpointsFile || fleet.json;
  if (command == "--list" && (!endpoints.endpoints().empty() || endpointsFile || fleet.json))
    return UsageError("--list goes with no terminal");
  if (model == kRemovableModel && (!endpoints.endpoints().empty() || endpointsFile))
    return UsageError(std::string(kRemovableModel) + " is a removable drive, not reached at an endpoint");
  if (isFleet && endpoints.endpoints().empty())
    return UsageError(endpointsFile ? "the endpoints file lists no terminal" : "--json goes with --endpoint or --endpoints");
  // One terminal named on the command line is reached as if by $RAPI_ENDPOINT.
  std::string endpointError;
  if (!isFleet && command != "--list" && model != kRemovableModel &&
      !SelectTerminalEndpoint(endpoints.endpoints().empty() ? "" : endpoints.endpoints().front(), &endpointError))
    return UsageError(endpointError);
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
    fleet.endpoints = endpoints.endpoints();
    return command == "--check" ? RunFleetCheck(fleet, library.get())
                                : RunFleetInstall(fleet, exeDir, catalogue->models, library.get());
  }
  Rapi rapi(library.get());
  if (command == "--check") {
    bool present = rapi.TSDConnected(model);
    std::printf("%s\n", present ? "present" : "absent");
    return present ? 0 : kExitFailed;
  }
  ConsoleView view(model, target);
  InstallOutcome outcome = RunInstall(rapi, catalogue->models, model, exeDir, view);
  if (outcome == InstallOutcome::Installed) return 0;
  if (std::string cause = kept.FailureTraces(); !cause.empty())
    std::fprintf(stderr, "orvel-installer: %s\n", cause.c_str());
  return kExitFailed;
}
