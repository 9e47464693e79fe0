#pragma once
// The handles a terminal gives out: opaque 32-bit values (never 0, never all ones), each owned
// by the connection that got it and usable by it alone, at most `capPerOwner` per connection,
// all of a connection's handles gone when it ends. Knows nothing of the wire or of what a
// handle stands for.
//
// Not thread-safe; the terminal holds its lock around every call.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

namespace rapi::terminal {

template <typename Object>
class HandleTable {
 public:
  explicit HandleTable(size_t capPerOwner, uint32_t firstHandle = 0x10000)
      : cap_(capPerOwner), last_(firstHandle - 1) {}

  // Whether `owner` may get `count` more handles.
  bool Room(uint32_t owner, size_t count = 1) const {
    auto held = counts_.find(owner);
    return (held == counts_.end() ? 0 : held->second) + count <= cap_;
  }

  // A new handle for `object`; 0 when `owner` holds its cap already.
  uint32_t Add(uint32_t owner, Object object) {
    if (!Room(owner)) return 0;
    do {
      ++last_;
    } while (last_ == 0 || last_ == 0xFFFFFFFFu || entries_.count(last_));
    entries_.emplace(last_, Entry{owner, std::move(object)});
    ++counts_[owner];
    return last_;
  }

  // The object behind `handle` when `owner` holds it; null otherwise.
  Object* Find(uint32_t owner, uint32_t handle) {
    auto it = entries_.find(handle);
    return it == entries_.end() || it->second.owner != owner ? nullptr : &it->second.object;
  }

  // Removes `handle` when `owner` holds it; the object, for the caller to end.
  bool Remove(uint32_t owner, uint32_t handle, Object* removed = nullptr) {
    auto it = entries_.find(handle);
    if (it == entries_.end() || it->second.owner != owner) return false;
    if (removed != nullptr) *removed = std::move(it->second.object);
    entries_.erase(it);
    if (--counts_[owner] == 0) counts_.erase(owner);
    return true;
  }

  // Removes every handle of `owner`.
  void RemoveOwner(uint32_t owner) {
    std::erase_if(entries_, [&](const auto& entry) { return entry.second.owner == owner; });
    counts_.erase(owner);
  }

  // Calls `visit(object)` for every handle of every owner.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const auto& [handle, entry] : entries_) visit(entry.object);
  }

 private:
  struct Entry {
    uint32_t owner;
    Object object;
  };
  size_t cap_;
  uint32_t last_;
  std::map<uint32_t, Entry> entries_;
  std::map<uint32_t, size_t> counts_;
};

}  // namespace rapi::terminal
