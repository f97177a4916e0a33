/*
 * Checks exact results of converting text between UTF-8 and UTF-16, malformed input included, and
 * of turning stored wide paths into filesystem paths.
 */
#include <gtest/gtest.h>

#include "platform/sys/strings.h"

namespace {

TEST(Strings, Utf8AndUtf16RoundTrip) {
  // Needs two-, three- and four-byte UTF-8 sequences; the last of these is a surrogate pair in
  // UTF-16.
  const std::u16string text = u"Ünïcode \u4E2D \U0001F600 end";
  EXPECT_EQ(platform::Utf16FromUtf8(platform::Utf8FromUtf16(text)), text);
}

TEST(Strings, MalformedInputBecomesReplacementCharacter) {
  EXPECT_EQ(platform::Utf16FromUtf8("a\xC3"), u"a\uFFFD");          // truncated sequence
  // Both bytes together give one replacement character, not one each.
  EXPECT_EQ(platform::Utf16FromUtf8("\xC0\xAF"), u"\uFFFD");        // overlong
  EXPECT_EQ(platform::Utf16FromUtf8("\xED\xA0\x80x"), u"\uFFFDx");  // encoded surrogate
  EXPECT_EQ(platform::Utf8FromUtf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Strings, StoredPathsAcceptBackslashes) {
  EXPECT_EQ(platform::PathFromWide(u"C:\\media\\song.ogg").generic_string(), "C:/media/song.ogg");
  EXPECT_EQ(platform::PathFromWide(u"dir/file.png").filename().string(), "file.png");
}

}  // namespace
