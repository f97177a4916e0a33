#pragma once
// Timed emitters: particle geometries whose parents give birth to particles over time. Each parent
// emits `count` particles spread evenly over a window of its own age (`duration` long, opening at
// `start`), the window repeating after `pause`; every emitted particle lives `lifetime` seconds.
//
//   QVK_PSGeometry_Emitter   the timing, lifetime, speed and figure; CountEmissions and EmitTimed
//   QVK_PSGeomEmit_Point     from random points of the figure, flying away from its centre
//   QVK_PSGeomEmit_Circular  circling about the emission point
//   QVK_PSGeomEmit_Sector    flying in directions within a sector
//   QVK_PSGeomEmit_Rect      as the sector, or from the figure's edge
//   QVK_PSGeomEmit_Field     scattered over a field on a plane tilted away from the viewer
//   QVK_PSGeomEmit_Stream    along a segment, in directions between two directions
//   QVK_PSGeometry_Line      a B-spline path (no emission of its own)
//   QVK_PSGeomEmit_Line      running along the path from its start, dying at its end
//   QVK_PSGeomEmit_Path      from random points of the path, flying off freely
//
// Emitters keep no emission state: the timing is a function of each parent's age. The emitters that
// place particles on the figure emit nothing while they have no figure. Every emitter except the line
// and path emitters multiplies a new particle's size and opacity by the envelopes at its parent's age.
//
// Records (class name, u32 version, fields, then the base record; the player only reads them):
//   QVK_PSGeometry_Emitter (v2): f32 lifetime, u32 count, f32 duration, pause, start (silently); speed
//     value and jitter raws (by the reader rule); i32 parent-relative; v2: the figure by class name;
//     the geometry record.
//   QVK_PSGeomEmit_Point (v3): v1: three u32 of an old sector that becomes the figure; i32 3D switch;
//     the forces; v3: i32 reverse; the emitter record.
//   QVK_PSGeomEmit_Circular (v2): i32 circle mode; v2: radial speed amount and spread raws (by the
//     rule), i32 radial mode (v1: amount 0, mode 0); the emitter record.
//   QVK_PSGeomEmit_Sector (v2): v1: three u32 of an old sector; u32 direction, u32 spread (silently);
//     the forces; the emitter record.
//   QVK_PSGeomEmit_Rect (v3): v1: u32 width and height of a rectangle figure; u32 direction, u32
//     spread; the forces; v3: i32 edge mode; the emitter record.
//   QVK_PSGeomEmit_Field (v1): u32 width, height (silently); tilt raw (by the rule); the emitter.
//   QVK_PSGeomEmit_Stream (v1): points A and B (6 floats); u32 direction A, u32 direction B; i32
//     perspective; the emitter.
//   QVK_PSGeometry_Line (v1): the B-spline points; the emitter.
//   QVK_PSGeomEmit_Line (v2): v2: the line record; v1: the line record's body without its header.
//   QVK_PSGeomEmit_Path (v1): i32 direction mode; u32 direction, u32 spread; the line record.
#include <cstdint>

#include "core/angle_param.h"
#include "geometry/curve.h"
#include "particles/sources/geometry.h"
#include "particles/sources/source_transforms.h"

class QVK_PSGeometry_Emitter : public QVK_PtclSys_Geometry {
 public:
  QVK_PSGeometry_Emitter();

  // How many particles a parent of age t (seconds) emits in the step [t, t + dt).
  int CountEmissions(float dt, float t) const;

  // Reads a whole emitter record (header and fields).
  void ReadEmitterRecord(DS_IOF_Archive& archive);

  MediaParamTB<float> lifetime{2.0f};
  MediaParamT<unsigned int> count{5};
  MediaParamTB<float> duration{1.0f};
  MediaParamTB<float> pause{0.0f};
  MediaParamTB<float> start{0.0f};
  JitterPair speed;  // units per second
  MediaParamT<int> parentRelative{0};
  QVK_CustomFigure figure;

