#pragma once
// Starting a Qt window program where no window can open (no display, a display that does not
// answer, an unknown platform): one readable line on standard error and exit code 1, in place
// of Qt's abort (exit code 134) and its lines about plugins. Header-only: only the window
// programs, which link Qt, include it.

#include <QtGlobal>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace ce {

// Holds the toolkit's messages while the application object is made; a fatal one among them
// ends the program with the line. Create it just before the QApplication, and end it right
// after: messages held meanwhile are then written as they would have been.
class WindowStartGuard {
 public:
  explicit WindowStartGuard(const char* program) {
    State().program = program;
    State().held.clear();
    State().previous = qInstallMessageHandler(&WindowStartGuard::Handle);
  }
  ~WindowStartGuard() {
    qInstallMessageHandler(State().previous);
    for (const std::string& line : State().held) std::fprintf(stderr, "%s\n", line.c_str());
    State().held.clear();
  }
  WindowStartGuard(const WindowStartGuard&) = delete;
  WindowStartGuard& operator=(const WindowStartGuard&) = delete;

  // The line for a start that failed; `said` is the toolkit's first message.
  static std::string Line(const std::string& program, const std::string& said) {
    auto unset = [](const char* name) {
      const char* value = std::getenv(name);
      return value == nullptr || *value == '\0';
    };
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    bool defaultPlatform = platform == nullptr || *platform == '\0' || std::string(platform).rfind("xcb", 0) == 0;
    std::string why = defaultPlatform && unset("DISPLAY") && unset("WAYLAND_DISPLAY")
                          ? "no display (DISPLAY is not set)"
                          : said;
    return program + ": cannot open a window: " + why +
           "; run it on a desktop, or with QT_QPA_PLATFORM=offscreen to run without one";
  }

 private:
  struct Held {
    std::string program;
    std::vector<std::string> held;
    QtMessageHandler previous = nullptr;
  };
  static Held& State() {
    static Held state;
    return state;
  }
  static void Handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::string text = message.toStdString();
    if (type != QtFatalMsg) {
      State().held.push_back(text);
      return;
    }
    std::string first = State().held.empty() ? text : State().held.front();
    if (size_t end = first.find('\n'); end != std::string::npos) first.resize(end);
    std::string line = Line(State().program, first) + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(1);
  }
};

}  // namespace ce
