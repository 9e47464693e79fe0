// bench_fleet: orvel-installer onto 16 ce-terminal plugged into one link manager on loopback
// (the real wire) against one install of the same
// model, side by side in one run (goal: the fleet within 3 times one install), with the CPU time
// each takes; then the fleet with 3 terminals stopped before the start and 2 killed during their
// deployment, and a second run once all are back.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ce/temp_dir.h"
#include "../common/bench_options.h"
#include "cutting_relay.h"
#include "rapi/link_rig.h"
#include "rapi/rapi.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Terminal = rapi::testing::SpawnedProgram;

// The defaults named here repeat those in Settings, so change both together.
constexpr const char* kUsage =
    "Usage: bench_fleet [--terminals N] [--runs N] [--model MODEL] [--jobs N]\n"
    "Installs MODEL (default K-10, the sample) onto N ce-terminal (default 16) plugged into one\n"
    "link manager, with one\n"
    "orvel-installer, and onto one terminal alone, alternately RUNS times (default 5); prints\n"
    "the median wall times and their ratio, and the CPU time of each (installer with its\n"
    "workers, and the terminals). Then stops 3 terminals before a fleet install and kills 2\n"
    "after their first file block, prints that summary, restarts them and installs again.\n"
    "--jobs is passed to the fleet install (its default otherwise).\n";

// A code of -1 means that the installer did not exit by itself, for example because a signal ended
// it; 127 is what Spawn's child gives when the installer could not be executed.
struct Outcome {
  int code = -1;
  std::string out;
  double seconds = 0;
  double cpu = 0;  // of the installer and its workers
};

double CpuSeconds(const rusage& r) {
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(r.ru_utime) + s(r.ru_stime);
}

// User and system time of a running process so far; 0 once it is gone.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  // The program name stands in parentheses and may itself hold spaces or a ')', so fields are
  // counted from the last ')'. The check below keeps substr from being called past the end, also
  // when the process is gone and the text is empty.
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 > text.size()) return 0;
  std::istringstream fields(text.substr(nameEnd + 2));
  std::string field;
  double ticks = 0;
  // What follows the name starts with field 3, the state, hence the first i. Fields 14 and 15 are
  // user and system time in clock ticks: 200 and 50 ticks at 100 per second give 2.5 s.
  for (int i = 3; fields >> field && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A file that cannot be opened reads as an empty string, so callers see a missing file and an
// empty one alike.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts the installer with its standard output in `out` and its error output dropped, and returns
// without waiting; the caller has to reap the child. `args` is a copy because the program path
// goes in front, and argv points into its strings, so it must not change after argv is built.
pid_t Spawn(std::vector<std::string> args, const fs::path& out) {
  args.insert(args.begin(), ORVEL_INSTALLER_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Close-on-exec: only the copies dup2 makes reach the installer.
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(o, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves without flushing the stdio buffers copied from
    // the parent, which would otherwise print their text twice.
    _exit(127);
  }
  return pid;
}

Outcome Run(const std::vector<std::string>& args, const fs::path& out) {
  auto start = Clock::now();
  pid_t pid = Spawn(args, out);
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child together with the descendants it has waited for, which
  // is how the workers' CPU time gets in. getrusage for children would add up the earlier installs
  // too.
  wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out),
          std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds(usage)};
}

// Sorts its own copy and needs at least one value. With an even count it takes the upper of the
// two middle values: of 4 runs, the third shortest.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What an install leaves that every terminal must hold alike: the client folder, the shortcut
// and, last in the log of started programs, the client.
std::map<std::string, std::string> Installed(const fs::path& root) {
  // Keys are paths relative to the terminal's root, so the maps of two terminals compare equal
  // when names and contents agree. A folder that is missing sets `ec` and adds no entries instead
  // of throwing; the comparison then shows the difference.
  std::map<std::string, std::string> files;
  for (const char* folder : {"FlashDisk/Orvel", "Windows/Desktop"}) {
    std::error_code ec;
    for (fs::directory_iterator it(root / folder, ec), end; !ec && it != end; it.increment(ec))
      files[fs::relative(it->path(), root).string()] = ReadFile(it->path());
  }
  std::string started = ReadFile(root / "ce-terminal.processes");
  // The search starts before the closing newline, or it would find that one and leave nothing. For
  // "a\nb\n" it starts at index 2, finds the newline at 1, and the entry becomes "b\n"; with a
  // single line nothing is found and the whole text is taken.
  size_t last = started.empty() ? std::string::npos : started.rfind('\n', started.size() - 2);
  files["started last"] = last == std::string::npos ? started : started.substr(last + 1);
  return files;
}

