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
  return std::shared_ptr<KeptFile>(new KeptFile(fd, size));
}

KeptFile::~KeptFile() {
  ::close(fd_);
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
  if (error != nullptr) *error = failure;
  return done == count;
}

bool KeptFile::Holds(uint64_t offset, uint64_t count) const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || info.st_size < 0) return false;
  const auto size = static_cast<uint64_t>(info.st_size);
  return offset <= size && count <= size - offset;
}

}  // namespace platform
