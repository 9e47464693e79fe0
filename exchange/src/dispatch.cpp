#include "dispatch.h"

#include <cstring>

#include "exchange/command_set.h"
#include "handlers.h"

namespace qdx {
namespace {

struct CommandEntry {
  const char* name;
  void (*handler)(ServerEndpoint&);
};

// Compared in this order; the first equal name wins.
constexpr CommandEntry kCommands[] = {
    {command::kConnect, HandleConnect},
    {command::kOpenFile, HandleOpenFile},
    {command::kCloseFile, HandleCloseFile},
    {command::kReadFile, HandleReadFile},
    {command::kWriteFile, HandleWriteFile},
    {command::kExistFile, HandleExistFile},
    {command::kSeekFile, HandleSeekFile},
    {command::kDeleteFile, HandleDeleteFile},
    {command::kCreateFile, HandleCreateFile},
    {command::kLengthFile, HandleLengthFile},
    {command::kTrimFile, HandleTrimFile},
    {command::kRenameFile, HandleRenameFile},
    {command::kFindFirstFile, HandleFindFirstFile},
    {command::kFindNextFile, HandleFindNextFile},
    {command::kFindClose, HandleFindClose},
    {command::kPrintMessage, HandlePrintMessage},
    {command::kGetQdxMaxBuffer, HandleGetQdxMaxBuffer},
    {command::kGetServerVersion, HandleGetServerVersion},
    {command::kGetTerminalVersion, HandleGetTerminalVersion},
    {command::kGetFreeSpace, HandleGetFreeSpace},
    {command::kClearScreen, HandleClearScreen},
    {command::kGetFuture, HandleGetFuture},
    {command::kSetFuture, HandleSetFuture},
    {command::kDisconnect, HandleDisconnect},
};

}  // namespace

int Dispatch(ServerEndpoint& server, const uint8_t* payload, uint32_t length) {
  const void* zero = std::memchr(payload, 0, length);
  if (zero == nullptr) return 0;
  const char* name = reinterpret_cast<const char*>(payload);
  size_t nameLength = static_cast<size_t>(static_cast<const uint8_t*>(zero) - payload);
  server.argumentStart = payload + nameLength + 1;
  server.argumentLength = static_cast<int32_t>(length - nameLength - 1);
  for (const CommandEntry& entry : kCommands) {
    if (std::strcmp(entry.name, name) == 0) {
      entry.handler(server);
      return 1;
    }
  }
  return 0;
}

}  // namespace qdx
