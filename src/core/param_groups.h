#pragma once
// Fixed groups of parameters that shapes, physics, motion laws and effects share: the same members
// with the same scales, defaults and record layout. Scaled members get their defaults through
// UINTSclaleTo::Configure (scale and offset, then the raw value with a notification when it is not
// 0); plain members are built with their default (the undo snapshot follows, nobody is told).
// Records shorter than their layout leave the remaining members as they were.
#include <array>

#include "core/angle_param.h"
#include "core/jitter_param.h"
#include "core/noise.h"
#include "core/scaled_param.h"
#include "platform/math/d3dx_math.h"

class DS_IOF_Archive;

// An envelope over a normalised age: grow until, shrink from, start scale, end scale.
struct QuadScaleBlock {
  QuadScaleBlock();
  // Copies the four raw values, each only when it differs (then with a notification); scales and
  // offsets stay.
  void Assign(const QuadScaleBlock& other);

  UINTSclaleTo<float> growUntil;
  UINTSclaleTo<float> shrinkFrom;
  UINTSclaleTo<float> startScale;
  UINTSclaleTo<float> endScale;
};

// An age envelope of seven values: m1 the fade-in end, m2 the fade-out start, m4 the start factor,
// m5 the end factor, m6 the value (m0 and m3 are stored and not used).
struct SevenScalePrm {
  SevenScalePrm();

  int version = 1;
  std::array<UINTSclaleTo<float>, 7> m;
};

// The spiral shape's parameters.
struct AnglePrmBlock {
  AnglePrmBlock();

  QVK_SmartAngle rotation;
  QVK_Angle armWidth;
  MediaParamT<unsigned int> arms{3};
  MediaParamT<int> turnSense;
  UINTSclaleTo<float> twist;
};

// A time function of the wave effects: kind (1 octave noise, else cosine), frequency, amplitude and
// a third value that is stored only.
struct TimeFuncParams {
  TimeFuncParams();

  MediaParamT<int> kind;
  UINTSclaleTo<float> frequency;
  UINTSclaleTo<float> amplitude;
  UINTSclaleTo<float> third;
};

// The spin of curve particles: direction mode, speed, spin mode and start angle (whose second
// member is a plain angle jitter in degrees).
struct GeometryCurveParams {
  GeometryCurveParams();

  MediaParamT<int> directionMode;
  JitterPair speed;
  MediaParamT<int> spinMode;
  JitterPair startAngle;
};

struct TrackStepParams {
  TrackStepParams();

  UINTSclaleTo<float> trackSpeed;
  MediaParamT<int> pingPong{1};
  MediaParamT<int> easing;
  MediaParamT<int> orientation;
};

struct TrackParams {
  TrackParams();

  TrackStepParams step;
  UINTSclaleTo<float> depth;
  MediaParamT<int> reversed;
  // Constructed with the group; neither stored nor used.
  MediaParamT<int> spareInt;
  UINTSclaleTo<float> spareScale;
};

struct FlowParams {
  FlowParams();

  UINTSclaleTo<float> travelScale;
  UINTSclaleTo<float> verticalScale;
  UINTSclaleTo<float> headingRate;
  UINTSclaleTo<float> steerTime;
};

struct VelocityFieldParams {
  VelocityFieldParams();

  UINTSclaleTo<float> fieldSpeed;
  UINTSclaleTo<float> noiseScale;
  UINTSclaleTo<float> timeScale;
  JitterPair drift;
  QVK_SmartAngle driftAngle;
  // One freshly shuffled table per velocity component.
  std::array<PermutationTable, 2> tables;
};

// The spiral motion law's parameters.
struct SpiralParams {
  SpiralParams();

  JitterPair angularSpeed;
  JitterPair radialSpeed;
  MediaParamT<D3DXVECTOR3> spiralOffset;
  MediaParamT<int> turnMode;
  MediaParamT<int> radialDirection;
};

// Emission phase durations in seconds: a stored int, then active, pause and delay.
struct LifeLimitParams {
  MediaParamT<int> mode;
  MediaParamT<float> active{1.0f};
  MediaParamT<float> pause;
  MediaParamT<float> delay;
};

struct TripleScalePrm {
  MediaParamT<unsigned int> count;
  UINTSclaleTo<float> first;
  UINTSclaleTo<float> second;
  UINTSclaleTo<float> third;
};

// Start and end points of a linear gradient.
struct PointPairPrm {
  MediaParamT<D3DXVECTOR3> start;
  MediaParamT<D3DXVECTOR3> end;
};

// Readers (and the writers the records name). "By the rule" means stored and announced only when
// it differs; "silently" means stored directly.

// The four raws, by the rule; no version.
void ReadQuadScaleBlock(DS_IOF_Archive& archive, QuadScaleBlock& block);
// Version (ignored), the seven raws by the rule.
void ReadSevenScalePrm(DS_IOF_Archive& archive, SevenScalePrm& block);
void WriteSevenScalePrm(DS_IOF_Archive& archive, const SevenScalePrm& block);
// Version (ignored); rotation and arm width by the rule; arms and turn sense silently; twist by the rule.
void ReadAnglePrmBlock(DS_IOF_Archive& archive, AnglePrmBlock& block);
// Version (ignored); direction mode silently; speed raws by the rule; spin mode silently; start
// angle raws by the rule.
void ReadGeometryCurveParams(DS_IOF_Archive& archive, GeometryCurveParams& block);
// Writes version 1.
void WriteGeometryCurveParams(DS_IOF_Archive& archive, const GeometryCurveParams& block);
// Version (ignored); track speed by the rule; the three ints silently.
void ReadTrackStepParams(DS_IOF_Archive& archive, TrackStepParams& block);
// Version (ignored); the four raws by the rule.
void ReadSwarmFlowParams(DS_IOF_Archive& archive, FlowParams& block);
// Version (ignored); the first three raws into the block and the fourth into `following`, the flow
// physics' scaled member after the block (the file format stores it there), all by the rule.
void ReadFlowParams(DS_IOF_Archive& archive, FlowParams& block, UINTSclaleTo<float>& following);
// Version; both pairs' raws by the rule; three floats into the offset silently; an int into the turn
// mode silently; from version 2 an int into the radial direction silently.
void ReadSpiralParams(DS_IOF_Archive& archive, SpiralParams& block);
// Version; the three raws, the drift value, from version 2 the drift jitter, then the drift angle,
// all by the rule.
void ReadVelocityFieldParams(DS_IOF_Archive& archive, VelocityFieldParams& block);
