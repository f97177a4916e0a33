/*
 * Serialises light records to an ArchiveWriter. Each function writes a class header with the
 * version, then the fields that version carries, and last the base through WriteSlideRenderer.
 * Values go out without field names, so the order of the calls is the format, and moving one
 * shifts what follows. The version argument alone picks the layout; record fields outside it are
 * ignored.
 */
#include "archive_writer/records_lights.h"

namespace archive_writer {

void WriteFlameLight(ArchiveWriter& w, const FlameLightRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_FlameLight", version).Int(r.flamesOn).Int(r.distortionOn).UInt(r.flameOffset);
  if (version == 1) w.UInt(r.fireSpeed);
  WriteFileLink(w, r.bump);
  WriteFileLink(w, r.effect);
  w.UInt(r.speed).UInt(r.strength).UInt(r.bumpScale);
  // Version 1 has two more link slots before the base. The record has no fields for them, so
  // default links fill them and keep the base in its place.
  if (version == 1) {
    WriteFileLink(w, LinkRecord{});
    WriteFileLink(w, LinkRecord{});
  }
  // The nested fire record takes WriteFire's own default version, 3, not the light's version.
  if (version >= 2) WriteFire(w, r.fire);
  WriteSlideRenderer(w, r.base);
}

void WriteGlassBallLight(ArchiveWriter& w, const GlassBallLightRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_GlassBallLight", version);
  // Looping over pointers avoids copying the links; their order in this list is the stored order.
  for (const LinkRecord* link : {&r.highlight, &r.shading, &r.stand, &r.backdrop}) WriteFileLink(w, *link);
  w.UInt(r.rotationSpeed).Int(r.offsetX).Int(r.offsetY).UInt(r.size).UInt(r.bulge);
  w.Int(r.highlightOn).Int(r.shadingOn).Int(r.standOn).Int(r.backdropMode).Int(r.motion);
  w.ULong(r.topColour).ULong(r.bottomColour);
  WriteSlideRenderer(w, r.base);
}

void WriteMatrixCodeLight(ArchiveWriter& w, const MatrixCodeLightRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_MatrixCodeLight", version).UInt(r.cellSize).UInt(r.density).UInt(r.glitchCount);
  w.Int(r.flicker).Int(r.backgroundMode).Int(r.startMode);
  w.ULong(r.glyphColour).ULong(r.highlightColour).UInt(r.transparency);
  if (version >= 2) WriteFileLink(w, r.glyphs);
  if (version >= 3) w.Int(r.glyphsInFront);
  WriteSlideRenderer(w, r.base);
}

void WriteUnderwaterLight(ArchiveWriter& w, const UnderwaterLightRecord& r, uint32_t version) {
  w.ClassHeader(u"FakeUndervater", version);
  if (version == 1) w.UInt(r.speed);
  // Versions swap content here rather than add to it: 1 stores a bare speed, 2 a whole nested
  // record.
  if (version >= 2) WriteUnderwater(w, r.effect);
  WriteSlideRenderer(w, r.base);
}

void WriteLakeLight(ArchiveWriter& w, const LakeLightRecord& r, uint32_t version) {
  w.ClassHeader(u"FakeLake2D", version);
  if (version >= 2) {
    w.UInt(r.tiling).UInt(r.speed).UInt(r.waterLine).UInt(r.bumpFade).UInt(r.tintOpacity).UInt(r.tintFade);
    w.UInt(r.amplitude).UInt(r.shore).Int(r.reflectionSize).ULong(r.tint);
  }
  // Written in every version; in version 1 these values directly follow the header.
  w.Guid(r.bumpGuid).WString(r.bumpName).Bool(r.bumpFlag);
  WriteSlideRenderer(w, r.base);
}

void WriteWaterRingLight(ArchiveWriter& w, const WaterRingLightRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_WaterRingLight", version);
  if (version >= 2) {
    w.UInt(r.speed).UInt(r.stretch).UInt(r.resolution).UInt(r.dropStrength).UInt(r.damping).UInt(r.refraction);
    w.UInt(r.dropRate).UInt(r.shininess).UInt(r.sharpness);
  }
  w.Int(r.mode);
  WriteSlideRenderer(w, r.base);
}

}  // namespace archive_writer
