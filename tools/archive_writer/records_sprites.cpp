/*
 * Writes the sprite generators' records from the most specific class down to the shared base. Each
 * effect puts its own header and fields first, then hands its base to WriteTexGenerator, which
 * closes with the item record. Only the lightning record takes its version from the caller; the
 * other headers here carry fixed ones. Variable-length lists are preceded by their count.
 */
#include "archive_writer/records_sprites.h"

namespace archive_writer {

void WriteTexGenerator(ArchiveWriter& w, const SpriteGeneratorRecord& r) {
  w.ClassHeader(u"DS_TexParticleGenerator", 3);
  w.UInt(static_cast<uint32_t>(r.images.size()));
  for (const LinkRecord& link : r.images) WriteFileLink(w, link);
  WriteFileLink(w, r.effect);
  w.UInt(r.primaryColour).UInt(r.primaryTransparency);
  w.UInt(r.secondaryColour).UInt(r.secondaryTransparency);
  w.Int(r.blendMode).Int(r.flipVertical).Int(r.flipHorizontal).Int(r.imagePackages);
  w.ClassHeader(u"DS_ParticleGenerator", 3);
  w.UInt(static_cast<uint32_t>(r.particles.size()));
  for (const auto& p : r.particles) w.Float(p[0]).Float(p[1]).Float(p[2]);
  w.UInt(r.trailLifetime).UInt(r.trailRate).UInt(r.trailSize).UInt(r.trailSpeed).Int(r.trailEnabled);
  WriteItemBase(w, r.item);
}

void WriteTwinklingStars(ArchiveWriter& w, const TwinklingStarsRecord& r) {
  w.ClassHeader(u"DS_TwinklingStars", 1).UInt(r.speed);
  w.ClassHeader(u"DS_AirBrush", 3).UInt(r.size).UInt(static_cast<uint32_t>(r.dabs.size()));
  for (const AirBrushDab& dab : r.dabs) {
    w.Float(dab.position[0]).Float(dab.position[1]).Float(dab.position[2]).UInt(5);
    // Each pair takes one value from either half of the array: the defaults 0, 1, 1, 0, 0 and 1,
    // 1, 1, 1, 1 go out as (0,1), (1,1), (1,1), (0,1), (0,1). The 5 written before them must match
    // this loop's bound.
    for (size_t i = 0; i < 5; ++i) w.Float(dab.channels[i]).Float(dab.channels[i + 5]);
  }
  WriteTexGenerator(w, r.base);
}

void WriteFirework(ArchiveWriter& w, const FireworkRecord& r) {
  w.ClassHeader(u"DS_FireworkSimple", 1).UInt(r.rockets).UInt(r.spriteSize).UInt(r.launchSpeed).UInt(r.glowFactor);
  const OriginGeneratorRecord& o = r.origin;
  w.ClassHeader(u"DS_ParticleOriginGenerator", 2);
  w.UInt(o.lifetime).UInt(o.rate).UInt(o.secondCount).UInt(o.sector).UInt(o.spread).UInt(o.speed);
  w.ClassHeader(u"DS_StaticGenerator", 1).Float(o.position[0]).Float(o.position[1]).Float(o.position[2]);
  WriteTexGenerator(w, o.base);
}

void WriteLightning(ArchiveWriter& w, const LightningRecord& r, uint32_t version) {
  w.ClassHeader(u"DS_LightningGN", version);
  w.UInt(r.coreWidth).UInt(r.passes).UInt(r.displacement).UInt(r.seed).UInt(r.branchLength);
  w.UInt(r.branchAngle).UInt(r.taper).UInt(r.branches).UInt(r.subBranches).UInt(r.twigs);
  // These values sit between the twigs and the flicker with no count before them, so the array's
  // length of seven is part of the version 1 layout.
  if (version == 1)
    for (uint32_t v : r.oldTiming) w.UInt(v);
  w.UInt(r.flicker).UInt(r.glowWidth).Int(r.varyShapes);
  w.ClassHeader(u"DS_StringGenerator", 1);
  for (const auto* p : {&r.start, &r.end}) w.Float((*p)[0]).Float((*p)[1]).Float((*p)[2]);
  WriteTexGenerator(w, r.base);
}

}  // namespace archive_writer
