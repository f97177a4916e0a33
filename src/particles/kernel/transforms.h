#pragma once
// The per-particle transforms of the kernel: life, parameter, force, motion, colour, atlas and spin
// steps of node-tree particles (QVK_Particle). Owners (sources, physics, motion laws, effects) build
// one per particle, hand it plain pointers to their parameters and draw its per-particle weights,
// signs and phases; the step reads the parameters' current values every time and allocates nothing.
//
// Jittered rates: an owner's value-and-jitter pair gives a value v and a floor f (1 − percent/100);
// with the particle's weight w in [0, 1] the rate is J = v × (f + (1 − f) × w) (JitterRef::At).
// Direction modes: 0 gives +1, 1 gives −1, any other value the sign the owner drew for the particle.
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/angle_param.h"
#include "core/colour_param.h"
#include "core/jitter_param.h"
#include "core/param_groups.h"
#include "core/safe_ptr.h"
#include "geometry/graph_param.h"
#include "geometry/path_sample.h"
#include "particles/kernel/modulation.h"
#include "particles/kernel/particle.h"

class QVK_VGeom2D;

// A read-through view of an owner's value with its jitter floor.
struct JitterRef {
  JitterRef() = default;
  JitterRef(const float* v, const float* f) : value(v), floor(f) {}
  JitterRef(const JitterPair& pair) : value(&pair.value.result), floor(&pair.jitter.result) {}    // NOLINT
  JitterRef(const QVK_JitterParam& param) : value(&param.result), floor(&param.jitter.result) {}  // NOLINT

  // v × (f + (1 − f) × w).
  float At(float weight) const { return *value * (*floor + (1.0f - *floor) * weight); }

  const float* value = nullptr;
  const float* floor = nullptr;
};

// +1 for mode 0, −1 for mode 1, the particle's own sign otherwise.
inline float DirectionModeSign(int mode, float ownSign) {
  return mode == 0 ? 1.0f : mode == 1 ? -1.0f : ownSign;
}

// Normalised age += dt / L; dies (the age held at exactly 1) once it reaches 1. L = 0 dies at once.
class PtclTr_MaxAge : public QVK_PtclTransform {
 public:
  explicit PtclTr_MaxAge(float lifetime) : lifetime(lifetime) {}
  bool Step(float dt, QVK_Particle& particle) override;
  float lifetime;
};

// Normalised age += dt / L, minus 1 once when it reaches 1; never dies. L = 0 leaves the age alone.
class PtclTr_PhoenixLife : public QVK_PtclTransform {
 public:
  explicit PtclTr_PhoenixLife(float lifetime) : lifetime(lifetime) {}
  bool Step(float dt, QVK_Particle& particle) override;
  float lifetime;
};

// Lives while its age in seconds is below the limit.
class PtclTr_DieOnTimer : public QVK_PtclTransform {
 public:
  explicit PtclTr_DieOnTimer(float limit) : limit(limit) {}
  bool Step(float dt, QVK_Particle& particle) override;
  float limit;
};

// Copies the parent's normalised age (nothing without a parent).
class PtclTr_InheritAge : public QVK_PtclTransform {
 public:
  bool Step(float dt, QVK_Particle& particle) override;
};

// Copies the parent's vector parameter k (nothing without a parent or for k outside 0..6).
class PtclTr_InheritVectorPrm : public QVK_PtclTransform {
 public:
  explicit PtclTr_InheritVectorPrm(int vectorIndex) : vectorIndex(vectorIndex) {}
  bool Step(float dt, QVK_Particle& particle) override;
  int vectorIndex;
};

// position += v dt + a dt² / 2 (with the velocity before the step); v += a dt. Emitting nodes append
// it last, after every transform that sets velocity or acceleration.
class PtclTr_Kinematic : public QVK_PtclTransform {
 public:
  bool Step(float dt, QVK_Particle& particle) override;
};

// parameter[index] ×= factor.
class PtclTr_PrmMultiplicator : public PtclTr_FloatPrm {
 public:
  PtclTr_PrmMultiplicator(int index, float factor) : PtclTr_FloatPrm(index), factor(factor) {}
  bool Step(float dt, QVK_Particle& particle) override;
  float factor;
};

// parameter[index] ×= the owner's float, read every step.
class PtclTr_RefMultiplicator : public PtclTr_FloatPrm {
 public:
  PtclTr_RefMultiplicator(int index, const float* value) : PtclTr_FloatPrm(index), value(value) {}
  bool Step(float dt, QVK_Particle& particle) override;
  const float* value;
};

// parameter[index] ×= J, with the particle's own weight of that parameter (index + 6).
class PtclTr_JitterCtrl : public PtclTr_FloatPrm {
 public:
  PtclTr_JitterCtrl(int index, JitterRef jitter) : PtclTr_FloatPrm(index), jitter(jitter) {}
  bool Step(float dt, QVK_Particle& particle) override;
  JitterRef jitter;
};

