#pragma once

#include <filesystem>

#include <pugixml.hpp>

namespace installer {

// Loads the catalogue into `doc`. Reads UTF-8, UTF-16 and UTF-32 (with or without a byte
// order mark) and any 8-bit encoding that the XML declaration names and iconv knows.
// False when the file is missing, unreadable, not well-formed, or not in its declared encoding.
bool LoadCatalogue(const std::filesystem::path& path, pugi::xml_document& doc);

}  // namespace installer
