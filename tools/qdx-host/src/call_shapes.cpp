#include "call_shapes.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace qdx::host {
namespace {

struct Shape {
  std::string_view name;
  std::string_view args;
};

constexpr Shape kShapes[] = {
    {"RemExistFile", "t"}, {"RemExistDir", "t"}, {"RemDeleteFile", "t"}, {"RemCreateFile", "t"},
    {"RemCreateDir", "t"}, {"RemDeleteDir", "t"}, {"RemSetMessage", "t"},
    {"RemRenameFile", "tt"}, {"RemConvertTableTextToBin", "tt"}, {"RemConvertSqlTableTextToBin", "tt"},
    {"RemConvertTableV3TextToBin", "tt"}, {"RemConvertTableBinToText", "tt"}, {"RemSetFuture", "tt"},
    {"RemCloseFile", "n"}, {"RemCloseSqlBase", "n"}, {"RemFindClose", "n"}, {"RemSetIndicator", "n"},
    {"RemOpenFile", "t"}, {"RemOpenSqlBase", "t"},
    {"RemSeekFile", "nn"}, {"RemTrimFile", "nn"}, {"RemLengthFile", "n"},
    {"RemReadFile", "nc"}, {"RemWriteFile", "nd"},
    {"RemFindFirstFile", "t"}, {"RemFindFirstFileFull", "t"}, {"RemFindFirstDir", "t"},
    {"RemFindNextFile", "n"}, {"RemFindNextFileFull", "n"}, {"RemFindNextDir", "n"},
    {"RemGetFileDate", "t"}, {"RemGetFuture", "t"},
    {"RemGetTerminalVersion", ""}, {"RemGetServerVersion", ""}, {"RemGetQdxMaxBuffer", ""},
    {"RemGetFreeSpace", "t"}, {"RemPrintMessage", "nnt"}, {"RemExecuteCommand", "ttn"},
    {"RemGetDelimeter", ""},
};

}  // namespace

std::string_view ArgumentKinds(const std::string& function) {
  for (const Shape& shape : kShapes) {
    if (shape.name == function) return shape.args;
  }
  return {};
}

bool ParseNumber(const std::string& text, long long min, long long max, long long* out) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < min || v > max) return false;
  *out = v;
  return true;
}

bool CheckCall(const std::vector<std::string>& args, std::string* problem) {
  if (args.empty()) {
    *problem = "call needs a function name";
    return false;
  }
  const std::string& function = args[0];
  for (const Shape& shape : kShapes) {
    if (shape.name != function) continue;
    if (args.size() - 1 != shape.args.size()) {
      *problem = function + " takes " + std::to_string(shape.args.size()) + " argument(s)";
      return false;
    }
    for (size_t i = 0; i < shape.args.size(); ++i) {
      long long value = 0;
      const std::string& text = args[i + 1];
      if (shape.args[i] == 'n' && !ParseNumber(text, INT32_MIN, UINT32_MAX, &value)) {
        *problem = text + " is not a number";
        return false;
      }
      if (shape.args[i] == 'c' && !ParseNumber(text, 0, kAnswerRoom, &value)) {
        *problem = text + " is not a count from 0 to " + std::to_string(kAnswerRoom);
        return false;
      }
    }
    return true;
  }
  *problem = "unknown function " + function;
  return false;
}

}  // namespace qdx::host
