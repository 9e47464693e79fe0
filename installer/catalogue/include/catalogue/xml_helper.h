#pragma once
// The catalogue readers (unit XMLHelper): makers, models and banners from MenuRes.xml.
// Both run on the caller's thread and keep nothing between calls.

#include <filesystem>
#include <functional>
#include <string>

#include "catalogue/twou_array.h"

namespace installer {

inline constexpr const char* kCatalogueMissingText =
    "Файл MenuRes.xml отсутствует в ресурсах приложения, работа невозможна.";
inline constexpr const char* kCatalogueInvalidText = "Файл MenuRes.xml, не валидный.";

// `ok` false: `error` holds the text for the user and `table` is empty.
struct CatalogueResult {
  bool ok = false;
  TwouArray table;
  std::string error;
};

// Both tables from one read of the file: what the two readers below give, as if called one
// after the other (a file that cannot be read fails both with the same text).
struct CatalogueTables {
  CatalogueResult models;
  CatalogueResult banners;
};

// "<exeDir>/Resources/MenuRes.xml".
std::filesystem::path CataloguePath(const std::filesystem::path& exeDir);

// ModelTable rows (maker, model, folder) in document order. Each maker name is handed to
// `addMaker` as it is read, so names handed over before a failure stay with the caller.
CatalogueResult ReadBrendModels(const std::filesystem::path& path,
                                const std::function<void(const std::string&)>& addMaker);

// Both at start-up: the file read, checked and parsed once.
CatalogueTables ReadCatalogueTables(const std::filesystem::path& path,
                                    const std::function<void(const std::string&)>& addMaker);

// BannerTable: row 0 the seconds per banner (when the first attribute is TimeShow), then one
// row per Banner with exactly three attributes: normal picture, hover picture, address.
CatalogueResult ReadBannerList(const std::filesystem::path& path);

}  // namespace installer
