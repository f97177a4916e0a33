/*
 * Reads archive values from a memory block or a file and latches the first failure. A non-null
 * cursor_ selects memory; otherwise the file is read, small requests through a chunk fetched
 * ahead, with the position derived from fileRemaining_. The string, vector and stored-byte readers
 * check a length against what remains before they allocate, and fill a local object first, so a
 * failed read leaves their target unchanged. After a failure nothing counts as remaining until a
 * source is set again.
 */
#include "core/resource_buffer.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/byte_blob.h"
#include "platform/module/kept_file.h"

bool ResourceBuffer::OpenFile(const std::filesystem::path& path) {
  Close();
  openError_ = 0;
  // The size is known up front, so a length read from the file can be checked before it is used.
  std::shared_ptr<platform::KeptFile> file = platform::KeptFile::Open(path, openError_);
  if (!file) return false;
  fileSize_ = file->Size();
  file_ = std::move(file);
  ResetFile();
  return true;
}

void ResourceBuffer::SetSource(const StoredBytes& bytes) {
  Close();
  if (!bytes.InFile()) {
    // Held as a member because the cursor points into these bytes. Bytes that cannot be loaded
    // become an empty source.
    heldMemory_ = bytes.Load().value_or(SharedBytes{});
    SetMemory(heldMemory_.Span());
    return;
  }
  heldMemory_ = {};
  // A non-null cursor would outrank the file in Position, Remaining and ReadSlow.
  begin_ = cursor_ = end_ = nullptr;
  file_ = bytes.File();
  // Positions count from the start of the stored range, so fileBase_ is added at each file access.
  fileBase_ = bytes.Offset();
  fileSize_ = bytes.Size();
  ResetFile();
}

void ResourceBuffer::ResetFile() {
  fileRemaining_ = fileSize_;
  chunkStart_ = 0;
  chunkSize_ = 0;
  failed_ = false;
  failedAt_ = 0;
  readError_ = 0;
}

void ResourceBuffer::Close() {
  file_.reset();
  fileBase_ = 0;
  fileSize_ = 0;
  fileRemaining_ = 0;
  chunkSize_ = 0;
}

void ResourceBuffer::SetMemory(std::span<const uint8_t> block, bool outlives) {
  // A null pointer would mean "no memory source"; an empty block is still a (zero-length) source.
  static constexpr uint8_t kEmpty[1] = {};
  begin_ = block.empty() ? kEmpty : block.data();
  cursor_ = begin_;
  end_ = begin_ + block.size();
  memoryOutlives_ = outlives;
  failed_ = false;
  failedAt_ = 0;
  readError_ = 0;
}

uint64_t ResourceBuffer::Position() const {
  if (cursor_) return static_cast<uint64_t>(cursor_ - begin_);
  return fileSize_ - fileRemaining_;
}

bool ResourceBuffer::Fail() {
  // Later failures keep the offset of the first one.
  if (!failed_) failedAt_ = Position();
  failed_ = true;
  return false;
}

uint64_t ResourceBuffer::Remaining() const {
  if (failed_) return 0;
  if (cursor_) return static_cast<uint64_t>(end_ - cursor_);
  return file_ ? fileRemaining_ : 0;
}

bool ResourceBuffer::Require(uint64_t bytes) {
  return Remaining() >= bytes ? true : Fail();
}

bool ResourceBuffer::ReadSlow(void* target, size_t count) {
  if (failed_ || cursor_ || !file_) return Fail();  // the memory path failed, or there is no source
  if (count > fileRemaining_) return Fail();
  if (count == 0) return true;
  const uint64_t position = Position();
  // The size was checked against the file's, so only an I/O error (or a file cut short since it was opened) can
  // cut the read short. Small reads come from the chunk read ahead, so that even then the target keeps its value;
  // large ones (blob and string bodies, read into fresh buffers) go straight to their target.
  if (count > kReadAheadBytes / 2) {
    int error = 0;
    if (!file_->ReadAt(fileBase_ + position, target, count, &error)) return FailReading(error);
  } else {
    // A request that straddles the chunk's end refills from the current position. One refill is
    // enough, as count is at most half a chunk and no more than fileRemaining_.
    if (position < chunkStart_ || position + count > chunkStart_ + chunkSize_) {
      if (!FillChunk()) return false;
    }
    std::memcpy(target, chunk_.get() + (position - chunkStart_), count);
  }
  // Lowered only once the bytes have arrived: Position is derived from it, so a failure reports
  // the start of the failed read.
  fileRemaining_ -= count;
  return true;
}

bool ResourceBuffer::FillChunk() {
  if (!chunk_) chunk_ = std::make_unique_for_overwrite<uint8_t[]>(kReadAheadBytes);
  chunkStart_ = Position();
  chunkSize_ = static_cast<size_t>(std::min<uint64_t>(kReadAheadBytes, fileRemaining_));
  int error = 0;
  if (file_->ReadAt(fileBase_ + chunkStart_, chunk_.get(), chunkSize_, &error)) return true;
  // The failed read may have overwritten part of the chunk, so it must no longer count as holding
  // data.
  chunkSize_ = 0;
  return FailReading(error);
}