// parameter[index] ×= graph(normalised age) × J, with the particle's own weight of that parameter.
class PtclTr_TimePrm : public PtclTr_FloatPrm {
 public:
  PtclTr_TimePrm(int index, const JitterGraphPrm* prm) : PtclTr_FloatPrm(index), prm(prm) {}
  bool Step(float dt, QVK_Particle& particle) override;
  const JitterGraphPrm* prm;
};

// A swing's wave value w applied to a parameter: with no offset it adds w x depth; with one it scales the
// parameter by (w - offset) x depth + offset.
inline void ApplySwing(float& value, float wave, float depth, float offset) {
  if (offset == 0.0f) {
    value += wave * depth;
  } else {
    value *= (wave - offset) * depth + offset;
  }
}

// A cosine swing of parameter[index]: phase += frequency × dt; with offset o = 0 it adds
// cos(phase) × depth, otherwise multiplies by (cos(phase) − o) × depth + o.
class PtclTr_Harmonic : public PtclTr_FloatPrm {
 public:
  PtclTr_Harmonic(int index, const QVK_ModulationPrm* block, float offset, float phase)
      : PtclTr_FloatPrm(index),
        block(block),
        offset(offset),
        phase(phase),
        cosinePhase(phase),
        cosine(std::cos(phase)) {}
  // Defined here: the oscillator of the sources calls it for each of a particle's four swings every step.
  bool Step(float dt, QVK_Particle& particle) override {
    phase += block->frequency.result * dt;
    // The cosine is a function of the phase's bits alone: a step that leaves them as they were (a step of
    // 0 s, a frequency of 0) takes the last one instead of computing it again.
    if (std::bit_cast<uint32_t>(phase) != std::bit_cast<uint32_t>(cosinePhase)) {
      cosinePhase = phase;
      cosine = std::cos(phase);
    }
    const float c = cosine;
    const float depth = block->depth.result;
    if (!HasValidIndex()) return true;
    ApplySwing(particle.FloatParam(index), c, depth, offset);
    return true;
  }
  const QVK_ModulationPrm* block;
  float offset;
  float phase;

 private:
  float cosinePhase;  // the phase `cosine` is the cosine of
  float cosine;
};

// A noise swing of parameter[index]: coordinate += frequency × dt, N = the noise record at the
// coordinate; with offset 0 it adds N × depth, otherwise multiplies by (N − o) × depth + o.
class PtclTr_Perlin : public PtclTr_FloatPrm {
 public:
  // A noise record of one octave (persistence 0.5, frequency 1, amplitude 2) whose seed is drawn now
  // (one rand() call).
  PtclTr_Perlin(int index, const QVK_ModulationPrm* block, float offset);
  bool Step(float dt, QVK_Particle& particle) override;
  const QVK_ModulationPrm* block;
  float offset;
  float coordinate = 0.0f;
  DS_SafePtr<PerlinNoiseRecord> noise;
};

// Turns the position about the z axis through a centre at J degrees per second (signed by the
// direction mode); the velocity becomes the radius turned a quarter turn in the sense of motion.
class PtclTr_Circular : public QVK_PtclTransform {
 public:
  PtclTr_Circular(float weight, float sign, const D3DXVECTOR3& centre, JitterRef speed, const int* mode)
      : weight(weight), sign(sign), centre(centre), speed(speed), mode(mode) {}
  bool Step(float dt, QVK_Particle& particle) override;
  float weight;
  float sign;
  D3DXVECTOR3 centre;
  JitterRef speed;
  const int* mode;
};

// Moves the position away from a centre (toward it when the inward flag is 1) at J units per second.
class PtclTr_Radial : public QVK_PtclTransform {
 public:
  PtclTr_Radial(float weight, const D3DXVECTOR3& centre, JitterRef speed, const int* inward)
      : weight(weight), centre(centre), speed(speed), inward(inward) {}
  bool Step(float dt, QVK_Particle& particle) override;
  float weight;
  D3DXVECTOR3 centre;
  JitterRef speed;
  const int* inward;
};

// What the spiral step reads of its motion law at every step.
struct SpiralOwner {
  const SpiralParams* params = nullptr;       // speeds, spiral offset, turn mode, radial direction
  const QVK_VGeom2D* shape = nullptr;         // the emitter shape the particle was born on (may be null)
  const D3DXVECTOR3* centreOffset = nullptr;  // the law's centre offset (may be null)
};

