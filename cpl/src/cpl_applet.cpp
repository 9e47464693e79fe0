#include "quorlincpl.h"

#include <cstdint>

#include "applet_resources.h"
#include "ce/code_page.h"
#include "ce/process.h"
#include "ce/terminal_path.h"
#include "cpanel/cpl.h"
#include "entry_table.h"

namespace quorlincpl {
namespace {

// Kept when the library is attached to a process; every resource lookup goes through it.
const ce::ResourceModule* g_module = nullptr;

__attribute__((constructor)) void AttachToProcess() { g_module = &kAppletResources; }

namespace field = cpanel::inquiry;

void FillInquiry(const Entry& entry, uint8_t* record) {
  field::PutLE32(record + field::kSizeOffset, field::kRecordSize);
  field::PutLE32(record + field::kFlagsOffset, 0);
  field::PutLE32(record + field::kHelpContextOffset, 0);
  field::PutLE32(record + field::kAppDataOffset, entry.iconId);
  field::PutLE32(record + field::kIconOffset, ce::LoadIcon(*g_module, entry.iconId));

  char16_t text[field::kInfoChars];
  ce::LoadStringW(*g_module, entry.nameId, text, field::kNameChars);
  field::PutWide(record + field::kNameOffset, field::kNameChars, text);
  ce::LoadStringW(*g_module, entry.descriptionId, text, field::kInfoChars);
  field::PutWide(record + field::kInfoOffset, field::kInfoChars, text);
  field::PutWide(record + field::kHelpFileOffset, field::kHelpFileChars, u"");
}

// 0 when the program started, 1 when not; nothing is shown either way.
int32_t StartEntryProgram(const Entry& entry) {
  auto program = ce::Utf16ToUtf8(entry.program);
  if (!program) return 1;
  return ce::StartProcessDetached(ce::MapTerminalPath(*program)) ? 0 : 1;
}

}  // namespace
}  // namespace quorlincpl

extern "C" int32_t CPlApplet(void* /*controlPanelWindow*/, uint32_t message, intptr_t param1,
                             intptr_t param2) {
  using namespace quorlincpl;
  switch (message) {
    case cpanel::kCplInit:
      return 1;
    case cpanel::kCplGetCount:
      return static_cast<int32_t>(kEntries.size());
    case cpanel::kCplNewInquire: {
      const Entry* entry = EntryAt(param1);
      if (entry == nullptr) return 0;
      if (param2 == 0) return 1;
      FillInquiry(*entry, reinterpret_cast<uint8_t*>(param2));
      return 0;
    }
    case cpanel::kCplDblClk: {
      // The control panel only passes indices it was told about; anything else is refused.
      const Entry* entry = EntryAt(param1);
      return entry == nullptr ? 1 : StartEntryProgram(*entry);
    }
    default:
      return 0;
  }
}

CQuorlinCPL& CQuorlinCPL::operator=(const CQuorlinCPL& /*other*/) { return *this; }
