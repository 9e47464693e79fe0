/*
 * Loads an applet library and passes every request through its single entry point as a numbered
 * message. The calls have a fixed order: Load binds the entry point, Start initialises the applet
 * and stores the entry count, and then Inquire and Open may be used. Finish undoes Start, and the
 * destructor runs it before unloading.
 */
#include "cpanel/applet_host.h"

#include <dlfcn.h>

#include <array>

#include "ce/code_page.h"
#include "cpanel/cpl.h"

namespace cpanel {
namespace {

std::string Utf8OrMarked(const std::u16string& text) {
  return ce::Utf16ToUtf8(text).value_or("<invalid text>");
}

}  // namespace

AppletHost::~AppletHost() {
  // Finish calls into the library, so it must come before dlclose.
  Finish();
  if (library_ != nullptr) dlclose(library_);
}

bool AppletHost::Load(const std::string& libraryPath, std::string* error) {
  // RTLD_NOW makes unresolved functions fail here, with a message, and not at a later call into
  // the applet.
  library_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    *error = "cannot load " + libraryPath + ": " + dlerror();
    return false;
  }
  proc_ = dlsym(library_, kEntryPointName);
  if (proc_ == nullptr) {
    *error = libraryPath + " is not a control-panel applet: it has no " + kEntryPointName;
    return false;
  }
  return true;
}

int32_t AppletHost::Send(uint32_t message, intptr_t param1, intptr_t param2) {
  // The pointer is not checked, so a successful Load must come first.
  return reinterpret_cast<CplAppletProc>(proc_)(nullptr, message, param1, param2);
}

bool AppletHost::Start(std::string* error) {
  if (Send(kCplInit) == 0) {
    *error = "the applet refused to initialise";
    return false;
  }
  // Set only once the applet has accepted, so one that refused gets no stop or exit messages.
  started_ = true;
  count_ = Send(kCplGetCount);
  if (count_ < 0) count_ = 0;
  return true;
}

std::optional<EntryInfo> AppletHost::Inquire(int index) {
  // Zeroed so that an applet which returns 0 without filling the record leaves size 0 and is
  // turned down by the size check.
  std::array<uint8_t, inquiry::kRecordSize> record{};
  if (Send(kCplNewInquire, index, reinterpret_cast<intptr_t>(record.data())) != 0) {
    return std::nullopt;
  }
  if (inquiry::GetLE32(record.data() + inquiry::kSizeOffset) != inquiry::kRecordSize) {
    return std::nullopt;
  }
  EntryInfo info;
  info.appData = inquiry::GetLE32(record.data() + inquiry::kAppDataOffset);
  info.icon = inquiry::GetLE32(record.data() + inquiry::kIconOffset);
  info.name = Utf8OrMarked(inquiry::GetWide(record.data() + inquiry::kNameOffset,
                                            inquiry::kNameChars));
  info.description = Utf8OrMarked(inquiry::GetWide(record.data() + inquiry::kInfoOffset,
                                                   inquiry::kInfoChars));
  return info;
}

int32_t AppletHost::Open(int index) { return Send(kCplDblClk, index); }

void AppletHost::Finish() {
  if (!started_) return;
  // Cleared first, so the destructor's call after an explicit Finish does nothing.
  started_ = false;
  for (int i = 0; i < count_; ++i) Send(kCplStop, i);
  Send(kCplExit);
}

}  // namespace cpanel
