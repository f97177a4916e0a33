#pragma once
// Record writers of the drawing nodes of node-tree particle systems: the picture node and its variants
// with the option blocks, the line node with its segments, the trace node and the stripe-line nodes,
// each the mirror of its reader field by field.
#include <cstdint>
#include <string>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "archive_writer/records_particles.h"
#include "archive_writer/records_resources.h"

namespace archive_writer {

// --- options (inline blocks: no class names) ---

struct OptionPartRecord {
  int32_t tag = 1;
  int32_t enabled = 0;
  std::u16string name;
};

struct GlowBlockRecord {
  OptionPartRecord option{1, 0, u"Outer Glow"};
  int32_t glowTag = 2;
  int32_t blendMode = 3;
  int32_t blurPasses = 1;
  uint32_t colour = 0x0000FFFF;
  uint32_t brightness = 100;
  uint32_t strength = 50;
};
void WriteGlowBlock(ArchiveWriter& w, const GlowBlockRecord& record);

struct RadialBlockRecord {
  OptionPartRecord option{1, 0, u"Radial Glow"};
  int32_t radialTag = 1;
  uint32_t size = 50;
  int32_t additive = 0;
  uint32_t colour = 0xFFFFFF;
  uint32_t transparency = 0;
  TextureSourceRecord texture{u"QVK_SoftCircleTex", SoftCircleFields{}, {}};
};
void WriteRadialBlock(ArchiveWriter& w, const RadialBlockRecord& record);

struct ShadowBlockRecord {
  int32_t shadowTag = 1;
  int32_t blurTag = 1;
  OptionPartRecord option{1, 0, u"Shadow"};
  uint32_t strength = 50;
  uint32_t colour = 0;
  int32_t blurPasses = 0;
  uint32_t amount = 50;
  JitterGraphRecord distance{{}, 10, 0};
  uint32_t angle = 315;
};
void WriteShadowBlock(ArchiveWriter& w, const ShadowBlockRecord& record);

struct OptionSetRecord {
  int32_t tag = 1;
  GlowBlockRecord glow;
  RadialBlockRecord radial;
  ShadowBlockRecord shadow;
};
void WriteOptionSet(ArchiveWriter& w, const OptionSetRecord& record);

// --- picture nodes ---

struct RotationEffectRecord {
  uint32_t angle = 0;  // degrees
  uint32_t jitter = 0;
  EffectBaseRecord base;
};

struct PictureNodeRecord {
  uint32_t version = 13;  // 1 to 13
  LinkRecord effect{u"common_res.dll", 306};
  TextureSourceRecord texture;
  uint32_t frameSpeed = 100;
  int32_t direction = 0;
  uint32_t size = 0;
  int32_t flipVertical = 0, flipHorizontal = 0;
  uint32_t colour = 0xFFFFFF;  // versions 6 and later; before, an old colour list of one white colour
  uint32_t transparency = 0;
  int32_t additive = 0;
  int32_t optionsFlag = 1;
  OptionSetRecord options;  // from 10; before, the blocks each version carries
  RotationEffectRecord rotation;
  int32_t atlasLoop = 1;
  int32_t childrenOnTop = 0;
  int32_t visible = 1;
  // The base: from version 2 the emitter record; in version 1 its physics and node records alone.
  EmitterNodeRecord emitter;
};
// "QVK_PtclSysNode_Picture", its version and fields.
void WritePictureNode(ArchiveWriter& w, const PictureNodeRecord& record);
// A variant of version 1 without fields of its own ("QVK_PtclSysNodePic_Explode", "..._2DText",
// "..._TexDynamic"), then the picture record.
void WritePictureVariant(ArchiveWriter& w, std::u16string_view className, const PictureNodeRecord& record);
// "QVK_PtclSysNode_Blank" version 1, then the emitter record.
void WriteBlankNode(ArchiveWriter& w, const EmitterNodeRecord& record);

// --- line nodes ---

struct SegmentRecord {
  int32_t settingB = 1, settingA = 1;
  uint32_t length = 100;
  JitterGraphRecord alpha{{}, 0, 0};
  JitterGraphRecord width{{}, 25, 0};
};

struct LineNodeRecord {
  uint32_t version = 2;  // 1: no mode and texture scale
  uint32_t anchor = 0;
  std::vector<SegmentRecord> segments{SegmentRecord{}};
  int32_t mode = 0;
  uint32_t textureScale = 100;
  PictureNodeRecord picture;
};
// "QVK_PtclSysNode_Line", its fields, then the texture-dynamic picture record.
void WriteLineNode(ArchiveWriter& w, const LineNodeRecord& record);

struct TraceNodeRecord {
  RecordWriter traceLine;  // the physics record; none: an empty "QVK_PtclSysPhys_TraceLine" header
  uint32_t traceColour = 0xFFFFFF;
  OptionPartRecord option{1, 0, u"Trace"};
  PictureNodeRecord picture;
};
void WriteTraceNode(ArchiveWriter& w, const TraceNodeRecord& record);

struct StripeLineNodeRecord {
  std::u16string className = u"QVK_PtclSysNode_FractalLine";
  RecordWriter linePhysics;  // the whole physics record (class name, version, fields)
  uint32_t version = 3;      // of the stripe-line record: 2 has no map mode, 1 neither clip mode
  int32_t clipMode = 0, mapMode = 0;
  PictureNodeRecord picture;
};
void WriteStripeLineNode(ArchiveWriter& w, const StripeLineNodeRecord& record);

}  // namespace archive_writer
