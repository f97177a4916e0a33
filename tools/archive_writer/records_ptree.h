#pragma once
// Record writers of the particle trees: the particle geometries and emitters, the trace-line and curve
// physics, the tree nodes and the tree scene items, each the mirror of its reader field by field.
// Records another package owns (figures, graphs, B-spline point vectors, nested nodes and physics) are
// handed in as callbacks that write them; an empty callback writes the default the struct names.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "archive_writer/records_document.h"
#include "archive_writer/records_particles.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"

namespace archive_writer {

// --- shared groups ---

// A modulation block: depth raw, frequency raw, type.
struct TreeModulationRecord {
  uint32_t depth = 100;
  uint32_t frequency = 50;
  int32_t type = 0;
};
void WriteTreeModulation(ArchiveWriter& w, const TreeModulationRecord& record);

// An age envelope: an int (1), then seven raw values.
struct SevenScaleRecord {
  int32_t version = 1;
  std::array<uint32_t, 7> m{0, 0, 100, 100, 0, 0, 1};
};
void WriteSevenScale(ArchiveWriter& w, const SevenScaleRecord& record);

// The spin group: an int (1), direction mode, speed raws, spin mode, start angle raws.
struct CurveParamsRecord {
  int32_t version = 1;
  int32_t directionMode = 0;
  uint32_t speed = 50, speedJitter = 0;
  int32_t spinMode = 0;
  uint32_t startAngle = 0, angleJitter = 0;
};
void WriteCurveParams(ArchiveWriter& w, const CurveParamsRecord& record);

// A colour list: an int (1), the colours, mode, random switch, transparency raw.
struct TreeColourListRecord {
  int32_t version = 1;
  std::vector<uint32_t> colours{0xFFFFFF, 0x000000};
  int32_t mode = 0;
  int32_t randomPick = 0;
  uint32_t transparency = 0;
};
void WriteTreeColourList(ArchiveWriter& w, const TreeColourListRecord& record);

// --- geometries ---

struct GeometryRecord {
  std::u16string name;
  float position[3] = {0.0f, 0.0f, 0.0f};
  TreeModulationRecord sizeModulation, opacityModulation;
  uint32_t sizeAmount = 100, sizeSpread = 0, opacityValue = 0, opacityJitter = 0;
  SevenScaleRecord sizeEnvelope, opacityEnvelope;
  TreeModulationRecord offsetXModulation{50, 50, 0}, offsetYModulation{50, 50, 0};
  CurveParamsRecord spin;
};
// "QVK_PtclSys_Geometry" version 1 and its fields.
void WriteGeometryBase(ArchiveWriter& w, const GeometryRecord& record);
// "QVK_PtclSys_Source" version 1, the figure record (none: a 0 x 0 "QVK_VFigure_Rect"), the geometry.
void WriteSourceBase(ArchiveWriter& w, const RecordWriter& figure, const GeometryRecord& geometry);

void WritePointGeometry(ArchiveWriter& w, const GeometryRecord& geometry);
void WriteTraceGeometry(ArchiveWriter& w, const GeometryRecord& geometry);

struct SwarmGeometryRecord {
  uint32_t count = 0, speed = 0, retargetRate = 0, reachTime = 0, width = 0, height = 0;
  GeometryRecord geometry;
};
void WriteSwarmGeometry(ArchiveWriter& w, const SwarmGeometryRecord& record);

struct GroupSourceRecord {
  uint32_t rows = 0, columns = 0;
  int32_t layout = 0;
  uint32_t rowPhase = 0, columnPhase = 0;  // degrees
  RecordWriter figure;
  GeometryRecord geometry;
};
void WriteGroupSource(ArchiveWriter& w, const GroupSourceRecord& record);

// --- emitters ---

struct EmitterRecord {
  uint32_t version = 2;  // 1: no figure
  float lifetime = 2.0f;
  uint32_t count = 5;
  float duration = 1.0f, pause = 0.0f, start = 0.0f;
  uint32_t speed = 0, speedJitter = 0;
  int32_t parentRelative = 0;
  RecordWriter figure;  // version 2; none: a 0 x 0 "QVK_VFigure_Rect"
  GeometryRecord geometry;
};
// "QVK_PSGeometry_Emitter", its version and fields, then the geometry.
void WriteEmitterBase(ArchiveWriter& w, const EmitterRecord& record);

struct ForcesRecord {
  int32_t version = 2;  // below 2: no drag mode
  int32_t dragMode = 0, gravityMode = 0;
  uint32_t gravity = 0, drag = 50;
};
void WriteForces(ArchiveWriter& w, const ForcesRecord& record);

struct PointEmitterRecord {
  uint32_t version = 3;  // 1: the old sector first; 2: no reverse switch
  uint32_t oldSector[3] = {0, 0, 0};
  int32_t threeD = 0;
  ForcesRecord forces;
  int32_t reverse = 0;
  EmitterRecord emitter;
};
void WritePointEmitter(ArchiveWriter& w, const PointEmitterRecord& record);

struct CircularEmitterRecord {
  uint32_t version = 2;  // 1: no radial speed
  int32_t circleMode = 0;
  uint32_t radialSpeed = 0, radialSpread = 0;
  int32_t radialMode = 0;
  EmitterRecord emitter;
};
void WriteCircularEmitter(ArchiveWriter& w, const CircularEmitterRecord& record);

struct SectorEmitterRecord {
  uint32_t version = 2;  // 1: the old sector first
  uint32_t oldSector[3] = {0, 0, 0};
  uint32_t direction = 0, spread = 0;
  ForcesRecord forces;
  EmitterRecord emitter;
};
void WriteSectorEmitter(ArchiveWriter& w, const SectorEmitterRecord& record);

struct RectEmitterRecord {
  uint32_t version = 3;  // 1: the old rectangle first; 2: no edge mode
  uint32_t oldWidth = 0, oldHeight = 0;
  uint32_t direction = 0, spread = 0;
  ForcesRecord forces;
  int32_t edgeMode = 0;
  EmitterRecord emitter;
};
void WriteRectEmitter(ArchiveWriter& w, const RectEmitterRecord& record);

struct FieldEmitterRecord {
  uint32_t width = 0, height = 0, tilt = 0;
  EmitterRecord emitter;
};
void WriteFieldEmitter(ArchiveWriter& w, const FieldEmitterRecord& record);

struct StreamEmitterRecord {
  float pointA[3] = {0.0f, 0.0f, 0.0f};
  float pointB[3] = {0.0f, 0.0f, 0.0f};
  uint32_t directionA = 0, directionB = 0;
  int32_t perspective = 0;
  EmitterRecord emitter;
};
void WriteStreamEmitter(ArchiveWriter& w, const StreamEmitterRecord& record);

struct LineEmitterRecord {
  uint32_t version = 2;  // 1: the line body without its header
  RecordWriter points;   // the B-spline point vector; none: no points
  EmitterRecord emitter;
};
void WriteLineEmitter(ArchiveWriter& w, const LineEmitterRecord& record);

struct PathEmitterRecord {
  int32_t directionMode = 0;
  uint32_t direction = 0, spread = 0;
  RecordWriter points;
  EmitterRecord emitter;
};
void WritePathEmitter(ArchiveWriter& w, const PathEmitterRecord& record);

// --- line physics ---

// "QVK_PtclSysPhys_PntStripes" version 1, then the physics base record.
void WriteStripesBase(ArchiveWriter& w, const PhysicsBaseRecord& base);

struct TraceLineRecord {
  JitterGraphRecord lifetime{{}, 10, 0};
  JitterGraphRecord sizeOverAge{{}, 20, 0};
  JitterGraphRecord opacityOverAge{{}, 100, 0};
  PhysicsBaseRecord base;
};
void WriteTraceLine(ArchiveWriter& w, const TraceLineRecord& record);

struct CurvesRecord {
  uint32_t version = 2;  // 1: no third and fourth factor
  CurveParamsRecord spin;
  JitterGraphRecord factor2{{}, 1, 0};
  JitterGraphRecord factor1{{}, 1, 0};
  JitterGraphRecord opacity{{}, 1, 0};
  JitterGraphRecord factor3{{}, 0, 0};
  JitterGraphRecord factor4{{}, 1, 0};
  PhysicsBaseRecord base;
};
void WriteCurvesBase(ArchiveWriter& w, const CurvesRecord& record);

struct LineCurveRecord {
  uint32_t segments = 10;
  CurvesRecord curves;
};
void WriteLineCurve(ArchiveWriter& w, const LineCurveRecord& record);

struct FractalCurveRecord {
  uint32_t version = 2;  // 1: no change speed
  uint32_t depth = 5, displacement = 50, changeSpeed = 50;
  CurvesRecord curves;
};
void WriteFractalCurve(ArchiveWriter& w, const FractalCurveRecord& record);

struct RandomCurveRecord {
  uint32_t points = 20, deviation = 50, changeSpeed = 50;
  CurvesRecord curves;
};
void WriteRandomCurve(ArchiveWriter& w, const RandomCurveRecord& record);

struct PerlinCurveRecord {
  uint32_t version = 4;  // 0 and 1: the point count only; 2: an amplitude raw; 3: no scroll speed
  uint32_t pointsPerSpan = 5;
  uint32_t oldAmplitude = 50;  // version 2
  JitterGraphRecord amplitude{{}, 50, 0};
  uint32_t octaves = 2, baseNodes = 1, ringSpeed = 50, scrollSpeed = 0;
  CurvesRecord curves;
};
void WritePerlinCurve(ArchiveWriter& w, const PerlinCurveRecord& record);

// --- tree nodes ---

struct TreeNodeRecord {
  std::u16string name;
  RecordWriter geometry;  // none: a default point geometry
  std::vector<RecordWriter> children;
};
// "QVK_PSTree_Node" version 1 and its fields.
void WriteTreeNodeBase(ArchiveWriter& w, const TreeNodeRecord& record);
void WriteStem(ArchiveWriter& w, const TreeNodeRecord& record);

struct LeafRecord {
  uint32_t version = 5;  // 1: pictures as named links; 2: no stretch; 3: no stretch graph; 4: no pivots
  LinkRecord glowEffect{u"common_res.dll", 202};
  TextureSourceRecord texture;     // version 2 and later
  NamedFileLinkRecord oldTexture;  // version 1
  uint32_t oldTextureVersion = 5;  // its named-link record's version
  uint32_t frameSpeed = 100;
  int32_t frameMode = 0;
  int32_t flipVertical = 0, flipHorizontal = 0;
  uint32_t size = 32;
  TreeColourListRecord colours;
  int32_t blendMode = 0, drawMode = 0;
  uint32_t glowStrength = 0;
  uint32_t glowColour = 0;
  uint32_t glowBrightness = 0;
  int32_t glowPasses = 0;
  RecordWriter stretchGraph;  // version 4; none: the constant graph
  uint32_t stretch = 100, stretchJitter = 0, stretchDirection = 0;
  uint32_t pivotX = 50, pivotY = 50;
  TreeNodeRecord node;
};
// The leaf's fields after its header (`className` and version), then the node record.
void WriteLeafBody(ArchiveWriter& w, const LeafRecord& record);
void WriteLeaf(ArchiveWriter& w, const LeafRecord& record);

struct TreeTraceRecord {
  float lifetime = 1.0f;
  SevenScaleRecord sizeEnvelope, opacityEnvelope;
  LeafRecord leaf;
};
void WriteTreeTrace(ArchiveWriter& w, const TreeTraceRecord& record);

struct BalloonRecord {
  uint32_t lightMap1 = 0, lightMap2 = 0;
  LeafRecord leaf;
};
void WriteBalloon(ArchiveWriter& w, const BalloonRecord& record);

struct CurveNodeRecord {
  uint32_t version = 4;  // 1: no key, no width; 2: no normalising switch; 3: no inner glow
  int32_t key = 1;
  RecordWriter physics;  // none: a default fractal curve record
  uint32_t middleLength = 0, endLength = 0, startLength = 0;
  std::array<RecordWriter, 3> widthGraphs;    // middle, end, start; none: constant graphs
  std::array<RecordWriter, 3> opacityGraphs;  // likewise
  uint32_t width = 40;
  int32_t normalise = 1;
  uint32_t innerStrength = 0, innerColour = 0, innerTransparency = 0;
  LeafRecord leaf;
};
void WriteCurveNode(ArchiveWriter& w, const CurveNodeRecord& record);

// --- scene items ---

struct TreeRootRecord {
  uint32_t version = 4;  // 1: no reset flag; 2: no size or translucency; 3: no speed
  LinkRecord effect{u"common_res.dll", 185};
  float position[3] = {0.0f, 0.0f, 0.0f};
  int32_t storedInt = 0;
  int32_t resetFlag = 1;
  uint32_t size = 100, translucency = 0, speed = 100;
  std::vector<RecordWriter> children;
  ItemBaseRecord item;
};
void WriteTreeRoot(ArchiveWriter& w, const TreeRootRecord& record);

struct PresetRecord {
  uint32_t version = 3;  // 1: the stored value only; 2: no parameters
  uint32_t storedValue = 0;
  std::vector<float> values;
  std::vector<uint32_t> parameters;
  TreeRootRecord root;
};
void WritePreset(ArchiveWriter& w, const PresetRecord& record);

}  // namespace archive_writer
