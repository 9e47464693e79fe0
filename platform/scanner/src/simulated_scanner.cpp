/*
 * Holds the scanner's decoder settings and moves them between memory and a text file.
 * DefaultScannerModel builds a model from a fixed table, LoadScannerModel reads one line by line,
 * and SaveScannerModel writes the text made by FormatScannerModel. Loading and formatting must
 * agree on the keys, since a saved file is read back at a later open. A load gives a full model or
 * none: the first bad line ends it.
 */
#include "simulated_scanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace scan {
namespace {

// A plain C string for the name lets the table be constexpr. An entry has 8 words;
// DefaultScannerModel leaves the other 12 at 0.
struct DefaultDecoder {
  uint8_t id;
  const char* name;
  bool enabled;
  uint32_t minLength;
  uint32_t maxLength;
  std::array<uint32_t, 8> words;
};

// Lengths 0/0 for decoders whose length the scanner does not limit.
constexpr DefaultDecoder kDefaults[] = {
    {'t', "AZTEC", false, 1, 3750, {}},
    {'6', "CODABAR", false, 4, 60, {0, 0, 0, 0, 0}},
    {':', "CODE11", false, 4, 80, {0, 1, 1}},
    {'<', "CODE128", true, 1, 80, {0, 1, 0, 1}},
    {'7', "CODE39", true, 2, 48, {0, 0, 0, 0, 0, 0, 0, 0}},
    {';', "CODE93", false, 4, 80, {}},
    {'V', "COMPOSITE_AB", false, 1, 2435, {}},
    {'8', "D2OF5", false, 4, 48, {}},
    {'I', "DATAMATRIX", true, 1, 1500, {}},
    {'4', "EAN8", true, 0, 0, {0, 1}},
    {'5', "EAN13", true, 0, 0, {1}},
    {'9', "I2OF5", true, 6, 80, {0, 0, 0, 0}},
    {'h', "MATRIX25", false, 4, 80, {}},
    {'E', "MICROPDF", false, 1, 366, {}},
    {'3', "MSI", false, 4, 48, {0, 0, 1, 0}},
    {0x40, "PDF417", true, 1, 2750, {}},
    {'\'', "PLESSEY", false, 4, 98, {}},
    {'J', "QRCODE", true, 1, 3500, {}},
    {'L', "RSS14", false, 0, 0, {}},
    {'*', "TELEPEN", false, 1, 60, {}},
    {'B', "TRIOPTIC39", false, 0, 0, {}},
    {'2', "UPCA", true, 0, 0, {1, 1}},
    {'0', "UPCE0", true, 0, 0, {1, 1}},
    {'1', "UPCE1", false, 0, 0, {1, 1}},
    {'b', "USPLANET", false, 0, 0, {}},
    {'a', "USPOSTNET", false, 0, 0, {}},
};

// Written at the top of each saved file. A save writes only this header and the decoders, so
// comments added to the file by hand are lost with the next change.
constexpr const char* kFileHeader =
    "# Simulated scanner (libscnapi32). One line per supported decoder; delete a line to drop\n"
    "# its support. decoder: identifier byte; name: for reading only; enabled: 1 or 0;\n"
    "# min, max: lengths; words: the decoder-specific words w0, w1, ... (missing ones are 0).\n";

bool ParseUnsigned(std::string_view text, uint32_t* out) {
  int base = 10;
  // std::from_chars takes no 0x prefix, so it is cut off here: "0x37" is read as "37" in base 16,
  // giving 55.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  // The whole text must be used up, so "12a" is refused, as are a sign and a value that does not
  // fit 32 bits.
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseWords(std::string_view text, std::array<uint32_t, kParamsWordCount>* words) {
  words->fill(0);
  size_t index = 0;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    // The index test comes first so that a 21st item never reaches past the array. An empty item,
    // as in "1,,2", fails in ParseUnsigned.
    if (index >= words->size() || !ParseUnsigned(item, &(*words)[index])) return false;
    ++index;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

// One line: "decoder=0x37 name=CODE39 enabled=1 min=2 max=48 words=0,0,..."; returns the reason
// when it cannot be read.
std::string ParseLine(const std::string& line, DecoderState* state) {
  std::istringstream in(line);
  std::string field;
  bool haveId = false;
  // Fields split at blanks, so no value can hold a space. They may come in any order, a repeated
  // key takes its last value, and absent ones other than decoder keep the defaults of
  // DecoderState.
  while (in >> field) {
    size_t eq = field.find('=');
    if (eq == std::string::npos) return "expected key=value, got \"" + field + "\"";
    std::string key = field.substr(0, eq);
    std::string_view value = std::string_view(field).substr(eq + 1);
    uint32_t number = 0;
    if (key == "decoder") {
      if (!ParseUnsigned(value, &number) || number == 0 || number > 255)
        return "decoder identifier must be a byte from 1 to 255";
      state->id = static_cast<uint8_t>(number);
      haveId = true;
    } else if (key == "name") {
      state->name = std::string(value);
    } else if (key == "enabled") {
      if (!ParseUnsigned(value, &number) || number > 1) return "enabled must be 0 or 1";
      state->enabled = number == 1;
    } else if (key == "min" || key == "max") {
      if (!ParseUnsigned(value, &number)) return key + " must be an unsigned number";
      (key == "min" ? state->minLength : state->maxLength) = number;
    } else if (key == "words") {
      if (!ParseWords(value, &state->words))
        return "words must be at most 20 unsigned numbers separated by commas";
    } else {
      return "unknown key \"" + key + "\"";
    }
  }
  if (!haveId) return "missing decoder=";
  return {};
}

}  // namespace

// The pointer leads into the vector and is good only until `decoders` grows or is replaced. Null
// means the scanner does not support the decoder.
DecoderState* ScannerModel::Find(uint8_t id) {
  auto found = std::find_if(decoders.begin(), decoders.end(),
                            [id](const DecoderState& d) { return d.id == id; });
  return found == decoders.end() ? nullptr : &*found;
}

ScannerModel DefaultScannerModel() {
  ScannerModel model;
  for (const DefaultDecoder& d : kDefaults) {
    DecoderState state;
    state.id = d.id;
    state.name = d.name;
    state.enabled = d.enabled;
    state.minLength = d.minLength;
    state.maxLength = d.maxLength;
    std::copy(d.words.begin(), d.words.end(), state.words.begin());
    model.decoders.push_back(state);
  }
  return model;
}

std::optional<ScannerModel> LoadScannerModel(const std::string& path, std::string* error) {
  // A folder opens as an empty stream and would read as a scanner without decoders.
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    *error = path + (S_ISDIR(info.st_mode) ? ": is a folder, not a state file"
                                           : ": is not a regular file");
    return std::nullopt;
  }
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  ScannerModel model;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in an error matches a text editor.
    ++number;
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    DecoderState state;
    std::string why = ParseLine(line, &state);
    if (why.empty() && model.Find(state.id) != nullptr) why = "decoder listed twice";
    if (!why.empty()) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
    model.decoders.push_back(state);
  }
  // GetList writes one byte per decoder into a 128-byte field without a test of its own and
  // depends on this limit.
  if (model.decoders.size() > kListCapacity) {
    *error = path + ": more than 128 decoders";
    return std::nullopt;
  }
  return model;
}

