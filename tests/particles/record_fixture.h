// What the record tests of the particle library share: the registries, records read back from the archive
// writer, and pieces of records written out by hand with a reader that takes a whole record from them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "archive_writer/records_document.h"
#include "core/archive.h"
#include "core/archive_test_util.h"
#include "document/register_classes.h"
#include "geometry/register_classes.h"
#include "particles/register_classes.h"
#include "render/time_context.h"

namespace record_testing {

using archive_test::Bytes;

inline void RegisterEverything() {
  RegisterGeometryClasses();
  RegisterChronoClasses();
  RegisterDocumentClasses();
  RegisterParticleClasses();
}

// An object of T's family read by class name from what `write` writes; every byte must be consumed.
template <class T>
std::unique_ptr<T> ReadBack(const archive_writer::RecordWriter& write) {
  archive_writer::ArchiveWriter w;
  write(w);
  archive_test::ArchiveOver over(w.TakeData(), archive_test::SourceKind::Memory);
  std::unique_ptr<T> object = over.archive().template ReadObject<T>();
  EXPECT_FALSE(over.stream().Failed());
  EXPECT_EQ(over.buffer().Remaining(), 0u) << "the record was not read to its end";
  return object;
}

// A short string: the wide-string marks, a one-byte length, then the UTF-16LE units.
inline Bytes WStr(std::u16string_view text) {
  return archive_test::Cat({{0xFF, 0xFE, 0xFF, static_cast<uint8_t>(text.size())}, archive_test::U16le(text)});
}

// A class header: the class name, then the u32 version.
inline Bytes Header(std::u16string_view name, uint32_t version) {
  return archive_test::Cat({WStr(name), archive_test::Le(version)});
}

// A constant graph: its header and its base's, no fields.
inline Bytes ConstGraph() {
  return archive_test::Cat({Header(u"QVK_VGraph_Const", 1), Header(u"QVK_VGraph", 1)});
}

// An object of T's family read by class name from `bytes`; every byte must be consumed.
template <class T>
std::unique_ptr<T> ReadBytes(const Bytes& bytes) {
  archive_test::ArchiveOver over(bytes, archive_test::SourceKind::Memory);
  std::unique_ptr<T> object = over.archive().template ReadObject<T>();
  EXPECT_FALSE(over.stream().Failed());
  EXPECT_EQ(over.buffer().Remaining(), 0u);
  return object;
}

// A record writer that writes `record` with `write`.
template <class Record, class Write>
archive_writer::RecordWriter With(Record record, Write write) {
  return [record, write](archive_writer::ArchiveWriter& w) { write(w, record); };
}

}  // namespace record_testing
