/*
 * Appends the particle-system, line and firefly records to an ArchiveWriter in stored order.
 * Nothing in the output names a field, so the order of the calls and the version tests alone fix
 * the layout. Records nest through calls: a writer puts out its class header and own fields, then
 * calls the writer of the record beneath it, ending in WriteControllerBase and the item base. The
 * appearance block and the tracer carry no class name and sit inside other records. A nested
 * record's version comes from the outer record's fields or is fixed in the code, apart from the
 * outer version.
 */
#include "archive_writer/records_classic.h"

namespace archive_writer {
namespace {

void WriteModulation(ArchiveWriter& w, const ModulationRecord& m) {
  w.UInt(m.depth).UInt(m.frequency).Int(m.type);
}

void WriteFloats(ArchiveWriter& w, const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) w.Float(values[i]);
}

}  // namespace

// Halves the size around the centre and leaves z at 0. For w 4, h 2, cx 10, cy 5 the edges are l
// 8, r 12, t 4, b 6, giving (8,4), (8,6), (12,4), (12,6): the left pair of corners comes before
// the right pair.
std::array<float, 12> RectQuad(float w, float h, float cx, float cy) {
  const float l = cx - w / 2, r = cx + w / 2, t = cy - h / 2, b = cy + h / 2;
  return {l, t, 0.0f, l, b, 0.0f, r, t, 0.0f, r, b, 0.0f};
}

void WriteAppearance(ArchiveWriter& w, const AppearanceRecord& a, int32_t version) {
  // Up to version 6 the block has only a count and the bare links, so whatever else the named link
  // record holds is lost.
  if (version <= 6) {
    w.ULong(static_cast<uint32_t>(a.texture.links.size()));
    for (const LinkRecord& link : a.texture.links) WriteFileLink(w, link);
  } else {
    WriteNamedFileLink(w, a.texture);
  }
  WriteFileLink(w, a.effect);
  w.UInt(a.animationSpeed);
  w.Int(a.playBackwards).Int(a.flipVertically).Int(a.flipHorizontally);
  w.UInt(a.particleSize);
  if (version <= 10) {
    // The old form has room for exactly one colour, so an empty list must still write something
    // and falls back to 0xFFFFFF. Later colours in the list are dropped.
    w.ULong(a.colours.colours.empty() ? 0xFFFFFFu : a.colours.colours.front());
    w.UInt(a.colours.transparency);
  } else {
    // The list form starts with a fixed int 1 ahead of the count. An empty list writes count 0
    // here, with no fallback colour.
    w.Int(1).ULong(static_cast<uint32_t>(a.colours.colours.size()));
    for (uint32_t colour : a.colours.colours) w.ULong(colour);
    w.Int(a.colours.mode).Int(a.colours.randomPick).UInt(a.colours.transparency);
  }
  // Version 1 ends here. The tests below add up: version 4 writes the fields of 2, 3 and 4, then
  // stops at the next return.
  if (version < 2) return;
  w.UInt(a.growUntil).UInt(a.shrinkFrom).UInt(a.fadeInUntil).UInt(a.fadeOutFrom);
  w.UInt(a.sizeVariation).UInt(a.opacityVariation);
  w.Int(a.spinDirection).UInt(a.spinSpeed).UInt(a.spinJitter).Int(a.blendMode);
  if (version >= 3) w.UInt(a.startScale).UInt(a.endScale).UInt(a.startOpacity).UInt(a.startOpacity);
  if (version >= 4) w.Int(a.orientation).UInt(a.initialAngle).UInt(a.angleSpread);
  if (version < 5) return;
  w.Int(a.glowMode).UInt(a.glowStrength).ULong(a.glowColour).UInt(a.glowBrightness).Int(a.glowPasses);
  // This link came in at version 6 but belongs between the glow fields and the modulations, so it
  // must stay ahead of the version 8 block.
  if (version >= 6) WriteFileLink(w, a.blurEffect);
  if (version >= 8) {
    WriteModulation(w, a.opacityModulation);
    WriteModulation(w, a.sizeModulation);
  }
  if (version >= 9) w.ULong(a.flags).Int(a.gravityDirection).UInt(a.gravity).UInt(a.airResistance);
  if (version >= 10) {
    WriteModulation(w, a.wiggleAlong);
    WriteModulation(w, a.wiggleAcross);
  }
}

