// The archive stream over both sources: string, blob and value encodings from hand-written bytes,
// sticky failure at the end of the data, and lengths that the data cannot hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/archive_test_util.h"
#include "platform/module/kept_file.h"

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
  const Bytes bytes = Cat({Le<uint32_t>(static_cast<uint32_t>(big.size())),
                           big,
                           kMarkers,
                           {1},
                           U16le(u"b"),
                           Le<uint32_t>(5),
                           kMarkers,
                           {1},
                           U16le(u"m"),
                           Le<uint32_t>(static_cast<uint32_t>(big.size())),
                           big,
                           kMarkers,
                           {1},
                           U16le(u"f"),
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

// A file of `bytes` in the temporary folder, removed with this.
class TemporaryFile {
 public:
  explicit TemporaryFile(const Bytes& bytes) {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("tessaroll_region_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".bin");
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~TemporaryFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What a record of each kind of value holds: a small value, a string longer than the reader reads ahead at once
// (read straight into its target), a blob large enough to stay in the file, and a long vector of values.
struct RecordValues {
  uint32_t first = 0;
  qvk_string text;
  ByteBlob blob;
  std::vector<uint32_t> values;
  uint32_t last = 0;
};
RecordValues ReadRecordValues(ResourceBuffer& buffer) {
  RecordValues read;
  buffer.ReadValue(read.first);
  buffer.ReadWideString(read.text);
  buffer.ReadByteBlob(read.blob);
  buffer.ReadUIntVector(read.values);
  buffer.ReadValue(read.last);
  return read;
}

// A record read again from where it lies in the file (a slide built again from its record, at any place in the
// file): every value reads as it read the first time, a blob that stays in the file keeps its place in the file
// and its bytes, and the record ends where it ended, though the file goes on. So too for a record within that
// record.
TEST(ArchiveStream, ARecordReadAgainFromItsPlaceInTheFileReadsAsItDid) {
  const qvk_string text(ResourceBuffer::kReadAheadBytes / 2 + 700, u'w');  // read straight into its target
  Bytes blob(StoredBytes::kLeftInFileBytes + 300);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 13 + 5);
  std::vector<uint32_t> values(ResourceBuffer::kReadAheadBytes / 4 + 500);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>(i * 7919);
  Bytes valueBytes(values.size() * 4);
  std::memcpy(valueBytes.data(), values.data(), valueBytes.size());
  const Bytes record = Cat({Le<uint32_t>(42),
                            kMarkers,
                            {0xFF},
                            Le<uint16_t>(static_cast<uint16_t>(text.size())),
                            U16le(text),
                            Le<uint32_t>(static_cast<uint32_t>(blob.size())),
                            blob,
                            kMarkers,
                            {1},
                            U16le(u"b"),
                            Le<uint32_t>(static_cast<uint32_t>(values.size())),
                            valueBytes,
                            Le<uint32_t>(99)});
  // Other bytes before and after it: its place is not the file's start, nor its end the file's.
  const Bytes before(ResourceBuffer::kReadAheadBytes + 333, 0xAB), after(5000, 0xCD);
  const TemporaryFile file(Cat({before, record, after}));
  ResourceBuffer whole;
  ASSERT_TRUE(whole.OpenFile(file.path()));
  Bytes skipped(before.size());
  ASSERT_TRUE(whole.Read(skipped.data(), skipped.size()));
  const RecordValues first = ReadRecordValues(whole);
  ASSERT_FALSE(whole.Failed());
  ASSERT_EQ(first.first, 42u);
  ASSERT_EQ(first.text, text);
  ASSERT_EQ(first.values, values);
  ASSERT_EQ(first.last, 99u);
  ASSERT_TRUE(first.blob.data.InFile());
  EXPECT_EQ(first.blob.data.Offset(), before.size() + 4 + 3 + 3 + text.size() * 2 + 4);
  const std::optional<StoredBytes> kept = whole.ReadSince(before.size());
  ASSERT_TRUE(kept && kept->InFile());
  EXPECT_EQ(kept->Offset(), before.size());
  EXPECT_EQ(kept->Size(), record.size());

  // Read again from its place, twice (a second pass), and a part of it from that part's place in it.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ResourceBuffer again;
    again.SetSource(*kept);
    const RecordValues read = ReadRecordValues(again);
    EXPECT_FALSE(again.Failed());
    EXPECT_EQ(read.first, 42u);
    EXPECT_EQ(read.text, text);
    EXPECT_EQ(read.values, values);
    EXPECT_EQ(read.last, 99u);
    EXPECT_EQ(read.blob.name, u"b");
    ASSERT_TRUE(read.blob.data.InFile());
    EXPECT_EQ(read.blob.data.Offset(), first.blob.data.Offset());
    const std::optional<SharedBytes> bytes = read.blob.data.Load();
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(std::ranges::equal(bytes->Span(), blob));
    EXPECT_EQ(again.Remaining(), 0u);
    const std::optional<StoredBytes> itself = again.ReadSince(0);
    ASSERT_TRUE(itself && itself->InFile());
    EXPECT_EQ(itself->Offset(), kept->Offset());
    EXPECT_EQ(itself->Size(), kept->Size());
    uint8_t past = 0;
    EXPECT_FALSE(again.Read(&past, 1)) << "the record ends where it ended";
  }
  ResourceBuffer again;
  again.SetSource(*kept);
  uint32_t value = 0;
  again.ReadValue(value);
  const uint64_t textStart = again.Position();
  qvk_string read;
  again.ReadWideString(read);
  const std::optional<StoredBytes> textRecord = again.ReadSince(textStart);
  ASSERT_TRUE(textRecord && textRecord->InFile());
  EXPECT_EQ(textRecord->Offset(), before.size() + 4);
  ResourceBuffer inner;
  inner.SetSource(*textRecord);
  qvk_string innerText;
  inner.ReadWideString(innerText);
  EXPECT_EQ(innerText, text);
  EXPECT_EQ(inner.Remaining(), 0u);
}

// A file cut short after it was opened, within a value being read: the read fails (the system's short answer is no
// part of it), the target keeps what it held, and the reason is an input error. Long values are read straight into
// their targets, short ones through the bytes read ahead; both give nothing of what they got.
TEST(ArchiveStream, AReadThatTheFileCutShortUnderItAnswersFailsAndStoresNothing) {
  // Longer than the bytes read ahead with the header before them, and cut short beyond those.
  const size_t kLong = ResourceBuffer::kReadAheadBytes + 4000;
  const size_t kCutInBody = ResourceBuffer::kReadAheadBytes + 2000;
  const qvk_string longText(kLong / 2, u'q');
  const std::string longNarrow(kLong, 'n');
  std::vector<uint32_t> longValues(kLong / 4, 0x01020304u);
  Bytes longValueBytes(longValues.size() * 4);
  std::memcpy(longValueBytes.data(), longValues.data(), longValueBytes.size());
  const Bytes narrowBytes(longNarrow.begin(), longNarrow.end());
  const struct Row {
    const char* what;
    Bytes bytes;
    size_t cut;  // the file's size once cut
    std::function<bool(ResourceBuffer&)> readKeepsTarget;
  } rows[] = {
      {"a long wide string",
       Cat({kMarkers, {0xFF}, Le<uint16_t>(static_cast<uint16_t>(longText.size())), U16le(longText)}),
       6 + kCutInBody,
       [](ResourceBuffer& buffer) {
         qvk_string target = u"abc";
         buffer.ReadWideString(target);
         return target == u"abc";
       }},
      {"a long narrow string", Cat({{0xFF}, Le<uint16_t>(static_cast<uint16_t>(longNarrow.size())), narrowBytes}),
       3 + kCutInBody,
       [](ResourceBuffer& buffer) {
         std::string target = "abc";
         buffer.ReadNarrowString(target);
         return target == "abc";
       }},
      {"a long vector of values", Cat({Le<uint32_t>(static_cast<uint32_t>(longValues.size())), longValueBytes}),
       4 + kCutInBody,
       [](ResourceBuffer& buffer) {
         std::vector<uint32_t> target = {7};
         buffer.ReadUIntVector(target);
         return target == std::vector<uint32_t>{7};
       }},
      {"long raw bytes", longValueBytes, kLong - 4,
       [kLong](ResourceBuffer& buffer) {
         Bytes target(kLong, 0x55);
         const bool read = buffer.Read(target.data(), target.size());
         return !read;  // a failed raw read may have written part of its target: its answer says so
       }},
      {"a short value", Cat({Le<uint32_t>(1), Le<uint32_t>(2)}), 6,
       [](ResourceBuffer& buffer) {
         uint32_t target = 9;
         buffer.ReadValue(target);
         return target == 9;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const TemporaryFile file(row.bytes);
    ResourceBuffer buffer;
    ASSERT_TRUE(buffer.OpenFile(file.path()));
    std::filesystem::resize_file(file.path(), row.cut);
    EXPECT_TRUE(row.readKeepsTarget(buffer));
    EXPECT_TRUE(buffer.Failed());
    // A read that ends early says so (EIO); one that got its bytes from a file whose size has moved since the open
    // is refused as read from a changed file. Either way nothing of it is taken.
    EXPECT_TRUE(buffer.ReadError() == EIO || buffer.ReadError() == platform::KeptFile::kChangedError)
        << buffer.ReadError();
  }
}

}  // namespace
