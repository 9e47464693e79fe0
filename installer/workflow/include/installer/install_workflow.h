#pragma once
// The install click without a window: find the model's distribution folder, deploy it over
// the Remote API or, for the removable model, into a picked folder, and report the outcome.
// The window and the headless installer both drive it through InstallView.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/twou_array.h"
#include "installer/progress.h"

namespace installer {

class Rapi;

inline constexpr const char* kMakerPlaceholder = "Выберите производителя терминала";
inline constexpr const char* kModelPlaceholder = "Выберите модель терминала";
inline constexpr const char* kNoRapiText =
    "Ошибка. На ПК не Установлен ActiveSync или Windows Mobile Device Center. Установите их после чего "
    "перезапустите инсталлятор.";
inline constexpr const char* kNoFolderText = "Ошибка. Не удалось найти путь установки на ПК, для выбранной модели.";
inline constexpr const char* kInstallingText = "Идет установка...";
inline constexpr const char* kInstalledText = "Orvel установлен!";
inline constexpr const char* kCancelledText = "Установка Orvel прервана!";
inline constexpr const char* kInstallFailedText = "Ошибка. Orvel не установлен!";
inline constexpr const char* kFolderDialogTitle = "Выберите каталог";
inline constexpr const char* kStopQuestionText = "Прервать установку Orvel?";

// What the workflow needs from its front end; every call comes on the workflow's thread.
class InstallView : public InstallProgress {
 public:
  // Status text in red (the window's StaticTextInfo).
  virtual void ShowStatusError(const std::string& text) = 0;
  // Text over the progress bar.
  virtual void SetProgressText(const std::string& text) = 0;
  // The folder for the removable model, or nullopt when the user cancelled.
  virtual std::optional<std::filesystem::path> PickFolder() = 0;
  // Around the deployment: the presence monitor must not use the Remote API meanwhile.
  virtual void StopMonitor() {}
  virtual void StartMonitor() {}
};

enum class InstallOutcome { NoFolder, Installed, Failed, Cancelled };

// The distribution folder of the first row whose model equals `model` exactly; nullopt when
// there is none or its folder field is empty. The maker is not compared.
std::optional<std::string> FindDistributionFolder(const TwouArray& models, std::string_view model);

// "<exeDir>/Resources/<folder>/", the catalogue's folder split at "\" and "/". Nothing when it
// would not be a folder under Resources: empty, absolute ("\x", "/x", "C:x"), holding "..", or
// (when it exists) leading out of Resources through a link.
std::optional<std::filesystem::path> DistributionPath(const std::filesystem::path& exeDir, const std::string& folder);

// The install click for `model`. Leaves the progress text at kInstalledText, kInstallFailedText
// or kCancelledText (the folder dialog cancelled, or a stop the view asked for during the
// deployment); on NoFolder only the red status is shown and the monitor is left alone.
// rapi.failures() then tells why a deployment failed.
InstallOutcome RunInstall(Rapi& rapi, const TwouArray& models, std::string_view model,
                          const std::filesystem::path& exeDir, InstallView& view);

}  // namespace installer
