// The terminal's registry requests: key handles belong to the session that opened them.

#include "rapi/rapi.h"
#include "terminal.h"

namespace rapi::terminal {
namespace {

void Answer(wire::Writer& out, uint32_t rc) {
  out.U32(rc);
  out.U32(rc);
}

}  // namespace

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

void Terminal::RegOpenKey(uint32_t session, wire::Reader& in, wire::Writer& out) {
  uint32_t parent = in.U32();
  std::u16string sub = in.String();
  std::string parentPath, path;
  uint32_t rc = !in.ok() ? kErrorInvalidParameter : KeyPath(session, parent, &parentPath);
  if (rc == kErrorSuccess && !handles_.Room(session)) rc = kErrorTooManyOpenFiles;
  if (rc == kErrorSuccess) rc = registry_.OpenKey(parentPath, sub, &path);
  Answer(out, rc);
  out.U32(rc == kErrorSuccess ? handles_.Add(session, RegistryKey{path}) : 0);
}

void Terminal::RegCreateKey(uint32_t session, wire::Reader& in, wire::Writer& out) {
  uint32_t parent = in.U32();
  std::u16string sub = in.String();
  in.String();  // class text: kept by nobody
  std::string parentPath, path;
  uint32_t disposition = 0;
  uint32_t rc = !in.ok() ? kErrorInvalidParameter : KeyPath(session, parent, &parentPath);
  // Room first: a key made must come with its handle.
  if (rc == kErrorSuccess && !handles_.Room(session)) rc = kErrorTooManyOpenFiles;
  if (rc == kErrorSuccess) rc = registry_.CreateKey(parentPath, sub, &path, &disposition);
  Answer(out, rc);
  out.U32(rc == kErrorSuccess ? handles_.Add(session, RegistryKey{path}) : 0);
  out.U32(rc == kErrorSuccess ? disposition : 0);
}

void Terminal::RegSetValue(uint32_t session, wire::Reader& in, wire::Writer& out) {
  uint32_t key = in.U32();
  std::u16string name = in.String();
  uint32_t type = in.U32();
  auto blob = in.Blob();
  std::string path;
  uint32_t rc = !in.ok() ? kErrorInvalidParameter : KeyPath(session, key, &path);
  if (rc == kErrorSuccess) rc = registry_.SetValue(path, name, type, {blob.begin(), blob.end()});
  Answer(out, rc);
}

void Terminal::RegCloseKey(uint32_t session, wire::Reader& in, wire::Writer& out) {
  uint32_t key = in.U32();
  Object* object = handles_.Find(session, key);
  bool open = in.ok() && object != nullptr && std::holds_alternative<RegistryKey>(*object);
  if (open) handles_.Remove(session, key);
  Answer(out, open ? kErrorSuccess : kErrorInvalidHandle);
}

}  // namespace rapi::terminal
