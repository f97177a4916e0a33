// The archive stream over both sources: string, blob and value encodings from hand-written bytes,
// sticky failure at the end of the data, and lengths that the data cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "core/archive_test_util.h"

namespace {

using namespace archive_test;

class ArchiveSources : public ::testing::TestWithParam<SourceKind> {};
INSTANTIATE_TEST_SUITE_P(Both, ArchiveSources, ::testing::Values(SourceKind::Memory, SourceKind::File),
                         [](const auto& info) { return std::string(SourceName(info.param)); });

struct WideCase {
  const char* what;
  Bytes bytes;
  qvk_string expected;  // the target starts as u"abc"
  uint64_t consumed;
  bool failed;
};

TEST_P(ArchiveSources, WideStringsDecodeAndConsumeTheirBytes) {
  const qvk_string units300(300, u'x');
  const std::vector<WideCase> cases = {
      {"IMG", Cat({kMarkers, {3}, U16le(u"IMG")}), u"IMG", 10, false},
      {"foreign markers", Cat({{0x00, 0x11, 0x22}, {3}, U16le(u"IMG")}), u"IMG", 10, false},
      {"NUL cuts the text", Cat({kMarkers, {5}, U16le(u"ab"), {0, 0}, U16le(u"cd")}), u"ab", 14, false},
      {"16-bit length", Cat({kMarkers, {0xFF}, Le<uint16_t>(300), U16le(units300)}), units300, 606, false},
      {"32-bit length", Cat({kMarkers, {0xFF, 0xFF, 0xFF}, Le<uint32_t>(2), U16le(u"hi")}), u"hi", 14, false},
      {"zero length keeps target", Cat({kMarkers, {0}}), u"abc", 4, false},
      {"254 is a one-byte length", Cat({kMarkers, {254}, U16le(qvk_string(254, u'y'))}), qvk_string(254, u'y'),
       512, false},
      {"characters cut short", Cat({kMarkers, {5}, U16le(u"ab")}), u"abc", 0, true},
      {"header cut short", Cat({kMarkers, {0xFF, 0x01}}), u"abc", 0, true},
      {"32-bit length beyond the data", Cat({kMarkers, {0xFF, 0xFF, 0xFF}, Le<uint32_t>(0xFFFFFFFF), U16le(u"x")}),
       u"abc", 0, true},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveOver over(c.bytes, GetParam());
    qvk_string target = u"abc";
    over.stream().ReadWString(target);
    EXPECT_EQ(target, c.expected);
    EXPECT_EQ(over.stream().Failed(), c.failed);
    if (!c.failed) {
      EXPECT_EQ(over.Consumed(), c.consumed);
    }
  }
}

TEST_P(ArchiveSources, NarrowStringsUseTheHeaderWithoutMarkers) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string expected;  // the target starts as "abc"
    bool failed;
  };
  const std::vector<Case> cases = {
      {"plain", {3, 'I', 'M', 'G', 0x77}, "IMG", false},
      {"zero length empties", {0, 0x77}, "", false},
      {"NUL cuts", {4, 'a', 0, 'b', 'c', 0x77}, "a", false},
      {"16-bit length", Cat({{0xFF}, Le<uint16_t>(2), {'h', 'i', 0x77}}), "hi", false},
      {"too long", {9, 'a'}, "abc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveOver over(c.bytes, GetParam());
    std::string target = "abc";
    over.stream().ReadString(target);
    EXPECT_EQ(target, c.expected);
    EXPECT_EQ(over.stream().Failed(), c.failed);
    if (!c.failed) {
      // The narrow string advances past its bytes, whichever the source: the next byte is 0x77.
      uint8_t next = 0;
      over.stream().ReadUChar(next);
      EXPECT_EQ(next, 0x77);
    }
  }
}

TEST_P(ArchiveSources, ValuesReadLittleEndianInTheirSizes) {
  const Bytes bytes = Cat({Le<uint32_t>(0xA1B2C3D4),
                           Le<int32_t>(-7),
                           Le<uint16_t>(0xBEEF),
                           {0x5A},
                           {1},
                           {2},
                           Le<float>(1.5f),
                           Le<int64_t>(-1234567890123),
                           Le<uint64_t>(0x0102030405060708),
                           Le<uint32_t>(11),
                           Le<uint32_t>(22),
                           Le<uint32_t>(99),
                           {9, 8, 7}});
  ArchiveOver over(bytes, GetParam());
  DS_IOF_Virtual& s = over.stream();
  uint32_t ulong = 0, uint = 0;
  int32_t i = 0;
  uint16_t sh = 0;
  uint8_t uc = 0, raw[3] = {};
  bool b1 = false, b2 = false;
  float f = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  ArchivePair pair{};
  s.ReadULong(ulong);
  s.ReadInt(i);
  s.ReadShort(sh);
  s.ReadUChar(uc);
  s.ReadBool(b1);
  s.ReadBool(b2);
  s.ReadFloat(f);
  s.ReadInt64(i64);
  s.Read8Bytes(u64);
  s.ReadPair(pair);
  s.ReadUInt(uint);
  s.ReadBytes(3, raw);
  EXPECT_EQ(ulong, 0xA1B2C3D4u);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(sh, 0xBEEF);
  EXPECT_EQ(uc, 0x5A);
  EXPECT_TRUE(b1);
  EXPECT_TRUE(b2);  // any byte but 0 is true
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(i64, -1234567890123);
  EXPECT_EQ(u64, 0x0102030405060708u);
  EXPECT_EQ(pair, ArchivePair(11, 22));
  EXPECT_EQ(uint, 99u);
  EXPECT_EQ(raw[0], 9);
  EXPECT_EQ(raw[2], 7);
  EXPECT_FALSE(s.Failed());
  EXPECT_EQ(over.buffer().Remaining(), 0u);
}

