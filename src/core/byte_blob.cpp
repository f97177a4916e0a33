/*
 * Fills blobs from a memory block or from a module's resources, the latter through one
 * process-wide lookup that must be installed before any load can succeed.
 */
#include "core/byte_blob.h"

#include <utility>

#include "core/resource_buffer.h"

void ByteBlob::SetName(const qvk_string& newName) {
  if (newName == name) return;
  data = {};
  name = newName;
}

size_t ByteBlob::ParseFromMemory(std::span<const uint8_t> bytes) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  // Parsing goes into a copy, so a failed read leaves this blob intact and the present name is
  // there to survive an empty stored one.
  ByteBlob parsed = *this;
  buffer.ReadByteBlob(parsed);
  if (buffer.Failed()) return 0;
  *this = std::move(parsed);
  return buffer.MemoryOffset();
}

namespace core {
namespace {

ResourceLookup& InstalledLookup() {
  static ResourceLookup lookup;
  return lookup;
}

}  // namespace

void SetResourceLookup(ResourceLookup lookup) {
  InstalledLookup() = std::move(lookup);
}

}  // namespace core

bool FileBlob::LoadFromModule() {
  const core::ResourceLookup& lookup = core::InstalledLookup();
  if (!lookup) return false;
  // The mask drops the high half: 0x00010005 asks for resource 5.
  const auto id = static_cast<uint16_t>(resourceId & 0xFFFF);
  auto found = lookup(moduleName, id, core::kResourceTypeDds, core::ModuleAccess::Cached);
  if (!found) found = lookup(moduleName, id, core::kResourceTypeRawData, core::ModuleAccess::Cached);
  if (!found) found = lookup(moduleName, id, core::kResourceTypeDds, core::ModuleAccess::LoadByName);
  if (!found) return false;
  // Copied, because the lookup's bytes need only last until its next call.
  data = std::vector<uint8_t>(found->begin(), found->end());
  return true;
}
