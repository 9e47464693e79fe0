#pragma once
// The simulated scanner's model: which decoders it supports, which are enabled, and each
// decoder's lengths and specific words; read from and written to a readable text file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan_records.h"

namespace scan {

struct DecoderState {
  uint8_t id = 0;
  std::string name;  // for readers of the state file only
  bool enabled = false;
  uint32_t minLength = 0;
  uint32_t maxLength = 0;
  std::array<uint32_t, kParamsWordCount> words{};
};

struct ScannerModel {
  std::vector<DecoderState> decoders;  // the supported ones, in the order they are listed

  DecoderState* Find(uint8_t id);
};

// A realistic imager: a subset of the decoders, a few of them enabled.
ScannerModel DefaultScannerModel();

// Reads the state file. On failure returns nullopt and sets *error to "<file>:<line>: why".
std::optional<ScannerModel> LoadScannerModel(const std::string& path, std::string* error);

// Writes the state file through a temporary file and a rename, so a reader never sees half of
// it. False (with *error) when it cannot be written.
bool SaveScannerModel(const ScannerModel& model, const std::string& path, std::string* error);

std::string FormatScannerModel(const ScannerModel& model);

}  // namespace scan