// The space after the name keeps "t1" from matching the row of "t10". Without such a row the
// result is empty, which the caller's search for " failed " then counts as a fault.
std::string Row(const std::string& table, const std::string& endpoint) {
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(endpoint + " ")) return line;
  return "";
}

// Keeps terminal i, named "t" and its number, at index i across restarts: the constructor fills
// the list in order, and a later Start replaces the pointer in place. The programs come from the
// rig as references and only their addresses are kept, so the rig must outlive the fleet.
class Fleet {
 public:
  Fleet(const ce::testing::TempDir& dir, rapi::testing::LinkRig& rig, int count) : dir_(dir), rig_(rig) {
    for (int i = 0; i < count; ++i) Start(static_cast<size_t>(i), {});
  }
  // Plugs terminal i in (again), through `manager` when given ("ADDR:PORT"), else directly.
  void Start(size_t i, const std::string& manager) {
    std::string name = Name(i);
    fs::create_directories(dir_ / name / "FlashDisk");
    rig_.WaitListed(name, "");  // the one before has left
    std::vector<std::string> extra;
    if (!manager.empty()) extra = {"--manager", manager};  // the last --manager counts
    // plugs_ counts over the whole fleet, so a restarted terminal gets a log of its own. With 16
    // terminals, t4 first writes t4-5.log; if it is the first one plugged in again, it goes on in
    // t4-17.log.
    Terminal* terminal = &rig_.Plug(dir_ / name, name, extra, "connected", dir_ / (name + "-" + std::to_string(++plugs_) + ".log"));
    if (i < terminals_.size()) terminals_[i] = terminal;
    else terminals_.push_back(terminal);
  }
  static std::string Name(size_t i) { return "t" + std::to_string(i); }
  fs::path Root(size_t i) const { return dir_ / Name(i); }
  // Sums the time since each process started, so only the difference of two readings tells what an
  // install cost, and no terminal may be restarted between them.
  double Cpu() const {
    double sum = 0;
    for (const auto* t : terminals_)
      if (t->pid() > 0) sum += CpuSeconds(t->pid());
    return sum;
  }
  Terminal& operator[](size_t i) { return *terminals_[i]; }
  size_t size() const { return terminals_.size(); }

 private:
  const ce::testing::TempDir& dir_;
  rapi::testing::LinkRig& rig_;
  std::vector<Terminal*> terminals_;
  int plugs_ = 0;
};

// An empty `jobs` leaves --jobs out of the installer's arguments, so that the installer's own
// default applies.
struct Settings {
  int count = 16, runs = 5;
  std::string model = "K-10", jobs;
};

// The options as one table; an exit code when the program ends here.
std::optional<int> ReadSettings(int argc, char** argv, Settings* settings) {
  bench_options::OptionReader reader;
  reader.Value({"--terminals"}, bench_options::Count("--terminals", 6, 10000, &settings->count))
      .Value({"--runs"}, bench_options::Count("--runs", 1, 1000, &settings->runs))
      .Value({"--model"}, &settings->model)
      .Value({"--jobs"}, [settings](const std::string& value) {
        // The number is only checked here; the text is kept because it is passed on to the
        // installer as it stands.
        if (!ce::cli::ParseDecimal(value, 1, 10000)) return std::string("--jobs takes a count");
        settings->jobs = value;
        return std::string();
      });
  return bench_options::Read("bench_fleet", kUsage, reader, argc, argv);
}

std::vector<std::string> FleetArgs(const Settings& settings, const Fleet& fleet) {
  std::vector<std::string> args = {"--install", settings.model};
  for (size_t i = 0; i < fleet.size(); ++i) args.insert(args.end(), {"--device", Fleet::Name(i)});
  if (!settings.jobs.empty()) args.insert(args.end(), {"--jobs", settings.jobs});
  return args;
}

// Looked for as a substring of the installer's output, so it has to follow the wording of its
// summary line exactly.
std::string AllInstalled(int count) {
  return std::to_string(count) + " of " + std::to_string(count) + " installed, 0 failed";
}

// The one install and the fleet's, alternately: wall and CPU times.
struct Timings {
  std::vector<double> singleTimes, fleetTimes;
  double singleCpu = 0, fleetCpu = 0, singleTerminalCpu = 0, fleetTerminalsCpu = 0;
};

