#pragma once
// A large buffer that reads as zeros and takes memory only where it is written. The system's
// fresh pages are zeros already, so calloc clears none of them, where `new T[n]()` writes
// every byte and makes the whole buffer resident at once: a message buffer of a megabyte that
// a transfer uses 50 kB of would cost the process the whole megabyte.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace ce {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

template <typename T>
using ZeroedBuffer = std::unique_ptr<T[], FreeDeleter>;

// `count` zeroed elements; throws std::bad_alloc as new does when there is no memory for them.
template <typename T>
ZeroedBuffer<T> MakeZeroedBuffer(size_t count) {
  static_assert(std::is_trivial_v<T>, "calloc makes no objects");
  void* p = std::calloc(count == 0 ? 1 : count, sizeof(T));
  if (p == nullptr) throw std::bad_alloc();
  return ZeroedBuffer<T>(static_cast<T*>(p));
}

}  // namespace ce
