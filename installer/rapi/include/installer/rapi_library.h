#pragma once
// The Remote API library, loaded once at start-up and bound by entry-point name.

#include <filesystem>
#include <memory>
#include <string>

namespace installer {

inline constexpr const char* kRapiLibraryName = "librapi.so";

// Where entry points are looked up by name.
class RapiModule {
 public:
  virtual ~RapiModule() = default;
  // The entry point `name`, or null when the module lacks it.
  virtual void* Symbol(const char* name) const = 0;
};

class RapiLibrary : public RapiModule {
 public:
  // The library beside the executable in `exeDir` first, then by name on the system's
  // library path. Null with `*error` when neither loads.
  static std::unique_ptr<RapiLibrary> Load(const std::filesystem::path& exeDir, std::string* error);
  // Exactly this file (or name).
  static std::unique_ptr<RapiLibrary> LoadFile(const std::string& file, std::string* error);

  ~RapiLibrary() override;
  RapiLibrary(const RapiLibrary&) = delete;
  RapiLibrary& operator=(const RapiLibrary&) = delete;

  void* Symbol(const char* name) const override;

 private:
  explicit RapiLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace installer
