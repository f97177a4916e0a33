/*
 * Moves shots along a sampled spline and draws a trailing ribbon behind each one. InitShot creates
 * a shot together with its head and tail pair, which share phase and side value so that all three
 * wiggle alike. Each frame Advance steps the shots, StepLines moves the pairs and counts quads,
 * and WriteLineRibbon fills layer 1 while the particles use layer 0. RebuildSamples must have run
 * first, since shots need the cursor and ribbons need the samples and the walker. The lines
 * outlive their shots, so the two lists are kept separately.
 */
#include "particles/classic/shooting_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"
#include "geometry/control_points.h"
#include "geometry/shape.h"
#include "particles/kernel/routines.h"
#include "platform/sys/crt_rand.h"
#include "platform/sys/termination_requests.h"
#include "render/buffer_lock.h"
#include "render/vertex_formats.h"

namespace {

using geometry::kTwoPi;
constexpr int kShotWiggle = QVK_RoutineParticle::kPathOffsetMultiplier;

// Ties the edges of a ribbon's first point square to the way to the next one.
void EdgeTowards(LineRibbonPoint& from, const LineRibbonPoint& to, float width) {
  // The direction a ribbon point gets from its particle's velocity is replaced first, so that the
  // start edges are set from the new one.
  from.direction = UnitVector(to.position - from.position);
  SetRibbonStartEdges(from, width);
}

}  // namespace

QVK_ShootingLine::QVK_ShootingLine() {
  counter.minInterval.value = 0.5f;
  counter.maxInterval.value = 1.5f;
  shotSpeed.Configure(1.0f, 0.0f, 0);
  wiggleFrequency.Configure(1.0f, 0.0f, 0);
}

