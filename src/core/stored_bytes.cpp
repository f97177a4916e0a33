#include "core/stored_bytes.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/module/kept_file.h"

SharedBytes SharedBytes::Adopt(std::vector<uint8_t>&& bytes) {
  SharedBytes shared;
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return shared;
  auto owner = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  shared.size_ = static_cast<uint32_t>(owner->size());
  shared.bytes_ = std::shared_ptr<uint8_t>(owner, owner->data());
  return shared;
}

SharedBytes SharedBytes::Borrow(std::span<const uint8_t> bytes) {
  SharedBytes shared;
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return shared;
  // A share that owns nothing: the bytes outlive it.
  shared.bytes_ = std::shared_ptr<uint8_t>(std::shared_ptr<void>(), const_cast<uint8_t*>(bytes.data()));
  shared.size_ = static_cast<uint32_t>(bytes.size());
  return shared;
}

void SharedBytes::Allocate(size_t size) {
  bytes_.reset();
  size_ = 0;
  if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return;
  // A block of its own, the bytes' end its end, so that a read or write past them is one past a heap block (which
  // AddressSanitizer catches) rather than into the share's count kept beside them; left as it comes (no fill).
  bytes_ = std::shared_ptr<uint8_t>(new uint8_t[size], std::default_delete<uint8_t[]>());
  size_ = static_cast<uint32_t>(size);
}

StoredBytes::StoredBytes(std::vector<uint8_t> bytes) : StoredBytes(SharedBytes::Adopt(std::move(bytes))) {}

StoredBytes::StoredBytes(SharedBytes bytes) : memory_(std::move(bytes)), size_(memory_.Size()) {}

StoredBytes StoredBytes::Borrowed(std::span<const uint8_t> bytes) {
  return StoredBytes(SharedBytes::Borrow(bytes));
}

StoredBytes StoredBytes::InFile(std::shared_ptr<const platform::KeptFile> file, uint64_t offset, uint32_t size) {
  StoredBytes stored;
  if (!file) return stored;
  stored.file_ = std::move(file);
  stored.offset_ = offset;
  stored.size_ = size;
  return stored;
}

std::optional<SharedBytes> StoredBytes::Load() const {
  if (!file_) return memory_;
  SharedBytes bytes;
  bytes.Allocate(size_);
  if (size_ != 0 && !file_->ReadAt(offset_, bytes.Data(), size_)) return std::nullopt;
  return bytes;
}

bool StoredBytes::Readable() const {
  return !file_ || file_->Holds(offset_, size_);
}

bool operator==(const StoredBytes& a, const StoredBytes& b) {
  if (a.size_ != b.size_) return false;
  if (a.file_ && a.file_ == b.file_ && a.offset_ == b.offset_) return true;
  const std::optional<SharedBytes> left = a.Load(), right = b.Load();
  return left && right && std::ranges::equal(left->Span(), right->Span());
}
