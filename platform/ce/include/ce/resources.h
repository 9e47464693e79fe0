#pragma once
// Resources compiled into a module: a string table and small palette icons, looked up by
// numeric id as the terminal's resource loader does.

#include <cstdint>
#include <span>
#include <string_view>

namespace ce {

constexpr uint16_t kLanguageEnglishUs = 1033;

struct StringResource {
  uint32_t id;
  uint16_t language;
  std::u16string_view text;
};

struct PaletteEntry {
  char key;
  uint32_t argb;
};

// A picture drawn as text: one palette key per pixel, row by row.
struct IconResource {
  uint32_t id;
  uint16_t width;
  uint16_t height;
  std::string_view pixels;  // width * height keys
  std::span<const PaletteEntry> palette;
};

struct ResourceModule {
  std::span<const StringResource> strings;
  std::span<const IconResource> icons;
};

// Opaque 32-bit icon handle; all ones means none.
using IconHandle = uint32_t;
constexpr IconHandle kNoIcon = 0xFFFFFFFFu;

// Copies string `id` of `language` into buffer[0..capacity), truncated to capacity - 1
// characters and always terminated when capacity > 0. Returns the characters copied,
// 0 when there is no such string.
int LoadStringW(const ResourceModule& module, uint32_t id, char16_t* buffer, int capacity,
                uint16_t language = kLanguageEnglishUs);

// The text of string `id`, or an empty view.
std::u16string_view FindString(const ResourceModule& module, uint32_t id,
                               uint16_t language = kLanguageEnglishUs);

// A handle for icon `id`, the same one at every call; kNoIcon when the module has none.
// Thread-safe.
IconHandle LoadIcon(const ResourceModule& module, uint32_t id);

// The picture behind a handle from LoadIcon, or null for an unknown handle. Thread-safe.
const IconResource* ResolveIcon(IconHandle handle);

// ARGB of pixel (x, y); 0 (transparent) outside the picture or for a key not in the palette.
uint32_t IconPixel(const IconResource& icon, int x, int y);

}  // namespace ce