TEST_P(ArchiveSources, AReadPastTheEndStoresNothingThenOrLater) {
  // Six bytes: a u32 fits, the next u32 does not, and a u16 that would fit is not read either.
  ArchiveOver over(Cat({Le<uint32_t>(5), {0x34, 0x12}}), GetParam());
  DS_IOF_Virtual& s = over.stream();
  uint32_t first = 0, second = 77;
  uint16_t third = 88;
  qvk_string text = u"keep";
  ByteBlob blob;
  blob.name = u"blob";
  s.ReadULong(first);
  s.ReadULong(second);
  s.ReadShort(third);
  s.ReadWString(text);
  s.ReadByteBlob(blob);
  EXPECT_EQ(first, 5u);
  EXPECT_EQ(second, 77u);
  EXPECT_EQ(third, 88);
  EXPECT_EQ(text, u"keep");
  EXPECT_EQ(blob.name, u"blob");
  EXPECT_TRUE(s.Failed());
}

TEST_P(ArchiveSources, BlobsReadSizeBytesAndName) {
  const Bytes bytes = Cat({Le<uint32_t>(0),
                           kMarkers,
                           {1},
                           U16le(u"e"),  // empty blob
                           Le<uint32_t>(3),
                           {1, 2, 3},
                           kMarkers,
                           {2},
                           U16le(u"ab"),  // three bytes
                           Le<uint32_t>(107),
                           kMarkers,
                           {3},
                           U16le(u"m.d"),  // file blob
                           Le<uint32_t>(1),
                           {9},
                           kMarkers,
                           {1},
                           U16le(u"f")});
  ArchiveOver over(bytes, GetParam());
  ByteBlob empty, three;
  three.data = {7, 7, 7, 7, 7};  // replaced, not kept
  FileBlob file;
  over.stream().ReadByteBlob(empty);
  over.stream().ReadByteBlob(three);
  over.stream().ReadFileBlob(file);
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.name, u"e");
  EXPECT_EQ(three.data, (Bytes{1, 2, 3}));
  EXPECT_EQ(three.name, u"ab");
  EXPECT_EQ(file.resourceId, 107u);
  EXPECT_EQ(file.moduleName, u"m.d");
  EXPECT_EQ(file.data, Bytes{9});
  EXPECT_EQ(file.name, u"f");
  EXPECT_FALSE(over.stream().Failed());
  EXPECT_EQ(over.buffer().Remaining(), 0u);
}

// A blob of StoredBytes::kLeftInFileBytes or more read from a file stays there: reading goes on past it, and its
// bytes are read when they are loaded; from memory it is copied. What follows reads as it would, and the bytes
// of a record read (ReadSince) are likewise where they lie.
TEST_P(ArchiveSources, LargeBlobsOfAFileStayInIt) {
  Bytes big(StoredBytes::kLeftInFileBytes);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);
  const Bytes bytes = Cat({Le<uint32_t>(static_cast<uint32_t>(big.size())), big, kMarkers, {1}, U16le(u"b"),
                           Le<uint32_t>(5), kMarkers, {1}, U16le(u"m"),
                           Le<uint32_t>(static_cast<uint32_t>(big.size())), big, kMarkers, {1}, U16le(u"f"),
                           Le<uint32_t>(42)});
  ArchiveOver over(bytes, GetParam());
  ByteBlob blob;
  FileBlob file;
  uint32_t after = 0;
  over.stream().ReadByteBlob(blob);
  over.stream().ReadFileBlob(file);
  over.stream().ReadULong(after);
  EXPECT_FALSE(over.stream().Failed());
  EXPECT_EQ(after, 42u);
  EXPECT_EQ(blob.name, u"b");
  EXPECT_EQ(file.name, u"f");
  EXPECT_EQ(file.moduleName, u"m");
  EXPECT_EQ(file.resourceId, 5u);
  const bool fromFile = GetParam() == SourceKind::File;
  for (const StoredBytes* stored : {&blob.data, &file.data}) {
    EXPECT_EQ(stored->InFile(), fromFile);
    EXPECT_EQ(stored->Size(), big.size());
    const std::optional<SharedBytes> loaded = stored->Load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(std::ranges::equal(loaded->Span(), big));
  }
  if (fromFile) {
    EXPECT_EQ(blob.data.Offset(), 4u);
  }
  const std::optional<StoredBytes> whole = over.stream().ReadSince(0);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->InFile(), fromFile);
  EXPECT_EQ(*whole, StoredBytes(bytes));
}

