#pragma once
// Whole files read as data, the one way the platform layer reads files that projects name: only
// regular files (never a device, pipe or folder), and only up to a size limit.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

// The largest picture or mesh file read.
constexpr uint64_t kMaxMediaFileBytes = 256ull << 20;

// The file's bytes; nothing when it is missing, not a regular file, larger than `maxBytes` or
// unreadable.
std::optional<std::vector<uint8_t>> ReadRegularFile(const std::filesystem::path& path, uint64_t maxBytes);

}  // namespace platform
