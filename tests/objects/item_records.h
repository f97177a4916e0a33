#pragma once
// Reading one scene item back from the bytes the archive writer wrote, for the object tests that make their
// items as a project stores them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "archive_writer/records_objects.h"
#include "core/archive.h"
#include "document/file_link.h"
#include "scene_fixture.h"
#include "sprites/constructors/explosion.h"

namespace item_records {

// The one item in `bytes`; none (and a failed expectation) when the archive fails.
inline std::unique_ptr<DS_ABObj_Constructor> ReadItem(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<DS_ABObj_Constructor> item;
  EXPECT_TRUE(scene_testing::ReadArchive(
      bytes, [&](DS_IOF_Archive& archive) { item = archive.ReadObject<DS_ABObj_Constructor>(); }));
  return item;
}

// The render object of the one item in `bytes`; none when it could not be read.
inline DS_SafePtr<DS_ABObj> RenderObjectOf(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<DS_ABObj_Constructor> item = ReadItem(bytes);
  return item ? DS_SafePtr<DS_ABObj>(item->CreateRenderObj()) : DS_SafePtr<DS_ABObj>();
}

// A static text sprite of 16x8 at (48, 24) in blue, showing `picture`, its effect link `link` when one is given.
inline DS_SafePtr<DS_ABObj> StaticTextSprite(const GUID& picture, const DS_FileLink3* link) {
  archive_writer::TextConstructorRecord record;
  record.picture = picture;
  record.fx.position[0] = 48.0f;
  record.fx.position[1] = 24.0f;
  record.fx.width = 16;
  record.fx.height = 8;
  record.fx.sprites.colour = 0x0000FF;
  record.fx.sprites.view.base.data.timing.timeLine = archive_writer::ContinuesTimeLineRecord{};
  if (link != nullptr) record.fx.effect = {link->path, link->id};
  archive_writer::ArchiveWriter w;
  archive_writer::WriteStaticTextConstructor(w, record);
  return RenderObjectOf(w.TakeData());
}

// Sets `target` to `*link` when a link is given.
inline void Assign(DS_FileLink3& target, const DS_FileLink3* link) {
  if (link != nullptr) target = *link;
}

// An explosion of sprites 40 across at (48, 24) in two colours, both its pictures "white.png", its effect link
// `link` when one is given.
inline DS_SafePtr<DS_ABObj> Explosion(const DS_FileLink3* link) {
  DS_ExplosionConstructor blast;
  Assign(blast.effectLink, link);
  blast.texture1 = DS_ImageFileLink(u"white.png", 1);
  blast.texture2 = DS_ImageFileLink(u"white.png", 1);
  blast.position.value = D3DXVECTOR3(48, 24, 0);
  blast.spriteSize.value = 40;
  blast.spriteColour.value = 0x0000FFFF;
  blast.secondColour.value = 0x000000FF;
  return DS_SafePtr<DS_ABObj>(blast.CreateRenderObj());
}

}  // namespace item_records
