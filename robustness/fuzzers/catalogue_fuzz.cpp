// The catalogue readers fed arbitrary files: both readers, as start-up calls them, on the bytes
// written to MenuRes.xml. Every table row must have exactly three fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& file = CatalogueFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  size_t makers = 0;
  installer::CatalogueResult models =
      installer::ReadBrendModels(file, [&makers](const std::string&) { ++makers; });
  Check(models);
  Check(installer::ReadBannerList(file));
  return 0;
}
