// bench_catalogue: reading a catalogue of N models (default 100,000), in the same run
// 1. whole processes: `orvel-installer --list` against a bare pugixml parse that prints the
//    same rows (this program with --bare-parse), each started cold (catalogue and executable
//    out of the page cache) and then warm, best of R; wall time and peak memory;
// 2. in this process: both tables as start-up reads them against pugixml parsing the same file
//    alone.
// The installer reads the catalogue once at start-up and must do so within a second.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "catalogue/xml_helper.h"
#include "ce/temp_dir.h"
#include "process_run.h"
#include "../common/bench_options.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "Usage: bench_catalogue [--models N] [--runs R]\n"
    "       bench_catalogue --bare-parse FILE\n"
    "Lists a generated MenuRes.xml of N models (default 100000) with orvel-installer --list,\n"
    "started cold and then warm (best of R, default 5), beside a bare pugixml parse printing the\n"
    "same rows; then reads both tables as start-up does in this process beside a bare parse,\n"
    "best of R. --bare-parse prints FILE's rows as orvel-installer --list does.\n";

// Makers change every 100 models: model 0 opens maker 0, model 100 closes it and opens maker 1, so
// 250 models give three makers, the last with 50. Folder numbers wrap at 50, so model 73 gets
// folder23.
std::string MakeCatalogue(int models) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MenuRes><ComboBoxBrend>";
  for (int i = 0; i < models; ++i) {
    // The std::string in the middle makes this a string concatenation, as two character pointers
    // cannot be added. The closing tag is left out at model 0, where no maker is open yet.
    if (i % 100 == 0) text += (i ? "</Item>" : "") + std::string("<Item name=\"Производитель ") + std::to_string(i / 100) + "\">";
    text += "<ComboBoxModel name=\"Модель " + std::to_string(i) + "\" DistrPatch=\"folder" + std::to_string(i % 50) + "\"/>";
  }
  // Closes the maker the loop left open. With zero models none was opened, and a stray end tag
  // would make the XML malformed.
  if (models > 0) text += "</Item>";
  // TimeShow and the single Banner become one row each, which is where the 2 in main's expected
  // row count comes from.
  text += "</ComboBoxBrend><BannerList TimeShow=\"5\"><Banner a=\"1.bmp\" b=\"2.bmp\" c=\"http://x\"/>"
          "</BannerList></MenuRes>\n";
  return text;
}

