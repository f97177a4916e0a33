#pragma once
// The transforms that the track, swarm, flow and text physics attach to their particles: followers
// along a curve (plain and in perspective), the swarm's wandering flight, the flow through a shape,
// the typing of text letters and the crawl of letters along a shape; with the random ring point and
// the (empty) registry of origin handles those physics share.
//
// Each transform reads its owner's parameters through the small owner structs below, which the
// physics fill with pointers to their own parameters; the values are read at every step.
#include <map>
#include <memory>

#include "core/class_registry.h"
#include "core/param_groups.h"
#include "core/safe_ptr.h"
#include "core/string_helpers.h"
#include "particles/kernel/particle.h"
#include "particles/kernel/transforms.h"

class QVK_VGeom2D;
class QVK_VGeom2D_Curve;
class QVK_SmartTiming;

// Where a transform finds its owner's shape: through the owner's shape handle (a replaced shape is
// seen at once) or a fixed shape. Either may be absent.
template <class Shape>
class ShapeRef {
 public:
  ShapeRef() = default;
  explicit ShapeRef(const DS_SafePtr<Shape>* handle) : handle_(handle) {}
  explicit ShapeRef(const Shape* fixed) : fixed_(fixed) {}
  const Shape* Get() const { return handle_ ? handle_->Get() : fixed_; }

 private:
  const DS_SafePtr<Shape>* handle_ = nullptr;
  const Shape* fixed_ = nullptr;
};

// A follower's motion settings: speed along the curve (units per second), ping-pong switch
// (non-zero: there and back), easing mode (1 sine, 2 quadratic, 3 smoothstep, 4 smootherstep, else
// linear) and orientation mode (1 turn with the curve, 2 mirror in x, 3 mirror in y, else none).
struct FollowMotion {
  const float* speed = nullptr;
  const int* pingPong = nullptr;
  const int* easing = nullptr;
  const int* orientation = nullptr;

  static FollowMotion Of(const TrackStepParams& p) {
    return {&p.trackSpeed.result, &p.pingPong.value, &p.easing.value, &p.orientation.value};
  }
};

// A follower's pauses at the ends of a pass (seconds) and whether it hides during each.
struct FollowPauses {
  const float* startPause = nullptr;
  const float* endPause = nullptr;
  const int* hideDuringStart = nullptr;
  const int* hideDuringEnd = nullptr;
};

// A perspective follower's depth D, manual switch and position, and reverse switch.
struct FollowPerspective {
  const float* depth = nullptr;
  const int* manual = nullptr;
  const float* manualPosition = nullptr;
  const int* reversed = nullptr;
};

// Moves a particle along a curve shape in passes, with pauses at the ends, ping-pong travel, easing
// and orientation. The particle's normalised age holds the pass count with its fraction.
class PtclTr_FollowCurve : public QVK_PtclTransform {
 public:
  // Phases of `state`.
  static constexpr int kStartPause = 0, kEndPause = 1, kMoving = 2;

  PtclTr_FollowCurve(ShapeRef<QVK_VGeom2D_Curve> curve, const FollowMotion& motion, const FollowPauses& pauses);
  bool Step(float dt, QVK_Particle& particle) override;

  // The pass timing: the eased progress u in [0, 1] after a step of dt.
  float Timing(float dt, QVK_Particle& particle);
  // Multiplies the particle's rotation matrix by the orientation for a curve direction.
  void Orient(D3DXVECTOR3 direction, QVK_Particle& particle) const;
  // The easing of progress f by mode.
  static float Ease(int mode, float f);

  ShapeRef<QVK_VGeom2D_Curve> curve;  // the curve whose length times the passes
  FollowMotion motion;
  FollowPauses pauses;
  float travelled = 0.0f;
  bool backward = false;
  int state = kStartPause;  // a negative state: no pauses at all
  float timer;
};

// The follower's timing mapped onto a track as a straight path receding into depth: the particle
// shrinks and slows down as it goes. The base's curve times the passes; `track` places the particle.
class PtclTr_PerspectivePath : public PtclTr_FollowCurve {
 public:
  PtclTr_PerspectivePath(ShapeRef<QVK_VGeom2D_Curve> timingCurve, ShapeRef<QVK_VGeom2D_Curve> track,
                         const FollowMotion& motion, const FollowPauses& pauses,
                         const FollowPerspective& perspective)
      : PtclTr_FollowCurve(timingCurve, motion, pauses), perspective(perspective), track(track) {}
  bool Step(float dt, QVK_Particle& particle) override;

  FollowPerspective perspective;
  ShapeRef<QVK_VGeom2D_Curve> track;
};

// A vector of length 75 + 25 × r1 in the XY plane, turned about z by −360 × r2 degrees (two draws):
// a random point of the ring between radius 75 and 100.
D3DXVECTOR3 RandomRingPoint();

// A swarm particle's flight: it wanders between random headings while inside its shape and steers
// back toward the shape's centre once it has left.
class PtclTr_RandomFly : public QVK_PtclTransform {
 public:
  // `velocity` is the start velocity and `retargetTimer` the time to the first new heading, both
  // drawn by the owner; the particle starts inside with no steering.
  PtclTr_RandomFly(ShapeRef<QVK_VGeom2D> shape, const FlowParams* owner, const D3DXVECTOR3& velocity,
                   float retargetTimer)
      : shape(shape), owner(owner), velocity(velocity), retargetTimer(retargetTimer) {}
  bool Step(float dt, QVK_Particle& particle) override;

