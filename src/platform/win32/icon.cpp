#include "platform/icon.h"

#include <windows.h>

#include <span>

#include "platform/win32/resources.h"

namespace talvane::platform {
namespace {

std::span<const std::uint8_t> resource_bytes(const wchar_t* name, const wchar_t* type) {
  const HMODULE self = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(self, name, type);
  if (!found) return {};
  const HGLOBAL loaded = LoadResource(self, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const std::uint8_t*>(bytes), SizeofResource(self, found)};
}

// An icon group lists its images: a 6-byte header with the count, then 14 bytes per image with
// the width (0 for 256) first and the image's resource identifier last.
constexpr std::size_t kGroupHeader = 6;
constexpr std::size_t kGroupEntry = 14;

}  // namespace

std::vector<std::uint8_t> application_icon() {
  const auto group = resource_bytes(MAKEINTRESOURCEW(win32::kIconGroup), RT_GROUP_ICON);
  if (group.size() < kGroupHeader) return {};
  const std::size_t count = group[4] | (group[5] << 8);
  if (group.size() < kGroupHeader + count * kGroupEntry) return {};
  int largest = 0;
  WORD image = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto* entry = group.data() + kGroupHeader + i * kGroupEntry;
    const int width = entry[0] == 0 ? 256 : entry[0];
    if (width > largest) {
      largest = width;
      image = static_cast<WORD>(entry[12] | (entry[13] << 8));
    }
  }
  // The images are stored as PNG, which is what the window shell takes.
  const auto bytes = resource_bytes(MAKEINTRESOURCEW(image), RT_ICON);
  return {bytes.begin(), bytes.end()};
}

}  // namespace talvane::platform