void WriteControllerBase(ArchiveWriter& w, const ControllerRecord& c, uint32_t version) {
  w.ClassHeader(u"QVK_ParticleSystemCtrl", version);
  // From version 5 the appearance is a block with its own stored version. Older versions write
  // some of the same fields inline and in another order, with the shape indices between texture
  // and effect, so WriteAppearance can't serve them.
  if (version >= 5) {
    w.Int(c.appearanceVersion).WString(c.shapeName);
    WriteAppearance(w, c.appearance, c.appearanceVersion);
  } else {
    const AppearanceRecord& a = c.appearance;
    w.ULong(static_cast<uint32_t>(a.texture.links.size()));
    for (const LinkRecord& link : a.texture.links) WriteFileLink(w, link);
    // Versions 1 and 2 hold a single index, with -1 for an empty list; 3 and 4 hold a count and
    // the whole list. Indices 7 and 9 give just 7 in version 2, but 2, 7, 9 in version 3.
    if (version <= 2) {
      w.Int(c.shapeIndices.empty() ? -1 : c.shapeIndices.front());
    } else {
      w.ULong(static_cast<uint32_t>(c.shapeIndices.size()));
      for (int32_t index : c.shapeIndices) w.Int(index);
    }
    WriteFileLink(w, a.effect);
    w.UInt(a.animationSpeed).UInt(a.particleSize);
    w.ULong(a.colours.colours.empty() ? 0xFFFFFFu : a.colours.colours.front()).UInt(a.colours.transparency);
    // Version 1 has no such flags. In this layout they come after the colour, not before the
    // particle size as in the appearance block.
    if (version >= 2) w.Int(a.playBackwards).Int(a.flipVertically).Int(a.flipHorizontally);
  }
  if (version >= 4) w.UInt(c.speed);
  WriteItemBase(w, c.item);
}

void WriteBurst(ArchiveWriter& w, const BurstRecord& b, uint32_t version) {
  w.ClassHeader(u"QVK_BurstPtclSys", version);
  WriteFloats(w, b.point.data(), 3);
  w.UInt(b.count).UInt(b.speed).UInt(b.range).Int(b.cone).UInt(b.direction).UInt(b.spread);
  // The two tests overlap: versions 2 and 3 write gravity as well as mode and radius, version 1
  // only gravity, version 4 only mode and radius.
  if (version <= 3) w.UInt(b.gravity).Int(b.gravityUpward);
  if (version >= 2) w.Int(b.mode).UInt(b.radius);
  WriteControllerBase(w, b.base);
}

void WriteFountain(ArchiveWriter& w, const FountainRecord& f, uint32_t version) {
  w.ClassHeader(u"QVK_FontainPtclSys", version);
  w.UInt(f.rate);
  if (version >= 2) {
    // The nested burst has its own version, and WriteBurst already ends with the controller base,
    // so returning here keeps the base from being written twice.
    WriteBurst(w, f.burst, f.burstVersion);
    return;
  }
  // Version 1 takes the burst's fields inline, without its class header, count, mode or radius.
  // Gravity is written whatever burstVersion says.
  const BurstRecord& b = f.burst;
  WriteFloats(w, b.point.data(), 3);
  w.UInt(b.speed).UInt(b.range).Int(b.cone).UInt(b.direction).UInt(b.spread).UInt(b.gravity).Int(b.gravityUpward);
  WriteControllerBase(w, b.base);
}

// Either callback may be empty and is then skipped, since calling an empty std::function throws.
// With both empty only the class header is written.
void WritePreset(ArchiveWriter& w, std::u16string_view className, uint32_t version,
                 const std::function<void(ArchiveWriter&)>& ownFields,
                 const std::function<void(ArchiveWriter&)>& nested) {
  w.ClassHeader(className, version);
  if (ownFields) ownFields(w);
  if (nested) nested(w);
}

