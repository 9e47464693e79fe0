/*
 * Matches command-line words against a table of options that chained calls build up. The
 * registering methods all end in Add, and an action reports failure by returning a non-empty
 * string. Read walks the words from left to right and stops at the first problem, so actions that
 * ran before it keep their effects.
 */
#include "ce/option_reader.h"

#include <utility>

namespace ce::cli {

OptionReader& OptionReader::Add(std::initializer_list<std::string_view> names, Kind kind,
                                ValueAction take, std::string_view needs) {
  options_.push_back({std::vector<std::string>(names.begin(), names.end()), kind, std::move(take),
                      std::string(needs)});
  return *this;
}

OptionReader& OptionReader::Flag(std::initializer_list<std::string_view> names, FlagAction take) {
  // The wrapper drops its string argument, so flags and values share one callback type in the
  // table.
  return Add(names, Kind::kFlag, [take = std::move(take)](const std::string&) { return take(); }, "");
}

OptionReader& OptionReader::Flag(std::initializer_list<std::string_view> names, bool* on) {
  // The raw pointer is kept in the table, so the bool must outlive every later Read.
  return Flag(names, [on] {
    *on = true;
    return std::string();
  });
}

OptionReader& OptionReader::Value(std::initializer_list<std::string_view> names, ValueAction take,
                                  std::string_view needs) {
  return Add(names, Kind::kValue, std::move(take), needs);
}

OptionReader& OptionReader::Value(std::initializer_list<std::string_view> names, std::string* into,
                                  std::string_view needs) {
  return Value(names, [into](const std::string& value) {
    *into = value;
    return std::string();
  }, needs);
}

OptionReader& OptionReader::Ending(std::initializer_list<std::string_view> names) {
  // No action is needed: Read returns on an ending word before it would call take, which is empty
  // here.
  return Add(names, Kind::kEnding, nullptr, "");
}

// If two options share a name, the one added first wins. The pointer leads into options_, so a
// later Add may invalidate it.
const OptionReader::Option* OptionReader::Find(std::string_view word) const {
  for (const Option& option : options_) {
    for (const std::string& name : option.names) {
      if (name == word) return &option;
    }
  }
  return nullptr;
}

std::string OptionReader::Unknown(const std::string& word) const {
  switch (layout_.unknown) {
    case UnknownWording::kArgument:
      return "unknown argument: " + word;
    case UnknownWording::kQuotedArgument:
      return "unknown argument \"" + word + "\"";
    case UnknownWording::kOption:
      break;
  }
  return "unknown option " + word;
}

OptionsRead OptionReader::Read(const std::vector<std::string>& args, std::size_t from) const {
  OptionsRead read;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& word = args[i];
    const Option* option = Find(word);
    if (option == nullptr) {
      if (layout_.ownWords == OwnWords::kNone || word.starts_with(layout_.optionPrefix)) {
        read.problem = Unknown(word);
        return read;
      }
      // The first word that is no option ends the parsing. With a known flag -v, the words "-v
      // file -x" leave "file -x" in read.words, and -x is never looked up.
      if (layout_.ownWords == OwnWords::kAfter) {
        read.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        return read;
      }
      read.words.push_back(word);
      continue;
    }
    switch (option->kind) {
      case Kind::kEnding:
        read.ending = word;
        return read;
      case Kind::kFlag:
        read.problem = option->take(std::string());
        break;
      case Kind::kValue:
        if (i + 1 >= args.size()) {
          read.problem = word + " needs " + option->needs;
          return read;
        }
        // The next word is the value even if it looks like an option; the increment keeps the loop
        // from reading it again.
        read.problem = option->take(args[++i]);
        break;
    }
    if (!read.problem.empty()) return read;
  }
  return read;
}

OptionsRead OptionReader::Read(int argc, char** argv) const {
  // With argc 0 there is no program name to skip, and starting at argv + 1 would put the start
  // past the end.
  return Read(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

}  // namespace ce::cli