void ResourceBuffer::ReadStoredBytes(uint32_t count, StoredBytes& target) {
  if (!Require(count)) return;
  // Large bodies are not copied: a file yields a reference to its range, and memory that outlives
  // this buffer a borrowed span. Everything else falls through to an owned copy.
  if (count >= StoredBytes::kLeftInFileBytes) {
    if (file_ && !cursor_) {
      target = StoredBytes::InFile(file_, fileBase_ + Position(), count);
      // Steps over the body without reading it; ReadSlow's range check refills the chunk if the
      // new position lies outside it.
      fileRemaining_ -= count;
      return;
    }
    if (cursor_ && memoryOutlives_) {
      target = StoredBytes::Borrowed({cursor_, count});
      cursor_ += count;
      return;
    }
  }
  SharedBytes bytes;
  bytes.Allocate(count);
  if (Read(bytes.Data(), count)) target = std::move(bytes);
}

std::optional<StoredBytes> ResourceBuffer::ReadSince(uint64_t from) {
  const uint64_t here = Position();
  if (Failed() || from > here) return std::nullopt;
  const auto count = here - from;
  if (count > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  if (file_ && !cursor_) return StoredBytes::InFile(file_, fileBase_ + from, static_cast<uint32_t>(count));
  // Memory is copied, so the result does not depend on the lifetime of the source block.
  return StoredBytes(std::vector<uint8_t>(begin_ + from, begin_ + here));
}

bool ResourceBuffer::FailReading(int error) {
  // A short read may come without an error code; EIO keeps readError_ non-zero, which tells an I/O
  // failure from a request beyond the end. This must precede Fail, which sets failed_.
  if (!failed_) readError_ = error != 0 ? error : EIO;
  return Fail();
}

bool ResourceBuffer::ReadStringLength(uint32_t& length) {
  uint8_t l0;
  if (!ReadValue(l0)) return false;
  // 0xFF and 0xFFFF announce a wider length: 200 takes one byte, 300 the marker and two bytes,
  // 70000 both markers and four bytes. A length of 255 therefore needs the two-byte form.
  if (l0 != 0xFF) {
    length = l0;
    return true;
  }
  uint16_t l1;
  if (!ReadValue(l1)) return false;
  if (l1 != 0xFFFF) {
    length = l1;
    return true;
  }
  return ReadValue(length);
}

void ResourceBuffer::ReadWideString(qvk_string& target) {
  uint8_t markers[3];
  uint32_t length = 0;
  // A length of 0 leaves the target as it was, whereas ReadNarrowString stores an empty string.
  if (!Read(markers, sizeof markers) || !ReadStringLength(length) || length == 0) return;
  // Widened before doubling: in 32 bits a length of 0x80000000 would wrap to 0 bytes and pass the
  // check.
  const uint64_t bytes = uint64_t{length} * 2;
  if (!Require(bytes)) return;
  qvk_string text(length, u'\0');
  if (!Read(text.data(), static_cast<size_t>(bytes))) return;
  // Cuts at the first null unit, though the full stored length has been consumed.
  text.resize(std::find(text.begin(), text.end(), u'\0') - text.begin());
  target = std::move(text);
}

void ResourceBuffer::ReadNarrowString(std::string& target) {
  uint32_t length = 0;
  if (!ReadStringLength(length)) return;
  if (!Require(length)) return;
  std::string text(length, '\0');
  if (!Read(text.data(), length)) return;
  text.resize(std::find(text.begin(), text.end(), '\0') - text.begin());
  target = std::move(text);
}

void ResourceBuffer::ReadByteBlob(ByteBlob& blob) {
  uint32_t size = 0;
  if (!ReadValue(size)) return;
  StoredBytes data;
  ReadStoredBytes(size, data);
  // ReadStoredBytes returns nothing, so the failure flag is what tells whether data was filled.
  if (Failed()) return;
  blob.data = std::move(data);
  ReadWideString(blob.name);
}

void ResourceBuffer::ReadFileBlob(FileBlob& blob) {
  ReadValue(blob.resourceId);
  ReadWideString(blob.moduleName);
  ReadByteBlob(blob);
}

void ResourceBuffer::ReadUIntVector(std::vector<uint32_t>& target) {
  uint32_t count = 0;
  // Checked in bytes before allocating, so a corrupt count cannot request up to 16 GiB.
  if (!ReadValue(count) || !Require(uint64_t{count} * 4)) return;
  std::vector<uint32_t> values(count);
  if (!Read(values.data(), size_t{count} * 4)) return;
  target = std::move(values);
}

size_t ParseArchiveString(std::span<const uint8_t> bytes, qvk_string& target) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  // Starts from the current text because a zero-length string leaves it untouched. Success
  // consumes at least four bytes, so a return of 0 can only mean failure.
  qvk_string text = target;
  buffer.ReadWideString(text);
  if (buffer.Failed()) return 0;
  target = std::move(text);
  return buffer.MemoryOffset();
}
