#pragma once
// The answering side's handlers, one per command. Each reads its arguments from
// server.argumentStart / argumentLength (checking every field against that length), copies
// every text it needs before writing the first byte of the answer (which overwrites the
// request), and always leaves an answer: failure fields for a short or broken request.

#include "endpoints.h"

namespace qdx {

// file_handlers.cpp
void HandleOpenFile(ServerEndpoint& server);
void HandleCloseFile(ServerEndpoint& server);
void HandleReadFile(ServerEndpoint& server);
void HandleWriteFile(ServerEndpoint& server);
void HandleExistFile(ServerEndpoint& server);
void HandleSeekFile(ServerEndpoint& server);
void HandleDeleteFile(ServerEndpoint& server);
void HandleCreateFile(ServerEndpoint& server);
void HandleLengthFile(ServerEndpoint& server);
void HandleTrimFile(ServerEndpoint& server);
void HandleRenameFile(ServerEndpoint& server);

// find_handlers.cpp
void HandleFindFirstFile(ServerEndpoint& server);
void HandleFindNextFile(ServerEndpoint& server);
void HandleFindClose(ServerEndpoint& server);

// info_handlers.cpp
void HandleConnect(ServerEndpoint& server);
void HandlePrintMessage(ServerEndpoint& server);
void HandleGetQdxMaxBuffer(ServerEndpoint& server);
void HandleGetServerVersion(ServerEndpoint& server);
void HandleGetTerminalVersion(ServerEndpoint& server);
void HandleGetFreeSpace(ServerEndpoint& server);
void HandleClearScreen(ServerEndpoint& server);
void HandleGetFuture(ServerEndpoint& server);
void HandleSetFuture(ServerEndpoint& server);
void HandleDisconnect(ServerEndpoint& server);

}  // namespace qdx
