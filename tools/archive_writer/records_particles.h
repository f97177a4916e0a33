#pragma once
// Record writers of the node-tree particle systems: the system and group scene items, the nodes, the
// physics objects that lay particles out and emit them, the motion laws that launch them and the base
// record of the particle effects, each the mirror of its reader field by field. Records another package
// owns (shapes, graphs, chrono controllers, nested nodes, physics and laws) are handed in as callbacks
// that write a whole object record; an empty callback writes the default the struct names.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "archive_writer/records_document.h"
#include "archive_writer/records_scene.h"
#include "archive_writer/records_timing.h"
#include "core/text_params.h"

namespace archive_writer {

// --- shared groups ---

// A "QVK_VGraph_Const" record (version 1, then the "QVK_VGraph" root record).
void WriteConstGraph(ArchiveWriter& w);

// A "QVK_VGeom2D_Rect" record (version 1): width and height, then the figure record with the centre and
// the "QVK_VGeom2D" root record.
void WriteRectShape(ArchiveWriter& w, uint32_t width, uint32_t height, float centreX = 0.0f, float centreY = 0.0f);

// A value-jitter-graph group as ReadCustomGraph reads it: the graph record, the value raw, the jitter raw.
struct JitterGraphRecord {
  RecordWriter graph;  // none: the constant graph
  uint32_t value = 0;
  uint32_t jitter = 0;
};
void WriteJitterGraph(ArchiveWriter& w, const JitterGraphRecord& record);

// A "QVK_Chrono_Default" record (version 1): enable, active and pause seconds, the amplitude group, the
// "QVK_ChronoCtrl" root record.
struct ChronoDefaultRecord {
  int32_t enable = 0;
  float active = 1.0f, pause = 1.0f;
  JitterGraphRecord amplitude{{}, 100, 0};
};
void WriteChronoDefault(ArchiveWriter& w, const ChronoDefaultRecord& record = {});

// A time-driven value: an int tag (1), the raw value, then the controller record.
struct ChronoBlockRecord {
  int32_t tag = 1;
  uint32_t raw = 0;
  RecordWriter controller;  // none: a default "QVK_Chrono_Default" record
};
void WriteChronoBlock(ArchiveWriter& w, const ChronoBlockRecord& record);

// --- the physics base and the point-holding base ---

struct PhysicsBaseRecord {
  uint32_t version = 3;     // 1: no fields; 2: the provider name; 3: also the shape flag and shape
  std::u16string provider;  // from version 2
  RecordWriter shape;       // from version 3; none: flag 0 and no shape
};
// "QVK_PtclSys_Physics", its version and fields.
void WritePhysicsBase(ArchiveWriter& w, const PhysicsBaseRecord& record);
// "QVK_PtclSysPhys_Points" version 1, then the physics base record.
void WritePointsBase(ArchiveWriter& w, const PhysicsBaseRecord& record);

// --- point physics ---

struct RootPointRecord {
  uint32_t version =
      3;  // 1: position and orientation; 2: also the size and translucency raws; 3: with controllers
  float position[3] = {0.0f, 0.0f, 0.0f};
  int32_t orientationVersion = 2;  // below 2 the angle reads mirrored
  int32_t spinDirection = 0;
  uint32_t spinSpeed = 0;
  uint32_t angle = 0;  // degrees
  ChronoBlockRecord size{1, 100, {}};
  ChronoBlockRecord translucency{1, 0, {}};
  PhysicsBaseRecord base;
};
void WriteRootPoint(ArchiveWriter& w, const RootPointRecord& record);

struct PointGroupRecord {
  std::u16string className = u"QVK_PtclSysPhys_ConstPntGroup";  // or the older "QVK_PtclSysPhys_PntCloud"
  uint32_t countPerParent = 1;
  PhysicsBaseRecord base;
};
void WritePointGroup(ArchiveWriter& w, const PointGroupRecord& record);

struct LoopGroupRecord {
  int32_t version = 2;  // below 2 no bounded flag
  JitterGraphRecord speed{{}, 100, 0};
  uint32_t direction = 0;  // degrees
  int32_t bounded = 0;
};

struct FixedSpotsRecord {
  uint32_t version = 2;  // 1: the counts only
  uint32_t spotsAlongSecond = 3, spotsAlongFirst = 3;
  int32_t circulate = 0;
  LoopGroupRecord loop;
  JitterGraphRecord life{{}, 10, 0};  // the "QVK_PtclSysPhys_LifeEndless" record's group
  PhysicsBaseRecord base;
};
void WriteFixedSpots(ArchiveWriter& w, const FixedSpotsRecord& record);

// --- emitting physics ---

struct SourceRecord {
  uint32_t version = 4;  // 0 to 4
  // Version 4: the rate raw and its controller; versions 0 to 3: the rate as a value-jitter-graph group.
  uint32_t rate = 10;
  RecordWriter rateController;  // version 4; none: a default "QVK_Chrono_Default" record
  JitterGraphRecord oldRate{{}, 10, 0};
  int32_t phasesMode = 0;  // versions 2 and later
  float active = 1.0f;
  float pause = 0.0f;                   // versions 2 and later
  float delay = 0.0f;                   // versions 3 and later
  JitterGraphRecord maxAge{{}, 10, 0};  // the "QVK_PtclSysPhys_LifeLimit" record's group
  PhysicsBaseRecord base;
};
// "QVK_PtclSysPhys_Source" and its fields, then the life-limit, points and physics records.
void WriteSource(ArchiveWriter& w, const SourceRecord& record);

struct FigureSourceRecord {
  uint32_t version = 2;    // 1: a shape record first
  RecordWriter oldShape;   // version 1
  RecordWriter motionLaw;  // none: no record at all (the caller writes what follows)
  SourceRecord source;
};
void WriteFigureSource(ArchiveWriter& w, const FigureSourceRecord& record);

// --- motion laws ---

struct MotionLawBaseRecord {
  uint32_t version = 2;  // 1: no fields
  int32_t detachFromEmitter = 0;
};
void WriteMotionLawBase(ArchiveWriter& w, const MotionLawBaseRecord& record);

struct KinematicLawRecord {
  JitterGraphRecord launchSpeed{{}, 100, 0};
  MotionLawBaseRecord base;
};
void WriteKinematicLaw(ArchiveWriter& w, const KinematicLawRecord& record);

struct VectorLawRecord {
  uint32_t version = 2;                        // 1: the angle only
  uint32_t launchAngle = 0, launchSpread = 0;  // degrees
  KinematicLawRecord kinematic;
};
void WriteVectorLaw(ArchiveWriter& w, const VectorLawRecord& record);
// "QVK_PtclSysMLaw_Normal" version 1, then the vector law's record.
void WriteNormalLaw(ArchiveWriter& w, const VectorLawRecord& record);

struct RadialLawRecord {
  uint32_t version = 3;  // 2: the mode, then a centred header with no offset; 1: as 2 without the mode
  int32_t radialMode = 0;
  JitterGraphRecord centreSpeed{{}, 50, 0};
  float centreOffset[3] = {0.0f, 0.0f, 0.0f};  // version 3
  MotionLawBaseRecord base;
};
void WriteRadialLaw(ArchiveWriter& w, const RadialLawRecord& record);

// --- the effect base ---

struct EffectBaseRecord {
  uint32_t version = 3;  // 1: the name only; 2: also the link name; 3: also the runner-time switch
  std::u16string name;
  std::u16string link;
  bool useRunnerTime = false;
};
void WriteEffectBase(ArchiveWriter& w, const EffectBaseRecord& record);

// --- more physics: lattice, nest, swarm, flow, track, text, exploding picture ---

// The lattice's own source defaults: rate 1 per active phase of 2 s.
inline SourceRecord LatticeSourceDefaults() {
  SourceRecord source;
  source.rate = 1;
  source.oldRate.value = 1;
  source.active = 2.0f;
  return source;
}

struct LatticeRecord {
  uint32_t version = 2;   // 1: a shape record first
  RecordWriter oldShape;  // version 1
  uint32_t columns = 5, rows = 5;
  int32_t flipColumns = 0, flipRows = 0;
  uint32_t columnInterval = 0, rowDelay = 20;  // hundredths of a second
  SourceRecord source = LatticeSourceDefaults();
};
void WriteLattice(ArchiveWriter& w, const LatticeRecord& record);

// "QVK_PtclSysPhys_PntNest": version 1 holds a shape record first; then the point-group record.
struct NestRecord {
  uint32_t version = 2;
  RecordWriter oldShape;  // version 1
  PointGroupRecord group;
};
void WriteNest(ArchiveWriter& w, const NestRecord& record);

// Version 1 stores a shape record first and the point-group record in place of the nest record.
struct SwarmRecord {
  uint32_t version = 2;
  RecordWriter oldShape;  // version 1
  uint32_t travel = 100, vertical = 100, headingRate = 50, steerTime = 20;
  NestRecord nest;
};
void WriteSwarm(ArchiveWriter& w, const SwarmRecord& record);

struct FlowRecord {
  uint32_t version = 2;
  RecordWriter oldShape;  // version 1
  uint32_t speed = 100, jitter = 0, direction = 0, spread = 0;
  NestRecord nest;
};
void WriteFlow(ArchiveWriter& w, const FlowRecord& record);

struct TrackRecord {
  uint32_t version = 2;      // 1: the curve and the step group only
  RecordWriter curve;        // none: an empty "QVK_VGeom2D_BSpline" record
  int32_t groupVersion = 2;  // below 2 no reversed switch
  uint32_t depth = 50;
  int32_t reversed = 0;
  uint32_t speed = 50;
  int32_t pingPong = 1, easing = 0, orientation = 0;
  uint32_t startDelay = 0, endDelay = 0;  // hundredths of a second
  int32_t hideStart = 0, hideEnd = 0;
  PointGroupRecord group;
};
void WriteTrack(ArchiveWriter& w, const TrackRecord& record);
// "QVK_PtclSysPhys_TrackPerspective" version 1, then the track record.
void WriteTrackPerspective(ArchiveWriter& w, const TrackRecord& record);

struct GlyphCellRecord {
  uint32_t code = 0;
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
};

struct TextRecord {
  uint32_t version = 3;  // 1 and 2: two more ints and two fade durations in place of the effect records
  TextParams text;
  int32_t storedMode = 0;
  int32_t appearOrder = 0, disappearOrder = 1;
  uint32_t appearDuration = 0, disappearDuration = 0;  // versions 1 and 2
  std::vector<TextGlyphLayout> lines;
  std::vector<GlyphCellRecord> cells;
  RecordWriter appearEffect, disappearEffect;  // version 3; none: a header with an empty class name
  RecordWriter timeLine;                       // none: a default random time line
  PointGroupRecord group;
};
void WriteText(ArchiveWriter& w, const TextRecord& record);

struct CrawlingTextRecord {
  JitterGraphRecord crawl{{}, 100, 0};
  int32_t direction = 0;
  uint32_t gap = 100;
  TextRecord text;
};
void WriteCrawlingText(ArchiveWriter& w, const CrawlingTextRecord& record);

// --- particle effects ---

// The "QVK_ParticlSystem_Effect" record alone (WriteEffectBase) ends every effect record below.

struct OrientationEffectRecord {
  int32_t mode = 0;
  EffectBaseRecord base;
};
void WriteOrientationEffect(ArchiveWriter& w, const OrientationEffectRecord& record);
void WriteAlignToSourceEffect(ArchiveWriter& w, const EffectBaseRecord& base);
void WriteNailToSourceEffect(ArchiveWriter& w, const EffectBaseRecord& base);

struct GravitationEffectRecord {
  uint32_t direction = 270, strength = 0;
  EffectBaseRecord base;
};
void WriteGravitationEffect(ArchiveWriter& w, const GravitationEffectRecord& record);

struct DragEffectRecord {
  uint32_t strength = 0;
  EffectBaseRecord base;
};
void WriteDragEffect(ArchiveWriter& w, const DragEffectRecord& record);

// The "QVK_PtclSysEffect_TimeFunc" record.
struct TimeFuncRecord {
  uint32_t version = 2;  // 1: no random-phase switch and no phase
  uint32_t pairValue = 0, pairJitter = 0;
  int32_t kind = 0;
  uint32_t frequency = 50, amplitude = 50, third = 0;
  int32_t randomPhase = 0;
  uint32_t phase = 0;
  EffectBaseRecord base;
};
void WriteTimeFunc(ArchiveWriter& w, const TimeFuncRecord& record);

struct PulsationEffectRecord {
  uint32_t index = 1;
  TimeFuncRecord timeFunc;
};
void WritePulsationEffect(ArchiveWriter& w, const PulsationEffectRecord& record);
void WriteSwingingEffect(ArchiveWriter& w, const TimeFuncRecord& timeFunc);

struct VibrationEffectRecord {
  uint32_t version = 2;  // 1: no space mode
  uint32_t direction = 90;
  int32_t spaceMode = 0;
  TimeFuncRecord timeFunc;
};
void WriteVibrationEffect(ArchiveWriter& w, const VibrationEffectRecord& record);
// "QVK_PtclSysEffect_Deformation" version 1, then the vibration record.
void WriteDeformationEffect(ArchiveWriter& w, const VibrationEffectRecord& record);

struct StretchEffectRecord {
  uint32_t direction = 0, length = 100, jitter = 0;
  EffectBaseRecord base;
};
void WriteStretchEffect(ArchiveWriter& w, const StretchEffectRecord& record);

// The angle effects end with "QVK_PtclSysEffect_Angle" version 1 and the effect base record.
struct AngleBaseEffectRecord {
  uint32_t angle = 0, jitter = 0;  // degrees
  EffectBaseRecord base;
};
void WriteAngleBaseEffect(ArchiveWriter& w, const AngleBaseEffectRecord& record);

struct AngleDynEffectRecord {
  RecordWriter graph;  // none: the constant graph
  int32_t mode = 0;
  EffectBaseRecord base;
};
void WriteAngleDynEffect(ArchiveWriter& w, const AngleDynEffectRecord& record);

struct SpinEffectRecord {
  uint32_t speed = 100, jitter = 0;
  int32_t mode = 0;
  EffectBaseRecord base;
};
void WriteSpinEffect(ArchiveWriter& w, const SpinEffectRecord& record);

// A colour block (no header): mode, colours, keys (position, colour).
struct ColourBlockRecord {
  int32_t mode = 0;
  std::vector<uint32_t> colours{0xFFFFFF};
  std::vector<std::pair<float, uint32_t>> keys;
};
void WriteColourBlock(ArchiveWriter& w, const ColourBlockRecord& record);

struct ColourEffectRecord {
  ColourBlockRecord block;
  EffectBaseRecord base;
};
void WriteColorDEffect(ArchiveWriter& w, const ColourEffectRecord& record);
// "QVK_PtclSysEffect_ColorV" version 1, then the ColorD record.
void WriteColorVEffect(ArchiveWriter& w, const ColourEffectRecord& record);

struct ColourGradientEffectRecord {
  ColourBlockRecord block;
  RecordWriter gradient;  // none: a linear gradient from 0 at the origin to 100 percent at (100, 0)
  EffectBaseRecord base;
};
void WriteColourGradientEffect(ArchiveWriter& w, const ColourGradientEffectRecord& record);
void WriteBgTexEffect(ArchiveWriter& w, const EffectBaseRecord& base);

struct ScrollTexEffectRecord {
  uint32_t speed = 100;
  int32_t direction = 0;
  EffectBaseRecord base;
};
void WriteScrollTexEffect(ArchiveWriter& w, const ScrollTexEffectRecord& record);

// The "QVK_PtclSysEff_Multiplicator" record.
struct MultiplicatorRecord {
  uint32_t version = 2;  // 1: the index only
  uint32_t index = 0, mode = 0;
  float amount[3] = {0.0f, 0.0f, 0.0f};
  EffectBaseRecord base;
};

struct VariatorEffectRecord {
  uint32_t version = 2;  // 1: no stored value, scale and offset
  float value = 1.0f, scale = 0.01f, offset = 0.0f;
  uint32_t raw = 100, jitter = 0;
  MultiplicatorRecord multiplicator;
};
void WriteVariatorEffect(ArchiveWriter& w, const VariatorEffectRecord& record);

struct GraphEffectRecord {
  RecordWriter graph;  // none: the constant graph
  MultiplicatorRecord multiplicator;
};
void WriteGraphEffect(ArchiveWriter& w, const GraphEffectRecord& record);

struct GradientEffectRecord {
  RecordWriter gradient;  // none: a linear gradient from 0 at the origin to 100 percent at (100, 0)
  MultiplicatorRecord multiplicator;
};
void WriteGradientEffect(ArchiveWriter& w, const GradientEffectRecord& record);

struct ClockTimeEffectRecord {
  uint32_t version = 2;  // 1: no count-down switch
  uint32_t speed = 100;
  int32_t systemClock = 1;
  uint8_t hours = 0, minutes = 0, seconds = 0;
  int32_t countDown = 0;
  EffectBaseRecord base;
};
void WriteClockTimeEffect(ArchiveWriter& w, const ClockTimeEffectRecord& record);

struct ClockHandEffectRecord {
  float factor = 1.0f;
  EffectBaseRecord base;
};
void WriteClockHandEffect(ArchiveWriter& w, const ClockHandEffectRecord& record);

struct MotionLawEffectRecord {
  RecordWriter law;  // none: a default vector law record
  EffectBaseRecord base;
};
void WriteMotionLawEffect(ArchiveWriter& w, const MotionLawEffectRecord& record);

// --- motion laws that keep moving the particle ---

// The "QVK_PtclSysMLaw_Centred" record.
struct CentredLawRecord {
  JitterGraphRecord centreSpeed{{}, 50, 0};
  float centreOffset[3] = {0.0f, 0.0f, 0.0f};
  MotionLawBaseRecord base;
};
void WriteCentredLaw(ArchiveWriter& w, const CentredLawRecord& record);

struct VelocityFieldLawRecord {
  uint32_t version = 2;      // 1: no field group
  int32_t groupVersion = 2;  // 1: no drift jitter
  uint32_t fieldSpeed = 100, noiseScale = 100, timeScale = 100, drift = 0, driftJitter = 0, driftAngle = 0;
  KinematicLawRecord kinematic;
};
void WriteVelocityFieldLaw(ArchiveWriter& w, const VelocityFieldLawRecord& record);

struct LoopLawRecord {
  uint32_t version = 2;  // 1: no loop mode
  LoopGroupRecord loop;
  int32_t loopMode = 2;
  MotionLawBaseRecord base;
};
void WriteLoopLaw(ArchiveWriter& w, const LoopLawRecord& record);

struct SpiralLawRecord {
  uint32_t version = 2;      // 1: the group, then the motion-law record directly
  int32_t groupVersion = 2;  // 1: no radial direction
  uint32_t angular = 100, angularJitter = 0, radial = 0, radialJitter = 0;
  float offset[3] = {0.0f, 0.0f, 0.0f};
  int32_t turnMode = 0, radialDirection = 0;
  CentredLawRecord centred;  // version 2; version 1 writes only its base
};
void WriteSpiralLaw(ArchiveWriter& w, const SpiralLawRecord& record);

struct TunnelLawRecord {
  uint32_t depth = 0;
  int32_t spinMode = 0, towards = 0;
  uint32_t focalLength = 100;
  CentredLawRecord centred;
};
void WriteTunnelLaw(ArchiveWriter& w, const TunnelLawRecord& record);

// --- typing effects of particle text ---

// "QVK_PtclSys_TxtTypeEffect" version 1 with the duration, then "QVK_PtclSys_TextEffect" version 1.
struct TypeEffectBaseRecord {
  uint32_t duration = 0;  // hundredths of a second
};
void WriteFadeTyping(ArchiveWriter& w, const TypeEffectBaseRecord& base);

struct SlideTypingRecord {
  uint32_t version = 2;  // 1: also the smooth fraction
  uint32_t angle = 180, distance = 100, smoothFraction = 50;
  TypeEffectBaseRecord base;
};
void WriteSlideTyping(ArchiveWriter& w, const SlideTypingRecord& record);

struct FlyTypingRecord {
  uint32_t angle = 90, spread = 360, distance = 100, turn = 100;
  int32_t turnMode = 2;
  TypeEffectBaseRecord base;
};
void WriteFlyTyping(ArchiveWriter& w, const FlyTypingRecord& record);

struct ZoomTypingRecord {
  uint32_t start = 10, pivotX = 50, pivotY = 25;
  int32_t zoomX = 1, zoomY = 1;
  TypeEffectBaseRecord base;
};
void WriteZoomTyping(ArchiveWriter& w, const ZoomTypingRecord& record);

struct ExplodingRecord {
  uint32_t wholeMin = 100, wholeMax = 100, burstMin = 100, burstMax = 100;
  uint32_t count = 100;
  uint32_t size[2] = {8, 50}, life[2] = {50, 50}, speed[2] = {60, 50};  // value raw, jitter raw
  SpinEffectRecord spinner{100, 100, 2, {}};
  PointGroupRecord group;
};
void WriteExploding(ArchiveWriter& w, const ExplodingRecord& record);

// --- nodes ---

struct NodeRecord {
  uint32_t version = 2;  // 1: no template name and no effects
  std::u16string name;
  std::vector<RecordWriter> children;
  std::u16string templateName;
  std::vector<RecordWriter> effects;
};
void WriteNode(ArchiveWriter& w, const NodeRecord& record);

struct RootNodeRecord {
  RecordWriter physics;  // none: a default root point record
  NodeRecord node;
};
void WriteRootNode(ArchiveWriter& w, const RootNodeRecord& record);

struct EmitterNodeRecord {
  std::u16string className = u"QVK_PtclSysNode_Emitter";
  RecordWriter physics;  // none: a default point-group record
  NodeRecord node;
};
// An emitter record; with the track class name the emitter record follows a track header.
void WriteEmitterNode(ArchiveWriter& w, const EmitterNodeRecord& record);
void WriteTrackNode(ArchiveWriter& w, const EmitterNodeRecord& record);

struct GroupNodeRecord {
  uint32_t version = 2;  // 1: the anchor only
  float anchor[3] = {0.0f, 0.0f, 0.0f};
  RecordWriter path;  // version 2; none: an empty "QVK_VGeom2D_BSpline" record
  int32_t motionMode = 0;
  ChronoBlockRecord progress{1, 100, {}};
  RootNodeRecord root;
};
void WriteGroupNode(ArchiveWriter& w, const GroupNodeRecord& record);

// --- scene items ---

struct ParticleSystemRecord {
  uint32_t version = 2;  // 1: no speed
  RecordWriter root;     // none: a default root node record
  uint32_t speed = 100;
  ItemBaseRecord item;
};
void WriteParticleSystem(ArchiveWriter& w, const ParticleSystemRecord& record);
// "QVK_PtclSys_Builder" version 1, then the whole constructor record.
void WriteParticleSystemBuilder(ArchiveWriter& w, const ParticleSystemRecord& record);

struct GroupRecord {
  uint32_t version = 2;  // 1: no group node
  bool expanded = true;
  RecordWriter groupNode;  // version 2; none: a default group node record
  std::vector<RecordWriter> members;
  ItemBaseRecord item;
};
void WriteGroup(ArchiveWriter& w, const GroupRecord& record);

}  // namespace archive_writer
