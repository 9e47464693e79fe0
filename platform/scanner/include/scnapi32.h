#ifndef SCNAPI32_H
#define SCNAPI32_H
/* The terminal's scanner interface (SCNAPI32): ten calls, each returning 0 for success or a
 * failure code. Records travel as raw bytes in the terminal's layout (little-endian 32-bit
 * fields); scan_records.h names every offset. Decoders are named by one identifier byte;
 * the parameter calls take it as a one-character, NUL-terminated string.
 *
 * This library is a simulated scanner; a vendor library with the same exports can replace it.
 * Not for two threads at once on one handle. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SCNAPI32_EXPORT __attribute__((visibility("default")))
#else
#define SCNAPI32_EXPORT
#endif

/* Opaque scanner handle; 0 is never a valid one. */
typedef uint32_t SCAN_HANDLE;

/* Failure codes of the simulated scanner (system error numbers of the terminal). */
enum {
  SCAN_ERROR_FILE_NOT_FOUND = 2,        /* SCAN_Open: no such device */
  SCAN_ERROR_INVALID_HANDLE = 6,        /* a handle not returned by SCAN_Open, or closed */
  SCAN_ERROR_INVALID_DATA = 13,         /* the state file cannot be read, or is a folder */
  SCAN_ERROR_WRITE_FAULT = 29,          /* the state file cannot be written */
  SCAN_ERROR_NOT_SUPPORTED = 50,        /* the decoder is not supported by this scanner */
  SCAN_ERROR_INVALID_PARAMETER = 87,    /* null pointer, bad identifier or count */
  SCAN_ERROR_INSUFFICIENT_BUFFER = 122, /* a record's allocated size is too small */
  SCAN_ERROR_BUSY = 170                 /* the scanner is open, here or in another program */
};

/* Opens device `deviceName` ("SCN1:"), storing the new handle in *handle. */
SCNAPI32_EXPORT int32_t SCAN_Open(const char* deviceName, SCAN_HANDLE* handle);
SCNAPI32_EXPORT int32_t SCAN_Enable(SCAN_HANDLE handle);
/* Presses (*value != 0) or releases (*value == 0) the scan trigger in software. */
SCNAPI32_EXPORT int32_t SCAN_SetSoftTrigger(SCAN_HANDLE handle, uint32_t* value);
SCNAPI32_EXPORT int32_t SCAN_Disable(SCAN_HANDLE handle);
SCNAPI32_EXPORT int32_t SCAN_Close(SCAN_HANDLE handle);
/* `record` is a 140-byte decoder list record. */
SCNAPI32_EXPORT int32_t SCAN_GetSupportedDecoders(SCAN_HANDLE handle, void* record);
SCNAPI32_EXPORT int32_t SCAN_GetEnabledDecoders(SCAN_HANDLE handle, void* record);
/* Exactly the listed decoders are enabled afterwards. */
SCNAPI32_EXPORT int32_t SCAN_SetEnabledDecoders(SCAN_HANDLE handle, const void* record);
/* `record` is a 100-byte decoder parameter record. */
SCNAPI32_EXPORT int32_t SCAN_GetDecoderParams(SCAN_HANDLE handle, const char* identifier,
                                              void* record);
SCNAPI32_EXPORT int32_t SCAN_SetDecoderParams(SCAN_HANDLE handle, const char* identifier,
                                              const void* record);

#ifdef __cplusplus
}
#endif

#endif /* SCNAPI32_H */
