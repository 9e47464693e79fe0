#include "installer/install_workflow.h"

#include <algorithm>

#include "installer/rapi_unit.h"

namespace installer {

std::optional<std::string> FindDistributionFolder(const TwouArray& models, std::string_view model) {
  for (const auto& row : models) {
    if (row.size() > 1 && row[1] == model) {
      // The first row naming the model decides: an empty or absent third column ends the search,
      // even if a later row repeats the name.
      if (row.size() < 3 || row[2].empty()) return std::nullopt;
      return row[2];
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> DistributionPath(const std::filesystem::path& exeDir, const std::string& folder) {
  namespace fs = std::filesystem;
  bool drive = folder.size() >= 2 && folder[1] == ':';
  if (folder.empty() || folder[0] == '\\' || folder[0] == '/' || drive) return std::nullopt;
  fs::path resources = exeDir / "Resources";
  fs::path path = resources;
  bool named = false;
  for (size_t pos = 0; pos <= folder.size();) {
    // With no separator left, end is the text's size and pos passes it, ending the loop: "A\B2"
    // gives "A" (pos 2), then "B2" (pos 5, size 4).
    size_t end = std::min(folder.find_first_of("\\/", pos), folder.size());
    std::string part = folder.substr(pos, end - pos);
    pos = end + 1;
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    path /= part;
    named = true;
  }
  if (!named) return std::nullopt;
  // A folder that exists must be inside Resources once its links are followed.
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (!ec) {
    fs::path base = fs::canonical(resources, ec);
    auto [stop, rest] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    // Whole components are compared, so a sibling "Resources2" does not match. A path that
    // resolves to Resources itself is refused too.
    if (ec || stop != base.end() || rest == real.end()) return std::nullopt;
  }
  return path / "";
}

InstallOutcome RunInstall(Rapi& rapi, const TwouArray& models, std::string_view model,
                          const std::filesystem::path& exeDir, InstallView& view) {
  std::optional<std::string> folder = FindDistributionFolder(models, model);
  std::optional<std::filesystem::path> source = folder ? DistributionPath(exeDir, *folder) : std::nullopt;
  if (!source) {
    view.ShowStatusError(kNoFolderText);
    return InstallOutcome::NoFolder;
  }
  view.StopMonitor();
  view.SetProgressText(kInstallingText);
  InstallOutcome outcome;
  if (model != kRemovableModel) {
    outcome = rapi.InstallToTSD(*source, view) ? InstallOutcome::Installed : InstallOutcome::Failed;
  } else if (std::optional<std::filesystem::path> picked = view.PickFolder()) {
    outcome = rapi.CopyDirToFolder(*picked, *source, view) ? InstallOutcome::Installed : InstallOutcome::Failed;
  } else {
    outcome = InstallOutcome::Cancelled;
  }
  // A deployment stopped on request was cancelled, not failed.
  if (rapi.stopped()) outcome = InstallOutcome::Cancelled;
  // A failed deployment is said so, never "installed".
  view.SetProgressText(outcome == InstallOutcome::Installed ? kInstalledText
                       : outcome == InstallOutcome::Cancelled ? kCancelledText
                                                              : kInstallFailedText);
  view.StartMonitor();
  return outcome;
}

}  // namespace installer
