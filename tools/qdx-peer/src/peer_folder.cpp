#include "peer_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "ce/beneath_root.h"
#include "ce/code_page.h"
#include "command_set.h"
#include "message_codec.h"
#include "wire.h"

namespace qdx::peer {
namespace {

constexpr uint32_t kPeerVersion = command::kServerVersion;
constexpr char kPeerType[] = "qdx-peer";
constexpr size_t kDataHeader = 8;

std::string Real(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (r == nullptr) return {};
  std::string s = r;
  std::free(r);
  return s;
}

std::string TimeText(time_t t) {
  std::tm parts{};
  localtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

std::string AnsiName(const char* utf8) {
  std::optional<std::string> ansi = ce::Utf8ToAnsi(utf8);
  return ansi ? *ansi : std::string();
}

// The FindRecord layout, so that a terminal reading the library's own record finds it here.
std::string FindRecord(const std::string& ansiName, const struct stat& st, const char* name) {
  std::string record(find_record::kRecordSize, '\0');
  std::memcpy(record.data(), ansiName.data(), std::min(ansiName.size(), find_record::kNameSize - 1));
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= find_attribute::kDirectory;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= find_attribute::kReadOnly;
  if (name[0] == '.') attributes |= find_attribute::kHidden;
  if (attributes == 0) attributes = find_attribute::kNormal;
  uint8_t* p = reinterpret_cast<uint8_t*>(record.data());
  PutLE32(p + find_record::kAttributes, attributes);
  PutBE32(p + find_record::kSize, static_cast<uint32_t>(st.st_size));
  return record;
}

// "name<TAB>size<TAB>YYYY-MM-DD HH:MM:SS" and its zero byte.
std::string EntryText(const std::string& ansiName, const struct stat& st) {
  std::string text = ansiName + "\t" + std::to_string(static_cast<uint64_t>(st.st_size)) + "\t" +
                     TimeText(st.st_mtime);
  text.push_back('\0');
  return text;
}

std::string Text(std::string_view view) { return std::string(view); }

}  // namespace

PeerFolder::PeerFolder(std::string root, char delimiter, std::FILE* out)
    : rootFd_(ce::OpenRootFolder(Real(root).c_str())), delimiter_(delimiter), out_(out) {}

PeerFolder::~PeerFolder() {
  for (auto& [handle, fd] : files_) close(fd);
  if (rootFd_ >= 0) close(rootFd_);
}

std::optional<std::string> PeerFolder::Resolve(const char* terminalPath) const {
  std::optional<std::string> utf8 = ce::AnsiToUtf8(terminalPath);
  if (!utf8 || rootFd_ < 0) return std::nullopt;
  std::string beneath(utf8->size() + 2, '\0');
  size_t length = 0;
  if (!ce::MapTerminalPathBeneath(*utf8, beneath, &length)) return std::nullopt;
  beneath.resize(length);
  return beneath;
}

int32_t PeerFolder::AddHandle(int fd) {
  int32_t handle = nextHandle_++;
  files_[handle] = fd;
  return handle;
}

std::optional<PeerFolder::Search> PeerFolder::StartSearch(const char* pattern, SearchKind kind) const {
  std::string_view whole(pattern);
  size_t cut = whole.find_last_of("\\/");
  std::string folder = cut == std::string_view::npos ? std::string("\\") : Text(whole.substr(0, cut + 1));
  std::optional<std::string> namePattern =
      ce::AnsiToUtf8(cut == std::string_view::npos ? whole : whole.substr(cut + 1));
  std::optional<std::string> hostFolder = Resolve(folder.c_str());
  if (!namePattern || !hostFolder) return std::nullopt;
  if (*namePattern == "*.*" || namePattern->empty()) *namePattern = "*";
  int folderFd = ce::OpenBeneath(rootFd_, hostFolder->c_str(), O_RDONLY | O_DIRECTORY);
  DIR* dir = folderFd >= 0 ? fdopendir(folderFd) : nullptr;
  if (dir == nullptr) {
    if (folderFd >= 0) close(folderFd);
    return std::nullopt;
  }
  Search search;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (fnmatch(namePattern->c_str(), entry->d_name, FNM_CASEFOLD) != 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool directory = S_ISDIR(st.st_mode);
    if ((kind == SearchKind::Files && directory) || (kind == SearchKind::Dirs && !directory)) continue;
    std::string ansi = AnsiName(entry->d_name);
    if (ansi.empty()) continue;  // no form in the terminal's code page
    // A record holds 239 bytes of name; a cut name could name another file.
    if (kind == SearchKind::Files && ansi.size() >= find_record::kNameSize) continue;
    search.lines.push_back(kind == SearchKind::Files ? FindRecord(ansi, st, entry->d_name)
                                                     : EntryText(ansi, st));
  }
  closedir(dir);
  return search;
}

bool PeerFolder::Answer(const uint8_t* request, size_t length, uint8_t* answer, size_t capacity,
                        size_t* answerLength) {
  MessageReader in(request, length);
  std::string_view nameView;
  if (!in.Text(&nameView)) return false;
  const std::string name(nameView);
  MessageWriter out(answer, capacity);
  auto finish = [&]() {
    *answerLength = out.size();
    return out.ok();
  };
  auto path = [&](std::string* text) {
    std::string_view v;
    if (!in.Text(&v)) return false;
    *text = std::string(v);
    return true;
  };
  auto number = [&](uint32_t* v) { return in.Number(v); };
  auto handleFd = [&](uint32_t handle) -> int {
    auto it = files_.find(static_cast<int32_t>(handle));
    return it == files_.end() ? -1 : it->second;
  };
  auto unavailable = [&](bool withHandle, bool withValue) {
    std::fprintf(out_, "qdx-peer: %s is not available on this peer\n", name.c_str());
    std::fflush(out_);
    out.Number(0);
    if (withHandle) out.Number(kNoHandle);
    if (withValue) out.Number(0);
    return finish();
  };

  std::string a, b;
  uint32_t h = 0, n = 0;

  if (name == command::kOpenFile) {
    if (!path(&a)) return false;
    std::optional<std::string> host = Resolve(a.c_str());
    // Not blocking, so that a pipe put in the folder cannot hold the open.
    int fd = host ? ce::OpenBeneath(rootFd_, host->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) : -1;
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(fd);
      fd = -1;
    }
    if (fd >= 0) fcntl(fd, F_SETFL, O_RDWR);
    out.Number(fd >= 0 ? 1 : 0).Number(fd >= 0 ? static_cast<uint32_t>(AddHandle(fd)) : kNoHandle);
    return finish();
  }
  if (name == command::kCloseFile) {
    if (!number(&h)) return false;
    int fd = handleFd(h);
    if (fd >= 0) {
      close(fd);
      files_.erase(static_cast<int32_t>(h));
    }
    out.Number(fd >= 0 ? 1 : 0);
    return finish();
  }
  if (name == command::kReadFile) {
    if (!number(&h) || !number(&n)) return false;
    int fd = handleFd(h);
    size_t count = std::min<size_t>({n, kMaxFrameLength, capacity - kDataHeader});
    ssize_t got = fd >= 0 ? read(fd, answer + kDataHeader, count) : -1;
    PutBE32(answer, got >= 0 ? 1 : 0);
    PutBE32(answer + 4, got >= 0 ? static_cast<uint32_t>(got) : 0);
    *answerLength = kDataHeader + (got > 0 ? static_cast<size_t>(got) : 0);
    return true;
  }
  if (name == command::kWriteFile) {
    const uint8_t* data;
    if (!number(&h) || !number(&n) || !in.Bytes(n, &data)) return false;
    int fd = handleFd(h);
    size_t done = 0;
    while (fd >= 0 && done < n) {
      ssize_t k = write(fd, data + done, n - done);
      if (k <= 0) break;
      done += static_cast<size_t>(k);
    }
    out.Number(fd >= 0 && done == n ? 1 : 0).Number(static_cast<uint32_t>(done));
    return finish();
  }
  if (name == command::kSeekFile || name == command::kTrimFile) {
    if (!number(&h) || !number(&n)) return false;
    int fd = handleFd(h);
    bool ok = false;
    if (name == command::kSeekFile) {
      ok = fd >= 0 && lseek(fd, static_cast<int32_t>(n), SEEK_SET) >= 0;
    } else {
      ok = fd >= 0 && lseek(fd, n, SEEK_SET) >= 0 && ftruncate(fd, n) == 0;
    }
    out.Number(ok ? 1 : 0);
    return finish();
  }
  if (name == command::kLengthFile) {
    if (!number(&h)) return false;
    int fd = handleFd(h);
    struct stat st;
    bool ok = fd >= 0 && fstat(fd, &st) == 0;
    out.Number(ok ? 1 : 0).Number(ok ? static_cast<uint32_t>(st.st_size) : kNoHandle);
    return finish();
  }
  if (name == command::kExistFile || name == command::kExistDir) {
    if (!path(&a)) return false;
    std::optional<std::string> host = Resolve(a.c_str());
    struct stat st;
    bool found = host && ce::StatBeneath(rootFd_, host->c_str(), &st) &&
                 (name == command::kExistDir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
    out.Number(found ? 1 : 0);
    return finish();
  }
  if (name == command::kDeleteFile || name == command::kCreateFile ||
      name == command::kCreateDir || name == command::kDeleteDir) {
    if (!path(&a)) return false;
    std::optional<std::string> host = Resolve(a.c_str());
    bool ok = false;
    // The folder itself is never removed: beneath its root it is ".", whatever was typed.
    if (host) {
      struct stat st;
      if (name == command::kDeleteFile) {
        ok = ce::StatBeneath(rootFd_, host->c_str(), &st, /*followLast=*/false) &&
             !S_ISDIR(st.st_mode) && ce::RemoveBeneath(rootFd_, host->c_str(), false);
      } else if (name == command::kCreateFile) {
        bool other = ce::StatBeneath(rootFd_, host->c_str(), &st) && !S_ISREG(st.st_mode);
        int fd = other ? -1
                       : ce::OpenBeneath(rootFd_, host->c_str(),
                                         O_RDWR | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK, 0666);
        ok = fd >= 0 && close(fd) == 0;
      } else if (name == command::kCreateDir) {
        ok = ce::MakeFolderBeneath(rootFd_, host->c_str(), 0777);
      } else {
        ok = ce::RemoveBeneath(rootFd_, host->c_str(), /*directory=*/true);
      }
    }
    out.Number(ok ? 1 : 0);
    return finish();
  }
  if (name == command::kRenameFile) {
    if (!path(&a) || !path(&b)) return false;
    std::optional<std::string> from = Resolve(a.c_str());
    std::optional<std::string> to = Resolve(b.c_str());
    bool ok = from && to &&
              ce::RenameBeneath(rootFd_, from->c_str(), to->c_str(), /*noReplace=*/true);
    out.Number(ok ? 1 : 0);
    return finish();
  }
  const bool first = name == command::kFindFirstFile || name == command::kFindFirstFileFull ||
                     name == command::kFindFirstDir;
  const bool next = name == command::kFindNextFile || name == command::kFindNextFileFull ||
                    name == command::kFindNextDir;
  if (first || next) {
    int32_t handle = 0;
    if (first) {
      if (!path(&a)) return false;
      SearchKind kind = name == command::kFindFirstFile       ? SearchKind::Files
                        : name == command::kFindFirstFileFull ? SearchKind::Full
                                                              : SearchKind::Dirs;
      std::optional<Search> search = StartSearch(a.c_str(), kind);
      if (!search) {
        out.Number(0).Number(kNoHandle).Number(0);
        return finish();
      }
      handle = nextHandle_++;
      searches_[handle] = std::move(*search);
    } else {
      if (!number(&h)) return false;
      handle = static_cast<int32_t>(h);
    }
    auto it = searches_.find(handle);
    bool found = it != searches_.end() && it->second.next < it->second.lines.size();
    out.Number(found ? 1 : 0);
    if (first) out.Number(static_cast<uint32_t>(handle));
    if (found) {
      const std::string& line = it->second.lines[it->second.next++];
      out.Number(static_cast<uint32_t>(line.size())).Bytes(line.data(), line.size());
    } else {
      out.Number(0);
    }
    return finish();
  }
  if (name == command::kFindClose) {
    if (!number(&h)) return false;
    out.Number(searches_.erase(static_cast<int32_t>(h)) == 1 ? 1 : 0);
    return finish();
  }
  if (name == command::kGetFileDate) {
    if (!path(&a)) return false;
    std::optional<std::string> host = Resolve(a.c_str());
    struct stat st;
    if (host && ce::StatBeneath(rootFd_, host->c_str(), &st)) {
      std::string text = TimeText(st.st_mtime);
      out.Number(1).Number(static_cast<uint32_t>(text.size())).Bytes(text.data(), text.size());
    } else {
      out.Number(0).Number(0);
    }
    return finish();
  }
  if (name == command::kPrintMessage) {
    uint32_t second;
    if (!number(&h) || !number(&second) || !path(&a)) return false;
    std::optional<std::string> text = ce::AnsiToUtf8(a);
    std::fprintf(out_, "message (%d, %d): %s\n", static_cast<int32_t>(h), static_cast<int32_t>(second),
                 text ? text->c_str() : "?");
    std::fflush(out_);
    out.Number(1);
    return finish();
  }
  if (name == command::kSetMessage) {
    if (!path(&a)) return false;
    std::optional<std::string> text = ce::AnsiToUtf8(a);
    std::fprintf(out_, "message: %s\n", text ? text->c_str() : "?");
    std::fflush(out_);
    out.Number(1);
    return finish();
  }
  if (name == command::kSetIndicator) {
    if (!number(&h)) return false;
    std::fprintf(out_, "indicator: %d\n", static_cast<int32_t>(h));
    std::fflush(out_);
    out.Number(1);
    return finish();
  }
  if (name == command::kGetServerVersion) {
    out.Number(1).Number(kPeerVersion);
    return finish();
  }
  if (name == command::kGetQdxMaxBuffer) {
    out.Number(1).Number(command::kQdxMaxBuffer);
    return finish();
  }
  if (name == command::kGetTerminalVersion) {
    out.Number(1).Text(kPeerType);
    return finish();
  }
  if (name == command::kGetFreeSpace) {
    if (!path(&a)) return false;
    std::optional<std::string> host = Resolve(a.c_str());
    struct statvfs fs;
    int fd = host ? ce::OpenBeneath(rootFd_, host->c_str(), O_PATH) : -1;
    bool ok = fd >= 0 && fstatvfs(fd, &fs) == 0;
    if (fd >= 0) close(fd);
    uint64_t free = ok ? uint64_t{fs.f_bavail} * fs.f_frsize : 0;
    out.Number(ok ? 1 : 0).Number(static_cast<uint32_t>(std::min<uint64_t>(free, INT32_MAX)));
    return finish();
  }
  if (name == command::kGetDelimeter) {
    out.Number(1).Number(static_cast<uint8_t>(delimiter_));
    return finish();
  }
  if (name == command::kGetFuture) {
    if (!path(&a)) return false;
    auto it = values_.find(a);
    if (it == values_.end()) {
      out.Number(0).Number(0);
    } else {
      out.Number(1).Number(static_cast<uint32_t>(it->second.size())).Bytes(it->second.data(), it->second.size());
    }
    return finish();
  }
  if (name == command::kSetFuture) {
    if (!path(&a) || !path(&b)) return false;
    values_[a] = b;
    out.Number(1);
    return finish();
  }
  if (name == command::kOpenSqlBase) {
    if (!path(&a)) return false;
    return unavailable(true, false);
  }
  if (name == command::kCloseSqlBase) return unavailable(false, false);
  if (name == command::kConvertTableTextToBin || name == command::kConvertSqlTableTextToBin ||
      name == command::kConvertTableV3TextToBin || name == command::kConvertTableBinToText) {
    return unavailable(false, false);
  }
  if (name == command::kExecuteCommand) return unavailable(false, true);
  return false;
}

}  // namespace qdx::peer