namespace {

// The version 1 life phases, shared by the splash and the spray. The fixed 0 holds a place between
// the size variation and the appear time; leaving it out would shift every later field.
void WriteOldPhases(ArchiveWriter& w, const SplashRecord& s) {
  w.UInt(s.sizeVariation).Int(0).UInt(s.appear).UInt(s.stay).UInt(s.vanish).Int(s.phasesOnSize);
}

}  // namespace

void WriteSplash(ArchiveWriter& w, const SplashRecord& s, uint32_t version) {
  w.ClassHeader(u"QVK_SplashPtclSys", version);
  WriteFloats(w, s.rectangle.data(), 12);
  WriteFloats(w, s.point.data(), 3);
  w.UInt(s.radius).UInt(s.direction).UInt(s.spread).Int(s.shape).UInt(s.count);
  // The versions swap one group for the other: lifetime and velocity from version 2, the old
  // phases before it. The record holds both, and the unused group is ignored.
  if (version >= 2) {
    w.UInt(s.lifetime).UInt(s.velocityDirection).UInt(s.velocitySpread).UInt(s.speed);
  } else {
    WriteOldPhases(w, s);
  }
  WriteControllerBase(w, s.base);
}

void WriteSpray(ArchiveWriter& w, const SprayRecord& s, uint32_t version) {
  w.ClassHeader(u"QVK_SprayPtclSys", version);
  w.UInt(s.rate);
  if (version >= 2) {
    // WriteSplash ends with the controller base, so the inline version 1 path below must not run
    // as well.
    WriteSplash(w, s.splash, s.splashVersion);
    return;
  }
  // Of the splash fields, version 1 keeps just the rectangle and the phases; point, radius,
  // direction, spread, shape and count are not stored.
  WriteFloats(w, s.splash.rectangle.data(), 12);
  WriteOldPhases(w, s.splash);
  WriteControllerBase(w, s.splash.base);
}

void WriteStream(ArchiveWriter& w, const StreamRecord& s) {
  w.ClassHeader(u"DS_StreamPtclSys", 1);
  w.UInt(s.rate);
  WriteFloats(w, s.quad.data(), 12);
  // The speed and its spread are stored twice, the first copy ahead of the second. They are
  // separate fields here, so a fixture can give the two copies different values.
  w.UInt(s.lifetime)
      .UInt(s.firstSpeed)
      .UInt(s.firstSpeedSpread)
      .UInt(s.speed)
      .UInt(s.speedSpread)
      .UInt(s.aimJitter);
  WriteControllerBase(w, s.base);
}

void WriteVortex(ArchiveWriter& w, const VortexRecord& v) {
  w.ClassHeader(u"QVK_VortexPtclSys", 1);
  w.UInt(v.rate);
  WriteFloats(w, v.point.data(), 3);
  w.UInt(v.radialSpeed).UInt(v.angularSpeed).Int(v.turnDirection);
  w.UInt(v.armDirection).UInt(v.armSpread).UInt(v.arms).UInt(v.armRotation).Int(v.armSense).UInt(v.range);
  WriteControllerBase(w, v.base);
}

void WriteRain(ArchiveWriter& w, const RainRecord& r) {
  w.ClassHeader(u"DS_RainOnGlass", 1);
  w.UInt(r.rate);
  WriteFloats(w, r.quad.data(), 12);
  w.UInt(r.gravity).UInt(r.direction);
  WriteControllerBase(w, r.base);
}

void WriteRays(ArchiveWriter& w, const RaysRecord& r) {
  w.ClassHeader(u"DS_RayOfLight", 1);
  WriteFloats(w, r.beam.data(), 12);
  w.UInt(r.count);
  w.UInt(r.lifetime).UInt(r.lifetimeSpread).UInt(r.width).UInt(r.widthSpread).UInt(r.drift).UInt(r.driftSpread);
  w.UInt(r.endWidth).UInt(r.startFade).UInt(r.endFade).UInt(r.sideFade).Int(r.kept);
  WriteControllerBase(w, r.base);
}

