#pragma once
// Single objects: one textured quad drawn through the classic render object.
//
// QVK_StaticObject stays where its corners put it and turns about the midpoint of corners A and D at
// its own speed (raw x 0.4 degrees per second), fading with its time line.
// Record: "QVK_StaticObject", u32 version (not examined), uint rotation speed raw (notify), int
// direction, "QVK_SingleParticle" header, the quad (12 floats), then the "QVK_ParticleSystemCtrl"
// record.
//
// QVK_SigleObjectPath walks back and forth along the control polygon of its path, raw x 0.1 scene
// pixels per frame, turned or mirrored to face its way by its orientation mode; its time line does
// not fade it.
// Record: "QVK_SigleObjectPath", u32 version (not examined), uint travel speed raw (notify), int
// orientation mode, "QVK_ParticlePathCtrl" header, the control points (u32 count, three floats each),
// then the "QVK_ParticleSystemCtrl" record.
#include <cstdint>
#include <memory>

#include "core/scaled_param.h"
#include "geometry/curve.h"
#include "particles/classic/particle_path.h"
#include "particles/classic/particle_system_ctrl.h"
#include "particles/classic/single_particle.h"

class DS_IOF_Archive;

class QVK_StaticObject : public QVK_SingleParticle {
 public:
  QVK_StaticObject();
  QVK_StaticObject(const QVK_StaticObject&) = default;

  // Colours at the time line's alpha, then the turn, as the first layer's world matrix.
  void Advance(float time) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  RoutineParticleList EmitParticles(float) override { return {}; }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // The nested record of a subclass: header, then the body.
  void ReadStaticRecord(DS_IOF_Archive& archive);

  // The first layer's world matrix for the current angle: a turn about the midpoint of corners A and D.
  D3DXMATRIX RotationMatrix() const;

  MediaSpeedParam rotationSpeed;       // raw x 0.4 degrees per second
  MediaParamT<int> rotationDirection;  // 0 turns the angle up, anything else down
  float angle = 0.0f;                  // degrees
};

class QVK_SigleObjectPath : public QVK_ParticlePathCtrl {
 public:
  QVK_SigleObjectPath();
  QVK_SigleObjectPath(const QVK_SigleObjectPath&) = default;

  // The walker back to the start; no pre-run.
  void Reset() override;
  // The path attach, then one layer prepared for one quad.
  void Attach(QVK_ParticleSystemMech* object) override;
  // One step along the path and the quad written there in scene coordinates.
  void Advance(float time) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  RoutineParticleList EmitParticles(float) override { return {}; }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // Width and height axes for the walker's direction `d` under the orientation mode.
  void Axes(const D3DXVECTOR3& d, D3DXVECTOR3* right, D3DXVECTOR3* up) const;

  MediaSpeedParam travelSpeed;       // raw x 0.1 scene pixels per frame
  MediaParamT<int> orientationMode;  // 0 upright, 1 turned with the path, 2 mirrored left-right, 3 up-down
};
