#pragma once
// Loads a control-panel applet and talks to it the way the control panel does.

#include <cstdint>
#include <optional>
#include <string>

namespace cpanel {

struct EntryInfo {
  uint32_t appData = 0;  // by convention the entry's icon id
  uint32_t icon = 0;     // the applet's opaque icon handle
  std::string name;      // UTF-8
  std::string description;
};

// Owns the loaded library; one thread at a time.
class AppletHost {
 public:
  AppletHost() = default;
  ~AppletHost();
  AppletHost(const AppletHost&) = delete;
  AppletHost& operator=(const AppletHost&) = delete;

  // Loads the library and binds its entry point; on failure `*error` says why.
  bool Load(const std::string& libraryPath, std::string* error);

  // Initialise, then count; false (with `*error`) when the applet refuses to initialise.
  bool Start(std::string* error);
  int EntryCount() const { return count_; }

  // Inquire entry `index` with the wide-character record; nullopt when the applet does not fill it.
  std::optional<EntryInfo> Inquire(int index);

  // The applet's result for opening entry `index`: 0 started, non-zero not.
  int32_t Open(int index);

  // Stop for every entry, then exit; done by the destructor too.
  void Finish();

 private:
  int32_t Send(uint32_t message, intptr_t param1 = 0, intptr_t param2 = 0);

  void* library_ = nullptr;
  void* proc_ = nullptr;
  int count_ = 0;
  bool started_ = false;
};

}  // namespace cpanel
