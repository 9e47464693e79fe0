/* qdx_ce: the terminal's exchange library. A host application loads it to answer a peer's
 * requests on the terminal's files (ServerQDX) or to ask the peer (ClientConnect and the
 * client functions). Every function returns 1 for success and 0 for failure unless noted.
 *
 * Threads: the library takes no lock around its exports; the host makes one call at a time.
 * Callbacks run on the thread that runs the operation (ServerQDX's thread for the answering
 * side). Texts are zero-terminated, 8-bit, in the terminal's ANSI code page. */
#ifndef QDX_CE_H
#define QDX_CE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QDX_EXPORT __attribute__((visibility("default")))

/* Transport kinds of SetPortNum. */
#define QDX_TRANSPORT_INFRARED 0
#define QDX_TRANSPORT_SERIAL 1
#define QDX_TRANSPORT_TCP 2
#define QDX_TRANSPORT_BLUETOOTH 3

/* Kinds of QdxSetFutureFunction. */
#define QDX_FUTURE_GET 0
#define QDX_FUTURE_SET 1

/* Progress of bulk transfers. */
typedef void (*QdxIndicatorFunction)(int value);
/* Named values. Get: fill `value` (60 bytes) with at most 59 characters and a zero; the result
 * goes to the peer. Set: `value` is the text to store (at most 50 characters). The answering
 * loop also calls the set function with "CLEAR_SCREEN" and "PRINT_MESSAGE". */
typedef int (*QdxFutureFunction)(const char* name, char* value);
/* Host operations named by text (Bluetooth and message boxes). */
typedef int (*QdxMainPFunction)(const char* operation, intptr_t first, intptr_t second);

/* Selects the transport of `kind` and sets its parameter: infrared 0 or 1, serial port 1..9,
 * TCP port (low 16 bits used), Bluetooth ignored. 0 while a connection is in use, for an
 * unknown kind, a parameter out of range or a transport this build lacks. */
QDX_EXPORT int32_t SetPortNum(int32_t kind, uint32_t parameter);
/* The peer's dotted IPv4 address for TCP; 0 (and address 0.0.0.0) if it does not convert. */
QDX_EXPORT int32_t SetNetAddress(const char* address);
/* Milliseconds to wait for the connection, and (in whole seconds) for each socket read.
 * Returns the value. Default 3,000,000. */
QDX_EXPORT uint32_t SetConnectTimeout(uint32_t milliseconds);

/* Connects, answers the peer until it says "Disconnect" or the link fails, disconnects.
 * Blocks the calling thread throughout. 1 after a connection ran, 0 if none was made within
 * the timeout (a refusing peer is tried again four times a second meanwhile) or, at once,
 * while a ClientConnect link is in use. */
QDX_EXPORT int32_t ServerQDX(void);

/* Starts connecting for the asking role, in the background until the timeout (a refusing
 * peer is tried again); WaitConnect returns 1 as soon as the link is up, 0 once `milliseconds`
 * have passed without it. */
QDX_EXPORT int32_t ClientConnect(void);
QDX_EXPORT int32_t WaitConnect(uint32_t milliseconds);
QDX_EXPORT int32_t ClientDisconnect(void);

/* Kind 0 sets the get function, kind 1 the set function; null unregisters. Returns the kind. */
QDX_EXPORT int32_t QdxSetFutureFunction(int32_t kind, QdxFutureFunction function);
QDX_EXPORT int32_t QdxSetMainPFunction(QdxMainPFunction function);
/* Returns the function. */
QDX_EXPORT QdxIndicatorFunction RegisterIndicator(QdxIndicatorFunction function);
QDX_EXPORT int32_t UnregisterIndicator(void);

/* Bluetooth (transport kind 3). The library has no Bluetooth stack: it asks the host's
 * MainPFunction for every step by operation name ("HOpenBT", "HConnectBT" with the settings
 * file name and the PIN, "HReadBT" and "HWriteBT" with a buffer and a count, "HDisconnectBT",
 * "HCloseBT", "HDiscoveryBT" with 10 and "qdx_bt.bin", "ConfirmMessage" and "Message" with a
 * text). The PIN keeps at most 99 characters, the file name at most 199: longer texts are cut.
 * Both return the library's copy. A null or empty file name puts "qdx_bt.bin" back. */
QDX_EXPORT const char* SetQDXPinBT(const char* pin);
QDX_EXPORT const char* SetQDXFileBT(const char* file);
/* Asks the host to discover and configure a device (confirming first when "qdx_bt.bin"
 * exists under the terminal root). 1 when the host's stack opened and discovery was asked
 * for, else 0. */
QDX_EXPORT int32_t SelectQDXDeviceBT(void);

/* Client functions: each sends one request to the peer and reads its one answer; 0 at once
 * while no ClientConnect is in use or its link is not made yet (WaitConnect has not said 1). Handles are the peer's opaque values. Buffers for variable
 * data carry no size: the caller gives room for the largest block its peer sends. */
