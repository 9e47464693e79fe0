#include "file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ce/code_page.h"
#include "ce/copy_names.h"
#include "ce/descriptor_io.h"
#include "ce/errno_text.h"
#include "ce/progress_bar.h"
#include "ce/tcp_buffers.h"
#include "ce/terminal_path.h"
#include "ce/unique_fd.h"
#include "exchange/command_set.h"
#include "interruption.h"
#include "exchange/message_codec.h"
#include "terminal_session.h"
#include "exchange/transfer_window.h"
#include "exchange/wire.h"

namespace qdx::peer {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBlock = command::kQdxMaxBuffer;


// A file's size in blocks of kBlock, the last one carrying the rest.
struct Blocks {
  uint64_t size;
  // Rounds up: 50,000 bytes make 1 block, 50,001 make 2, and an empty file makes 0, so the copy
  // loops do not run for it.
  uint32_t Total() const { return static_cast<uint32_t>((size + kBlock - 1) / kBlock); }
  // `block` must be below Total(), or the subtraction wraps. For 120,000 bytes, blocks 0 and 1
  // carry 50,000 and block 2 carries 20,000.
  uint32_t CountOf(uint32_t block) const {
    return static_cast<uint32_t>(std::min<uint64_t>(kBlock, size - uint64_t{block} * kBlock));
  }
  // Bytes covered by the first `blocks` blocks. The product needs 64 bits: a file just under 4 GiB
  // has 85,900 blocks, and 85,900 * 50,000 no longer fits in 32.
  uint64_t Through(uint32_t blocks) const { return std::min<uint64_t>(size, uint64_t{blocks} * kBlock); }
};

bool ReadAt(int fd, uint8_t* out, size_t n, uint64_t offset) {
  while (n > 0) {
    ssize_t got = pread(fd, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before n bytes were read, which counts as a failure just like an
    // error.
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Block requests sent ahead of their answers, at most the window's blocks unanswered.
class FileCopy::Window {
 public:
  Window(PeerLink& link, TransferWindow window) : link_(link), window_(window) {}

  bool HasRoom() const { return !broken_ && outstanding_ < window_.Blocks(); }
  bool broken() const { return broken_; }
  bool Send(size_t length, std::string* why) {
    if (broken_ || !link_.SendOnly(length, why)) return Broke();
    ++outstanding_;
    return true;
  }
  // The oldest answer, that of a block of `bytes`.
  bool Receive(std::string* why, uint32_t bytes = 0) {
    if (broken_ || outstanding_ == 0) return false;
    --outstanding_;
    if (!link_.ReceiveAnswer(why)) return Broke();
    window_.Answered(bytes, TransferWindow::Clock::now());
    return true;
  }
  // Reads and drops the answers still owed, so that the next request gets its own answer.
  void Drain() {
    std::string ignored;
    while (!broken_ && outstanding_ != 0) Receive(&ignored);
  }

 private:
  bool Broke() {
    broken_ = true;
    return false;
  }
  PeerLink& link_;
  TransferWindow window_;
  uint32_t outstanding_ = 0;
  bool broken_ = false;
};

// True means only that an answer arrived; whether the terminal agreed is for the caller to read
// from AnswerResult(). The request is built directly in the link's buffer.
template <typename Build>
bool FileCopy::Call(const char* command, Build build, std::string* error) {
  MessageWriter writer(link_.request(), link_.requestCapacity());
  writer.Text(command);
  build(writer);
  // Checked once after all parts are written, so an overflow in the name or in an argument is
  // caught before anything is sent.
  if (!writer.ok()) {
    *error = std::string(command) + ": the request is too large";
    return false;
  }
  const Clock::time_point start = Clock::now();
  std::string why;
  if (!link_.Exchange(writer.size(), &why)) {
    *error = std::string(command) + ": " + why;
    return false;
  }
  const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  // -1 stands for "not measured yet". The minimum is kept because time the terminal spends on its
  // own work only lengthens a sample.
  if (shortestRoundTripNs_ < 0 || took < shortestRoundTripNs_) shortestRoundTripNs_ = took;
  return true;
}

TransferWindow FileCopy::WindowFor() const {
  if (!link_.IsStream()) return TransferWindow::OneBlock();
  const ce::TcpBufferCeilings buffers = ce::SystemTcpBufferCeilings();
  return TransferWindow(std::chrono::nanoseconds(std::max<int64_t>(0, shortestRoundTripNs_)),
                        {.blockBytes = kBlock,
                         .memoryBytes = windowBytes_,
                         .socketBytes = buffers.sendBytes + buffers.receiveBytes});
}

// `path` is the text already converted for the terminal, `shown` the one for messages. *handle is
// written only on success.
bool FileCopy::OpenRemote(const std::string& path, const std::string& shown, uint32_t* handle,
                          std::string* error) {
  if (!Call(command::kOpenFile, [&](MessageWriter& w) { w.Text(path); }, error)) return false;
  if (link_.AnswerResult() != 1) {
    *error = link_.Refusal(command::kOpenFile, "the terminal could not open " + Quoted(shown) +
                                                   " (missing, read-only or a folder)");
    return false;
  }
  *handle = link_.AnswerValue();
  return true;
}

void FileCopy::CloseRemote(uint32_t handle) {
  // Any answer is success: it is read with the next request's, a round trip sooner.
  MessageWriter writer(link_.request(), link_.requestCapacity());
  writer.Text(command::kCloseFile).Number(handle);
  std::string ignored;
  link_.SendAnswerDropped(writer.size(), &ignored);
}

bool FileCopy::RemoteFolder(const std::string& path) {
  std::string ansi, ignored;
  if (!ToTerminalText(path, &ansi, &ignored)) return false;
  if (!Call(command::kFindFirstFile, [&](MessageWriter& w) { w.Text(ansi); }, &ignored)) return false;
  // Both values are copied out now, since the FindClose call below replaces the answer they come
  // from.
  const uint32_t result = link_.AnswerResult();
  const uint32_t search = link_.answerLength() >= 8 ? link_.AnswerValue() : kNoHandle;
  // The search is closed even when it found a file, as the terminal would otherwise keep the
  // handle open.
  if (search != kNoHandle) {
    Call(command::kFindClose, [&](MessageWriter& w) { w.Number(search); }, &ignored);
  }
  // Files only are reported: a search that matched, yet found no file, matched a folder.
  return result == 0 && search != kNoHandle;
}

int OpenPutSource(const std::string& local, uint64_t* size, std::string* error) {
  ce::UniqueFd source(open(local.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!source) {
    *error = ce::ErrnoText("cannot read " + local, errno);
    return -1;
  }
  // fstat looks at the descriptor just opened, so the check and the later reads concern the same
  // file even if the name is replaced meanwhile.
  if (fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = local + " is not a regular file";
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  // 4,294,967,295 bytes still pass; one more is refused, as sizes and block counts travel in 32
  // bits.
  if (*size > 0xFFFFFFFFull) {
    *error = local + " is larger than the 4 GiB a terminal file can hold";
    return -1;
  }
  // Ownership passes to the caller; the early returns above close the file instead.
  return source.release();
}

bool FileCopy::Put(const std::string& local, const std::string& remote, std::string* error) {
  uint64_t size = 0;
  ce::UniqueFd source(OpenPutSource(local, &size, error));
  if (source.get() < 0) return false;
  const Blocks blocks{size};
  const std::string target = !remote.empty() && (ce::IsTerminalSeparator(remote.back()) || RemoteFolder(remote))
                                 ? ce::InTerminalFolder(remote, ce::TerminalBaseName(local))
                                 : remote;
  std::string path;
  if (!ToTerminalText(target, &path, error)) return false;
  // A search entry holds 239 bytes of name: a longer one is on the terminal, yet no ls or
  // pattern would ever show it.
  if (std::string name = ce::TerminalBaseName(path); name.size() >= find_record::kNameSize) {
    const std::string why = "the name is " + std::to_string(name.size()) + " bytes in " + ce::AnsiCodePageName() +
                            ", more than the terminal's listing carries (" +
                            std::to_string(find_record::kNameSize - 1) + "): ls and get PATTERN would never show it";
    if (!forceLongNames_) {
      *error = why + " (--force sends it all the same)";
      return false;
    }
    std::fprintf(stderr, "qdx-peer: put %s: warning: %s\n", local.c_str(), why.c_str());
  }
  if (!Call(command::kCreateFile, [&](MessageWriter& w) { w.Text(path); }, error)) return false;
  if (link_.AnswerResult() != 1) {
    *error = link_.Refusal(command::kCreateFile, "the terminal could not create " + Quoted(target));
    return false;
  }
  uint32_t handle;
  if (!OpenRemote(path, target, &handle, error)) {
    *error += RemoveRemotePartial(path, target, link_.broken());
    return false;
  }

  ce::cli::ProgressBar progress("put " + target, blocks.size);
  Window window(link_, WindowFor());
  uint32_t sent = 0, answered = 0;
  std::string localFailure, why;
  bool ok = true;
  while (ok && answered < blocks.Total()) {
    // Stopped by the user: the blocks on their way are answered, then the part is removed.
    if (Interruption() != 0) {
      *error = "interrupted";
      ok = false;
      window.Drain();
      break;
    }
    while (localFailure.empty() && sent < blocks.Total() && window.HasRoom()) {
      const uint32_t n = blocks.CountOf(sent);
      MessageWriter w(link_.request(), link_.requestCapacity());
      w.Text(command::kWriteFile).Number(handle).Number(n);
      if (!ReadAt(source.get(), link_.request() + w.size(), n, uint64_t{sent} * kBlock)) {
        localFailure = "reading " + local + " failed (did it shrink?)";
      } else if (window.Send(w.size() + n, &why)) {
        ++sent;
      }
    }
    // The blocks sent before a local failure are judged first.
    if (answered == sent && !localFailure.empty()) {
      *error = localFailure;
      ok = false;
    } else if (!window.Receive(&why, blocks.CountOf(answered))) {
      *error = std::string(command::kWriteFile) + ": " + why;
      ok = false;
    } else if (link_.AnswerResult() != 1 || link_.answerLength() < 8 ||
               link_.AnswerValue() != blocks.CountOf(answered)) {
      *error = link_.Refusal(command::kWriteFile, "the terminal wrote " + std::to_string(link_.AnswerValue()) +
                                                      " of " + std::to_string(blocks.CountOf(answered)) +
                                                      " bytes to " + Quoted(target));
      ok = false;
      window.Drain();
    } else {
      progress.Update(blocks.Through(++answered));
    }
  }
  if (!window.broken()) CloseRemote(handle);
  if (!ok) *error += RemoveRemotePartial(path, target, window.broken() || link_.broken());
  return ok;
}

// Said after a failed put: what became of the part the terminal holds.
std::string FileCopy::RemoveRemotePartial(const std::string& path, const std::string& shown,
                                          bool linkBroken) {
  std::string why;
  if (!linkBroken && Call(command::kDeleteFile, [&](MessageWriter& w) { w.Text(path); }, &why) &&
      link_.AnswerResult() == 1) {
    return "; the part sent was removed from the terminal";
  }
  return "; the terminal keeps the part sent as " + Quoted(shown) +
         (linkBroken ? " (the link is gone)" : " (it refused to delete it)");
}

namespace {

// The neighbour a get writes into, made new: whatever a user left under its name (a link to
// elsewhere, an old part) is removed, never written through.
ce::UniqueFd NewPartial(const std::string& partial) {
  if (unlink(partial.c_str()) != 0 && errno != ENOENT) return ce::UniqueFd();
  return ce::UniqueFd(open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

// The whole copy under its name; false with *error when the rename fails.
bool TakePartial(const std::string& partial, const std::string& target, std::string* error) {
  std::error_code ec;
  std::filesystem::rename(partial, target, ec);
  if (!ec) return true;
  *error = "cannot rename " + partial + " to " + target + ": " + ec.message();
  return false;
}

}  // namespace

bool FileCopy::Get(const std::string& remote, const std::string& local, std::string* error) {
  std::error_code ec;
  const std::string target = std::filesystem::is_directory(local, ec)
                                 ? (std::filesystem::path(local) / ce::TerminalBaseName(remote)).string()
                                 : local;
  std::string path;
  if (!ToTerminalText(remote, &path, error)) return false;
  uint32_t handle;
  if (!OpenRemote(path, remote, &handle, error)) return false;
  if (!Call(command::kLengthFile, [&](MessageWriter& w) { w.Number(handle); }, error)) return false;
  if (link_.AnswerResult() != 1 || link_.answerLength() < 8) {
    *error = link_.Refusal(command::kLengthFile, "no length for " + remote + kNoLengthWhy);
    CloseRemote(handle);
    return false;
  }
  const Blocks blocks{link_.AnswerValue()};

  // Into a neighbour first, so that a broken transfer never leaves a short file under the name.
  const std::string partial = target + std::string(ce::kPartialCopySuffix);
  ce::UniqueFd out = NewPartial(partial);
  if (!out) {
    *error = ce::ErrnoText("cannot write " + partial, errno);
    CloseRemote(handle);
    return false;
  }
  SetLocalPartial(partial.c_str());
  ce::cli::ProgressBar progress("get " + remote, blocks.size);
  Window window(link_, WindowFor());
  uint32_t sent = 0, answered = 0;
  std::string why;
  bool ok = true;
  while (ok && answered < blocks.Total()) {
    while (sent < blocks.Total() && window.HasRoom()) {
      MessageWriter w(link_.request(), link_.requestCapacity());
      w.Text(command::kReadFile).Number(handle).Number(blocks.CountOf(sent));
      if (!window.Send(w.size(), &why)) break;
      ++sent;
    }
    const uint32_t n = blocks.CountOf(answered);
    if (Interruption() != 0) {
      *error = "interrupted; " + partial + " removed";
      ok = false;
    } else if (!window.Receive(&why, n)) {
      *error = std::string(command::kReadFile) + ": " + why;
      ok = false;
    } else if (link_.AnswerResult() != 1) {
      *error = link_.Refusal(command::kReadFile, "reading " + remote + " failed");
      ok = false;
    } else if (link_.answerLength() != command::kDataAnswerHeader + size_t{link_.AnswerValue()} ||
               link_.AnswerValue() != n) {
      *error = "ReadFile: the terminal sent " + std::to_string(link_.AnswerValue()) + " of " +
               std::to_string(n) + " bytes of " + remote;
      ok = false;
    } else if (ce::IoResult wrote = ce::WriteAll(out.get(), {link_.answer() + command::kDataAnswerHeader, n});
               !wrote.done()) {
      *error = ce::ErrnoText("writing " + partial + " failed", wrote.error);
      ok = false;
    } else {
      progress.Update(blocks.Through(++answered));
    }
    if (!ok) window.Drain();
  }
  if (!window.broken()) CloseRemote(handle);
  // A written file's last error shows at its close.
  if (!out.Close() && ok) {
    *error = ce::ErrnoText("writing " + partial + " failed", errno);
    ok = false;
  }
  if (ok) ok = TakePartial(partial, target, error);
  if (!ok) std::filesystem::remove(partial, ec);
  SetLocalPartial(nullptr);
  return ok;
}

}  // namespace qdx::peer
