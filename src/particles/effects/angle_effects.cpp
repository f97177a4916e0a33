/*
 * Turns particles about z by multiplying a further rotation onto the one they already hold. Apply
 * chooses t and the subclass's GetAngleMatrix makes the turn from it, using a fixed angle, a graph
 * or a speed. Random numbers are drawn at construction, so an instance keeps its own variation
 * while sharing parameters with the effect it was copied from. The record readers take their own
 * fields first and finish with the Angle record.
 */
#include "particles/effects/angle_effects.h"

#include "core/archive.h"
#include "geometry/shape.h"
#include "particles/kernel/particle.h"
#include "platform/sys/crt_rand.h"

namespace {

using geometry::kTwoPi;
constexpr float kDegreesToRadians = kTwoPi / 360.0f;

}  // namespace

float AngleDirectionFactor(const RandomSignParam& direction) {
  // A missing parameter counts as mode 0, the positive way.
  const int mode = direction.param ? direction.param->value : 0;
  return mode == 1 ? -1.0f : mode == 2 ? direction.sign : 1.0f;
}

// --- the family ---

bool QVK_PtclSysEffect_Angle::Apply(const EffectClock& clock, QVK_Particle& particle) {
  D3DXMATRIX turn;
  GetAngleMatrix(&turn, useRunnerTime ? clock.time : particle.normalisedAge);
  particle.rotation = particle.rotation * turn;
  return true;
}

void QVK_PtclSysEffect_Angle::ReadAngleRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  ReadBaseRecord(archive);
}

// --- fixed angle ---

QVK_PtclSysEffect_AngleBase::QVK_PtclSysEffect_AngleBase()
    : angle(new AngleJitterPair()), r(platform::RandUnit()) {}

QVK_PtclSysEffect_AngleBase::QVK_PtclSysEffect_AngleBase(const QVK_PtclSysEffect_AngleBase& other)
    : QVK_PtclSysEffect_Angle(other), angle(other.angle), r(platform::RandUnit()) {}

void QVK_PtclSysEffect_AngleBase::GetAngleMatrix(D3DXMATRIX* out, float) const {
  // r from 0 to 1 spreads the jitter evenly to both sides: with value 1.0, jitter 0.2 and r = 0.75
  // the turn is -(1.0 + 0.2 x 0.5) = -1.1 radians.
  D3DXMatrixRotationZ(out, -(angle->value.result + angle->jitter.result * (2.0f * r - 1.0f)));
}

void QVK_PtclSysEffect_AngleBase::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAngleJitterPair(archive, angle);
  ReadAngleRecord(archive);
}

// --- angle over a graph ---

void QVK_PtclSysEffect_AngleDyn::GetAngleMatrix(D3DXMATRIX* out, float t) const {
  unsigned int hint = 1;
  const float turns = graph.Graph().ValueAt(t, &hint);
  // A graph value of 0.25 in mode 1 gives a quarter turn the negative way, -pi/2.
  D3DXMatrixRotationZ(out, turns * AngleDirectionFactor(direction) * kTwoPi);
}

void QVK_PtclSysEffect_AngleDyn::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (std::unique_ptr<QVK_VGraph> read = archive.ReadObject<QVK_VGraph>())
    graph.SetGraph(QVK_CustomGraph::GraphHandle(std::move(read)));
  ReadSharedIntParam(archive, direction.param);
  ReadAngleRecord(archive);
}

// --- spin ---

QVK_PtclSysEffect_Spin::QVK_PtclSysEffect_Spin() : speed(new JitterPair()) {
  speed->value.SetValue(100);
  // Drawn in the body so that the sign comes first: r is declared before direction, and an
  // initialiser would run ahead of it.
  r = platform::RandUnit();
}

QVK_PtclSysEffect_Spin::QVK_PtclSysEffect_Spin(const QVK_PtclSysEffect_Spin& other)
    : QVK_PtclSysEffect_Angle(other), speed(other.speed), direction(other.direction) {
  r = platform::RandUnit();
}

void QVK_PtclSysEffect_Spin::GetAngleMatrix(D3DXMATRIX* out, float t) const {
  const float k = speed->At(r);
  // The angle comes from the whole of t, not from a step: k = 90 and t = 2 in mode 0 give 180
  // degrees.
  D3DXMatrixRotationZ(out, k * t * AngleDirectionFactor(direction) * kDegreesToRadians);
}

void QVK_PtclSysEffect_Spin::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadJitterPair(archive, speed);
  ReadSharedIntParam(archive, direction.param);
  ReadAngleRecord(archive);
}

bool QVK_PtclSysEffect_Spiner::Apply(const EffectClock&, QVK_Particle& particle) {
  D3DXMATRIX turn;
  GetAngleMatrix(&turn, particle.age);
  particle.rotation = particle.rotation * turn;
  return true;
}