// Alternating the two installs within each round spreads changes in the machine's load over both.
// A failed install clears *ok but its times are still recorded, so the medians and the averages
// always cover settings.runs rounds.
Timings TimeInstalls(const Settings& settings, const fs::path& dir, Terminal& single, Fleet& fleet, bool* ok) {
  const std::vector<std::string> fleetArgs = FleetArgs(settings, fleet);
  const std::string all = AllInstalled(settings.count);
  Timings t;
  for (int r = 0; r < settings.runs; ++r) {
    // The terminals keep running after an install, so wait4 cannot report their time; it is the
    // difference of two /proc readings around the run.
    double before = CpuSeconds(single.pid());
    Outcome one = Run({"--install", settings.model, "--device", "single"}, dir / "single.out");
    t.singleTerminalCpu += CpuSeconds(single.pid()) - before;
    before = fleet.Cpu();
    Outcome many = Run(fleetArgs, dir / "fleet.out");
    t.fleetTerminalsCpu += fleet.Cpu() - before;
    if (one.code != 0 || many.code != 0 || many.out.find(all) == std::string::npos) {
      std::fprintf(stderr, "bench_fleet: an install failed (single %d, fleet %d)\n%s", one.code, many.code, many.out.c_str());
      *ok = false;
    }
    t.singleTimes.push_back(one.seconds);
    t.fleetTimes.push_back(many.seconds);
    t.singleCpu += one.cpu;
    t.fleetCpu += many.cpu;
  }
  return t;
}

void PrintTimings(const Settings& settings, const Timings& t, size_t files) {
  const int runs = settings.runs;
  // Wall times are medians, while the CPU figures below are totals divided by the runs, that is,
  // means.
  double one = Median(t.singleTimes), many = Median(t.fleetTimes);
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("model %s: %zu files, the shortcut and the client started, jobs %s, median of %d runs each,\n"
              "alternating; ", settings.model.c_str(), files, settings.jobs.empty() ? "default" : settings.jobs.c_str(),
              runs);
  std::printf("%ld cores, load average %.1f at the end\n", cores, load[0]);
  std::printf("one install (1 terminal)           %8.3f s   CPU %6.1f ms installer + %5.1f ms terminal\n", one,
              t.singleCpu / runs * 1e3, t.singleTerminalCpu / runs * 1e3);
  std::printf("fleet install (%2d terminals)       %8.3f s   CPU %6.1f ms installer + %5.1f ms terminals\n",
              settings.count, many, t.fleetCpu / runs * 1e3, t.fleetTerminalsCpu / runs * 1e3);
  std::printf("ratio fleet / one install          %8.2f   (goal <= 3.00)\n", many / one);
  // The least wall time the fleet could need if its CPU work were spread evenly over the cores:
  // 0.8 s of CPU per run on 4 cores gives 0.2 s, which is 2.00 times a single install of 0.1 s.
  std::printf("CPU floor of the fleet on %ld cores %7.3f s = %.2f x one install's wall time\n", cores,
              (t.fleetCpu + t.fleetTerminalsCpu) / runs / static_cast<double>(cores),
              (t.fleetCpu + t.fleetTerminalsCpu) / runs / static_cast<double>(cores) / one);
}

