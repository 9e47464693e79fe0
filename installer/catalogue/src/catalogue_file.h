#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include <pugixml.hpp>

namespace installer {

// Loads the catalogue into `doc`. Reads UTF-8, UTF-16 and UTF-32 (with or without a byte
// order mark) and any 8-bit encoding that the XML declaration names and iconv knows.
// False when the file is missing, unreadable, not well-formed, or not in its declared encoding.
bool LoadCatalogue(const std::filesystem::path& path, pugi::xml_document& doc);

// The same with one read of the file, where a plain document (plain_xml.h) can be taken
// without a document: its text, in UTF-8, goes to `plain` first, and when that takes it (true)
// nothing else is parsed. Otherwise the document is checked and loaded into `doc`.
enum class CatalogueLoad { kFailed, kPlain, kDocument };
CatalogueLoad LoadCatalogueOrPlain(const std::filesystem::path& path, pugi::xml_document& doc,
                                   const std::function<bool(std::string_view utf8)>& plain);

}  // namespace installer
