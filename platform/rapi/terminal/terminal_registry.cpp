// The terminal's registry calls: key handles belong to the session that opened them. Each
// answers its LONG error code as its result and as its last error.

#include "rapi/rapi.h"
#include "terminal.h"

namespace rapi::terminal {
namespace {

// Registry calls resolve the caller's key to a path string, then hand that path to registry_,
// which does the actual work. An open key is thus just a path kept under a session handle. The
// calls hold mutex_ throughout and carry one code, rc, from step to step, so the first failure
// skips the remaining steps and becomes the answer.
wire::ResultAnswer Rc(uint32_t rc) { return {rc, rc}; }

}  // namespace

// Expects mutex_ to be held. Predefined roots are tried first and need no open handle; other
// values must be a registry key in this session's table. A handle of another kind is as invalid as
// an unknown one, and `path` is left alone on failure.
uint32_t Terminal::KeyPath(uint32_t session, uint32_t hkey, std::string* path) {
  if (auto root = Registry::RootKey(hkey)) {
    *path = *root;
    return kErrorSuccess;
  }
  Object* object = handles_.Find(session, hkey);
  RegistryKey* key = object == nullptr ? nullptr : std::get_if<RegistryKey>(object);
  if (key == nullptr) return kErrorInvalidHandle;
  *path = key->path;
  return kErrorSuccess;
}

wire::RegOpenKeyAnswer Terminal::RegOpenKey(uint32_t session, uint32_t parent, const Units& subKey) {
  ce::MutexLock lock(mutex_);
  std::string parentPath, path;
  uint32_t rc = KeyPath(session, parent, &parentPath);
  // Room is tested before the key is opened, so the Add below has a slot to use.
  if (rc == kErrorSuccess && !handles_.Room(session)) rc = kErrorTooManyOpenFiles;
  if (rc == kErrorSuccess) rc = registry_.OpenKey(parentPath, subKey, &path);
  // Add runs only on success, so a failed open takes up no handle and answers key 0.
  return {rc, rc, rc == kErrorSuccess ? handles_.Add(session, RegistryKey{path}) : 0};
}

wire::RegCreateKeyAnswer Terminal::RegCreateKey(uint32_t session, uint32_t parent, const Units& subKey) {
  ce::MutexLock lock(mutex_);
  std::string parentPath, path;
  uint32_t disposition = 0;
  uint32_t rc = KeyPath(session, parent, &parentPath);
  // Room first: a key made must come with its handle.
  if (rc == kErrorSuccess && !handles_.Room(session)) rc = kErrorTooManyOpenFiles;
  if (rc == kErrorSuccess) rc = registry_.CreateKey(parentPath, subKey, &path, &disposition);
  // Returning here keeps Add from running for a failed call, and both the handle and the
  // disposition are answered as 0.
  if (rc != kErrorSuccess) return {rc, rc, 0, 0};
  return {rc, rc, handles_.Add(session, RegistryKey{path}), disposition};
}

wire::ResultAnswer Terminal::RegSetValue(uint32_t session, uint32_t key, const Units& name, uint32_t type,
                                         std::span<const uint8_t> data) {
  ce::MutexLock lock(mutex_);
  std::string path;
  uint32_t rc = KeyPath(session, key, &path);
  if (rc == kErrorSuccess) rc = registry_.SetValue(path, name, type, {data.begin(), data.end()});
  return Rc(rc);
}

wire::ResultAnswer Terminal::RegQueryValue(uint32_t session, uint32_t key, const Units& name, FoundValue* value) {
  ce::MutexLock lock(mutex_);
  std::string path;
  uint32_t rc = KeyPath(session, key, &path);
  if (rc == kErrorSuccess) rc = registry_.QueryValue(path, name, &value->type, &value->data);
  // The name reported is the one the caller asked for, spelled as given, and it is set only when
  // the query succeeded.
  if (rc == kErrorSuccess) value->name = name;
  return Rc(rc);
}

wire::ResultAnswer Terminal::RegEnumKey(uint32_t session, uint32_t key, uint32_t index, Units* name) {
  ce::MutexLock lock(mutex_);
  std::string path;
  uint32_t rc = KeyPath(session, key, &path);
  // No cursor is kept between calls: the caller's index alone picks the subkey, and the code
  // registry_ returns for it is passed on.
  if (rc == kErrorSuccess) rc = registry_.EnumKey(path, index, name);
  return Rc(rc);
}

wire::ResultAnswer Terminal::RegEnumValue(uint32_t session, uint32_t key, uint32_t index, FoundValue* value) {
  ce::MutexLock lock(mutex_);
  std::string path;
  uint32_t rc = KeyPath(session, key, &path);
  if (rc == kErrorSuccess) rc = registry_.EnumValue(path, index, &value->name, &value->type, &value->data);
  return Rc(rc);
}

wire::ResultAnswer Terminal::RegDeleteKey(uint32_t session, uint32_t key, const Units& subKey) {
  ce::MutexLock lock(mutex_);
  std::string path;
  uint32_t rc = KeyPath(session, key, &path);
  // Only registry_ is changed. Handles already open stay in the table with their paths, and later
  // calls through them go to registry_ with that path again.
  if (rc == kErrorSuccess) rc = registry_.DeleteKey(path, subKey);
  return Rc(rc);
}

wire::ResultAnswer Terminal::RegDeleteValue(uint32_t session, uint32_t key, const Units& name) {
  ce::MutexLock lock(mutex_);
  std::string path;
  uint32_t rc = KeyPath(session, key, &path);
  if (rc == kErrorSuccess) rc = registry_.DeleteValue(path, name);
  return Rc(rc);
}

wire::ResultAnswer Terminal::RegCloseKey(uint32_t session, uint32_t key) {
  ce::MutexLock lock(mutex_);
  Object* object = handles_.Find(session, key);
  // Being in the table is not enough: a file or search handle passed here is refused and stays
  // open. A second close of the same key finds nothing and answers invalid handle.
  bool open = object != nullptr && std::holds_alternative<RegistryKey>(*object);
  if (open) handles_.Remove(session, key);
  return Rc(open ? kErrorSuccess : kErrorInvalidHandle);
}

}  // namespace rapi::terminal
