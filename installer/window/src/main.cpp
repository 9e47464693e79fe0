// OrvelInstaller: the installer's window. Reads Resources/MenuRes.xml beside the executable
// and loads the Remote API library (librapi.so beside it, else the system's).

#include <QApplication>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "ce/command_line.h"
#include "ce/option_reader.h"
#include "ce/window_start.h"
#include "general.h"
#include "installer/terminal_device.h"
#include "installer/trace.h"
#include "qt_message_box.h"

namespace {

// The exit codes listed here restate what main returns, so change both together: 2 is the return
// after catalogueFailed(), and 0 covers the help and version answers as well as a closed window.
constexpr const char* kUsage =
    "Usage: OrvelInstaller [--device TERMINAL] [-v]\n"
    "       OrvelInstaller --help | --version\n"
    "Opens the installer window. Reads Resources/MenuRes.xml, the distribution folders and\n"
    "the pictures beside the executable; the terminal is reached over the Remote API\n"
    "(librapi.so) through the PC's link manager (rapi-link-manager). Needs a display (or\n"
    "QT_QPA_PLATFORM=offscreen): without one it says so in one line and exits with 1.\n"
    "\n"
    "Options:\n"
    "  --device TERMINAL     the terminal to reach: its name, GUID or address as the link\n"
    "                        manager lists it, in place of $RAPI_DEVICE (unset: the window\n"
    "                        shows the terminals connected and installs onto the one shown)\n"
    "  -v, --verbose         show the developer traces (framed by \">\" and \"<\") on standard\n"
    "                        error; without it they are shown only when standard error is no\n"
    "                        terminal, and ORVEL_VERBOSE=1 or 0 shows or hides them\n"
    "  -h, --help            show this help and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "Exit codes: 0 the window was closed, 1 no window could open (no display), 2 the catalogue\n"
    "could not be read (told in its box), 64 wrong arguments (a malformed terminal included,\n"
    "told before the window opens).";

int UsageError(const std::string& text) { return ce::cli::UsageError("OrvelInstaller", text); }

}  // namespace

// The order of steps matters: arguments and the terminal are settled before any Qt object exists,
// so help, version and wrong arguments are answered even without a display.
int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion("OrvelInstaller", argc, argv)) return 0;
  std::string device;
  bool verbose = false;
  ce::cli::OptionReader reader({.unknown = ce::cli::UnknownWording::kQuotedArgument});
  reader.Ending({"--help", "-h"})
      .Value({"--device"}, [&](const std::string& value) {
        // The returned text is the problem to report, and an empty one accepts the value. An empty
        // value is refused here, so below an empty device can only mean that the option was not
        // given.
        device = value;
        return device.empty() ? "--device needs a name, GUID or address" : std::string();
      }, "a name, GUID or address")
      .Flag({"-v", "--verbose"}, &verbose);
  ce::cli::OptionsRead read = reader.Read(argc, argv);
  // A problem is tested before the ending option, so a wrong argument the reader has reported wins
  // over --help.
  if (!read.problem.empty()) return UsageError(read.problem);
  if (!read.ending.empty()) {
    std::puts(kUsage);
    return 0;
  }
  std::string error;
  if (!installer::SelectTerminalDevice(device, &error)) return UsageError(error);
  // An empty sink discards the traces. It is set before the window is built, so those of the
  // form's construction are dropped too.
  if (!ce::cli::VerboseWanted(verbose, installer::kTraceVariable)) installer::SetTraceSink([](std::string_view) {});

  // Guards only the QApplication constructor, which ends the process itself when no display can be
  // opened. The optional lets the guard end right after it instead of at the end of main.
  std::optional<ce::WindowStartGuard> starting(std::in_place, "OrvelInstaller");
  QApplication app(argc, argv);
  starting.reset();
  QApplication::setApplicationName(installer::kProgramName);
  // Installed before the form, whose constructor may already show the catalogue's box. Destruction
  // runs in reverse: the form goes first, while the sink and the application still exist.
  installer::QtErrorBoxSink boxes;
  ce::ScopedMessageBoxSink installed(&boxes);
  installer::TForm1 form;
  // Its box has told what is wrong; a window that can install nothing would only wait.
  if (form.catalogueFailed()) return 2;
  form.show();
  return app.exec();
}
