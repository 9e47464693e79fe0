#include "ostrivel_program.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "ce/command_line.h"
#include "ce/option_reader.h"
#include "ce/window_start.h"
#include "ce/window_title.h"
#include "main_window.h"
#include "ce/qt/message_box_sink.h"
#include "ostrivel/string_table.h"
#include "termination_signals.h"

namespace ostrivel {
namespace {

constexpr const char* kUsage =
    "Usage: Ostrivel [--help | --version]\n"
    "The terminal's \"Scanner Setting\" program: switch the scanner's barcode decoders on and\n"
    "off, set their options and lengths, and apply them with OK.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Environment:\n"
    "  SCNAPI32_STATE     state file of the simulated scanner (libscnapi32); unset:\n"
    "                     $XDG_STATE_HOME/orvel/scanner.state (~/.local/state/...); empty: memory\n"
    "  SCNAPI32_FAIL      calls the simulated scanner should fail, e.g. SCAN_Enable=5\n"
    "  SCNAPI32_TRACE     file to which the simulated scanner logs every call\n"
    "  CE_PLATFORM_TYPE   the terminal's platform type; \"PocketPC\" selects that layout\n"
    "  CE_ROOT            the terminal's root; one Ostrivel runs per terminal\n"
    "\n"
    "Exit codes: 0 closed (OK, Cancel, the window closed, SIGTERM or SIGINT), 1 another\n"
    "Ostrivel already runs for this terminal root, 64 wrong arguments.\n";

}  // namespace

bool IsPocketPc() {
  const char* type = std::getenv("CE_PLATFORM_TYPE");
  return type != nullptr && std::strncmp(type, "PocketPC", 10) == 0;
}

int RunOstrivel(int argc, char** argv) {
  if (ce::cli::AnswerVersion("Ostrivel", argc, argv)) return 0;
  ce::cli::OptionReader reader({.unknown = ce::cli::UnknownWording::kQuotedArgument});
  reader.Ending({"--help", "-h"});
  ce::cli::OptionsRead read = reader.Read(argc, argv);
  if (!read.problem.empty()) return ce::cli::UsageError("Ostrivel", read.problem);
  if (!read.ending.empty()) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  std::string title = LoadText(kIdsTitle);
  bool running = ce::FindTopLevelWindow(title);
  bool pocketPc = IsPocketPc();
  if (running) return 1;

  std::optional<ce::WindowStartGuard> starting(std::in_place, "Ostrivel");
  QApplication app(argc, argv);
  starting.reset();
  QApplication::setQuitOnLastWindowClosed(false);
  ce::qt::QtMessageBoxSink sink;
  TerminationSignals termination;  // before the title is findable, so no stop is missed
  // A stop ends every running event loop, a box's among them, and lets no later box hold the
  // way out; the scanner is then closed below.
  QObject::connect(&termination, &TerminationSignals::received, &app, [&sink] {
    sink.Silence();
    QApplication::exit(0);
  });
  // A second start racing this one finds the title only once it is claimed here.
  ce::WindowTitleClaim claim(title);
  if (!claim.Held()) return 1;

  ce::ScopedMessageBoxSink installed(&sink);
  ScannerSession session;
  DecoderTable table;
  MainWindow window(session, table, pocketPc);  // opens the scanner; its boxes may meet a stop
  QObject::connect(&window, &MainWindow::quitRequested, &app, &QApplication::exit,
                   Qt::QueuedConnection);
  // A stop met during the start-up boxes came before the loop, which would not see it.
  int code = sink.silenced() ? 0 : app.exec();
  session.CloseScanner(&window);
  return code;
}

}  // namespace ostrivel