// 3 terminals stopped before the start; 2 plugged in through relays that kill them after their
// first file block. Then the 5 restarted and the fleet installed again; true when both runs
// ended as they should.
bool FaultsThenAgain(const Settings& settings, const fs::path& dir, rapi::testing::LinkRig& rig, Fleet& fleet,
                     const std::map<std::string, std::string>& expected) {
  const int count = settings.count;
  bool ok = true;
  // Five distinct terminals spread over the fleet, whatever its size (at least 6).
  std::vector<size_t> picks;
  // Takes the middle of each fifth of the fleet. With 16 terminals this gives 1, 4, 8, 11 and 14,
  // so t1, t8 and t14 are stopped and t4 and t11 are the victims; with 6 it gives 0, 1, 3, 4 and
  // 5.
  for (size_t k = 0; k < 5; ++k) picks.push_back((2 * k + 1) * static_cast<size_t>(count) / 10);
  std::vector<size_t> stopped = {picks[0], picks[2], picks[4]}, victims = {picks[1], picks[3]};
  std::vector<std::unique_ptr<bench::CuttingRelay>> relays;
  std::vector<std::string> faultArgs = FleetArgs(settings, fleet);
  for (size_t v : victims) {
    // The timed installs have already put the client here. Removing it gives the next install
    // files to write, and the relay cuts only on a file block.
    fs::remove_all(fleet.Root(v) / "FlashDisk/Orvel");
    // The callback looks the terminal up by index when it runs, so it kills the one started
    // through this relay below, not the one being replaced.
    relays.push_back(std::make_unique<bench::CuttingRelay>(rig.wm5Endpoint(), [&fleet, v] { fleet[v].Kill(); }));
    fleet[v].Stop();
    fleet.Start(v, relays.back()->endpoint());
    // Armed only once Start has returned, so that nothing sent while plugging in can set off the
    // cut.
    relays.back()->Arm(true);
  }
  for (size_t s : stopped) {
    fleet[s].Stop();
    // Waits until the manager no longer lists the terminal, so that it is already absent when the
    // install starts.
    rig.WaitListed(Fleet::Name(s), "");
  }
  Outcome faults = Run(faultArgs, dir / "faults.out");
  size_t cut = 0;
  for (const auto& relay : relays) cut += relay->cut() ? 1u : 0u;
  std::printf("\nfleet with %zu terminals stopped before and %zu killed mid-deployment: exit %d, %.3f s\n",
              stopped.size(), cut, faults.code, faults.seconds);
  std::fputs(faults.out.c_str(), stdout);
  std::string expectTally = std::to_string(count - 5) + " of " + std::to_string(count) + " installed, 5 failed";
  // Both cuts must really have happened: a victim that failed for another reason would give the
  // same tally. With 16 terminals that is "11 of 16 installed, 5 failed".
  bool faultsOk = faults.code == 1 && faults.out.find(expectTally) != std::string::npos && cut == victims.size();
  for (size_t i : {stopped[0], stopped[1], stopped[2], victims[0], victims[1]})
    faultsOk = faultsOk && Row(faults.out, Fleet::Name(i)).find(" failed ") != std::string::npos;
  if (!faultsOk) {
    std::fprintf(stderr, "bench_fleet: expected exit 1 and \"%s\" with the 5 named\n", expectTally.c_str());
    ok = false;
  }

  // A relay whose cut never came could otherwise still kill a terminal in the second run, because
  // its callback goes by index and would find the restarted one.
  for (const auto& relay : relays) relay->Arm(false);
  for (size_t i : {stopped[0], stopped[1], stopped[2], victims[0], victims[1]}) {
    fleet[i].Stop();
    fleet.Start(i, {});
  }
  const std::string all = AllInstalled(count);
  Outcome again = Run(faultArgs, dir / "again.out");
  bool againOk = again.code == 0 && again.out.find(all) != std::string::npos;
  // The tally alone is not enough: each terminal, including those that were cut off midway, must
  // hold the same files and last started program as the single install.
  for (int i = 0; i < count; ++i) againOk = againOk && Installed(fleet.Root(static_cast<size_t>(i))) == expected;
  std::printf("\nsecond run after restarting the 5: exit %d, %.3f s, %s\n", again.code, again.seconds,
              againOk ? all.c_str() : "NOT ALL INSTALLED");
  if (!againOk) {
    std::fputs(again.out.c_str(), stderr);
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (std::optional<int> exit = ReadSettings(argc, argv, &settings)) return *exit;
  ce::testing::TempDir dir;
  rapi::testing::LinkRig rig(RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path());
  // Set before the first install, so that each installer inherits the rig's socket path through
  // its environment.
  setenv(rapi::kRapiLinkSocketVariable, rig.socketPath().c_str(), 1);
  fs::create_directories(dir / "single/FlashDisk");
  Terminal& single = rig.Plug(dir / "single", "single");
  Fleet fleet(dir, rig, settings.count);
  bool ok = true;
  Timings timings = TimeInstalls(settings, dir.path(), single, fleet, &ok);
  // The single terminal's state after the timed runs is the reference for the fleet, both here and
  // after the second run below.
  std::map<std::string, std::string> expected = Installed(dir / "single");
  for (int i = 0; i < settings.count; ++i) {
    if (Installed(fleet.Root(static_cast<size_t>(i))) != expected) {
      std::fprintf(stderr, "bench_fleet: terminal %d holds other files than the single install\n", i);
      ok = false;
    }
  }
  // Two entries are not client files: the shortcut and "started last". A map of 5 entries is
  // printed as 3 files.
  PrintTimings(settings, timings, expected.size() - 2);
  // The call stands left of && so that the fault runs take place even when an earlier check has
  // failed.
  ok = FaultsThenAgain(settings, dir.path(), rig, fleet, expected) && ok;
  return ok ? 0 : 1;
}
