/*
 * Serialises the drawing nodes of particle systems by nesting records: a node writes its class
 * header and own fields, then hands over to the record it builds on. Line and stripe-line nodes
 * end in a picture variant, which wraps the picture record, which in turn ends in the emitter
 * record. Option blocks are written inline, without a class header. The only state is the writer's
 * position, so each call must come in stored order.
 */
#include "archive_writer/records_nodes.h"

namespace archive_writer {
namespace {

void WriteOptionPart(ArchiveWriter& w, const OptionPartRecord& record) {
  w.Int(record.tag).Int(record.enabled).WString(record.name);
}

// Writes what follows the picture header, for versions 1 to 13. Version 5, for example, gives
// effect, texture, size, flips, the old colour list, glow, additive and the emitter record, with
// no radial or shadow block.
void WritePictureBody(ArchiveWriter& w, const PictureNodeRecord& record) {
  const uint32_t v = record.version;
  WriteFileLink(w, record.effect);
  WriteAlerterTextureSource(w, record.texture, record.frameSpeed, record.direction);
  w.UInt(record.size).Int(record.flipVertical).Int(record.flipHorizontal);
  if (v < 6) {
    // The old colour list: version, one colour, mode, random switch, transparency.
    w.Int(1).ULong(1).ULong(record.colour).Int(0).Int(0).UInt(record.transparency);
  } else {
    w.ULong(record.colour).UInt(record.transparency);
  }
  // Before version 10 the option blocks stand loose, with additive between glow and radial:
  // version 4 has glow only, 7 adds radial, 9 adds shadow. From 10 the option set holds all three,
  // so these ranges must end at 9 or blocks would be written twice.
  if (v >= 4 && v <= 9) WriteGlowBlock(w, record.options.glow);
  if (v >= 5) w.Int(record.additive);
  if (v >= 7 && v <= 9) WriteRadialBlock(w, record.options.radial);
  if (v == 9) WriteShadowBlock(w, record.options.shadow);
  if (v >= 10) {
    w.Int(record.optionsFlag);
    WriteOptionSet(w, record.options);
  }
  if (v >= 11) {
    // A complete nested record with its own header and version, independent of the picture's.
    // atlasLoop came in with the same version but belongs to the picture, so it follows the nested
    // record.
    w.ClassHeader(u"QVK_PtclSysEffect_Rotation", 1);
    w.UInt(record.rotation.angle).UInt(record.rotation.jitter);
    WriteEffectBase(w, record.rotation.base);
    w.Int(record.atlasLoop);
  }
  if (v >= 12) w.Int(record.childrenOnTop);
  if (v >= 13) w.Int(record.visible);
  if (v >= 2) {
    WriteEmitterNode(w, record.emitter);
  } else {
    if (record.emitter.physics) {
      record.emitter.physics(w);
    } else {
      // The physics slot must not stay empty, so a default point group stands in when no callback
      // is set.
      WritePointGroup(w, PointGroupRecord{});
    }
    WriteNode(w, record.emitter.node);
  }
}

}  // namespace

void WriteGlowBlock(ArchiveWriter& w, const GlowBlockRecord& record) {
  WriteOptionPart(w, record.option);
  w.Int(record.glowTag).Int(record.blendMode).Int(record.blurPasses).ULong(record.colour);
  w.UInt(record.brightness).UInt(record.strength);
}

void WriteRadialBlock(ArchiveWriter& w, const RadialBlockRecord& record) {
  WriteOptionPart(w, record.option);
  w.Int(record.radialTag).UInt(record.size).Int(record.additive).ULong(record.colour).UInt(record.transparency);
  WriteTextureSource(w, record.texture);
}

void WriteShadowBlock(ArchiveWriter& w, const ShadowBlockRecord& record) {
  // Both tags come before the option part here, while glow and radial start with the option part.
  w.Int(record.shadowTag).Int(record.blurTag);
  WriteOptionPart(w, record.option);
  w.UInt(record.strength).ULong(record.colour).Int(record.blurPasses).UInt(record.amount);
  WriteJitterGraph(w, record.distance);
  w.UInt(record.angle);
}

// All three blocks are written whole, even when their enabled value is 0, so the set keeps the
// same sequence of blocks.
void WriteOptionSet(ArchiveWriter& w, const OptionSetRecord& record) {
  w.Int(record.tag);
  WriteGlowBlock(w, record.glow);
  WriteRadialBlock(w, record.radial);
  WriteShadowBlock(w, record.shadow);
}

void WritePictureNode(ArchiveWriter& w, const PictureNodeRecord& record) {
  w.ClassHeader(u"QVK_PtclSysNode_Picture", record.version);
  WritePictureBody(w, record);
}

void WritePictureVariant(ArchiveWriter& w, std::u16string_view className, const PictureNodeRecord& record) {
  // The variant's version is fixed at 1; record.version goes only into the picture header that
  // follows.
  w.ClassHeader(className, 1);
  WritePictureNode(w, record);
}

void WriteBlankNode(ArchiveWriter& w, const EmitterNodeRecord& record) {
  w.ClassHeader(u"QVK_PtclSysNode_Blank", 1);
  WriteEmitterNode(w, record);
}

void WriteLineNode(ArchiveWriter& w, const LineNodeRecord& record) {
  w.ClassHeader(u"QVK_PtclSysNode_Line", record.version);
  w.UInt(record.anchor);
  // The count tells how many segment blocks follow: two segments give 2 and then two blocks, an
  // empty list gives 0 and none.
  w.ULong(static_cast<uint32_t>(record.segments.size()));
  for (const SegmentRecord& segment : record.segments) {
    w.Int(segment.settingB).Int(segment.settingA).UInt(segment.length);
    WriteJitterGraph(w, segment.alpha);
    WriteJitterGraph(w, segment.width);
  }
  if (record.version >= 2) w.Int(record.mode).UInt(record.textureScale);
  WritePictureVariant(w, u"QVK_PtclSysNodePic_TexDynamic", record.picture);
}

void WriteTraceNode(ArchiveWriter& w, const TraceNodeRecord& record) {
  w.ClassHeader(u"QVK_PtclSysNode_Trace", 2);
  if (record.traceLine) {
    record.traceLine(w);
  } else {
    // Without a callback the header alone is written, with no fields after it.
    w.ClassHeader(u"QVK_PtclSysPhys_TraceLine", 1);
  }
  w.ULong(record.traceColour);
  WriteOptionPart(w, record.option);
  WritePictureNode(w, record.picture);
}

void WriteStripeLineNode(ArchiveWriter& w, const StripeLineNodeRecord& record) {
  w.ClassHeader(record.className, 1);
  // The callback must write the whole physics record, header included. Unlike in the trace node,
  // nothing is written in its place when it is unset.
  if (record.linePhysics) record.linePhysics(w);
  w.ClassHeader(u"QVK_PtclSysNode_StripeLine", record.version);
  if (record.version >= 2) w.Int(record.clipMode);
  if (record.version >= 3) w.Int(record.mapMode);
  WritePictureVariant(w, u"QVK_PtclSysNodePic_TexDynamic", record.picture);
}

}  // namespace archive_writer
