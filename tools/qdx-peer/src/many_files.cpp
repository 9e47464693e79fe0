/*
 * Copies several files one after another over one link, in either direction, and goes on when one
 * of them fails. Put and Get work through their sources in order, PutTree opening up folders and
 * Matches turning a pattern into names, and each file goes to a FileCopy of its own. The outcomes
 * meet in the counters files_ and failed_, from which Summary makes the final result. Nothing here
 * sets them back, so a second copy on the same object would add to the first one's totals. The
 * loops ask Stopped() before each item, so a broken link or a signal ends them.
 */
#include "many_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ce/code_page.h"
#include "ce/copy_names.h"
#include "ce/terminal_path.h"
#include "exchange/command_set.h"
#include "file_copy.h"
#include "interruption.h"
#include "exchange/message_codec.h"
#include "terminal_session.h"
#include "exchange/wire.h"

namespace qdx::peer {
namespace {

namespace fs = std::filesystem;


// "\a\b\*.txt" -> "\a\b"; "*.txt" -> "".
std::string RemoteParent(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

// A trailing separator leaves an empty last part, so "photos/" is cut back to "photos" first. The
// root is its own parent, which is what stops the loop there.
std::string LocalName(const std::string& path) {
  fs::path p(path);
  while (!p.empty() && !p.has_filename() && p.has_parent_path() && p != p.parent_path()) {
    p = p.parent_path();
  }
  return p.filename().string();
}

// The files beneath a local folder, for the count of what a missing terminal folder leaves.
int FilesBeneath(const fs::path& folder) {
  // A folder that cannot be read ends the count early, so the result is what could be seen,
  // possibly 0.
  int count = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) ++count;
  }
  return count;
}

}  // namespace

bool ManyFiles::Stopped() const { return link_.broken() || Interruption() != 0; }

// Only the last part of the path counts: "\a\*.txt" is a pattern, "\a*\b.txt" is not.
bool IsPattern(const std::string& remote) {
  size_t cut = remote.find_last_of("\\/");
  return remote.find_first_of("*?", cut == std::string::npos ? 0 : cut + 1) != std::string::npos;
}

// Adds to both counters, while a success adds to files_ alone. Three files sent and then a missing
// folder with five files give "5 of 8 files not copied".
void ManyFiles::Failed(const char* command, const std::string& what, const std::string& why, int files) {
  std::fprintf(stderr, "qdx-peer: %s %s: %s\n", command, what.c_str(), why.c_str());
  std::fflush(stderr);
  failed_ += files;
  files_ += files;
}

bool ManyFiles::Summary(std::string* error) const {
  if (failed_ == 0) return true;
  *error = std::to_string(failed_) + " of " + std::to_string(files_) + " files not copied";
  if (Stopped()) *error += "; the link failed, what was left was not tried";
  return false;
}

bool ManyFiles::RemoteFolder(const std::string& path) {
  std::string trimmed = path;
  while (!trimmed.empty() && ce::IsTerminalSeparator(trimmed.back())) trimmed.pop_back();
  // The root is taken as present without asking the terminal; an empty path is no folder.
  if (trimmed.empty()) return !path.empty();  // "\" itself
  return FileCopy(link_, windowBytes_).RemoteFolder(trimmed);
}

bool ManyFiles::Matches(const std::string& pattern, std::vector<std::string>* names, std::string* error) {
  std::string ansi;
  if (!ToTerminalText(pattern, &ansi, error)) return false;
  auto call = [&](const char* command, auto build) {
    MessageWriter writer(link_.request(), link_.requestCapacity());
    writer.Text(command);
    build(writer);
    std::string why;
    if (writer.ok() && link_.Exchange(writer.size(), &why)) return true;
    *error = std::string(command) + ": " + (writer.ok() ? why : "the request is too large");
    return false;
  };
  auto take = [&](size_t recordAt) {
    // The name field has a fixed size and may be filled to its end without a terminating zero, so
    // the length is bounded by the field.
    const char* name = reinterpret_cast<const char*>(link_.answer() + recordAt + find_record::kName);
    const std::string_view ansiName(name, strnlen(name, find_record::kNameSize));
    auto utf8 = ce::AnsiToUtf8(ansiName);
    // A copy under way, or one left by an interrupted one, is no file of the user's.
    if (!ce::IsPartialCopyName(ansiName)) names->push_back(utf8 ? *utf8 : std::string(ansiName));
  };
  if (!call(command::kFindFirstFile, [&](MessageWriter& w) { w.Text(ansi); })) return false;
  // Checked before anything is read at fixed offsets in the answer.
  if (link_.answerLength() != command::kFindFirstAnswerSize) {
    *error = "FindFirstFile: answer of " + std::to_string(link_.answerLength()) + " bytes";
    return false;
  }
  // Taken out now, because the requests that follow bring answers of their own.
  const uint32_t search = link_.AnswerValue();
  bool found = link_.AnswerResult() == 1;
  if (found) take(command::kFindFirstEntryOffset);
  while (found && search != kNoHandle) {
    if (!call(command::kFindNextFile, [&](MessageWriter& w) { w.Number(search); })) return false;
    found = link_.AnswerResult() == 1 && link_.answerLength() == command::kFindNextAnswerSize;
    if (!found) break;
    // A terminal whose listing never ends must not keep us listing for ever.
    if (static_cast<long long>(names->size()) == maxEntries_) {
      // The limit strikes only when one more entry arrives: with a limit of 3, three names are
      // fine and a fourth ends the listing. The search is closed first, and the message below
      // replaces any error from that.
      call(command::kFindClose, [&](MessageWriter& w) { w.Number(search); });
      *error = "the listing stopped after " + std::to_string(maxEntries_) +
               " entries: the terminal's listing does not end";
      // Get runs through the names even after a failure, so without this it would start copying
      // everything listed so far.
      names->clear();
      return false;
    }
    take(command::kFindNextEntryOffset);
  }
  if (search != kNoHandle && !call(command::kFindClose, [&](MessageWriter& w) { w.Number(search); })) {
    return false;
  }
  return true;
}

