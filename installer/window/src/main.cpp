// OrvelInstaller: the installer's window. Reads Resources/MenuRes.xml beside the executable
// and loads the Remote API library (librapi.so beside it, else the system's).

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "ce/command_line.h"
#include "general.h"
#include "qt_message_box.h"

int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion("OrvelInstaller", argc, argv)) return 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::puts("Usage: OrvelInstaller [--help | --version]\n"
                "Opens the installer window. Reads Resources/MenuRes.xml, the distribution folders and\n"
                "the pictures beside the executable; the terminal is reached over the Remote API\n"
                "(librapi.so, endpoint from $RAPI_ENDPOINT). Needs a display (or QT_QPA_PLATFORM=offscreen).\n"
                "\n"
                "Options:\n"
                "  -h, --help  show this help and exit\n"
                "  --version   show the version and exit");
      return 0;
    }
    return ce::cli::UsageError("OrvelInstaller", std::string("unknown argument \"") + argv[i] + "\"");
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(installer::kProgramName);
  installer::QtErrorBoxSink boxes;
  ce::ScopedMessageBoxSink installed(&boxes);
  installer::TForm1 form;
  form.show();
  return app.exec();
}
