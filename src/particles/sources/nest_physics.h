#pragma once
// Constant groups scattered over the emitter shape (count per parent particle, as the point group
// spawns them; none of them dies with its parent):
//
//   QVK_PtclSysPhys_PntNest  each particle dropped at a random point of the shape, where it stays
//   QVK_PtclSysPhys_Swarm    each wanders between random headings and steers back when it leaves the
//                            shape (start velocity a random ring point, then the time to its first new
//                            heading drawn in [0.5, 1.5] / heading rate)
//   QVK_PtclSysPhys_Flow     each streams along one direction (speed jitter weight r1, then heading
//                            random r2) and re-enters at the upstream edge when it leaves the shape
//
// Records (class name, u32 version, fields, then the base record):
//   PntNest (v2): v1 only: the shape record; then the "QVK_PtclSysPhys_ConstPntGroup" record.
//   Swarm (v2): v1: the shape record first; i32 group version, u32 travel, vertical, heading rate and
//     steering time raws; v2 then the PntNest record, v1 the ConstPntGroup record.
//   Flow (v2): as Swarm with its group: u32 speed raw, u32 speed jitter raw, u32 direction degrees,
//     u32 spread raw.
#include <cstdint>

#include "core/angle_param.h"
#include "core/jitter_param.h"
#include "core/param_groups.h"
#include "core/scaled_param.h"
#include "particles/sources/point_physics.h"

// The flow's drive: speed with jitter (units per second), direction, and the spread of each particle's
// heading as a fraction of a full turn.
struct FlowDriveParams {
  FlowDriveParams();

  JitterPair flowSpeed;          // value scale 1, raw 100
  QVK_SmartAngle flowDirection;  // degrees
  UINTSclaleTo<float> spread;    // scale 0.01, raw 0
};

class QVK_PtclSysPhys_PntNest : public QVK_PtclSysPhys_ConstPntGroup {
 public:
  // Asks for the rectangle shape provider, which the player does not have: the shape stays as it is.
  QVK_PtclSysPhys_PntNest();

  // A random point of the shape (position and shape coordinates); no flag.
  void SetupParticle(QVK_Particle& particle) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

 protected:
  // The whole PntNest record (header, fields, the ConstPntGroup record).
  void ReadNestRecord(DS_IOF_Archive& archive);
  // The records after a swarm's or a flow's group: the PntNest record from version 2, else the
  // ConstPntGroup record.
  void ReadNestBase(DS_IOF_Archive& archive, uint32_t version);
};

class QVK_PtclSysPhys_Swarm : public QVK_PtclSysPhys_PntNest {
 public:
  void SetupParticle(QVK_Particle& particle) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  FlowParams flow;
};

class QVK_PtclSysPhys_Flow : public QVK_PtclSysPhys_PntNest {
 public:
  void SetupParticle(QVK_Particle& particle) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  FlowDriveParams drive;
};
