/*
 * Places a new particle, gives it a direction and a launch velocity, and reads the settings of
 * each law. A launch normally runs in a fixed order: placement, an early return if the shape
 * rejects the particle, then the direction, then the drawn speed along it. The random draws come
 * from a shared sequence, so reordering them changes the particles that result. Stored records are
 * nested: a law reads its own fields first and then the record of its base, which has its own
 * header and version.
 */
#include "particles/effects/motion_law.h"

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "particles/kernel/particle.h"
#include "platform/sys/crt_rand.h"

namespace {

// A base record's header: the name is not checked; the version decides the base's fields.
uint32_t ReadBaseHeader(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  return version;
}

// The raw value of a three-float point, stored silently.
void ReadPoint(DS_IOF_Archive& archive, MediaParamT<D3DXVECTOR3>& point) {
  D3DXVECTOR3 value = point.value;
  archive.stream->ReadFloat(value.x);
  archive.stream->ReadFloat(value.y);
  archive.stream->ReadFloat(value.z);
  point.Assign(value);
}

}  // namespace

// --- base ---

bool QVK_PtclSys_MotionLaw::Place(QVK_Particle& particle, const QVK_VGeom2D* shape) const {
  if (shape != nullptr) {
    // The shape works on a copy of the coordinates, so a rejected particle keeps the ones it had.
    float uv[2] = {particle.shapeCoords.x, particle.shapeCoords.y};
    if (!shape->RandomPoint(&particle.position, uv)) {
      particle.SetFlag(QVK_Particle::kDead);
      return false;
    }
    particle.shapeCoords.x = uv[0];
    particle.shapeCoords.y = uv[1];
  }
  // Without a shape this step still runs, but a rejected particle has already returned and stays
  // attached.
  if (detachFromEmitter.value == 1) particle.DetachFromParent();
  return true;
}

void QVK_PtclSys_MotionLaw::InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) {
  Place(particle, shape);
}

void QVK_PtclSys_MotionLaw::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) archive.stream->ReadInt(detachFromEmitter.value);
}

void QVK_PtclSys_MotionLaw::ReadBaseRecord(DS_IOF_Archive& archive) {
  // The header is read while the argument is evaluated, so it is consumed before the fields.
  QVK_PtclSys_MotionLaw::ReadBody(archive, ReadBaseHeader(archive));
}

// --- kinematic ---

QVK_PtclSysMLaw_Kinematic::QVK_PtclSysMLaw_Kinematic() {
  launchSpeed.value.Configure(1.0f, 0.0f, 100);
}

float QVK_PtclSysMLaw_Kinematic::DrawSpeed() const {
  // For a value of 100 and a jitter of 40, j is 0.6, so a draw of 0.5 gives 100 x 0.8 = 80, times
  // the graph at 0.
  return launchSpeed.At(platform::RandUnit(), 0.0f);
}

// Used when this record is nested in a derived one and its header is still unread; ReadBody
// expects the header to be gone.
void QVK_PtclSysMLaw_Kinematic::ReadKinematicRecord(DS_IOF_Archive& archive) {
  ReadBaseHeader(archive);
  ReadCustomGraph(archive, launchSpeed);
  ReadBaseRecord(archive);
}

void QVK_PtclSysMLaw_Kinematic::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadCustomGraph(archive, launchSpeed);
  ReadBaseRecord(archive);
}

// --- vector ---

D3DXMATRIX QVK_PtclSysMLaw_Vector::DrawLaunchRotation() const {
  // For an angle of 90 degrees, a spread of 20 and a draw of 0.75, delta is 5 and the rotation is
  // -95 degrees. The minus sign makes positive angles turn upwards on a screen whose y axis points
  // down.
  const float delta = (platform::RandUnit() - 0.5f) * launchSpread.result;
  D3DXMATRIX rotation;
  D3DXMatrixRotationZ(&rotation, -(launchAngle.result + delta));
  return rotation;
}

void QVK_PtclSysMLaw_Vector::InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) {
  if (!Place(particle, shape)) return;
  const D3DXMATRIX rotation = DrawLaunchRotation();
  const D3DXVECTOR3 unitX(1.0f, 0.0f, 0.0f);
  D3DXVECTOR3 direction;
  // A rotation keeps length, so the direction stays a unit vector and the velocity's length is the
  // drawn speed.
  D3DXVec3TransformNormal(&direction, &unitX, &rotation);
  particle.direction = direction;
  particle.velocity = direction * DrawSpeed();
}

