// orvel-installer: the installer without a window. Lists the catalogue beside it, checks for
// a terminal, or installs the client of one model.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/xml_helper.h"
#include "console_view.h"
#include "installer/install_workflow.h"
#include "installer/rapi_library.h"
#include "installer/rapi_unit.h"

namespace {

namespace fs = std::filesystem;
using namespace installer;

constexpr int kExitFailed = 1;
constexpr int kExitCatalogue = 2;
constexpr int kExitUsage = 64;

constexpr const char* kUsage =
    "Usage: orvel-installer --list\n"
    "       orvel-installer --check MODEL\n"
    "       orvel-installer --install MODEL [--target DIR]\n"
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
    "\n"
    "Exit codes: 0 done (terminal present for --check), 1 failed, 2 catalogue unreadable,\n"
    "64 wrong arguments.\n";

int UsageError(const std::string& text) {
  std::fprintf(stderr, "orvel-installer: %s\n\n%s", text.c_str(), kUsage);
  return kExitUsage;
}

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
  CatalogueResult models = ReadBrendModels(path, [&](const std::string& maker) {
    if (print) std::printf("maker\t%s\n", maker.c_str());
  });
  if (models.ok && print) {
    for (const auto& row : models.table) std::printf("model\t%s\t%s\t%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str());
  }
  CatalogueResult banners = models.ok ? ReadBannerList(path) : CatalogueResult{};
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

std::unique_ptr<RapiLibrary> LoadLibrary(const fs::path& exeDir) {
  std::string error;
  auto library = RapiLibrary::Load(exeDir, &error);
  if (!library) std::fprintf(stderr, "%s\n(%s)\n", kNoRapiText, error.c_str());
  return library;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command;
  std::string model;
  std::optional<fs::path> target;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--list" || arg == "--install" || arg == "--check") {
      if (!command.empty()) return UsageError("one command at a time");
      command = arg;
      if (arg != "--list") {
        if (i + 1 >= argc) return UsageError(command + " needs a model");
        model = argv[++i];
      }
    } else if (arg == "--target") {
      if (i + 1 >= argc) return UsageError("--target needs a folder");
      target = fs::path(argv[++i]);
    } else {
      return UsageError("unknown argument: " + std::string(arg));
    }
  }
  if (command.empty()) return UsageError("no command given");
  if (target && command != "--install") return UsageError("--target goes with --install");
  if (command == "--install" && model == kRemovableModel && !target)
    return UsageError(std::string("--target DIR is required for ") + kRemovableModel);
  if (command == "--install" && model != kRemovableModel && target)
    return UsageError(std::string("--target is only for ") + kRemovableModel);

  std::error_code ec;
  if (target && !fs::is_directory(*target, ec)) {
    std::fprintf(stderr, "orvel-installer: %s is not a folder\n", target->c_str());
    return kExitFailed;
  }

  fs::path exeDir = ExeDir();
  std::optional<Catalogue> catalogue = ReadCatalogue(exeDir, command == "--list");
  if (!catalogue) return kExitCatalogue;
  if (command == "--list") return 0;

  std::unique_ptr<RapiLibrary> library;
  if (model != kRemovableModel) {
    library = LoadLibrary(exeDir);
    if (!library) return kExitFailed;
  }
  Rapi rapi(library.get());
  if (command == "--check") {
    bool present = rapi.TSDConnected(model);
    std::printf("%s\n", present ? "present" : "absent");
    return present ? 0 : kExitFailed;
  }
  ConsoleView view(target);
  InstallOutcome outcome = RunInstall(rapi, catalogue->models, model, exeDir, view);
  return outcome == InstallOutcome::Installed ? 0 : kExitFailed;
}
