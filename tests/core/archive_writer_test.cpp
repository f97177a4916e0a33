// The archive writer against hand-written bytes (so that writer and reader cannot share a mistake),
// and values written by it read back through both sources.
#include <gtest/gtest.h>

#include "archive_writer/archive_writer.h"
#include "core/archive_test_util.h"
#include "platform/sys/crt_rand.h"

namespace {

using namespace archive_test;
using archive_writer::ArchiveWriter;

// Each table row runs a small lambda on a fresh writer and compares the whole output with bytes
// spelled out by hand. The next test sends random values through one writer and reads them back
// from memory and from a file. The last gives malformed text to the guid reader. Plain values go
// out without tags or padding, so reads must follow the order of the writes exactly.
TEST(ArchiveWriter, EncodingsMatchHandWrittenBytes) {
  struct Case {
    const char* what;
    void (*write)(ArchiveWriter&);
    Bytes expected;
  };
  // A wide string is the markers, a count, then two bytes per character. Counts up to 254 take one
  // byte. 255 is written as the escape 0xFF and a two-byte count, FF 00. 65535 would look like an
  // escape in two bytes, so FF and FF FF are followed by a four-byte count. The rows at 254, 255
  // and 65535 sit on these edges.
  const std::vector<Case> cases = {
      {"wide IMG", [](ArchiveWriter& w) { w.WString(u"IMG"); }, Cat({kMarkers, {3}, U16le(u"IMG")})},
      {"empty wide", [](ArchiveWriter& w) { w.WString(u""); }, Cat({kMarkers, {0}})},
      {"wide 254", [](ArchiveWriter& w) { w.WString(qvk_string(254, u'a')); },
       Cat({kMarkers, {254}, U16le(qvk_string(254, u'a'))})},
      {"wide 255", [](ArchiveWriter& w) { w.WString(qvk_string(255, u'a')); },
       Cat({kMarkers, {0xFF, 0xFF, 0x00}, U16le(qvk_string(255, u'a'))})},
      {"wide 65535", [](ArchiveWriter& w) { w.WString(qvk_string(65535, u'a')); },
       Cat({kMarkers, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}, U16le(qvk_string(65535, u'a'))})},
      {"narrow", [](ArchiveWriter& w) { w.NarrowString("ab"); }, Bytes{2, 'a', 'b'}},
      {"class header", [](ArchiveWriter& w) { w.ClassHeader(u"Q", 2); }, Cat({kMarkers, {1, 'Q', 0, 2, 0, 0, 0}})},
      {"values",
       [](ArchiveWriter& w) {
         w.ULong(0x01020304)
             .Int(-2)
             .Short(0x0A0B)
             .UChar(0xCC)
             .Bool(true)
             .Bool(false)
             .Float(-2.0f)
             .Int64(-1)
             .Pair(1, 2);
       },
       Cat({{4, 3, 2, 1},
            {0xFE, 0xFF, 0xFF, 0xFF},
            {0x0B, 0x0A},
            {0xCC},
            {1},
            {0},
            {0, 0, 0, 0xC0},
            Bytes(8, 0xFF),
            {1, 0, 0, 0, 2, 0, 0, 0}})},
      {"byte blob",
       [](ArchiveWriter& w) {
         ByteBlob b;
         b.data = {5, 6};
         b.name = u"n";
         w.Blob(b);
       },
       Cat({{2, 0, 0, 0, 5, 6}, kMarkers, {1, 'n', 0}})},
      {"file blob",
       [](ArchiveWriter& w) {
         // The embedded data and its name stay unset here, yet still take space: a zero four-byte
         // size and an empty wide string after the module name.
         FileBlob b;
         b.resourceId = 0x0102;
         b.moduleName = u"m";
         w.Blob(b);
       },
       Cat({{2, 1, 0, 0}, kMarkers, {1, 'm', 0}, {0, 0, 0, 0}, kMarkers, {0}})},
      {"guid",
       [](ArchiveWriter& w) {
         // The last eight bytes print in order with a dash after the second. 32 digits, four
         // dashes and two braces make the count of 38.
         GUID g{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
         w.Guid(g);
       },
       Cat({kMarkers, {38}, U16le(u"{00112233-4455-6677-8899-AABBCCDDEEFF}")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveWriter w;
    c.write(w);
    EXPECT_EQ(w.Data(), c.expected);
  }
}

TEST(ArchiveWriter, RandomValuesReadBackThroughBothSources) {
  platform::SRand(17);
  ArchiveWriter w;
  struct Expected {
    uint32_t u;
    int32_t i;
    float f;
    int64_t i64;
    qvk_string text;
    ByteBlob blob;
    GUID guid;
  };
  std::vector<Expected> expected;
  for (int n = 0; n < 50; ++n) {
    Expected e;
    e.u = static_cast<uint32_t>(platform::Rand()) * 131071u;
    e.i = -platform::Rand();
    e.f = platform::RandUnit() * 1000.0f - 500.0f;
    // The shift leaves the low 33 bits zero, so a reader that lost the high half would return 0
    // for every value.
    e.i64 = int64_t{platform::Rand()} << 33;
    // Lengths below 600 fall on both sides of 255, where the count outgrows its single byte.
    e.text = qvk_string(static_cast<size_t>(platform::Rand() % 600), static_cast<char16_t>(1 + platform::Rand()));
    e.blob.data = std::vector<uint8_t>(static_cast<size_t>(platform::Rand() % 40), static_cast<uint8_t>(n));
    e.blob.name = u"blob" + qvk_string(1, static_cast<char16_t>(u'a' + n % 26));
    e.guid = platform::NewGuid();
    w.ULong(e.u).Int(e.i).Float(e.f).Int64(e.i64).WString(e.text).Blob(e.blob).Guid(e.guid);
    expected.push_back(e);
  }
  for (SourceKind kind : {SourceKind::Memory, SourceKind::File}) {
    SCOPED_TRACE(SourceName(kind));
    ArchiveOver over(w.Data(), kind);
    for (const Expected& e : expected) {
      Expected got;
      over.stream().ReadULong(got.u);
      over.stream().ReadInt(got.i);
      over.stream().ReadFloat(got.f);
      over.stream().ReadInt64(got.i64);
      over.stream().ReadWString(got.text);
      over.stream().ReadByteBlob(got.blob);
      ReadGuid(over.archive(), got.guid);
      // ASSERT rather than EXPECT: after one misread record the later ones start at the wrong
      // byte, and their failures would say nothing.
      ASSERT_EQ(got.u, e.u);
      ASSERT_EQ(got.i, e.i);
      ASSERT_EQ(got.f, e.f);
      ASSERT_EQ(got.i64, e.i64);
      ASSERT_EQ(got.text, e.text);
      ASSERT_EQ(got.blob, e.blob);
      ASSERT_EQ(got.guid, e.guid);
    }
    EXPECT_FALSE(over.stream().Failed());
    EXPECT_EQ(over.buffer().Remaining(), 0u);
  }
}

// The last two texts are near misses: one is a digit short, the other has the right length but
// ends in G, which is no hex digit.
TEST(ArchiveWriter, TextThatIsNotAGuidReadsAsTheNullGuid) {
  for (const char16_t* text :
       {u"", u"not a guid", u"{00112233-4455-6677-8899-AABBCCDDEEF}", u"{00112233-4455-6677-8899-AABBCCDDEEFG}"}) {
    SCOPED_TRACE(platform::Utf8FromUtf16(text));
    ArchiveWriter w;
    w.WString(text);
    ArchiveOver over(w.Data(), SourceKind::Memory);
    // Starts out non-null, so a reader that merely left the target alone would fail the check.
    GUID g = platform::NewGuid();
    ReadGuid(over.archive(), g);
    EXPECT_EQ(g, GUID_NULL);
  }
}

}  // namespace
