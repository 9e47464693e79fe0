// bench_catalogue: both catalogue readers on a catalogue of N models (default 100,000), against
// the reference of pugixml parsing the same file alone, in the same run; best of R runs. The
// installer reads the catalogue once at start-up and must do so within a second.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "catalogue/xml_helper.h"
#include "ce/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "Usage: bench_catalogue [--models N] [--runs R]\n"
    "Reads a generated MenuRes.xml of N models (default 100000) with ReadBrendModels and\n"
    "ReadBannerList, beside a bare pugixml parse of the same file; best of R runs (default 5).\n";

std::string MakeCatalogue(int models) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MenuRes><ComboBoxBrend>";
  for (int i = 0; i < models; ++i) {
    if (i % 100 == 0) text += (i ? "</Item>" : "") + std::string("<Item name=\"Производитель ") + std::to_string(i / 100) + "\">";
    text += "<ComboBoxModel name=\"Модель " + std::to_string(i) + "\" DistrPatch=\"folder" + std::to_string(i % 50) + "\"/>";
  }
  if (models > 0) text += "</Item>";
  text += "</ComboBoxBrend><BannerList TimeShow=\"5\"><Banner a=\"1.bmp\" b=\"2.bmp\" c=\"http://x\"/>"
          "</BannerList></MenuRes>\n";
  return text;
}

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

}  // namespace

int main(int argc, char** argv) {
  int models = 100000;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) {
      models = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "bench_catalogue: unknown argument %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (models < 0 || runs < 1) {
    std::fprintf(stderr, "bench_catalogue: N must be >= 0 and R >= 1\n");
    return 2;
  }
  ce::testing::TempDir dir;
  auto path = dir.Write("Resources/MenuRes.xml", MakeCatalogue(models));

  size_t rows = 0;
  double readers = BestSeconds(runs, [&] {
    installer::CatalogueResult m = installer::ReadBrendModels(path, [](const std::string&) {});
    installer::CatalogueResult b = installer::ReadBannerList(path);
    rows = m.table.size() + b.table.size();
  });
  double parse = BestSeconds(runs, [&] {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) std::abort();
  });
  if (rows != static_cast<size_t>(models) + 2) {
    std::fprintf(stderr, "bench_catalogue: read %zu rows, expected %d\n", rows, models + 2);
    return 1;
  }
  std::printf("catalogue of %d models, %.1f MB, best of %d runs\n", models,
              static_cast<double>(std::filesystem::file_size(path)) / 1e6, runs);
  std::printf("  both readers (start-up)   %8.1f ms\n", readers * 1000);
  std::printf("  pugixml parse, reference  %8.1f ms\n", parse * 1000);
  std::printf("  ratio readers / parse     %8.2f (readers load the file twice)\n", readers / parse);
  std::printf("  start-up budget 1000 ms:  %s\n", readers < 1.0 ? "within" : "OVER");
  return 0;
}
