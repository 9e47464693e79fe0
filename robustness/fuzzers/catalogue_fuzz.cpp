// The catalogue readers fed arbitrary files: both readers, and start-up's one read of both
// tables, on the bytes written to MenuRes.xml. Every table row must have exactly three fields,
// and start-up must find what the two readers find (a plain catalogue takes another path).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/xml_helper.h"

namespace {

// Never destroyed: the exit handler that removes the folder runs after static objects are gone.
const std::filesystem::path& CatalogueFile() {
  static const std::filesystem::path& file = *[] {
    char pattern[] = "/dev/shm/orvel-fuzz-catalogue-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(CatalogueFile().parent_path(), ignored);
    });
    return new std::filesystem::path(std::filesystem::path(made) / "MenuRes.xml");
  }();
  return file;
}

void Check(const installer::CatalogueResult& result) {
  if (!result.ok && (result.error.empty() || !result.table.empty())) std::abort();
  for (const auto& row : result.table)
    if (row.size() != 3) std::abort();
}

bool Same(const installer::CatalogueResult& a, const installer::CatalogueResult& b) {
  return a.ok == b.ok && a.error == b.error && a.table == b.table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& file = CatalogueFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<std::string> makers, once;
  installer::CatalogueResult models =
      installer::ReadBrendModels(file, [&makers](const std::string& m) { makers.push_back(m); });
  Check(models);
  installer::CatalogueResult banners = installer::ReadBannerList(file);
  Check(banners);
  installer::CatalogueTables tables =
      installer::ReadCatalogueTables(file, [&once](const std::string& m) { once.push_back(m); });
  if (once != makers || !Same(tables.models, models) || !Same(tables.banners, banners)) std::abort();
  return 0;
}
