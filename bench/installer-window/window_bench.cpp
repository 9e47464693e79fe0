// bench_installer_window: TForm1 beside the built sample resources, no terminal connected.
// 1. Time from construction to the first paint of the window, best of R runs, against a bare
//    QWidget of the same size constructed and shown the same way.
// 2. CPU time (user + system, all threads) while the window idles S seconds, against a window
//    that does the same 50 ms presence polling with its pictures made once (PollingWindow),
//    and beside the bare widget. Where there is no display it runs offscreen by itself.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "general.h"
#include "installer/trace.h"
#include "polling_window.h"
#include "../common/bench_options.h"

namespace {

constexpr const char* kUsage =
    "Usage: bench_installer_window [--runs R] [--idle-seconds S]\n"
    "First paint of the installer window against a bare Qt window (best of R, default 5), then\n"
    "CPU use idling S seconds (default 60), no terminal connected, of the installer window, of\n"
    "a window polling the same way (the reference) and of the bare window.\n";

class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
  bool painted = false;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

using Make = std::function<std::unique_ptr<QWidget>()>;

double MsToFirstPaint(const Make& make) {
  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<QWidget> w = make();
  FirstPaint probe;
  w->installEventFilter(&probe);
  w->show();
  while (!probe.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  w.reset();
  QCoreApplication::processEvents();
  return ms;
}

double IdleCpu(const Make& make, int seconds) {
  std::unique_ptr<QWidget> w = make();
  w->show();
  QCoreApplication::processEvents();
  double before = CpuSeconds();
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  double used = CpuSeconds() - before;
  w.reset();
  return used;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int seconds = 60;
  bench_options::OptionReader reader;
  reader.Value({"--runs"}, bench_options::Count("--runs", 1, 1000, &runs))
      .Value({"--idle-seconds"}, bench_options::Count("--idle-seconds", 1, 3600, &seconds));
  if (std::optional<int> exit = bench_options::Read("bench_installer_window", kUsage, reader, argc, argv)) return *exit;
  // Offscreen where no display is there, so that the bench runs anywhere.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // No terminal: no link manager answers on this socket. The monitor's traces are not part of
  // the measure.
  setenv("RAPI_LINK_SOCKET", "/nonexistent/orvel-rapi-link", 1);
  installer::SetTraceSink([](std::string_view) {});
  QApplication app(argc, argv);

  Make form = [] {
    installer::FormServices services;
    services.exeDir = WINDOW_DIR;
    return std::make_unique<installer::TForm1>(services);
  };
  Make bare = [] {
    auto w = std::make_unique<QWidget>();
    w->setFixedSize(634, 522);
    return w;
  };

  MsToFirstPaint(bare);  // warm the toolkit up once
  double formMs = 1e9, bareMs = 1e9;
  for (int r = 0; r < runs; ++r) {
    bareMs = std::min(bareMs, MsToFirstPaint(bare));
    formMs = std::min(formMs, MsToFirstPaint(form));
  }
  std::printf("first paint: installer window %.2f ms, bare window %.2f ms, ratio %.2f (best of %d)\n",
              formMs, bareMs, formMs / bareMs, runs);
  std::fflush(stdout);

  Make polling = [] { return std::make_unique<bench::PollingWindow>(WINDOW_DIR); };
  double bareCpu = IdleCpu(bare, seconds);
  double pollingCpu = IdleCpu(polling, seconds);
  double formCpu = IdleCpu(form, seconds);
  auto share = [&](double cpu) { return 100.0 * cpu / seconds; };
  std::printf("idle %d s, CPU of all threads:\n", seconds);
  std::printf("  installer window           %7.3f s  %5.2f%% of one core\n", formCpu, share(formCpu));
  std::printf("  polling window (reference) %7.3f s  %5.2f%%\n", pollingCpu, share(pollingCpu));
  std::printf("  bare window                %7.3f s  %5.2f%%\n", bareCpu, share(bareCpu));
  std::printf("  ratio installer / polling  %7.2f\n", pollingCpu > 0 ? formCpu / pollingCpu : 0.0);
  return 0;
}
