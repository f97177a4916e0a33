#pragma once
// The write side of the archive format, for test fixtures and the demo project (never linked into the
// player, whose streams only read).
//
// WriterStream is a DS_IOF_Virtual whose write operations append their encodings, each the twin of a
// read operation (WriteULong/ReadULong, WriteWString/ReadWString, ...); its reads do nothing.
// ArchiveWriter is a DS_IOF_Archive over one, so anything that writes through an archive (a class's
// Write, WriteGuid) writes into it, and it adds by-value shorthands for fixture code:
//
//   archive_writer::ArchiveWriter w;
//   w.ClassHeader(u"QVK_VGraph_Const", 1);
//   w.Float(0.5f);
//   std::vector<uint8_t> bytes = w.TakeData();
//
// Record writers of later subsystems go beside this file as free functions taking an ArchiveWriter&
// (records_<folder>.h/.cpp), each mirroring its reader field by field.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive.h"

namespace archive_writer {

class WriterStream final : public DS_IOF_Virtual {
 public:
  void WriteFileBlob(const FileBlob& blob) override;
  void WriteByteBlob(const ByteBlob& blob) override;
  void WriteWString(const qvk_string& text) override { AppendWideString(text); }
  void WriteInt64(const int64_t& value) override { AppendValue(value); }
  void WriteFloat(const float& value) override { AppendValue(value); }
  void WritePair(const ArchivePair& value) override {
    AppendValue(value.first);
    AppendValue(value.second);
  }
  void WriteULong(const uint32_t& value) override { AppendValue(value); }
  void WriteShort(const uint16_t& value) override { AppendValue(value); }
  void WriteUInt(const uint32_t& value) override { AppendValue(value); }
  void WriteUChar(const uint8_t& value) override { AppendValue(value); }
  void WriteBool(const bool& value) override { AppendValue(static_cast<uint8_t>(value ? 1 : 0)); }
  void WriteInt(const int32_t& value) override { AppendValue(value); }
  void WriteBytes(uint32_t count, const void* buffer) override;

  // Reading is not this stream's business: targets stay unchanged.
  void ReadFileBlob(FileBlob&) override {}
  void ReadByteBlob(ByteBlob&) override {}
  void ReadString(std::string&) override {}
  void ReadWString(qvk_string&) override {}
  void Read8Bytes(uint64_t&) override {}
  void ReadInt64(int64_t&) override {}
  void ReadFloat(float&) override {}
  void ReadPair(ArchivePair&) override {}
  void ReadULong(uint32_t&) override {}
  void ReadShort(uint16_t&) override {}
  void ReadUInt(uint32_t&) override {}
  void ReadUChar(uint8_t&) override {}
  void ReadBool(bool&) override {}
  void ReadInt(int32_t&) override {}
  void ReadBytes(uint32_t, void*) override {}

  // The wide string form with the marker bytes FF FE FF, and the narrow form (no markers), which has
  // no write operation of its own in the stream interface.
  void AppendWideString(std::u16string_view text);
  void AppendNarrowString(std::string_view text);
  void AppendRaw(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  template <class T>
  void AppendValue(const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
  }

  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  void AppendLength(uint32_t length);

  std::vector<uint8_t> bytes_;
};

class ArchiveWriter : public DS_IOF_Archive {
 public:
  ArchiveWriter();

  WriterStream& Writer() { return *writer_; }
  const std::vector<uint8_t>& Data() const { return writer_->Bytes(); }
  std::vector<uint8_t> TakeData() { return std::move(writer_->Bytes()); }
  size_t Size() const { return writer_->Bytes().size(); }
  // Writes the bytes to a file; false when it cannot be written.
  bool SaveTo(const std::filesystem::path& path) const;

  // Shorthands, each the paired write of the read it names.
  ArchiveWriter& WString(std::u16string_view text);
  ArchiveWriter& NarrowString(std::string_view text);  // read by ReadString
  ArchiveWriter& ULong(uint32_t value);
  ArchiveWriter& UInt(uint32_t value);
  ArchiveWriter& Int(int32_t value);
  ArchiveWriter& Short(uint16_t value);
  ArchiveWriter& UChar(uint8_t value);
  ArchiveWriter& Bool(bool value);
  ArchiveWriter& Float(float value);
  ArchiveWriter& Int64(int64_t value);
  ArchiveWriter& Pair(uint32_t first, uint32_t second);
  ArchiveWriter& Bytes(std::span<const uint8_t> bytes);  // WriteBytes: raw, no count
  ArchiveWriter& Blob(const ByteBlob& blob);
  ArchiveWriter& Blob(const FileBlob& blob);
  ArchiveWriter& Guid(const GUID& guid);
  // The start of an object record: class name and version.
  ArchiveWriter& ClassHeader(std::u16string_view className, uint32_t version);
  // Bytes as they are, for malformed fixtures.
  ArchiveWriter& Raw(std::span<const uint8_t> bytes);
  ArchiveWriter& Raw(std::initializer_list<uint8_t> bytes);

 private:
  WriterStream* writer_;
};

}  // namespace archive_writer
