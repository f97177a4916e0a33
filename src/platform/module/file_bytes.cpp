/*
 * Loads a whole regular file into memory, or answers nothing when it is larger than the caller's
 * limit or cannot be read in full.
 */
#include "platform/module/file_bytes.h"

#include <fstream>
#include <system_error>

namespace platform {

std::optional<std::vector<uint8_t>> ReadRegularFile(const std::filesystem::path& path, uint64_t maxBytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || error) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > maxBytes) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // Catches a file that shrank after its size was taken.
  if (static_cast<uint64_t>(file.gcount()) != size) return std::nullopt;
  return bytes;
}

}  // namespace platform
