#pragma once
// A program's options as a table: each option's names, whether it takes the next word as its
// value, and what to do with it. One reader walks the command line with it up to where the
// program's own words begin, and stops at the first problem, told as one text.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ce::cli {

// Where a program's own words (paths, commands) stand among its options.
enum class OwnWords {
  kNone,      // nowhere: a word that is no option is unknown
  kAfter,     // after the options: the first word that does not look like an option starts them;
              // a word among them that looks like one is refused
  kAnywhere,  // among the options, in any order
};
// Where a program has words of its own, "--" ends the options: every word after it is one of
// the program's, whatever it looks like. "--NAME=VALUE" is "--NAME VALUE".

// How a word that is no option is named in the problem.
enum class UnknownWording {
  kOption,          // unknown option X
  kArgument,        // unknown argument: X
  kQuotedArgument,  // unknown argument "X"
};

struct OptionLayout {
  OwnWords ownWords = OwnWords::kNone;
  // What an option looks like where the program's own words may stand; such a word that the
  // table does not hold is unknown.
  std::string_view optionPrefix = "--";
  UnknownWording unknown = UnknownWording::kOption;
  // What the program's own words are, for an option given among them ("NAME goes before the
  // commands").
  std::string_view ownWordsName = "its words";
};

// What one reading found.
struct OptionsRead {
  std::string problem;             // the first problem, empty when there was none
  std::string ending;              // the ending option that stopped the reading (--help), if any
  std::vector<std::string> words;  // the program's own words, in order
};

class OptionReader {
 public:
  // Empty when the option was taken, else the problem with it.
  using FlagAction = std::function<std::string()>;
  using ValueAction = std::function<std::string(const std::string& value)>;

  explicit OptionReader(OptionLayout layout = {}) : layout_(layout) {}

  OptionReader& Flag(std::initializer_list<std::string_view> names, FlagAction take);
  // A flag that sets *ON.
  OptionReader& Flag(std::initializer_list<std::string_view> names, bool* on);

  // An option that takes the next word as its value, whatever that word looks like. Without
  // one, the problem is "NAME needs " NEEDS.
  OptionReader& Value(std::initializer_list<std::string_view> names, ValueAction take,
                      std::string_view needs = "a value");
  // An option whose value is kept in *INTO as given; given again, the last one counts.
  OptionReader& Value(std::initializer_list<std::string_view> names, std::string* into,
                      std::string_view needs = "a value");

  // An option such as --help that ends the reading where it stands: nothing after it is looked
  // at, while a problem before it is still told.
  OptionReader& Ending(std::initializer_list<std::string_view> names);

  // ARGS from FROM on.
  OptionsRead Read(const std::vector<std::string>& args, std::size_t from = 0) const;
  // A program's command line, after its name.
  OptionsRead Read(int argc, char** argv) const;

 private:
  enum class Kind { kFlag, kValue, kEnding };
  struct Option {
    std::vector<std::string> names;
    Kind kind;
    ValueAction take;  // a flag's is called with no value
    std::string needs;
  };

  OptionReader& Add(std::initializer_list<std::string_view> names, Kind kind, ValueAction take,
                    std::string_view needs);
  const Option* Find(std::string_view word) const;
  // Takes the option ARGS[*I] (a value from the word after it, or after its "="); the problem,
  // if any. ENDING is set for an ending option.
  std::string Take(const Option& option, const std::vector<std::string>& args, std::size_t* i,
                   const std::string* inlineValue, bool* ending) const;
  std::string Unknown(const std::string& word) const;

  OptionLayout layout_;
  std::vector<Option> options_;
};

}  // namespace ce::cli
