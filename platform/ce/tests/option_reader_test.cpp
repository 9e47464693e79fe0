#include "ce/option_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ce::cli::OptionLayout;
using ce::cli::OptionReader;
using ce::cli::OwnWords;
using ce::cli::UnknownWording;

// A table like a program's; each option taken is written to TRACE.
OptionReader SampleReader(OptionLayout layout, std::string* trace, bool* verbose) {
  // The actions keep the pointers handed in, so the trace and the flag must outlive the reader.
  OptionReader reader(layout);
  reader.Flag({"-v", "--verbose"}, verbose)
      .Flag({"--only"}, [trace] {
        // The trace doubles as the action's memory: the first --only leaves its mark there, and
        // the second finds it and returns a problem.
        if (trace->find("only ") != std::string::npos) return std::string("--only once");
        *trace += "only ";
        // An empty text means the option was taken. Any other text becomes the problem of the
        // whole read and ends it.
        return std::string();
      })
      .Value({"--root"}, [trace](const std::string& v) {
        *trace += "root=" + v + " ";
        return std::string();
      }, "a folder")
      .Value({"--count"}, [trace](const std::string& v) {
        // The check comes before the trace is touched, so a refused value such as x leaves no mark
        // in it.
        if (v.find_first_not_of("0123456789") != std::string::npos) return std::string("--count takes a number");
        *trace += "count=" + v + " ";
        return std::string();
      })
      .Ending({"--help", "-h"});
  return reader;
}

