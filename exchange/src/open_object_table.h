#pragma once
// The files and searches that the peer opened on one connection, so that whatever it leaves
// open is closed when the connection ends. At most 100; live entries are always the first
// count ones.

#include <cstddef>
#include <cstdint>

namespace qdx {

class TerminalFileSystem;

enum class ObjectKind : uint8_t { None = 0, File = 1, Search = 2 };

class OpenObjectTable {
 public:
  static constexpr size_t kCapacity = 100;

  // False when the table is full.
  bool Add(uint32_t handle, ObjectKind kind);
  bool Lookup(uint32_t handle, ObjectKind kind) const;
  // The last live entry takes the place of the removed one.
  bool Remove(uint32_t handle);
  // Closes every live entry by its kind, in position order, and empties the table.
  void CloseAll(TerminalFileSystem& files);
  void Clear();

  size_t count() const { return count_; }
  uint32_t handle(size_t i) const { return handles_[i]; }
  ObjectKind kind(size_t i) const { return kinds_[i]; }

 private:
  uint32_t handles_[kCapacity] = {};
  ObjectKind kinds_[kCapacity] = {};
  uint32_t count_ = 0;
};

}  // namespace qdx
