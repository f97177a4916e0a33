#pragma once
// Typing effects: how one letter of a particle text looks while it is typed in (direction 0) or out
// (direction 1), for a progress p from 0 (absent) to 1 (present). The text physics holds one for
// appearing and one for disappearing; the letter steps advance p at 1 / duration per second.
//
//   QVK_PtclSys_TextEffect            the base of text effects
//   QVK_PtclSys_TxtTypeEffect         the base of typing effects: the duration
//   QVK_PtclSys_TxtTypeEffect_Fade    opacity x= p
//   QVK_PtclSys_TxtTypeEffectSmooth   the ramp of the three below: opacity x= p / fraction while p is
//                                     within the fraction
//   QVK_PtclSys_TxtTypeEffect_Slide   slides the letter in against the slide direction and out along it
//   QVK_PtclSys_TxtTypeEffect_Fly     flies it in from (and out to) a heading per letter, turning it
//                                     about its pivot
//   QVK_PtclSys_TxtTypeEffect_Zoom    scales it from the start scale up to 1 about its pivot
//
// A letter's first and second random numbers are its size and opacity weights (float parameters 7 and
// 8), drawn when it was made. The letter's offsets go into its translation offset and its turns and
// scales into its effect matrix, both reset at every step.
//
// Records (class name, u32 version, fields, then the base record):
//   TextEffect (v1): none.   TxtTypeEffect (v1): u32 duration raw; TextEffect.   Fade (v1): TxtTypeEffect.
//   Slide (v2): u32 angle raw, u32 distance; v1 also u32 smooth fraction raw; TxtTypeEffect.
//   Fly (v1): u32 angle raw, u32 spread raw, u32 distance, u32 turn raw, i32 turn mode; TxtTypeEffect.
//   Zoom (v1): u32 start raw, u32 pivot x raw, u32 pivot y raw, i32 zoom x, i32 zoom y; TxtTypeEffect.
#include <cstdint>

#include "core/angle_param.h"
#include "core/iof_item.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "particles/kernel/curve_transforms.h"
#include "particles/kernel/particle.h"

class DS_IOF_Archive;
class QVK_TextEffectVisitor;

class QVK_PtclSys_TextEffect : public QVK_IOF_Item {};

class QVK_PtclSys_TxtTypeEffect : public QVK_PtclSys_TextEffect, public PtclTypingEffect {
 public:
  // The class name.
  virtual const char* GetTypeName() const = 0;
  // Hands the effect to its own operation of an editor visitor; nothing in the player visits them.
  virtual bool Accept(QVK_TextEffectVisitor& visitor) { return false; }
  // Shapes the letter for progress p and the direction; true.
  virtual bool Apply(QVK_Particle& letter, float p, int direction) = 0;

  float TypingFadeTime() const override { return duration.result; }
  void ApplyTyping(QVK_Particle& letter, float progress, int direction) override {
    Apply(letter, progress, direction);
  }

  // The TxtTypeEffect record (header, the duration, the TextEffect record).
  void ReadTypeEffectRecord(DS_IOF_Archive& archive);

  TimeParam duration;  // seconds; 0 switches at once
};

class QVK_PtclSys_TxtTypeEffect_Fade : public QVK_PtclSys_TxtTypeEffect {
 public:
  const char* GetTypeName() const override { return "QVK_PtclSys_TxtTypeEffect_Fade"; }
  bool Apply(QVK_Particle& letter, float p, int direction) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadTypeEffectRecord(archive); }
};

class QVK_PtclSys_TxtTypeEffectSmooth : public QVK_PtclSys_TxtTypeEffect {
 public:
  QVK_PtclSys_TxtTypeEffectSmooth();
  // The opacity ramp.
  void Ramp(QVK_Particle& letter, float p) const;

  UINTSclaleTo<float> smoothFraction;  // scale 0.01, raw 50
};

class QVK_PtclSys_TxtTypeEffect_Slide : public QVK_PtclSys_TxtTypeEffectSmooth {
 public:
  QVK_PtclSys_TxtTypeEffect_Slide();
  const char* GetTypeName() const override { return "QVK_PtclSys_TxtTypeEffect_Slide"; }
  bool Apply(QVK_Particle& letter, float p, int direction) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_SmartAngle slideAngle;  // 180 degrees
  MediaParamT<unsigned int> slideDistance{100};
};

class QVK_PtclSys_TxtTypeEffect_Fly : public QVK_PtclSys_TxtTypeEffectSmooth {
 public:
  QVK_PtclSys_TxtTypeEffect_Fly();
  const char* GetTypeName() const override { return "QVK_PtclSys_TxtTypeEffect_Fly"; }
  bool Apply(QVK_Particle& letter, float p, int direction) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_Angle flyAngle;   // 90 degrees
  QVK_Angle flySpread;  // 360 degrees
  MediaParamT<unsigned int> flyDistance{100};
  UINTSclaleTo<float> flyTurn;  // scale 4, raw 100: 400 degrees at progress 0
  MediaParamT<int> turnMode{2};
};

class QVK_PtclSys_TxtTypeEffect_Zoom : public QVK_PtclSys_TxtTypeEffectSmooth {
 public:
  QVK_PtclSys_TxtTypeEffect_Zoom();
  const char* GetTypeName() const override { return "QVK_PtclSys_TxtTypeEffect_Zoom"; }
  bool Apply(QVK_Particle& letter, float p, int direction) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  UINTSclaleTo<float> zoomStart;  // scale 0.01, raw 10
  UINTSclaleTo<float> pivotX;     // scale 0.01, raw 50: a fraction of the letter's width
  UINTSclaleTo<float> pivotY;     // scale 0.01, raw 25: a fraction of the line metric
  MediaParamT<int> zoomX{1};
  MediaParamT<int> zoomY{1};
};
