/*
 * Builds records in the state a caller would pass them in, and takes identifiers back out of a
 * filled list.
 */
#pragma once
// Building and reading the scanner's records in tests, and reading a file whole.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scan_records.h"

namespace scan::testing {

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline ListRecord EmptyList(uint32_t allocated = 140) {
  ListRecord record;
  // The filler shows which bytes a call wrote: an untouched count reads 0xEEEEEEEE.
  record.fill(0xEE);
  PutU32(&record[kListAllocatedOffset], allocated);
  PutU32(&record[kListUsedOffset], 8);
  return record;
}

inline std::vector<uint8_t> Ids(const ListRecord& record) {
  // The count is used unchecked, so the record must have been filled by a successful call or by
  // ListOf.
  uint32_t count = GetU32(&record[kListCountOffset]);
  return {record.begin() + kListIdsOffset, record.begin() + kListIdsOffset + count};
}

inline ListRecord ListOf(const std::string& ids) {
  ListRecord record = EmptyList();
  PutU32(&record[kListCountOffset], static_cast<uint32_t>(ids.size()));
  std::copy(ids.begin(), ids.end(), record.begin() + kListIdsOffset);
  return record;
}

inline ParamsRecord EmptyParams() {
  ParamsRecord record{};
  PutU32(&record[kParamsAllocatedOffset], 100);
  PutU32(&record[kParamsUsedOffset], 8);
  return record;
}

}  // namespace scan::testing
