#pragma once
// A file opened once for reading and kept open: any thread reads any part of it at any time (pread on one
// descriptor, no shared position), so that the bytes a project stores are read where they lie when they are
// needed rather than copied into memory when the project is read.
//
// The file may change under the reader: cut short, or written over in place (a copy of another file onto its
// name writes into the same file; an editor or a tool may overwrite bytes where they lie). A file renamed or
// removed under the reader is no change: the descriptor still reads the file that was opened. Each read is
// checked after the fact against the file as it was opened (its size and its modification time, to the
// nanosecond): a read that cannot get all the bytes it asks for, or that finds the file changed since it was
// opened, fails, and never gives part of them. Once changed, the file stays changed for its reader, whatever is
// written back. The status change time is not compared: renaming the file, linking it or changing its owner or
// mode moves it too, while the bytes stay as they were.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>

namespace platform {

class KeptFile {
 public:
  // The errno value of a read refused because the file changed since it was opened.
  static constexpr int kChangedError = ESTALE;

  // Opens `path` for reading; null, with `error` set to the errno value, when it cannot be opened.
  static std::shared_ptr<KeptFile> Open(const std::filesystem::path& path, int& error);
  ~KeptFile();
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  // The file's size when it was opened.
  uint64_t Size() const { return size_; }
  // Reads exactly `count` bytes from `offset` into `target`. False when the file no longer holds them (it ends
  // before their end, or it changed since it was opened) or the system refuses the read, with `error` set to the
  // errno value (0 for a file that ends early, kChangedError for one that changed); `target` may then hold part
  // of them.
  bool ReadAt(uint64_t offset, void* target, size_t count, int* error = nullptr) const;
  // Whether the file still holds the `count` bytes from `offset` as they were when it was opened (its size now,
  // and no change since; a read may still fail).
  bool Holds(uint64_t offset, uint64_t count) const;
  // Whether the file changed since it was opened (a look at its size and modification time now).
  bool Changed() const;
  // The bytes read from the file so far, by every reader.
  uint64_t BytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }

 private:
  KeptFile(int fd, uint64_t size, timespec modified) : fd_(fd), size_(size), modified_(modified) {}
  // Changed(), given the file's size now (null when it cannot be told).
  bool ChangedNow(uint64_t* sizeNow) const;

  int fd_;
  uint64_t size_;
  timespec modified_;
  mutable std::atomic<bool> changed_{false};
  mutable std::atomic<uint64_t> bytesRead_{0};
};

}  // namespace platform
