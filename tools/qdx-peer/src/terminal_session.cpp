/*
 * Turns command words into requests to a terminal and prints what it answers. ParseCommands splits
 * the words into Commands, checked against the kCommands table, and Run finds the method for each
 * in the same table. Most methods convert their text to the terminal's code page, send it through
 * Call and judge the result number in the answer; get and put go to FileCopy or ManyFiles instead.
 * Request and answer live in buffers of the link, so the next Call replaces the answer: whatever
 * is needed later must be copied out first.
 */
#include "terminal_session.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "ce/code_page.h"
#include "ce/command_line.h"
#include "ce/copy_names.h"
#include "exchange/command_set.h"
#include "file_copy.h"
#include "many_files.h"
#include "exchange/wire.h"

namespace qdx::peer {
namespace {

// Text that does not convert is passed on byte for byte, so that a name is still shown in some
// form.
std::string ToUtf8(std::string_view ansi) {
  auto utf8 = ce::AnsiToUtf8(ansi);
  return utf8 ? *utf8 : std::string(ansi);
}

std::string AttributeText(uint32_t attributes) {
  // Each attribute has a fixed place, so columns line up: a file that is read-only and marked for
  // archiving gives "R-A-".
  std::string text = "----";
  if (attributes & find_attribute::kReadOnly) text[0] = 'R';
  if (attributes & find_attribute::kHidden) text[1] = 'H';
  if (attributes & find_attribute::kArchive) text[2] = 'A';
  if (attributes & find_attribute::kSystem) text[3] = 'S';
  return text;
}

void PrintEntry(const uint8_t* record) {
  // A name may fill its whole field without a closing zero; the extra byte supplies one.
  char name[find_record::kNameSize + 1] = {};
  std::memcpy(name, record + find_record::kName, find_record::kNameSize);
  // The record mixes byte orders: the size is big-endian, the attributes are little-endian.
  std::printf("%10u  %s  %s\n", GetBE32(record + find_record::kSize),
              AttributeText(GetLE32(record + find_record::kAttributes)).c_str(),
              ToUtf8(name).c_str());
}

}  // namespace

// Name, number of arguments and method. Parsing and running both read this table, so a row here is
// enough to make a command known to both. For get and put, which share Copy, the number is a
// minimum.
const TerminalSession::CommandEntry TerminalSession::kCommands[] = {
    {"ls", 1, &TerminalSession::List},
    {"get", 2, &TerminalSession::Copy},
    {"put", 2, &TerminalSession::Copy},
    {"rm", 1, &TerminalSession::Remove},
    {"mv", 2, &TerminalSession::Move},
    {"len", 1, &TerminalSession::Length},
    {"trim", 2, &TerminalSession::Trim},
    {"version", 0, &TerminalSession::Version},
    {"free", 1, &TerminalSession::Free},
    {"getfuture", 1, &TerminalSession::GetFuture},
    {"setfuture", 2, &TerminalSession::SetFuture},
    {"print", 1, &TerminalSession::Print},
    {"clear", 0, &TerminalSession::Clear},
};

const TerminalSession::CommandEntry* TerminalSession::Find(const std::string& name) {
  for (const CommandEntry& entry : kCommands) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

// The -1 for an unknown name also serves ParseCommands as the test of whether a word starts a new
// command.
int ArgumentCount(const std::string& name) {
  const TerminalSession::CommandEntry* entry = TerminalSession::Find(name);
  return entry != nullptr ? entry->arguments : -1;
}

bool ParseCommands(const std::vector<std::string>& words, size_t from, std::vector<Command>* out,
                   std::string* problem) {
  // Several commands may follow each other without a separator. On false, *out still holds the
  // commands read before the faulty one, so it is to be used only on true.
  size_t i = from;
  while (i < words.size()) {
    Command c{words[i], {}};
    const int count = ArgumentCount(c.name);
    if (count < 0) {
      *problem = "unknown command \"" + c.name + "\"";
      return false;
    }
    ++i;
    const bool copy = c.name == "get" || c.name == "put";
    // The option counts only directly after the command's name; anywhere else "-r" is an ordinary
    // argument.
    if (copy && i < words.size() && words[i] == "-r") {
      if (c.name == "get") {
        // Its search lists files only and no command lists folders: nothing can walk its tree.
        *problem = "get -r: a terminal that answers lists no folders; get 'FOLDER\\*.*' LOCAL_FOLDER "
                   "copies one folder's files";
        return false;
      }
      c.recursive = true;
      ++i;
    }
    // The required arguments are taken as they come, even when one looks like a command: "ls rm"
    // lists the pattern "rm".
    if (i + static_cast<size_t>(count) > words.size()) {
      *problem = c.name + (copy ? " needs at least " : " needs ") + std::to_string(count) + " argument(s)";
      return false;
    }
    c.args.assign(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + count);
    // Checked before a terminal is awaited, not when its turn comes.
    if (c.name == "trim" && !ce::cli::ParseDecimal(c.args[1], 0, 0xFFFFFFFFll)) {
      *problem = "trim: LENGTH must be a number of bytes, got \"" + c.args[1] + "\"";
      return false;
    }
    // Past the required two, get and put take further words up to the next command name: "get a b
    // c len d" copies with a, b and c, then runs len on d. A third or later name that equals a
    // command therefore starts that command.
    i += static_cast<size_t>(count);
    while (copy && i < words.size() && ArgumentCount(words[i]) < 0) c.args.push_back(words[i++]);
    out->push_back(std::move(c));
  }
  return true;
}

bool ToTerminalText(const std::string& utf8, std::string* ansi, std::string* error) {
  // A name that cannot be carried is refused instead of altered, since a replaced character would
  // name a different file. *ansi is left as it was.
  auto converted = ce::Utf8ToAnsi(utf8);
  if (!converted) {
    *error = "\"" + utf8 + "\" has characters the terminal's code page (" +
             ce::AnsiCodePageName() + ") cannot carry";
    return false;
  }
  *ansi = *converted;
  return true;
}

bool TerminalSession::Call(const char* command, const std::function<void(MessageWriter&)>& build,
                           std::string* error) {
  // Builds directly in the link's request buffer: the command's name first, then whatever `build`
  // appends. If that does not fit, ok() turns false and nothing is sent.
  MessageWriter writer(link_.request(), link_.requestCapacity());
  writer.Text(command);
  build(writer);
  if (!writer.ok()) {
    *error = std::string(command) + ": the request is too large";
    return false;
  }
  std::string why;
  // True from here says only that an answer frame arrived. Whether the terminal agreed is in its
  // result, which the caller has to look at.
  if (!link_.Exchange(writer.size(), &why)) {
    *error = std::string(command) + ": " + why;
    return false;
  }
  return true;
}

uint32_t TerminalSession::Result() const { return link_.AnswerResult(); }

bool TerminalSession::Failed(const char* command, const std::string& why,
                             std::string* error) const {
  *error = link_.Refusal(command, why);
  // The constant false lets callers write "Result() == 1 || Failed(...)" as their whole return
  // statement. The message quotes the result of the last answer, so call this before another Call
  // replaces it.
  return false;
}

bool TerminalSession::Greet() {
  std::string error;
  if (!Call(command::kConnect, [](MessageWriter&) {}, &error)) {
    std::fprintf(stderr, "qdx-peer: %s\n", error.c_str());
    return false;
  }
  // This answer is the bare text and has no result number. The length is compared first, so memcmp
  // reads only bytes that belong to the answer.
  if (link_.answerLength() != 2 || std::memcmp(link_.answer(), "OK", 2) != 0) {
    std::fprintf(stderr, "qdx-peer: CONNECT: the terminal did not answer \"OK\"\n");
    return false;
  }
  return true;
}

bool TerminalSession::Farewell(std::string* error) {
  if (!Call(command::kDisconnect, [](MessageWriter&) {}, error)) return false;
  // Like the greeting, the answer is compared as a whole, four bytes, and not through Result().
  if (link_.answerLength() != 4 ||
      std::memcmp(link_.answer(), command::kDisconnectAnswer, 4) != 0) {
    *error = "Disconnect: unexpected answer";
    return false;
  }
  return true;
}

bool TerminalSession::Simple(const char* command, const std::vector<std::string>& texts,
                             const char* meaning, std::string* error) {
  // All texts are converted before the request is built, so one that cannot be carried stops the
  // command with nothing sent.
  std::vector<std::string> ansi(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!ToTerminalText(texts[i], &ansi[i], error)) return false;
  }
  if (!Call(command, [&](MessageWriter& w) { for (auto& t : ansi) w.Text(t); }, error)) return false;
  return Result() == 1 || Failed(command, meaning, error);
}

bool TerminalSession::OpenRemote(const std::string& remote, uint32_t* handle, std::string* error) {
  std::string path;
  if (!ToTerminalText(remote, &path, error)) return false;
  if (!Call(command::kOpenFile, [&](MessageWriter& w) { w.Text(path); }, error)) return false;
  // *handle is set only on true, and then the caller owes a CloseRemote.
  if (Result() != 1) {
    return Failed(command::kOpenFile,
                  "the terminal could not open \"" + remote + "\" (missing, read-only or a folder)",
                  error);
  }
  *handle = link_.AnswerValue();
  return true;
}

void TerminalSession::CloseRemote(uint32_t handle) {
  // Closing is a clean-up step: its own error is dropped, so that the one already in the caller's
  // *error survives. It is a Call too, so the answer before it is gone afterwards.
  std::string ignored;
  Call(command::kCloseFile, [&](MessageWriter& w) { w.Number(handle); }, &ignored);
}

bool TerminalSession::List(const Command& c, std::string* error) {
  const std::string& pattern = c.args[0];
  std::string ansi;
  if (!ToTerminalText(pattern, &ansi, error)) return false;
  if (!Call(command::kFindFirstFile, [&](MessageWriter& w) { w.Text(ansi); }, error)) return false;
  // The size is checked before the entry inside the answer is touched, since the entry is read at
  // a fixed offset.
  if (link_.answerLength() != command::kFindFirstAnswerSize) {
    *error = "FindFirstFile: answer of " + std::to_string(link_.answerLength()) + " bytes";
    return false;
  }
  // Kept in a variable because each FindNextFile answer overwrites the buffer it came from.
  uint32_t search = link_.AnswerValue();
  if (search == kNoHandle) {
    return Failed(command::kFindFirstFile, "no file matches \"" + pattern + "\"", error);
  }
  bool found = Result() == 1;
  // The entry lies at one offset in the first answer and at another in those that follow, so `at`
  // changes after the first round.
  size_t at = command::kFindFirstEntryOffset;
  // A terminal whose listing never ends must not keep us listing for ever.
  for (long long listed = 0; found; ++listed) {
    // Hidden partial copies count as well. With a limit of 1000, a thousand entries are handled
    // and the arrival of one more stops the listing.
    if (listed == maxEntries_) {
      // The search is still ended on the terminal, but a failure there must not hide the reason
      // for stopping.
      std::string ignored;
      Call(command::kFindClose, [&](MessageWriter& w) { w.Number(search); }, &ignored);
      *error = "ls stopped after " + std::to_string(maxEntries_) + " entries: the terminal's listing does not end";
      return false;
    }
    // Copies under way, or left by an interrupted one, are no files of the user's.
    const char* name = reinterpret_cast<const char*>(link_.answer() + at + find_record::kName);
    if (!ce::IsPartialCopyName(std::string_view(name, strnlen(name, find_record::kNameSize)))) {
      PrintEntry(link_.answer() + at);
    }
    // After a failed exchange the frames are out of step, so no FindClose is tried on this path.
    if (!Call(command::kFindNextFile, [&](MessageWriter& w) { w.Number(search); }, error)) {
      return false;
    }
    // An answer of another size ends the listing like a plain "no more", because no whole entry
    // could be read from it.
    found = Result() == 1 && link_.answerLength() == command::kFindNextAnswerSize;
    at = command::kFindNextEntryOffset;
  }
  if (!Call(command::kFindClose, [&](MessageWriter& w) { w.Number(search); }, error)) return false;
  return Result() == 1 || Failed(command::kFindClose, "the search could not be ended", error);
}

bool TerminalSession::Run(const Command& c, std::string* error) {
  // Looked up again because a Command may be built without ParseCommands, which is also why Trim
  // parses its length a second time.
  const CommandEntry* entry = Find(c.name);
  if (entry == nullptr) {
    *error = "unknown command " + c.name;
    return false;
  }
  return (this->*entry->run)(c, error);
}

bool TerminalSession::Copy(const Command& c, std::string* error) {
  const auto& a = c.args;
  const bool put = c.name == "put";
  // With an error code, is_directory does not throw for a missing path but answers false, so a
  // missing source of put -r goes to FileCopy like a plain file.
  std::error_code ec;
  // One file to one target, as cp takes it (put -r of a plain file included).
  const bool single = a.size() == 2 && (put ? !c.recursive || !std::filesystem::is_directory(a[0], ec)
                                            : !IsPattern(a[0]));
  // Two arguments normally mean one file. Two cases with two arguments still go to ManyFiles: put
  // -r of a folder, and get with a pattern as its source.
  if (single) {
    FileCopy copy(link_, windowBytes_, forceLongNames_);
    return put ? copy.Put(a[0], a[1], error) : copy.Get(a[0], a[1], error);
  }
  // The last argument is the target and all before it are sources: "get a b dir" copies a and b to
  // dir.
  const std::vector<std::string> sources(a.begin(), a.end() - 1);
  ManyFiles many(link_, windowBytes_, maxEntries_, forceLongNames_);
  return put ? many.Put(sources, a.back(), c.recursive, error) : many.Get(sources, a.back(), error);
}

bool TerminalSession::Remove(const Command& c, std::string* error) {
  return Simple(command::kDeleteFile, {c.args[0]}, "the terminal could not delete it", error);
}

bool TerminalSession::Move(const Command& c, std::string* error) {
  return Simple(command::kRenameFile, {c.args[0], c.args[1]},
                "the terminal could not rename it (missing, or the new name exists)", error);
}

bool TerminalSession::Length(const Command& c, std::string* error) {
  uint32_t handle;
  if (!OpenRemote(c.args[0], &handle, error)) return false;
  bool ok = Call(command::kLengthFile, [&](MessageWriter& w) { w.Number(handle); }, error);
  // Taken before CloseRemote, whose answer replaces this one. The Failed call below comes before
  // the close for the same reason.
  uint32_t length = link_.AnswerValue();
  bool good = ok && Result() == 1;
  if (ok && !good) Failed(command::kLengthFile, "no length for " + c.args[0] + kNoLengthWhy, error);
  CloseRemote(handle);
  if (good) std::printf("%u\n", length);
  return good;
}

bool TerminalSession::Trim(const Command& c, std::string* error) {
  // The range is that of an unsigned 32-bit number, up to 4294967295, so the cast in the request
  // loses nothing.
  std::optional<long long> length = ce::cli::ParseDecimal(c.args[1], 0, 0xFFFFFFFFll);
  if (!length) {
    *error = "LENGTH must be a number of bytes, got \"" + c.args[1] + "\"";
    return false;
  }
  uint32_t handle;
  if (!OpenRemote(c.args[0], &handle, error)) return false;
  bool ok = Call(command::kTrimFile,
                 [&](MessageWriter& w) { w.Number(handle).Number(static_cast<uint32_t>(*length)); },
                 error);
  bool good = ok && Result() == 1;
  if (ok && !good) Failed(command::kTrimFile, "the terminal could not trim " + c.args[0], error);
  // Closed whether or not the trim worked, so the terminal does not keep the file open.
  CloseRemote(handle);
  return good;
}

bool TerminalSession::Version(const Command&, std::string* error) {
  if (!Call(command::kGetServerVersion, [](MessageWriter&) {}, error)) return false;
  // For this and the other queries a result of 0 is the refusal and any other value passes, unlike
  // the file commands, which accept only 1.
  if (Result() == 0) return Failed(command::kGetServerVersion, "no version", error);
  // Three requests follow each other, so the version and the terminal type are copied out before
  // the next Call. The block size belongs to the last answer and is read in place when printing.
  uint32_t version = link_.AnswerValue();
  if (!Call(command::kGetTerminalVersion, [](MessageWriter&) {}, error)) return false;
  if (Result() == 0) return Failed(command::kGetTerminalVersion, "no terminal type", error);
  const char* text = reinterpret_cast<const char*>(link_.answer() + command::kResultSize);
  // The text ends at a zero byte or at the end of the answer. A non-zero result shows that at
  // least 4 bytes came, so the subtraction does not go below zero.
  std::string type(text, strnlen(text, link_.answerLength() - command::kResultSize));
  if (!Call(command::kGetQdxMaxBuffer, [](MessageWriter&) {}, error)) return false;
  if (Result() == 0) return Failed(command::kGetQdxMaxBuffer, "no block size", error);
  // The high 16 bits are the major number and the low 16 bits the minor: 65538 prints as 1.2.
  std::printf("server version %u.%u (%u)\nterminal %s\nblock size %u\n", version >> 16,
              version & 0xFFFF, version, ToUtf8(type).c_str(), link_.AnswerValue());
  return true;
}

bool TerminalSession::Free(const Command& c, std::string* error) {
  std::string path;
  if (!ToTerminalText(c.args[0], &path, error)) return false;
  if (!Call(command::kGetFreeSpace, [&](MessageWriter& w) { w.Text(path); }, error)) return false;
  // The refusal has to be told from a real answer by the result, since a free space of 0 is a
  // valid value and is printed.
  if (Result() == 0) return Failed(command::kGetFreeSpace, "no free space for " + c.args[0], error);
  std::printf("%u\n", link_.AnswerValue());
  return true;
}

bool TerminalSession::GetFuture(const Command& c, std::string* error) {
  std::string key;
  if (!ToTerminalText(c.args[0], &key, error)) return false;
  if (!Call(command::kGetFuture, [&](MessageWriter& w) { w.Text(key); }, error)) return false;
  if (Result() == 0) return Failed(command::kGetFuture, "the terminal has no value " + c.args[0], error);
  const char* value = reinterpret_cast<const char*>(link_.answer() + command::kResultSize);
  // An answer that holds nothing after its result gives room 0, so the value prints as an empty
  // line.
  size_t room = link_.answerLength() > 4 ? link_.answerLength() - 4 : 0;
  std::printf("%s\n", ToUtf8(std::string_view(value, strnlen(value, room))).c_str());
  return true;
}

bool TerminalSession::SetFuture(const Command& c, std::string* error) {
  return Simple(command::kSetFuture, {c.args[0], c.args[1]}, "the terminal refused the value", error);
}

bool TerminalSession::Print(const Command& c, std::string* error) {
  std::string text;
  if (!ToTerminalText(c.args[0], &text, error)) return false;
  // Two numbers come before the text in this request, and the order of the calls is the order on
  // the wire.
  if (!Call(command::kPrintMessage, [&](MessageWriter& w) { w.Number(0).Number(0).Text(text); },
            error)) {
    return false;
  }
  return Result() != 0 || Failed(command::kPrintMessage, "the message was refused", error);
}

bool TerminalSession::Clear(const Command&, std::string* error) {
  if (!Call(command::kClearScreen, [](MessageWriter&) {}, error)) return false;
  return Result() != 0 || Failed(command::kClearScreen, "the screen was not cleared", error);
}

}  // namespace qdx::peer
