/*
 * Drives one barcode scanner through the SCAN_ calls: opening and closing it, and reading or
 * changing its enabled decoders and their parameters. Before a list or parameter record goes out,
 * its allocated and used sizes are written into its header. The support check and the two decoder
 * switches share list_ as working space, so each overwrites what the one before left there.
 * Failures to open, enable, disable or close appear in a message box, while the other methods just
 * return a result code or false.
 */
#include "ostrivel/scanner_session.h"

#include <algorithm>

#include "ostrivel/string_table.h"

namespace ostrivel {
namespace {

void SetListHeader(scan::ListRecord& record) {
  scan::PutU32(&record[scan::kListAllocatedOffset], static_cast<uint32_t>(scan::kListRecordSize));
  scan::PutU32(&record[scan::kListUsedOffset], scan::kHeaderUsedSize);
}

void SetParamsHeader(scan::ParamsRecord& record) {
  scan::PutU32(&record[scan::kParamsAllocatedOffset],
               static_cast<uint32_t>(scan::kParamsRecordSize));
  scan::PutU32(&record[scan::kParamsUsedOffset], scan::kHeaderUsedSize);
}

void ShowError(ce::WindowHandle owner, uint32_t textId) {
  ce::ShowMessageBox(owner, LoadText(textId), LoadText(kIdsCaptionError));
}

}  // namespace

// Caps the stored count at kListCapacity, so that walking the ids stays inside the array even when
// the record claims more.
uint32_t ListedCount(const scan::ListRecord& record) {
  return std::min<uint32_t>(scan::GetU32(&record[scan::kListCountOffset]),
                            static_cast<uint32_t>(scan::kListCapacity));
}

bool IsListed(const scan::ListRecord& record, uint8_t id) {
  const uint8_t* ids = &record[scan::kListIdsOffset];
  return std::find(ids, ids + ListedCount(record), id) != ids + ListedCount(record);
}

void ScannerSession::OpenScanner(ce::WindowHandle owner) {
  if (SCAN_Open("SCN1:", &handle_) != 0) ShowError(owner, kIdsCannotOpenScanner);
  // Made even after a failed open, as the terminal's program does; it then fails and says so.
  if (SCAN_Enable(handle_) != 0) ShowError(owner, kIdsCannotEnableScanner);
  enabled_ = 1;
}

// Switches the soft trigger off, disables, then closes. Both ways out zero handle_, so a second
// call returns 0 without reaching the scanner.
int32_t ScannerSession::CloseScanner(ce::WindowHandle owner) {
  if (handle_ == 0) return 0;
  if (enabled_ != 0) {
    softTrigger_ = 0;
    SCAN_SetSoftTrigger(handle_, &softTrigger_);
    int32_t r = SCAN_Disable(handle_);
    enabled_ = 0;
    // A failed disable still closes the handle, and the caller gets the disable code, not that of
    // the close.
    if (r != 0) {
      SCAN_Close(handle_);
      handle_ = 0;
      ShowError(owner, kIdsCannotDisableScanner);
      return r;
    }
  }
  int32_t r = SCAN_Close(handle_);
  handle_ = 0;
  if (r != 0) ShowError(owner, kIdsCannotCloseScanner);
  return r;
}

// Compares only the first character, which is the decoder id: "7" looks for 0x37.
bool ScannerSession::IsDecoderSupported(const char* identifier) {
  if (identifier == nullptr) return false;
  SetListHeader(list_);
  if (SCAN_GetSupportedDecoders(handle_, list_.data()) != 0) return false;
  if (ListedCount(list_) == 0) return false;
  return IsListed(list_, static_cast<uint8_t>(identifier[0]));
}

// The scanner takes whole lists, so this reads the enabled one, appends the id and sends
// everything back. An id already listed returns 0 without a write.
int32_t ScannerSession::EnableDecoder(uint8_t id) {
  SetListHeader(list_);
  if (int32_t r = SCAN_GetEnabledDecoders(handle_, list_.data()); r != 0) return r;
  if (IsListed(list_, id)) return 0;
  uint32_t count = ListedCount(list_);
  // With a full list the store below would land just past the id array.
  if (count >= scan::kListCapacity) return kEnabledListFull;
  list_[scan::kListIdsOffset + count] = id;
  scan::PutU32(&list_[scan::kListCountOffset], count + 1);
  return SCAN_SetEnabledDecoders(handle_, list_.data());
}

int32_t ScannerSession::DisableDecoder(uint8_t id) {
  SetListHeader(list_);
  if (int32_t r = SCAN_GetEnabledDecoders(handle_, list_.data()); r != 0) return r;
  uint32_t count = ListedCount(list_);
  if (count == 0) return 0;
  uint8_t* ids = &list_[scan::kListIdsOffset];
  // Moves the remaining ids to the front in their old order: '4','7','5' without '7' leaves
  // '4','5' and a count of 2. An unchanged count means the id was not listed, so nothing is sent.
  uint8_t* end = std::remove(ids, ids + count, id);
  uint32_t left = static_cast<uint32_t>(end - ids);
  if (left == count) return 0;
  scan::PutU32(&list_[scan::kListCountOffset], left);
  return SCAN_SetEnabledDecoders(handle_, list_.data());
}

int32_t ScannerSession::GetDecoderParams(const char* identifier, scan::ParamsRecord& record) {
  record.fill(0);
  SetParamsHeader(record);
  return SCAN_GetDecoderParams(handle_, identifier, record.data());
}

// The record is not cleared here, unlike in GetDecoderParams, because its contents are what the
// caller wants sent.
int32_t ScannerSession::SetDecoderParams(const char* identifier, scan::ParamsRecord& record) {
  SetParamsHeader(record);
  return SCAN_SetDecoderParams(handle_, identifier, record.data());
}

int32_t ScannerSession::GetEnabledDecoders(scan::ListRecord& record) {
  record.fill(0);
  SetListHeader(record);
  return SCAN_GetEnabledDecoders(handle_, record.data());
}

}  // namespace ostrivel
