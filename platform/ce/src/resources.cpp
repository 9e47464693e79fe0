/*
 * Looks up strings and icons in a module's resource tables and reads single icon pixels. LoadIcon
 * turns an icon into a small number through a process-wide table guarded by a mutex, and
 * ResolveIcon turns it back. The table stores pointers into the module's icons, so these must stay
 * in place while their handles are in use.
 */
#include "ce/resources.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace ce {
namespace {

std::mutex& IconTableLock() {
  static std::mutex lock;
  return lock;
}

// Handle h refers to entry h - 1; entries are never removed, so handles stay valid.
std::vector<const IconResource*>& IconTable() {
  static std::vector<const IconResource*> table;
  return table;
}

}  // namespace

// The language must match exactly; there is no fallback to another one, and a missing string gives
// an empty view.
std::u16string_view FindString(const ResourceModule& module, uint32_t id, uint16_t language) {
  for (const StringResource& s : module.strings) {
    if (s.id == id && s.language == language) return s.text;
  }
  return {};
}

int LoadStringW(const ResourceModule& module, uint32_t id, char16_t* buffer, int capacity,
                uint16_t language) {
  if (buffer == nullptr || capacity <= 0) return 0;
  std::u16string_view text = FindString(module, id, language);
  // One place is kept for the terminator: "Hello" with capacity 4 stores "Hel" and returns 3.
  size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.begin(), count, buffer);
  buffer[count] = u'\0';
  return static_cast<int>(count);
}

IconHandle LoadIcon(const ResourceModule& module, uint32_t id) {
  auto found = std::find_if(module.icons.begin(), module.icons.end(),
                            [id](const IconResource& icon) { return icon.id == id; });
  if (found == module.icons.end()) return kNoIcon;
  std::lock_guard<std::mutex> guard(IconTableLock());
  auto& table = IconTable();
  // Icons are compared by address, so loading the same one again yields the same handle.
  auto known = std::find(table.begin(), table.end(), &*found);
  if (known == table.end()) known = table.insert(table.end(), &*found);
  return static_cast<IconHandle>(known - table.begin() + 1);
}

const IconResource* ResolveIcon(IconHandle handle) {
  std::lock_guard<std::mutex> guard(IconTableLock());
  const auto& table = IconTable();
  if (handle == 0 || handle > table.size()) return nullptr;
  return table[handle - 1];
}

uint32_t IconPixel(const IconResource& icon, int x, int y) {
  if (x < 0 || y < 0 || x >= icon.width || y >= icon.height) return 0;
  size_t index = static_cast<size_t>(y) * icon.width + static_cast<size_t>(x);
  // The pixel data may be shorter than width times height; the missing pixels read as 0.
  if (index >= icon.pixels.size()) return 0;
  char key = icon.pixels[index];
  for (const PaletteEntry& entry : icon.palette) {
    if (entry.key == key) return entry.argb;
  }
  return 0;
}

}  // namespace ce