TEST(OptionReader, ReadsEachLayoutUpToTheFirstProblem) {
  const OptionLayout none{};
  const OptionLayout after{.ownWords = OwnWords::kAfter};
  const OptionLayout afterDash{.ownWords = OwnWords::kAfter, .optionPrefix = "-"};
  const OptionLayout anywhere{.ownWords = OwnWords::kAnywhere};
  struct Case {
    OptionLayout layout;
    std::vector<std::string> args;
    std::string trace;  // the options taken, in order
    bool verbose;
    std::string problem;
    std::vector<std::string> words;
    std::string ending;
  };
  const Case cases[] = {
      {none, {}, "", false, "", {}, ""},
      {none, {"-v", "--root", "d", "--count", "7"}, "root=d count=7 ", true, "", {}, ""},
      // Given twice, an option is taken twice: its action decides what that means.
      {none, {"--root", "a", "--verbose", "--root", "b"}, "root=a root=b ", true, "", {}, ""},
      {none, {"--only", "--only"}, "only ", false, "--only once", {}, ""},
      // A value is the next word, whatever it looks like.
      {none, {"--root", "--verbose"}, "root=--verbose ", false, "", {}, ""},
      {none, {"--root", "--help"}, "root=--help ", false, "", {}, ""},
      {none, {"--root", ""}, "root= ", false, "", {}, ""},
      {none, {"-v", "--root"}, "", true, "--root needs a folder", {}, ""},
      {none, {"--count"}, "", false, "--count needs a value", {}, ""},
      // The first problem ends the reading: nothing after it is taken.
      {none, {"--count", "x", "-v", "--root", "d"}, "", false, "--count takes a number", {}, ""},
      {none, {"stray", "--root", "d"}, "", false, "unknown option stray", {}, ""},
      {none, {"--root", "d", "--"}, "root=d ", false, "unknown option --", {}, ""},
      {none, {"--Root", "d"}, "", false, "unknown option --Root", {}, ""},
      // An ending option stops there; a problem before it is still told.
      {none, {"-v", "--help", "--frob"}, "", true, "", {}, "--help"},
      {none, {"-h"}, "", false, "", {}, "-h"},
      {none, {"--frob", "--help"}, "", false, "unknown option --frob", {}, ""},
      // Own words after the options: the first word that does not look like one starts them.
      {after, {"-v", "--root", "d", "ls", "-5", "x"}, "root=d ", true, "", {"ls", "-5", "x"}, ""},
      {after, {"-x", "--root", "d"}, "", false, "--root goes before its words", {}, ""},
      {after, {"--frob", "ls"}, "", false, "unknown option --frob", {}, ""},
      {after, {"--root", "d"}, "root=d ", false, "", {}, ""},
      {after, {"--help", "ls"}, "", false, "", {}, "--help"},
      // Among them, a word that looks like an option is refused; one after "--" is a word.
      {after, {"ls", "--count", "x"}, "", false, "--count goes before its words", {}, ""},
      {after, {"ls", "--count=3"}, "", false, "--count goes before its words", {}, ""},
      {after, {"ls", "--frob"}, "", false, "unknown option --frob", {}, ""},
      {after, {"--", "--root", "d"}, "", false, "", {"--root", "d"}, ""},
      {after, {"-v", "ls", "--", "--count", "--"}, "", true, "", {"ls", "--count", "--"}, ""},
      // --help still asks for help there; -h, which looks like no option here, is a word.
      {after, {"ls", "x", "--help"}, "", false, "", {}, "--help"},
      {after, {"print", "-h"}, "", false, "", {"print", "-h"}, ""},
      {after, {"--", "--help"}, "", false, "", {"--help"}, ""},
      {afterDash, {"-x", "a.so"}, "", false, "unknown option -x", {}, ""},
      {afterDash, {"a.so", "-x"}, "", false, "unknown option -x", {}, ""},
      {afterDash, {"a.so", "-h"}, "", false, "", {}, "-h"},
      {afterDash, {"--", "-x.so", "open"}, "", false, "", {"-x.so", "open"}, ""},
      // --NAME=VALUE is --NAME VALUE; a flag takes no value.
      {none, {"--root=d", "--count=7", "--root=a=b"}, "root=d count=7 root=a=b ", false, "", {}, ""},
      {none, {"--root="}, "root= ", false, "", {}, ""},
      {none, {"--count=x"}, "", false, "--count takes a number", {}, ""},
      {none, {"--verbose=yes"}, "", false, "--verbose takes no value", {}, ""},
      {none, {"--help=me"}, "", false, "--help takes no value", {}, ""},
      {none, {"--frob=1"}, "", false, "unknown option --frob", {}, ""},
      {none, {"-v=1"}, "", false, "unknown option -v=1", {}, ""},
      // Own words anywhere among the options.
      {anywhere, {"a", "-v", "b", "--root", "d", "c"}, "root=d ", true, "", {"a", "b", "c"}, ""},
      {anywhere, {"a", "-5", "--count", "3"}, "count=3 ", false, "", {"a", "-5"}, ""},
      {anywhere, {"a", "--frob", "b"}, "", false, "unknown option --frob", {"a"}, ""},
      {anywhere, {"a", "--count=3", "--", "--root", "-v"}, "count=3 ", false, "", {"a", "--root", "-v"}, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    bool verbose = false;
    ce::cli::OptionsRead read = SampleReader(c.layout, &trace, &verbose).Read(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(read.problem, c.problem) << shown;
    EXPECT_EQ(trace, c.trace) << shown;
    EXPECT_EQ(verbose, c.verbose) << shown;
    EXPECT_EQ(read.words, c.words) << shown;
    EXPECT_EQ(read.ending, c.ending) << shown;
  }
}

TEST(OptionReader, NamesAnUnknownWordAsTheProgramDoes) {
  const struct {
    UnknownWording wording;
    std::string problem;
  } cases[] = {
      {UnknownWording::kOption, "unknown option -platform"},
      {UnknownWording::kArgument, "unknown argument: -platform"},
      {UnknownWording::kQuotedArgument, "unknown argument \"-platform\""},
  };
  for (const auto& c : cases) {
    // This reader knows no options at all, so the first word is already the problem and offscreen
    // is not reached.
    OptionReader reader({.unknown = c.wording});
    EXPECT_EQ(reader.Read({"-platform", "offscreen"}).problem, c.problem);
  }
}

TEST(OptionReader, ReadsACommandLineAfterTheProgramsName) {
  std::string root;
  OptionReader reader({.ownWords = OwnWords::kAfter});
  // Given a string instead of an action, Value stores the option's value there.
  reader.Value({"--root"}, &root);
  // Arrays, because argv holds pointers to writable characters and string literals are not
  // writable.
  char name[] = "program", option[] = "--root", value[] = "dir", word[] = "ls";
  char* argv[] = {name, option, value, word, nullptr};
  // The count of 4 includes the program's name, which must be skipped: read as an argument, it
  // would start the own words, and --root would land among them with root left empty.
  ce::cli::OptionsRead read = reader.Read(4, argv);
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(root, "dir");
  EXPECT_EQ(read.words, std::vector<std::string>{"ls"});
}

}  // namespace
