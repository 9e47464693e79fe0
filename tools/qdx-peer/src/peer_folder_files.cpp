// PeerFolder's handlers of files and folders: every path is resolved beneath the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "ce/beneath_root.h"
#include "ce/unique_fd.h"
#include "exchange/command_set.h"
#include "peer_folder_request.h"
#include "exchange/wire.h"

namespace qdx::peer {
namespace {

// Space before the data in a ReadFile answer, holding the result and the byte count.
constexpr size_t kDataHeader = command::kDataAnswerHeader;

// Whether the path names an existing entry of `kind` (S_IFREG, S_IFDIR), a link's target taken.
bool ExistsAs(int rootFd, const std::optional<std::string>& host, mode_t kind) {
  struct stat st;
  // The order matters: host is tested before it is dereferenced, and st is read only once the stat
  // succeeded. S_IFMT strips the permission bits, so mode 0100644 compares equal to S_IFREG.
  return host && ce::StatBeneath(rootFd, host->c_str(), &st) && (st.st_mode & S_IFMT) == kind;
}

}  // namespace

bool PeerFolder::OpenFile(Request& r) {
  std::string path;
  if (!r.Text(&path)) return false;
  std::optional<std::string> host = Resolve(path.c_str());
  // The path is resolved first, so an unusable one is not reported as a full table.
  ce::UniqueFd fd = host && RoomForObject(r) ? core_.OpenExisting(rootFd_.get(), host->c_str())
                                             : ce::UniqueFd();
  const bool opened = fd.valid();
  const int32_t handle = opened ? AddHandle(std::move(fd)) : -1;
  // CreateFile leaves no handle, so a copy is followed from here: opening a path this connection
  // created ties it to the handle. RemoveUnfinishedFiles looks only at these pairs.
  if (opened && created_.count(*host) != 0) createdOpen_[handle] = *host;
  r.out.Number(opened ? 1 : 0).Number(opened ? static_cast<uint32_t>(handle) : kNoHandle);
  return r.Finish();
}

bool PeerFolder::CloseFile(Request& r) {
  uint32_t handle;
  if (!r.Number(&handle)) return false;
  const int fd = FileOf(handle);
  if (fd >= 0) {
    // Erasing the entry closes the descriptor. From here on fd only records that the handle was
    // known and must not be used for I/O.
    files_.erase(static_cast<int32_t>(handle));
    // Closed by its sender: whole, as far as the sender knows.
    if (auto it = createdOpen_.find(static_cast<int32_t>(handle)); it != createdOpen_.end()) {
      // The path counts as finished even if another handle to it is still open;
      // RemoveUnfinishedFiles skips that handle because the path is gone from created_.
      created_.erase(it->second);
      createdOpen_.erase(it);
    }
  }
  r.out.Number(fd >= 0 ? 1 : 0);
  return r.Finish();
}

// The data is limited to the smallest of the count asked for, the frame limit and the buffer space
// behind the header, so a terminal may get fewer bytes than it asked for. The capacity must be at
// least kDataHeader, because the subtraction is unsigned.
bool PeerFolder::ReadFile(Request& r) {
  uint32_t handle, count;
  if (!r.Number(&handle) || !r.Number(&count)) return false;
  int fd = FileOf(handle);
  // Straight into the answer, after its result and count.
  size_t room = std::min<size_t>({count, kMaxFrameLength, r.capacity - kDataHeader});
  size_t got = 0;
  const bool ok = fd >= 0 && ConfinedFiles::Read(fd, r.answer + kDataHeader, room, &got);
  // A failed read reports no bytes, even if some had already arrived in the buffer.
  if (!ok) got = 0;
  // This answer bypasses r.out, so its length is set by hand. Finish must not be called here: it
  // would replace that length with the size of the unused writer.
  PutBE32(r.answer, ok ? 1 : 0);
  PutBE32(r.answer + 4, static_cast<uint32_t>(got));
  *r.length = kDataHeader + got;
  return true;
}

bool PeerFolder::WriteFile(Request& r) {
  uint32_t handle, count;
  const uint8_t* data;
  if (!r.Number(&handle) || !r.Number(&count) || !r.in.Bytes(count, &data)) return false;
  int fd = FileOf(handle);
  size_t done = 0;
  // The data has to be written before the answer is begun, because the answer may be laid over the
  // request that holds it.
  const bool ok = fd >= 0 && ConfinedFiles::Write(fd, data, count, &done);
  // Unlike ReadFile, a failure still reports the bytes done before it.
  r.out.Number(ok ? 1 : 0).Number(static_cast<uint32_t>(done));
  return r.Finish();
}

bool PeerFolder::SeekFile(Request& r) {
  uint32_t handle, position;
  if (!r.Number(&handle) || !r.Number(&position)) return false;
  int fd = FileOf(handle);
  bool ok = fd >= 0 && ConfinedFiles::Seek(fd, static_cast<int32_t>(position)) >= 0;  // signed on the wire
  r.out.Number(ok ? 1 : 0);
  return r.Finish();
}

bool PeerFolder::TrimFile(Request& r) {
  uint32_t handle, length;
  if (!r.Number(&handle) || !r.Number(&length)) return false;
  int fd = FileOf(handle);
  // The length stays unsigned, unlike SeekFile's position, so 3000000000 is not taken as negative.
  bool ok = fd >= 0 && ConfinedFiles::Trim(fd, length);
  r.out.Number(ok ? 1 : 0);
  return r.Finish();
}

bool PeerFolder::LengthFile(Request& r) {
  uint32_t handle;
  if (!r.Number(&handle)) return false;
  int fd = FileOf(handle);
  // Kept in 64 bits until checked: a file of 4294967301 bytes would otherwise be sent as 5.
  uint64_t size = 0;
  bool ok = fd >= 0 && ConfinedFiles::Size(fd, &size);
  // Never the low 32 bits: a terminal would copy a cut file as if it were whole.
  if (ok && size > kMaxFileSize) {
    std::fprintf(out_, "qdx-peer: LengthFile refused: the file is %llu bytes, more than a 32-bit length carries\n",
                 static_cast<unsigned long long>(size));
    std::fflush(out_);
    ok = false;
  }
  r.out.Number(ok ? 1 : 0).Number(ok ? static_cast<uint32_t>(size) : kNoHandle);
  return r.Finish();
}

bool PeerFolder::ExistFile(Request& r) {
  std::string path;
  if (!r.Text(&path)) return false;
  // An unusable path, a missing entry and a folder are all answered 0; ExistDir does the same with
  // the kinds swapped.
  r.out.Number(ExistsAs(rootFd_.get(), Resolve(path.c_str()), S_IFREG) ? 1 : 0);
  return r.Finish();
}

bool PeerFolder::ExistDir(Request& r) {
  std::string path;
  if (!r.Text(&path)) return false;
  r.out.Number(ExistsAs(rootFd_.get(), Resolve(path.c_str()), S_IFDIR) ? 1 : 0);
  return r.Finish();
}

// The folder itself is never removed: beneath its root it is ".", whatever was typed.

bool PeerFolder::DeleteFile(Request& r) {
  std::string path;
  if (!r.Text(&path)) return false;
  std::optional<std::string> host = Resolve(path.c_str());
  bool ok = host && core_.Delete(rootFd_.get(), host->c_str());
  r.out.Number(ok ? 1 : 0);
  return r.Finish();
}

bool PeerFolder::CreateFile(Request& r) {
  std::string path;
  if (!r.Text(&path)) return false;
  std::optional<std::string> host = Resolve(path.c_str());
  bool ok = false;
  if (host) {
    ce::UniqueFd fd = core_.CreateAlways(rootFd_.get(), host->c_str());
    // The file is closed at once, so creating needs no room in the object table. A failing close
    // counts as a failed creation.
    ok = fd && fd.Close();
  }
  // Only a mark for OpenFile: a file created but never opened is not removed when the connection
  // ends.
  if (ok) created_.insert(*host);
  r.out.Number(ok ? 1 : 0);
  return r.Finish();
}

int PeerFolder::RemoveUnfinishedFiles() {
  int removed = 0;
  for (const auto& [handle, path] : createdOpen_) {
    // Two handles may share one path. The first pass takes it out of created_, so the second skips
    // it and the file is removed and counted once.
    if (created_.count(path) == 0) continue;
    created_.erase(path);
    const bool gone = ce::RemoveBeneath(rootFd_.get(), path.c_str(), false);
    std::fprintf(stderr, "qdx-peer: the link ended before %s was whole: %s\n", path.c_str(),
                 gone ? "removed it" : "could not remove it");
    // Counted even when removal failed, so the result is the number of unfinished files, not of
    // deletions.
    ++removed;
  }
  // Forgetting the pairs makes a second call return 0.
  createdOpen_.clear();
  std::fflush(stderr);
  return removed;
}

bool PeerFolder::CreateDir(Request& r) {
  std::string path;
  if (!r.Text(&path)) return false;
  std::optional<std::string> host = Resolve(path.c_str());
  bool ok = host && ce::MakeFolderBeneath(rootFd_.get(), host->c_str(), 0777);
  r.out.Number(ok ? 1 : 0);
  return r.Finish();
}

bool PeerFolder::DeleteDir(Request& r) {
  std::string path;
  if (!r.Text(&path)) return false;
  std::optional<std::string> host = Resolve(path.c_str());
  bool ok = host && ce::RemoveBeneath(rootFd_.get(), host->c_str(), /*directory=*/true);
  r.out.Number(ok ? 1 : 0);
  return r.Finish();
}

bool PeerFolder::RenameFile(Request& r) {
  std::string oldPath, newPath;
  // Both names are read before either is resolved, and both must resolve beneath the folder before
  // anything is moved.
  if (!r.Text(&oldPath) || !r.Text(&newPath)) return false;
  std::optional<std::string> from = Resolve(oldPath.c_str());
  std::optional<std::string> to = Resolve(newPath.c_str());
  bool ok = from && to && ConfinedFiles::Move(rootFd_.get(), from->c_str(), to->c_str());
  r.out.Number(ok ? 1 : 0);
  return r.Finish();
}

bool PeerFolder::GetFileDate(Request& r) {
  std::string path;
  if (!r.Text(&path)) return false;
  std::optional<std::string> host = Resolve(path.c_str());
  struct stat st;
  // The kind is not checked, so folders have a date too. The text is sent with its length and
  // without the zero byte that EntryText adds.
  if (host && ce::StatBeneath(rootFd_.get(), host->c_str(), &st)) {
    std::string text = TimeText(st.st_mtime);
    r.out.Number(1).Number(static_cast<uint32_t>(text.size())).Bytes(text.data(), text.size());
  } else {
    r.out.Number(0).Number(0);
  }
  return r.Finish();
}

bool PeerFolder::GetFreeSpace(Request& r) {
  std::string path;
  if (!r.Text(&path)) return false;
  std::optional<std::string> host = Resolve(path.c_str());
  struct statvfs fs;
  // O_PATH only locates the entry, so a file or folder that cannot be read can still be asked
  // about.
  ce::UniqueFd fd(host ? ce::OpenBeneath(rootFd_.get(), host->c_str(), O_PATH) : -1);
  bool ok = fd && fstatvfs(fd.get(), &fs) == 0;
  // Widened before multiplying, so the byte count cannot overflow 32 bits. f_bavail counts the
  // blocks open to ordinary users, in units of f_frsize.
  uint64_t free = ok ? uint64_t{fs.f_bavail} * fs.f_frsize : 0;
  // Larger values are capped, not cut: 8 GiB free is sent as 2147483647, where its low 32 bits
  // would be 0.
  r.out.Number(ok ? 1 : 0).Number(static_cast<uint32_t>(std::min<uint64_t>(free, INT32_MAX)));
  return r.Finish();
}

}  // namespace qdx::peer
