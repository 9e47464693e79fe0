// bench_catalogue_entities: reading catalogues whose attributes refer to a declared entity,
// at N and 4N references (default N = 8,000), in the same run:
// 1. a short entity (12 bytes) in every model name, read, against the same catalogue with the
//    text written out;
// 2. a 100 KB entity in every maker name, refused, against the plain catalogue of its size.
// Reading is linear when the time per reference stays as it is from N to 4N (ratio near 1;
// a parse quadratic in the references gives 4).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue/xml_helper.h"
#include "ce/temp_dir.h"
#include "../common/bench_options.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "Usage: bench_catalogue_entities [--references N] [--runs R]\n"
    "Reads catalogues with N and 4N references (default 8000) to a declared entity, best of R\n"
    "(default 5), beside the same catalogues with the text written out, and prints the ratios.\n";

// `references` items whose maker name is `name`, optionally after a declaration of `e`.
std::string MakeCatalogue(int references, const std::string& entity, const std::string& name) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  if (!entity.empty()) text += "<!DOCTYPE MenuRes [<!ENTITY e \"" + entity + "\">]>\n";
  text += "<MenuRes><ComboBoxBrend>";
  for (int i = 0; i < references; ++i) text += "<Item name=\"" + name + "\"><ComboBoxModel name=\"m\" DistrPatch=\"d\"/></Item>";
  return text + "</ComboBoxBrend><BannerList TimeShow=\"5\"/></MenuRes>\n";
}

struct Reading {
  double seconds = 1e9;  // best of the runs
  size_t rows = 0;
  bool ok = false;
};

Reading BestRead(const std::filesystem::path& path, int runs) {
  Reading best;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    installer::CatalogueResult models = installer::ReadBrendModels(path, [](const std::string&) {});
    installer::CatalogueResult banners = installer::ReadBannerList(path);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    best.seconds = std::min(best.seconds, seconds);
    best.ok = models.ok && banners.ok;
    best.rows = models.table.size();
  }
  return best;
}

struct Shape {
  const char* what;
  std::string entity;  // declared as `e`, used as every maker name
  bool read;           // read, or refused
};

}  // namespace

int main(int argc, char** argv) {
  int references = 8000;
  int runs = 5;
  bench_options::OptionReader reader;
  reader.Value({"--references"}, bench_options::Count("--references", 1, 100000000, &references))
      .Value({"--runs"}, bench_options::Count("--runs", 1, 1000, &runs));
  if (std::optional<int> exit = bench_options::Read("bench_catalogue_entities", kUsage, reader, argc, argv)) return *exit;
  ce::testing::TempDir dir;
  const Shape shapes[] = {
      {"12-byte entity, read", std::string(12, 'x'), true},
      {"100 KB entity, refused", std::string(100'000, 'x'), false},
  };
  std::printf("best of %d; per reference in microseconds\n", runs);
  std::printf("  %-24s %10s %12s %12s %14s %14s\n", "shape", "references", "entity", "written out", "ratio to text",
              "growth N->4N");
  for (const Shape& shape : shapes) {
    double perReference[2] = {};
    for (int step = 0; step < 2; ++step) {
      int n = references * (step == 0 ? 1 : 4);
      auto withEntity = dir.Write("entity.xml", MakeCatalogue(n, shape.entity, "&e;"));
      // The reference: a catalogue of the same size that declares nothing, its names short.
      std::string plain = MakeCatalogue(n, "", std::string(12, 'x'));
      auto written = dir.Write("plain.xml", plain + std::string(std::filesystem::file_size(withEntity) > plain.size()
                                                                    ? std::filesystem::file_size(withEntity) - plain.size()
                                                                    : 0,
                                                                '\n'));
      Reading e = BestRead(withEntity, runs);
      Reading p = BestRead(written, runs);
      if (e.ok != shape.read || (e.ok && e.rows != static_cast<size_t>(n)) || !p.ok) {
        std::fprintf(stderr, "bench_catalogue_entities: %s at %d references was %s\n", shape.what, n,
                     e.ok ? "read" : "refused");
        return 1;
      }
      perReference[step] = e.seconds / n;
      std::printf("  %-24s %10d %12.3f %12.3f %14.2f", shape.what, n, e.seconds / n * 1e6, p.seconds / n * 1e6,
                  e.seconds / p.seconds);
      if (step == 1) std::printf(" %14.2f", perReference[1] / perReference[0]);
      std::printf("\n");
    }
  }
  std::printf("growth near 1: linear in the references; 4: quadratic\n");
  return 0;
}
