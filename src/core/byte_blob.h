#pragma once
// Files embedded in archives: ByteBlob (a name and its bytes) and FileBlob (the same, naming also a
// resource of a module that can supply the bytes). The bytes are stored bytes: in memory, or (large blobs of a
// project file) where they lie in the file, read when needed (core/stored_bytes.h).
//
// Stream forms (little-endian):
//   ByteBlob: u32 size, `size` bytes, name as a wide archive string.
//   FileBlob: u32 resourceId, moduleName as a wide archive string, then the ByteBlob form.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/stored_bytes.h"
#include "platform/sys/strings.h"

class ByteBlob {
 public:
  qvk_string name;
  StoredBytes data;  // empty when the blob carries no bytes

  uint32_t Size() const { return data.Size(); }
  bool Empty() const { return data.Empty(); }

  // A different name drops the held bytes and then stores the name; an equal name changes nothing.
  void SetName(const qvk_string& newName);

  // Parses the ByteBlob stream form from the start of `bytes`, replacing this blob's bytes (and its
  // name unless the stored name is empty). Returns the number of bytes consumed, or 0 with the blob
  // unchanged when the block is too short to hold the record.
  size_t ParseFromMemory(std::span<const uint8_t> bytes);

  friend bool operator==(const ByteBlob&, const ByteBlob&) = default;
};

class FileBlob : public ByteBlob {
 public:
  uint32_t resourceId = 0;
  qvk_string moduleName;

  // Fills the bytes from resource `resourceId` (its low 16 bits) of module `moduleName`: type "DDS"
  // from the module cache, else raw data (type 10) from the cache, else "DDS" from the module loaded by
  // name. Returns false, with the blob unchanged, when none is found or no lookup is installed.
  bool LoadFromModule();

  friend bool operator==(const FileBlob&, const FileBlob&) = default;
};

namespace core {

// A resource type: a numbered type (RT_RCDATA is 10) or a named one ("DDS").
struct ResourceType {
  uint16_t number = 0;
  std::u16string_view name;  // used when not empty
};
inline constexpr ResourceType kResourceTypeDds{0, u"DDS"};
inline constexpr ResourceType kResourceTypeRawData{10, {}};

// How a module is reached: through the resource-module cache of the document layer, or by loading the
// module by name the plain way.
enum class ModuleAccess { Cached, LoadByName };

// Finds resource `id` of `type` in `module`; the bytes must stay valid until the next call. The layer
// that owns resource modules installs it at start-up; core itself knows no modules.
using ResourceLookup = std::function<std::optional<std::span<const uint8_t>>(
    std::u16string_view module, uint16_t id, ResourceType type, ModuleAccess access)>;

// Installs (or, with an empty function, removes) the lookup that FileBlob::LoadFromModule uses.
void SetResourceLookup(ResourceLookup lookup);

}  // namespace core
