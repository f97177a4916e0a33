// The archive writer's sprite generator records read back by the player's readers.
#include <gtest/gtest.h>

#include "archive_writer/records_sprites.h"
#include "document/register_classes.h"
#include "sprites/generators/airbrush.h"
#include "sprites/generators/fireworks.h"
#include "sprites/generators/lightning.h"
#include "sprites/record_bytes.h"

namespace {

using namespace archive_writer;

// Writes one record through the callback, puts the sentinel behind it and reads the bytes back by
// class name. ReadItem expects the sentinel right after the record, so a field too many or too few
// fails here even when the compared values agree. The result is null when the item read is not a
// T, which is why callers assert it before use.
template <class T, class Write>
std::unique_ptr<T> WrittenAndRead(Write write) {
  RegisterDocumentClasses();  // the time lines of the item record
  ArchiveWriter w;
  write(w);
  w.UInt(sprite_records::kSentinel);
  return sprite_records::ReadItem<T>(w.TakeData());
}

SpriteGeneratorRecord Base() {
  SpriteGeneratorRecord base;
  base.images = {{u"spark.png", 2}};
  base.effect = {u"common_res.dll", 421};
  base.primaryColour = 0x000080FF;
  base.blendMode = 3;
  base.item.name = u"item";
  return base;
}

TEST(SpriteRecordWriters, EachRecordReadsBackAsWritten) {
  TwinklingStarsRecord stars;
  stars.speed = 40;
  stars.size = 12;
  stars.dabs = {{{5, 6, 0}, {0, 0.5f, 0.7f, 0, 0.3f, 1, 1, 1, 1, 0.25f}}};
  stars.base = Base();
  auto twinkling = WrittenAndRead<DS_TwinklingStars>([&](ArchiveWriter& w) { WriteTwinklingStars(w, stars); });
  ASSERT_TRUE(twinkling);
  // The speed goes in as 40 and is compared as the reader's scaled result, not as the number
  // stored.
  EXPECT_FLOAT_EQ(twinkling->twinkleSpeed.result, 1.4f);
  ASSERT_EQ(twinkling->dabs.size(), 1u);
  // Channel 9 is the last of the ten, so a channel array that was cut short or shifted would show
  // here.
  EXPECT_EQ(twinkling->dabs[0].channels[9], 0.25f);
  EXPECT_EQ(twinkling->images.size(), 1u);
  EXPECT_EQ(twinkling->blendMode.value, 3);

  FireworkRecord firework;
  firework.rockets = 7;
  firework.origin.position = {100, 200, 0};
  firework.origin.base = Base();
  auto fw = WrittenAndRead<DS_FireworkSimple>([&](ArchiveWriter& w) { WriteFirework(w, firework); });
  ASSERT_TRUE(fw);
  EXPECT_EQ(fw->rocketCount.value, 7u);
  EXPECT_EQ(fw->position.value.y, 200.0f);
  EXPECT_EQ(fw->primaryColour.value, 0x000080FFu);

  // Both record versions must read back the same fields; only the timing kind differs, 1 for
  // version 1 and 0 for version 2. The glow width is not set here, so 24 comes from a default.
  for (uint32_t version : {1u, 2u}) {
    LightningRecord bolt;
    bolt.seed = 9;
    bolt.end = {300, 50, 0};
    bolt.base = Base();
    auto lightning = WrittenAndRead<DS_LightningGN>([&](ArchiveWriter& w) { WriteLightning(w, bolt, version); });
    ASSERT_TRUE(lightning) << version;
    EXPECT_EQ(lightning->seed.value, 9u);
    EXPECT_EQ(lightning->glowWidth.value, 24u);
    EXPECT_EQ(lightning->end.value.x, 300.0f);
    EXPECT_EQ(lightning->timing.KindIndex(), version == 1 ? 1 : 0);
  }
}

}  // namespace
