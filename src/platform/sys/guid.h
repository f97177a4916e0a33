#pragma once
// The 128-bit identifier of scene objects, images and device-losable objects, with the registry
// text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" that archives store.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
  // Byte order of the in-memory layout, as memcmp-based comparisons order GUIDs.
  friend bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
static_assert(sizeof(GUID) == 16);

inline constexpr GUID GUID_NULL{};

namespace platform {

// A fresh random GUID (version 4 layout), drawn from the operating system's entropy.
GUID NewGuid();

// The 38-character registry form, upper-case hex, with braces.
std::u16string GuidToString(const GUID& guid);
std::string GuidToUtf8(const GUID& guid);

// Parses the registry form (braces required, hex digits of either case). Returns false and leaves
// `out` unchanged when the text is not exactly one GUID.
bool GuidFromString(std::u16string_view text, GUID& out);

}  // namespace platform

template <>
struct std::hash<GUID> {
  size_t operator()(const GUID& g) const noexcept {
    uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};
