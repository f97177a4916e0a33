#pragma once
// Record writers of the shader effects, each the mirror of its reader field by field: the
// "DS_FX_Constructor" record every effect record ends with, the geometry base records, and the record
// of each of the 31 effect classes (and of the underwater effect, which only the underwater light
// stores). Raw values are written as stored (u32 before scaling).
#include <array>
#include <cstdint>
#include <string>

#include "archive_writer/archive_writer.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "platform/sys/guid.h"

namespace archive_writer {

using Point3 = std::array<float, 3>;

// ---- bases ----

struct FxBaseRecord {
  uint32_t speed = 1;
  int32_t mode = 0;
  GUID maskGuid{};
  std::u16string maskName;
  bool maskFlag = true;
  LinkRecord effect;
  uint32_t zoom = 50;              // from version 2
  std::array<float, 12> region{};  // from version 3: corners 0 to 3, x y z
  int32_t storedInt = 0;           // from version 3
  uint32_t angle = 0;              // from version 4
  ItemBaseRecord item;
  uint32_t itemVersion = 4;
};

// "DS_FX_Constructor", `version` (1 to 4), the fields of that version, then the item base record.
void WriteFxBase(ArchiveWriter& w, const FxBaseRecord& record, uint32_t version = 4);

// What every effect record carries after its own fields: the base record and its version.
struct FxTail {
  FxBaseRecord fx;
  uint32_t fxVersion = 4;
};

// "DS_CentralBased" v1: the centre, then the FX record.
void WriteCentralBased(ArchiveWriter& w, const Point3& centre, const FxTail& tail);
// "DS_LineBased" v1: the direction, the centre, then the FX record.
void WriteLineBased(ArchiveWriter& w, uint32_t direction, const Point3& centre, const FxTail& tail);
// "DS_PerspectiveBased" v1: tilt, k1 raw, direction, the centre, then the FX record.
void WritePerspectiveBased(ArchiveWriter& w, uint32_t tilt, uint32_t k1, uint32_t direction, const Point3& centre,
                           const FxTail& tail);
// "DS_DirectionBased" v1: amount raw, direction, then the FX record.
void WriteDirectionBased(ArchiveWriter& w, uint32_t amount, uint32_t direction, const FxTail& tail);

// ---- the effect classes; each writes its header with `version` and the fields that version carries ----

struct PatternBrushRecord {
  LinkRecord pattern;
  int32_t flipVertical = 0, flipHorizontal = 0;
  uint32_t rotation = 0, size = 100, offsetX = 0, offsetY = 0;
  FxTail tail;
};
void WritePatternBrush(ArchiveWriter& w, const PatternBrushRecord& r, uint32_t version = 1);
// "DS_PatternBrushC", then the "DS_PatternBrush" record of `patternVersion`.
void WritePatternBrushC(ArchiveWriter& w, const PatternBrushRecord& r, uint32_t version = 1,
                        uint32_t patternVersion = 1);

struct BackgroundCopyRecord {
  std::array<int32_t, 6> placement{};  // left, right, top, bottom, x offset, y offset
  int32_t addOneToV = 0, addOneToU = 0;
  GUID source{};  // from version 2
  FxTail tail;
};
void WriteBackgroundCopy(ArchiveWriter& w, const BackgroundCopyRecord& r, uint32_t version = 2);

struct EraseLayerRecord {
  int32_t invert = 0;
  FxTail tail;
};
void WriteEraseLayer(ArchiveWriter& w, const EraseLayerRecord& r, uint32_t version = 1);

struct LightRecord {
  uint32_t strength = 40;
  int32_t flicker = 0;
  FxTail tail;
};
void WriteLight(ArchiveWriter& w, const LightRecord& r, uint32_t version = 1);

struct Light2Record {
  uint32_t strength = 0;
  int32_t flicker = 0, blend = 0;
  uint32_t colour = 0;
  int32_t modeSelector = 0;  // from version 3
  FxTail tail;
};
void WriteLight2(ArchiveWriter& w, const Light2Record& r, uint32_t version = 3);

struct LightWaveRecord {
  Point3 a{}, b{};
  uint32_t width = 0;
  int32_t oneWay = 0;  // from version 2
  Light2Record light;
  uint32_t lightVersion = 3;
};
void WriteLightWave(ArchiveWriter& w, const LightWaveRecord& r, uint32_t version = 2);

struct ColorShiftRecord {
  int32_t waveKind = 2;
  uint32_t a = 50, b = 0, c = 100, d = 100;
  FxTail tail;
};
void WriteColorShift(ArchiveWriter& w, const ColorShiftRecord& r, uint32_t version = 1);

struct SaturationWaveRecord {
  int32_t waveKind = 2;
  uint32_t storedPercent = 50, amount = 100, direction = 0, bandWidth = 100;
  FxTail tail;
};
void WriteSaturationWave(ArchiveWriter& w, const SaturationWaveRecord& r, uint32_t version = 1);
// "DS_SaturationFX", then the "DS_SaturationWaveFX" record.
void WriteSaturation(ArchiveWriter& w, const SaturationWaveRecord& r, uint32_t version = 1);

struct WavesRecord {
  uint32_t amplitude = 50, waveLength = 50, direction = 0;
  int32_t reverse = 0;
  FxTail tail;
};
void WriteWaves(ArchiveWriter& w, const WavesRecord& r, uint32_t version = 1);

struct UnderwaterRecord {
  uint32_t amplitude = 50, waveLength = 50;
  FxTail tail;
};
void WriteUnderwater(ArchiveWriter& w, const UnderwaterRecord& r, uint32_t version = 1);

struct WaterRecord {
  uint32_t p1 = 20, p2 = 20, p3 = 20, p4 = 20, flow = 40, shadows = 0, lightHeight = 0;
  uint32_t colour = 0xFFFFFF;
  LinkRecord bump{u"common_res.dll", 89};
  FxTail tail;
};
void WriteWater(ArchiveWriter& w, const WaterRecord& r, uint32_t version = 1);

struct BlurRecord {
  uint32_t radius = 0;
  int32_t waveKind = 0;
  FxTail tail;
};
void WriteBlur(ArchiveWriter& w, const BlurRecord& r, uint32_t version = 1);

struct MoveRecord {
  int32_t waveKind = 0;
  uint32_t backward = 0;  // from version 2
  uint32_t amount = 50, direction = 0;
  FxTail tail;
};
void WriteMove(ArchiveWriter& w, const MoveRecord& r, uint32_t version = 3);

struct WaterfallRecord {
  uint32_t opacity = 0, layers = 0, noise = 0, spare = 0, threshold = 0;
  LinkRecord noiseImage;
  uint32_t colour = 0;
  int32_t hide = 0;
  uint32_t amount = 0, direction = 0;
  FxTail tail;
};
void WriteWaterfall(ArchiveWriter& w, const WaterfallRecord& r, uint32_t version = 1);

struct FireRecord {
  std::array<float, 12> region{};  // version 2 only
  uint32_t colourA = 0x0000FFFF, colourB = 0x000000FF;
  int32_t storedInt = 0;
  LinkRecord pattern{u"common_res.dll", 93}, noise{u"common_res.dll", 8};
  int32_t baseStoredInt = 0;  // version 2 only
  uint32_t density = 100, brightness = 15, patternScale = 100;
  FxTail tail;
};
void WriteFire(ArchiveWriter& w, const FireRecord& r, uint32_t version = 3);

struct CloudRecord {
  uint32_t colour1 = 0, colour2 = 0;
  LinkRecord cloud, second;
  uint32_t threshold = 0, density = 0, s = 0, h = 0, v = 0;
  int32_t flip = 0;
  uint32_t fifth = 0, sixth = 0;
  uint32_t amount = 0, direction = 0;
  FxTail tail;
};
void WriteCloud(ArchiveWriter& w, const CloudRecord& r, uint32_t version = 1);

struct ExpandRecord {
  uint32_t forward = 50, backward = 0;
  int32_t waveKind = 0;
  Point3 centre{};
  FxTail tail;
};
void WriteExpand(ArchiveWriter& w, const ExpandRecord& r, uint32_t version = 2);

struct RadialWaveRecord {
  uint32_t amplitude = 50, wavelength = 50, aspect = 50;  // from version 2
  int32_t reverse = 0;                                    // from version 2
  Point3 centre{};
  FxTail tail;
};
void WriteRadialWave(ArchiveWriter& w, const RadialWaveRecord& r, uint32_t version = 3);

struct RotationRecord {
  uint32_t ratio = 0, axis = 0;
  int32_t reverse = 0;
  int32_t fixedAngle = 0;  // from version 2
  uint32_t start = 0;      // from version 2
  Point3 centre{};
  FxTail tail;
};
void WriteRotation(ArchiveWriter& w, const RotationRecord& r, uint32_t version = 2);

struct BendRecord {
  uint32_t forward = 0, backward = 0, bend = 0;
  int32_t waveKind = 0;
  Point3 centre{};
  FxTail tail;
};
void WriteBend(ArchiveWriter& w, const BendRecord& r, uint32_t version = 2);

struct PerspectiveRecord {
  uint32_t a = 0, g = 0;
  int32_t third = 0;  // the wave kind, or in version 1 the old direction value
  uint32_t c = 0;     // from version 3
  uint32_t lineDirection = 0;
  Point3 centre{};
  FxTail tail;
};
void WritePerspective(ArchiveWriter& w, const PerspectiveRecord& r, uint32_t version = 3);

struct TurnRecord {
  uint32_t x = 50, y = 50;  // from version 2
  int32_t waveKind = 3;     // from version 2
  uint32_t tilt = 0, k1 = 100, lineDirection = 90;
  Point3 centre{};
  FxTail tail;
};
void WriteTurn(ArchiveWriter& w, const TurnRecord& r, uint32_t version = 2);

struct StretchRecord {
  int32_t waveKind = 0;
  uint32_t a = 0, b = 0;
  uint32_t lineDirection = 0;
  Point3 centre{};
  FxTail tail;
};
void WriteStretch(ArchiveWriter& w, const StretchRecord& r, uint32_t version = 1);

struct CausticRecord {
  uint32_t brightness = 100, scaleX = 200, scaleY = 200, colour = 0xFFFFFF;
  int32_t blend = 0, layerMode = 0;
  uint32_t power = 100;
  uint32_t tilt = 0, k1 = 100;  // version 2 (the "DS_PerspectiveBased" record)
  uint32_t lineDirection = 0;
  Point3 centre{};
  FxTail tail;
};
void WriteCaustic(ArchiveWriter& w, const CausticRecord& r, uint32_t version = 2);

struct DayToNightRecord {
  uint32_t multiply = 0, hue = 0, saturation = 0, brightness = 0;
  std::array<float, 4> softLight{0.0f, 0.0f, 0.0f, 1.0f};
  uint32_t desaturation = 0;
  FxTail tail;
};
void WriteDayToNight(ArchiveWriter& w, const DayToNightRecord& r, uint32_t version = 1);

struct VardakLinearRecord {
  uint32_t tilt = 0, factor = 100, lineDirection = 0;  // from version 2
  Point3 pivot{};                                      // from version 2
  uint32_t amount = 0, direction = 0;
  FxTail tail;
};
void WriteVardakLinear(ArchiveWriter& w, const VardakLinearRecord& r, uint32_t version = 2);

struct VardakRadialRecord {
  uint32_t amplitude = 0;
  int32_t orientation = 0;  // from version 2
  Point3 centre{};
  FxTail tail;
};
void WriteVardakRadial(ArchiveWriter& w, const VardakRadialRecord& r, uint32_t version = 2);

struct VardakVorticalRecord {
  uint32_t deformation = 0, ellipseAngle = 0;
  int32_t reverse = 0;
  uint32_t amplitude = 0;
  Point3 centre{};
  FxTail tail;
};
void WriteVardakVortical(ArchiveWriter& w, const VardakVorticalRecord& r, uint32_t version = 1);

struct HeatDistortionRecord {
  uint32_t riseSpeed = 1, strength = 0, bumpScale = 0;
  uint32_t tilt = 0, k1 = 100, lineDirection = 90;  // version 3 (the "DS_PerspectiveBased" record)
  Point3 centre{};                                  // version 3
  FxTail tail;
};
void WriteHeatDistortion(ArchiveWriter& w, const HeatDistortionRecord& r, uint32_t version = 3);

struct BumpRecord {
  int32_t animationKind = 1, waveKind = 1;
  uint32_t amount = 100;
  LinkRecord bump;
  uint32_t elevation = 45, azimuth = 0, animationSpeed = 50;
  FxTail tail;
};
void WriteBump(ArchiveWriter& w, const BumpRecord& r, uint32_t version = 1);

}  // namespace archive_writer
