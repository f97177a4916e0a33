#pragma once
// Record writers of the sprite generators, each the mirror of its reader field by field. Raw values
// are the stored ones (the readers scale them).
#include <array>
#include <cstdint>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"

namespace archive_writer {

// What every generator record ends with: the textured generator, the generator and the item.
struct SpriteGeneratorRecord {
  std::vector<LinkRecord> images;
  LinkRecord effect;
  uint32_t primaryColour = 0x00FFFFFF, primaryTransparency = 0;  // COLORREF 0x00BBGGRR
  uint32_t secondaryColour = 0x00FFFFFF, secondaryTransparency = 0;
  int32_t blendMode = 0;
  int32_t flipVertical = 0, flipHorizontal = 0, imagePackages = 0;
  std::vector<std::array<float, 3>> particles;
  uint32_t trailLifetime = 20, trailRate = 30, trailSize = 0, trailSpeed = 0;
  int32_t trailEnabled = 0;
  ItemBaseRecord item;
};

// "DS_TexParticleGenerator" version 3, "DS_ParticleGenerator" version 3, then the item record.
void WriteTexGenerator(ArchiveWriter& w, const SpriteGeneratorRecord& record);

struct AirBrushDab {
  std::array<float, 3> position{};
  std::array<float, 10> channels = {0, 1, 1, 0, 0, 1, 1, 1, 1, 1};
};

struct TwinklingStarsRecord {
  uint32_t speed = 0;  // twinkle speed factor 1 + raw / 100
  uint32_t size = 20;  // dab width
  std::vector<AirBrushDab> dabs;
  SpriteGeneratorRecord base;
};

// "DS_TwinklingStars" 1, then "DS_AirBrush" 3 (channels as the pairs (i, i + 5)) and the base.
void WriteTwinklingStars(ArchiveWriter& w, const TwinklingStarsRecord& record);

struct OriginGeneratorRecord {
  uint32_t lifetime = 100, rate = 0, secondCount = 0, sector = 0, spread = 0;
  uint32_t speed = 50;
  std::array<float, 3> position{};
  SpriteGeneratorRecord base;
};

struct FireworkRecord {
  uint32_t rockets = 4, spriteSize = 16, launchSpeed = 25, glowFactor = 50;
  OriginGeneratorRecord origin;
};

// "DS_FireworkSimple" 1, "DS_ParticleOriginGenerator" 2, "DS_StaticGenerator" 1, then the base.
void WriteFirework(ArchiveWriter& w, const FireworkRecord& record);

struct LightningRecord {
  uint32_t coreWidth = 4, passes = 5, displacement = 40, seed = 1, branchLength = 40, branchAngle = 40;
  uint32_t taper = 60, branches = 3, subBranches = 2, twigs = 2;
  // Version 1 only: fade-in, fade-out, shown, hidden minimum, hidden maximum (milliseconds), two unused.
  std::array<uint32_t, 7> oldTiming = {200, 400, 300, 1000, 3000, 0, 0};
  uint32_t flicker = 30, glowWidth = 24;
  int32_t varyShapes = 1;
  std::array<float, 3> start{}, end{};
  SpriteGeneratorRecord base;
};

// "DS_LightningGN" of `version` (1 or 2), "DS_StringGenerator" 1, then the base.
void WriteLightning(ArchiveWriter& w, const LightningRecord& record, uint32_t version = 2);

}  // namespace archive_writer
