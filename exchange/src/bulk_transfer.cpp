// Whole-file transfers over the asking side's connection, in blocks of kTransferChunk bytes,
// with progress in percent through the host's indicator.
//
// Over a TCP link a window of block requests is in flight (transfer_window.h); the answers are
// judged in order, and the first that fails ends the transfer after the answers still owed
// have been read and dropped, so that the link stays in step for the next call.
//
// A local file of 4 GiB or more, which no 32-bit length carries, is refused before the peer is
// asked to create anything.
//
// A transfer never leaves a corrupted copy behind as if it were whole: a local read or write
// that fails or comes up short, a remote read that brings fewer bytes than asked, and a remote
// write that takes fewer than sent fail the transfer like a failed block. A fetched file is
// written beside its target and put in place only when whole. Which failures close the remote
// handle and which leave it open is said at the interface (client.h).
#include <cstdint>
#include <memory>
#include <new>

#include "block_pipeline.h"
#include "ce/tcp_buffers.h"
#include "client.h"
#include "local_file.h"
#include "log.h"
#include "exchange/wire.h"

namespace qdx {
namespace {

// A file's size in blocks: full blocks of kTransferChunk, then the rest if any.
struct Blocks {
  explicit Blocks(uint32_t bytes)
      : size(bytes), full(bytes / kTransferChunk), rest(bytes - full * kTransferChunk) {}
  uint32_t Total() const { return full + (rest != 0 ? 1 : 0); }
  uint32_t CountOf(uint32_t block) const { return block < full ? kTransferChunk : rest; }

  uint32_t size;
  uint32_t full;
  uint32_t rest;
};

// 0 once at the start, the new percentage as the answer to each full block but the last
// arrives, 100 once at the end.
class Progress {
 public:
  Progress(const HostCallbacks& callbacks, const Blocks& blocks)
      : callbacks_(callbacks), blocks_(blocks) {}

  void Start() { Report(0); }
  void Moved(uint32_t blocksMoved) {
    if (blocksMoved >= blocks_.full) return;
    // 64-bit: blocksMoved * 5,000,000 overflows 32 bits long before any 32-bit size does.
    uint64_t percent = uint64_t{blocksMoved} * kTransferChunk * 100 / blocks_.size;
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
  const Blocks& blocks_;
  int last_ = -1;
};

std::unique_ptr<uint8_t[]> AllocateBlockBuffer() {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kTransferBufferSize]());
}

bool LocalPathFits(const char* path) {
  return path != nullptr && LocalPathLength(path) <= kLocalPathMax;
}

const char* Printable(const char* text) { return text != nullptr ? text : "(null)"; }

// The window on the selected link, from the shortest round trip of the opening calls.
TransferWindow WindowFor(const LibraryInstance& instance, const RoundTripTimer& roundTrip) {
  const Transport* link = instance.Selected();
  if (link == nullptr || link->Kind() != TransportKind::Tcp) return TransferWindow::OneBlock();
  const ce::TcpBufferCeilings buffers = ce::SystemTcpBufferCeilings();
  return TransferWindow(roundTrip.Shortest(),
                        {.blockBytes = kTransferChunk,
                         .memoryBytes = instance.transferWindowBytes,
                         .socketBytes = buffers.sendBytes + buffers.receiveBytes});
}

// One more answer in: the window follows the rate of the answers.
void Answered(TransferWindow& window, BlockPipeline& pipeline, uint32_t count) {
  window.Answered(count, TransferWindow::Clock::now());
  pipeline.Resize(window.Blocks());
}

// "WriteFile": result 1, and the peer took the whole block.
bool WriteTaken(MessageReader& answer, uint32_t count) {
  uint32_t result = 0, written = 0;
  return answer.Number(&result) && result == 1 && answer.Number(&written) && written == count;
}

// "ReadFile": a result other than 0 and exactly `count` bytes, which *data points at.
bool ReadDelivered(MessageReader& answer, uint32_t count, const uint8_t** data) {
  uint32_t result = 0, n = 0;
  return answer.Number(&result) && result != 0 && answer.Number(&n) && n == count &&
         answer.Bytes(n, data);
}

}  // namespace

