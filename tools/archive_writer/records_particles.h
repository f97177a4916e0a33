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

namespace archive_writer {

// --- shared groups ---

// A "QVK_VGraph_Const" record (version 1, then the "QVK_VGraph" root record).
void WriteConstGraph(ArchiveWriter& w);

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
