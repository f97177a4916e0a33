#pragma once
// ResourceBuffer: the byte source of every archive, either a file opened for binary reading (or a region of
// one: a record read again) or a block in memory (the embedded project, module resources, image packages).
//
// From a file, a blob of at least StoredBytes::kLeftInFileBytes is not read: its length is checked against the
// file and reading goes on past it, the blob keeping where its bytes lie in the file, which stays open as long
// as anything keeps such bytes (core/stored_bytes.h). Small values are read through a buffer of the buffer's
// own, so that reading a project reads little more than its records.
//
// Both sources know where they end. A read takes all of its bytes or none: a read past the end puts
// the buffer in its failed state, stores nothing, and every later read stores nothing either, so
// targets keep their previous values. The length of a string or blob, and the count of a sequence, is
// checked against the bytes that remain before anything is allocated: a length that cannot be there
// fails the buffer instead. Nothing is ever reported; readers carry on with unchanged targets.
//
// Wide archive string: three marker bytes (written FF FE FF, never checked), a length byte L0; when
// L0 is 0xFF a u16 L1; when L1 is 0xFFFF a u32 L2; then n UTF-16LE units, n being the last length
// read. The text is cut at the first NUL (all n units are consumed). A length of 0 consumes the header
// and leaves the target unchanged. The narrow form has the same length header without the markers,
// then n bytes; a length of 0 empties the target.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/stored_bytes.h"
#include "platform/sys/strings.h"

namespace platform {
class KeptFile;
}

class ByteBlob;
class FileBlob;

static_assert(std::endian::native == std::endian::little, "archives are little-endian and read by copying bytes");

class ResourceBuffer {
 public:
  // What one read from a file brings in ahead of the values read from it (larger reads go straight to their
  // target): at most this much of a blob left in the file is read with the values before it.
  static constexpr size_t kReadAheadBytes = size_t{16} << 10;

  ResourceBuffer() = default;
  ResourceBuffer(const ResourceBuffer&) = delete;
  ResourceBuffer& operator=(const ResourceBuffer&) = delete;
  ~ResourceBuffer() { Close(); }

  // Opens a file for binary reading; false when it cannot be opened. A stored path may use '\'.
  bool OpenFile(const std::filesystem::path& path);
  bool OpenFile(std::u16string_view widePath) { return OpenFile(platform::PathFromWide(widePath)); }
  // Why the last OpenFile failed: an errno value; 0 after one that succeeded.
  int OpenError() const { return openError_; }
  bool IsFileOpen() const { return file_ != nullptr; }
  // The file read (null when the source is memory): whatever keeps bytes that lie in it keeps it open.
  const std::shared_ptr<const platform::KeptFile>& File() const { return file_; }
  // Closes the file (the memory block, if any, stays).
  void Close();

  // Reads from a block in memory from now on; the buffer does not own it. Clears the failed state. With
  // `outlives`, the block outlives whatever is read from it (a module's resource): large blobs borrow their
  // bytes from it instead of copying them.
  void SetMemory(std::span<const uint8_t> block, bool outlives = false);
  bool HasMemory() const { return cursor_ != nullptr; }
  // Reads `bytes` from now on: from the file they lie in (a region of it, whose positions count from its
  // start), or from the memory that holds them, which the buffer then shares.
  void SetSource(const StoredBytes& bytes);

  // True once a read has failed, or when there is nothing to read from.
  bool Failed() const { return failed_ || (!cursor_ && !file_); }
  // Bytes left before the end of the source (0 once failed).
  uint64_t Remaining() const;
  // True when at least `bytes` remain; otherwise the buffer fails. For lengths and counts read from
  // the data, before anything is allocated for them.
  bool Require(uint64_t bytes);
  // Enters the failed state: nothing more is read.
  void SetFailed() { Fail(); }
  // Bytes consumed from the start of the source so far.
  uint64_t Position() const;
  // Where the source failed: the position of the read or check that failed first.
  uint64_t FailedAt() const { return failedAt_; }
  // The errno value of the file read that failed first when the system refused it (EISDIR: a directory
  // opens, but reads fail), 0 when the data only ended.
  int ReadError() const { return readError_; }

  // Copies exactly `count` bytes into `target`, or fails and leaves `target` untouched.
  bool Read(void* target, size_t count) {
    if (cursor_ && !failed_) {
      if (count > static_cast<size_t>(end_ - cursor_)) return Fail();
      if (count) std::memcpy(target, cursor_, count);
      cursor_ += count;
      return true;
    }
    return ReadSlow(target, count);
  }
  template <class T>
  requires std::is_trivially_copyable_v<T>
  bool ReadValue(T& target) {
    T value;
    if (!Read(&value, sizeof value)) return false;
    target = value;
    return true;
  }

  // The encodings, shared by the stream and the loaders that read the buffer directly.
  void ReadWideString(qvk_string& target);
  void ReadNarrowString(std::string& target);
  // Replaces the blob's bytes; the name follows the wide-string rule (a zero length keeps it).
  void ReadByteBlob(ByteBlob& blob);
  void ReadFileBlob(FileBlob& blob);
  void ReadInt32(int32_t& target) { ReadValue(target); }
  // A u32 count, then that many u32 values; the vector is resized to the count.
  void ReadUIntVector(std::vector<uint32_t>& target);

  // `count` raw bytes as stored bytes: left in the file when the source is one and they are at least
  // StoredBytes::kLeftInFileBytes (reading goes on past them), else read into memory. Fails, with `target`
  // unchanged, when the source does not hold them.
  void ReadStoredBytes(uint32_t count, StoredBytes& target);
  // The bytes consumed from `from` on (a record just read): where they lie in the file, or a copy of them.
  // Nothing when the source does not hold them or has failed.
  std::optional<StoredBytes> ReadSince(uint64_t from);

  // Bytes consumed from the memory block so far (for callers that parse a block in place).
  size_t MemoryOffset() const { return static_cast<size_t>(cursor_ - begin_); }

 private:
  bool ReadSlow(void* target, size_t count);
  bool Fail();
  // A read from the file failed with `error` (an errno value; 0 when the file ended early).
  bool FailReading(int error);
  // The length header of both string forms, after the markers; false when it cannot be read.
  bool ReadStringLength(uint32_t& length);

  // Refills the chunk from the file at the current position; false when the read fails.
  bool FillChunk();
  void ResetFile();

  std::shared_ptr<const platform::KeptFile> file_;
  uint64_t fileBase_ = 0;       // where the source starts in the file
  uint64_t fileSize_ = 0;       // the source's size
  uint64_t fileRemaining_ = 0;  // what is left of it to read
  // The bytes read ahead from the file: chunkSize_ bytes from source position chunkStart_.
  std::unique_ptr<uint8_t[]> chunk_;
  uint64_t chunkStart_ = 0;
  size_t chunkSize_ = 0;
  // The memory source, and what keeps it alive when the buffer shares it (SetSource).
  SharedBytes heldMemory_;
  bool memoryOutlives_ = false;
  const uint8_t* begin_ = nullptr;
  const uint8_t* cursor_ = nullptr;
  const uint8_t* end_ = nullptr;
  bool failed_ = false;
  uint64_t failedAt_ = 0;
  int readError_ = 0;
  int openError_ = 0;
};

// Decodes a wide archive string at the start of `bytes`. Returns the bytes consumed (header plus
// characters, also when the length is 0), or 0 with the target unchanged when the block is too short.
size_t ParseArchiveString(std::span<const uint8_t> bytes, qvk_string& target);
