#pragma once
// The exchange library loaded by name at run time and its entry points bound by name, as a host
// on the terminal binds them. Unloaded when the binder ends.

#include <string>

namespace qdx::host {

class LibraryBinder {
 public:
  // Loads PATH, else FALLBACK when one is given; when neither loads, says so on standard error
  // ("qdx-host: cannot load PATH: CAUSE").
  explicit LibraryBinder(const std::string& path, const char* fallback = nullptr);
  // The fallback for a PATH the user did not name: the build's own copy (a sanitizer's dlopen
  // does not search this program's run path); none for a PATH given on the command line.
  static const char* BuildCopyUnless(bool pathGiven);
  ~LibraryBinder();
  LibraryBinder(const LibraryBinder&) = delete;
  LibraryBinder& operator=(const LibraryBinder&) = delete;

  bool loaded() const { return handle_ != nullptr; }

  // The entry point NAME, or nullptr.
  void* Find(const char* name) const;

  // Binds NAME into OUT, declared as the entry point is (decltype(&SetPortNum)); false after
  // "qdx-host: the library lacks NAME" when the library has no such entry point.
  template <typename F>
  bool Bind(const char* name, F* out) const {
    *out = reinterpret_cast<F>(Find(name));
    if (*out == nullptr) SayLacks(name);
    return *out != nullptr;
  }

 private:
  static void SayLacks(const char* name);

  void* handle_;
};

}  // namespace qdx::host
