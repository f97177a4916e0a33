#pragma once
// The bytes a project stores (a picture, a mesh, a sound, an effect's source): held in memory, or left where
// they lie in the project file and read whenever they are needed.
//
// A project read from a file keeps each blob of more than a few kilobytes as a region of the file, which the
// document keeps open (platform::KeptFile): reading the project goes past those bytes, and whoever needs them
// reads them (Load), on whatever thread, and lets them go with what it made of them. A project read from memory
// (the program's embedded one), small blobs and bytes made in code are held in memory; the resources of a module,
// which the process never unloads, are borrowed where they lie.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform {
class KeptFile;
}

// The bytes of a file or a resource, shared by reference count (the last share frees them).
class SharedBytes {
 public:
  SharedBytes() = default;
  // Takes the bytes over without copying them.
  static SharedBytes Adopt(std::vector<uint8_t>&& bytes);
  // Bytes that outlive every share (a module's resource): nothing is copied or freed.
  static SharedBytes Borrow(std::span<const uint8_t> bytes);
  // A new block of `size` bytes for a reader to fill at once (its contents are not cleared first, so
  // that large pictures are written only once); the previous share is released.
  void Allocate(size_t size);

  uint8_t* Data() { return bytes_.get(); }
  const uint8_t* Data() const { return bytes_.get(); }
  uint32_t Size() const { return size_; }
  bool Empty() const { return Size() == 0; }
  std::span<const uint8_t> Span() const { return {Data(), Size()}; }

 private:
  std::shared_ptr<uint8_t> bytes_;
  uint32_t size_ = 0;
};

class StoredBytes {
 public:
  // Blobs of at least this many bytes read from a project file stay in the file.
  static constexpr uint32_t kLeftInFileBytes = 4096;
  // Why bytes that lie in the file could not be loaded, as the lines on stderr give it.
  static constexpr char kLostReason[] =
      "the project file no longer holds its bytes (it was cut short or changed while the show played)";

  StoredBytes() = default;
  // Bytes held in memory.
  StoredBytes(std::vector<uint8_t> bytes);  // NOLINT(google-explicit-constructor): bytes are stored bytes
  StoredBytes(std::initializer_list<uint8_t> bytes) : StoredBytes(std::vector<uint8_t>(bytes)) {}
  StoredBytes(SharedBytes bytes);  // NOLINT(google-explicit-constructor)
  // Bytes that outlive every user (a resource of a module), borrowed where they lie.
  static StoredBytes Borrowed(std::span<const uint8_t> bytes);
  // The `size` bytes at `offset` of a file kept open.
  static StoredBytes InFile(std::shared_ptr<const platform::KeptFile> file, uint64_t offset, uint32_t size);

  uint32_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // Whether the bytes lie in a file (and Load reads them).
  bool InFile() const { return file_ != nullptr; }
  // The bytes held or borrowed in memory; empty for bytes in a file.
  std::span<const uint8_t> Held() const { return memory_.Span(); }
  // The bytes: those in memory, shared; or those in the file, read now (each call reads them again, into a
  // block of their own). Nothing when the file no longer holds them: it was cut short or changed since it was
  // opened, or the system refused the read. Never part of them.
  std::optional<SharedBytes> Load() const;
  // Whether Load can give the bytes: held in memory, or in a file that still holds them, unchanged since it was
  // opened.
  bool Readable() const;
  // The file the bytes lie in (null for bytes in memory), and where.
  const std::shared_ptr<const platform::KeptFile>& File() const { return file_; }
  uint64_t Offset() const { return offset_; }

  // The same bytes: the same place in the same file, or equal contents (read for the comparison).
  friend bool operator==(const StoredBytes& a, const StoredBytes& b);

 private:
  SharedBytes memory_;
  std::shared_ptr<const platform::KeptFile> file_;
  uint64_t offset_ = 0;
  uint32_t size_ = 0;
};