  ShapeRef<QVK_VGeom2D> shape;
  const FlowParams* owner;  // travel and vertical scales, heading rate, steering time
  D3DXVECTOR3 velocity;
  D3DXVECTOR3 steer{0.0f, 0.0f, 0.0f};
  float steerTimer = 0.0f;
  float retargetTimer;
  bool inside = true;
};

// The flow settings: a turn (4x4 matrix, usually the flow direction's rotation), the spread as a
// fraction of a full turn, and the speed with its jitter.
struct FlowDrive {
  const D3DXMATRIX* matrix = nullptr;
  const float* spread = nullptr;
  JitterRef speed;
};

// Streams a particle through its shape at a fixed heading; a particle that leaves the shape re-enters
// at the upstream border.
class PtclTr_Flow : public QVK_PtclTransform {
 public:
  // `weight` jitters the speed, `random` the heading within the spread (both drawn by the owner).
  PtclTr_Flow(ShapeRef<QVK_VGeom2D> shape, const FlowDrive& owner, float weight, float random)
      : shape(shape), owner(owner), weight(weight), random(random) {}
  bool Step(float dt, QVK_Particle& particle) override;

  ShapeRef<QVK_VGeom2D> shape;
  FlowDrive owner;
  float weight;
  float random;
};

// A typing effect as the letter steps see it: its fade time in seconds and its shaping of a letter
// for a progress 0..1 and a direction (0 appearing, 1 disappearing). The typing effects implement it.
class PtclTypingEffect {
 public:
  virtual ~PtclTypingEffect() = default;
  virtual float TypingFadeTime() const = 0;
  virtual void ApplyTyping(QVK_Particle& letter, float progress, int direction) = 0;
};

// Where a letter step finds its typing effect at every step: a handle of the owner's (read through,
// so a replaced effect is seen at once); empty when there is none.
class TypingEffectRef {
 public:
  TypingEffectRef() = default;
  template <class Effect>
  static TypingEffectRef Of(const DS_SafePtr<Effect>* handle) {
    TypingEffectRef ref;
    ref.slot_ = handle;
    ref.read_ = [](const void* slot) -> PtclTypingEffect* {
      return static_cast<const DS_SafePtr<Effect>*>(slot)->Get();
    };
    return ref;
  }
  PtclTypingEffect* Get() const { return read_ ? read_(slot_) : nullptr; }

 private:
  const void* slot_ = nullptr;
  PtclTypingEffect* (*read_)(const void*) = nullptr;
};

// What a letter's typing step reads of its text: the bound timing, whose current time line gives
// the state (0 shown, 1 hidden, 2 fading in, 3 fading out) and the alpha, and the typing effect.
struct TxtTypingOwner {
  const QVK_SmartTiming* timing = nullptr;
  TypingEffectRef effect;
};

// Reveals a hidden letter once the time line's alpha passes its threshold while the text is shown or
// fading in, then runs its appear progress up to 1 (or follows the alpha for a negative threshold).
class TxtAppear : public QVK_PtclTransform {
 public:
  TxtAppear(const TxtTypingOwner& owner, float threshold) : owner(owner), threshold(threshold) {}
  bool Step(float dt, QVK_Particle& particle) override;
  TxtTypingOwner owner;
  float threshold;
};

// Hides a letter once the alpha falls to its threshold while the text is hidden or fading out, then
// runs its progress down to 0 (or follows the alpha for a threshold above 1).
class TxtDisappear : public QVK_PtclTransform {
 public:
  TxtDisappear(const TxtTypingOwner& owner, float threshold) : owner(owner), threshold(threshold) {}
  bool Step(float dt, QVK_Particle& particle) override;
  TxtTypingOwner owner;
  float threshold;
};

// The crawl settings: scroll position of the text, wrap switch (the continuous crawl), wrap mode (0
// or 1, the crawl direction) and the gap between repeats.
struct CrawlOwner {
  const float* scroll = nullptr;
  const bool* wrap = nullptr;
  const int* wrapMode = nullptr;
  const float* gap = nullptr;
};

// Places one letter of a crawling text along its shape, turned with the shape and clipped at its
// ends.
class PtclTr_CrawlingText : public QVK_PtclTransform {
 public:
  PtclTr_CrawlingText(ShapeRef<QVK_VGeom2D> curve, const CrawlOwner& crawl, float letterOffset, float baseline,
                      float baselineReference, float width, float minLength)
      : curve(curve),
        crawl(crawl),
        letterOffset(letterOffset),
        baseline(baseline),
        baselineReference(baselineReference),
        width(width),
        minLength(minLength) {}
  bool Step(float dt, QVK_Particle& particle) override;

  // The length the crawl runs along: the shape's extent along u at 0, or a curve's length when the
  // shape has no such extent; 0 when neither is known.
  static float CrawlLength(const QVK_VGeom2D& shape);

  ShapeRef<QVK_VGeom2D> curve;
  CrawlOwner crawl;
  float letterOffset;
  float baseline;
  float baselineReference;
  float width;
  float minLength;
};

// The origin handles of particle physics: a process-wide map from class name to reader that nothing
// fills, so every lookup by name yields null.
class PtclSysOriginUI {
 public:
  using RegistryFamilyRoot = PtclSysOriginUI;
  virtual ~PtclSysOriginUI() = default;
};
FamilyRegistryT<PtclSysOriginUI>& GetPtclSysOriginUIRegistry();
// Looks the widened name up; the reader's default object, or null.
std::unique_ptr<PtclSysOriginUI> CreatePtclSysOriginUIByName(const char* name);
