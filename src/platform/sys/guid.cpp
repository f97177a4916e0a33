/*
 * Creates random GUIDs and converts them to and from the braced, dashed text form. Printing gives
 * upper-case digits, while parsing takes either case.
 */
#include "platform/sys/guid.h"

#include <random>

namespace platform {
namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false on any non-hex character.
template <typename T>
bool ReadHex(std::u16string_view text, size_t pos, int digits, T& out) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int h = HexValue(text[pos + i]);
    if (h < 0) return false;
    // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 31. The caller has
    // checked the length.
    v = (v << 4) | static_cast<uint64_t>(h);
  }
  out = static_cast<T>(v);
  return true;
}

}  // namespace

GUID NewGuid() {
  thread_local std::random_device device;
  GUID g;
  uint32_t words[4];
  for (auto& w : words) w = device();
  std::memcpy(&g, words, sizeof g);
  // Marks the GUID as version 4 (random): 0xABCD becomes 0x4BCD.
  g.Data3 = static_cast<uint16_t>((g.Data3 & 0x0FFF) | 0x4000);
  // Sets the top two bits to the standard variant, binary 10: 0xFF becomes 0xBF.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

std::string GuidToUtf8(const GUID& g) {
  // 38 characters and the terminating null.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::string(buf, 38);
}

std::u16string GuidToString(const GUID& g) {
  const std::string s = GuidToUtf8(g);
  return std::u16string(s.begin(), s.end());
}

bool GuidFromString(std::u16string_view t, GUID& out) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (t.size() != 38 || t[0] != u'{' || t[37] != u'}' || t[9] != u'-' || t[14] != u'-' || t[19] != u'-' ||
      t[24] != u'-')
    return false;
  // Filled locally so that a failed parse leaves `out` unchanged.
  GUID g;
  if (!ReadHex(t, 1, 8, g.Data1) || !ReadHex(t, 10, 4, g.Data2) || !ReadHex(t, 15, 4, g.Data3)) return false;
  // Start of each byte's two digits; the jump from 22 to 25 steps over the dash at 24.
  static constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i)
    if (!ReadHex(t, kBytePos[i], 2, g.Data4[i])) return false;
  out = g;
  return true;
}

}  // namespace platform
