#include "library_binder.h"

#include <dlfcn.h>

#include <cstdio>

namespace qdx::host {

const char* LibraryBinder::BuildCopyUnless(bool pathGiven) {
#ifdef QDX_CE_BUILD_LIBRARY
  if (!pathGiven) return QDX_CE_BUILD_LIBRARY;
#endif
  (void)pathGiven;
  return nullptr;
}

// RTLD_NOW makes unresolved functions fail the load here rather than at a later call.
LibraryBinder::LibraryBinder(const std::string& path, const char* fallback)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr && fallback != nullptr) handle_ = dlopen(fallback, RTLD_NOW | RTLD_LOCAL);
  // dlerror names the last failure: the fallback's when it was tried.
  if (handle_ == nullptr) std::fprintf(stderr, "qdx-host: cannot load %s: %s\n", path.c_str(), dlerror());
}

LibraryBinder::~LibraryBinder() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* LibraryBinder::Find(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void LibraryBinder::SayLacks(const char* name) {
  std::fprintf(stderr, "qdx-host: the library lacks %s\n", name);
}

}  // namespace qdx::host