// The version is a plain signed int with no class name before it, so the caller must place this
// block where its reader expects it.
void WriteTracer(ArchiveWriter& w, const TracerRecord& t, int32_t version) {
  w.Int(version);
  if (version >= 2) {
    w.Int(t.appearanceVersion).WString(t.shapeName);
    WriteAppearance(w, t.appearance, t.appearanceVersion);
  }
  w.UInt(t.rate).UInt(t.lifetime);
  // Version 1 has no appearance block, which otherwise carries a particle size, so it stores its
  // own here.
  if (version < 2) w.UInt(t.particleSize);
  w.UInt(t.trailSize).UInt(t.drift);
  if (version < 4) w.Int(t.ignored);
}

void WriteSplinePoints(ArchiveWriter& w, const std::vector<SplinePointRecord>& points) {
  w.ULong(static_cast<uint32_t>(points.size()));
  for (const SplinePointRecord& p : points) {
    // Each point is ten values: the int 1, then nine floats, with the out handle before the in
    // handle.
    w.Int(1);
    for (const auto* v : {&p.position, &p.outHandle, &p.inHandle})
      for (float f : *v) w.Float(f);
  }
}

namespace {

void WriteEnvelope(ArchiveWriter& w, const EnvelopeRecord& e) {
  w.UInt(e.growUntil).UInt(e.shrinkFrom).UInt(e.startScale).UInt(e.endScale);
}

}  // namespace

// Writes three class headers in a row, one inside the other, before the controller base. The
// middle record is fixed at version 1, while the outer and inner ones follow the two arguments.
void WriteGrowingLine(ArchiveWriter& w, const GrowingLineRecord& r, uint32_t version, uint32_t lineVersion) {
  w.ClassHeader(u"QVK_GrovingLine", version);
  WriteEnvelope(w, r.tailWidth);
  WriteEnvelope(w, r.tailOpacity);
  if (version >= 2) w.Int(r.retract);
  w.ClassHeader(u"QVK_StaticLineCtrl", 1);
  w.UInt(r.width);
  WriteEnvelope(w, r.widthEnvelope);
  WriteEnvelope(w, r.opacityEnvelope);
  w.ClassHeader(u"QVK_LineCtrl", lineVersion);
  WriteSplinePoints(w, r.path);
  // The 11 stored here is the appearance version and must equal the one passed to WriteAppearance
  // below, or the block won't match its stated layout.
  w.Int(r.showParticles).Int(11).WString(r.lineShapeName);
  WriteAppearance(w, r.line, 11);
  w.Float(r.headAcross).Float(r.headAlong);
  // Version 1 of the inner record has one more int before the base, written as 0.
  if (lineVersion == 1) w.Int(0);
  WriteControllerBase(w, r.base);
}

void WriteWavingLine(ArchiveWriter& w, const WavingLineRecord& r) {
  w.ClassHeader(u"QVK_WavingLine", 1);
  w.UInt(r.width);
  WriteEnvelope(w, r.widthEnvelope);
  // As in the growing line, this 11 must match the version passed to WriteAppearance.
  w.Int(11).WString(r.lineShapeName);
  WriteAppearance(w, r.line, 11);
  w.UInt(r.amplitude).UInt(r.secondMode).Int(r.showParticles).Float(r.headAcross).Float(r.headAlong);
  w.ClassHeader(u"DS_StraightLine", 1);
  for (float f : r.points) w.Float(f);
  WriteControllerBase(w, r.base);
}

void WriteBrownian(ArchiveWriter& w, const BrownianRecord& r) {
  w.ClassHeader(u"QVK_BrownAnimation", 1);
  w.UInt(r.count).UInt(r.speed).UInt(r.turnRate).UInt(r.steeringTime);
  for (float f : r.region) w.Float(f);
  WriteControllerBase(w, r.base);
}

void WriteFirefly(ArchiveWriter& w, const TracerRecord& trail, const BrownianRecord& r) {
  w.ClassHeader(u"QVK_Firefly", 2);
  // Fixed at version 4, so the trail includes its appearance and leaves out its particleSize and
  // ignored fields.
  WriteTracer(w, trail, 4);
  WriteBrownian(w, r);
}

}  // namespace archive_writer
