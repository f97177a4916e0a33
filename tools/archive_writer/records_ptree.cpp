/*
 * Serialises particle-tree records field by field into an ArchiveWriter. A record is written as
 * layers: its class header and own fields come first, then it calls the writer of the layer below,
 * so a group source runs through source, figure and geometry. No field names are written, so the
 * order of calls is the format. Version numbers held in the records go into the stream and also
 * choose which fields appear, so a field set on a record too old for it is dropped. Nested records
 * arrive as callbacks that write to the same ArchiveWriter at the point where they are called.
 */
#include "archive_writer/records_ptree.h"

namespace archive_writer {
namespace {

// Exactly one of the two writes, so the slot is filled even when the caller sets no callback. The
// callback must write one whole record, as its output isn't checked here.
void WriteOr(ArchiveWriter& w, const RecordWriter& record, void (*fallback)(ArchiveWriter&)) {
  if (record) {
    record(w);
  } else {
    fallback(w);
  }
}

// A 0 x 0 rectangle figure at the origin.
void WriteDefaultFigure(ArchiveWriter& w) {
  // The rectangle's two sizes come ahead of the base figure header, the same derived-part-first
  // order as the other records.
  w.ClassHeader(u"QVK_VFigure_Rect", 1).UInt(0).UInt(0);
  w.ClassHeader(u"QVK_VFigure", 1).Float(0.0f).Float(0.0f).Float(0.0f);
}

// WriteOr takes a plain function pointer, hence this wrapper. The struct's defaults aren't all
// zero: the size amount is 100 and both offset modulations are {50, 50, 0}.
void WriteDefaultPointGeometry(ArchiveWriter& w) {
  WritePointGeometry(w, GeometryRecord{});
}

// The defaults give version 2 with depth 5, displacement 50 and change speed 50, so the change
// speed is written too.
void WriteDefaultFractalCurve(ArchiveWriter& w) {
  WriteFractalCurve(w, FractalCurveRecord{});
}

// An empty list is just its zero count. A points callback must likewise write its own count,
// because WriteLineBody adds none.
void WriteNoPoints(ArchiveWriter& w) {
  w.ULong(0);
}

// Reads three floats from v. Arrays decay to a pointer here, so the compiler can't catch a shorter
// one.
void WriteVector(ArchiveWriter& w, const float* v) {
  w.Float(v[0]).Float(v[1]).Float(v[2]);
}

}  // namespace

// --- shared groups ---

void WriteTreeModulation(ArchiveWriter& w, const TreeModulationRecord& record) {
  w.UInt(record.depth).UInt(record.frequency).Int(record.type);
}

void WriteSevenScale(ArchiveWriter& w, const SevenScaleRecord& record) {
  // The version is stored as given and doesn't alter the layout: seven values follow whatever it
  // holds.
  w.Int(record.version);
  for (uint32_t m : record.m) w.UInt(m);
}

void WriteCurveParams(ArchiveWriter& w, const CurveParamsRecord& record) {
  w.Int(record.version).Int(record.directionMode).UInt(record.speed).UInt(record.speedJitter);
  w.Int(record.spinMode).UInt(record.startAngle).UInt(record.angleJitter);
}

void WriteTreeColourList(ArchiveWriter& w, const TreeColourListRecord& record) {
  // The count precedes the colours and is written even for an empty list. The default record gives
  // 1, 2, 0xFFFFFF, 0x000000, then the mode, switch and transparency.
  w.Int(record.version).ULong(static_cast<uint32_t>(record.colours.size()));
  for (uint32_t colour : record.colours) w.ULong(colour);
  w.Int(record.mode).Int(record.randomPick).UInt(record.transparency);
}

// --- geometries ---

void WriteGeometryBase(ArchiveWriter& w, const GeometryRecord& record) {
  w.ClassHeader(u"QVK_PtclSys_Geometry", 1);
  w.WString(record.name);
  WriteVector(w, record.position);
  // Size and opacity fields alternate instead of forming two blocks. Swapping two calls of the
  // same kind would still compile and keep the length, but would exchange their values in the
  // stream.
  WriteTreeModulation(w, record.sizeModulation);
  WriteTreeModulation(w, record.opacityModulation);
  w.UInt(record.sizeAmount).UInt(record.sizeSpread).UInt(record.opacityValue).UInt(record.opacityJitter);
  WriteSevenScale(w, record.sizeEnvelope);
  WriteSevenScale(w, record.opacityEnvelope);
  WriteTreeModulation(w, record.offsetXModulation);
  WriteTreeModulation(w, record.offsetYModulation);
  WriteCurveParams(w, record.spin);
}

void WriteSourceBase(ArchiveWriter& w, const RecordWriter& figure, const GeometryRecord& geometry) {
  w.ClassHeader(u"QVK_PtclSys_Source", 1);
  WriteOr(w, figure, &WriteDefaultFigure);
  WriteGeometryBase(w, geometry);
}

// Adds no fields of its own. Only the header tells this record from a trace geometry, whose body
// is written the same way.
void WritePointGeometry(ArchiveWriter& w, const GeometryRecord& geometry) {
  w.ClassHeader(u"QVK_PSGeometry_Point", 1);
  WriteGeometryBase(w, geometry);
}

void WriteTraceGeometry(ArchiveWriter& w, const GeometryRecord& geometry) {
  w.ClassHeader(u"QVK_PSGeometry_Trace", 1);
  WriteGeometryBase(w, geometry);
}

void WriteSwarmGeometry(ArchiveWriter& w, const SwarmGeometryRecord& record) {
  w.ClassHeader(u"QVK_PSGeometry_Swarm", 1);
  w.UInt(record.count).UInt(record.speed).UInt(record.retargetRate).UInt(record.reachTime);
  w.UInt(record.width).UInt(record.height);
  WriteGeometryBase(w, record.geometry);
}

void WriteGroupSource(ArchiveWriter& w, const GroupSourceRecord& record) {
  w.ClassHeader(u"QVK_PSSource_Group", 1);
  w.UInt(record.rows).UInt(record.columns).Int(record.layout).UInt(record.rowPhase).UInt(record.columnPhase);
  // The source layer adds its own header and the figure before the geometry, so the geometry must
  // not be written here as well.
  WriteSourceBase(w, record.figure, record.geometry);
}

// --- emitters ---

void WriteEmitterBase(ArchiveWriter& w, const EmitterRecord& record) {
  w.ClassHeader(u"QVK_PSGeometry_Emitter", record.version);
  w.Float(record.lifetime).UInt(record.count).Float(record.duration).Float(record.pause).Float(record.start);
  w.UInt(record.speed).UInt(record.speedJitter).Int(record.parentRelative);
  // Version 1 has no figure slot, so a callback set on such a record is never called. From version
  // 2 the slot is always filled.
  if (record.version >= 2) WriteOr(w, record.figure, &WriteDefaultFigure);
  WriteGeometryBase(w, record.geometry);
}

// The forces carry their own version, independent of the emitter's: a version 1 point emitter may
// hold version 2 forces. The drag mode, when present, comes before the gravity mode.
void WriteForces(ArchiveWriter& w, const ForcesRecord& record) {
  w.Int(record.version);
  if (record.version >= 2) w.Int(record.dragMode);
  w.Int(record.gravityMode).UInt(record.gravity).UInt(record.drag);
}

void WritePointEmitter(ArchiveWriter& w, const PointEmitterRecord& record) {
  w.ClassHeader(u"QVK_PSGeomEmit_Point", record.version);
  // Version 1 writes three sector values ahead of the switch, version 2 writes neither these nor
  // the reverse switch, and version 3 adds the reverse switch after the forces.
  if (record.version < 2) w.UInt(record.oldSector[0]).UInt(record.oldSector[1]).UInt(record.oldSector[2]);
  w.Int(record.threeD);
  WriteForces(w, record.forces);
  if (record.version >= 3) w.Int(record.reverse);
  WriteEmitterBase(w, record.emitter);
}

void WriteCircularEmitter(ArchiveWriter& w, const CircularEmitterRecord& record) {
  w.ClassHeader(u"QVK_PSGeomEmit_Circular", record.version);
  w.Int(record.circleMode);
  if (record.version >= 2) w.UInt(record.radialSpeed).UInt(record.radialSpread).Int(record.radialMode);
  WriteEmitterBase(w, record.emitter);
}

void WriteSectorEmitter(ArchiveWriter& w, const SectorEmitterRecord& record) {
  w.ClassHeader(u"QVK_PSGeomEmit_Sector", record.version);
  // The old sector is written in addition to the direction and spread below, not in place of them.
  if (record.version < 2) w.UInt(record.oldSector[0]).UInt(record.oldSector[1]).UInt(record.oldSector[2]);
  w.UInt(record.direction).UInt(record.spread);
  WriteForces(w, record.forces);
  WriteEmitterBase(w, record.emitter);
}

void WriteRectEmitter(ArchiveWriter& w, const RectEmitterRecord& record) {
  w.ClassHeader(u"QVK_PSGeomEmit_Rect", record.version);
  if (record.version < 2) w.UInt(record.oldWidth).UInt(record.oldHeight);
  w.UInt(record.direction).UInt(record.spread);
  WriteForces(w, record.forces);
  // The edge mode must stay between the forces and the emitter base. Version 1 thus has the old
  // size but no edge mode, version 2 has neither, and version 3 has only the edge mode.
  if (record.version >= 3) w.Int(record.edgeMode);
  WriteEmitterBase(w, record.emitter);
}

void WriteFieldEmitter(ArchiveWriter& w, const FieldEmitterRecord& record) {
  w.ClassHeader(u"QVK_PSGeomEmit_Field", 1);
  w.UInt(record.width).UInt(record.height).UInt(record.tilt);
  WriteEmitterBase(w, record.emitter);
}

void WriteStreamEmitter(ArchiveWriter& w, const StreamEmitterRecord& record) {
  w.ClassHeader(u"QVK_PSGeomEmit_Stream", 1);
  WriteVector(w, record.pointA);
  WriteVector(w, record.pointB);
  w.UInt(record.directionA).UInt(record.directionB).Int(record.perspective);
  WriteEmitterBase(w, record.emitter);
}

namespace {

// Shared by the line and path emitters. The line geometry header is left to the caller, because a
// version 1 line emitter omits it.
void WriteLineBody(ArchiveWriter& w, const RecordWriter& points, const EmitterRecord& emitter) {
  WriteOr(w, points, &WriteNoPoints);
  WriteEmitterBase(w, emitter);
}

}  // namespace

void WriteLineEmitter(ArchiveWriter& w, const LineEmitterRecord& record) {
  w.ClassHeader(u"QVK_PSGeomEmit_Line", record.version);
  if (record.version >= 2) w.ClassHeader(u"QVK_PSGeometry_Line", 1);
  WriteLineBody(w, record.points, record.emitter);
}

void WritePathEmitter(ArchiveWriter& w, const PathEmitterRecord& record) {
  w.ClassHeader(u"QVK_PSGeomEmit_Path", 1);
  w.Int(record.directionMode).UInt(record.direction).UInt(record.spread);
  w.ClassHeader(u"QVK_PSGeometry_Line", 1);
  WriteLineBody(w, record.points, record.emitter);
}

// --- line physics ---

void WriteStripesBase(ArchiveWriter& w, const PhysicsBaseRecord& base) {
  w.ClassHeader(u"QVK_PtclSysPhys_PntStripes", 1);
  WritePhysicsBase(w, base);
}

void WriteTraceLine(ArchiveWriter& w, const TraceLineRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_TraceLine", 1);
  WriteJitterGraph(w, record.lifetime);
  WriteJitterGraph(w, record.sizeOverAge);
  WriteJitterGraph(w, record.opacityOverAge);
  WriteStripesBase(w, record.base);
}

void WriteCurvesBase(ArchiveWriter& w, const CurvesRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_Curves", record.version);
  WriteCurveParams(w, record.spin);
  // Factor 2 goes before factor 1. Both are jitter graphs, so a swap would go unnoticed by the
  // compiler.
  WriteJitterGraph(w, record.factor2);
  WriteJitterGraph(w, record.factor1);
  WriteJitterGraph(w, record.opacity);
  if (record.version >= 2) {
    WriteJitterGraph(w, record.factor3);
    WriteJitterGraph(w, record.factor4);
  }
  WriteStripesBase(w, record.base);
}

void WriteLineCurve(ArchiveWriter& w, const LineCurveRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_LineCurv", 1).UInt(record.segments);
  WriteCurvesBase(w, record.curves);
}

// This version covers only the change speed. The curves layer below has its own version, which
// decides on factors 3 and 4.
void WriteFractalCurve(ArchiveWriter& w, const FractalCurveRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_FractalCurv", record.version).UInt(record.depth).UInt(record.displacement);
  if (record.version >= 2) w.UInt(record.changeSpeed);
  WriteCurvesBase(w, record.curves);
}

void WriteRandomCurve(ArchiveWriter& w, const RandomCurveRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_RandomCurv", 1);
  w.UInt(record.points).UInt(record.deviation).UInt(record.changeSpeed);
  WriteCurvesBase(w, record.curves);
}

void WritePerlinCurve(ArchiveWriter& w, const PerlinCurveRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_PerlinCurv", record.version).UInt(record.pointsPerSpan);
  // Tested for equality because version 3 replaces this single value with a graph. Version 1
  // writes the point count alone, 2 adds the old amplitude, 3 writes the graph and three values
  // instead, and 4 appends the scroll speed.
  if (record.version == 2) w.UInt(record.oldAmplitude);
  if (record.version >= 3) {
    WriteJitterGraph(w, record.amplitude);
    w.UInt(record.octaves).UInt(record.baseNodes).UInt(record.ringSpeed);
    if (record.version >= 4) w.UInt(record.scrollSpeed);
  }
  WriteCurvesBase(w, record.curves);
}

// --- tree nodes ---

void WriteTreeNodeBase(ArchiveWriter& w, const TreeNodeRecord& record) {
  w.ClassHeader(u"QVK_PSTree_Node", 1);
  w.WString(record.name);
  WriteOr(w, record.geometry, &WriteDefaultPointGeometry);
  w.ULong(static_cast<uint32_t>(record.children.size()));
  // Children have no fallback, unlike the geometry. The count is already written, so each entry
  // must be a set callback that writes one record.
  for (const RecordWriter& child : record.children) child(w);
}

void WriteStem(ArchiveWriter& w, const TreeNodeRecord& record) {
  w.ClassHeader(u"QVK_PSTree_Stem", 1);
  WriteTreeNodeBase(w, record);
}

// The caller writes the class header first, and it must carry the same record.version that selects
// the fields here.
void WriteLeafBody(ArchiveWriter& w, const LeafRecord& record) {
  WriteFileLink(w, record.glowEffect);
  // Both branches end with the frame speed and mode; the first leaves that to
  // WriteAlerterTextureSource. The old texture's link version is separate from the leaf's version.
  if (record.version >= 2) {
    WriteAlerterTextureSource(w, record.texture, record.frameSpeed, record.frameMode);
  } else {
    WriteNamedFileLink(w, record.oldTexture, record.oldTextureVersion);
    w.UInt(record.frameSpeed).Int(record.frameMode);
  }
  w.Int(record.flipVertical).Int(record.flipHorizontal).UInt(record.size);
  WriteTreeColourList(w, record.colours);
  w.Int(record.blendMode).Int(record.drawMode).UInt(record.glowStrength);
  w.ULong(record.glowColour).UInt(record.glowBrightness).Int(record.glowPasses);
  if (record.version >= 3) {
    // The graph goes ahead of the three stretch values. Version 3 writes those values alone,
    // version 4 puts the graph before them.
    if (record.version >= 4) WriteOr(w, record.stretchGraph, &WriteConstGraph);
    w.UInt(record.stretch).UInt(record.stretchJitter).UInt(record.stretchDirection);
  }
  if (record.version >= 5) w.UInt(record.pivotX).UInt(record.pivotY);
  WriteTreeNodeBase(w, record.node);
}

void WriteLeaf(ArchiveWriter& w, const LeafRecord& record) {
  w.ClassHeader(u"QVK_PSTree_Leaf", record.version);
  WriteLeafBody(w, record);
}

void WriteTreeTrace(ArchiveWriter& w, const TreeTraceRecord& record) {
  w.ClassHeader(u"QVK_PSTree_Trace", 1).Float(record.lifetime);
  WriteSevenScale(w, record.sizeEnvelope);
  WriteSevenScale(w, record.opacityEnvelope);
  // The embedded leaf is a complete record with its own header and version, not just its body.
  WriteLeaf(w, record.leaf);
}

void WriteBalloon(ArchiveWriter& w, const BalloonRecord& record) {
  w.ClassHeader(u"QVK_PartyBalloon", 1).UInt(record.lightMap1).UInt(record.lightMap2);
  WriteLeaf(w, record.leaf);
}

void WriteCurveNode(ArchiveWriter& w, const CurveNodeRecord& record) {
  w.ClassHeader(u"QVK_PSTree_Curve", record.version);
  if (record.version >= 2) w.Int(record.key);
  WriteOr(w, record.physics, &WriteDefaultFractalCurve);
  // The lengths run middle, end, start, the same order as the graphs in the two arrays below.
  w.UInt(record.middleLength).UInt(record.endLength).UInt(record.startLength);
  // All three width graphs precede the opacity graphs. Empty slots get a constant graph, so six
  // graphs are written in every version.
  for (const RecordWriter& graph : record.widthGraphs) WriteOr(w, graph, &WriteConstGraph);
  for (const RecordWriter& graph : record.opacityGraphs) WriteOr(w, graph, &WriteConstGraph);
  if (record.version >= 2) w.UInt(record.width);
  if (record.version >= 3) w.Int(record.normalise);
  if (record.version >= 4) w.UInt(record.innerStrength).ULong(record.innerColour).UInt(record.innerTransparency);
  WriteLeaf(w, record.leaf);
}

// --- scene items ---

void WriteTreeRoot(ArchiveWriter& w, const TreeRootRecord& record) {
  w.ClassHeader(u"QVK_PSTree_Root", record.version);
  WriteFileLink(w, record.effect);
  WriteVector(w, record.position);
  w.Int(record.storedInt);
  if (record.version >= 2) w.Int(record.resetFlag);
  if (record.version >= 3) w.UInt(record.size).UInt(record.translucency);
  if (record.version >= 4) w.UInt(record.speed);
  w.ULong(static_cast<uint32_t>(record.children.size()));
  // The children come before the item base, and as in a tree node each must be a set callback.
  for (const RecordWriter& child : record.children) child(w);
  WriteItemBase(w, record.item);
}

void WritePreset(ArchiveWriter& w, const PresetRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPreset", record.version).UInt(record.storedValue);
  if (record.version >= 2) {
    w.ULong(static_cast<uint32_t>(record.values.size()));
    for (float value : record.values) w.Float(value);
  }
  // The second list depends on the version, not on its content: version 3 with two values and no
  // parameters writes 2, two floats, then 0.
  if (record.version >= 3) {
    w.ULong(static_cast<uint32_t>(record.parameters.size()));
    for (uint32_t raw : record.parameters) w.UInt(raw);
  }
  WriteTreeRoot(w, record.root);
}

}  // namespace archive_writer
