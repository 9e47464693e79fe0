/*
 * Keeps the PIN and settings file name in fixed buffers and runs device selection as a sequence of
 * named host operations. With no host function registered every operation yields 0, so selection
 * ends before discovery.
 */
#include "bluetooth_setup.h"

#include <fcntl.h>

#include <cstring>
#include <string>

#include "ce/terminal_path.h"
#include "ce/unique_fd.h"

namespace qdx {
namespace {

inline constexpr char kAlreadyConfigured[] = "Connection is already configured. Continue?";
inline constexpr char kConfigured[] = "Connection is configured.";
constexpr intptr_t kDiscoveryNumber = 10;

// Cuts what does not fit instead of writing past the buffer.
void CopyCut(char* buffer, size_t size, const char* text) {
  // For the 100-byte PIN buffer, a 120-character text gives length 99 and the zero lands in
  // pin[99].
  size_t length = strnlen(text, size - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

bool SettingsFileExists(const char* name) {
  std::string path = ce::MapTerminalPath(name);
  return ce::UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC)).valid();
}

intptr_t Word(const char* text) { return reinterpret_cast<intptr_t>(text); }

}  // namespace

const char* BluetoothSettings::SetPin(const char* text) {
  CopyCut(pin, sizeof pin, text != nullptr ? text : "");
  return pin;
}

const char* BluetoothSettings::SetFile(const char* text) {
  CopyCut(file, sizeof file, text != nullptr && *text != '\0' ? text : kDefaultBluetoothFile);
  return file;
}

BluetoothSettings& ProcessBluetoothSettings() {
  static BluetoothSettings settings;
  return settings;
}

int AskHost(const HostCallbacks& callbacks, const char* operation, intptr_t first,
            intptr_t second) {
  return callbacks.mainP != nullptr ? callbacks.mainP(operation, first, second) : 0;
}

int32_t SelectQDXDevice(const HostCallbacks& callbacks) {
  // The question is put only when the file exists; an answer of 0 returns before the stack is
  // opened, so nothing needs closing.
  if (SettingsFileExists(kDefaultBluetoothFile) &&
      AskHost(callbacks, bt_op::kConfirmMessage, Word(kAlreadyConfigured)) == 0) {
    return 0;
  }
  if (AskHost(callbacks, bt_op::kOpen) == 0) return 0;
  int found = AskHost(callbacks, bt_op::kDiscovery, kDiscoveryNumber, Word(kDefaultBluetoothFile));
  // Only a result of 1 brings the message; whatever discovery gave, the opened stack is closed and
  // 1 is returned.
  if (found == 1) AskHost(callbacks, bt_op::kMessage, Word(kConfigured));
  AskHost(callbacks, bt_op::kClose);
  return 1;
}

}  // namespace qdx
