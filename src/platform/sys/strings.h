#pragma once
// Text of the player: UTF-16 code units, as archives store it and as the original's 16-bit wide
// strings held it (wchar_t is 32 bits here, so it is not used for stored text).
#include <filesystem>
#include <string>
#include <string_view>

using qvk_string = std::u16string;

namespace platform {

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);
// UTF-8 to UTF-16; malformed sequences become U+FFFD. (Strict conversion lives with its callers.)
std::u16string Utf16FromUtf8(std::string_view text);

// A stored path (either separator, as Windows accepts both) as a path of this file system.
std::filesystem::path PathFromWide(std::u16string_view text);
// A path of this file system as stored text; the separators stay as they are.
std::u16string WideFromPath(const std::filesystem::path& path);

// Lower-cases A-Z only, the way the original's case folding of file names behaved for ASCII.
char16_t AsciiLower(char16_t c);

}  // namespace platform
