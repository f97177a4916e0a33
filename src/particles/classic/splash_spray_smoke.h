#pragma once
// Splash and spray systems and their presets.
//
// QVK_SplashPtclSys scatters particles over an area: count x alpha particles over each fade-in of its
// item, each born at a random place in a rectangle (emitter shape 0) or in a sector around a point, with
// a random velocity from a second sector of directions. QVK_SprayPtclSys makes it continuous with a rate
// counter; its presets are sprays under their own class names (the fog slower and pre-run longer).
//
// Records (the player only reads; "notify": assigned and announced when it differs):
//   "QVK_SplashPtclSys" (written 2): rectangle (12 floats); sector point (3 floats), radius, direction,
//     spread (uint); emitter shape (int); count (uint); v2+: lifetime raw (notify, announced again),
//     velocity direction and spread (uint), speed raw (notify); v1 instead: size variation raw (into the
//     appearance, notify), an int (ignored), appear, stay and vanish times (uint, hundredths of a
//     second), phases-act-on-size (int), converted into the lifetime and the appearance's curves with a
//     velocity spread of 360 and speed 0; then the "QVK_ParticleSystemCtrl" record.
//   "QVK_SprayPtclSys" (written 2): rate raw (notify); v2+: the "QVK_SplashPtclSys" record; v1: the
//     rectangle, the old life phases as above, then the "QVK_ParticleSystemCtrl" record.
//   Presets: their class name, a version (not examined), their own field, then the spray record:
//     "DS_PtclFog" uint; "DS_BokehLights" int; "DS_PtclSmoke3" uint; "DS_Shimmer" none.
#include <cstdint>
#include <memory>

#include "core/angle_param.h"
#include "particles/classic/emission.h"
#include "particles/classic/particle_system_ctrl.h"

class QVK_SplashPtclSys : public QVK_ParticleSystemCtrl {
 public:
  QVK_SplashPtclSys();
  QVK_SplashPtclSys(const QVK_SplashPtclSys&) = default;

  // Empties the list and starts a new burst; no pre-run.
  void Reset() override;
  // Wiggle on, the base attach, one layer; an item without a GUID to keep takes the viewport as its
  // rectangle and its centre as the sector's point (radius half its width, spread 90).
  void Attach(QVK_ParticleSystemMech* object) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  RoutineParticleList EmitParticles(float dt) override;

  // n particles from the emitter of the emitter shape, each set up, appended; returns them.
  RoutineParticleList EmitCount(int n);
  // Age controller, appearance set-up, kinematics and a velocity from the velocity sector.
  void SetupParticle(const RoutineParticleHandle& particle);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_RectImitter rectEmitter;
  QVK_SectorImitter sectorEmitter;
  MediaParamT<int> emitterShape;
  MediaParamT<unsigned int> count;
  TimeParam lifetime;
  MediaSector velocitySector;
  UINTSclaleTo<float> particleSpeed;
  int emitted = 0;

 protected:
  // The old life phases of version 1 records (size variation to the phases flag) and their conversion.
  void ReadOldPhases(DS_IOF_Archive& archive);
};

class QVK_SprayPtclSys : public QVK_SplashPtclSys {
 public:
  QVK_SprayPtclSys() = default;
  QVK_SprayPtclSys(const QVK_SprayPtclSys&) = default;

  // The base reset: a pre-run on the continuous time line.
  void Reset() override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  RoutineParticleList EmitParticles(float dt) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_EvenImitter counter;
};

class DS_PtclFog : public QVK_SprayPtclSys {
 public:
  // The fog turns, moves and emits a hundred times slower than a plain spray: spin speed scale 0.0005,
  // speed scale 0.01, rate scale 0.01.
  DS_PtclFog();
  DS_PtclFog(const DS_PtclFog&) = default;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  float GetPrewarmTime() override { return 8.0f; }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> stored;
};

class DS_BokehLights : public QVK_SprayPtclSys {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<int> stored;
};

class DS_PtclSmoke3 : public QVK_SprayPtclSys {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> stored;
};

class DS_Shimmer : public QVK_SprayPtclSys {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};
