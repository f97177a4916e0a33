#include "core/resource_buffer.h"

#include <algorithm>
#include <cerrno>

#include "core/byte_blob.h"

bool ResourceBuffer::OpenFile(const std::filesystem::path& path) {
  Close();
  openError_ = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    openError_ = errno;
    return false;
  }
  auto refuse = [this, f](int error) {
    std::fclose(f);
    openError_ = error;
    return false;
  };
  // The size is known up front, so a length read from the file can be checked before it is used.
  if (std::fseek(f, 0, SEEK_END) != 0) return refuse(errno);
  const long size = std::ftell(f);
  if (size < 0) return refuse(errno);
  if (std::fseek(f, 0, SEEK_SET) != 0) return refuse(errno);
  file_ = f;
  fileSize_ = static_cast<uint64_t>(size);
  fileRemaining_ = fileSize_;
  failed_ = false;
  failedAt_ = 0;
  readError_ = 0;
  return true;
}

void ResourceBuffer::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  fileSize_ = 0;
  fileRemaining_ = 0;
}

void ResourceBuffer::SetMemory(std::span<const uint8_t> block) {
  // A null pointer would mean "no memory source"; an empty block is still a (zero-length) source.
  static constexpr uint8_t kEmpty[1] = {};
  begin_ = block.empty() ? kEmpty : block.data();
  cursor_ = begin_;
  end_ = begin_ + block.size();
  failed_ = false;
  failedAt_ = 0;
  readError_ = 0;
}

uint64_t ResourceBuffer::Position() const {
  if (cursor_) return static_cast<uint64_t>(cursor_ - begin_);
  return fileSize_ - fileRemaining_;
}

bool ResourceBuffer::Fail() {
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
  // The size was checked against the file's, so only an I/O error can cut the read short. Small reads
  // go through a scratch copy, so that even then the target keeps its value; large ones (blob and
  // string bodies, read into fresh buffers) go straight to their target.
  if (count <= 64) {
    uint8_t scratch[64];
    if (std::fread(scratch, 1, count, file_) != count) return FailReading();
    std::memcpy(target, scratch, count);
  } else if (std::fread(target, 1, count, file_) != count) {
    return FailReading();
  }
  fileRemaining_ -= count;
  return true;
}

bool ResourceBuffer::CopyRange(uint64_t from, uint64_t count, std::vector<uint8_t>& out) {
  if (cursor_) {
    const auto size = static_cast<uint64_t>(end_ - begin_);
    if (from > size || count > size - from) return false;
    out.assign(begin_ + from, begin_ + from + count);
    return true;
  }
  if (!file_ || from > fileSize_ || count > fileSize_ - from) return false;
  const long here = std::ftell(file_);
  if (here < 0 || std::fseek(file_, static_cast<long>(from), SEEK_SET) != 0) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  const bool read = std::fread(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  // Reading goes on where it stood, whatever the copy gave.
  if (std::fseek(file_, here, SEEK_SET) != 0) return FailReading();
  if (!read) return false;
  out = std::move(bytes);
  return true;
}

bool ResourceBuffer::FailReading() {
  const int error = std::ferror(file_) ? errno : EIO;
  if (!failed_) readError_ = error;
  return Fail();
}

bool ResourceBuffer::ReadStringLength(uint32_t& length) {
  uint8_t l0;
  if (!ReadValue(l0)) return false;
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
  if (!Read(markers, sizeof markers) || !ReadStringLength(length) || length == 0) return;
  const uint64_t bytes = uint64_t{length} * 2;
  if (!Require(bytes)) return;
  qvk_string text(length, u'\0');
  if (!Read(text.data(), static_cast<size_t>(bytes))) return;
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
  if (!ReadValue(size) || !Require(size)) return;
  std::vector<uint8_t> data(size);
  if (!Read(data.data(), size)) return;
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
  if (!ReadValue(count) || !Require(uint64_t{count} * 4)) return;
  std::vector<uint32_t> values(count);
  if (!Read(values.data(), size_t{count} * 4)) return;
  target = std::move(values);
}

size_t ParseArchiveString(std::span<const uint8_t> bytes, qvk_string& target) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  qvk_string text = target;
  buffer.ReadWideString(text);
  if (buffer.Failed()) return 0;
  target = std::move(text);
  return buffer.MemoryOffset();
}
