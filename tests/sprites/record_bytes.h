#pragma once
// Records laid out by hand from the record tables (little-endian numbers; archive strings as the
// marker bytes FF FE FF, a one-byte length and the UTF-16 units), and reading a scene item from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/archive.h"
#include "core/hand_bytes.h"
#include "core/resource_buffer.h"
#include "document/scene_item.h"
#include "sprites/register_classes.h"

namespace sprite_records {

using archive_test::kSentinel;

class Bytes : public archive_test::HandBytesOf<Bytes> {
 public:
  // A "DS_ABObj_Constructor" record of version 1: the item name only.
  Bytes& ItemBase() { return Text(u"DS_ABObj_Constructor").U32(1).Text(u"a"); }
  // The textured record (no images, no effect, white, blend 0), the generator record (no particles)
  // and the item record.
  Bytes& TexBase() {
    Text(u"DS_TexParticleGenerator").U32(3).U32(0).Text(u"").I64(0);
    U32(0x00FFFFFF).U32(0).U32(0x00FFFFFF).U32(0).I32(0).I32(0).I32(0).I32(0);
    Text(u"DS_ParticleGenerator").U32(3).U32(0).U32(20).U32(30).U32(0).U32(0).I32(0);
    return ItemBase();
  }
};

// The scene item the bytes hold, read by class name, as T; the sentinel must follow the record.
template <class T>
std::unique_ptr<T> ReadItem(const std::vector<uint8_t>& bytes) {
  RegisterSpritesClasses();
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  DS_IOF_Archive archive(&buffer);
  std::unique_ptr<DS_ABObj_Constructor> item = archive.ReadSceneObject();
  uint32_t tail = 0;
  archive.stream->ReadUInt(tail);
  EXPECT_EQ(tail, kSentinel);
  auto* typed = dynamic_cast<T*>(item.get());
  if (typed == nullptr) return nullptr;
  item.release();
  return std::unique_ptr<T>(typed);
}

}  // namespace sprite_records
