/*
 * Writes particle systems as trees of nested records: a constructor holds a root node, nodes hold
 * physics, children and effects, and these hold graphs, motion laws and shapes. Variable parts are
 * RecordWriter callables that write themselves when reached, and WriteOr supplies a default for
 * many slots left unset. Each writer puts its header and fields first and then calls the writer of
 * its base level, so call order is the stored layout. Versions held in the records choose which
 * fields appear, and each level has its own version.
 */
#include "archive_writer/records_particles.h"

namespace archive_writer {
namespace {

// Fills a slot that must hold an object, whether or not the caller set one. The fallback is a
// plain function pointer taking just the writer, and default arguments do not carry over to
// pointers, so writers with a second parameter need the small WriteDefault wrappers below.
void WriteOr(ArchiveWriter& w, const RecordWriter& record, void (*fallback)(ArchiveWriter&)) {
  if (record) {
    record(w);
  } else {
    fallback(w);
  }
}

void WriteDefaultChrono(ArchiveWriter& w) {
  WriteChronoDefault(w);
}

// Fallback curve for WriteTrack and WriteGroupNode. All three levels are still written, so the
// slot holds a whole curve object with a zero in place of any points.
void WriteEmptyBSpline(ArchiveWriter& w) {
  w.ClassHeader(u"QVK_VGeom2D_BSpline", 1).ULong(0);
  w.ClassHeader(u"QVK_VGeom2D_Curve", 2);
  w.ClassHeader(u"QVK_VGeom2D", 1);
}

void WriteDefaultRootPoint(ArchiveWriter& w) {
  WriteRootPoint(w, RootPointRecord{});
}

void WriteDefaultPointGroup(ArchiveWriter& w) {
  WritePointGroup(w, PointGroupRecord{});
}

// Goes through the ordinary root writer with a default record, so slots unset in that record get
// their own fallbacks in turn.
void WriteDefaultRootNode(ArchiveWriter& w) {
  WriteRootNode(w, RootNodeRecord{});
}

void WriteDefaultGroupNode(ArchiveWriter& w) {
  WriteGroupNode(w, GroupNodeRecord{});
}

// The middle level of a source: WriteSource ends with it, and it carries on to the points and
// physics levels.
void WriteLifeLimit(ArchiveWriter& w, const JitterGraphRecord& maxAge, const PhysicsBaseRecord& base) {
  w.ClassHeader(u"QVK_PtclSysPhys_LifeLimit", 1);
  WriteJitterGraph(w, maxAge);
  WritePointsBase(w, base);
}

// The header says version 1 with or without the offset, so this level does not show which layout
// was used. That depends on the version of the radial law around it.
void WriteCentredBase(ArchiveWriter& w, const RadialLawRecord& record, bool withOffset) {
  w.ClassHeader(u"QVK_PtclSysMLaw_Centred", 1);
  WriteJitterGraph(w, record.centreSpeed);
  if (withOffset) w.Float(record.centreOffset[0]).Float(record.centreOffset[1]).Float(record.centreOffset[2]);
  WriteMotionLawBase(w, record.base);
}

void WriteDefaultVectorLaw(ArchiveWriter& w) {
  WriteVectorLaw(w, VectorLawRecord{});
}

void WriteDefaultRandomTimeLine(ArchiveWriter& w) {
  WriteTimeLine(w, RandomTimeLineRecord{});
}

// A ramp along x from 0 to 100 whose value rises from 0 to 100 percent, so x = 25 lies at 25
// percent if read linearly.
void WriteDefaultLinearGradient(ArchiveWriter& w) {
  w.ClassHeader(u"QVK_VGradient_Linear", 1);
  w.Float(0.0f).Float(0.0f).Float(0.0f);    // start point
  w.Float(100.0f).Float(0.0f).Float(0.0f);  // end point
  w.UInt(0).UInt(100);                      // start and end values, percent
  w.ClassHeader(u"QVK_VGradient", 1);
}

// A header that no registry holds: the reader finds no object.
void WriteNoObject(ArchiveWriter& w) {
  w.ClassHeader(u"", 0);
}

// Shared middle level of the angle base, angle dynamic and spin effects, placed between their own
// fields and the effect base.
void WriteAngleBase(ArchiveWriter& w, const EffectBaseRecord& base) {
  w.ClassHeader(u"QVK_PtclSysEffect_Angle", 1);
  WriteEffectBase(w, base);
}

// Shared tail of the variator, graph and gradient effects. Its version is independent of theirs
// and decides whether the mode and three amounts are stored.
void WriteMultiplicator(ArchiveWriter& w, const MultiplicatorRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEff_Multiplicator", record.version);
  w.ULong(record.index);
  if (record.version >= 2)
    w.ULong(record.mode).Float(record.amount[0]).Float(record.amount[1]).Float(record.amount[2]);
  WriteEffectBase(w, record.base);
}

// Common end of the four typing effects. The duration belongs to the first level, so it stands
// between the two headers; no effect base follows.
void WriteTypeEffectBase(ArchiveWriter& w, const TypeEffectBaseRecord& base) {
  w.ClassHeader(u"QVK_PtclSys_TxtTypeEffect", 1);
  w.UInt(base.duration);
  w.ClassHeader(u"QVK_PtclSys_TextEffect", 1);
}

// An inline group marked by a version integer instead of a class header. WriteFixedSpots and
// WriteLoopLaw embed it, and its version is separate from theirs.
void WriteLoopGroup(ArchiveWriter& w, const LoopGroupRecord& loop) {
  w.Int(loop.version);
  WriteJitterGraph(w, loop.speed);
  w.UInt(loop.direction);
  if (loop.version >= 2) w.Int(loop.bounded);
}

}  // namespace

// Size belongs to the rectangle level and centre to the figure level, which is why they are split
// by a header. The centre's third coordinate is fixed at 0.
void WriteRectShape(ArchiveWriter& w, uint32_t width, uint32_t height, float centreX, float centreY) {
  w.ClassHeader(u"QVK_VGeom2D_Rect", 1).UInt(width).UInt(height);
  w.ClassHeader(u"QVK_VGeom2D_Figure", 1).Float(centreX).Float(centreY).Float(0.0f);
  w.ClassHeader(u"QVK_VGeom2D", 1);
}

// Two headers without fields: the graph carries no number of its own. In WriteJitterGraph the
// value and jitter come right after it.
void WriteConstGraph(ArchiveWriter& w) {
  w.ClassHeader(u"QVK_VGraph_Const", 1);
  w.ClassHeader(u"QVK_VGraph", 1);
}

// The graph comes first, the constant one if none is set, so the two numbers always follow a
// complete object.
void WriteJitterGraph(ArchiveWriter& w, const JitterGraphRecord& record) {
  WriteOr(w, record.graph, &WriteConstGraph);
  w.UInt(record.value).UInt(record.jitter);
}

// The amplitude is itself a graph with value and jitter, so even a default chrono contains a
// nested graph object before its closing base header.
void WriteChronoDefault(ArchiveWriter& w, const ChronoDefaultRecord& record) {
  w.ClassHeader(u"QVK_Chrono_Default", 1);
  w.Int(record.enable).Float(record.active).Float(record.pause);
  WriteJitterGraph(w, record.amplitude);
  w.ClassHeader(u"QVK_ChronoCtrl", 1);
}

// Holds a raw value together with the controller that goes with it. WriteRootPoint also writes the
// raw value alone, for its version 2.
void WriteChronoBlock(ArchiveWriter& w, const ChronoBlockRecord& record) {
  w.Int(record.tag).UInt(record.raw);
  WriteOr(w, record.controller, &WriteDefaultChrono);
}

// The last level of all physics records here. The shape lives at this level from version 3 on; the
// source, lattice, nest, swarm and flow writers store their oldShape themselves in version 1.
void WritePhysicsBase(ArchiveWriter& w, const PhysicsBaseRecord& record) {
  w.ClassHeader(u"QVK_PtclSys_Physics", record.version);
  if (record.version >= 2) w.WString(record.provider);
  if (record.version >= 3) {
    // The flag tells whether a shape follows, so an unset shape costs one integer and needs no
    // fallback object.
    w.Int(record.shape ? 1 : 0);
    if (record.shape) record.shape(w);
  }
}

void WritePointsBase(ArchiveWriter& w, const PhysicsBaseRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_Points", 1);
  WritePhysicsBase(w, record);
}

void WriteRootPoint(ArchiveWriter& w, const RootPointRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_RootPnt", record.version);
  w.Float(record.position[0]).Float(record.position[1]).Float(record.position[2]);
  w.Int(record.orientationVersion).Int(record.spinDirection).UInt(record.spinSpeed).UInt(record.angle);
  // Version 1 stores neither size nor translucency, version 2 just their raw numbers, and version
  // 3 on full blocks with tag and controller.
  if (record.version == 2) {
    w.UInt(record.size.raw).UInt(record.translucency.raw);
  } else if (record.version >= 3) {
    WriteChronoBlock(w, record.size);
    WriteChronoBlock(w, record.translucency);
  }
  WritePointsBase(w, record.base);
}

// The class name comes from the record, so different point groups with this same layout can share
// the writer. It ends many other physics records, and is the fallback for an emitter node.
void WritePointGroup(ArchiveWriter& w, const PointGroupRecord& record) {
  w.ClassHeader(record.className, 1);
  w.UInt(record.countPerParent);
  WritePointsBase(w, record.base);
}

void WriteFixedSpots(ArchiveWriter& w, const FixedSpotsRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_FixedSpots", record.version);
  // The second direction is stored before the first; swapping them would exchange the two counts.
  w.UInt(record.spotsAlongSecond).UInt(record.spotsAlongFirst);
  if (record.version >= 2) {
    w.Int(record.circulate);
    WriteLoopGroup(w, record.loop);
  }
  // This life level is written inline with its own graph, where WriteSource uses WriteLifeLimit;
  // both then continue with WritePointsBase.
  w.ClassHeader(u"QVK_PtclSysPhys_LifeEndless", 1);
  WriteJitterGraph(w, record.life);
  WritePointsBase(w, record.base);
}

// Handles four layouts of the same timing data. Version 4 on replaces the rate graph with a number
// and a controller, while older versions store oldRate, so the rate field to fill depends on the
// version.
void WriteSource(ArchiveWriter& w, const SourceRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_Source", record.version);
  if (record.version >= 4) {
    w.Int(1).UInt(record.rate);
    WriteOr(w, record.rateController, &WriteDefaultChrono);
    w.Int(2).Int(record.phasesMode).Float(record.active).Float(record.pause).Float(record.delay);
  } else {
    WriteJitterGraph(w, record.oldRate);
    if (record.version == 3) {
      w.Int(0).Int(record.phasesMode).Float(record.active).Float(record.pause).Float(record.delay);
    } else if (record.version == 2) {
      // Version 2 puts the mode after the two times and has no delay, whereas version 3 puts the
      // mode first. Version 1 keeps just the active time.
      w.Float(record.active).Float(record.pause).Int(record.phasesMode);
    } else {
      w.Float(record.active);
    }
  }
  WriteLifeLimit(w, record.maxAge, record.base);
}

// An unset oldShape or motionLaw adds nothing, not even a flag or an empty object, in contrast to
// slots filled through WriteOr. The source header then follows directly.
void WriteFigureSource(ArchiveWriter& w, const FigureSourceRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_SourceFig", record.version);
  if (record.version < 2 && record.oldShape) record.oldShape(w);
  if (record.motionLaw) record.motionLaw(w);
  WriteSource(w, record.source);
}

void WriteMotionLawBase(ArchiveWriter& w, const MotionLawBaseRecord& record) {
  w.ClassHeader(u"QVK_PtclSys_MotionLaw", record.version);
  if (record.version >= 2) w.Int(record.detachFromEmitter);
}

void WriteKinematicLaw(ArchiveWriter& w, const KinematicLawRecord& record) {
  w.ClassHeader(u"QVK_PtclSysMLaw_Kinematic", 1);
  WriteJitterGraph(w, record.launchSpeed);
  WriteMotionLawBase(w, record.base);
}

// Laws nest by calling each other: a normal law writes the Normal, Vector, Kinematic and MotionLaw
// headers in that order, each followed by its own fields.
void WriteVectorLaw(ArchiveWriter& w, const VectorLawRecord& record) {
  w.ClassHeader(u"QVK_PtclSysMLaw_Vector", record.version);
  w.UInt(record.launchAngle);
  if (record.version >= 2) w.UInt(record.launchSpread);
  WriteKinematicLaw(w, record.kinematic);
}

void WriteNormalLaw(ArchiveWriter& w, const VectorLawRecord& record) {
  w.ClassHeader(u"QVK_PtclSysMLaw_Normal", 1);
  WriteVectorLaw(w, record);
}

// Version 1 adds no fields, version 2 adds the mode, and version 3 also adds the centre offset,
// which is stored one level down by WriteCentredBase.
void WriteRadialLaw(ArchiveWriter& w, const RadialLawRecord& record) {
  w.ClassHeader(u"QVK_PtclSysMLaw_Radial", record.version);
  if (record.version >= 2) w.Int(record.radialMode);
  WriteCentredBase(w, record, record.version >= 3);
}

// Closes the particle effects, directly or through a middle level. The name is in every version,
// the link from 2 and the runner time flag from 3.
void WriteEffectBase(ArchiveWriter& w, const EffectBaseRecord& record) {
  w.ClassHeader(u"QVK_ParticlSystem_Effect", record.version);
  w.WString(record.name);
  if (record.version >= 2) w.WString(record.link);
  if (record.version >= 3) w.Bool(record.useRunnerTime);
}

// --- more physics ---

void WriteLattice(ArchiveWriter& w, const LatticeRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_Lattice", record.version);
  if (record.version < 2 && record.oldShape) record.oldShape(w);
  w.ULong(record.columns).ULong(record.rows).Int(record.flipColumns).Int(record.flipRows);
  w.UInt(record.columnInterval).UInt(record.rowDelay);
  WriteSource(w, record.source);
}

// A point group with one more level in front. Swarm and flow embed it from their version 2 on.
void WriteNest(ArchiveWriter& w, const NestRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_PntNest", record.version);
  if (record.version < 2 && record.oldShape) record.oldShape(w);
  WritePointGroup(w, record.group);
}

void WriteSwarm(ArchiveWriter& w, const SwarmRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_Swarm", record.version);
  if (record.version < 2 && record.oldShape) record.oldShape(w);
  w.Int(1).UInt(record.travel).UInt(record.vertical).UInt(record.headingRate).UInt(record.steerTime);
  // Version 1 has no nest level, so the group inside the nest record is written directly, and the
  // nest's own version and oldShape are ignored.
  if (record.version >= 2) {
    WriteNest(w, record.nest);
  } else {
    WritePointGroup(w, record.nest.group);
  }
}

void WriteFlow(ArchiveWriter& w, const FlowRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_Flow", record.version);
  if (record.version < 2 && record.oldShape) record.oldShape(w);
  w.Int(1).UInt(record.speed).UInt(record.jitter).UInt(record.direction).UInt(record.spread);
  // Same rule as in WriteSwarm: the nest header appears from version 2 on, and version 1 goes
  // straight to the group.
  if (record.version >= 2) {
    WriteNest(w, record.nest);
  } else {
    WritePointGroup(w, record.nest.group);
  }
}

// Version 2 adds fields in two places, around the block that starts with the speed, so the checks
// cannot be merged without changing the order. The curve is present in every version.
void WriteTrack(ArchiveWriter& w, const TrackRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_Track", record.version);
  WriteOr(w, record.curve, &WriteEmptyBSpline);
  if (record.version >= 2) {
    w.Int(record.groupVersion).UInt(record.depth);
    // Depends on the group's version, not the track's. It was written just before, so the data
    // shows whether the field follows.
    if (record.groupVersion > 1) w.Int(record.reversed);
  }
  w.Int(1).UInt(record.speed).Int(record.pingPong).Int(record.easing).Int(record.orientation);
  if (record.version >= 2) {
    w.Int(1).UInt(record.startDelay).UInt(record.endDelay).Int(record.hideStart).Int(record.hideEnd);
  }
  WritePointGroup(w, record.group);
}

void WriteTrackPerspective(ArchiveWriter& w, const TrackRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_TrackPerspective", 1);
  WriteTrack(w, record);
}

// Appearance moved between versions: before 3 it is two durations next to the orders, and from 3
// on it is two effect objects after the glyph cells. The text, lines and cells are stored in all
// versions.
void WriteText(ArchiveWriter& w, const TextRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_Text", record.version);
  record.text.Write(w);
  w.Int(record.storedMode);
  // The two zeros hold places that older versions have before the orders; leaving them out would
  // shift every later field.
  if (record.version < 3) w.Int(0).Int(0);
  w.Int(record.appearOrder).Int(record.disappearOrder);
  if (record.version < 3) w.UInt(record.appearDuration).UInt(record.disappearDuration);
  // Lines and cells each have their own count. A line writes itself, while a cell's fields are
  // spelled out below, with an integer between its code and its bounds.
  w.ULong(static_cast<uint32_t>(record.lines.size()));
  for (const TextGlyphLayout& line : record.lines) line.Write(w);
  w.ULong(static_cast<uint32_t>(record.cells.size()));
  for (const GlyphCellRecord& cell : record.cells) {
    w.ULong(cell.code).Int(1).Float(cell.left).Float(cell.right).Float(cell.top).Float(cell.bottom);
  }
  if (record.version >= 3) {
    // An unset effect still takes up its slot through WriteNoObject, so the time line after the
    // pair stays in its place.
    WriteOr(w, record.appearEffect, &WriteNoObject);
    WriteOr(w, record.disappearEffect, &WriteNoObject);
  }
  WriteOr(w, record.timeLine, &WriteDefaultRandomTimeLine);
  WritePointGroup(w, record.group);
}

// Adds the crawl settings in front of a complete text record. The text keeps its own version,
// which this header does not affect.
void WriteCrawlingText(ArchiveWriter& w, const CrawlingTextRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_CrawlingText", 1);
  w.Int(2);
  WriteJitterGraph(w, record.crawl);
  w.Int(record.direction).UInt(record.gap);
  WriteText(w, record.text);
}

// Contains a whole spin effect between its own fields and its point group, headers and effect base
// included, so a change in WriteSpinEffect also changes this record.
void WriteExploding(ArchiveWriter& w, const ExplodingRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_ExplodingPic", 1);
  w.UInt(record.wholeMin).UInt(record.wholeMax).UInt(record.burstMin).UInt(record.burstMax);
  w.ULong(record.count);
  w.UInt(record.size[0]).UInt(record.size[1]);
  w.UInt(record.life[0]).UInt(record.life[1]);
  w.UInt(record.speed[0]).UInt(record.speed[1]);
  WriteSpinEffect(w, record.spinner);
  WritePointGroup(w, record.group);
}

// --- particle effects ---

void WriteOrientationEffect(ArchiveWriter& w, const OrientationEffectRecord& record) {
  w.ClassHeader(u"QVK_OrientationInMotion", 1).Int(record.mode);
  WriteEffectBase(w, record.base);
}

void WriteAlignToSourceEffect(ArchiveWriter& w, const EffectBaseRecord& base) {
  w.ClassHeader(u"QVK_PtclSysEffect_AlignToSource", 1);
  WriteEffectBase(w, base);
}

void WriteNailToSourceEffect(ArchiveWriter& w, const EffectBaseRecord& base) {
  w.ClassHeader(u"QVK_PtclSysEffect_NailToSource", 1);
  WriteEffectBase(w, base);
}

void WriteGravitationEffect(ArchiveWriter& w, const GravitationEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_ForceGravitation", 1).UInt(record.direction).UInt(record.strength);
  WriteEffectBase(w, record.base);
}

void WriteDragEffect(ArchiveWriter& w, const DragEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_ForceDrag", 1).UInt(record.strength);
  WriteEffectBase(w, record.base);
}

// Shared level of the pulsation, swinging and vibration effects. The value and jitter precede the
// wave settings, and the random phase and phase are added from version 2.
void WriteTimeFunc(ArchiveWriter& w, const TimeFuncRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_TimeFunc", record.version);
  w.UInt(record.pairValue).UInt(record.pairJitter);
  w.Int(1).Int(record.kind).UInt(record.frequency).UInt(record.amplitude).UInt(record.third);
  if (record.version >= 2) w.Int(record.randomPhase).UInt(record.phase);
  WriteEffectBase(w, record.base);
}

void WritePulsationEffect(ArchiveWriter& w, const PulsationEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_Pulsation", 1).ULong(record.index);
  WriteTimeFunc(w, record.timeFunc);
}

void WriteSwingingEffect(ArchiveWriter& w, const TimeFuncRecord& timeFunc) {
  w.ClassHeader(u"QVK_PtclSysEffect_Swinging", 1);
  WriteTimeFunc(w, timeFunc);
}

void WriteVibrationEffect(ArchiveWriter& w, const VibrationEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_Vibration", record.version).UInt(record.direction);
  if (record.version >= 2) w.Int(record.spaceMode);
  WriteTimeFunc(w, record.timeFunc);
}

// Reuses the vibration record whole: the headers run Deformation, Vibration, TimeFunc, Effect. The
// record's version belongs to the vibration level, as the outer header is fixed at 1.
void WriteDeformationEffect(ArchiveWriter& w, const VibrationEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_Deformation", 1);
  WriteVibrationEffect(w, record);
}

void WriteStretchEffect(ArchiveWriter& w, const StretchEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_Stretch", 1).UInt(record.direction).UInt(record.length).UInt(record.jitter);
  WriteEffectBase(w, record.base);
}

void WriteAngleBaseEffect(ArchiveWriter& w, const AngleBaseEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_AngleBase", 1).UInt(record.angle).UInt(record.jitter);
  WriteAngleBase(w, record.base);
}

// Takes a graph and a mode where WriteAngleBaseEffect takes an angle and a jitter; both end in
// WriteAngleBase.
void WriteAngleDynEffect(ArchiveWriter& w, const AngleDynEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_AngleDyn", 1);
  WriteOr(w, record.graph, &WriteConstGraph);
  w.Int(record.mode);
  WriteAngleBase(w, record.base);
}

void WriteSpinEffect(ArchiveWriter& w, const SpinEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_Spin", 1).UInt(record.speed).UInt(record.jitter).Int(record.mode);
  WriteAngleBase(w, record.base);
}

// Stores two independent lists, plain colours and colours with a position, each behind its own
// count. Two colours and no keys give 1, the mode, 2, both colours, 1, 0.
void WriteColourBlock(ArchiveWriter& w, const ColourBlockRecord& record) {
  w.Int(1).Int(record.mode);
  w.ULong(static_cast<uint32_t>(record.colours.size()));
  for (const uint32_t colour : record.colours) w.ULong(colour);
  w.Int(1).ULong(static_cast<uint32_t>(record.keys.size()));
  for (const auto& [position, colour] : record.keys) w.Float(position).ULong(colour);
}

void WriteColorDEffect(ArchiveWriter& w, const ColourEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_ColorD", 1);
  WriteColourBlock(w, record.block);
  WriteEffectBase(w, record.base);
}

// Wraps the ColorD effect completely, so the colour block is written once, under the inner header.
void WriteColorVEffect(ArchiveWriter& w, const ColourEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_ColorV", 1);
  WriteColorDEffect(w, record);
}

// Uses the same colour block but not the ColorD level; the gradient takes its place between the
// block and the effect base.
void WriteColourGradientEffect(ArchiveWriter& w, const ColourGradientEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEff_ColorGradient", 1);
  WriteColourBlock(w, record.block);
  WriteOr(w, record.gradient, &WriteDefaultLinearGradient);
  WriteEffectBase(w, record.base);
}

void WriteBgTexEffect(ArchiveWriter& w, const EffectBaseRecord& base) {
  w.ClassHeader(u"QVK_PtclSysEffect_BgTex", 1);
  WriteEffectBase(w, base);
}

void WriteScrollTexEffect(ArchiveWriter& w, const ScrollTexEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_ScrollTex", 1).UInt(record.speed).Int(record.direction);
  WriteEffectBase(w, record.base);
}

// The three floats of version 2 go in front of the older fields, not after them. The multiplicator
// has its own version, so the two can be set in any combination.
void WriteVariatorEffect(ArchiveWriter& w, const VariatorEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEff_VariatorMF", record.version);
  if (record.version >= 2) w.Float(record.value).Float(record.scale).Float(record.offset);
  w.UInt(record.raw).UInt(record.jitter);
  WriteMultiplicator(w, record.multiplicator);
}

void WriteGraphEffect(ArchiveWriter& w, const GraphEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEff_Graph", 1);
  WriteOr(w, record.graph, &WriteConstGraph);
  WriteMultiplicator(w, record.multiplicator);
}

void WriteGradientEffect(ArchiveWriter& w, const GradientEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEff_Gradient", 1);
  WriteOr(w, record.gradient, &WriteDefaultLinearGradient);
  WriteMultiplicator(w, record.multiplicator);
}

// The start time is three single bytes in the order hours, minutes, seconds, written as given
// without a range check.
void WriteClockTimeEffect(ArchiveWriter& w, const ClockTimeEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_ClockTime", record.version).UInt(record.speed).Int(record.systemClock);
  w.UChar(record.hours).UChar(record.minutes).UChar(record.seconds);
  if (record.version >= 2) w.Int(record.countDown);
  WriteEffectBase(w, record.base);
}

void WriteClockHandEffect(ArchiveWriter& w, const ClockHandEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_ClockHand", 1).Float(record.factor);
  WriteEffectBase(w, record.base);
}

// Lets a motion law sit in a node's list of effects. An unset law becomes a default vector law, so
// the slot holds a full object.
void WriteMotionLawEffect(ArchiveWriter& w, const MotionLawEffectRecord& record) {
  w.ClassHeader(u"QVK_PtclSysEffect_MotionLaw", 1);
  WriteOr(w, record.law, &WriteDefaultVectorLaw);
  WriteEffectBase(w, record.base);
}

// --- motion laws that keep moving the particle ---

void WriteCentredLaw(ArchiveWriter& w, const CentredLawRecord& record) {
  w.ClassHeader(u"QVK_PtclSysMLaw_Centred", 1);
  WriteJitterGraph(w, record.centreSpeed);
  w.Float(record.centreOffset[0]).Float(record.centreOffset[1]).Float(record.centreOffset[2]);
  WriteMotionLawBase(w, record.base);
}

// In version 1 the header is followed directly by the kinematic law and all field settings are
// dropped.
void WriteVelocityFieldLaw(ArchiveWriter& w, const VelocityFieldLawRecord& record) {
  w.ClassHeader(u"QVK_PtclSysMLaw_VelocityField", record.version);
  if (record.version >= 2) {
    w.Int(record.groupVersion).UInt(record.fieldSpeed).UInt(record.noiseScale).UInt(record.timeScale);
    w.UInt(record.drift);
    // Sits between drift and its angle, so the group version written first is needed to tell where
    // the angle stands.
    if (record.groupVersion >= 2) w.UInt(record.driftJitter);
    w.UInt(record.driftAngle);
  }
  WriteKinematicLaw(w, record.kinematic);
}

// Two versions apply: the group's decides on `bounded`, the law's on the loop mode after it.
void WriteLoopLaw(ArchiveWriter& w, const LoopLawRecord& record) {
  w.ClassHeader(u"QVK_PtclSysMLaw_Loop", record.version);
  WriteLoopGroup(w, record.loop);
  if (record.version >= 2) w.Int(record.loopMode);
  WriteMotionLawBase(w, record.base);
}

// The group version adds the radial direction; the class version picks the base. With class
// version 1 and group version 2 the direction is stored, but the centred level is not.
void WriteSpiralLaw(ArchiveWriter& w, const SpiralLawRecord& record) {
  w.ClassHeader(u"QVK_PtclSysMLaw_Spiral", record.version);
  w.Int(record.groupVersion).UInt(record.angular).UInt(record.angularJitter).UInt(record.radial);
  w.UInt(record.radialJitter).Float(record.offset[0]).Float(record.offset[1]).Float(record.offset[2]);
  w.Int(record.turnMode);
  if (record.groupVersion >= 2) w.Int(record.radialDirection);
  if (record.version >= 2) {
    WriteCentredLaw(w, record.centred);
  } else {
    // Version 1 skips the centred level, so the centre speed and centre offset of that record are
    // not stored, just its motion law base.
    WriteMotionLawBase(w, record.centred.base);
  }
}

void WriteTunnelLaw(ArchiveWriter& w, const TunnelLawRecord& record) {
  w.ClassHeader(u"QVK_PtclSysMLCentred_Tunel", 1);
  w.UInt(record.depth).Int(record.spinMode).Int(record.towards).UInt(record.focalLength);
  WriteCentredLaw(w, record.centred);
}

// --- typing effects ---

void WriteFadeTyping(ArchiveWriter& w, const TypeEffectBaseRecord& base) {
  w.ClassHeader(u"QVK_PtclSys_TxtTypeEffect_Fade", 1);
  WriteTypeEffectBase(w, base);
}

void WriteSlideTyping(ArchiveWriter& w, const SlideTypingRecord& record) {
  w.ClassHeader(u"QVK_PtclSys_TxtTypeEffect_Slide", record.version).UInt(record.angle).UInt(record.distance);
  // Stored in version 1 alone; from version 2 on the value in the record is ignored.
  if (record.version < 2) w.UInt(record.smoothFraction);
  WriteTypeEffectBase(w, record.base);
}

void WriteFlyTyping(ArchiveWriter& w, const FlyTypingRecord& record) {
  w.ClassHeader(u"QVK_PtclSys_TxtTypeEffect_Fly", 1);
  w.UInt(record.angle).UInt(record.spread).UInt(record.distance).UInt(record.turn).Int(record.turnMode);
  WriteTypeEffectBase(w, record.base);
}

void WriteZoomTyping(ArchiveWriter& w, const ZoomTypingRecord& record) {
  w.ClassHeader(u"QVK_PtclSys_TxtTypeEffect_Zoom", 1);
  w.UInt(record.start).UInt(record.pivotX).UInt(record.pivotY).Int(record.zoomX).Int(record.zoomY);
  WriteTypeEffectBase(w, record.base);
}

// Writes the tree depth first: each child puts out its whole subtree before the next one starts,
// and all of them come before this node's template name and effects.
void WriteNode(ArchiveWriter& w, const NodeRecord& record) {
  w.ClassHeader(u"QVK_PtclSys_Node", record.version);
  w.WString(record.name);
  w.ULong(static_cast<uint32_t>(record.children.size()));
  // Entries are called directly, without the fallback of WriteOr, so each must be set, and each
  // must write one object for the count above to hold.
  for (const RecordWriter& child : record.children) child(w);
  if (record.version >= 2) {
    w.WString(record.templateName);
    w.ULong(static_cast<uint32_t>(record.effects.size()));
    for (const RecordWriter& effect : record.effects) effect(w);
  }
}

// Physics comes before the node part, so a node's own behaviour is stored ahead of its name and
// children. The emitter differs in its header and in falling back to a point group.
void WriteRootNode(ArchiveWriter& w, const RootNodeRecord& record) {
  w.ClassHeader(u"QVK_PtclSysNode_Root", 1);
  WriteOr(w, record.physics, &WriteDefaultRootPoint);
  WriteNode(w, record.node);
}

void WriteEmitterNode(ArchiveWriter& w, const EmitterNodeRecord& record) {
  w.ClassHeader(u"QVK_PtclSysNode_Emitter", 1);
  WriteOr(w, record.physics, &WriteDefaultPointGroup);
  WriteNode(w, record.node);
}

// A track node is an emitter node with one more header. It does not check that the physics is a
// track; that choice is left to the caller.
void WriteTrackNode(ArchiveWriter& w, const EmitterNodeRecord& record) {
  w.ClassHeader(u"QVK_PtclSysNode_Track", 1);
  WriteEmitterNode(w, record);
}

// Wraps a root node with an anchor and, from version 2, a path with motion mode and progress. The
// root, with its physics and children, comes last in both versions.
void WriteGroupNode(ArchiveWriter& w, const GroupNodeRecord& record) {
  w.ClassHeader(u"QVK_GroupNode", record.version);
  w.Float(record.anchor[0]).Float(record.anchor[1]).Float(record.anchor[2]);
  if (record.version >= 2) {
    WriteOr(w, record.path, &WriteEmptyBSpline);
    w.Int(record.motionMode);
    WriteChronoBlock(w, record.progress);
  }
  WriteRootNode(w, record.root);
}

// Top of the tree: the root, then the speed from version 2, then the item base, which is outside
// the tree. With no root set, a default root node is written.
void WriteParticleSystem(ArchiveWriter& w, const ParticleSystemRecord& record) {
  w.ClassHeader(u"QVK_PtclSys_Constructor", record.version);
  WriteOr(w, record.root, &WriteDefaultRootNode);
  if (record.version >= 2) w.UInt(record.speed);
  WriteItemBase(w, record.item);
}

void WriteParticleSystemBuilder(ArchiveWriter& w, const ParticleSystemRecord& record) {
  w.ClassHeader(u"QVK_PtclSys_Builder", 1);
  WriteParticleSystem(w, record);
}

// Members are complete scene items that write themselves between the group node and the group's
// own item base. The node is stored from version 2 on, and a default one is used if none is set.
void WriteGroup(ArchiveWriter& w, const GroupRecord& record) {
  w.ClassHeader(u"QVK_Group_Constructor", record.version);
  w.Bool(record.expanded);
  if (record.version >= 2) WriteOr(w, record.groupNode, &WriteDefaultGroupNode);
  w.ULong(static_cast<uint32_t>(record.members.size()));
  // As with node children, each member must be set and must write one item, to agree with the
  // count before it.
  for (const RecordWriter& member : record.members) member(w);
  WriteItemBase(w, record.item);
}

}  // namespace archive_writer
