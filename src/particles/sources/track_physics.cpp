/*
 * Sets particles travelling along a curve by appending a follower transform to each, and reads the
 * settings those followers use. Tracks enter through SetTrack, which prepares arc-length queries
 * before installing the curve; the perspective variant adds a private segment, prepared once in
 * its constructor. The followers are built with pointers into the physics object, so that object
 * has to outlive them. Reading nests one record inside another, and a class header is consumed
 * just before the body it describes.
 */
#include "particles/sources/track_physics.h"

#include "core/archive.h"
#include "core/class_registry.h"
#include "core/param_read.h"
#include "geometry/offset_maker.h"

namespace {

uint32_t ReadHeaderVersion(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  return version;
}

// A curve made by class name, or directly when that name is not registered.
template <class Curve>
DS_SafePtr<QVK_VGeom2D_Curve> MakeCurve(std::u16string_view name) {
  std::unique_ptr<QVK_VGeom2D> made = CreateObjectByName<QVK_VGeom2D>(name);
  // Ownership passes to the handle only after the cast succeeds; an object of another class stays
  // with `made` and is destroyed on return.
  if (auto* curve = dynamic_cast<QVK_VGeom2D_Curve*>(made.get())) {
    made.release();
    return DS_SafePtr<QVK_VGeom2D_Curve>(curve);
  }
  return DS_SafePtr<QVK_VGeom2D_Curve>(new Curve());
}

// Curves that answer by arc length through an offset maker need it computed first.
void MakeReady(QVK_VGeom2D_Curve* curve) {
  if (curve == nullptr) return;
  if (QVK_CurveOffsetMaker* maker = curve->SmartCurve().GetOffsetMaker()) maker->Compute(0.0f);
}

}  // namespace

QVK_PtclSysPhys_Track::QVK_PtclSysPhys_Track() {
  SetTrack(MakeCurve<QVK_VGeom2D_BSpline>(u"QVK_VGeom2D_BSpline"));
}

void QVK_PtclSysPhys_Track::SetTrack(DS_SafePtr<QVK_VGeom2D_Curve> curve) {
  MakeReady(curve.Get());
  track.SetValue(curve);
}

FollowPauses QVK_PtclSysPhys_Track::Pauses() const {
  // Addresses are handed out, not values, so a follower made earlier can see delays and flags that
  // change later.
  return FollowPauses{&startDelay.result, &endDelay.result, &hideDuringStartDelay.value,
                      &hideDuringEndDelay.value};
}

void QVK_PtclSysPhys_Track::SetupParticle(QVK_Particle& particle) {
  AppendTransform(particle, new PtclTr_FollowCurve(ShapeRef<QVK_VGeom2D_Curve>(&track.value),
                                                   FollowMotion::Of(params.step), Pauses()));
}

void QVK_PtclSysPhys_Track::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  std::unique_ptr<QVK_VGeom2D> read = archive.ReadObject<QVK_VGeom2D>();
  auto* curve = dynamic_cast<QVK_VGeom2D_Curve*>(read.get());
  // Released only when it is a curve; otherwise `read` destroys the object on return and SetTrack
  // installs null.
  if (curve != nullptr) read.release();
  SetTrack(DS_SafePtr<QVK_VGeom2D_Curve>(curve));
  if (version >= 2) {
    const int group = ReadVersionInt(archive);
    ReadAndNotify(archive, params.depth);
    // A group of version 1 ends after the depth, so reading the flag there would take bytes of the
    // step group.
    if (group > 1) archive.stream->ReadInt(params.reversed.value);
  }
  ReadTrackStepParams(archive, params.step);
  if (version >= 2) {
    ReadVersionInt(archive);
    ReadAndNotify(archive, startDelay);
    ReadAndNotify(archive, endDelay);
    archive.stream->ReadInt(hideDuringStartDelay.value);
    archive.stream->ReadInt(hideDuringEndDelay.value);
  }
  QVK_PtclSysPhys_ConstPntGroup::ReadBody(archive, ReadHeaderVersion(archive));
}

// --- perspective ---

QVK_PtclSysPhys_TrackPerspective::QVK_PtclSysPhys_TrackPerspective()
    : timingSegment(MakeCurve<QVK_VGeom2D_LineSegment>(u"QVK_VGeom2D_LineSegment")) {
  timingSegment->BuildFromTwoPoints(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(100.0f, 0.0f, 0.0f));
  MakeReady(timingSegment.Get());
}

void QVK_PtclSysPhys_TrackPerspective::SetupParticle(QVK_Particle& particle) {
  // The manual position is a member of the group that no record stores: off, at 0.
  const FollowPerspective perspective{&params.depth.result, &params.spareInt.value, &params.spareScale.result,
                                      &params.reversed.value};
  AppendTransform(particle, new PtclTr_PerspectivePath(ShapeRef<QVK_VGeom2D_Curve>(timingSegment.Get()),
                                                       ShapeRef<QVK_VGeom2D_Curve>(&track.value),
                                                       FollowMotion::Of(params.step), Pauses(), perspective));
}

void QVK_PtclSysPhys_TrackPerspective::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // The version passed in is unused: the track's own header follows at once, and its version
  // decides which fields are read.
  QVK_PtclSysPhys_Track::ReadBody(archive, ReadHeaderVersion(archive));
}