int32_t Client::WriteFileToTerminal(const char* localPath, const char* remotePath) {
  LocalFile local;
  if (!LocalPathFits(localPath) || !local.OpenExisting(localPath)) {
    LogMessage("Cannot open %s", Printable(localPath));
    return 0;
  }
  // Measured before the peer creates anything: a file no 32-bit length carries is refused.
  uint64_t localSize = 0;
  if (!local.Size(&localSize)) {
    LogMessage("Cannot read %s", localPath);
    return 0;
  }
  if (localSize > kMaxFileSize) {
    LogMessage("Cannot open %s: %llu bytes, more than a 32-bit length carries", localPath,
               static_cast<unsigned long long>(localSize));
    return 0;
  }
  const Blocks blocks(static_cast<uint32_t>(localSize));
  std::unique_ptr<uint8_t[]> buffer = AllocateBlockBuffer();
  if (!buffer) {
    LogMessage("Cannot alloc memory %ld", static_cast<long>(kTransferChunk));
    return 0;
  }
  RoundTripTimer roundTrip;
  roundTrip.Start();
  if (remotePath == nullptr || CreateFile(remotePath) == 0) {
    LogMessage("Cannot create remote file %s", Printable(remotePath));
    return 0;
  }
  roundTrip.Stop();
  int32_t handle = 0;
  roundTrip.Start();
  if (OpenFile(remotePath, &handle) == 0) {
    LogMessage("Cannot open remote file %s", remotePath);
    return 0;
  }
  roundTrip.Stop();
  Progress progress(*instance_.server.callbacks, blocks);
  progress.Start();

  TransferWindow window = WindowFor(instance_, roundTrip);
  BlockPipeline pipeline(Endpoint(), window.Blocks());
  uint32_t sent = 0, answered = 0;
  bool localFailed = false;
  while (answered < blocks.Total()) {
    while (!localFailed && sent < blocks.Total() && pipeline.HasRoom()) {
      const uint32_t count = blocks.CountOf(sent);
      if (!local.ReadExact(buffer.get(), count)) {
        localFailed = true;
      } else if (pipeline.SendWrite(handle, buffer.get(), count)) {
        ++sent;
      }
    }
    // The blocks already sent are judged first: an earlier failed block is the first failure.
    if (answered == sent && localFailed) break;
    MessageReader answer(nullptr, 0);
    if (!pipeline.ReceiveOldest(&answer) || !WriteTaken(answer, blocks.CountOf(answered))) {
      LogMessage("Cannot write remote file %s", remotePath);
      pipeline.Drain();
      return 0;
    }
    Answered(window, pipeline, blocks.CountOf(answered));
    progress.Moved(++answered);
  }
  if (localFailed) {
    LogMessage("Cannot read %s", localPath);
    CloseFile(handle);
    return 0;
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
  // The blocks are written to the local file straight from the message buffer.
  RoundTripTimer roundTrip;
  int32_t handle = 0;
  roundTrip.Start();
  if (remotePath == nullptr || OpenFile(remotePath, &handle) == 0) {
    LogMessage("Cannot open remote file %s", Printable(remotePath));
    return 0;
  }
  roundTrip.Stop();
  uint32_t size = 0;
  bool carried = false;
  roundTrip.Start();
  // An answer without the length cannot tell an empty file from a missing number.
  if (LengthFile(handle, &size, &carried) == 0 || !carried) {
    LogMessage("Cannot get file length %s", remotePath);
    CloseFile(handle);
    return 0;
  }
  roundTrip.Stop();
  const Blocks blocks(size);

  LocalFile local;
  if (!local.CreateReplacement(localPath)) {
    LogMessage("Cannot open %s", localPath);
    CloseFile(handle);
    return 0;
  }
  Progress progress(*instance_.server.callbacks, blocks);
  progress.Start();

  TransferWindow window = WindowFor(instance_, roundTrip);
  BlockPipeline pipeline(Endpoint(), window.Blocks());
  uint32_t sent = 0, answered = 0;
  while (answered < blocks.Total()) {
    while (sent < blocks.Total() && pipeline.HasRoom() &&
           pipeline.SendRead(handle, blocks.CountOf(sent))) {
      ++sent;
    }
    const uint32_t count = blocks.CountOf(answered);
    MessageReader answer(nullptr, 0);
    const uint8_t* data = nullptr;
    if (!pipeline.ReceiveOldest(&answer) || !ReadDelivered(answer, count, &data)) {
      LogMessage("Cannot read remote file %s", remotePath);
      pipeline.Drain();
      return 0;
    }
    if (!local.WriteAll(data, count)) {
      LogMessage("Cannot write %s", localPath);
      pipeline.Drain();
      CloseFile(handle);
      return 0;
    }
    Answered(window, pipeline, count);
    progress.Moved(++answered);
  }
  if (!local.CommitReplacement()) {
    LogMessage("Cannot write %s", localPath);
    CloseFile(handle);
    return 0;
  }
  progress.Finish();
  CloseFile(handle);
  return 1;
}

}  // namespace qdx