TEST_P(ArchiveSources, SizesAndCountsBeyondTheDataFailWithoutAllocating) {
  // Each declares far more than the few bytes that follow; none may allocate for it (the sanitizer
  // build would abort on a multi-gigabyte request).
  struct Case {
    const char* what;
    Bytes bytes;
    void (*read)(DS_IOF_Archive&);
  };
  const std::vector<Case> cases = {
      {"blob size", Cat({Le<uint32_t>(0xFFFFFFF0), {1, 2}}),
       [](DS_IOF_Archive& a) {
         ByteBlob b;
         a.stream->ReadByteBlob(b);
         EXPECT_TRUE(b.Empty());
       }},
      {"ulong vector count", Cat({Le<uint32_t>(0xFFFFFFFF), Le<uint32_t>(1)}),
       [](DS_IOF_Archive& a) {
         std::vector<uint32_t> v = {5};
         ReadULongVector(a, v);
         EXPECT_TRUE(v.empty());
       }},
      {"file blob list count", Cat({Le<uint32_t>(0x40000000), Le<uint32_t>(1)}),
       [](DS_IOF_Archive& a) {
         std::vector<FileBlob> list;
         a.ReadFileBlobList(list);
         EXPECT_TRUE(list.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveOver over(c.bytes, GetParam());
    c.read(over.archive());
    EXPECT_TRUE(over.stream().Failed());
  }
}

TEST(ArchiveStream, ASourceThatIsNeitherOpenNorSetLeavesTargetsUnchanged) {
  ResourceBuffer closed;
  DS_IOF_Archive archive(&closed);
  uint32_t value = 42;
  qvk_string text = u"abc";
  archive.stream->ReadULong(value);
  archive.stream->ReadWString(text);
  EXPECT_EQ(value, 42u);
  EXPECT_EQ(text, u"abc");
  EXPECT_TRUE(archive.stream->Failed());
  EXPECT_FALSE(closed.OpenFile(std::filesystem::path("/nonexistent/dir/project.qtz")));
}

TEST(ArchiveStream, ParseArchiveStringReportsConsumedBytes) {
  qvk_string target = u"old";
  EXPECT_EQ(ParseArchiveString(Cat({kMarkers, {3}, U16le(u"IMG"), {0xEE}}), target), 10u);
  EXPECT_EQ(target, u"IMG");
  EXPECT_EQ(ParseArchiveString(Cat({kMarkers, {0}}), target), 4u);
  EXPECT_EQ(target, u"IMG");
  EXPECT_EQ(ParseArchiveString(Cat({kMarkers, {4}, U16le(u"ab")}), target), 0u);  // block too short
  EXPECT_EQ(target, u"IMG");
}

TEST(ArchiveStream, BufferLevelReadsForLoaders) {
  const Bytes bytes = Cat({Le<int32_t>(-3),
                           kMarkers,
                           {2},
                           U16le(u"ok"),
                           Le<uint32_t>(2),
                           Le<uint32_t>(10),
                           Le<uint32_t>(20),
                           Le<uint32_t>(1000)});
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  int32_t i = 0;
  qvk_string s;
  std::vector<uint32_t> v = {1, 2, 3, 4};
  buffer.ReadInt32(i);
  buffer.ReadWideString(s);
  buffer.ReadUIntVector(v);
  EXPECT_EQ(i, -3);
  EXPECT_EQ(s, u"ok");
  EXPECT_EQ(v, (std::vector<uint32_t>{10, 20}));
  buffer.ReadUIntVector(v);  // count 1000, four bytes left
  EXPECT_TRUE(buffer.Failed());
  EXPECT_EQ(v, (std::vector<uint32_t>{10, 20}));
}

TEST(ArchiveStream, ReadULongVectorEmptiesFirstAndReadsItsCount) {
  const Bytes bytes = Cat({Le<uint32_t>(0), Le<uint32_t>(2), Le<uint32_t>(7), Le<uint32_t>(8)});
  ArchiveOver over(bytes, SourceKind::Memory);
  std::vector<uint32_t> v = {1, 2, 3};
  ReadULongVector(over.archive(), v);
  EXPECT_TRUE(v.empty());
  ReadULongVector(over.archive(), v);
  EXPECT_EQ(v, (std::vector<uint32_t>{7, 8}));
}

}  // namespace
