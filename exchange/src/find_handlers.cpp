#include <cstring>

#include "handler_support.h"
#include "handlers.h"
#include "log.h"

namespace qdx {
namespace {

bool IsDotEntry(const FindEntry& entry) {
  return std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0;
}

bool IsFolderEntry(const FindEntry& entry) { return entry.directory || IsDotEntry(entry); }

// Entries that are never reported as files: folders, "." and "..", and names the peer could
// not name back: holding "\\" (a separator in every terminal path), or without a whole form in
// the record (none in the terminal's code page, or too long; a cut name could name another file).
bool PassOver(ServerEndpoint& server, const FindEntry& entry, uint8_t* record) {
  if (IsFolderEntry(entry) || std::strchr(entry.name, '\\') != nullptr) return true;
  return !server.files.NameToAnsi(entry.name, reinterpret_cast<char*>(record),
                                  find_record::kNameSize);
}

// Steps the search to a file, starting with `entry` (already delivered). True at a file;
// *sawFolder tells whether a folder ("." and ".." aside, which a terminal never lists) was
// among the entries passed over.
bool StepToFile(ServerEndpoint& server, uint32_t search, FindEntry& entry, bool* examined,
                bool* sawFolder, uint8_t* record) {
  while (PassOver(server, entry, record)) {
    if (entry.directory && !IsDotEntry(entry)) *sawFolder = true;
    LogMessage("Skip directory");
    bool advanced = server.files.FindNext(search, &entry);
    LogMessage("%08X=FindNextFile(%08X)", advanced ? 1u : 0u, search);
    if (!advanced) return false;
    *examined = true;
  }
  return true;
}

// The 252-byte entry record from the entry last examined; all zero when there was none.
void BuildFindRecord(ServerEndpoint& server, const FindEntry* entry, uint8_t* record) {
  std::memset(record, 0, find_record::kRecordSize);
  if (entry == nullptr || IsDotEntry(*entry)) return;
  // A name the record cannot carry leaves it all zero: never that file's size without its name.
  if (!server.files.NameToAnsi(entry->name, reinterpret_cast<char*>(record + find_record::kName),
                               find_record::kNameSize)) {
    std::memset(record, 0, find_record::kRecordSize);
    return;
  }
  PutLE32(record + find_record::kAttributes, entry->attributes);
  PutBE32(record + find_record::kSize, RecordedSize(entry->size));
}

}  // namespace

void HandleFindFirstFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  FindEntry entry{};
  bool examined = false;
  bool found = false;
  uint32_t search = kNoHandle;
  if (TakePath(server, args)) {
    search = server.files.FindFirst(server.narrowPath.get(), &entry);
    if (search != kNoHandle && !server.objects.Add(search, ObjectKind::Search)) {
      server.files.FindClose(search);  // a full table: the search ends at once
      search = kNoHandle;
    }
  }
  LogMessage("%08X = FindFirstFile(%s)", search, server.narrowPath.get());
  uint8_t* record = server.buffer.get() + 8;
  if (search != kNoHandle) {
    examined = true;
    bool sawFolder = false;
    found = StepToFile(server, search, entry, &examined, &sawFolder, record);
    // Only names no record can carry: the search matched nothing a peer could be told of.
    if (!found && !sawFolder) {
      server.objects.Remove(search);
      server.files.FindClose(search);
      search = kNoHandle;
      examined = false;
    }
  }
  PutBE32(server.buffer.get(), found ? 1 : 0);
  PutBE32(server.buffer.get() + 4, search);
  BuildFindRecord(server, examined ? &entry : nullptr, record);
  server.answerLength = command::kFindFirstAnswerSize;
}

void HandleFindNextFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  FindEntry entry{};
  uint32_t search = kNoHandle;
  bool examined = false;
  bool found = false;
  uint8_t* record = server.buffer.get() + 4;
  if (args.Number(&search) && server.objects.Lookup(search, ObjectKind::Search)) {
    bool advanced = server.files.FindNext(search, &entry);
    LogMessage("%08X=FindNextFile(%08X)", advanced ? 1u : 0u, search);
    if (advanced) {
      examined = true;
      bool sawFolder = false;
      found = StepToFile(server, search, entry, &examined, &sawFolder, record);
    }
  }
  PutBE32(server.buffer.get(), found ? 1 : 0);
  BuildFindRecord(server, examined ? &entry : nullptr, record);
  server.answerLength = command::kFindNextAnswerSize;
}

void HandleFindClose(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  uint32_t search = kNoHandle;
  bool ok = args.Number(&search) && server.objects.Lookup(search, ObjectKind::Search) &&
            server.files.FindClose(search);
  if (ok) server.objects.Remove(search);
  LogMessage("%08X = FindClose(%08X)", ok ? 1u : 0u, search);
  MessageWriter answer = Answer(server);
  answer.Number(ok ? 1 : 0);
  Finish(server, answer);
  LogMessage("SendAnswer: result=%08X", Logged(server, 0));
}

}  // namespace qdx
