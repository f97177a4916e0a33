#pragma once
// The archive stream: DS_IOF_Virtual, the abstract stream that every record reader and writer talks
// to, and DS_IOF_R<ResourceBuffer>, the only concrete stream of the player (it reads; its writes do
// nothing).
//
// Archives are flat, untagged sequences of little-endian values in the order each record prescribes;
// which operation a record uses for a value is part of its format: versions and counts go through
// ReadULong, raw values of unsigned parameters through ReadUInt, int parameters through ReadInt, class
// names, texts, paths and GUID text through ReadWString, resource ids of file links through ReadInt64.
// Write and read operations pair up (WriteULong/ReadULong, ...); ReadString and Read8Bytes have no
// write twin.
//
// Every read stores into the caller's variable, or leaves it unchanged when the bytes are not there
// (end of data, or an earlier failure). Failed() tells counted loops to stop; Require() checks a
// length or count read from the data against what remains, before anything is allocated for it.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_blob.h"
#include "core/resource_buffer.h"
#include "core/stored_bytes.h"
#include "platform/sys/strings.h"

// Two 4-byte values stored one after the other (WritePair/ReadPair).
using ArchivePair = std::pair<uint32_t, uint32_t>;

class DS_IOF_Virtual {
 public:
  virtual ~DS_IOF_Virtual() = default;

  // Writes: nothing here; a writing stream (the archive writer of the tools) overrides them.
  virtual void WriteFileBlob(const FileBlob&) {}
  virtual void WriteByteBlob(const ByteBlob&) {}
  virtual void WriteWString(const qvk_string&) {}
  virtual void WriteInt64(const int64_t&) {}
  virtual void WriteFloat(const float&) {}
  virtual void WritePair(const ArchivePair&) {}
  virtual void WriteULong(const uint32_t&) {}
  virtual void WriteShort(const uint16_t&) {}
  virtual void WriteUInt(const uint32_t&) {}
  virtual void WriteUChar(const uint8_t&) {}
  virtual void WriteBool(const bool&) {}
  virtual void WriteInt(const int32_t&) {}
  virtual void WriteBytes(uint32_t count, const void* buffer) {}

  virtual void ReadFileBlob(FileBlob& target) = 0;
  virtual void ReadByteBlob(ByteBlob& target) = 0;
  virtual void ReadString(std::string& target) = 0;
  virtual void ReadWString(qvk_string& target) = 0;
  virtual void Read8Bytes(uint64_t& target) = 0;
  virtual void ReadInt64(int64_t& target) = 0;
  virtual void ReadFloat(float& target) = 0;
  virtual void ReadPair(ArchivePair& target) = 0;
  virtual void ReadULong(uint32_t& target) = 0;
  virtual void ReadShort(uint16_t& target) = 0;
  virtual void ReadUInt(uint32_t& target) = 0;
  virtual void ReadUChar(uint8_t& target) = 0;
  virtual void ReadBool(bool& target) = 0;
  virtual void ReadInt(int32_t& target) = 0;
  virtual void ReadBytes(uint32_t count, void* buffer) = 0;

  // True once a read has failed; every later read leaves its target unchanged.
  virtual bool Failed() const { return false; }
  // True when at least `bytes` remain to be read; otherwise the stream fails. A stream that does not
  // read always answers true.
  virtual bool Require(uint64_t bytes) { return true; }
  // Puts the stream in its failed state (malformed data found by a reader above the stream).
  virtual void SetFailed() {}
  // Bytes read so far, and where the stream failed (for messages; 0 for a stream that does not read).
  virtual uint64_t Position() const { return 0; }
  virtual uint64_t FailedAt() const { return 0; }
  // `count` raw bytes as stored bytes (a blob's body, a picture of the image table): a stream over a file leaves
  // large ones where they lie and reads on past them. Fails, with `target` unchanged, when they are not there.
  virtual void ReadStoredBytes(uint32_t count, StoredBytes& target) {
    if (!Require(count)) return;
    std::vector<uint8_t> bytes(count);
    ReadBytes(count, bytes.data());
    if (!Failed()) target = std::move(bytes);
  }
  // The bytes of the stream from position `from` up to where it stands now (a record just read): where they lie
  // in the file, or a copy; nothing where the stream cannot give them again.
  virtual std::optional<StoredBytes> ReadSince(uint64_t /*from*/) { return std::nullopt; }
};

template <class Source>
class DS_IOF_R;

template <>
class DS_IOF_R<ResourceBuffer> final : public DS_IOF_Virtual {
 public:
  // The stream reads from `source` and does not own it.
  explicit DS_IOF_R(ResourceBuffer* source) : source(source) {}

  void ReadFileBlob(FileBlob& target) override { source->ReadFileBlob(target); }
  void ReadByteBlob(ByteBlob& target) override { source->ReadByteBlob(target); }
  void ReadString(std::string& target) override { source->ReadNarrowString(target); }
  void ReadWString(qvk_string& target) override { source->ReadWideString(target); }
  void Read8Bytes(uint64_t& target) override { source->ReadValue(target); }
  void ReadInt64(int64_t& target) override { source->ReadValue(target); }
  void ReadFloat(float& target) override { source->ReadValue(target); }
  void ReadPair(ArchivePair& target) override {
    source->ReadValue(target.first);
    source->ReadValue(target.second);
  }
  void ReadULong(uint32_t& target) override { source->ReadValue(target); }
  void ReadShort(uint16_t& target) override { source->ReadValue(target); }
  void ReadUInt(uint32_t& target) override { source->ReadValue(target); }
  void ReadUChar(uint8_t& target) override { source->ReadValue(target); }
  void ReadBool(bool& target) override {
    uint8_t byte;
    if (source->ReadValue(byte)) target = byte != 0;
  }
  void ReadInt(int32_t& target) override { source->ReadValue(target); }
  void ReadBytes(uint32_t count, void* buffer) override { source->Read(buffer, count); }

  bool Failed() const override { return source->Failed(); }
  bool Require(uint64_t bytes) override { return source->Require(bytes); }
  void SetFailed() override { source->SetFailed(); }
  uint64_t Position() const override { return source->Position(); }
  uint64_t FailedAt() const override { return source->FailedAt(); }
  void ReadStoredBytes(uint32_t count, StoredBytes& target) override { source->ReadStoredBytes(count, target); }
  std::optional<StoredBytes> ReadSince(uint64_t from) override { return source->ReadSince(from); }

  ResourceBuffer* source;
};
