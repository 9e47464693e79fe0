#include "call_shapes.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ce/command_line.h"
#include "library_output.h"
#include "qdx_ce.h"

namespace qdx::host {
namespace {

// The values of one call, handed out parameter by parameter in the declared order: typed
// arguments for the inputs, a slot or the buffer for each output.
class CallFrame {
 public:
  CallFrame(const std::vector<std::string>& args, std::string_view kinds, std::string_view outputs,
            uint8_t* buffer)
      : args_(args), kinds_(kinds), outputs_(outputs), buffer_(buffer) {}

  template <typename T>
  T Take() {
    if constexpr (std::is_same_v<T, const char*>) {
      return args_[next_++].c_str();
    } else if constexpr (std::is_same_v<T, const void*>) {
      // Data goes as typed, and its length is the next parameter.
      dataLength_ = static_cast<long long>(args_[next_].size());
      return args_[next_++].data();
    } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>) {
      if (dataLength_ >= 0) return static_cast<T>(std::exchange(dataLength_, -1));
      if (kinds_[next_] == 'c') count_ = static_cast<size_t>(Number(next_));
      return static_cast<T>(Number(next_++));
    } else if constexpr (std::is_same_v<T, void*>) {
      ++output_;
      return buffer_;
    } else if constexpr (std::is_same_v<T, char*>) {
      Slot& slot = slots_[output_];
      const bool character = std::tolower(static_cast<unsigned char>(outputs_[output_++])) == 'c';
      return character ? &slot.character : reinterpret_cast<char*>(buffer_);
    } else if constexpr (std::is_same_v<T, int32_t*>) {
      return &slots_[output_++].number;
    } else {
      static_assert(std::is_same_v<T, uint32_t*>, "a parameter type the table cannot fill");
      return &slots_[output_++].count;
    }
  }

  // Bytes read: no more than the count asked.
  void BytesCame(size_t count) { count_ = std::min(count_, count); }

  // Prints the outputs: lower-case kinds when the call succeeded, upper-case ones always.
  void Print(int32_t result) const {
    const char* text = reinterpret_cast<const char*>(buffer_);
    for (size_t i = 0; i < outputs_.size(); ++i) {
      const char kind = outputs_[i];
      if (std::islower(static_cast<unsigned char>(kind)) && result != 1) continue;
      switch (std::tolower(static_cast<unsigned char>(kind))) {
        case 'i': std::printf("%d\n", slots_[i].number); break;
        case 'u': std::printf("%u\n", slots_[i].count); break;
        case 'c': std::printf("%c\n", slots_[i].character); break;
        case 't': std::printf("%s\n", Shown(text).c_str()); break;
        case 'r': PrintFindRecord(buffer_); break;
        case 'b': std::fwrite(buffer_, 1, count_, stdout); break;
      }
    }
  }

 private:
  struct Slot {
    int32_t number = 0;
    uint32_t count = 0;
    char character = 0;
  };

  // CheckCall has vouched for every number.
  long long Number(size_t i) const {
    return ce::cli::ParseDecimal(args_[i], INT32_MIN, UINT32_MAX).value_or(0);
  }

  const std::vector<std::string>& args_;
  std::string_view kinds_, outputs_;
  uint8_t* buffer_;
  size_t next_ = 0, output_ = 0;
  long long dataLength_ = -1;
  size_t count_ = 0;
  Slot slots_[2];
};

using Invoker = int32_t (*)(void* symbol, CallFrame& frame);

template <typename F>
struct Declared;

template <typename... P>
struct Declared<int32_t (*)(P...)> {
  template <typename T>
  static constexpr bool kOutput = std::is_pointer_v<T> && !std::is_const_v<std::remove_pointer_t<T>>;
  static constexpr size_t kOutputs = (size_t{kOutput<P>} + ... + 0);
  static constexpr size_t kInputs = sizeof...(P) - kOutputs;

