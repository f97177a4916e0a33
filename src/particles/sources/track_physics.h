#pragma once
// Tracks: a constant group per parent particle (none dies with its parent) whose particles travel a
// curve in passes, waiting at its ends, running back and forth when ping-pong is set, eased and turned
// with the curve.
//
//   QVK_PtclSysPhys_Track             the particle follows the track itself
//   QVK_PtclSysPhys_TrackPerspective  the same timing, measured on a private straight 100-unit segment
//                                     (a pass lasts 100 / speed seconds whatever the track's length),
//                                     mapped onto the track as a path receding into depth D: the
//                                     particle shrinks from 1 to 1 / (D + 1) and slows down as it goes
//
// A track record whose curve is of no curve class leaves the track empty: its particles then stay where
// they were made and keep their timing. The curve is made ready for arc-length queries (its offset
// computed at width 0) whenever it is installed.
//
// Records (class name, u32 version, fields, then the base record):
//   Track (v2): the curve record; v2: i32 group version, u32 depth raw, i32 reversed (group version 2 and
//     later); i32 step-group version, u32 speed raw, i32 ping-pong, i32 easing, i32 orientation; v2: i32
//     delay-group version, u32 start delay raw, u32 end delay raw, i32 hide at start, i32 hide at end;
//     then the "QVK_PtclSysPhys_ConstPntGroup" record.
//   TrackPerspective (v1): no fields; the whole Track record.
#include <cstdint>

#include "core/handle_params.h"
#include "core/media_param.h"
#include "core/param_groups.h"
#include "core/scaled_param.h"
#include "geometry/curve_shapes.h"
#include "particles/kernel/curve_transforms.h"
#include "particles/sources/point_physics.h"

class QVK_PtclSysPhys_Track : public QVK_PtclSysPhys_ConstPntGroup {
 public:
  // A new B-spline as the track.
  QVK_PtclSysPhys_Track();

  // A follower along the track, starting in its start wait; no flag.
  void SetupParticle(QVK_Particle& particle) override;
  // The follower keeps its pass count in the normalised age.
  bool KeepsOwnAge() const override { return true; }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // Installs `curve` (may be null) as the track, ready for arc-length queries.
  void SetTrack(DS_SafePtr<QVK_VGeom2D_Curve> curve);

  QVK_SmartGeom<QVK_VGeom2D_Curve> track;
  TrackParams params;    // speed (raw 50), ping-pong (1), easing, orientation, depth (5.0), reversed
  TimeParam startDelay;  // seconds
  TimeParam endDelay;
  MediaParamT<int> hideDuringStartDelay{0};
  MediaParamT<int> hideDuringEndDelay{0};

 protected:
  // The pauses as the followers read them.
  FollowPauses Pauses() const;
};

class QVK_PtclSysPhys_TrackPerspective : public QVK_PtclSysPhys_Track {
 public:
  QVK_PtclSysPhys_TrackPerspective();

  void SetupParticle(QVK_Particle& particle) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The straight segment from (0, 0, 0) to (100, 0, 0) that times the passes.
  DS_SafePtr<QVK_VGeom2D_Curve> timingSegment;
};
