#pragma once
// A file opened once for reading and kept open: any thread reads any part of it at any time (pread on one
// descriptor, no shared position), so that the bytes a project stores are read where they lie when they are
// needed rather than copied into memory when the project is read.
//
// The file may change under the reader (cut short, written over): a read that cannot get all the bytes it asks
// for fails, and never gives part of them; one that gets them gives whatever the file holds there now.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace platform {

class KeptFile {
 public:
  // Opens `path` for reading; null, with `error` set to the errno value, when it cannot be opened.
  static std::shared_ptr<KeptFile> Open(const std::filesystem::path& path, int& error);
  ~KeptFile();
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  // The file's size when it was opened.
  uint64_t Size() const { return size_; }
  // Reads exactly `count` bytes from `offset` into `target`. False when the file no longer holds them (it ends
  // before their end) or the system refuses the read, with `error` set to the errno value (0 for a file that
  // ends early); `target` may then hold part of them.
  bool ReadAt(uint64_t offset, void* target, size_t count, int* error = nullptr) const;
  // Whether the file still holds the `count` bytes from `offset` (its size now; a read may still fail).
  bool Holds(uint64_t offset, uint64_t count) const;
  // The bytes read from the file so far, by every reader.
  uint64_t BytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }

 private:
  KeptFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
  mutable std::atomic<uint64_t> bytesRead_{0};
};

}  // namespace platform