void QVK_PtclSysMLaw_Vector::ReadVectorRecord(DS_IOF_Archive& archive) {
  QVK_PtclSysMLaw_Vector::ReadBody(archive, ReadBaseHeader(archive));
}

void QVK_PtclSysMLaw_Vector::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, launchAngle);
  // A version 1 record has no spread, and reading one here would consume the start of the
  // kinematic record.
  if (version >= 2) ReadAndNotify(archive, launchSpread);
  ReadKinematicRecord(archive);
}

// --- normal ---

void QVK_PtclSysMLaw_Normal::InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) {
  if (shape == nullptr) {
    // The figure source always passes its shape; without one the launch follows the angle alone.
    QVK_PtclSysMLaw_Vector::InitParticle(particle, shape);
    return;
  }
  // The first draw goes to u and the second to v. They are stored before the shape is asked, so
  // unlike in Place they remain on a rejected particle.
  float uv[2] = {platform::RandUnit(), 0.0f};
  uv[1] = platform::RandUnit();
  particle.shapeCoords.x = uv[0];
  particle.shapeCoords.y = uv[1];
  D3DXVECTOR3 normal(0.0f, 0.0f, 0.0f);
  if (!shape->PointAt(uv, &particle.position, &normal)) {
    particle.SetFlag(QVK_Particle::kDead);
    return;
  }
  // The normal starts at zero so that this test can tell when PointAt supplied none; the shape is
  // then asked for the normal at the point just found.
  if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) shape->NormalAt(&normal, particle.position);
  const D3DXMATRIX rotation = DrawLaunchRotation();
  D3DXVECTOR3 direction;
  D3DXVec3TransformNormal(&direction, &normal, &rotation);
  particle.direction = direction;
  particle.velocity = direction * DrawSpeed();
}

void QVK_PtclSysMLaw_Normal::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadVectorRecord(archive);
}

// --- centred ---

QVK_PtclSysMLaw_Centred::QVK_PtclSysMLaw_Centred() {
  centreSpeed.value.Configure(1.0f, 0.0f, 50);
}

float QVK_PtclSysMLaw_Centred::DrawSpeed() const {
  return centreSpeed.At(platform::RandUnit(), 0.0f);
}

// The centre comes from the shape passed in, not from the one kept by SetShape.
D3DXVECTOR3 QVK_PtclSysMLaw_Centred::Centre(const QVK_VGeom2D* onShape) const {
  D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
  if (onShape != nullptr) onShape->GetCentre(&centre);
  return centre + centreOffset.value;
}

void QVK_PtclSysMLaw_Centred::ReadCentredRecord(DS_IOF_Archive& archive, bool withOffset) {
  ReadBaseHeader(archive);
  ReadCustomGraph(archive, centreSpeed);
  // Older radial records go straight on to the base record, so reading an offset would take its
  // header as floats.
  if (withOffset) ReadPoint(archive, centreOffset);
  ReadBaseRecord(archive);
}

void QVK_PtclSysMLaw_Centred::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadCustomGraph(archive, centreSpeed);
  ReadPoint(archive, centreOffset);
  ReadBaseRecord(archive);
}

// --- radial ---

void QVK_PtclSysMLaw_Radial::InitParticle(QVK_Particle& particle, const QVK_VGeom2D* onShape) {
  if (!Place(particle, onShape)) return;
  const D3DXVECTOR3 away = particle.position - Centre(onShape);
  D3DXVECTOR3 direction(1.0f, 0.0f, 0.0f);
  // A zero vector has no direction to normalise. On the centre the shape picks one, and without a
  // shape (1, 0, 0) remains.
  if (away.x != 0.0f || away.y != 0.0f || away.z != 0.0f) {
    D3DXVec3Normalize(&direction, &away);
  } else if (onShape != nullptr) {
    onShape->RandomDirection(&direction);
  }
  float sign = 1.0f;
  if (radialMode.value == 1) {
    sign = -1.0f;
  } else if (radialMode.value == 2) {
    // Only mode 2 spends a draw here, before the one for the speed.
    sign = platform::Rand() % 2 == 0 ? 1.0f : -1.0f;
  }
  // The stored direction points outwards even when the sign is negative. At (30, 40, 0) from the
  // centre it is (0.6, 0.8, 0), and mode 1 at speed 50 gives a velocity of (-30, -40, 0).
  particle.direction = direction;
  particle.velocity = direction * (sign * DrawSpeed());
}

void QVK_PtclSysMLaw_Radial::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) archive.stream->ReadInt(radialMode.value);
  // Records before version 3 store the centred base without its offset.
  ReadCentredRecord(archive, version >= 3);
}
