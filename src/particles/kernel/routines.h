#pragma once
// The routines of classic particles (QVK_RoutineParticle): life, path, motion, colour and modulation
// routines, and the region conditions and actions of the interaction routine. The classic controllers
// build them when they emit a particle; each routine belongs to one particle and reads its owner's
// parameters through plain pointers.
#include <list>

#include "core/colour_param.h"
#include "core/media_quad.h"
#include "core/safe_ptr.h"
#include "geometry/path_sample.h"
#include "particles/kernel/modulation.h"
#include "particles/kernel/routine_particle.h"

class SplinePath;

// Ages the particle by dt; alive while the age is at most the lifetime.
class IPR_ConstantAge : public InnerParticleRoutine {
 public:
  explicit IPR_ConstantAge(float lifetime) : lifetime(lifetime) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  const IPR_ConstantAge* AsConstantAge() const override { return this; }
  virtual float GetLifetime() const { return lifetime; }
  float lifetime;
};

// The age counts distance: age += speed × dt; alive while it is at most the lifetime.
class IPR_ConstDistance : public IPR_ConstantAge {
 public:
  IPR_ConstDistance(float lifetime, const float* speed) : IPR_ConstantAge(lifetime), speed(speed) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  const float* speed;
};

// A distance limit equal to the length of the owner's path.
class IPR_ConstPath : public IPR_ConstDistance {
 public:
  IPR_ConstPath(const float* speed, const SplinePath* path) : IPR_ConstDistance(0.0f, speed), path(path) {}
  float GetLifetime() const override;
  const SplinePath* path;
};

// Runs the particle along a path with a sideways offset (multiplier 6 × side value × the owner's
// offset); the age counts the distance; dies at the path's end.
class IPR_PathTracker : public IPR_ConstantAge {
 public:
  IPR_PathTracker(float lifetime, const unsigned int* sidewaysOffset, const DS_SafePtr<PathCursor>& cursor,
                  const float* speed, float factor)
      : IPR_ConstantAge(lifetime), sidewaysOffset(sidewaysOffset), cursor(cursor), speed(speed), factor(factor) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  // The path's length: the end distance of sample n − 2; 0 with fewer than two samples.
  float GetLifetime() const override;
  const unsigned int* sidewaysOffset;
  DS_SafePtr<PathCursor> cursor;
  const float* speed;
  float factor;
};

// Places the particle at the distance its age gives, with the sideways offset; records the segment.
class IPR_PathPoint : public InnerParticleRoutine {
 public:
  IPR_PathPoint(const unsigned int* sidewaysOffset, const DS_SafePtr<PathCursor>& cursor)
      : sidewaysOffset(sidewaysOffset), cursor(cursor) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  const unsigned int* sidewaysOffset;
  DS_SafePtr<PathCursor> cursor;
};

// Places the particle on the sample its segment index names (clamped to the samples), with the
// sideways offset; dies with fewer than two samples.
class IPR_IndexedPathPoint : public InnerParticleRoutine {
 public:
  IPR_IndexedPathPoint(const unsigned int* sidewaysOffset, const DS_SafePtr<PathSamples>& samples)
      : sidewaysOffset(sidewaysOffset), samples(samples) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  const unsigned int* sidewaysOffset;
  DS_SafePtr<PathSamples> samples;
};

// a = constant + step acceleration; position += v dt + a dt² / 2; v += a dt.
class IPR_Kinematic : public InnerParticleRoutine {
 public:
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
};

// Drag: step acceleration −= k × velocity.
class IPR_AirResist : public InnerParticleRoutine {
 public:
  explicit IPR_AirResist(float k) : k(k) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  float k;
};

// Wind: step acceleration += (wind − velocity) × k.
class IPR_Wind : public InnerParticleRoutine {
 public:
  IPR_Wind(const D3DXVECTOR3& wind, float k) : wind(wind), k(k) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  D3DXVECTOR3 wind;
  float k;
};

// Sets the particle's COLORREF from the owner's colour list: mode 0 the first colour, mode 1 a blend
// of the first two, other modes the nearest entry; by the fixed position when the list's switch is on,
// else by the age over the controller's lifetime.
class IPR_Color : public InnerParticleRoutine {
 public:
  IPR_Color(const ColorListPrm* colours, float fixedPosition) : colours(colours), fixedPosition(fixedPosition) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  const ColorListPrm* colours;
  float fixedPosition;
};

