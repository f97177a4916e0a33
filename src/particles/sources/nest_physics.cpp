/*
 * Places new particles at random points of the emitter shape and reads the matching records. The
 * nest's SetupParticle does the placing; the swarm and flow versions run it first and then append
 * one moving step, which is given the shape by address together with the drive parameters. Each
 * ReadBody consumes its own fields and then passes on to a base record, so the reads must follow
 * the stored order exactly.
 */
#include "particles/sources/nest_physics.h"

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "particles/kernel/curve_transforms.h"
#include "platform/sys/crt_rand.h"

namespace {

uint32_t ReadHeaderVersion(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  return version;
}

// Group version (ignored), the speed's value and jitter raws, the direction, the spread.
void ReadFlowDriveParams(DS_IOF_Archive& archive, FlowDriveParams& drive) {
  ReadVersionInt(archive);
  ReadJitterPair(archive, drive.flowSpeed);
  ReadAndNotify(archive, drive.flowDirection);
  ReadAndNotify(archive, drive.spread);
}

}  // namespace

FlowDriveParams::FlowDriveParams() {
  flowSpeed.value.SetValue(100);
  spread.Configure(0.01f, 0.0f, 0);
}

// --- nest ---

QVK_PtclSysPhys_PntNest::QVK_PtclSysPhys_PntNest() {
  ApplyShapeProvider(ShapeProviderByName("DS_PtclSys_Origin_UI_Rect"));
}

void QVK_PtclSysPhys_PntNest::SetupParticle(QVK_Particle& particle) {
  const QVK_VGeom2D* surface = Shape();
  // Without a shape the particle keeps the position and coordinates it came with.
  if (surface == nullptr) return;
  float uv[2] = {particle.shapeCoords.x, particle.shapeCoords.y};
  surface->RandomPoint(&particle.position, uv);
  particle.shapeCoords.x = uv[0];
  particle.shapeCoords.y = uv[1];
}

void QVK_PtclSysPhys_PntNest::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version < 2) ReadShape(archive);
  // The argument is evaluated before the call, so the base record's header is consumed ahead of
  // its fields; the version passed on is the base record's own, not this one's.
  QVK_PtclSysPhys_ConstPntGroup::ReadBody(archive, ReadHeaderVersion(archive));
}

void QVK_PtclSysPhys_PntNest::ReadNestRecord(DS_IOF_Archive& archive) {
  QVK_PtclSysPhys_PntNest::ReadBody(archive, ReadHeaderVersion(archive));
}

void QVK_PtclSysPhys_PntNest::ReadNestBase(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) {
    ReadNestRecord(archive);
  } else {
    QVK_PtclSysPhys_ConstPntGroup::ReadBody(archive, ReadHeaderVersion(archive));
  }
}

// --- swarm ---

void QVK_PtclSysPhys_Swarm::SetupParticle(QVK_Particle& particle) {
  QVK_PtclSysPhys_PntNest::SetupParticle(particle);
  const D3DXVECTOR3 velocity = RandomRingPoint();
  const float rate = flow.headingRate.result;
  // A heading rate of 2 gives 0.25 + 0.5 * random, so 0.25 to 0.75, which keeps the swarm from
  // turning all at once.
  const float timer = 0.5f / rate + (1.5f / rate - 0.5f / rate) * platform::RandUnit();
  AppendTransform(particle, new PtclTr_RandomFly(ShapeRef<QVK_VGeom2D>(&shape.value), &flow, velocity, timer));
}

void QVK_PtclSysPhys_Swarm::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version < 2) ReadShape(archive);
  ReadSwarmFlowParams(archive, flow);
  ReadNestBase(archive, version);
}

// --- flow ---

void QVK_PtclSysPhys_Flow::SetupParticle(QVK_Particle& particle) {
  QVK_PtclSysPhys_PntNest::SetupParticle(particle);
  // Separate statements fix the order of the two draws; as call arguments they could be evaluated
  // in either order.
  const float r1 = platform::RandUnit();
  const float r2 = platform::RandUnit();
  const FlowDrive owner{&drive.flowDirection.rotation, &drive.spread.result, JitterRef(drive.flowSpeed)};
  AppendTransform(particle, new PtclTr_Flow(ShapeRef<QVK_VGeom2D>(&shape.value), owner, r1, r2));
}

void QVK_PtclSysPhys_Flow::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version < 2) ReadShape(archive);
  ReadFlowDriveParams(archive, drive);
  ReadNestBase(archive, version);
}
