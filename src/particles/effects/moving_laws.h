#pragma once
// Motion laws that attach a step which keeps moving the particle for its whole life:
//
//   QVK_PtclSysMLaw_VelocityField  placement, then a velocity-field step (two drifting 3D noise fields
//                                  on the wall clock, plus a drift) with a weight r
//   QVK_PtclSysMLaw_Loop           a random shape point (u, v) (the shape's random point when there is
//                                  none there; dead when neither answers), then loop mode 1 detaches the
//                                  particle and loop mode 2 lets it circulate over the shape's
//                                  coordinates; without a shape nothing happens
//   QVK_PtclSysMLaw_Spiral         placement, then a spiral step (weight r, then a sign: +1 for an even
//                                  rand()) about the shape's centre plus the offsets
//   QVK_PtclSysMLCentred_Tunel     placement, then the tunnel step (a sign drawn as for the spiral) and
//                                  no kinematic step; its particles are drawn farthest first
//
// Records (class name, u32 version, fields, then the base class's record):
//   VelocityField (v2): from v2 the field group (i32 version, u32 field speed, noise scale, time scale,
//     drift value raws, from group v2 the drift jitter raw, u32 drift angle); then the Kinematic record.
//   Loop (v2): the loop group; from v2 i32 loop mode; then the MotionLaw record.
//   Spiral (v2): the spiral group (i32 version, four u32 raws, three f32 offset, i32 turn mode, from group
//     v2 i32 radial direction); v2 then the Centred record, v1 the MotionLaw record.
//   Tunel (v1): u32 depth raw, i32 spin mode, i32 towards, u32 focal length raw; the Centred record.
#include "core/param_groups.h"
#include "geometry/graph_param.h"
#include "particles/effects/motion_law.h"
#include "particles/kernel/particle.h"

class QVK_PtclSysMLaw_VelocityField : public QVK_PtclSysMLaw_Kinematic {
 public:
  void InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  VelocityFieldParams field;
};

class QVK_PtclSysMLaw_Loop : public QVK_PtclSys_MotionLaw {
 public:
  void InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  LoopParams loop;
  MediaParamT<int> loopMode{2};  // 1 detach only, 2 circulate, other: placement only
};

class QVK_PtclSysMLaw_Spiral : public QVK_PtclSysMLaw_Centred {
 public:
  void InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  SpiralParams spiral;
};

class QVK_PtclSysMLCentred_Tunel : public QVK_PtclSysMLaw_Centred {
 public:
  // The step: turns the particle about the centre at the jittered centre speed (degrees per second,
  // drawn anew every step), sinks it to depth h = age x depth (1 - age with `towards`), and shows it
  // shrunk by 1 - k toward the centre, k = h / (F + h).
  class Transform : public QVK_PtclTransform {
   public:
    Transform(const QVK_PtclSysMLCentred_Tunel* law, float sign) : law(law), sign(sign) {}
    bool Step(float dt, QVK_Particle& particle) override;
    const QVK_PtclSysMLCentred_Tunel* law;
    float sign;
  };

  // Centre speed scale 2 (raw 50: 100 degrees per second), depth 0, focal length 11.
  QVK_PtclSysMLCentred_Tunel();
  void InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) override;
  bool NeedsDepthSort() const override { return true; }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  UINTSclaleTo<float> tunnelDepth;
  MediaParamT<int> spinMode{0};  // 0 one way, 1 the other, other: drawn per particle
  MediaParamT<int> towards{0};   // 1: from deep to the front
  UINTSclaleTo<float> focalLength;
};