 protected:
  // Appends the particles `parent` emits in this step to `out`, each linked to the parent, reset,
  // parent-relative when the emitter says so, with its life span, at its birth position (unless
  // `place` is false) and with the base initialisation; they are not yet in the list. Returns where
  // they start in `out`.
  size_t EmitTimed(ParticleVector& out, float dt, const ParticleHandle& parent, bool place = true);
  // The two envelope multipliers, evaluated at the parent's normalised age.
  void AppendEnvelopes(QVK_Particle& particle, const ParticleHandle& parent) const;
  // Appends out[first..] to the list.
  void Keep(const ParticleVector& out, size_t first);
  // The emitter's jittered speed for a weight.
  float SpeedAt(float weight) const { return speed.At(weight); }
};

class QVK_PSGeomEmit_Point : public QVK_PSGeometry_Emitter {
 public:
  void Emit(ParticleVector& out, float dt, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<int> threeD{0};
  ForceParams forces;
  MediaParamT<int> reverse{0};
};

class QVK_PSGeomEmit_Circular : public QVK_PSGeometry_Emitter {
 public:
  void Emit(ParticleVector& out, float dt, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<int> circleMode{0};  // 0 sign +1, 1 sign -1, otherwise a random sign per particle
  QVK_JitterParam radialSpeed;
  MediaParamT<int> radialMode{0};  // 0 outwards, 1 inwards
};

class QVK_PSGeomEmit_Sector : public QVK_PSGeometry_Emitter {
 public:
  void Emit(ParticleVector& out, float dt, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaSector sector;
  ForceParams forces;
};

class QVK_PSGeomEmit_Rect : public QVK_PSGeometry_Emitter {
 public:
  void Emit(ParticleVector& out, float dt, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaSector sector;
  ForceParams forces;
  MediaParamT<int> edgeMode{0};
};

class QVK_PSGeomEmit_Field : public QVK_PSGeometry_Emitter {
 public:
  QVK_PSGeomEmit_Field();

  // The new particles get random field coordinates; afterwards the whole list is ordered by depth on
  // the field (the second coordinate), the returned particles keeping their creation order.
  void Emit(ParticleVector& out, float dt, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> width{0};
  MediaParamT<unsigned int> height{0};
  UINTSclaleTo<float> tilt;  // 1 - percent / 100: 1 is no tilt
};

class QVK_PSGeomEmit_Stream : public QVK_PSGeometry_Emitter {
 public:
  void Emit(ParticleVector& out, float dt, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // A direction's unit vector with its y negated: (cos d, -sin d, 0).
  static D3DXVECTOR3 ScreenDirection(const MediaDirection& direction);

  MediaParamT<D3DXVECTOR3> pointA;
  MediaParamT<D3DXVECTOR3> pointB;
  MediaDirection directionA;
  MediaDirection directionB;
  MediaParamT<int> perspective{0};
};

class QVK_PSGeometry_Line : public QVK_PSGeometry_Emitter {
 public:
  // Samples per span of the path.
  static constexpr int kSamplesPerSpan = 30;

  QVK_PSGeometry_Line() { path.samplesPerSpan = kSamplesPerSpan; }

  // Reads a whole line record (header and body), or the body alone.
  void ReadLineRecord(DS_IOF_Archive& archive);
  void ReadLineBody(DS_IOF_Archive& archive);

  SplinePath path;
};

class QVK_PSGeomEmit_Line : public QVK_PSGeometry_Line {
 public:
  // The new particles run along the path at the jittered speed from its start; each is stepped once
  // at dt 0, which puts it there.
  void Emit(ParticleVector& out, float dt, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

class QVK_PSGeomEmit_Path : public QVK_PSGeomEmit_Line {
 public:
  // The new particles start at random points of the path and fly off in a direction from the sector,
  // absolute or (direction mode 0) turned with the path's tangent there.
  void Emit(ParticleVector& out, float dt, const ParticleHandle& parent) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<int> directionMode{0};
  MediaSector sector;
};
