/*
 * Two parallel arrays are kept packed, with the first count_ slots live, so the linear searches
 * and CloseAll need not step over gaps.
 */
#include "open_object_table.h"

#include "terminal_file_system.h"

namespace qdx {

bool OpenObjectTable::Add(uint32_t handle, ObjectKind kind) {
  if (count_ == kCapacity) return false;
  handles_[count_] = handle;
  kinds_[count_] = kind;
  ++count_;
  return true;
}

bool OpenObjectTable::Lookup(uint32_t handle, ObjectKind kind) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (handles_[i] == handle && kinds_[i] == kind) return true;
  }
  return false;
}

bool OpenObjectTable::Remove(uint32_t handle) {
  for (uint32_t i = 0; i < count_; ++i) {
    if (handles_[i] != handle) continue;
    --count_;
    // With handles 5, 6, 7 and 5 removed, count_ drops to 2 and 7 moves into slot 0, leaving 7, 6.
    // When the removed entry is the last one, there is nothing to move.
    if (i != count_) {
      handles_[i] = handles_[count_];
      kinds_[i] = kinds_[count_];
    }
    handles_[count_] = 0;
    kinds_[count_] = ObjectKind::None;
    return true;
  }
  return false;
}

void OpenObjectTable::CloseAll(TerminalFileSystem& files) {
  for (uint32_t i = 0; i < count_; ++i) {
    if (kinds_[i] == ObjectKind::File) files.CloseFile(handles_[i]);
    else if (kinds_[i] == ObjectKind::Search) files.FindClose(handles_[i]);
  }
  Clear();
}

void OpenObjectTable::Clear() {
  count_ = 0;
  for (size_t i = 0; i < kCapacity; ++i) {
    handles_[i] = 0;
    kinds_[i] = ObjectKind::None;
  }
}

}  // namespace qdx