// A routine that changes one float parameter of the particle, by index.
class FloatParamRoutine : public InnerParticleRoutine {
 public:
  explicit FloatParamRoutine(int index) : index(index) {}
  int index;
};

// Base of the harmonic and noise routines.
class OscilationRoutine : public FloatParamRoutine {
 public:
  using FloatParamRoutine::FloatParamRoutine;
};

// Adds a limited amount to a float parameter at a rate per unit of age.
class IPR_Increment : public FloatParamRoutine {
 public:
  IPR_Increment(int index, float startAge, float amount, float rate)
      : FloatParamRoutine(index), lastAge(startAge), remaining(amount), rate(rate) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  float lastAge;
  float remaining;
  float rate;
};

// Multiplies multiplier[index] by a factor that runs from the start factor to the end factor between
// two ages.
class IPR_IncrementM : public FloatParamRoutine {
 public:
  IPR_IncrementM(int index, float startFactor, float endFactor, float startAge, float endAge)
      : FloatParamRoutine(index),
        startFactor(startFactor),
        endFactor(endFactor),
        startAge(startAge),
        endAge(endAge) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  float startFactor, endFactor, startAge, endAge;
};

// multiplier[index] ×= cos(age × frequency + phase) × depth + offset.
class IPR_Harmonic : public OscilationRoutine {
 public:
  IPR_Harmonic(int index, float phase, float offset, float frequency, float depth)
      : OscilationRoutine(index), phase(phase), offset(offset), frequency(frequency), depth(depth) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  float phase, offset, frequency, depth;
};

// multiplier[index] ×= N + offset, N the noise record at a coordinate that grows by dt.
class IPR_Perlin : public OscilationRoutine {
 public:
  // Coordinate 0; a noise record of three octaves (persistence 0.5, frequency f, amplitude A × 0.5)
  // whose seed is drawn now (one rand() call); then applies itself once with dt 0.
  IPR_Perlin(int index, float frequency, QVK_RoutineParticle& particle, float amplitude, float offset);
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  float coordinate = 0.0f;
  float offset;
  DS_SafePtr<PerlinNoiseRecord> noise;
};

// A region test on a classic particle's placed position.
class RoutineCondition {
 public:
  virtual ~RoutineCondition() = default;
  virtual bool Test(float dt, QVK_RoutineParticle& particle) = 0;
};

// What happens to a particle whose condition held; false means the particle dies.
class RoutineAction {
 public:
  virtual ~RoutineAction() = default;
  virtual bool Perform(QVK_RoutineParticle& particle, DS_SafePtr<QVK_RoutineParticle>* result) = 0;
};

// True on the side a·x + b·y + c < 0 of a line.
class PRC_CrossLine : public RoutineCondition {
 public:
  PRC_CrossLine(float a, float b, float c) : a(a), b(b), c(c) {}
  // The line through p and q, with the negative side on the right of p → q (y up).
  static PRC_CrossLine Through(const D3DXVECTOR3& p, const D3DXVECTOR3& q);
  bool Test(float dt, QVK_RoutineParticle& particle) override;
  float a, b, c;
};

// True as soon as one of its conditions is true; false for none.
class PRC_OR : public RoutineCondition {
 public:
  // Throws std::length_error("list too long") at the list's maximum size.
  void AddCondition(const DS_SafePtr<RoutineCondition>& condition);
  bool Test(float dt, QVK_RoutineParticle& particle) override;
  std::list<DS_SafePtr<RoutineCondition>> conditions;
};

// True outside a quad: four half planes, one per edge, counter-clockwise.
class PRC_CrossQuad : public PRC_OR {
 public:
  explicit PRC_CrossQuad(const MediaQuad& quad);
};

// The particle dies.
class PRA_Die : public RoutineAction {
 public:
  bool Perform(QVK_RoutineParticle& particle, DS_SafePtr<QVK_RoutineParticle>* result) override { return false; }
};

// When the condition holds, the action decides; otherwise the particle lives.
class IPR_InteractionRoutine : public InnerParticleRoutine {
 public:
  IPR_InteractionRoutine() = default;
  IPR_InteractionRoutine(const DS_SafePtr<RoutineCondition>& condition, const DS_SafePtr<RoutineAction>& action)
      : condition(condition), action(action) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
  // Takes ownership of `c` and replaces the condition.
  void SetCondition(RoutineCondition* c) { condition = DS_SafePtr<RoutineCondition>(c); }
  DS_SafePtr<RoutineCondition> condition;
  DS_SafePtr<RoutineAction> action;
};
