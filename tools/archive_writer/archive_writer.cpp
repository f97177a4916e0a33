/*
 * Builds archive records in memory, byte by byte, and can save the result to a file. ArchiveWriter
 * hands each value to the WriterStream it owns, which encodes it and appends it to one growing
 * buffer. Most calls return the writer, so a record is written as a chain whose order is the
 * layout itself: no field names or separators are added, and a reader must take the values in the
 * same order.
 */
#include "archive_writer/archive_writer.h"

#include <fstream>
#include <memory>
#include <optional>

namespace archive_writer {

// Writes a length in the shortest of three forms, where an all-ones value announces the next wider
// one. A length of 254 takes one byte; 300 takes FF and a 16-bit 300; 65535 takes FF, a 16-bit
// FFFF and the 32-bit length. The limits are strict because 0xFF and 0xFFFF themselves serve as
// the announcements.
void WriterStream::AppendLength(uint32_t length) {
  if (length < 0xFF) {
    AppendValue(static_cast<uint8_t>(length));
    return;
  }
  AppendValue(uint8_t{0xFF});
  if (length < 0xFFFF) {
    AppendValue(static_cast<uint16_t>(length));
    return;
  }
  AppendValue(uint16_t{0xFFFF});
  AppendValue(length);
}

void WriterStream::AppendWideString(std::u16string_view text) {
  static constexpr uint8_t kMarkers[3] = {0xFF, 0xFE, 0xFF};
  AppendRaw(kMarkers);
  // The length counts UTF-16 units, not bytes or characters; the units then take two bytes each.
  // An empty string still writes the markers and a zero length.
  AppendLength(static_cast<uint32_t>(text.size()));
  AppendRaw({reinterpret_cast<const uint8_t*>(text.data()), text.size() * 2});
}

void WriterStream::AppendNarrowString(std::string_view text) {
  AppendLength(static_cast<uint32_t>(text.size()));
  AppendRaw({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void WriterStream::WriteByteBlob(const ByteBlob& blob) {
  // The size is a plain value here, not the variable form of AppendLength, and the name follows
  // the bytes.
  AppendValue(blob.Size());
  // Bytes that can no longer be read are written as as many zeros, so that the record keeps its length.
  const std::optional<SharedBytes> bytes = blob.data.Load();
  if (bytes)
    AppendRaw(bytes->Span());
  else
    AppendRaw(std::vector<uint8_t>(blob.Size()));
  AppendWideString(blob.name);
}

void WriterStream::WriteFileBlob(const FileBlob& blob) {
  AppendValue(blob.resourceId);
  AppendWideString(blob.moduleName);
  WriteByteBlob(blob);
}

// Only the bytes are written, not their count; a caller whose reader needs the count must write it
// first.
void WriterStream::WriteBytes(uint32_t count, const void* buffer) {
  AppendRaw({static_cast<const uint8_t*>(buffer), count});
}

ArchiveWriter::ArchiveWriter() : DS_IOF_Archive(std::make_unique<WriterStream>()) {
  // The base class owns the stream; writer_ is only a typed view of it for the append functions,
  // so it is valid only while that stream stays in place.
  writer_ = static_cast<WriterStream*>(stream.get());
}

bool ArchiveWriter::SaveTo(const std::filesystem::path& path) const {
  // An existing file is replaced. If the path cannot be opened, the write does nothing and the
  // result is false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data().data()), static_cast<std::streamsize>(Data().size()));
  return static_cast<bool>(out);
}

ArchiveWriter& ArchiveWriter::WString(std::u16string_view text) {
  writer_->AppendWideString(text);
  return *this;
}
ArchiveWriter& ArchiveWriter::NarrowString(std::string_view text) {
  writer_->AppendNarrowString(text);
  return *this;
}
ArchiveWriter& ArchiveWriter::ULong(uint32_t value) {
  writer_->WriteULong(value);
  return *this;
}
ArchiveWriter& ArchiveWriter::UInt(uint32_t value) {
  writer_->WriteUInt(value);
  return *this;
}
ArchiveWriter& ArchiveWriter::Int(int32_t value) {
  writer_->WriteInt(value);
  return *this;
}
ArchiveWriter& ArchiveWriter::Short(uint16_t value) {
  writer_->WriteShort(value);
  return *this;
}
ArchiveWriter& ArchiveWriter::UChar(uint8_t value) {
  writer_->WriteUChar(value);
  return *this;
}
ArchiveWriter& ArchiveWriter::Bool(bool value) {
  writer_->WriteBool(value);
  return *this;
}
ArchiveWriter& ArchiveWriter::Float(float value) {
  writer_->WriteFloat(value);
  return *this;
}
ArchiveWriter& ArchiveWriter::Int64(int64_t value) {
  writer_->WriteInt64(value);
  return *this;
}
ArchiveWriter& ArchiveWriter::Pair(uint32_t first, uint32_t second) {
  writer_->WritePair({first, second});
  return *this;
}
ArchiveWriter& ArchiveWriter::Bytes(std::span<const uint8_t> bytes) {
  writer_->WriteBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
  return *this;
}
ArchiveWriter& ArchiveWriter::Blob(const ByteBlob& blob) {
  writer_->WriteByteBlob(blob);
  return *this;
}
ArchiveWriter& ArchiveWriter::Blob(const FileBlob& blob) {
  writer_->WriteFileBlob(blob);
  return *this;
}
ArchiveWriter& ArchiveWriter::Guid(const GUID& guid) {
  WriteGuid(*this, guid);
  return *this;
}
// The class name comes before the version, since a reader picks the class by that name.
ArchiveWriter& ArchiveWriter::ClassHeader(std::u16string_view className, uint32_t version) {
  return WString(className).ULong(version);
}
ArchiveWriter& ArchiveWriter::Raw(std::span<const uint8_t> bytes) {
  writer_->AppendRaw(bytes);
  return *this;
}
ArchiveWriter& ArchiveWriter::Raw(std::initializer_list<uint8_t> bytes) {
  // The span only borrows the list, which lives until the caller's full expression ends; the bytes
  // are appended before then.
  return Raw(std::span<const uint8_t>(bytes.begin(), bytes.size()));
}

}  // namespace archive_writer
