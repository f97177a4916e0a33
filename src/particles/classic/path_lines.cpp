/*
 * Draws a ribbon along a sampled B-spline path between a tail and a head distance, with a sprite
 * riding at its front end. Attaching samples the path, loads the line's pictures and adds the head
 * particle, so it must come before advancing. A time step then ticks the clocks, turns the time
 * line into a span and hands it to the ribbon builder, which counts quads, writes vertices and
 * places the sprite. While writing, the builder asks virtual methods for width and opacity by
 * distance behind the head; the growing and sliding lines differ there and in their spans.
 */
#include "particles/classic/path_lines.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"
#include "document/timing.h"
#include "geometry/control_points.h"
#include "render/buffer_lock.h"
#include "render/vertex_formats.h"

namespace {

// The line appearance's first colour with alpha = opacity / 255.
void SetPointColour(const ParticleAppearance& line, float opacity, LineRibbonPoint& point) {
  // The lowest byte goes to channel 0 and the top byte is ignored: 0x00FF8000 gives 0, 0.502 and
  // 1.
  const uint32_t c = line.FirstColour();
  point.colour[0] = static_cast<float>(c & 0xFF) / 255.0f;
  point.colour[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  point.colour[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  point.colour[3] = opacity / 255.0f;
}

// The envelope at x / d; a length of 0 leaves nothing to profile against, so the factor is 1.
float ProfileAt(const QuadScaleBlock& envelope, float x, float d) {
  return d != 0.0f ? EnvelopeFactor(envelope, x / d) : 1.0f;
}

// The envelope at 1 - x / d (1 at the head, 0 a length d behind it); 1 when d is 0.
float ProfileFromHead(const QuadScaleBlock& envelope, float x, float d) {
  // With x = 25 and d = 100 the envelope is read at 0.75.
  return d != 0.0f ? EnvelopeFactor(envelope, 1.0f - x / d) : 1.0f;
}

}  // namespace

// Returns true whatever the age, so reaching the lifetime does not end the particle here.
bool IPR_HeadAge::Apply(float dt, QVK_RoutineParticle& particle) {
  particle.age += dt;
  return true;
}

// --- QVK_LineCtrl ---

QVK_LineCtrl::QVK_LineCtrl(const QVK_LineCtrl& other)
    : QVK_ParticleSystemCtrl(other),
      path(other.path),
      showParticles(other.showParticles),
      lineAppearance(other.lineAppearance),
      headAcross(other.headAcross),
      headAlong(other.headAlong),
      reverse(other.reverse),
      samples(other.samples) {}

int QVK_LineCtrl::GetGlowPassCount() {
  return LineGlowPassCount(lineAppearance, showParticles.value != 0, appearance);
}

void QVK_LineCtrl::Attach(QVK_ParticleSystemMech* object) {
  QVK_ParticleSystemCtrl::Attach(object);
  RebuildSamples();
}

void QVK_LineCtrl::RebuildSamples() {
  // The samples depend on `reverse`, so code that changes the flag must call this again, or the
  // ribbon keeps running the old way.
  samples = path.BuildSamples(kSamplesPerSpan, reverse);
}

void QVK_LineCtrl::Render(DS_2D_Light& renderer, int& captures) {
  if (renderObject == nullptr) return;
  DrawLineLayer(lineAppearance, lineSurface, *renderObject, 0, renderer, captures);
  if (showParticles.value == 0) return;
  // With glow mode 2 the layer is ended between the line and the head sprite, so the two are not
  // drawn into the same one.
  if (appearance.glowMode.value == 2) renderer.EndLayer(captures, false);
  appearance.Draw(*renderObject, 1, renderer);
}

void QVK_LineCtrl::ReadLineBody(DS_IOF_Archive& archive) {
  DS_IOF_Virtual& in = *archive.stream;
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return;
  ReadBSplinePointVector(archive, path.points);
  in.ReadInt(showParticles.value);
  int32_t appearanceVersion = 0;
  in.ReadInt(appearanceVersion);
  in.ReadWString(lineAppearance.shapeName.value);
  lineAppearance.Read(archive, appearanceVersion);
  in.ReadFloat(headAcross.value);
  in.ReadFloat(headAlong.value);
  // The extra integer sits between the head offsets and the base record. It must be consumed, or
  // the base record would be read from the wrong place.
  if (version == 1) {
    int32_t ignored = 0;
    in.ReadInt(ignored);
  }
  ReadBaseRecord(archive);
  if (version == 1 && !in.Failed()) {
    // Old records kept the two looks the other way round.
    const ParticleAppearance line(lineAppearance);
    // The swap waits until both looks have been read. `line` holds a copy because this assignment
    // overwrites the line appearance, and a failed read leaves the two as they are.
    lineAppearance.Assign(appearance);
    appearance.Assign(line);
  }
}

// --- QVK_StaticLineCtrl ---

QVK_StaticLineCtrl::QVK_StaticLineCtrl(const QVK_StaticLineCtrl&) = default;

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_StaticLineCtrl::Clone() const {
  return std::make_unique<QVK_StaticLineCtrl>(*this);
}

void QVK_StaticLineCtrl::NotePictures() const {
  QVK_LineCtrl::NotePictures();
  lineAppearance.NotePictures(kLineFlags);
}

void QVK_StaticLineCtrl::Attach(QVK_ParticleSystemMech* object) {
  // The flag is set ahead of LoadTextures, so it is in force when the pictures load.
  lineAppearance.flags |= kLineFlags;
  QVK_LineCtrl::Attach(object);
  lineAppearance.LoadTextures();
  // typeid on a polymorphic object yields the concrete class, so the resources carry the derived
  // line's name.
  SetupLineResources(lineAppearance, lineSurface, RecordClassName(typeid(*this)));
  if (object != nullptr) SizeLayers(*object, 2);
  head.emplace_back(new QVK_RoutineParticle(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
}

void QVK_StaticLineCtrl::Advance(float time) {
  // Subclasses call this first in their own Advance, because BuildPathRibbon steps the head
  // particle by speed.lastStep.
  speed.Tick(time);
  appearance.Advance(time);
}

float QVK_StaticLineCtrl::GetWidthAt(float) {
  return static_cast<float>(width.width.value);
}

float QVK_StaticLineCtrl::GetOpacityAt(float) {
  return appearance.colours.opacity.result;
}

int QVK_StaticLineCtrl::RibbonQuadCount(float from, float visible) const {
  // Written as a negated comparison so that a NaN length also counts as nothing visible.
  if (samples.size() < 2 || !(visible > 0.0f)) return 0;
  PathCursor cursor(&samples);
  D3DXVECTOR3 position, direction;
  cursor.Advance(from, &position, &direction);
  const int last = static_cast<int>(samples.size()) - 1;
  float s = cursor.travelled + visible;
  int i = cursor.segment;
  int n = 1;
  // Must split exactly as WriteRibbon does, since the result sizes the buffer it fills. With
  // segments of length 10, from = 0 and visible = 25 leave 15, then 5, giving 3 quads. The strict
  // comparison keeps a span ending on a boundary, such as 20, at 2 quads.
  while (i < last && s > samples[static_cast<size_t>(i)].length) {
    s -= samples[static_cast<size_t>(i)].length;
    ++i;
    ++n;
  }
  return n;
}

LineRibbonPoint QVK_StaticLineCtrl::WriteRibbon(float from, float visible, int quads, ParticleVertex24* out) {
  PathCursor cursor(&samples);
  LineRibbonPoint previous;
  cursor.Advance(from, &previous.position, &previous.direction);
  previous.direction = UnitVector(previous.direction);
  const float repeat = LineRepeatLength(lineAppearance, width);
  // V is measured back from the head, so the texture pattern moves with the head. A repeat length
  // of 0 would divide by zero and gives V = 0 instead.
  const auto alongV = [repeat](float x) { return repeat != 0.0f ? x / repeat : 0.0f; };
  SetRibbonStartEdges(previous, GetWidthAt(visible));
  SetPointColour(lineAppearance, GetOpacityAt(visible), previous);
  previous.v = alongV(visible);
  const int last = static_cast<int>(samples.size()) - 1;
  float remaining = visible;
  for (int k = 0; k < quads && remaining > 0.0f; ++k) {
    // s is the distance from the start of the current segment to the head. The cursor's offset
    // into its segment counts for the first quad alone, so it is cleared. With segments of 10,
    // from = 4 and visible = 12, s is 16: the first quad ends at the next sample with 6 remaining,
    // and the second ends 6 into that segment.
    const float s = cursor.travelled + remaining;
    cursor.travelled = 0.0f;
    const int i = cursor.segment;
    LineRibbonPoint point;
    if (i < last && s > samples[static_cast<size_t>(i)].length) {
      const PathSample& next = samples[static_cast<size_t>(i) + 1];
      point.position = next.position;
      point.direction = next.tangent;
      remaining = s - samples[static_cast<size_t>(i)].length;
      ++cursor.segment;
    } else if (i < last) {
      const PathSample& a = samples[static_cast<size_t>(i)];
      // The head lies inside this segment, so its point is placed on the straight chord and takes
      // the chord's direction rather than a tangent.
      const D3DXVECTOR3 chord = UnitVector(samples[static_cast<size_t>(i) + 1].position - a.position);
      point.position = a.position + chord * s;
      point.direction = chord;
      remaining = 0.0f;
    } else {
      // The span reaches past the last sample. The point is held at the path's end, which closes
      // the ribbon with a quad of no length if the previous point is already there.
      point.position = samples.back().position;
      point.direction = samples.back().tangent;
      remaining = 0.0f;
    }
    point.v = alongV(remaining);
    SetPointColour(lineAppearance, GetOpacityAt(remaining), point);
    // Four vertices per quad. V and colour are filled in beforehand, and the point then becomes
    // the start of the next quad so that neighbours share their join.
    AppendRibbonQuadMitred(out + 4 * k, previous, GetWidthAt(remaining), point);
    previous = point;
  }
  return previous;
}

void QVK_StaticLineCtrl::PlaceHead(const LineRibbonPoint& at) {
  if (head.empty()) return;
  QVK_RoutineParticle& particle = *head.front();
  const D3DXVECTOR3& d = at.direction;
  // The across offset follows the direction turned a quarter in the xy plane, (-d.y, d.x). For d =
  // (1, 0, 0), across 5 and along 2, the sprite moves by (2, 5, 0).
  particle.position = D3DXVECTOR3(at.position.x - headAcross.value * d.y + headAlong.value * d.x,
                                  at.position.y + headAcross.value * d.x + headAlong.value * d.y,
                                  at.position.z + headAlong.value * d.z);
  // Velocity carries the heading at the head point, not the speed at which the head travels.
  particle.velocity = d;
}

void QVK_StaticLineCtrl::BuildPathRibbon(float from, float to) {
  const float visible = to - from;
  const int n = RibbonQuadCount(from, visible);
  if (renderObject == nullptr || renderObject->layers.empty()) return;
  QVK_ParticleSystemMech& object = *renderObject;
  MeshChunk& chunk = object.layers[0];
  // A quad is two triangles. The buffer is dropped and the indices are rebuilt when the chunk is
  // too small for n quads; a larger chunk is kept.
  if (2 * n > chunk.PrimitiveCapacity()) {
    chunk.vb.Reset();
    chunk.BuildQuadIndices(n);
  }
  // Stored before the early return, so an empty span clears the count left by the previous step.
  if (!object.quadCounts.empty()) object.quadCounts[0] = static_cast<unsigned int>(std::max(n, 0));
  if (n <= 0) return;
  LineRibbonPoint last;
  {
    VertexLock lock(chunk);
    // Without room for 4 vertices per quad nothing is written, and the count goes back to 0 so
    // that stale vertices are not drawn.
    if (!lock || lock.Count(4 * n) < 4 * n || 2 * n > chunk.PrimitiveCapacity()) {
      if (!object.quadCounts.empty()) object.quadCounts[0] = 0;
      return;
    }
    last = WriteRibbon(from, visible, n, lock.As<ParticleVertex24>(0));
  }
  // The particle is stepped before it is placed, so its final position comes from the ribbon's
  // head point. Its quads are built last, from that position.
  UpdateRoutineParticles(head, speed.lastStep);
  PlaceHead(last);
  appearance.BuildQuads(head, object, appearance.particleSize.value, 1);
}

void QVK_StaticLineCtrl::RestartHead(float lifetime) {
  if (head.empty()) return;
  QVK_RoutineParticle& particle = *head.front();
  // Old routines go first; otherwise the age controller of the previous run would keep adding to
  // the age alongside the new one.
  particle.routines.clear();
  appearance.InitParticle(particle, RoutineHandle(new IPR_HeadAge(lifetime)));
  particle.age = 0.0f;
}

void QVK_StaticLineCtrl::ReadStaticBody(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return;
  ReadLineWidthBlock(archive, width);
  ReadQuadScaleBlock(archive, opacityEnvelope);
  ReadLineBody(archive);
}

// --- QVK_GrovingLine ---

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_GrovingLine::Clone() const {
  return std::make_unique<QVK_GrovingLine>(*this);
}

void QVK_GrovingLine::VisibleSpan(float h, int state, float* from, float* to) const {
  // While withdrawing, h is the length still visible: a path of 100 with h = 30 shows 70 to 100,
  // otherwise 0 to 30.
  if (retract.value != 0 && state == QVK_Timing::kFadingOut) {
    *from = Length() - h;
    *to = Length();
  } else {
    *from = 0.0f;
    *to = h;
  }
}

void QVK_GrovingLine::Advance(float time) {
  QVK_StaticLineCtrl::Advance(time);
  const QVK_Timing* line = timing.Current();
  const float cycle = line != nullptr ? line->GetCycleLength() : 0.0f;
  const int state = TimeLineState();
  // The head restarts when the line leaves the hidden state. A cycle of 0 has no run to age over,
  // so the head restarts on each step that is not hidden.
  if ((cycle == 0.0f && state != QVK_Timing::kHidden) ||
      (lastState == QVK_Timing::kHidden && state != QVK_Timing::kHidden))
    RestartHead(cycle);
  lastState = state;
  // Must be set before the ribbon is built, because GetWidthAt and GetOpacityAt read it.
  headDistance = Length() * TimeLineAlpha();
  float from, to;
  VisibleSpan(headDistance, lastState, &from, &to);
  BuildPathRibbon(from, to);
}

float QVK_GrovingLine::GetWidthAt(float x) {
  const float length = Length();
  // headDistance - x is the distance from the visible tail. With a path of 100, the head at 60 and
  // x = 20, the envelopes are read at 0.2 and 0.4. Both divide by the whole path length, so a
  // short line covers just the first part of each.
  return width.width.result * ProfileAt(width.envelope, x, length) *
         ProfileAt(tailWidthEnvelope, headDistance - x, length);
}

float QVK_GrovingLine::GetOpacityAt(float x) {
  const float length = Length();
  return lineAppearance.colours.opacity.result * ProfileAt(opacityEnvelope, x, length) *
         ProfileAt(tailOpacityEnvelope, headDistance - x, length);
}

void QVK_GrovingLine::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadQuadScaleBlock(archive, tailWidthEnvelope);
  ReadQuadScaleBlock(archive, tailOpacityEnvelope);
  if (version >= 2) {
    archive.stream->ReadInt(retract.value);
  } else {
    retract.value = 0;
  }
  ReadStaticBody(archive);
}

// --- QVK_SlidingLine ---

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_SlidingLine::Clone() const {
  return std::make_unique<QVK_SlidingLine>(*this);
}

void QVK_SlidingLine::Span(float phase, float* tail, float* headAt) const {
  // The head travels the path plus one segment length so that the tail can also leave. With a
  // segment of 50 and a path of 100, phase 0.5 gives 25 to 75, and phase 1 gives 100 to 150.
  const float s = static_cast<float>(segmentLength.value);
  *headAt = (s + Length()) * phase;
  *tail = std::max(0.0f, *headAt - s);
}

void QVK_SlidingLine::Advance(float time) {
  QVK_StaticLineCtrl::Advance(time);
  const QVK_Timing* line = timing.Current();
  const int state = TimeLineState();
  // `armed` makes the start-up run once per showing period: it is set outside the shown state and
  // cleared on the first shown step.
  if (armed) {
    if (state == QVK_Timing::kShown) {
      armed = false;
      // Mode 1 turns the direction round at each start; other modes return to the forward
      // direction. The samples are rebuilt just when the flag changes.
      if (mode.value == 1) {
        reverse = !reverse;
        RebuildSamples();
      } else if (reverse) {
        reverse = false;
        RebuildSamples();
      }
      const float cycle = line != nullptr ? line->GetCycleLength() : 0.0f;
      const float total = static_cast<float>(segmentLength.value) + Length();
      // The head reaches the path's end at phase length / total, and its life covers that share of
      // the cycle. A cycle of 3 with a segment of 50 and a path of 100 gives 2.
      RestartHead(total > 0.0f ? cycle * Length() / total : 0.0f);
    }
  } else if (state != QVK_Timing::kShown) {
    armed = true;
  }
  const float phase = line != nullptr ? line->GetPhase() : 0.0f;
  float tail, headAt;
  Span(phase, &tail, &headAt);
  // Past the end the ribbon is still running out, but its head point stays at the last sample, so
  // the sprite is made transparent.
  if (headAt > Length() && !head.empty()) head.front()->opacityWeight = 0.0f;
  BuildPathRibbon(tail, headAt);
}

float QVK_SlidingLine::GetWidthAt(float x) {
  // The profile spans the full segment length even while part of the segment is off the path, so
  // the shape is cut off rather than squeezed.
  return width.width.result * ProfileFromHead(width.envelope, x, static_cast<float>(segmentLength.value));
}

float QVK_SlidingLine::GetOpacityAt(float x) {
  return lineAppearance.colours.opacity.result *
         ProfileFromHead(opacityEnvelope, x, static_cast<float>(segmentLength.value));
}

void QVK_SlidingLine::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadUInt(segmentLength.value);
  in.ReadInt(mode.value);
  ReadStaticBody(archive);
}