QDX_EXPORT int32_t RemOpenFile(const char* path, int32_t* handle);
QDX_EXPORT int32_t RemCloseFile(int32_t handle);
QDX_EXPORT int32_t RemOpenSqlBase(const char* name, int32_t* handle);
QDX_EXPORT int32_t RemCloseSqlBase(int32_t handle);
/* count above 2,097,152: 0, nothing sent. An answer too large for the message buffer
 * (1,050,076 bytes) is read through and dropped: 0, and the link stays fit for the next call. */
QDX_EXPORT int32_t RemReadFile(int32_t handle, void* buffer, uint32_t count);
QDX_EXPORT int32_t RemWriteFile(int32_t handle, const void* data, uint32_t count);
QDX_EXPORT int32_t RemSeekFile(int32_t handle, int32_t position);
QDX_EXPORT int32_t RemExistFile(const char* path);
QDX_EXPORT int32_t RemExistDir(const char* path);
QDX_EXPORT int32_t RemDeleteFile(const char* path);
QDX_EXPORT int32_t RemCreateFile(const char* path);
QDX_EXPORT int32_t RemRenameFile(const char* old_path, const char* new_path);
QDX_EXPORT int32_t RemCreateDir(const char* path);
QDX_EXPORT int32_t RemDeleteDir(const char* path);
QDX_EXPORT int32_t RemLengthFile(int32_t handle, uint32_t* length);
/* The first forms set *handle to 0 and entry[0] to 0 first; on success entry gets the
 * peer's bytes as they came, with no zero added: the directory entry below. */
#define QDX_FIND_RECORD_SIZE 252
#define QDX_FIND_NAME_OFFSET 0         /* the name in the code page, zero-padded */
#define QDX_FIND_NAME_SIZE 240
#define QDX_FIND_ATTRIBUTES_OFFSET 240 /* little-endian: 1 normal, 2 read-only, 4 folder, ... */
#define QDX_FIND_SIZE_OFFSET 244       /* low 32 bits of the size, big-endian */
QDX_EXPORT int32_t RemFindFirstFile(const char* pattern, int32_t* handle, void* entry);
QDX_EXPORT int32_t RemFindNextFile(int32_t handle, void* entry);
QDX_EXPORT int32_t RemFindFirstFileFull(const char* pattern, int32_t* handle, void* entry);
QDX_EXPORT int32_t RemFindNextFileFull(int32_t handle, void* entry);
QDX_EXPORT int32_t RemFindFirstDir(const char* pattern, int32_t* handle, void* entry);
QDX_EXPORT int32_t RemFindNextDir(int32_t handle, void* entry);
QDX_EXPORT int32_t RemGetFileDate(const char* path, char* text);
QDX_EXPORT int32_t RemFindClose(int32_t handle);
QDX_EXPORT int32_t RemTrimFile(int32_t handle, uint32_t length);
QDX_EXPORT int32_t RemPrintMessage(int32_t first, int32_t second, const char* message);
QDX_EXPORT int32_t RemGetServerVersion(int32_t* version);
QDX_EXPORT int32_t RemGetQdxMaxBuffer(uint32_t* size);
QDX_EXPORT int32_t RemGetTerminalVersion(char* text);
QDX_EXPORT int32_t RemGetFreeSpace(const char* path, int32_t* free_space);
QDX_EXPORT int32_t RemConvertTableTextToBin(const char* first, const char* second);
QDX_EXPORT int32_t RemConvertSqlTableTextToBin(const char* first, const char* second);
QDX_EXPORT int32_t RemConvertTableV3TextToBin(const char* first, const char* second);
QDX_EXPORT int32_t RemConvertTableBinToText(const char* first, const char* second);
QDX_EXPORT int32_t RemExecuteCommand(const char* command, const char* parameters, int32_t number,
                                     int32_t* value);
QDX_EXPORT int32_t RemGetDelimeter(char* character);
QDX_EXPORT int32_t RemGetFuture(const char* key, char* value);
QDX_EXPORT int32_t RemSetFuture(const char* key, const char* value);
QDX_EXPORT int32_t RemSetIndicator(int32_t value);
QDX_EXPORT int32_t RemSetMessage(const char* message);

/* Whole-file transfers in blocks of 50,000 bytes, reporting percent to the registered
 * indicator (0, each new value as the blocks' answers arrive, 100). Over TCP several block
 * requests are in flight at once (up to 2,000,000 bytes, as the round trip needs); the other
 * links move one block at a time. Local paths are terminal paths of at most 299 characters.
 * 0 on any failure: a fetched file is written beside the local target and replaces it only
 * when whole, so a failed fetch keeps the old one; a failed send leaves on the peer what it
 * took. A peer's "WriteFile" answer that took fewer bytes than sent fails the send. */
QDX_EXPORT int32_t WriteFileToTerminal(const char* local_path, const char* remote_path);
QDX_EXPORT int32_t ReadFileFromTerminal(const char* remote_path, const char* local_path);

#ifdef __cplusplus
}
#endif

#endif /* QDX_CE_H */
