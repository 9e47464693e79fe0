#include "installer/install_workflow.h"

#include "installer/rapi_unit.h"

namespace installer {

std::optional<std::string> FindDistributionFolder(const TwouArray& models, std::string_view model) {
  for (const auto& row : models) {
    if (row.size() > 1 && row[1] == model) {
      if (row.size() < 3 || row[2].empty()) return std::nullopt;
      return row[2];
    }
  }
  return std::nullopt;
}

std::filesystem::path DistributionPath(const std::filesystem::path& exeDir, const std::string& folder) {
  return exeDir / "Resources" / folder / "";
}

InstallOutcome RunInstall(Rapi& rapi, const TwouArray& models, std::string_view model,
                          const std::filesystem::path& exeDir, InstallView& view) {
  std::optional<std::string> folder = FindDistributionFolder(models, model);
  if (!folder) {
    view.ShowStatusError(kNoFolderText);
    return InstallOutcome::NoFolder;
  }
  view.StopMonitor();
  view.SetProgressText(kInstallingText);
  std::filesystem::path source = DistributionPath(exeDir, *folder);
  InstallOutcome outcome;
  if (model != kRemovableModel) {
    outcome = rapi.InstallToTSD(source, view) ? InstallOutcome::Installed : InstallOutcome::Failed;
  } else if (std::optional<std::filesystem::path> picked = view.PickFolder()) {
    outcome = rapi.CopyDirToFolder(*picked, source, view) ? InstallOutcome::Installed : InstallOutcome::Failed;
  } else {
    outcome = InstallOutcome::Cancelled;
  }
  // A failed deployment is said so, never "installed".
  view.SetProgressText(outcome == InstallOutcome::Installed ? kInstalledText
                       : outcome == InstallOutcome::Cancelled ? kCancelledText
                                                              : kInstallFailedText);
  view.StartMonitor();
  return outcome;
}

}  // namespace installer
