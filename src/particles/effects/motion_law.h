#pragma once
// Motion laws: where a newly emitted particle starts and how it is launched. A figure source owns one
// law and hands it every particle it makes, with its emitter shape. The laws here set the start
// position and velocity once; laws that keep moving the particle attach a transform of their own.
//
//   QVK_PtclSys_MotionLaw      base: places the particle at a random point of the shape (a shape
//                              without a point rejects the particle: it is flagged dead) and, when
//                              asked, detaches it from its parent
//   QVK_PtclSysMLaw_Kinematic  adds the launch speed (no velocity of its own)
//   QVK_PtclSysMLaw_Vector     launches along an angle with a random spread
//   QVK_PtclSysMLaw_Normal     launches along the shape's normal at a random shape point
//   QVK_PtclSysMLaw_Centred    base of the laws around the shape's centre (keeps the shape)
//   QVK_PtclSysMLaw_Radial     launches away from (or toward) the centre
//
// A jittered speed is value x (j + (1 - j) x rand()/32767) x graph(0), j = 1 - jitter/100.
//
// Records (class name, u32 version, fields, then the base record; the base's version decides its own
// optional fields; the player only reads them):
//   QVK_PtclSys_MotionLaw      v2: i32 detach (v1: no field)
//   QVK_PtclSysMLaw_Kinematic  v1: the launch speed group (graph record, u32 value, u32 jitter)
//   QVK_PtclSysMLaw_Vector     v2: u32 angle, u32 spread, degrees (v1: the angle only)
//   QVK_PtclSysMLaw_Normal     v1: no fields, then the vector record
//   QVK_PtclSysMLaw_Centred    v1: the speed group, three floats of offset
//   QVK_PtclSysMLaw_Radial     v3: i32 mode; v2: the mode, and a centred base without the offset;
//                              v1: as v2 without the mode
#include <cstdint>

#include "core/iof_item.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "geometry/graph_param.h"
#include "platform/math/d3dx_math.h"

class DS_IOF_Archive;
class QVK_Particle;
class QVK_VGeom2D;
class QVK_MotionLawVisitor;

class QVK_PtclSys_MotionLaw : public QVK_IOF_Item {
 public:
  // Keeps `shape` where the law needs it (the centred laws); true.
  virtual bool SetShape(const QVK_VGeom2D* shape) { return true; }
  virtual const QVK_VGeom2D* GetShape() const { return nullptr; }
  // Places and launches a new particle on `shape` (may be null: no placement).
  virtual void InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape);
  // Hands the law to its own operation of an editor visitor; nothing in the player visits laws.
  virtual bool Accept(QVK_MotionLawVisitor& visitor) { return false; }
  // Whether the emitting node must draw its particles farthest first.
  virtual bool NeedsDepthSort() const { return false; }

  // The base record's fields for `version`.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<int> detachFromEmitter{0};

 protected:
  // The base placement: a random point of the shape (position and shape coordinates); a shape that
  // answers none flags the particle dead. Then the detach when asked. False when the particle died.
  bool Place(QVK_Particle& particle, const QVK_VGeom2D* shape) const;
  // Reads a base record (its header and fields), as every law's reader does last.
  void ReadBaseRecord(DS_IOF_Archive& archive);
};

class QVK_PtclSysMLaw_Kinematic : public QVK_PtclSys_MotionLaw {
 public:
  QVK_PtclSysMLaw_Kinematic();

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The launch speed with its per-particle jitter (one rand() draw).
  float DrawSpeed() const;

  JitterGraphPrm launchSpeed;

 protected:
  void ReadKinematicRecord(DS_IOF_Archive& archive);
};

class QVK_PtclSysMLaw_Vector : public QVK_PtclSysMLaw_Kinematic {
 public:
  // Placement, then the direction (1, 0, 0) turned by -(angle + delta), delta uniform in
  // [-spread / 2, spread / 2] (one draw), and the velocity along it at the jittered speed (one draw).
  void InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_Angle launchAngle;
  QVK_Angle launchSpread;

 protected:
  // The launch rotation about z by -(angle + delta), drawing delta.
  D3DXMATRIX DrawLaunchRotation() const;
  void ReadVectorRecord(DS_IOF_Archive& archive);
};

class QVK_PtclSysMLaw_Normal : public QVK_PtclSysMLaw_Vector {
 public:
  // Shape coordinates (rand, rand), the shape's point and normal there (no point: dead), the normal
  // turned by the launch rotation, the velocity along it at the jittered speed. Without a shape the
  // particle is launched as the vector law launches it. The detach switch is not consulted.
  void InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

class QVK_PtclSysMLaw_Centred : public QVK_PtclSys_MotionLaw {
 public:
  QVK_PtclSysMLaw_Centred();

  bool SetShape(const QVK_VGeom2D* newShape) override {
    shape = newShape;
    return true;
  }
  const QVK_VGeom2D* GetShape() const override { return shape; }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The jittered centre speed (one rand() draw).
  float DrawSpeed() const;
  // The shape's centre (the origin without a shape) plus the offset.
  D3DXVECTOR3 Centre(const QVK_VGeom2D* onShape) const;

  JitterGraphPrm centreSpeed;
  MediaParamT<D3DXVECTOR3> centreOffset;
  const QVK_VGeom2D* shape = nullptr;  // not owned

 protected:
  // The centred base record; `withOffset` false for the layout older radial records store.
  void ReadCentredRecord(DS_IOF_Archive& archive, bool withOffset);
};

class QVK_PtclSysMLaw_Radial : public QVK_PtclSysMLaw_Centred {
 public:
  // Placement, then the unit direction from the centre to the particle (the shape's random direction
  // when the particle sits on the centre), signed by the mode (mode 2 draws the sign: +1 for an even
  // rand()), and the velocity along it at the jittered centre speed.
  void InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<int> radialMode{0};  // 0 outwards, 1 inwards, 2 either, drawn per particle
};