// remoteFolder must not be empty, as its last character is read. The callers have passed it
// through RemoteFolder, which refuses an empty path.
void ManyFiles::PutFile(const std::string& local, const std::string& remoteFolder) {
  std::string why;
  // The trailing separator names a folder without asking the terminal again.
  const std::string target = ce::IsTerminalSeparator(remoteFolder.back()) ? remoteFolder : remoteFolder + "\\";
  if (FileCopy(link_, windowBytes_, forceLongNames_).Put(local, target, &why)) {
    ++files_;
  } else {
    Failed("put", local, why);
  }
}

void ManyFiles::PutTree(const std::string& local, const std::string& remote) {
  if (Stopped()) return;
  if (!RemoteFolder(remote)) {
    // A broken link also makes RemoteFolder answer false, and the folder must not be blamed for
    // that.
    if (Stopped()) return;
    // The whole subtree counts as failed. An empty folder counts as one, or the command could end
    // as a success.
    Failed("put", local, "the terminal has no folder " + remote + ", and a terminal that answers cannot make one",
           std::max(1, FilesBeneath(local)));
    return;
  }
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    Failed("put", local, "cannot read the folder: " + ec.message());
    return;
  }
  // Directory order is arbitrary; sorting makes every run copy in the same order.
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    if (Stopped()) return;
    const std::string name = entry.path().filename().string();
    // A link to a folder is not entered, so links that form a circle cannot cause endless
    // recursion; it goes to PutFile instead.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      PutTree(entry.path().string(), ce::InTerminalFolder(remote, name));
    } else {
      PutFile(entry.path().string(), remote);
    }
  }
}

bool ManyFiles::Put(const std::vector<std::string>& sources, const std::string& remoteFolder,
                    bool recursive, std::string* error) {
  if (!RemoteFolder(remoteFolder)) {
    *error = link_.broken() ? "the link failed" : remoteFolder + " is not a folder on the terminal";
    return false;
  }
  for (const std::string& source : sources) {
    if (Stopped()) break;
    std::error_code ec;
    if (recursive && fs::is_directory(source, ec)) {
      // The source folder's own name is kept: photos/ sent to \Card goes into \Card\photos, which
      // PutTree requires to exist.
      PutTree(source, ce::InTerminalFolder(remoteFolder, LocalName(source)));
    } else {
      PutFile(source, remoteFolder);
    }
  }
  return Summary(error);
}

void ManyFiles::GetFile(const std::string& remote, const std::string& localFolder) {
  std::string why;
  if (FileCopy(link_, windowBytes_).Get(remote, localFolder, &why)) {
    ++files_;
  } else {
    Failed("get", remote, why);
  }
}

bool ManyFiles::Get(const std::vector<std::string>& remotes, const std::string& localFolder,
                    std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(localFolder, ec)) {
    *error = localFolder + " is not a folder";
    return false;
  }
  for (const std::string& remote : remotes) {
    if (Stopped()) break;
    if (!IsPattern(remote)) {
      GetFile(remote, localFolder);
      continue;
    }
    std::vector<std::string> names;
    std::string why;
    if (!Matches(remote, &names, &why)) {
      Failed("get", remote, why);
    } else if (names.empty()) {
      Failed("get", remote, "no file matches");
    }
    for (const std::string& name : names) {
      if (Stopped()) break;
      // The listing gives bare names, so the pattern's folder is put back: "\a\*.txt" and "x.txt"
      // make "\a\x.txt".
      GetFile(ce::InTerminalFolder(RemoteParent(remote), name), localFolder);
    }
  }
  return Summary(error);
}

}  // namespace qdx::peer
