#pragma once
// The command set: names as they travel, fixed answer values, answer sizes and the limits that
// both the asking and the answering side keep. Layouts of the payloads are built and read with
// MessageWriter and MessageReader (message_codec.h).

#include <cstddef>
#include <cstdint>

#include "exchange/wire.h"

namespace qdx::command {

// Names are matched exactly and case-sensitively.
inline constexpr char kConnect[] = "CONNECT";
inline constexpr char kOpenFile[] = "OpenFile";
inline constexpr char kCloseFile[] = "CloseFile";
inline constexpr char kReadFile[] = "ReadFile";
inline constexpr char kWriteFile[] = "WriteFile";
inline constexpr char kExistFile[] = "ExistFile";
inline constexpr char kSeekFile[] = "SeekFile";
inline constexpr char kDeleteFile[] = "DeleteFile";
inline constexpr char kCreateFile[] = "CreateFile";
inline constexpr char kLengthFile[] = "LengthFile";
inline constexpr char kTrimFile[] = "TrimFile";
inline constexpr char kRenameFile[] = "RenameFile";
inline constexpr char kFindFirstFile[] = "FindFirstFile";
inline constexpr char kFindNextFile[] = "FindNextFile";
inline constexpr char kFindClose[] = "FindClose";
inline constexpr char kPrintMessage[] = "PrintMessage";
inline constexpr char kGetQdxMaxBuffer[] = "GetQdxMaxBuffer";
inline constexpr char kGetServerVersion[] = "GetServerVersion";
inline constexpr char kGetTerminalVersion[] = "GetTerminalVersion";
inline constexpr char kGetFreeSpace[] = "GetFreeSpace";
inline constexpr char kClearScreen[] = "ClearScreen";
inline constexpr char kGetFuture[] = "GetFuture";
inline constexpr char kSetFuture[] = "SetFuture";
inline constexpr char kDisconnect[] = "Disconnect";

// Sent by the asking side only; a peer outside the library answers them.
inline constexpr char kOpenSqlBase[] = "OpenSqlBase";
inline constexpr char kCloseSqlBase[] = "CloseSqlBase";
inline constexpr char kConvertTableTextToBin[] = "ConvertTableTextToBin";
inline constexpr char kConvertTableV3TextToBin[] = "ConvertTableV3TextToBin";
inline constexpr char kConvertSqlTableTextToBin[] = "ConvertSqlTableTextToBin";
inline constexpr char kConvertTableBinToText[] = "ConvertTableBinToText";
inline constexpr char kCreateDir[] = "CreateDir";
inline constexpr char kDeleteDir[] = "DeleteDir";
inline constexpr char kExistDir[] = "ExistDir";
inline constexpr char kGetDelimeter[] = "GetDelimeter";
inline constexpr char kFindFirstFileFull[] = "FindFirstFileFull";
inline constexpr char kFindNextFileFull[] = "FindNextFileFull";
inline constexpr char kGetFileDate[] = "GetFileDate";
inline constexpr char kFindFirstDir[] = "FindFirstDir";
inline constexpr char kFindNextDir[] = "FindNextDir";
inline constexpr char kSetIndicator[] = "SetIndicator";
inline constexpr char kSetMessage[] = "SetMessage";
inline constexpr char kExecuteCommand[] = "ExecuteCommand";

// Fixed answers of the answering side.
constexpr uint32_t kServerVersion = 0x00010007;  // 65543
constexpr uint32_t kQdxMaxBuffer = 50000;        // block size of whole-file transfers
inline constexpr char kTerminalType[] = "Zelvan";
constexpr uint32_t kFreeSpace = 100000000;
inline constexpr char kConnectAnswer[] = "OK";   // sent as 2 bytes, no zero
constexpr uint8_t kDisconnectAnswer[4] = {1, 0, 0, 0};  // a little-endian 1

// Argument limits of the answering side.
constexpr size_t kPathBufferSize = 1000;         // a path of 1000 bytes or more is refused
constexpr size_t kRenameOldPathMax = 500;        // longer: result 0
constexpr size_t kRenameNewPathMax = 500;        // longer: cut
constexpr size_t kFutureKeyMax = 100;            // longer: result 0
constexpr size_t kFutureGetValueSize = 60;       // host's buffer, at most 59 characters
constexpr size_t kFutureSetValueMax = 50;        // longer: cut
constexpr size_t kFreeSpacePathMax = 50;
constexpr size_t kPrintMessageMax = 80;

// Answer sizes of the answering side.
constexpr size_t kResultSize = 4;
constexpr size_t kFindFirstEntryOffset = 4 + 4;  // after result and search handle
constexpr size_t kFindNextEntryOffset = 4;       // after result
constexpr size_t kFindFirstAnswerSize = kFindFirstEntryOffset + find_record::kRecordSize;  // 260
constexpr size_t kFindNextAnswerSize = kFindNextEntryOffset + find_record::kRecordSize;    // 256
constexpr size_t kDataAnswerHeader = 8;  // "ReadFile": result, n; "WriteFile": result, written

// Host value names used by the answering loop.
inline constexpr char kClearScreenKey[] = "CLEAR_SCREEN";
inline constexpr char kPrintMessageKey[] = "PRINT_MESSAGE";
inline constexpr char kExchangeBanner[] = "Data is being exchanged. Please Wait!";

}  // namespace qdx::command
