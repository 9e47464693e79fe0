/*
 * Opens the Remote API library with the dynamic loader and finds its entry points by name. The
 * object owns the loader handle, and destroying it closes the library, so function pointers taken
 * from it must not be used after that.
 */
#include "installer/rapi_library.h"

#include <dlfcn.h>

namespace installer {

std::unique_ptr<RapiLibrary> RapiLibrary::LoadFile(const std::string& file, std::string* error) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) *error = dlerror();
    return nullptr;
  }
  return std::unique_ptr<RapiLibrary>(new RapiLibrary(handle));
}

std::unique_ptr<RapiLibrary> RapiLibrary::Load(const std::filesystem::path& exeDir, std::string* error) {
  std::error_code ec;
  std::filesystem::path beside = exeDir / kRapiLibraryName;
  // A file that exists but does not load is no final failure: the bare name is tried next, and if
  // that fails too, its message replaces the first.
  if (std::filesystem::exists(beside, ec)) {
    if (auto library = LoadFile(beside.string(), error)) return library;
  }
  return LoadFile(kRapiLibraryName, error);
}

RapiLibrary::~RapiLibrary() { dlclose(handle_); }

void* RapiLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace installer