// Sets the velocity to turn about a centre at an angular speed while moving along the radius; the
// kinematic step then moves the particle.
class PtclTr_Spiral : public QVK_PtclTransform {
 public:
  PtclTr_Spiral(float weight, float sign, const SpiralOwner& owner) : weight(weight), sign(sign), owner(owner) {}
  bool Step(float dt, QVK_Particle& particle) override;
  float weight;
  float sign;
  SpiralOwner owner;
};

// Sets the velocity from two 3D noise fields that drift with wall-clock time, plus a drift.
class PtclTr_VelocityField : public QVK_PtclTransform {
 public:
  PtclTr_VelocityField(const VelocityFieldParams* owner, float weight) : owner(owner), weight(weight) {}
  bool Step(float dt, QVK_Particle& particle) override;
  const VelocityFieldParams* owner;
  float weight;
};

// Moves the particle over its shape's (u, v) coordinates by a fixed amount per step, wrapping (or
// dying, in the owner's bounded mode) at the edges of the unit square.
class PtclTr_Loop : public QVK_PtclTransform {
 public:
  PtclTr_Loop(const QVK_VGeom2D* shape, float u, float v, const LoopParams* owner, float weight)
      : shape(shape), u(u), v(v), owner(owner), weight(weight) {}
  bool Step(float dt, QVK_Particle& particle) override;
  const QVK_VGeom2D* shape;
  float u, v;
  const LoopParams* owner;
  float weight;
};

// Sets the particle's colour (bytes 0..255 as floats) from the owner's colour list by the normalised
// age, or by the fixed position when the list's switch is on.
class PtclTr_Color : public QVK_PtclTransform {
 public:
  PtclTr_Color(const ColorListPrm* colours, float fixedPosition)
      : colours(colours), fixedPosition(fixedPosition) {}
  bool Step(float dt, QVK_Particle& particle) override;
  const ColorListPrm* colours;
  float fixedPosition;
};

// Advances the particle's atlas frame at the owner's frame rate, column by column, then row by row;
// at the end of the sheet it starts again in loop mode 1 and dies otherwise.
class PtclTr_TexAtlasAnimation : public QVK_PtclTransform {
 public:
  PtclTr_TexAtlasAnimation(int columns, int rows, const float* frameRate, const int* loopMode)
      : columns(columns), rows(rows), frameRate(frameRate), loopMode(loopMode) {}
  bool Step(float dt, QVK_Particle& particle) override;
  int columns, rows;
  const float* frameRate;
  const int* loopMode;
  float accumulated = 0.0f;
};

// Runs the particle along a sampled path at J units per second; dies at the path's end.
class PtclTr_PathTracker : public QVK_PtclTransform {
 public:
  PtclTr_PathTracker(const DS_SafePtr<PathCursor>& cursor, JitterRef speed, float weight)
      : cursor(cursor), speed(speed), weight(weight) {}
  bool Step(float dt, QVK_Particle& particle) override;
  DS_SafePtr<PathCursor> cursor;
  JitterRef speed;
  float weight;
};

// The particle's rotation: a start angle (start + r × range degrees), spinning at J in spin mode 2,
// aligned with the motion in spin mode 1, then turned with the parent.
class PtclTr_StandardSpin : public QVK_PtclTransform {
 public:
  PtclTr_StandardSpin(const GeometryCurveParams* settings, float startRandom, float weight, float sign)
      : settings(settings), startRandom(startRandom), weight(weight), sign(sign) {}
  bool Step(float dt, QVK_Particle& particle) override;
  const GeometryCurveParams* settings;
  float startRandom;
  float weight;
  float accumulated = 0.0f;
  float sign;

 private:
  // The cosine and sine of the last angle turned by (a step of 0 s turns by the same angle again).
  bool turnKnown = false;
  float turnAngle = 0.0f, turnCosine = 1.0f, turnSine = 0.0f;
};

// What the anchor's orientation step reads: the turn sense (0 or 1), the speed (a raw value of 0
// means no turning; its float in radians per second) and the base angle.
struct OrientationSettings {
  const int* reverse = nullptr;
  const UINTSclaleTo<float>* speed = nullptr;
  const QVK_SmartAngle* angle = nullptr;
};

// The rotation about z by the accumulated turn minus the base angle.
class PtclTr_Orientation : public QVK_PtclTransform {
 public:
  explicit PtclTr_Orientation(const OrientationSettings& settings) : settings(settings) {}
  bool Step(float dt, QVK_Particle& particle) override;
  void Init(QVK_Particle& particle) override { accumulated = 0.0f; }
  OrientationSettings settings;
  float accumulated = 0.0f;
};

// The turn of a picture node's rotation effect: the particle's rotation matrix is multiplied on the
// right by a rotation about z by −(value + jitter × (2r − 1)) (radians), r being the instance's random
// number.
void ApplyRotationEffect(QVK_Particle& particle, float value, float jitter, float r);
