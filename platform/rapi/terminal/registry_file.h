#pragma once
// Where the simulated terminal's registry lives between starts: one text file in its root,
// rewritten whole on every change (written beside itself as NAME.new, flushed to the disk,
// renamed into place), so a crash or a full disk leaves the old file or the new one, never half.
//
// RegistryStore is the seam: the registry saves through it, and a test's store may fail.

#include <string>
#include <string_view>

namespace rapi::terminal {

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  // Keeps `text` in place of what was kept; false when it could not be kept whole, and then
  // what was kept before is still there.
  virtual bool Save(std::string_view text) = 0;
};

class RegistryFile : public RegistryStore {
 public:
  explicit RegistryFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  // The file's text into `*text` ("" when there is no file). False with `*error` (one line
  // naming the file) when it is there but no regular file, or cannot be read.
  bool Load(std::string* text, std::string* error) const;
  bool Save(std::string_view text) override;

 private:
  std::string path_;
};

}  // namespace rapi::terminal
