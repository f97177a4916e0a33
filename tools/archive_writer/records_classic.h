#pragma once
// Record writers of the classic particle systems: the appearance block, the controller's base record
// (newest and old layouts), the burst, fountain, splash, spray, stream, vortex, rain and ray records with
// their presets, and the firefly trail's record. Each writes the fields of the version it is given, in
// the stored order; values are the raw stored ones (percent, degrees, hundredths of a second).
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"

namespace archive_writer {

struct ModulationRecord {
  uint32_t depth = 100;
  uint32_t frequency = 50;
  int32_t type = 0;
};

struct ColourListRecord {
  std::vector<uint32_t> colours{0xFFFFFF, 0x000000};
  int32_t mode = 0;
  int32_t randomPick = 0;
  uint32_t transparency = 0;
};

struct AppearanceRecord {
  NamedFileLinkRecord texture;  // versions 1-6 store its links only
  LinkRecord effect{u"common_res.dll", 410};
  uint32_t animationSpeed = 100;
  int32_t playBackwards = 0, flipVertically = 0, flipHorizontally = 0;
  uint32_t particleSize = 32;
  ColourListRecord colours;  // versions 1-10 store the first colour and the transparency
  uint32_t growUntil = 0, shrinkFrom = 100, fadeInUntil = 0, fadeOutFrom = 100;
  uint32_t sizeVariation = 0, opacityVariation = 0;
  int32_t spinDirection = 0;
  uint32_t spinSpeed = 0, spinJitter = 0;
  int32_t blendMode = 0;
  uint32_t startScale = 0, endScale = 0, startOpacity = 0;
  int32_t orientation = 0;
  uint32_t initialAngle = 0, angleSpread = 0;
  int32_t glowMode = 0;
  uint32_t glowStrength = 50, glowColour = 0x00FFFF, glowBrightness = 100;
  int32_t glowPasses = 2;
  LinkRecord blurEffect{u"common_res.dll", 202};
  ModulationRecord opacityModulation, sizeModulation;
  uint32_t flags = 0;
  int32_t gravityDirection = 0;
  uint32_t gravity = 0, airResistance = 0;
  ModulationRecord wiggleAlong{50, 50, 0}, wiggleAcross{50, 50, 0};
};

// The appearance block of `version` (1 to 11), no class name.
void WriteAppearance(ArchiveWriter& w, const AppearanceRecord& record, int32_t version = 11);

struct ControllerRecord {
  uint32_t version = 5;  // the version the records that end with it write
  std::u16string shapeName;
  int32_t appearanceVersion = 11;
  AppearanceRecord appearance;
  uint32_t speed = 100;
  std::vector<int32_t> shapeIndices;  // versions 1-4: versions 1-2 store the first (or -1)
  ItemBaseRecord item;
};

// "QVK_ParticleSystemCtrl", `version` (1 to 5), its fields, then the "DS_ABObj_Constructor" record.
void WriteControllerBase(ArchiveWriter& w, const ControllerRecord& record, uint32_t version);
inline void WriteControllerBase(ArchiveWriter& w, const ControllerRecord& record) {
  WriteControllerBase(w, record, record.version);
}

struct BurstRecord {
  std::array<float, 3> point{0.0f, 0.0f, 0.0f};
  uint32_t count = 10, speed = 25, range = 200;
  int32_t cone = 0;
  uint32_t direction = 90, spread = 30;
  uint32_t gravity = 0;  // versions 1-3
  int32_t gravityUpward = 0;
  int32_t mode = 0;  // versions 2 and later
  uint32_t radius = 0;
  ControllerRecord base;
};

// "QVK_BurstPtclSys", `version` (1 to 4), then the fields of that version and the base record.
void WriteBurst(ArchiveWriter& w, const BurstRecord& record, uint32_t version = 4);

struct FountainRecord {
  uint32_t rate = 100;
  uint32_t burstVersion = 4;
  BurstRecord burst;
};

// "QVK_FontainPtclSys", `version` (1 or 2): the rate, then the burst record (version 2) or the old burst
// fields inline and the base record (version 1).
void WriteFountain(ArchiveWriter& w, const FountainRecord& record, uint32_t version = 2);

// A preset record: `className`, `version`, `ownFields`, then the nested record.
void WritePreset(ArchiveWriter& w, std::u16string_view className, uint32_t version,
                 const std::function<void(ArchiveWriter&)>& ownFields,
                 const std::function<void(ArchiveWriter&)>& nested);

struct SplashRecord {
  std::array<float, 12> rectangle{};
  std::array<float, 3> point{0.0f, 0.0f, 0.0f};
  uint32_t radius = 0, direction = 0, spread = 0;
  int32_t shape = 0;
  uint32_t count = 10;
  uint32_t lifetime = 200, velocityDirection = 90, velocitySpread = 30, speed = 50;  // version 2
  // version 1
  uint32_t sizeVariation = 0;
  uint32_t appear = 50, stay = 100, vanish = 50;
  int32_t phasesOnSize = 0;
  ControllerRecord base;
};

// "QVK_SplashPtclSys", `version` (1 or 2).
void WriteSplash(ArchiveWriter& w, const SplashRecord& record, uint32_t version = 2);

struct SprayRecord {
  uint32_t rate = 100;
  uint32_t splashVersion = 2;
  SplashRecord splash;
};

// "QVK_SprayPtclSys", `version` (1 or 2): the rate, then the splash record (version 2) or the rectangle,
// the old life phases and the base record (version 1).
void WriteSpray(ArchiveWriter& w, const SprayRecord& record, uint32_t version = 2);

struct StreamRecord {
  uint32_t rate = 100;
  std::array<float, 12> quad{};
  uint32_t lifetime = 200;
  uint32_t speed = 50, speedSpread = 0;
  uint32_t firstSpeed = 50, firstSpeedSpread = 0;  // the first copy of the speed pair
  uint32_t aimJitter = 0;
  ControllerRecord base;
};

// "DS_StreamPtclSys", version 1.
void WriteStream(ArchiveWriter& w, const StreamRecord& record);

struct VortexRecord {
  uint32_t rate = 100;
  std::array<float, 3> point{0.0f, 0.0f, 0.0f};
  uint32_t radialSpeed = 25, angularSpeed = 50;
  int32_t turnDirection = 0;
  uint32_t armDirection = 0, armSpread = 10, arms = 3, armRotation = 10;
  int32_t armSense = 0;
  uint32_t range = 200;
  ControllerRecord base;
};

// "QVK_VortexPtclSys", version 1.
void WriteVortex(ArchiveWriter& w, const VortexRecord& record);

struct RainRecord {
  uint32_t rate = 100;
  std::array<float, 12> quad{};
  uint32_t gravity = 0, direction = 270;
  ControllerRecord base;
};

// "DS_RainOnGlass", version 1.
void WriteRain(ArchiveWriter& w, const RainRecord& record);

struct RaysRecord {
  std::array<float, 12> beam{};
  uint32_t count = 8;
  uint32_t lifetime = 40, lifetimeSpread = 0, width = 40, widthSpread = 0, drift = 100, driftSpread = 0;
  uint32_t endWidth = 20, startFade = 20, endFade = 20, sideFade = 20;
  int32_t kept = 0;
  ControllerRecord base;
};

// "DS_RayOfLight", version 1.
void WriteRays(ArchiveWriter& w, const RaysRecord& record);

struct TracerRecord {
  int32_t appearanceVersion = 11;
  std::u16string shapeName;
  AppearanceRecord appearance;
  uint32_t rate = 100, lifetime = 50, particleSize = 10, trailSize = 100, drift = 0;
  int32_t ignored = 0;
};

// The firefly trail's record of `version` (1 to 4), no class name.
void WriteTracer(ArchiveWriter& w, const TracerRecord& record, int32_t version = 4);

// A MediaQuad record of a w x h rectangle centred on (cx, cy): corners (-,-), (-,+), (+,-), (+,+).
std::array<float, 12> RectQuad(float w, float h, float cx, float cy);

// A B-spline control point: position, then its out and in handles relative to it.
struct SplinePointRecord {
  std::array<float, 3> position{}, outHandle{}, inHandle{};
};
// u32 count, then each point's record (int tag 1, position, out handle, in handle).
void WriteSplinePoints(ArchiveWriter& w, const std::vector<SplinePointRecord>& points);

// The envelope of four raws: grow until, shrink from, start scale, end scale.
struct EnvelopeRecord {
  uint32_t growUntil = 0, shrinkFrom = 100, startScale = 0, endScale = 0;
};

struct GrowingLineRecord {
  EnvelopeRecord tailWidth, tailOpacity;
  int32_t retract = 0;  // version 2
  uint32_t width = 8;
  EnvelopeRecord widthEnvelope, opacityEnvelope;
  std::vector<SplinePointRecord> path;
  int32_t showParticles = 1;
  std::u16string lineShapeName;
  AppearanceRecord line;
  float headAcross = 0.0f, headAlong = 0.0f;
  ControllerRecord base;
};

// "QVK_GrovingLine" of `version` (1 or 2), its "QVK_StaticLineCtrl" and "QVK_LineCtrl" (version
// `lineVersion`) records, then the base.
void WriteGrowingLine(ArchiveWriter& w, const GrowingLineRecord& record, uint32_t version = 2,
                      uint32_t lineVersion = 2);

struct WavingLineRecord {
  uint32_t width = 8;
  EnvelopeRecord widthEnvelope;
  std::u16string lineShapeName;
  AppearanceRecord line;
  uint32_t amplitude = 0, secondMode = 0;
  int32_t showParticles = 1;
  float headAcross = 0.0f, headAlong = 0.0f;
  std::array<float, 6> points{};  // A then B
  ControllerRecord base;
};

// "QVK_WavingLine", version 1, its "DS_StraightLine" record, then the base.
void WriteWavingLine(ArchiveWriter& w, const WavingLineRecord& record);

struct BrownianRecord {
  uint32_t count = 10, speed = 25, turnRate = 0, steeringTime = 0;
  std::array<float, 12> region{};
  ControllerRecord base;
};

// "QVK_BrownAnimation", version 1.
void WriteBrownian(ArchiveWriter& w, const BrownianRecord& record);
// "QVK_Firefly", version 2: the trail's record (version 4), then the Brownian record.
void WriteFirefly(ArchiveWriter& w, const TracerRecord& trail, const BrownianRecord& record);

}  // namespace archive_writer
