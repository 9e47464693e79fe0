#pragma once
// The program's one session with the scanner through SCNAPI32. Window thread only.

#include <cstdint>

#include "ce/message_box.h"
#include "scan_records.h"
#include "scnapi32.h"

namespace ostrivel {

// Returned by EnableDecoder when the scanner's enabled list already holds 128 identifiers:
// the list record has no room for another.
constexpr int32_t kEnabledListFull = SCAN_ERROR_INSUFFICIENT_BUFFER;

class ScannerSession {
 public:
  // Opens "SCN1:" and enables the scanner; each failure is shown to `owner`. The session
  // counts as enabled afterwards even when the enable failed, so that closing disables it.
  void OpenScanner(ce::WindowHandle owner);

  // Disables (when enabled) and closes the scanner. Returns 0 or the failing call's result;
  // the session is closed in every case.
  int32_t CloseScanner(ce::WindowHandle owner);

  // Asks the scanner anew whether it supports `identifier` (a one-character string).
  bool IsDecoderSupported(const char* identifier);

  // Adds or removes one identifier in the scanner's enabled list; 0 or the failing result.
  int32_t EnableDecoder(uint8_t id);
  int32_t DisableDecoder(uint8_t id);

  // Fills `record` with the decoder's parameters (zeroed first, header set). Returns the
  // scanner's result, which callers may ignore: a failed fetch leaves zeros.
  int32_t GetDecoderParams(const char* identifier, scan::ParamsRecord& record);
  int32_t SetDecoderParams(const char* identifier, scan::ParamsRecord& record);

  // Zeroes `record` and fetches the enabled list into it.
  int32_t GetEnabledDecoders(scan::ListRecord& record);

  SCAN_HANDLE handle() const { return handle_; }
  bool enabled() const { return enabled_ != 0; }

 private:
  SCAN_HANDLE handle_ = 0;
  uint32_t enabled_ = 0;
  uint32_t softTrigger_ = 0;
  scan::ListRecord list_{};  // reused by every list call
};

// The identifiers a list record holds: its count, but never more than the record can carry.
uint32_t ListedCount(const scan::ListRecord& record);
bool IsListed(const scan::ListRecord& record, uint8_t id);

}  // namespace ostrivel
