/*
 * Checks the text form of GUIDs in both directions: parsing accepts either case, writing gives
 * upper case in braces, and a failed parse leaves its target as it was.
 */
#include <gtest/gtest.h>

#include "platform/sys/guid.h"

namespace {

TEST(Guid, RegistryFormRoundTrip) {
  GUID g;
  ASSERT_TRUE(platform::GuidFromString(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}", g));
  EXPECT_EQ(g.Data1, 0x6B29FC40u);
  EXPECT_EQ(g.Data2, 0xCA47);
  EXPECT_EQ(g.Data3, 0x1067);
  // Data4 holds the last two groups byte by byte in text order, from B3 to DA.
  EXPECT_EQ(g.Data4[0], 0xB3);
  EXPECT_EQ(g.Data4[7], 0xDA);
  EXPECT_EQ(platform::GuidToString(g), u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");

  GUID lower;
  ASSERT_TRUE(platform::GuidFromString(u"{6b29fc40-ca47-1067-b31d-00dd010662da}", lower));
  EXPECT_EQ(lower, g);
}

TEST(Guid, MalformedTextLeavesTargetUnchanged) {
  // In turn: empty, no braces, no closing brace, an extra character, a wrong separator, and a
  // digit that is not hexadecimal.
  const char16_t* bad[] = {
      u"",
      u"6B29FC40-CA47-1067-B31D-00DD010662DA",
      u"{6B29FC40-CA47-1067-B31D-00DD010662DA",
      u"{6B29FC40-CA47-1067-B31D-00DD010662DAX}",
      u"{6B29FC40+CA47-1067-B31D-00DD010662DA}",
      u"{6B29FC4G-CA47-1067-B31D-00DD010662DA}",
  };
  for (const char16_t* text : bad) {
    // A fresh value as the target makes even a partial write show up in the comparison.
    GUID g = platform::NewGuid();
    const GUID before = g;
    EXPECT_FALSE(platform::GuidFromString(text, g)) << platform::GuidToUtf8(before);
    EXPECT_EQ(g, before);
  }
}

TEST(Guid, NewGuidsDifferAndRoundTrip) {
  const GUID a = platform::NewGuid(), b = platform::NewGuid();
  EXPECT_NE(a, b);
  GUID back;
  ASSERT_TRUE(platform::GuidFromString(platform::GuidToString(a), back));
  EXPECT_EQ(back, a);
}

}  // namespace
