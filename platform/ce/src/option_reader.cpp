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

std::string OptionReader::Take(const Option& option, const std::vector<std::string>& args,
                               std::size_t* i, const std::string* inlineValue, bool* ending) const {
  const std::string& word = args[*i];
  switch (option.kind) {
    case Kind::kEnding:
      if (inlineValue != nullptr) return option.names.front() + " takes no value";
      *ending = true;
      return std::string();
    case Kind::kFlag:
      if (inlineValue != nullptr) return word.substr(0, word.find('=')) + " takes no value";
      return option.take(std::string());
    case Kind::kValue:
      if (inlineValue != nullptr) return option.take(*inlineValue);
      if (*i + 1 >= args.size()) return word + " needs " + option.needs;
      return option.take(args[++*i]);
  }
  return std::string();
}

OptionsRead OptionReader::Read(const std::vector<std::string>& args, std::size_t from) const {
  OptionsRead read;
  const bool ownWords = layout_.ownWords != OwnWords::kNone;
  bool inOwnWords = false;  // kAfter: the program's words have begun
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (ownWords && word == "--") {
      read.words.insert(read.words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return read;
    }
    const Option* option = Find(word);
    std::string inlineValue;
    bool hasInlineValue = false;
    if (option == nullptr && word.starts_with("--") && word.find('=') != std::string::npos) {
      const std::string name = word.substr(0, word.find('='));
      option = Find(name);
      if (option == nullptr) {
        read.problem = Unknown(name);
        return read;
      }
      inlineValue = word.substr(name.size() + 1);
      hasInlineValue = true;
    }
    const bool looksLikeOption = word.starts_with(layout_.optionPrefix);
    if (inOwnWords) {
      // Among the program's words only an ending option that looks like one (--help, not a
      // data word -h) is still taken; any other word that looks like an option is a mistake,
      // unless it follows "--".
      if (option != nullptr && option->kind == Kind::kEnding && looksLikeOption && !hasInlineValue) {
        read.ending = word;
        read.words.clear();
        return read;
      }
      if (looksLikeOption) {
        read.problem = option != nullptr
                           ? word.substr(0, word.find('=')) + " goes before " + std::string(layout_.ownWordsName)
                           : Unknown(word);
        read.words.clear();
        return read;
      }
      read.words.push_back(word);
      continue;
    }
    if (option == nullptr) {
      if (!ownWords || looksLikeOption) {
        read.problem = Unknown(word);
        return read;
      }
      read.words.push_back(word);
      if (layout_.ownWords == OwnWords::kAfter) inOwnWords = true;
      continue;
    }
    bool ending = false;
    read.problem = Take(*option, args, &i, hasInlineValue ? &inlineValue : nullptr, &ending);
    if (!read.problem.empty()) return read;
    if (ending) {
      read.ending = word;
      return read;
    }
  }
  return read;
}

OptionsRead OptionReader::Read(int argc, char** argv) const {
  // With argc 0 there is no program name to skip, and starting at argv + 1 would put the start
  // past the end.
  return Read(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

}  // namespace ce::cli
