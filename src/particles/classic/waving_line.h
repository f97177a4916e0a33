#pragma once
// A line from a start point A towards an end point B that waves sideways like a whip held at its start:
// the offset across the line is 0 at A and grows along it, driven by two wave modes on the controller's
// own clock T (c = i / n along the line, a the amplitude, k the second mode's weight):
//   offset = a sin(c pi/2) sin(T) + 0.5 (cos(c pi) - cos(2 c pi)) a k cos(1.7 T).
// The ribbon is cut where its arc length reaches |AB|, and a head sprite rides at its end. A and B
// coinciding leave no line: nothing is drawn and the head sprite stays at A.
//
// Records:
//   "QVK_WavingLine", u32 version (written 1): width raw (notify), width envelope (4 raws), int
//   appearance version, wide line shape name, line appearance, uint amplitude, second mode raw (notify),
//   int show particles, float head offset across, float head offset along; then
//   "DS_StraightLine", u32 version (1): A and B (6 floats); then the "QVK_ParticleSystemCtrl" record.
#include <memory>

#include "core/media_param.h"
#include "particles/classic/line_ribbon.h"
#include "particles/classic/particle_system_ctrl.h"

class DS_StraightLine : public QVK_ParticleSystemCtrl {
 public:
  // The "DS_StraightLine" record: its header, the two points, then the base record.
  void ReadStraightBody(DS_IOF_Archive& archive);

  MediaParamT<D3DXVECTOR3> start{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  MediaParamT<D3DXVECTOR3> end{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
};

class QVK_WavingLine : public DS_StraightLine {
 public:
  static constexpr int kSegments = 100;

  QVK_WavingLine();
  // Every member copied; the surface starts empty.
  QVK_WavingLine(const QVK_WavingLine& other);

  int GetGlowPassCount() override;
  void Attach(QVK_ParticleSystemMech* object) override;
  void Advance(float time) override;
  void Render(DS_2D_Light& renderer, int& captures) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  RoutineParticleList EmitParticles(float) override { return {}; }
  // The particles' pictures, then the line's.
  void NotePictures() const override;

  // Length, direction and normal from the two points.
  void ComputeGeometry();
  // Point i of n along the wave at clock time t, and the unit tangent there.
  D3DXVECTOR3 PointAt(int i, float t) const;
  D3DXVECTOR3 TangentAt(int i, float t) const;
  // Writes the ribbon at clock time t into `out` (room for kSegments quads); returns the quads written
  // (none when the line has no length) and the end point and its tangent.
  int WriteWave(float t, ParticleVertex24* out, D3DXVECTOR3* endPoint, D3DXVECTOR3* endTangent);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  LineWidthBlock width;
  ParticleAppearance lineAppearance;
  QVK_PrerenderSurface lineSurface;
  MediaParamT<unsigned int> amplitude;
  UINTSclaleTo<float> secondMode;
  MediaParamT<int> showParticles;
  QVK_MediaFloat headAcross;
  QVK_MediaFloat headAlong;
  int segments = kSegments;
  float length = 0.0f;
  D3DXVECTOR3 direction{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 normal{0.0f, 0.0f, 0.0f};
};
