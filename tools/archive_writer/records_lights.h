/*
 * Describes each light as a plain struct whose defaults fill in its own fields, so a caller sets
 * only what differs. The version is an argument of the write function, not a member, so one record
 * can be written in several layouts. The write functions fix the stored order, not the order of
 * the members. Signedness follows the writer call: int32_t members go to Int, uint32_t members to
 * UInt or ULong.
 */
#pragma once
// Record writers of the light kinds, each the mirror of its reader field by field: the kind's own fields
// for the version, then the "DS_2D_Light" record. Raw values are written as stored (u32 before scaling).
#include <cstdint>
#include <string>

#include "archive_writer/archive_writer.h"
#include "archive_writer/records_fx.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "platform/sys/guid.h"

namespace archive_writer {

// fireSpeed and fire exclude each other: version 1 writes the first, version 2 the second.
struct FlameLightRecord {
  int32_t flamesOn = 1, distortionOn = 1;
  uint32_t flameOffset = 0;
  uint32_t fireSpeed = 1;  // version 1 only
  LinkRecord bump{u"common_res.dll", 62}, effect{u"common_res.dll", 63};
  uint32_t speed = 50, strength = 25, bumpScale = 88;
  FireRecord fire;  // from version 2
  SlideRendererRecord base;
};
void WriteFlameLight(ArchiveWriter& w, const FlameLightRecord& r, uint32_t version = 2);

struct GlassBallLightRecord {
  LinkRecord highlight{u"common_res.dll", 58}, shading{u"common_res.dll", 59}, stand{u"common_res.dll", 184};
  LinkRecord backdrop{u"common_res.dll", 5};
  uint32_t rotationSpeed = 33;
  int32_t offsetX = 0, offsetY = 0;
  uint32_t size = 100, bulge = 0;
  int32_t highlightOn = 1, shadingOn = 1, standOn = 0, backdropMode = 0, motion = 3;
  uint32_t topColour = 0, bottomColour = 0;
  SlideRendererRecord base;
};
// The version changes only the number in the header; the fields written are the same.
void WriteGlassBallLight(ArchiveWriter& w, const GlassBallLightRecord& r, uint32_t version = 2);

struct MatrixCodeLightRecord {
  uint32_t cellSize = 16, density = 20, glitchCount = 50;
  int32_t flicker = 0, backgroundMode = 0, startMode = 2;
  uint32_t glyphColour = 0, highlightColour = 0, transparency = 0;
  LinkRecord glyphs{u"common_res.dll", 40};  // from version 2
  int32_t glyphsInFront = 0;                 // from version 3
  SlideRendererRecord base;
};
void WriteMatrixCodeLight(ArchiveWriter& w, const MatrixCodeLightRecord& r, uint32_t version = 3);

struct UnderwaterLightRecord {
  uint32_t speed = 25;  // version 1 only
  // Written from version 2, where it takes the place of speed.
  UnderwaterRecord effect;
  SlideRendererRecord base;
};
void WriteUnderwaterLight(ArchiveWriter& w, const UnderwaterLightRecord& r, uint32_t version = 2);

// Version 1 stores only the three bump members and the base; everything from tiling to tint needs
// version 2.
struct LakeLightRecord {
  uint32_t tiling = 100, speed = 50, waterLine = 25, bumpFade = 100, tintOpacity = 31, tintFade = 58;
  uint32_t amplitude = 25, shore = 7;
  int32_t reflectionSize = 1;
  uint32_t tint = 0x408000;
  GUID bumpGuid{};
  std::u16string bumpName;
  bool bumpFlag = true;
  SlideRendererRecord base;
};
void WriteLakeLight(ArchiveWriter& w, const LakeLightRecord& r, uint32_t version = 2);

// Version 1 stores only mode and the base, so the nine numbers declared before mode are left out.
struct WaterRingLightRecord {
  uint32_t speed = 0, stretch = 0, resolution = 0, dropStrength = 50, damping = 50, refraction = 20;
  uint32_t dropRate = 30, shininess = 90, sharpness = 50;
  int32_t mode = 0;
  SlideRendererRecord base;
};
void WriteWaterRingLight(ArchiveWriter& w, const WaterRingLightRecord& r, uint32_t version = 2);

}  // namespace archive_writer