std::string FormatScannerModel(const ScannerModel& model) {
  std::string text = kFileHeader;
  char head[96];
  for (const DecoderState& d : model.decoders) {
    std::snprintf(head, sizeof head, "decoder=0x%02X", d.id);
    text += head;
    if (!d.name.empty()) text += " name=" + d.name;
    text += " enabled=" + std::to_string(d.enabled ? 1 : 0);
    text += " min=" + std::to_string(d.minLength) + " max=" + std::to_string(d.maxLength);
    text += " words=";
    for (size_t i = 0; i < d.words.size(); ++i) {
      if (i > 0) text += ',';
      text += std::to_string(d.words[i]);
    }
    text += '\n';
  }
  return text;
}

bool SaveScannerModel(const ScannerModel& model, const std::string& path, std::string* error) {
  // Placed in the same folder as the target, because a rename cannot cross file systems; the
  // process id keeps two programs from sharing one temporary file.
  std::string temporary = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << FormatScannerModel(model);
    // Flushing pushes buffered text out now, so a full disk shows in the test below while the old
    // file is still untouched. The end of the block closes the stream before the rename.
    out.flush();
    if (!out) {
      *error = temporary + ": cannot be written";
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = path + ": cannot be replaced: " + std::strerror(errno);
    // Both failure paths remove the temporary file and leave the previous state file as it was.
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace scan
