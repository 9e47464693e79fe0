#pragma once
// The asking side: each function sends one request to the peer over the connection that
// ClientConnect made and turns the one answer into its result (1 success, 0 failure) and its
// outputs. Every function returns 0 at once, sending nothing, while the busy flag is 0, and
// while the link is not made yet (the connect thread owns it until then).
//
// Outputs marked "any answer" are stored as soon as an answer arrives, before the result is
// judged; the others only on success. Nothing is ever copied beyond what the answer carries.
// Buffers for variable data take no size: the caller gives room for what its peer sends.
//
// One thread at a time, and not while ServerQDX runs: all share the client's message buffer.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "client_request.h"
#include "library_instance.h"

namespace qdx {

// Whole-file transfers move blocks of this size; the last block carries the rest.
constexpr uint32_t kTransferChunk = 50000;
constexpr size_t kTransferBufferSize = 50100;
// Local paths of whole-file transfers: at most this many characters.
constexpr size_t kLocalPathMax = 299;

class Client {
 public:
  explicit Client(LibraryInstance& instance) : instance_(instance) {}

  // Files. Handle outputs of the opens and the length are stored from any answer.
  int32_t OpenFile(const char* path, int32_t* handle);
  int32_t CloseFile(int32_t handle);  // any answer is success
  int32_t OpenSqlBase(const char* name, int32_t* handle);
  int32_t CloseSqlBase(int32_t handle);  // any answer is success
  // count above 2,097,152: 0, nothing sent. An answer longer than the message buffer is read
  // through and dropped: 0, and the link stays in step. `*received` (optional) gets the bytes
  // copied: the answer's n, cut to what it carries and to count.
  int32_t ReadFile(int32_t handle, void* buffer, uint32_t count, uint32_t* received = nullptr);
  int32_t WriteFile(int32_t handle, const void* data, uint32_t count);
  int32_t SeekFile(int32_t handle, int32_t position);
  int32_t TrimFile(int32_t handle, uint32_t length);
  // `*carried` (optional): whether the answer held a length at all.
  int32_t LengthFile(int32_t handle, uint32_t* length, bool* carried = nullptr);
  int32_t ExistFile(const char* path);
  int32_t ExistDir(const char* path);
  int32_t DeleteFile(const char* path);
  int32_t CreateFile(const char* path);
  int32_t RenameFile(const char* oldPath, const char* newPath);
  int32_t CreateDir(const char* path);
  int32_t DeleteDir(const char* path);

  // Searches. The first forms set *handle to 0 and entry[0] to 0 before anything else, the
  // next forms entry[0]; on success the entry gets the answer's bytes, with no zero added.
  int32_t FindFirstFile(const char* pattern, int32_t* handle, void* entry);
  int32_t FindNextFile(int32_t handle, void* entry);
  int32_t FindFirstFileFull(const char* pattern, int32_t* handle, void* entry);
  int32_t FindNextFileFull(int32_t handle, void* entry);
  int32_t FindFirstDir(const char* pattern, int32_t* handle, void* entry);
  int32_t FindNextDir(int32_t handle, void* entry);
  int32_t FindClose(int32_t handle);
  // text[0] set to 0 first; on success the answer's bytes and a zero.
  int32_t GetFileDate(const char* path, char* text);

  // The peer and its values.
  int32_t PrintMessage(int32_t first, int32_t second, const char* message);
  int32_t GetServerVersion(int32_t* version);
  int32_t GetQdxMaxBuffer(uint32_t* size);
  int32_t GetTerminalVersion(char* text);
  int32_t GetFreeSpace(const char* path, int32_t* free);
  int32_t ConvertTableTextToBin(const char* first, const char* second);
  int32_t ConvertSqlTableTextToBin(const char* first, const char* second);
  int32_t ConvertTableV3TextToBin(const char* first, const char* second);
  int32_t ConvertTableBinToText(const char* first, const char* second);
  // *value is set to 0 before sending.
  int32_t ExecuteCommand(const char* command, const char* parameters, int32_t number,
                         int32_t* value);
  int32_t GetDelimeter(char* character);  // from any answer
  int32_t GetFuture(const char* key, char* value);  // on success the bytes and a zero
  int32_t SetFuture(const char* key, const char* value);
  int32_t SetIndicator(int32_t value);
  int32_t SetMessage(const char* message);

  // Whole files, in blocks of kTransferChunk, with progress through the indicator. Over a
  // TCP link a window of block requests is kept in flight (transfer_window.h). A failure logs
  // one message and returns 0: a local target keeps its old content, a remote one the blocks
  // the peer took.
  //
  // The remote handle on failure follows who failed. A block the peer failed (a refused or
  // short answer, a broken link) ends the transfer without "CloseFile": peers rely on the file
  // staying open until the link closes, which is how `qdx-peer serve` tells an unfinished copy
  // and removes it. A failure on this side (a local read, write or rename) is no failed block:
  // the peer did its part, so its handle is closed.
  int32_t WriteFileToTerminal(const char* localPath, const char* remotePath);
  int32_t ReadFileFromTerminal(const char* remotePath, const char* localPath);

 private:
  bool Connected() const {
    return instance_.busy != 0 && instance_.client.transport != nullptr &&
           instance_.client.transport->LinkMade();
  }
  ClientEndpoint& Endpoint() { return instance_.client; }
  // A request of only texts (a null text refuses it), judged by `rule`, with no output.
  int32_t TextsOnly(const char* command, ResultRule rule, std::initializer_list<const char*> texts);
  // A request of only one number, judged by `rule`, with no output.
  int32_t NumberOnly(const char* command, ResultRule rule, int32_t number);
  int32_t FindFirst(const char* command, const char* pattern, int32_t* handle, void* entry);
  int32_t FindNext(const char* command, int32_t handle, void* entry);

  LibraryInstance& instance_;
};

}  // namespace qdx
