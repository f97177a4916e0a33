#pragma once
// Helpers for archive tests: hand-written byte fixtures and a reader over either source kind.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/archive.h"

namespace archive_test {

using Bytes = std::vector<uint8_t>;

// The three bytes that open every wide string.
inline const Bytes kMarkers = {0xFF, 0xFE, 0xFF};

// Concatenates byte groups: Cat({0xFF, 0xFE}, U16le(u"ab"), ...).
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes U16le(std::u16string_view text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

template <class T>
Bytes Le(T value) {
  Bytes out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

enum class SourceKind { Memory, File };

inline const char* SourceName(SourceKind kind) {
  return kind == SourceKind::Memory ? "memory" : "file";
}

// An archive over `bytes`, read from memory or from a temporary file holding them.
class ArchiveOver {
 public:
  ArchiveOver(const Bytes& bytes, SourceKind kind) : bytes_(bytes) {
    if (kind == SourceKind::Memory) {
      buffer_.SetMemory(bytes_);
    } else {
      static int serial = 0;
      path_ = std::filesystem::temp_directory_path() /
              ("tessaroll_archive_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".bin");
      std::ofstream(path_, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
      buffer_.OpenFile(path_);
    }
    archive_ = std::make_unique<DS_IOF_Archive>(&buffer_);
  }
  ~ArchiveOver() {
    archive_.reset();
    buffer_.Close();
    if (!path_.empty()) std::filesystem::remove(path_);
  }

  DS_IOF_Archive& archive() { return *archive_; }
  DS_IOF_Virtual& stream() { return *archive_->stream; }
  ResourceBuffer& buffer() { return buffer_; }
  uint64_t Consumed() const { return bytes_.size() - buffer_.Remaining(); }

 private:
  Bytes bytes_;
  std::filesystem::path path_;
  ResourceBuffer buffer_;
  std::unique_ptr<DS_IOF_Archive> archive_;
};

}  // namespace archive_test
