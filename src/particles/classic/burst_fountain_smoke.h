#pragma once
// Burst and fountain systems and the fountain presets.
//
// QVK_BurstPtclSys throws particles out of one point: count x alpha particles over each fade-in of its
// item (again after the item was hidden), each along a direction drawn from a sector (or from a disc
// towards a focus) at a common speed, dying when it has covered its range. QVK_FontainPtclSys makes the
// burst continuous with a rate counter. The presets are fountains under their own class names: fire
// accelerates along the emission direction, smoke drifts with a wind.
//
// Records (the player only reads; "notify": assigned and announced when it differs):
//   "QVK_BurstPtclSys" (written 4): point x, y, z (floats); count (uint); speed raw (notify); range
//     (uint); cone flag (int); direction, spread (uint, degrees); v1-3: gravity raw (into the
//     appearance, notify), gravity upward (int: direction 2 when set, else 1; gravity on); v2+: emission
//     mode (int), start radius (uint); v1-2: the appearance's curves become 0, 100, 10, 60; then the
//     "QVK_ParticleSystemCtrl" record.
//   "QVK_FontainPtclSys" (written 2): rate raw (notify); v2+: the "QVK_BurstPtclSys" record; v1: the old
//     burst fields inline (point, speed, range, cone, direction, spread, gravity, gravity upward), the
//     curves 0, 100, 10, 60, then the "QVK_ParticleSystemCtrl" record.
//   Presets: their class name, a version (not examined), their own fields, then the fountain record:
//     "DS_PtclFire" int, uint, uint, uint; "DS_WaterJet" none (written 0); "DS_LightBeams" none;
//     "DS_PtclSmoke" uint, wind raw (notify); "DS_PtclFireStream" uint.
#include <cstdint>
#include <memory>

#include "core/angle_param.h"
#include "particles/classic/emission.h"
#include "particles/classic/particle_system_ctrl.h"

class QVK_BurstPtclSys : public QVK_ParticleSystemCtrl {
 public:
  QVK_BurstPtclSys();
  QVK_BurstPtclSys(const QVK_BurstPtclSys&) = default;

  // Empties the list and starts a new burst; no pre-run.
  void Reset() override;
  // Wiggle on, the base attach, one layer; an item without a GUID to keep starts at the viewport's
  // centre.
  void Attach(QVK_ParticleSystemMech* object) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  // count x alpha - emitted new particles (none while that is not positive); hidden restarts the count.
  RoutineParticleList EmitParticles(float dt) override;
  // Age controller, appearance set-up, kinematics, direction and speed of a new particle.
  virtual void SetupParticle(const RoutineParticleHandle& particle);

  // n particles at the point, each set up, appended to the list; returns them.
  RoutineParticleList EmitCount(int n);
  // The emission direction (cos d, -sin d, 0) of the sector's direction d.
  D3DXVECTOR3 EmissionDirection() const;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_PointImitter emitter;
  MediaParamT<unsigned int> count;
  UINTSclaleTo<float> particleSpeed;  // raw x 4 units per second
  MediaParamT<unsigned int> range;
  MediaParamT<int> coneFlag;
  MediaSector sector;
  MediaParamT<int> emissionMode;  // 0 sector, otherwise a disc aiming at a focus
  MediaParamT<unsigned int> startRadius;
  int emitted = 0;

 protected:
  // The gravity fields of records below version 4 and the curve of records below version 3.
  void ReadOldGravity(DS_IOF_Archive& archive);
  void SetOldCurve();
};

class QVK_FontainPtclSys : public QVK_BurstPtclSys {
 public:
  QVK_FontainPtclSys() = default;
  QVK_FontainPtclSys(const QVK_FontainPtclSys&) = default;

  // The base reset: a pre-run on the continuous time line.
  void Reset() override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  // The counter's count for alpha x dt.
  RoutineParticleList EmitParticles(float dt) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_EvenImitter counter;
};

class DS_PtclFire : public QVK_FontainPtclSys {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  // The burst set-up, then an acceleration of the appearance's gravity along the emission direction.
  void SetupParticle(const RoutineParticleHandle& particle) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<int> storedInt;
  MediaParamT<unsigned int> stored[3];
};

class DS_WaterJet : public QVK_FontainPtclSys {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

class DS_LightBeams : public QVK_FontainPtclSys {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

class DS_PtclSmoke : public QVK_FontainPtclSys {
 public:
  DS_PtclSmoke();
  DS_PtclSmoke(const DS_PtclSmoke&) = default;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  // A wind routine (coupled by the appearance's air resistance), the appearance's gravity switched off
  // for good, then the burst set-up.
  void SetupParticle(const RoutineParticleHandle& particle) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> stored;
  UINTSclaleTo<float> wind;  // x velocity of the wind: raw x 10 - 500
};

class DS_PtclFireStream : public QVK_FontainPtclSys {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> stored;
};

// Reads the class name (not compared) and version of a nested record; false when the stream failed.
bool ReadNestedHeader(DS_IOF_Archive& archive, uint32_t& version);
// Reads a nested record: its header, then the body of `Record` (not of `object`'s own class) of the stored
// version.
template <class Record>
void ReadNestedBody(DS_IOF_Archive& archive, Record& object) {
  uint32_t version = 0;
  if (ReadNestedHeader(archive, version)) object.Record::ReadBody(archive, version);
}

