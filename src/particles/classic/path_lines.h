#pragma once
// Lines along a B-spline path: a ribbon drawn between a tail distance and a head distance along the
// sampled path, with a head sprite (one particle drawn with the controller's particle appearance) that
// rides at the head.
//
// QVK_LineCtrl holds the path, the line appearance with its offscreen surface, the head offsets and
// the samples (100 per span, from the last control point to the first while `reverse` is set).
// QVK_StaticLineCtrl adds the width and opacity profiles, the head particle and the ribbon builder.
// QVK_GrovingLine grows along its path as its time line fades in; QVK_SlidingLine runs a segment of
// fixed length along it in each showing period.
//
// Records (nested; only the two concrete classes are registered):
//   "QVK_GrovingLine", u32 version (written 2): tail width envelope, tail opacity envelope (4 raws
//     each); v2+: int retract; then the static record.
//   "QVK_SlidingLine", u32 version (written 1): uint segment length, int mode; then the static record.
//   "QVK_StaticLineCtrl", u32 version (1): width raw (notify), width envelope, opacity envelope; then
//   "QVK_LineCtrl", u32 version (written 2): u32 n and n B-spline points, int show particles, int
//     appearance version, wide line shape name, line appearance, float head offset across, float head
//     offset along, v1: an int (ignored); then the "QVK_ParticleSystemCtrl" record. After a version 1
//     record the line and particle appearances exchange their contents.
#include <cstdint>
#include <memory>

#include "core/media_param.h"
#include "geometry/curve.h"
#include "particles/kernel/routines.h"
#include "particles/classic/line_ribbon.h"
#include "particles/classic/particle_system_ctrl.h"

// An age controller that counts seconds and never ends: the head sprite's age over the line's run.
class IPR_HeadAge : public IPR_ConstantAge {
 public:
  explicit IPR_HeadAge(float lifetime) : IPR_ConstantAge(lifetime) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;
};

class QVK_LineCtrl : public QVK_ParticleSystemCtrl {
 public:
  static constexpr int kSamplesPerSpan = 100;

  QVK_LineCtrl() = default;
  // Shares the path's points; the surface starts empty.
  QVK_LineCtrl(const QVK_LineCtrl& other);

  int GetKind() override { return 9; }
  int GetGlowPassCount() override;
  void Attach(QVK_ParticleSystemMech* object) override;
  // The line into layer 0, then (when shown) the head sprite from layer 1.
  void Render(DS_2D_Light& renderer, int& captures) override;

  // Samples the path (reversed while `reverse` is set); the line's length follows.
  void RebuildSamples();
  float Length() const { return path.totalLength; }

  void ReadLineBody(DS_IOF_Archive& archive);

  SplinePath path;
  MediaParamT<int> showParticles;
  ParticleAppearance lineAppearance;
  QVK_PrerenderSurface lineSurface;
  QVK_MediaFloat headAcross;
  QVK_MediaFloat headAlong;
  bool reverse = false;
  PathSamples samples;
};

class QVK_StaticLineCtrl : public QVK_LineCtrl {
 public:
  QVK_StaticLineCtrl() = default;
  QVK_StaticLineCtrl(const QVK_StaticLineCtrl& other);

  // The line's pictures are stretched whatever its record's flags say.
  static constexpr uint32_t kLineFlags = ParticleAppearance::kDefaultFilter;

  void Attach(QVK_ParticleSystemMech* object) override;
  // The particles' pictures, then the line's (with kLineFlags).
  void NotePictures() const override;
  // The clocks only: the subclasses build the ribbon.
  void Advance(float time) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  RoutineParticleList EmitParticles(float) override { return {}; }

  // Width and opacity (0..255) of the line at distance x behind the head; constant here.
  virtual float GetWidthAt(float x);
  virtual float GetOpacityAt(float x);

  // The ribbon from distance `from` to `to` into layer 0, and the head sprite into layer 1.
  void BuildPathRibbon(float from, float to);
  // Quads of the ribbon from `from` over the visible length: 1 plus the sample boundaries it crosses;
  // 0 with fewer than 2 samples or nothing visible.
  int RibbonQuadCount(float from, float visible) const;
  // Writes the ribbon's `quads` quads (RibbonQuadCount) into `out` and returns its head point.
  LineRibbonPoint WriteRibbon(float from, float visible, int quads, ParticleVertex24* out);
  // Puts the head sprite at the head point, moved by the head offsets.
  void PlaceHead(const LineRibbonPoint& head);
  // A new life for the head sprite: routines cleared, an age controller of `lifetime`, the appearance's
  // set-up, age 0.
  void RestartHead(float lifetime);

  void ReadStaticBody(DS_IOF_Archive& archive);

  LineWidthBlock width;
  QuadScaleBlock opacityEnvelope;
  RoutineParticleList head;
};

class QVK_GrovingLine : public QVK_StaticLineCtrl {
 public:
  QVK_GrovingLine() = default;
  QVK_GrovingLine(const QVK_GrovingLine&) = default;

  void Advance(float time) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  float GetWidthAt(float x) override;
  float GetOpacityAt(float x) override;

  // The visible span for head distance h: (0, h), or (L - h, L) while withdrawing from the tail.
  void VisibleSpan(float h, int state, float* from, float* to) const;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QuadScaleBlock tailWidthEnvelope;
  QuadScaleBlock tailOpacityEnvelope;
  MediaParamT<int> retract;
  float headDistance = 0.0f;
  int lastState = 1;
};

class QVK_SlidingLine : public QVK_StaticLineCtrl {
 public:
  QVK_SlidingLine() = default;
  QVK_SlidingLine(const QVK_SlidingLine&) = default;

  void Advance(float time) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  float GetWidthAt(float x) override;
  float GetOpacityAt(float x) override;

  // Head and tail distances at phase p of the showing period.
  void Span(float phase, float* tail, float* headAt) const;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> segmentLength;
  MediaParamT<int> mode;
  bool armed = false;
};
