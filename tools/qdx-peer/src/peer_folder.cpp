/*
 * Turns one request payload into one answer payload: Answer reads the command's name, finds it in
 * kCommands and hands the remaining arguments to that handler. A handler returns false for
 * arguments it cannot read, and then nothing is sent; an operation that merely fails is still
 * answered, with result 0. File and search handles come from one counter and live in two maps that
 * share one cap. FindFirst opens a search, FindNext advances it and FindClose ends it, the first
 * two meeting in AnswerEntry. Paths and names are converted between the terminal's ANSI code page
 * and UTF-8 on the way in and out.
 */
#include "peer_folder.h"

#include "ce/copy_names.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "ce/beneath_root.h"
#include "ce/code_page.h"
#include "ce/unique_fd.h"
#include "exchange/command_set.h"
#include "exchange/message_codec.h"
#include "peer_folder_request.h"
#include "exchange/wire.h"

namespace qdx::peer {

std::string TimeText(time_t t) {
  std::tm parts{};
  // localtime_r fills the local struct, not the static one that localtime shares, so no other call
  // can change it before it is formatted.
  localtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

namespace {

constexpr uint32_t kPeerVersion = command::kServerVersion;
constexpr char kPeerType[] = "qdx-peer";

// With a null buffer realpath allocates its result, which must be copied and then released with
// free. A path that does not resolve gives an empty string.
std::string Real(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (r == nullptr) return {};
  std::string s = r;
  std::free(r);
  return s;
}

// An empty result stands for a name that cannot be converted; NextEntry skips such an entry.
std::string AnsiName(const char* utf8) {
  std::optional<std::string> ansi = ce::Utf8ToAnsi(utf8);
  return ansi ? *ansi : std::string();
}

// The FindRecord layout, so that a terminal reading the library's own record finds it here.
std::string FindRecord(const std::string& ansiName, const struct stat& st, const char* name) {
  // Starting from zeros ends the name with a zero byte and leaves a defined value in each field
  // not set below. The copy stops one byte short of the name field to keep that ending.
  std::string record(find_record::kRecordSize, '\0');
  std::memcpy(record.data(), ansiName.data(), std::min(ansiName.size(), find_record::kNameSize - 1));
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= find_attribute::kDirectory;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= find_attribute::kReadOnly;
  if (name[0] == '.') attributes |= find_attribute::kHidden;
  // kNormal is set only when no other attribute applies, so it is never combined with one.
  if (attributes == 0) attributes = find_attribute::kNormal;
  uint8_t* p = reinterpret_cast<uint8_t*>(record.data());
  // The two numbers differ in byte order: attributes go out little-endian, the size big-endian.
  PutLE32(p + find_record::kAttributes, attributes);
  PutBE32(p + find_record::kSize, RecordedSize(static_cast<uint64_t>(st.st_size)));
  return record;
}

// "name<TAB>size<TAB>YYYY-MM-DD HH:MM:SS" and its zero byte.
std::string EntryText(const std::string& ansiName, const struct stat& st) {
  std::string text = ansiName + "\t" + std::to_string(static_cast<uint64_t>(st.st_size)) + "\t" +
                     TimeText(st.st_mtime);
  // The zero byte belongs to the entry and is counted in the length AnswerEntry sends. "a.txt"
  // with 12 bytes gives 5 + 1 + 2 + 1 + 19 + 1 = 29.
  text.push_back('\0');
  return text;
}

std::string Text(std::string_view view) { return std::string(view); }

}  // namespace

// The root is resolved and opened once, and later lookups start from this descriptor. If opening
// fails the object still exists, but Resolve then refuses every path, so path commands are
// answered as failed.
PeerFolder::PeerFolder(std::string root, char delimiter, std::FILE* out)
    : rootFd_(ce::OpenRootFolder(Real(root).c_str())), delimiter_(delimiter), out_(out) {}

PeerFolder::~PeerFolder() = default;

std::optional<std::string> PeerFolder::Resolve(const char* terminalPath) const {
  std::optional<std::string> utf8 = ce::AnsiToUtf8(terminalPath);
  if (!utf8 || !rootFd_) return std::nullopt;
  // The buffer is two bytes longer than the text, so even an empty path leaves room for "." and a
  // zero byte. It is cut to the mapped length afterwards, because callers use size() as well as
  // c_str().
  std::string beneath(utf8->size() + 2, '\0');
  size_t length = 0;
  if (!ce::MapTerminalPathBeneath(*utf8, beneath, &length)) return std::nullopt;
  beneath.resize(length);
  return beneath;
}

// Takes ownership of the descriptor; erasing the map entry closes it. FindFirst draws from the
// same counter, so a file and a search never hold the same number and closing one cannot hit the
// other.
int32_t PeerFolder::AddHandle(ce::UniqueFd fd) {
  int32_t handle = nextHandle_++;
  files_[handle] = std::move(fd);
  return handle;
}

// The map keeps ownership, so the result is valid only while the handle stays in files_. A
// search's handle is not found here and gives -1.
int PeerFolder::FileOf(uint32_t handle) const {
  auto it = files_.find(static_cast<int32_t>(handle));
  return it == files_.end() ? -1 : it->second.get();
}

std::optional<PeerFolder::Search> PeerFolder::StartSearch(const char* pattern, SearchKind kind) const {
  std::string_view whole(pattern);
  // Splits at the last separator of either kind: "\Docs\*.txt" becomes folder "\Docs\" and pattern
  // "*.txt", while a bare "*.txt" searches the root. Wildcards therefore work only in the last
  // part.
  size_t cut = whole.find_last_of("\\/");
  std::string folder = cut == std::string_view::npos ? std::string("\\") : Text(whole.substr(0, cut + 1));
  std::optional<std::string> namePattern =
      ce::AnsiToUtf8(cut == std::string_view::npos ? whole : whole.substr(cut + 1));
  std::optional<std::string> hostFolder = Resolve(folder.c_str());
  if (!namePattern || !hostFolder) return std::nullopt;
  // To fnmatch "*.*" demands a dot and would miss "README", though terminals use it to mean every
  // name. An empty pattern, as left by "\Docs\", also lists everything.
  if (*namePattern == "*.*" || namePattern->empty()) *namePattern = "*";
  auto listing = std::make_unique<FolderListing>();
  if (!listing->Start(rootFd_.get(), hostFolder->c_str(), hostFolder->size())) return std::nullopt;
  return Search{std::move(listing), std::move(*namePattern), kind};
}

// Reads on until an entry passes every filter. Skipped entries are used up, so the next call
// continues after them, and *line is written only when the result is true.
bool PeerFolder::NextEntry(Search& search, std::string* line) const {
  struct stat st;
  while (const char* name = search.listing->Next(core_.rules(), &st)) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // "\\" separates in every terminal path: the terminal could not name such an entry back.
    if (std::strchr(name, '\\') != nullptr) continue;
    // A copy under way, or left by an interrupted one, is no file of the user's.
    if (ce::IsPartialCopyName(name)) continue;
    // Case is ignored, so "*.txt" also finds "A.TXT".
    if (fnmatch(search.namePattern.c_str(), name, FNM_CASEFOLD) != 0) continue;
    // Whatever is not a directory counts as a file here. A Full search lets both through, which is
    // why EntryText serves it as well as Dirs.
    bool directory = S_ISDIR(st.st_mode);
    if ((search.kind == SearchKind::Files && directory) || (search.kind == SearchKind::Dirs && !directory)) {
      continue;
    }
    // Matching was done on the UTF-8 name; only the name sent back is converted.
    std::string ansi = AnsiName(name);
    if (ansi.empty()) continue;  // no form in the terminal's code page
    // A record holds 239 bytes of name; a cut name could name another file.
    if (search.kind == SearchKind::Files && ansi.size() >= find_record::kNameSize) continue;
    *line = search.kind == SearchKind::Files ? FindRecord(ansi, st, name) : EntryText(ansi, st);
    return true;
  }
  return false;
}

void PeerFolder::SayRefusedOnce(bool* said, const std::string& what) {
  // Each kind of refusal has its own flag, so a full object table does not silence a later refused
  // value. A terminal that keeps retrying cannot flood the output.
  if (*said) return;
  *said = true;
  std::fprintf(out_, "qdx-peer: %s (said once per connection)\n", what.c_str());
  std::fflush(out_);
}

bool PeerFolder::RoomForObject(Request& r) {
  // Files and searches are added together: 60 open files leave room for 40 searches.
  if (files_.size() + searches_.size() < kMostObjects) return true;
  SayRefusedOnce(&saidObjectsFull_, r.name + " refused: " + std::to_string(kMostObjects) +
                                        " files and searches are open on this connection");
  return false;
}

bool PeerFolder::RoomForValue(Request& r, const std::string& key, const std::string& value) {
  // Limits are in bytes and inclusive: a key of 100 bytes is kept, one of 101 refused. A full
  // store still accepts a new value for a key it already holds, since that adds no entry.
  std::string why;
  if (key.size() > kLongestKey) {
    why = "a key longer than " + std::to_string(kLongestKey) + " bytes";
  } else if (value.size() > kLongestValue) {
    why = "a value longer than " + std::to_string(kLongestValue) + " bytes";
  } else if (values_.size() >= kMostValues && values_.find(key) == values_.end()) {
    why = std::to_string(kMostValues) + " values are kept on this connection";
  } else {
    return true;
  }
  SayRefusedOnce(&saidValuesRefused_, r.name + " refused: " + why);
  return false;
}

// Compared in this order; the first equal name wins.
const PeerFolder::Command PeerFolder::kCommands[] = {
    {command::kOpenFile, &PeerFolder::OpenFile},
    {command::kCloseFile, &PeerFolder::CloseFile},
    {command::kReadFile, &PeerFolder::ReadFile},
    {command::kWriteFile, &PeerFolder::WriteFile},
    {command::kSeekFile, &PeerFolder::SeekFile},
    {command::kTrimFile, &PeerFolder::TrimFile},
    {command::kLengthFile, &PeerFolder::LengthFile},
    {command::kExistFile, &PeerFolder::ExistFile},
    {command::kExistDir, &PeerFolder::ExistDir},
    {command::kDeleteFile, &PeerFolder::DeleteFile},
    {command::kCreateFile, &PeerFolder::CreateFile},
    {command::kCreateDir, &PeerFolder::CreateDir},
    {command::kDeleteDir, &PeerFolder::DeleteDir},
    {command::kRenameFile, &PeerFolder::RenameFile},
    {command::kFindFirstFile, &PeerFolder::FindFirstFile},
    {command::kFindFirstFileFull, &PeerFolder::FindFirstFileFull},
    {command::kFindFirstDir, &PeerFolder::FindFirstDir},
    {command::kFindNextFile, &PeerFolder::FindNext},
    {command::kFindNextFileFull, &PeerFolder::FindNext},
    {command::kFindNextDir, &PeerFolder::FindNext},
    {command::kFindClose, &PeerFolder::FindClose},
    {command::kGetFileDate, &PeerFolder::GetFileDate},
    {command::kPrintMessage, &PeerFolder::PrintMessage},
    {command::kSetMessage, &PeerFolder::SetMessage},
    {command::kSetIndicator, &PeerFolder::SetIndicator},
    {command::kGetServerVersion, &PeerFolder::GetServerVersion},
    {command::kGetQdxMaxBuffer, &PeerFolder::GetQdxMaxBuffer},
    {command::kGetTerminalVersion, &PeerFolder::GetTerminalVersion},
    {command::kGetFreeSpace, &PeerFolder::GetFreeSpace},
    {command::kGetDelimeter, &PeerFolder::GetDelimeter},
    {command::kGetFuture, &PeerFolder::GetFuture},
    {command::kSetFuture, &PeerFolder::SetFuture},
    {command::kOpenSqlBase, &PeerFolder::OpenSqlBase},
    {command::kCloseSqlBase, &PeerFolder::NotAvailable},
    {command::kConvertTableTextToBin, &PeerFolder::NotAvailable},
    {command::kConvertSqlTableTextToBin, &PeerFolder::NotAvailable},
    {command::kConvertTableV3TextToBin, &PeerFolder::NotAvailable},
    {command::kConvertTableBinToText, &PeerFolder::NotAvailable},
    {command::kExecuteCommand, &PeerFolder::ExecuteCommand},
};

bool PeerFolder::Answer(const uint8_t* request, size_t length, uint8_t* answer, size_t capacity,
                        size_t* answerLength) {
  MessageReader in(request, length);
  std::string_view name;
  if (!in.Text(&name)) return false;
  for (const Command& command : kCommands) {
    if (name == command.name) {
      // The reader is copied after the name has been taken, so the handler's first read yields its
      // first argument. Request also copies the name, because writing the answer may overwrite the
      // request.
      Request r(name, in, answer, capacity, answerLength);
      return (this->*command.handler)(r);
    }
  }
  return false;
}

bool PeerFolder::FindFirst(Request& r, SearchKind kind) {
  std::string pattern;
  if (!r.Text(&pattern)) return false;
  std::optional<Search> search;
  // Room is checked before the folder is opened, so a refused search costs no descriptor.
  if (RoomForObject(r)) search = StartSearch(pattern.c_str(), kind);
  if (!search) {
    // Same layout as a first search without a match in AnswerEntry: result, handle, entry length.
    r.out.Number(0).Number(kNoHandle).Number(0);
    return r.Finish();
  }
  // The search is stored before its first entry is read, because AnswerEntry looks it up by
  // handle; it takes the search out again if nothing matches.
  int32_t handle = nextHandle_++;
  searches_[handle] = std::move(*search);
  return AnswerEntry(r, handle, /*withHandle=*/true);
}

bool PeerFolder::FindFirstFile(Request& r) { return FindFirst(r, SearchKind::Files); }
bool PeerFolder::FindFirstFileFull(Request& r) { return FindFirst(r, SearchKind::Full); }
bool PeerFolder::FindFirstDir(Request& r) { return FindFirst(r, SearchKind::Dirs); }

// Serves all three "next" commands: the kind was stored with the search, so the command's name
// does not affect the entry's layout.
bool PeerFolder::FindNext(Request& r) {
  uint32_t handle;
  if (!r.Number(&handle)) return false;
  return AnswerEntry(r, static_cast<int32_t>(handle), /*withHandle=*/false);
}

bool PeerFolder::AnswerEntry(Request& r, int32_t handle, bool withHandle) {
  auto it = searches_.find(handle);
  std::string line;
  // An unknown handle and a finished search get the same answer. A search that ends here stays in
  // the map, and counts against the cap, until FindClose.
  bool found = it != searches_.end() && NextEntry(it->second, &line);
  // A first search that matched nothing keeps no search: the terminal reads no handle after
  // result 0, so it could never close one.
  if (withHandle && !found) {
    if (it != searches_.end()) searches_.erase(it);
    handle = static_cast<int32_t>(kNoHandle);
  }
  // With handle 7 and a 29-byte entry, a first search sends 1, 7, 29 and the bytes; a next one
  // sends 1, 29 and the bytes, and at the end 0, 0.
  r.out.Number(found ? 1 : 0);
  if (withHandle) r.out.Number(static_cast<uint32_t>(handle));
  if (found) {
    r.out.Number(static_cast<uint32_t>(line.size())).Bytes(line.data(), line.size());
  } else {
    r.out.Number(0);
  }
  return r.Finish();
}

bool PeerFolder::FindClose(Request& r) {
  uint32_t handle;
  if (!r.Number(&handle)) return false;
  // Erasing also destroys the listing. A second close of the same handle finds nothing and is
  // answered 0.
  r.out.Number(searches_.erase(static_cast<int32_t>(handle)) == 1 ? 1 : 0);
  return r.Finish();
}

bool PeerFolder::PrintMessage(Request& r) {
  uint32_t first, second;
  std::string message;
  if (!r.Number(&first) || !r.Number(&second) || !r.Text(&message)) return false;
  std::optional<std::string> text = ce::AnsiToUtf8(message);
  // Text that does not convert is printed as "?" and still answered with 1. Flushing shows the
  // line at once even when the output is a pipe.
  std::fprintf(out_, "message (%d, %d): %s\n", static_cast<int32_t>(first), static_cast<int32_t>(second),
               text ? text->c_str() : "?");
  std::fflush(out_);
  r.out.Number(1);
  return r.Finish();
}

bool PeerFolder::SetMessage(Request& r) {
  std::string message;
  if (!r.Text(&message)) return false;
  std::optional<std::string> text = ce::AnsiToUtf8(message);
  std::fprintf(out_, "message: %s\n", text ? text->c_str() : "?");
  std::fflush(out_);
  r.out.Number(1);
  return r.Finish();
}

bool PeerFolder::SetIndicator(Request& r) {
  uint32_t value;
  if (!r.Number(&value)) return false;
  // Printed as signed: 0xFFFFFFFF on the wire shows as -1.
  std::fprintf(out_, "indicator: %d\n", static_cast<int32_t>(value));
  std::fflush(out_);
  r.out.Number(1);
  return r.Finish();
}

bool PeerFolder::GetServerVersion(Request& r) {
  r.out.Number(1).Number(kPeerVersion);
  return r.Finish();
}

bool PeerFolder::GetQdxMaxBuffer(Request& r) {
  r.out.Number(1).Number(command::kQdxMaxBuffer);
  return r.Finish();
}

bool PeerFolder::GetTerminalVersion(Request& r) {
  r.out.Number(1).Text(kPeerType);
  return r.Finish();
}

bool PeerFolder::GetDelimeter(Request& r) {
  // Going through uint8_t stops a signed char from being sign-extended: byte 0xA7 is sent as 167,
  // not 0xFFFFFFA7.
  r.out.Number(1).Number(static_cast<uint8_t>(delimiter_));
  return r.Finish();
}

bool PeerFolder::GetFuture(Request& r) {
  std::string key;
  if (!r.Text(&key)) return false;
  // The result tells a missing key from an empty value: the first sends 0, 0 and the second 1, 0.
  auto it = values_.find(key);
  if (it == values_.end()) {
    r.out.Number(0).Number(0);
  } else {
    const std::string& value = it->second;
    r.out.Number(1).Number(static_cast<uint32_t>(value.size())).Bytes(value.data(), value.size());
  }
  return r.Finish();
}

bool PeerFolder::SetFuture(Request& r) {
  std::string key, value;
  if (!r.Text(&key) || !r.Text(&value)) return false;
  // Both arguments are read before anything is stored, and a refusal leaves an earlier value of
  // the key unchanged.
  const bool kept = RoomForValue(r, key, value);
  if (kept) values_[key] = value;
  r.out.Number(kept ? 1 : 0);
  return r.Finish();
}

// The flags shape the failed answer to what the asking side reads for that command: a handle field
// for an open, a zero length where a value would follow.
bool PeerFolder::Unavailable(Request& r, bool withHandle, bool withValue) {
  std::fprintf(out_, "qdx-peer: %s is not available on this peer\n", r.name.c_str());
  std::fflush(out_);
  r.out.Number(0);
  if (withHandle) r.out.Number(kNoHandle);
  if (withValue) r.out.Number(0);
  return r.Finish();
}

bool PeerFolder::OpenSqlBase(Request& r) {
  // The name is read only so that a malformed request goes unanswered, as with other commands.
  std::string name;
  if (!r.Text(&name)) return false;
  return Unavailable(r, /*withHandle=*/true, /*withValue=*/false);
}

// Arguments are not read, so even a malformed request for these commands gets the failed answer.
bool PeerFolder::NotAvailable(Request& r) { return Unavailable(r, false, false); }

// The command text is neither read nor run.
bool PeerFolder::ExecuteCommand(Request& r) { return Unavailable(r, false, /*withValue=*/true); }

}  // namespace qdx::peer
