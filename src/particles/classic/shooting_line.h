#pragma once
// QVK_ShootingLine fires shots along a B-spline path at random intervals. Each shot travels along the
// path at a constant speed, wiggling sideways, and dies at the path's end; behind it runs a line of
// fixed length, a ribbon drawn with the line appearance, that wiggles with it and keeps running until
// its tail has also left the path. Ages of shots and line particles are distances along the path.
// QVK_Tears is the same system under its own class name.
//
// Records: "QVK_ShootingLine", u32 version (written 2): u32 n and n B-spline points, int appearance
// version, wide line shape name, line appearance, float minimum and maximum interval, speed raw
// (notify), uint sideways offset, uint line length, width raw (notify), width envelope (4 raws), wiggle
// frequency raw (notify), int show particles, two floats (kept); then the "QVK_ParticleSystemCtrl"
// record. After a version 1 record the line and particle appearances exchange their contents.
// "QVK_Tears", u32 version (1), then a whole "QVK_ShootingLine" record.
#include <list>
#include <memory>

#include "geometry/curve.h"
#include "particles/classic/emission.h"
#include "particles/classic/line_ribbon.h"
#include "particles/classic/particle_system_ctrl.h"

class IPR_Harmonic;

struct ShotLinePair {
  RoutineParticleHandle head;
  RoutineParticleHandle tail;
  float phase = 0.0f;
};

class QVK_ShootingLine : public QVK_ParticleSystemCtrl {
 public:
  static constexpr int kSamplesPerSpan = 100;
  // The most lines a system keeps: every shot starts a line that runs on after it, as long as the stored
  // line length keeps its tail on the path, so a new shot is fired only while there are fewer lines than
  // the live particles a classic system keeps; otherwise a line length of 4e9 would keep every line
  // ever fired.
  static constexpr size_t kMaxLines = static_cast<size_t>(kMaxLiveParticles);
  // The most quads the lines' ribbons get in one frame (a few megabytes of vertices): dozens of lines
  // over a path of some spans need thousands; lines beyond draw no more of their ribbons.
  static constexpr int kMaxLineQuads = 1 << 17;

  QVK_ShootingLine();
  // Every member copied; the copy shares the path cursor and the lines' particles, and walks its
  // ribbons with a particle of its own.
  QVK_ShootingLine(const QVK_ShootingLine& other);

  void Reset() override;
  int GetGlowPassCount() override;
  void Attach(QVK_ParticleSystemMech* object) override;
  void Advance(float time) override;
  void Render(DS_2D_Light& renderer, int& captures) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  RoutineParticleList EmitParticles(float dt) override;
  // The particles' pictures, then the line's.
  void NotePictures() const override;
  // The time a shot needs for the whole path; 0 when it would never arrive.
  float GetPrewarmTime() override;

  // Samples the path afresh, with a new cursor over them.
  void RebuildSamples();
  float Length() const { return path.totalLength; }
  void InitShot(QVK_RoutineParticle& shot, float phase);
  ShotLinePair MakeLinePair(float phase, const QVK_RoutineParticle& shot);
  // Moves the lines' heads by dt, places their tails, drops the lines that have left the path and
  // returns the quads the remaining ribbons need, at most kMaxLineQuads.
  int StepLines(float dt);
  // Quads of one line's ribbon.
  static int LineQuads(const ShotLinePair& line);
  // Writes one line's ribbon (at most `room` quads); returns the quads written.
  int WriteLineRibbon(const ShotLinePair& line, ParticleVertex24* out, int room);
  LineRibbonPoint MakeRibbonPoint(const QVK_RoutineParticle& x, const QVK_RoutineParticle& head) const;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  SplinePath path;
  ParticleAppearance lineAppearance;
  QVK_PrerenderSurface lineSurface;
  QVK_RndImitter counter;
  UINTSclaleTo<float> shotSpeed;
  MediaParamT<unsigned int> sidewaysOffset;
  MediaParamT<unsigned int> lineLength;
  LineWidthBlock width;
  UINTSclaleTo<float> wiggleFrequency;
  MediaParamT<int> showParticles;
  QVK_MediaFloat kept1;
  QVK_MediaFloat kept2;
  DS_SafePtr<PathSamples> samples;
  DS_SafePtr<PathCursor> cursor;
  std::list<ShotLinePair> lines;

 private:
  // The particle that walks the samples under every ribbon, made once per set of samples so that
  // writing the ribbons allocates nothing; its wiggle takes each line's phase in turn.
  void MakeRibbonWalker();
  RoutineParticleHandle ribbonWalker;
  IPR_Harmonic* walkerWiggle = nullptr;
};

class QVK_Tears : public QVK_ShootingLine {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override { return std::make_unique<QVK_Tears>(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};
