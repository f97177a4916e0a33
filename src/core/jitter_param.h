#pragma once
// A value with a random variation: the value and a jitter percentage whose factor is
// 1 − percent/100 (1.0 for no jitter, 0.0 for 100 percent). With a per-particle weight w in [0, 1]
// the value in use is value × (f + (1 − f) × w), f being the jitter factor (see JitterPair::At).
#include "core/archive.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"

// The value member (scale 1) with its jitter member (scale −0.01, offset 1), as one parameter kind.
class QVK_JitterParam : public UINTSclaleTo<float> {
 public:
  QVK_JitterParam() { jitter.Configure(-0.01f, 1.0f, 0); }

  UINTSclaleTo<float> jitter;
};

// The same two members as a plain pair, held by value or shared through DS_SafePtr<JitterPair>.
class JitterPair {
 public:
  JitterPair() { jitter.Configure(-0.01f, 1.0f, 0); }
  JitterPair(const JitterPair&) = default;
  JitterPair& operator=(const JitterPair&) = default;
  // Virtual so that a shared handle may hold an AngleJitterPair.
  virtual ~JitterPair() = default;

  // value × (f + (1 − f) × weight), the value with its variation for a weight in [0, 1].
  float At(float weight) const { return value.result * (jitter.result + (1.0f - jitter.result) * weight); }

  UINTSclaleTo<float> value;
  UINTSclaleTo<float> jitter;
};

// A pair of angles: value and jitter both stored in degrees and used in radians.
class AngleJitterPair : public JitterPair {
 public:
  AngleJitterPair() {
    value.Configure(QVK_Angle::kDegreesToRadians, 0.0f, value.value);
    jitter.Configure(QVK_Angle::kDegreesToRadians, 0.0f, jitter.value);
  }
};

// A shared integer parameter (a direction mode) with a sign of its own: +1 when the rand() drawn
// at construction is even, −1 when it is odd. Copies share the parameter and draw their own sign.
class RandomSignParam {
 public:
  RandomSignParam();
  RandomSignParam(const RandomSignParam& other);
  RandomSignParam& operator=(const RandomSignParam& other);

  DS_SafePtr<MediaParamT<int>> param;
  float sign = 1.0f;
};

// The value raw and the jitter raw (ReadUInt each). Each is assigned by the reader rule and then
// announced once more whether or not it changed.
void ReadJitterParam(DS_IOF_Archive& archive, QVK_JitterParam& param);
// The value raw and the jitter raw, each assigned by the reader rule.
void ReadJitterPair(DS_IOF_Archive& archive, JitterPair& pair);
// The same into a shared pair: an empty handle first receives a new pair (an AngleJitterPair for
// the angle form); a pair already held is reused, so its listeners stay attached.
void ReadJitterPair(DS_IOF_Archive& archive, DS_SafePtr<JitterPair>& pair);
void ReadAngleJitterPair(DS_IOF_Archive& archive, DS_SafePtr<JitterPair>& pair);
void ReadAngleJitterPair(DS_IOF_Archive& archive, DS_SafePtr<AngleJitterPair>& pair);
// An int stored directly (no notification) into a shared parameter, created when the handle is empty.
void ReadSharedIntParam(DS_IOF_Archive& archive, DS_SafePtr<MediaParamT<int>>& param);