// Members are listed by hand, so a new one must be added here too. The line surface and the ribbon
// walker are left out on purpose: walkerWiggle is a plain pointer into the walker's own routine
// and must not point into another controller's walker.
QVK_ShootingLine::QVK_ShootingLine(const QVK_ShootingLine& other)
    : QVK_ParticleSystemCtrl(other),
      path(other.path),
      lineAppearance(other.lineAppearance),
      counter(other.counter),
      shotSpeed(other.shotSpeed),
      sidewaysOffset(other.sidewaysOffset),
      lineLength(other.lineLength),
      width(other.width),
      wiggleFrequency(other.wiggleFrequency),
      showParticles(other.showParticles),
      kept1(other.kept1),
      kept2(other.kept2),
      samples(other.samples),
      cursor(other.cursor),
      lines(other.lines) {
  // Without samples there is nothing to walk yet; RebuildSamples makes the walker later.
  if (samples) MakeRibbonWalker();
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_ShootingLine::Clone() const {
  return std::make_unique<QVK_ShootingLine>(*this);
}

int QVK_ShootingLine::GetGlowPassCount() {
  return LineGlowPassCount(lineAppearance, showParticles.value != 0, appearance);
}

// The order matters: the cursor is built over the new samples, and the walker takes hold of them
// as well.
void QVK_ShootingLine::RebuildSamples() {
  samples = DS_SafePtr<PathSamples>(new PathSamples(path.BuildSamples(kSamplesPerSpan, false)));
  cursor = DS_SafePtr<PathCursor>(new PathCursor(samples.Get()));
  MakeRibbonWalker();
}

void QVK_ShootingLine::MakeRibbonWalker() {
  ribbonWalker = RoutineParticleHandle(new QVK_RoutineParticle(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
  // The walker's routine handle owns the harmonic; the plain pointer is kept only to set phase and
  // frequency for each line, and is valid as long as this walker is.
  walkerWiggle = new IPR_Harmonic(kShotWiggle, 0.0f, 0.0f, wiggleFrequency.result, 1.0f);
  ribbonWalker->AddRoutine(RoutineHandle(walkerWiggle), false);
  ribbonWalker->AddRoutine(RoutineHandle(new IPR_IndexedPathPoint(&sidewaysOffset.value, samples)), false);
}

void QVK_ShootingLine::NotePictures() const {
  QVK_ParticleSystemCtrl::NotePictures();
  lineAppearance.NotePictures();
}

void QVK_ShootingLine::Attach(QVK_ParticleSystemMech* object) {
  QVK_ParticleSystemCtrl::Attach(object);
  // Layer 0 holds the shots' quads, layer 1 the ribbons.
  if (object != nullptr) SizeLayers(*object, 2);
  lineAppearance.LoadTextures();
  SetupLineResources(lineAppearance, lineSurface, RecordClassName(typeid(*this)));
  RebuildSamples();
}

float QVK_ShootingLine::GetPrewarmTime() {
  const float t = Length() / shotSpeed.result;
  // A speed of 0 gives infinity or NaN, and a negative speed a negative time; all of these become
  // 0, which means no pre-run. A path of 3000 at speed 200 gives 15.
  return std::isfinite(t) && t > 0.0f ? t : 0.0f;
}

void QVK_ShootingLine::Reset() {
  if (timing.KindIndex() != 0) {
    ReleaseRoutineParticleList(particles);
    return;
  }
  // A pre-run never takes more than the base's longest.
  float t = 0.0f;
  size_t work = 0;
  // Runs in steps of 0.1, so a pre-run of 15 takes about 150. The sum of live particles over the
  // steps is limited as well, so that a crowded system stops early.
  for (int steps = 0; GetPrewarmTime() > t && steps < kMaxPrewarmSteps && work < kMaxPrewarmWork; ++steps) {
    platform::EndOnTerminationRequest();
    StepParticles(0.1f);
    work += particles.size();
    // Only the heads have to move here: StepLines derives each tail's age from its head, so
    // nothing is lost by leaving the tails behind.
    for (ShotLinePair& line : lines) line.head->Update(0.1f);
    t += 0.1f;
  }
}

void QVK_ShootingLine::InitShot(QVK_RoutineParticle& shot, float phase) {
  // The side value, from -1 to 1, must be set before MakeLinePair copies it, or the line would run
  // beside its shot.
  shot.sideValue = platform::RandUnit() * 2.0f - 1.0f;
  // Speed, path and sideways offset are passed by address, the wiggle frequency by value as it is
  // now.
  appearance.InitParticle(shot, RoutineHandle(new IPR_ConstPath(&shotSpeed.result, &path)));
  shot.AddRoutine(RoutineHandle(new IPR_Harmonic(kShotWiggle, phase, 0.0f, wiggleFrequency.result, 1.0f)), true);
  shot.AddRoutine(RoutineHandle(new IPR_PathPoint(&sidewaysOffset.value, cursor)), false);
  lines.push_back(MakeLinePair(phase, shot));
}

ShotLinePair QVK_ShootingLine::MakeLinePair(float phase, const QVK_RoutineParticle& shot) {
  ShotLinePair pair;
  pair.phase = phase;
  pair.head = RoutineParticleHandle(new QVK_RoutineParticle(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
  pair.tail = RoutineParticleHandle(new QVK_RoutineParticle(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
  pair.head->sideValue = shot.sideValue;
  pair.tail->sideValue = shot.sideValue;
  // The infinite distance lets the head go on ageing past the path's end, which the tail needs in
  // order to leave the path too. The tail gets no controller, as StepLines sets its age.
  pair.head->SetController(
      RoutineHandle(new IPR_ConstDistance(std::numeric_limits<float>::infinity(), &shotSpeed.result)));
  for (QVK_RoutineParticle* p : {pair.head.Get(), pair.tail.Get()}) {
    p->AddRoutine(RoutineHandle(new IPR_Harmonic(kShotWiggle, phase, 0.0f, wiggleFrequency.result, 1.0f)), true);
    p->AddRoutine(RoutineHandle(new IPR_PathPoint(&sidewaysOffset.value, cursor)), false);
  }
  return pair;
}

RoutineParticleList QVK_ShootingLine::EmitParticles(float dt) {
  if (path.points.size() < 2 || !cursor) return {};
  // Every shot brings its line: no more shots than there is room for lines.
  const size_t lineRoom = lines.size() < kMaxLines ? kMaxLines - lines.size() : 0;
  const int n = std::min(LimitEmission(counter.Count(dt * TimeLineAlpha())), static_cast<int>(lineRoom));
  const D3DXVECTOR3 start = path.points.front()->value;
  for (int i = 0; i < n; ++i) {
    RoutineParticleHandle shot(new QVK_RoutineParticle(start));
    InitShot(*shot, platform::RandUnit() * kTwoPi);
    // The shot takes its first step here because its line's head is moved in the same frame too;
    // without it the shot would trail behind its own line.
    shot->Update(dt);
    particles.push_back(shot);
  }
  return {};
}

int QVK_ShootingLine::LineQuads(const ShotLinePair& line) {
  // One quad for each segment border between tail and head, plus the last one up to the head: tail
  // in segment 4 and head in 7 need 4. This must match what WriteLineRibbon writes.
  return std::max(1, 1 + line.head->segmentIndex - line.tail->segmentIndex);
}

int QVK_ShootingLine::StepLines(float dt) {
  int n = 0;
  const float length = Length();
  for (auto it = lines.begin(); it != lines.end();) {
    it->head->Update(dt);
    // The tail follows at the line length but waits at 0 while the line grows out of the path's
    // start. With length 100, a head at 40 leaves the tail at 0, and a head at 250 puts it at 150.
    it->tail->age = std::max(0.0f, it->head->age - static_cast<float>(lineLength.value));
    if (it->tail->age > length) {
      it = lines.erase(it);
      continue;
    }
    // A step of 0 places the tail at the age just set without moving it on.
    it->tail->Update(0.0f);
    // Both the addend and the sum are limited, so the running total cannot overflow however many
    // lines there are.
    n = std::min(n + std::min(LineQuads(*it), kMaxLineQuads), kMaxLineQuads);
    ++it;
  }
  return n;
}

LineRibbonPoint QVK_ShootingLine::MakeRibbonPoint(const QVK_RoutineParticle& x,
                                                  const QVK_RoutineParticle& head) const {
  LineRibbonPoint point;
  point.position = x.position;
  point.direction = UnitVector(x.velocity);
  const float span = static_cast<float>(lineLength.value);
  // The place along the line, 1 at the head and 0 a full line length behind it: head 250, point
  // 200 and length 100 give 0.5. While the line is still growing, its tail has not reached 0 yet.
  // A line length of 0 counts as the head throughout.
  const float t = span != 0.0f ? 1.0f - (head.age - x.age) / span : 1.0f;
  const float opacity = lineAppearance.colours.opacity.result * EnvelopeFactor(lineAppearance.opacityCurve, t);
  const uint32_t c = lineAppearance.FirstColour();
  // The colour has red in its lowest byte; channels and opacity are brought from 0 to 255 down to
  // 0 to 1.
  point.colour[0] = static_cast<float>(c & 0xFF) / 255.0f;
  point.colour[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  point.colour[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  point.colour[3] = opacity / 255.0f;
  const float repeat = LineRepeatLength(lineAppearance, width);
  // The texture is measured from the path's start, not from the line's, so the pattern stays in
  // place on the path while the line passes over it.
  point.v = repeat != 0.0f ? x.age / repeat : 0.0f;
  return point;
}

int QVK_ShootingLine::WriteLineRibbon(const ShotLinePair& line, ParticleVertex24* out, int room) {
  if (room <= 0 || !samples || !ribbonWalker) return 0;
  const QVK_RoutineParticle& head = *line.head;
  const QVK_RoutineParticle& tail = *line.tail;
  const float span = static_cast<float>(lineLength.value);
  const auto widthAt = [&](const QVK_RoutineParticle& x) {
    const float t = span != 0.0f ? 1.0f - (head.age - x.age) / span : 1.0f;
    return width.width.result * EnvelopeFactor(width.envelope, t);
  };
  const float length = Length();
  const PathSamples& s = *samples;
  const int lastSegment = static_cast<int>(s.size()) - 2;
  walkerWiggle->phase = line.phase;
  walkerWiggle->frequency = wiggleFrequency.result;
  QVK_RoutineParticle& p = *ribbonWalker;
  // Starts at the first segment border after the tail; the tail itself is the ribbon's first
  // point. The walker takes over this line's phase, frequency and side value, so its points lie on
  // the line's own wiggle.
  p.segmentIndex = tail.segmentIndex + 1;
  p.sideValue = tail.sideValue;
  p.age = 0.0f;
  LineRibbonPoint r0 = MakeRibbonPoint(tail, head);
  int written = 0;
  // One quad is held back for the closing piece. With room for 3, a tail in segment 4 and a head
  // in 9, two quads reach the starts of segments 5 and 6, and the last goes straight to the end.
  while (p.segmentIndex <= head.segmentIndex && written < room - 1) {
    const int k = p.segmentIndex;
    if (k <= 0) {
      p.age = 0.0f;
    } else if (k > lastSegment) {
      p.age = length;
    } else {
      // A segment starts where the one before it ends. Indices outside the samples are taken as
      // the path's start or end, so the table is not read out of range.
      p.age = s[static_cast<size_t>(k) - 1].endDistance;
    }
    p.Update(0.0f);
    LineRibbonPoint r1 = MakeRibbonPoint(p, head);
    if (r0.edged == 0.0f) EdgeTowards(r0, r1, widthAt(tail));
    AppendRibbonQuadAlongSegment(out + 4 * written, r0, widthAt(p), r1);
    ++written;
    r0 = r1;
    p.segmentIndex = k + 1;
  }
  const QVK_RoutineParticle* end = &head;
  // A head past the end has no place on the path, so the ribbon is closed at the path's end by the
  // walker. Width and opacity still use the head's real age, so they carry on changing as the line
  // runs out.
  if (!(head.age < length)) {
    p.segmentIndex = static_cast<int>(s.size()) - 1;
    p.age = length;
    p.Update(0.0f);
    end = &p;
  }
  LineRibbonPoint r1 = MakeRibbonPoint(*end, head);
  // When tail and head lie in the same segment the loop wrote nothing, and the first point has no
  // edges yet.
  if (r0.edged == 0.0f) EdgeTowards(r0, r1, widthAt(tail));
  AppendRibbonQuadFlat(out + 4 * written, r0, widthAt(*end), r1);
  return written + 1;
}

void QVK_ShootingLine::Advance(float time) {
  const float dt = speed.Tick(time);
  appearance.Advance(time);
  StepParticles(dt);
  if (renderObject != nullptr) appearance.BuildQuads(particles, *renderObject, appearance.particleSize.value, 0);
  // The lines are stepped even without a render object, so they stay level with their shots.
  const int n = StepLines(dt);
  if (renderObject == nullptr || renderObject->layers.size() < 2 || renderObject->quadCounts.size() < 2) return;
  MeshChunk& chunk = renderObject->layers[1];
  // Each quad is two triangles; the buffers are remade only when the ribbons outgrow them.
  if (2 * n > chunk.PrimitiveCapacity()) {
    chunk.vb.Reset();
    chunk.BuildQuadIndices(n);
  }
  unsigned int& quads = renderObject->quadCounts[1];
  // Set to 0 before the early returns, so that a frame without lines or without a lock draws no
  // old ribbons.
  quads = 0;
  if (n <= 0) return;
  VertexLock lock(chunk);
  if (!lock) return;
  const int room = std::min(lock.Count(4 * n) / 4, chunk.PrimitiveCapacity() / 2);
  auto* vertices = lock.As<ParticleVertex24>(0);
  int written = 0;
  // Each line gets the room the earlier ones left; once it is used up, the remaining lines write
  // nothing.
  for (const ShotLinePair& line : lines) written += WriteLineRibbon(line, vertices + 4 * written, room - written);
  quads = static_cast<unsigned int>(written);
}

void QVK_ShootingLine::Render(DS_2D_Light& renderer, int& captures) {
  if (renderObject == nullptr) return;
  // The lines are drawn first, so the shots appear over them. Hiding the particles skips only
  // their drawing; they are still moved and built in Advance.
  DrawLineLayer(lineAppearance, lineSurface, *renderObject, 1, renderer, captures);
  if (showParticles.value == 0) return;
  if (appearance.glowMode.value == 2) renderer.EndLayer(captures, true);
  appearance.Draw(*renderObject, 0, renderer);
}

void QVK_ShootingLine::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadBSplinePointVector(archive, path.points);
  int32_t appearanceVersion = 0;
  in.ReadInt(appearanceVersion);
  in.ReadWString(lineAppearance.shapeName.value);
  lineAppearance.Read(archive, appearanceVersion);
  in.ReadFloat(counter.minInterval.value);
  in.ReadFloat(counter.maxInterval.value);
  ReadAndNotify(archive, shotSpeed);
  in.ReadUInt(sidewaysOffset.value);
  in.ReadUInt(lineLength.value);
  ReadLineWidthBlock(archive, width);
  ReadAndNotify(archive, wiggleFrequency);
  in.ReadInt(showParticles.value);
  in.ReadFloat(kept1.value);
  in.ReadFloat(kept2.value);
  ReadBaseRecord(archive);
  // The exchange waits until the base record has been read, and goes through a copy because the
  // first Assign overwrites the line's contents. A failed read leaves both appearances as they
  // are.
  if (version == 1 && !in.Failed()) {
    const ParticleAppearance line(lineAppearance);
    lineAppearance.Assign(appearance);
    appearance.Assign(line);
  }
}

void QVK_Tears::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  qvk_string name;
  uint32_t version = 0;
  // The version passed on is that of the inner record, as it decides about the exchange of
  // appearances. If the inner header cannot be read, the members keep their present values.
  if (archive.ReadClassHeader(name, version)) QVK_ShootingLine::ReadBody(archive, version);
}
