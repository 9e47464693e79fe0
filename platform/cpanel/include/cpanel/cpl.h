#pragma once
// The control-panel applet interface: the entry point's form, its message numbers and the
// wide-character inquiry record, shared by applets and the host that loads them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ce/byte_order.h"

extern "C" {
// Window handle of the control panel, message number, two message parameters.
using CplAppletProc = int32_t (*)(void* controlPanelWindow, uint32_t message, intptr_t param1,
                                  intptr_t param2);
}

namespace cpanel {

constexpr char kEntryPointName[] = "CPlApplet";

enum CplMessage : uint32_t {
  kCplInit = 1,
  kCplGetCount = 2,
  kCplInquire = 3,
  kCplSelect = 4,
  kCplDblClk = 5,  // open an entry
  kCplStop = 6,
  kCplExit = 7,
  kCplNewInquire = 8,
};

// NEWCPLINFOW with 32-bit handle fields: five little-endian 32-bit words, then three
// NUL-terminated UTF-16LE strings of fixed capacity.
namespace inquiry {
constexpr size_t kSizeOffset = 0;
constexpr size_t kFlagsOffset = 4;
constexpr size_t kHelpContextOffset = 8;
constexpr size_t kAppDataOffset = 12;
constexpr size_t kIconOffset = 16;
constexpr size_t kNameOffset = 20;
constexpr size_t kNameChars = 32;
constexpr size_t kInfoOffset = kNameOffset + 2 * kNameChars;  // 84
constexpr size_t kInfoChars = 64;
constexpr size_t kHelpFileOffset = kInfoOffset + 2 * kInfoChars;  // 212
constexpr size_t kHelpFileChars = 128;
constexpr size_t kRecordSize = kHelpFileOffset + 2 * kHelpFileChars;  // 468
static_assert(kRecordSize == 468);

using ce::GetLE32;
using ce::PutLE32;
// Writes `text` (up to its first NUL) into a field of `capacity` characters: at most
// capacity - 1 characters, then NUL; the rest of the field is left as it was.
void PutWide(uint8_t* at, size_t capacity, const char16_t* text);
// Reads a field up to its first NUL or its capacity.
std::u16string GetWide(const uint8_t* at, size_t capacity);
}  // namespace inquiry

}  // namespace cpanel
