// Whole-file transfers over the asking side's connection, in blocks of kTransferChunk bytes,
// with progress in percent through the host's indicator.
//
// A transfer never leaves a corrupted copy behind as if it were whole: a local read or write
// that fails or comes up short, and a remote read that brings fewer bytes than asked before
// the end, fail the transfer like a failed block (the file being written keeps what arrived).
#include <cstdint>
#include <memory>
#include <new>

#include "client.h"
#include "local_file.h"
#include "log.h"

namespace qdx {
namespace {

// 0 once before the first block, each new percentage before a full block, 100 once at the end.
class Progress {
 public:
  Progress(const HostCallbacks& callbacks, uint32_t size) : callbacks_(callbacks), size_(size) {}

  void Start() { Report(0); }
  void BeforeBlock(uint32_t blocksMoved) {
    // 64-bit: blocksMoved * 5,000,000 overflows 32 bits long before any 32-bit size does.
    uint64_t percent = uint64_t{blocksMoved} * kTransferChunk * 100 / size_;
    int value = static_cast<int>(percent);
    if (value != last_) Report(value);
  }
  void Finish() { Report(100); }

 private:
  void Report(int value) {
    last_ = value;
    if (callbacks_.indicator != nullptr) callbacks_.indicator(value);
  }
  const HostCallbacks& callbacks_;
  uint32_t size_;
  int last_ = -1;
};

std::unique_ptr<uint8_t[]> AllocateBlockBuffer() {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kTransferBufferSize]());
}

bool LocalPathFits(const char* path) {
  return path != nullptr && LocalPathLength(path) <= kLocalPathMax;
}

const char* Printable(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

int32_t Client::WriteFileToTerminal(const char* localPath, const char* remotePath) {
  LocalFile local;
  if (!LocalPathFits(localPath) || !local.OpenExisting(localPath)) {
    LogMessage("Cannot open %s", Printable(localPath));
    return 0;
  }
  std::unique_ptr<uint8_t[]> buffer = AllocateBlockBuffer();
  if (!buffer) {
    LogMessage("Cannot alloc memory %ld", static_cast<long>(kTransferChunk));
    return 0;
  }
  if (remotePath == nullptr || CreateFile(remotePath) == 0) {
    LogMessage("Cannot create remote file %s", Printable(remotePath));
    return 0;
  }
  int32_t handle = 0;
  if (OpenFile(remotePath, &handle) == 0) {
    LogMessage("Cannot open remote file %s", remotePath);
    return 0;
  }
  uint32_t size = 0;
  if (!local.Size(&size)) {
    LogMessage("Cannot read %s", localPath);
    CloseFile(handle);
    return 0;
  }
  const uint32_t fullBlocks = size / kTransferChunk;
  const uint32_t rest = size - fullBlocks * kTransferChunk;

  Progress progress(*instance_.server.callbacks, size);
  progress.Start();
  for (uint32_t block = 0; block <= fullBlocks; ++block) {
    const uint32_t count = block < fullBlocks ? kTransferChunk : rest;
    if (count == 0) break;
    if (block < fullBlocks) progress.BeforeBlock(block);
    if (!local.ReadExact(buffer.get(), count)) {
      LogMessage("Cannot read %s", localPath);
      CloseFile(handle);
      return 0;
    }
    if (WriteFile(handle, buffer.get(), count) == 0) {
      LogMessage("Cannot write remote file %s", remotePath);
      return 0;
    }
  }
  progress.Finish();
  CloseFile(handle);
  return 1;
}

int32_t Client::ReadFileFromTerminal(const char* remotePath, const char* localPath) {
  // Refused before the peer is asked, so that nothing changes on either side.
  if (!LocalPathFits(localPath)) {
    LogMessage("Cannot open %s", Printable(localPath));
    return 0;
  }
  std::unique_ptr<uint8_t[]> buffer = AllocateBlockBuffer();
  if (!buffer) {
    LogMessage("Cannot alloc memory %ld", static_cast<long>(kTransferChunk));
    return 0;
  }
  int32_t handle = 0;
  if (remotePath == nullptr || OpenFile(remotePath, &handle) == 0) {
    LogMessage("Cannot open remote file %s", Printable(remotePath));
    return 0;
  }
  uint32_t size = 0;
  if (LengthFile(handle, &size) == 0) {
    LogMessage("Cannot get file length %s", remotePath);
    CloseFile(handle);
    return 0;
  }
  const uint32_t fullBlocks = size / kTransferChunk;
  const uint32_t rest = size - fullBlocks * kTransferChunk;

  LocalFile local;
  if (!local.CreateAlways(localPath)) {
    LogMessage("Cannot open %s", localPath);
    CloseFile(handle);
    return 0;
  }
  Progress progress(*instance_.server.callbacks, size);
  progress.Start();
  for (uint32_t block = 0; block <= fullBlocks; ++block) {
    const uint32_t count = block < fullBlocks ? kTransferChunk : rest;
    if (count == 0) break;
    if (block < fullBlocks) progress.BeforeBlock(block);
    uint32_t received = 0;
    if (ReadFile(handle, buffer.get(), count, &received) == 0 || received != count) {
      LogMessage("Cannot read remote file %s", remotePath);
      return 0;
    }
    if (!local.WriteAll(buffer.get(), count)) {
      LogMessage("Cannot write %s", localPath);
      CloseFile(handle);
      return 0;
    }
  }
  if (!local.Close()) {
    LogMessage("Cannot write %s", localPath);
    CloseFile(handle);
    return 0;
  }
  progress.Finish();
  CloseFile(handle);
  return 1;
}

}  // namespace qdx
