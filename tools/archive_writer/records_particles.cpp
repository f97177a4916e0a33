#include "archive_writer/records_particles.h"

namespace archive_writer {
namespace {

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

void WriteDefaultRootNode(ArchiveWriter& w) {
  WriteRootNode(w, RootNodeRecord{});
}

void WriteDefaultGroupNode(ArchiveWriter& w) {
  WriteGroupNode(w, GroupNodeRecord{});
}

void WriteLifeLimit(ArchiveWriter& w, const JitterGraphRecord& maxAge, const PhysicsBaseRecord& base) {
  w.ClassHeader(u"QVK_PtclSysPhys_LifeLimit", 1);
  WriteJitterGraph(w, maxAge);
  WritePointsBase(w, base);
}

void WriteCentredBase(ArchiveWriter& w, const RadialLawRecord& record, bool withOffset) {
  w.ClassHeader(u"QVK_PtclSysMLaw_Centred", 1);
  WriteJitterGraph(w, record.centreSpeed);
  if (withOffset) w.Float(record.centreOffset[0]).Float(record.centreOffset[1]).Float(record.centreOffset[2]);
  WriteMotionLawBase(w, record.base);
}

}  // namespace

void WriteConstGraph(ArchiveWriter& w) {
  w.ClassHeader(u"QVK_VGraph_Const", 1);
  w.ClassHeader(u"QVK_VGraph", 1);
}

void WriteJitterGraph(ArchiveWriter& w, const JitterGraphRecord& record) {
  WriteOr(w, record.graph, &WriteConstGraph);
  w.UInt(record.value).UInt(record.jitter);
}

void WriteChronoDefault(ArchiveWriter& w, const ChronoDefaultRecord& record) {
  w.ClassHeader(u"QVK_Chrono_Default", 1);
  w.Int(record.enable).Float(record.active).Float(record.pause);
  WriteJitterGraph(w, record.amplitude);
  w.ClassHeader(u"QVK_ChronoCtrl", 1);
}

void WriteChronoBlock(ArchiveWriter& w, const ChronoBlockRecord& record) {
  w.Int(record.tag).UInt(record.raw);
  WriteOr(w, record.controller, &WriteDefaultChrono);
}

void WritePhysicsBase(ArchiveWriter& w, const PhysicsBaseRecord& record) {
  w.ClassHeader(u"QVK_PtclSys_Physics", record.version);
  if (record.version >= 2) w.WString(record.provider);
  if (record.version >= 3) {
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
  if (record.version == 2) {
    w.UInt(record.size.raw).UInt(record.translucency.raw);
  } else if (record.version >= 3) {
    WriteChronoBlock(w, record.size);
    WriteChronoBlock(w, record.translucency);
  }
  WritePointsBase(w, record.base);
}

void WritePointGroup(ArchiveWriter& w, const PointGroupRecord& record) {
  w.ClassHeader(record.className, 1);
  w.UInt(record.countPerParent);
  WritePointsBase(w, record.base);
}

void WriteFixedSpots(ArchiveWriter& w, const FixedSpotsRecord& record) {
  w.ClassHeader(u"QVK_PtclSysPhys_FixedSpots", record.version);
  w.UInt(record.spotsAlongSecond).UInt(record.spotsAlongFirst);
  if (record.version >= 2) {
    w.Int(record.circulate);
    w.Int(record.loop.version);
    WriteJitterGraph(w, record.loop.speed);
    w.UInt(record.loop.direction);
    if (record.loop.version >= 2) w.Int(record.loop.bounded);
  }
  w.ClassHeader(u"QVK_PtclSysPhys_LifeEndless", 1);
  WriteJitterGraph(w, record.life);
  WritePointsBase(w, record.base);
}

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
      w.Float(record.active).Float(record.pause).Int(record.phasesMode);
    } else {
      w.Float(record.active);
    }
  }
  WriteLifeLimit(w, record.maxAge, record.base);
}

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

void WriteRadialLaw(ArchiveWriter& w, const RadialLawRecord& record) {
  w.ClassHeader(u"QVK_PtclSysMLaw_Radial", record.version);
  if (record.version >= 2) w.Int(record.radialMode);
  WriteCentredBase(w, record, record.version >= 3);
}

void WriteEffectBase(ArchiveWriter& w, const EffectBaseRecord& record) {
  w.ClassHeader(u"QVK_ParticlSystem_Effect", record.version);
  w.WString(record.name);
  if (record.version >= 2) w.WString(record.link);
  if (record.version >= 3) w.Bool(record.useRunnerTime);
}

void WriteNode(ArchiveWriter& w, const NodeRecord& record) {
  w.ClassHeader(u"QVK_PtclSys_Node", record.version);
  w.WString(record.name);
  w.ULong(static_cast<uint32_t>(record.children.size()));
  for (const RecordWriter& child : record.children) child(w);
  if (record.version >= 2) {
    w.WString(record.templateName);
    w.ULong(static_cast<uint32_t>(record.effects.size()));
    for (const RecordWriter& effect : record.effects) effect(w);
  }
}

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

void WriteTrackNode(ArchiveWriter& w, const EmitterNodeRecord& record) {
  w.ClassHeader(u"QVK_PtclSysNode_Track", 1);
  WriteEmitterNode(w, record);
}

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

void WriteGroup(ArchiveWriter& w, const GroupRecord& record) {
  w.ClassHeader(u"QVK_Group_Constructor", record.version);
  w.Bool(record.expanded);
  if (record.version >= 2) WriteOr(w, record.groupNode, &WriteDefaultGroupNode);
  w.ULong(static_cast<uint32_t>(record.members.size()));
  for (const RecordWriter& member : record.members) member(w);
  WriteItemBase(w, record.item);
}

}  // namespace archive_writer
