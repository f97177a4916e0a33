/*
 * Checks three kinds of text helper: conversion of UTF-8 to UTF-16, taking the file name and
 * extension off a path, and a printf-like formatter for UTF-16 text. They report trouble
 * differently. The conversion throws on malformed input, while the formatter returns an empty
 * string for a bad format or a mismatched argument, which a caller cannot tell from a result that
 * is rightly empty.
 */
#include "core/string_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(WideFromUtf8, ConvertsWellFormedText) {
  EXPECT_EQ(WideFromUtf8("QVK_SoftCircleTex"), u"QVK_SoftCircleTex");
  EXPECT_EQ(WideFromUtf8("caf\xC3\xA9 \xE2\x82\xAC"), u"caf\u00E9 \u20AC");
  EXPECT_EQ(WideFromUtf8("\xF0\x9F\x98\x80"), u"\U0001F600");  // a surrogate pair
  EXPECT_EQ(WideFromUtf8("a\xEF\xBF\xBD"), u"a\uFFFD");        // a well-formed replacement character
  EXPECT_EQ(WideFromUtf8(""), u"");
  // The cast makes this a null character pointer rather than a bare nullptr; null converts like
  // empty text and does not throw.
  EXPECT_EQ(WideFromUtf8(static_cast<const char*>(nullptr)), u"");
  EXPECT_EQ(WideFromUtf8(std::string("ab")), u"ab");
}

// The last row pairs with the well-formed U+FFFD in the test above: a genuine replacement
// character in the text must neither count as an error nor hide one that follows it.
TEST(WideFromUtf8, RejectsMalformedText) {
  const char* malformed[] = {
      "\xC3",              // truncated
      "ab\xE2\x82",        // truncated at the end
      "\x80",              // stray continuation byte
      "\xC3\x28",          // bad continuation byte
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",              // invalid lead byte
      "\xEF\xBF\xBD\xC3",  // well-formed U+FFFD, then a truncated sequence
  };
  for (const char* text : malformed) EXPECT_THROW(WideFromUtf8(text), std::range_error) << text;
}

// The extension runs from the last dot of the file name and includes that dot, so "trailing."
// yields a lone dot. Both slash kinds end a folder, and a path that ends in one has no file name.
// Only the extension is lowered; the file name keeps its case.
TEST(FileNameParts, ExtensionAndFileName) {
  struct Case {
    std::u16string_view path, extension, fileName;
  } cases[] = {
      {u"Intro.MP3", u".mp3", u"Intro.MP3"},
      {u"noext", u"", u"noext"},
      {u"a.b.Txt", u".txt", u"a.b.Txt"},
      {u"C:\\music\\song.ogg", u".ogg", u"song.ogg"},
      {u"C:\\Shows\\Demo.QYZ", u".qyz", u"Demo.QYZ"},
      {u"C:\\a.b\\song", u"", u"song"},  // a dot in a folder name is no extension
      {u"C:\\music\\", u"", u""},
      {u"/tmp/x/track.FLAC", u".flac", u"track.FLAC"},
      {u"\u00C4X.\u00C4BC", u".\u00C4bc", u"\u00C4X.\u00C4BC"},  // only A-Z are lowered
      {u"", u"", u""},
      {u"trailing.", u".", u"trailing."},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(GetLowerCaseExtension(k.path), k.extension) << platform::Utf8FromUtf16(k.path);
    EXPECT_EQ(FileNameFromPath(k.path), k.fileName) << platform::Utf8FromUtf16(k.path);
  }
}

TEST(FormatWString, FormatsLikeWidePrintf) {
  const qvk_string name = u"Wave";
  EXPECT_EQ(FormatWString(u"Segment %02d", 4), u"Segment 04");
  EXPECT_EQ(FormatWString(u"Segment %02d", 123), u"Segment 123");
  // %s takes UTF-16 text and %S narrow text, which is decoded as UTF-8: the two bytes C3 A9 come
  // out as one character.
  EXPECT_EQ(FormatWString(u"%s/%s=%S", name, u"\u00E9t\u00E9", "\xC3\xA9"), u"Wave/\u00E9t\u00E9=\u00E9");
  // In %5.2s the precision first cuts xyz to xy, then the width pads it on the left to five.
  EXPECT_EQ(FormatWString(u"[%-5s][%5.2s][%ls][%hs]", u"ab", u"xyz", u"w", "n"), u"[ab   ][   xy][w][n]");
  EXPECT_EQ(FormatWString(u"%5.2f|%-4d|%+d|%e", 3.14159, 7, 5, 1500.0), u" 3.14|7   |+5|1.500000e+03");
  EXPECT_EQ(FormatWString(u"%x %X %o %u", 255, 0xABCu, 8, 42u), u"ff ABC 10 42");
  EXPECT_EQ(FormatWString(u"%x %d %u", -1, 4294967295u, -1), u"ffffffff -1 4294967295");  // 32-bit by default
  // The length prefix cuts the argument down: %hd keeps 70000 − 65536 = 4464 and %hhu keeps 300 −
  // 256 = 44.
  EXPECT_EQ(FormatWString(u"%lld %I64d %llx %hd %hhu", int64_t{-5000000000}, int64_t{1} << 40,
                          uint64_t{0x123456789}, 70000, 300),
            u"-5000000000 1099511627776 123456789 4464 44");
  EXPECT_EQ(FormatWString(u"%c%c%C", u'\u00E9', 'x', 'y'), u"\u00E9xy");
  // Each * takes its number from the arguments, ahead of the value it formats. 2.25 is exact in
  // binary, so one decimal is a tie, which goes to the even digit: 2.2.
  EXPECT_EQ(FormatWString(u"%*d|%-*d|%.*f", 4, 7, 3, 8, 1, 2.25), u"   7|8  |2.2");
  EXPECT_EQ(FormatWString(u"100%% %s", static_cast<const char16_t*>(nullptr)), u"100% (null)");
  EXPECT_EQ(FormatWString(u"plain"), u"plain");
  EXPECT_EQ(FormatWString(u"%g", 0.5f), u"0.5");
}

TEST(FormatWString, EmptyOnNullFormatErrorsOrNothingToSay) {
  EXPECT_EQ(FormatWString(nullptr), u"");
  EXPECT_EQ(FormatWString(nullptr, 3), u"");
  EXPECT_EQ(FormatWString(u""), u"");
  EXPECT_EQ(FormatWString(u"%d"), u"") << "missing argument";
  // Argument types are checked against the conversion, so a mismatch gives up the whole result
  // instead of reinterpreting the bits.
  EXPECT_EQ(FormatWString(u"%d", 1.5), u"") << "a real for an integer";
  EXPECT_EQ(FormatWString(u"%f", 2), u"") << "an integer for a real";
  EXPECT_EQ(FormatWString(u"%s", 3), u"") << "a number for text";
  EXPECT_EQ(FormatWString(u"%S", u"wide"), u"") << "wide text for narrow";
  EXPECT_EQ(FormatWString(u"%n", 0), u"");
  EXPECT_EQ(FormatWString(u"%q", 0), u"");
  EXPECT_EQ(FormatWString(u"abc%"), u"") << "a lone % at the end";
  EXPECT_EQ(FormatWString(u"%99999999d", 1), u"") << "absurd width";
  EXPECT_EQ(FormatWString(u"a%cb", 0), u"a") << "the text stops at its first NUL";
}

}  // namespace
