/*
 * Appends effect records to an ArchiveWriter. An effect writes its class header and its own
 * fields, then closes with a base: either the tail directly, or a geometry base (central, line,
 * perspective or direction) that writes its own header and values and then the tail. The tail is
 * the FX base record, which itself ends in the item base. Some effects wrap another effect's whole
 * record instead. The version argument covers the outer record only; the versions of the FX and
 * item bases come from the record's tail.
 */
#include "archive_writer/records_fx.h"

namespace archive_writer {
namespace {

void WritePoint(ArchiveWriter& w, const Point3& p) {
  w.Float(p[0]).Float(p[1]).Float(p[2]);
}

// Every chain of bases in this file ends here, so the base version is read from the tail in one
// place.
void WriteTail(ArchiveWriter& w, const FxTail& tail) {
  WriteFxBase(w, tail.fx, tail.fxVersion);
}

}  // namespace

// The version tests add up, and fields added later go after the older ones but before the item
// base: version 3 writes zoom, the region and the int, but no angle. The item base keeps its own
// version in itemVersion.
void WriteFxBase(ArchiveWriter& w, const FxBaseRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_FX_Constructor", version);
  w.UInt(r.speed).Int(r.mode).Guid(r.maskGuid).WString(r.maskName).Bool(r.maskFlag);
  WriteFileLink(w, r.effect);
  if (version >= 2) w.UInt(r.zoom);
  if (version >= 3) {
    for (const float value : r.region) w.Float(value);
    w.Int(r.storedInt);
  }
  if (version >= 4) w.UInt(r.angle);
  WriteItemBase(w, r.item, r.itemVersion);
}

// Used by effects that work around a point. The centre is stored in this base, not among the
// effect's own fields, so the effect must write those before calling.
void WriteCentralBased(ArchiveWriter& w, const Point3& centre, const FxTail& tail) {
  w.ClassHeader(u"DS_CentralBased", 1);
  WritePoint(w, centre);
  WriteTail(w, tail);
}

// The direction comes before the centre.
void WriteLineBased(ArchiveWriter& w, uint32_t direction, const Point3& centre, const FxTail& tail) {
  w.ClassHeader(u"DS_LineBased", 1);
  w.UInt(direction);
  WritePoint(w, centre);
  WriteTail(w, tail);
}

// Holds the line base's direction and centre, in the same order, with tilt and k1 ahead of them.
// It has its own class name and does not nest a DS_LineBased record.
void WritePerspectiveBased(ArchiveWriter& w, uint32_t tilt, uint32_t k1, uint32_t direction, const Point3& centre,
                           const FxTail& tail) {
  w.ClassHeader(u"DS_PerspectiveBased", 1);
  w.UInt(tilt).UInt(k1).UInt(direction);
  WritePoint(w, centre);
  WriteTail(w, tail);
}

// Unlike the other geometry bases this one stores no point, just an amount and a direction.
void WriteDirectionBased(ArchiveWriter& w, uint32_t amount, uint32_t direction, const FxTail& tail) {
  w.ClassHeader(u"DS_DirectionBased", 1);
  w.UInt(amount).UInt(direction);
  WriteTail(w, tail);
}

namespace {

// Body without a class header; WritePatternBrush puts the header in front.
void WritePatternBody(ArchiveWriter& w, const PatternBrushRecord& r) {
  WriteFileLink(w, r.pattern);
  w.Int(r.flipVertical).Int(r.flipHorizontal).UInt(r.rotation).UInt(r.size).UInt(r.offsetX).UInt(r.offsetY);
  WriteTail(w, r.tail);
}

void WriteLight2Body(ArchiveWriter& w, const Light2Record& r, uint32_t version) {
  w.UInt(r.strength).Int(r.flicker).Int(r.blend).ULong(r.colour);
  // The selector comes in at version 3 between the colour and the tail, so this body needs the
  // version its header was given.
  if (version >= 3) w.Int(r.modeSelector);
  WriteTail(w, r.tail);
}

void WriteSaturationBody(ArchiveWriter& w, const SaturationWaveRecord& r) {
  w.Int(r.waveKind).UInt(r.storedPercent).UInt(r.amount).UInt(r.direction).UInt(r.bandWidth);
  WriteTail(w, r.tail);
}

}  // namespace

void WritePatternBrush(ArchiveWriter& w, const PatternBrushRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_PatternBrush", version);
  WritePatternBody(w, r);
}

// Adds no fields of its own: the outer header is followed directly by a complete DS_PatternBrush
// record with its own version, and that record writes the tail.
void WritePatternBrushC(ArchiveWriter& w, const PatternBrushRecord& r, uint32_t version, uint32_t patternVersion) {
  w.ClassHeader(u"DS_PatternBrushC", version);
  WritePatternBrush(w, r, patternVersion);
}

void WriteBackgroundCopy(ArchiveWriter& w, const BackgroundCopyRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_BackgroundCopy", version);
  for (const int32_t value : r.placement) w.Int(value);
  w.Int(r.addOneToV).Int(r.addOneToU);
  // Version 1 stores no source, so the record's GUID is dropped and the tail follows the two
  // flags.
  if (version >= 2) w.Guid(r.source);
  WriteTail(w, r.tail);
}

void WriteEraseLayer(ArchiveWriter& w, const EraseLayerRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_EraseLayerFX", version);
  w.Int(r.invert);
  WriteTail(w, r.tail);
}

void WriteLight(ArchiveWriter& w, const LightRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_LightFX", version);
  w.UInt(r.strength).Int(r.flicker);
  WriteTail(w, r.tail);
}

void WriteLight2(ArchiveWriter& w, const Light2Record& r, uint32_t version) {
  w.ClassHeader(u"DS_LightFX_II", version);
  WriteLight2Body(w, r, version);
}

// The two points, the width and, from version 2, the one-way flag belong to this record. The light
// settings follow as a complete DS_LightFX_II record in lightVersion, which also writes the tail;
// writing a tail here would double it.
void WriteLightWave(ArchiveWriter& w, const LightWaveRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_LightWaveFX", version);
  WritePoint(w, r.a);
  WritePoint(w, r.b);
  w.UInt(r.width);
  if (version >= 2) w.Int(r.oneWay);
  WriteLight2(w, r.light, r.lightVersion);
}

void WriteColorShift(ArchiveWriter& w, const ColorShiftRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_ColorShiftFX", version);
  w.Int(r.waveKind).UInt(r.a).UInt(r.b).UInt(r.c).UInt(r.d);
  WriteTail(w, r.tail);
}

void WriteSaturationWave(ArchiveWriter& w, const SaturationWaveRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_SaturationWaveFX", version);
  WriteSaturationBody(w, r);
}

// The nested wave record is fixed at version 1. The argument changes only the outer header, as
// this class has no fields of its own.
void WriteSaturation(ArchiveWriter& w, const SaturationWaveRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_SaturationFX", version);
  WriteSaturationWave(w, r, 1);
}

void WriteWaves(ArchiveWriter& w, const WavesRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_WavesFX", version);
  w.UInt(r.amplitude).UInt(r.waveLength).UInt(r.direction).Int(r.reverse);
  WriteTail(w, r.tail);
}

void WriteUnderwater(ArchiveWriter& w, const UnderwaterRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_UnderwaterFX", version);
  w.UInt(r.amplitude).UInt(r.waveLength);
  WriteTail(w, r.tail);
}

// The colour goes out through ULong and the bump link follows it, so the seven plain values must
// all come before both.
void WriteWater(ArchiveWriter& w, const WaterRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_WaterFX", version);
  w.UInt(r.p1).UInt(r.p2).UInt(r.p3).UInt(r.p4).UInt(r.flow).UInt(r.shadows).UInt(r.lightHeight);
  w.ULong(r.colour);
  WriteFileLink(w, r.bump);
  WriteTail(w, r.tail);
}

void WriteBlur(ArchiveWriter& w, const BlurRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_BlureFX", version);
  w.UInt(r.radius).Int(r.waveKind);
  WriteTail(w, r.tail);
}

void WriteMove(ArchiveWriter& w, const MoveRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_MoveFX", version);
  w.Int(r.waveKind);
  // Sits between the wave kind and the direction base. Version 1 goes straight from the wave kind
  // to the base.
  if (version >= 2) w.UInt(r.backward);
  WriteDirectionBased(w, r.amount, r.direction, r.tail);
}

void WriteWaterfall(ArchiveWriter& w, const WaterfallRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_WaterfallFX", version);
  w.UInt(r.opacity).UInt(r.layers).UInt(r.noise).UInt(r.spare).UInt(r.threshold);
  WriteFileLink(w, r.noiseImage);
  w.ULong(r.colour).Int(r.hide);
  // Amount and direction are kept in the effect's record for convenience but are stored in the
  // nested direction base.
  WriteDirectionBased(w, r.amount, r.direction, r.tail);
}

// Version 1 is just a header and the tail. Version 2 adds a region and a second int that version 3
// leaves out again, so the layouts don't simply grow with the version.
void WriteFire(ArchiveWriter& w, const FireRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_FireFX", version);
  if (version >= 2) {
    // The region leads the version 2 fields. WriteFxBase also writes a region and an int from base
    // version 3 on; which base version follows is set apart, in the tail's fxVersion.
    if (version == 2) {
      for (const float value : r.region) w.Float(value);
    }
    w.ULong(r.colourA).ULong(r.colourB).Int(r.storedInt);
    WriteFileLink(w, r.pattern);
    WriteFileLink(w, r.noise);
    // Another version 2 field, placed after both links and before the density, so it can't be
    // merged with the region test above.
    if (version == 2) w.Int(r.baseStoredInt);
    w.UInt(r.density).UInt(r.brightness).UInt(r.patternScale);
  }
  WriteTail(w, r.tail);
}

void WriteCloud(ArchiveWriter& w, const CloudRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_CloudFX", version);
  w.ULong(r.colour1).ULong(r.colour2);
  WriteFileLink(w, r.cloud);
  WriteFileLink(w, r.second);
  w.UInt(r.threshold).UInt(r.density).UInt(r.s).UInt(r.h).UInt(r.v).Int(r.flip).UInt(r.fifth).UInt(r.sixth);
  WriteDirectionBased(w, r.amount, r.direction, r.tail);
}

void WriteExpand(ArchiveWriter& w, const ExpandRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_ExpandFX", version);
  w.UInt(r.forward).UInt(r.backward).Int(r.waveKind);
  WriteCentralBased(w, r.centre, r.tail);
}

void WriteRadialWave(ArchiveWriter& w, const RadialWaveRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_RadialWaveFX", version);
  // Version 1 has no fields of its own: the central base comes right after the header, and these
  // four values are not stored.
  if (version >= 2) w.UInt(r.amplitude).UInt(r.wavelength).UInt(r.aspect).Int(r.reverse);
  WriteCentralBased(w, r.centre, r.tail);
}

void WriteRotation(ArchiveWriter& w, const RotationRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_RotationFX", version);
  w.UInt(r.ratio).UInt(r.axis).Int(r.reverse);
  // Version 1 ends with the reverse flag; the fixed angle flag and the start value are appended
  // after it, before the base.
  if (version >= 2) w.Int(r.fixedAngle).UInt(r.start);
  WriteCentralBased(w, r.centre, r.tail);
}

void WriteBend(ArchiveWriter& w, const BendRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_BendFX", version);
  w.UInt(r.forward).UInt(r.backward).UInt(r.bend).Int(r.waveKind);
  WriteCentralBased(w, r.centre, r.tail);
}

void WritePerspective(ArchiveWriter& w, const PerspectiveRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_PerspectiveFX", version);
  w.UInt(r.a).UInt(r.g).Int(r.third);
  // Version 2 has the same fields as version 1; only version 3 adds this one.
  if (version >= 3) w.UInt(r.c);
  WriteLineBased(w, r.lineDirection, r.centre, r.tail);
}

void WriteTurn(ArchiveWriter& w, const TurnRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_TurnFX", version);
  // In version 1 the perspective base follows the header directly, and x, y and the wave kind are
  // lost.
  if (version >= 2) w.UInt(r.x).UInt(r.y).Int(r.waveKind);
  WritePerspectiveBased(w, r.tilt, r.k1, r.lineDirection, r.centre, r.tail);
}

void WriteStretch(ArchiveWriter& w, const StretchRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_StretchFX", version);
  w.Int(r.waveKind).UInt(r.a).UInt(r.b);
  WriteLineBased(w, r.lineDirection, r.centre, r.tail);
}

void WriteCaustic(ArchiveWriter& w, const CausticRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_CausticFX", version);
  w.UInt(r.brightness).UInt(r.scaleX).UInt(r.scaleY).ULong(r.colour).Int(r.blend).Int(r.layerMode).UInt(r.power);
  // The kind of base depends on the version. Version 1 nests a line base, which has no room for
  // tilt and k1, so those two are not stored; direction and centre are written either way.
  if (version >= 2) {
    WritePerspectiveBased(w, r.tilt, r.k1, r.lineDirection, r.centre, r.tail);
  } else {
    WriteLineBased(w, r.lineDirection, r.centre, r.tail);
  }
}

void WriteDayToNight(ArchiveWriter& w, const DayToNightRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_DayToNight", version);
  w.ULong(r.multiply).UInt(r.hue).UInt(r.saturation).UInt(r.brightness);
  for (const float value : r.softLight) w.Float(value);
  w.UInt(r.desaturation);
  WriteTail(w, r.tail);
}

void WriteVardakLinear(ArchiveWriter& w, const VardakLinearRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_VardakLinear", version);
  // Version 2 writes these perspective values inline, with no DS_PerspectiveBased header, because
  // the record's nested base stays the direction base. Here lineDirection and direction are two
  // separate values, one stored on each side of that base's header.
  if (version >= 2) {
    w.UInt(r.tilt).UInt(r.factor).UInt(r.lineDirection);
    WritePoint(w, r.pivot);
  }
  WriteDirectionBased(w, r.amount, r.direction, r.tail);
}

void WriteVardakRadial(ArchiveWriter& w, const VardakRadialRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_VardakRadial", version);
  w.UInt(r.amplitude);
  if (version >= 2) w.Int(r.orientation);
  WriteCentralBased(w, r.centre, r.tail);
}

void WriteVardakVortical(ArchiveWriter& w, const VardakVorticalRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_VardakVortical", version);
  w.UInt(r.deformation).UInt(r.ellipseAngle).Int(r.reverse).UInt(r.amplitude);
  WriteCentralBased(w, r.centre, r.tail);
}

void WriteHeatDistortion(ArchiveWriter& w, const HeatDistortionRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_HeatDistortion", version);
  w.UInt(r.riseSpeed).UInt(r.strength).UInt(r.bumpScale);
  // Up to version 2 the tail follows directly, so tilt, k1, direction and centre are not stored.
  // From version 3 the perspective base carries them and writes the tail itself.
  if (version >= 3) {
    WritePerspectiveBased(w, r.tilt, r.k1, r.lineDirection, r.centre, r.tail);
  } else {
    WriteTail(w, r.tail);
  }
}

void WriteBump(ArchiveWriter& w, const BumpRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_BumpFX", version);
  w.Int(r.animationKind).Int(r.waveKind).UInt(r.amount);
  // The link splits the plain values in two: the amount comes before it, elevation, azimuth and
  // animation speed after it.
  WriteFileLink(w, r.bump);
  w.UInt(r.elevation).UInt(r.azimuth).UInt(r.animationSpeed);
  WriteTail(w, r.tail);
}

}  // namespace archive_writer
