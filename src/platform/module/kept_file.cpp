#include "platform/module/kept_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::shared_ptr<KeptFile> KeptFile::Open(const std::filesystem::path& path, int& error) {
  error = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
    ::close(fd);
    return nullptr;
  }
  const uint64_t size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  return std::shared_ptr<KeptFile>(new KeptFile(fd, size, info.st_mtim));
}

KeptFile::~KeptFile() {
  ::close(fd_);
}

bool KeptFile::ChangedNow(uint64_t* sizeNow) const {
  if (changed_.load(std::memory_order_relaxed)) return true;
  struct stat info {};
  // A file that can no longer be looked at cannot be told unchanged.
  const bool looked = ::fstat(fd_, &info) == 0 && info.st_size >= 0;
  if (looked && sizeNow != nullptr) *sizeNow = static_cast<uint64_t>(info.st_size);
  // Any write moves the modification time; cutting the file short or writing past its end moves its size too.
  const bool changed = !looked || static_cast<uint64_t>(info.st_size) != size_ ||
                       info.st_mtim.tv_sec != modified_.tv_sec || info.st_mtim.tv_nsec != modified_.tv_nsec;
  if (changed) changed_.store(true, std::memory_order_relaxed);
  return changed;
}

bool KeptFile::Changed() const {
  return ChangedNow(nullptr);
}

bool KeptFile::ReadAt(uint64_t offset, void* target, size_t count, int* error) const {
  auto* out = static_cast<uint8_t*>(target);
  size_t done = 0;
  int failure = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : 0;
      break;
    }
    done += static_cast<size_t>(n);
  }
  bytesRead_.fetch_add(done, std::memory_order_relaxed);
  // Looked at after the read: a write that began before the read ended has moved the modification time by now, so
  // bytes read from a file written over meanwhile never pass for its own. One fstat a read (a picture's, a
  // sound's, a record's, or the loader's 16 KiB read ahead) costs next to nothing beside the read.
  if (done == count && ChangedNow(nullptr)) failure = kChangedError;
  if (error != nullptr) *error = failure;
  return done == count && failure == 0;
}

bool KeptFile::Holds(uint64_t offset, uint64_t count) const {
  uint64_t size = 0;
  if (ChangedNow(&size)) return false;
  return offset <= size && count <= size - offset;
}

}  // namespace platform