  static int32_t Invoke(void* symbol, CallFrame& frame) {
    // Braces take the parameters in order.
    std::tuple<P...> values{frame.Take<P>()...};
    return std::apply(reinterpret_cast<int32_t (*)(P...)>(symbol), values);
  }
};

// The invoker of an entry point declared as F, once its kinds are known to fit it: each typed
// argument is one parameter (data brings its length as one more), each output one.
template <typename F>
consteval Invoker InvokerFor(std::string_view arguments, std::string_view outputs) {
  const size_t inputs = arguments.size() + (arguments.find('d') != std::string_view::npos);
  if (inputs != Declared<F>::kInputs || outputs.size() != Declared<F>::kOutputs) {
    throw "the kinds do not fit the function's declaration";
  }
  return &Declared<F>::Invoke;
}

struct CallFunction {
  std::string_view name;
  std::string_view arguments;  // as ArgumentKinds tells them
  // Printed in this order: i a signed number, u an unsigned one, c a character, t text in the
  // buffer, r a find record, b the bytes read (as many as came); upper-case ones
  // are printed even when the call fails.
  std::string_view outputs;
  Invoker invoke;
};

// NAME's declaration in qdx_ce.h gives the types, so the table cannot disagree with it.
#define QDX_CALL(name, arguments, outputs) \
  CallFunction { #name, arguments, outputs, InvokerFor<decltype(&name)>(arguments, outputs) }

constexpr CallFunction kFunctions[] = {
    QDX_CALL(RemExistFile, "t", ""),
    QDX_CALL(RemExistDir, "t", ""),
    QDX_CALL(RemDeleteFile, "t", ""),
    QDX_CALL(RemCreateFile, "t", ""),
    QDX_CALL(RemCreateDir, "t", ""),
    QDX_CALL(RemDeleteDir, "t", ""),
    QDX_CALL(RemSetMessage, "t", ""),
    QDX_CALL(RemRenameFile, "tt", ""),
    QDX_CALL(RemConvertTableTextToBin, "tt", ""),
    QDX_CALL(RemConvertSqlTableTextToBin, "tt", ""),
    QDX_CALL(RemConvertTableV3TextToBin, "tt", ""),
    QDX_CALL(RemConvertTableBinToText, "tt", ""),
    QDX_CALL(RemSetFuture, "tt", ""),
    QDX_CALL(RemCloseFile, "n", ""),
    QDX_CALL(RemCloseSqlBase, "n", ""),
    QDX_CALL(RemFindClose, "n", ""),
    QDX_CALL(RemSetIndicator, "n", ""),
    QDX_CALL(RemOpenFile, "t", "I"),
    QDX_CALL(RemOpenSqlBase, "t", "I"),
    QDX_CALL(RemSeekFile, "nn", ""),
    QDX_CALL(RemTrimFile, "nn", ""),
    QDX_CALL(RemLengthFile, "n", "U"),
    QDX_CALL(RemReadFile, "nc", "b"),
    QDX_CALL(RemWriteFile, "nd", ""),
    QDX_CALL(RemFindFirstFile, "t", "Ir"),
    QDX_CALL(RemFindFirstFileFull, "t", "It"),
    QDX_CALL(RemFindFirstDir, "t", "It"),
    QDX_CALL(RemFindNextFile, "n", "r"),
    QDX_CALL(RemFindNextFileFull, "n", "t"),
    QDX_CALL(RemFindNextDir, "n", "t"),
    QDX_CALL(RemGetFileDate, "t", "t"),
    QDX_CALL(RemGetFuture, "t", "t"),
    QDX_CALL(RemGetTerminalVersion, "", "t"),
    QDX_CALL(RemGetServerVersion, "", "i"),
    QDX_CALL(RemGetQdxMaxBuffer, "", "u"),
    QDX_CALL(RemGetFreeSpace, "t", "i"),
    QDX_CALL(RemPrintMessage, "nnt", ""),
    QDX_CALL(RemExecuteCommand, "ttn", "I"),
    QDX_CALL(RemGetDelimeter, "", "C"),
};

#undef QDX_CALL

const CallFunction* Find(std::string_view name) {
  for (const CallFunction& function : kFunctions) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

}  // namespace

std::string DescribeCalls() {
  std::string text = "functions of call:\n";
  for (const CallFunction& function : kFunctions) {
    std::string line = "  " + std::string(function.name);
    for (char kind : function.arguments) {
      line += kind == 't' ? " TEXT" : kind == 'n' ? " N" : kind == 'c' ? " COUNT" : " DATA";
    }
    text += line + "\n";
  }
  return text + "\nTEXT is text in the terminal's code page, N a number, COUNT the bytes to read, DATA\n"
                "bytes written as typed; the outputs are printed one per line.\n";
}

std::string_view ArgumentKinds(const std::string& function) {
  const CallFunction* found = Find(function);
  return found != nullptr ? found->arguments : std::string_view();
}

bool CheckCall(const std::vector<std::string>& args, std::string* problem) {
  if (args.empty()) {
    *problem = "call needs a function name";
    return false;
  }
  const std::string& function = args[0];
  const CallFunction* found = Find(function);
  if (found == nullptr) {
    *problem = "unknown function " + function;
    return false;
  }
  const std::string_view kinds = found->arguments;
  if (args.size() - 1 != kinds.size()) {
    *problem = function + " takes " + std::to_string(kinds.size()) + " argument(s)";
    return false;
  }
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string& text = args[i + 1];
    if (kinds[i] == 'n' && !ce::cli::ParseDecimal(text, INT32_MIN, UINT32_MAX)) {
      *problem = text + " is not a number";
      return false;
    }
    if (kinds[i] == 'c' && !ce::cli::ParseDecimal(text, 0, kAnswerRoom)) {
      *problem = text + " is not a count from 0 to " + std::to_string(kAnswerRoom);
      return false;
    }
  }
  return true;
}

int32_t RunCall(const std::vector<std::string>& args, void* symbol, uint8_t* buffer,
                const std::function<std::optional<size_t>()>& bytesCame) {
  const CallFunction* function = Find(args[0]);
  const std::vector<std::string> typed(args.begin() + 1, args.end());
  CallFrame frame(typed, function->arguments, function->outputs, buffer);
  const int32_t result = function->invoke(symbol, frame);
  if (function->outputs.find('b') != std::string_view::npos) {
    if (std::optional<size_t> came = bytesCame()) frame.BytesCame(*came);
  }
  frame.Print(result);
  return result;
}

}  // namespace qdx::host