// Keeps the minimum, since interference from the rest of the system only lengthens a run. The
// option table holds runs to at least 1, so the starting 1e9 is replaced by a measured time.
template <typename F>
double BestSeconds(int runs, F&& f) {
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// The reference process: one parse, the rows printed as orvel-installer --list prints them.
int BareParse(const char* file) {
  pugi::xml_document doc;
  // The non-zero status reaches the parent as a failed ProcessRun, which stops the benchmark
  // before it prints figures.
  if (!doc.load_file(file)) return 2;
  pugi::xpath_node_set items = doc.select_nodes("/MenuRes/ComboBoxBrend/Item");
  // All makers come before the first model, hence two passes over the same node set: main compares
  // the two outputs byte for byte, so row order counts.
  for (const pugi::xpath_node& item : items) std::printf("maker\t%s\n", item.node().attribute("name").value());
  for (const pugi::xpath_node& item : items)
    for (pugi::xml_node model : item.node().children("ComboBoxModel"))
      std::printf("model\t%s\t%s\t%s\n", item.node().attribute("name").value(), model.attribute("name").value(),
                  model.attribute("DistrPatch").value());
  pugi::xml_node list = doc.select_node("/MenuRes/BannerList").node();
  // TimeShow fills the first field and the other two stay empty, which keeps the column count of
  // the banner rows below.
  std::printf("banner\t%s\t\t\n", list.attribute("TimeShow").value());
  for (pugi::xml_node banner : list.children("Banner")) {
    // Attributes are taken by position, whatever their names. Past the last one pugixml returns a
    // null handle whose value is an empty string, so a short Banner prints empty fields.
    pugi::xml_attribute a = banner.first_attribute();
    std::printf("banner\t%s\t%s\t%s\n", a.value(), a.next_attribute().value(), a.next_attribute().next_attribute().value());
  }
  return 0;
}

// A file that cannot be opened reads as empty text, so main checks that the processes succeeded
// before it compares their outputs.
std::string ReadAll(const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  std::string text;
  char chunk[65536];
  for (size_t n; f != nullptr && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  if (f != nullptr) std::fclose(f);
  return text;
}

struct ProcessFigures {
  bench::ProcessRun cold;
  bench::ProcessRun warm;  // best of the warm runs
};

// One cold start with `evict` out of the page cache, then `runs` warm ones.
ProcessFigures Measure(const std::vector<std::string>& argv, const std::vector<std::filesystem::path>& evict,
                       const std::filesystem::path& out, int runs) {
  ProcessFigures f;
  // A failed eviction is only reported, and the measurement goes on.
  for (const auto& file : evict)
    if (!bench::EvictFromPageCache(file)) std::fprintf(stderr, "bench_catalogue: cannot evict %s\n", file.c_str());
  // This run has to follow the eviction directly: it brings the files back into the page cache,
  // which is what makes the runs after it warm.
  f.cold = bench::RunProcess(argv, out);
  // A fresh ProcessRun has 0 seconds, which no real run could beat, so the search for the minimum
  // starts high.
  f.warm.seconds = 1e9;
  for (int r = 0; r < runs; ++r) {
    bench::ProcessRun run = bench::RunProcess(argv, out);
    f.warm.ok = run.ok;
    if (run.seconds < f.warm.seconds) f.warm = run;
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int models = 100000;
  int runs = 5;
  std::string bareParse;
  bench_options::OptionReader reader;
  reader.Value({"--models"}, bench_options::Count("--models", 0, 100000000, &models))
      .Value({"--runs"}, bench_options::Count("--runs", 1, 1000, &runs))
      .Value({"--bare-parse"}, &bareParse, "a file");
  if (std::optional<int> exit = bench_options::Read("bench_catalogue", kUsage, reader, argc, argv)) return *exit;
  // The path taken by the reference child that main starts below. It must return before the
  // set-up, or the child would run the benchmark itself.
  if (!bareParse.empty()) return BareParse(bareParse.c_str());
  ce::testing::TempDir dir;
  namespace fs = std::filesystem;
  auto path = dir.Write("Resources/MenuRes.xml", MakeCatalogue(models));

  // Both programs run from copies beside the catalogue, so that each can be evicted.
  fs::path installer = dir / "orvel-installer";
  fs::path reference = dir / "bare-parse";
  std::error_code ec;
  fs::copy_file(ORVEL_INSTALLER_PATH, installer, ec);
  // The reference is this very executable, found through the /proc link. It is copied only if the
  // first copy succeeded, because a later success would clear the error in ec.
  if (!ec) fs::copy_file(fs::read_symlink("/proc/self/exe"), reference, ec);
  if (ec) {
    std::fprintf(stderr, "bench_catalogue: cannot copy the programs: %s\n", ec.message().c_str());
    return 1;
  }
  ProcessFigures list = Measure({installer.string(), "--list"}, {path, installer}, dir / "list.out", runs);
  ProcessFigures bare = Measure({reference.string(), "--bare-parse", path.string()}, {path, reference}, dir / "bare.out", runs);
  if (!list.cold.ok || !list.warm.ok || !bare.cold.ok || !bare.warm.ok) {
    std::fprintf(stderr, "bench_catalogue: a process failed\n");
    return 1;
  }
  // The ratios mean something only if both programs did the same work. Each run truncates its
  // output file, so these hold the rows of the last warm run.
  if (ReadAll(dir / "list.out") != ReadAll(dir / "bare.out")) {
    std::fprintf(stderr, "bench_catalogue: orvel-installer --list and the bare parse printed different rows\n");
    return 1;
  }

  size_t rows = 0;
  // Measures the installer's own reader without process start or printing. The row count leaves
  // the lambda by reference, so the reading can be checked once timing is over.
  double readers = BestSeconds(runs, [&] {
    installer::CatalogueTables read = installer::ReadCatalogueTables(path, [](const std::string&) {});
    rows = read.models.table.size() + read.banners.table.size();
  });
  // Only the parse is timed, with no rows collected, so the start-up ratio includes the cost of
  // building the tables.
  double parse = BestSeconds(runs, [&] {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) std::abort();
  });
  // One row for each model plus the two banner rows; makers add none. The default 100000 models
  // must give 100002.
  if (rows != static_cast<size_t>(models) + 2) {
    std::fprintf(stderr, "bench_catalogue: read %zu rows, expected %d\n", rows, models + 2);
    return 1;
  }
  auto mib = [](long kib) { return static_cast<double>(kib) / 1024; };
  std::printf("catalogue of %d models, %.1f MB\n", models, static_cast<double>(fs::file_size(path)) / 1e6);
  std::printf("whole process, same rows printed   cold: wall, CPU, memory         warm, best of %d\n", runs);
  // Prints one program's cold and warm figures, with seconds turned into milliseconds and KiB into
  // MiB, so 0.25 s shows as 250.0 ms.
  auto row = [&](const char* what, const ProcessFigures& f) {
    std::printf("  %-26s %7.1f ms %6.1f ms %5.1f MiB  %7.1f ms %6.1f ms %5.1f MiB\n", what, f.cold.seconds * 1000,
                f.cold.cpuSeconds * 1000, mib(f.cold.maxRssKiB), f.warm.seconds * 1000, f.warm.cpuSeconds * 1000,
                mib(f.warm.maxRssKiB));
  };
  row("orvel-installer --list", list);
  row("bare parse (reference)", bare);
  // Installer over reference, so above 1 the installer is slower: 300 ms against 200 ms prints
  // 1.50. The goals are only printed and do not affect the exit code.
  std::printf("  ratio wall time            %7.2f                        %7.2f   (goal <= 2)\n",
              list.cold.seconds / bare.cold.seconds, list.warm.seconds / bare.warm.seconds);
  std::printf("  ratio CPU time             %7.2f                        %7.2f   (goal <= 2)\n",
              list.cold.cpuSeconds / bare.cold.cpuSeconds, list.warm.cpuSeconds / bare.warm.cpuSeconds);
  std::printf("  ratio memory               %7.2f                        %7.2f\n",
              static_cast<double>(list.cold.maxRssKiB) / static_cast<double>(bare.cold.maxRssKiB),
              static_cast<double>(list.warm.maxRssKiB) / static_cast<double>(bare.warm.maxRssKiB));
  std::printf("in this process, best of %d\n", runs);
  std::printf("  both tables (start-up)      %8.1f ms\n", readers * 1000);
  std::printf("  pugixml parse, reference    %8.1f ms\n", parse * 1000);
  std::printf("  ratio start-up / parse      %8.2f   (goal <= 3)\n", readers / parse);
  // The budget is held against the cold wall time of the whole process, not the in-process reading
  // above.
  std::printf("  start-up budget 1000 ms:    %s\n", list.cold.seconds < 1.0 ? "within" : "OVER");
  return 0;
}
