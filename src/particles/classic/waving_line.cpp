/*
 * Rebuilds a ribbon of quads along a waving line every frame and keeps one particle riding at the
 * point where the ribbon is cut. Attach sizes the two layers, derives the line's geometry and adds
 * that particle. Advance then ticks the clock, has WriteWave fill layer 0 through a vertex lock,
 * passes the end point and tangent to the particle and builds its quad in layer 1; Render draws
 * the layers in that order. PointAt, TangentAt and WriteWave share length, direction and normal,
 * so ComputeGeometry must run before them and again after either point changes.
 */
#include "particles/classic/waving_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"
#include "geometry/shape.h"
#include "particles/kernel/routines.h"
#include "render/buffer_lock.h"
#include "render/vertex_formats.h"

namespace {

using geometry::kPi;

void ReadPoint(DS_IOF_Virtual& in, D3DXVECTOR3& p) {
  in.ReadFloat(p.x);
  in.ReadFloat(p.y);
  in.ReadFloat(p.z);
}

}  // namespace

// A failed header leaves the points and the base record unread; points still at their defaults
// coincide, which WriteWave treats as no line.
void DS_StraightLine::ReadStraightBody(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return;
  ReadPoint(*archive.stream, start.value);
  ReadPoint(*archive.stream, end.value);
  ReadBaseRecord(archive);
}

// The second mode starts with weight 0, so the line waves in the first mode alone until a record
// supplies a weight.
QVK_WavingLine::QVK_WavingLine() {
  secondMode.Configure(1.0f, 0.0f, 0);
}

// The list is kept by hand: a member added to the class but not here takes its default in a clone.
// The surface is left out on purpose, so a copy needs its own Attach to set it up.
QVK_WavingLine::QVK_WavingLine(const QVK_WavingLine& other)
    : DS_StraightLine(other),
      width(other.width),
      lineAppearance(other.lineAppearance),
      amplitude(other.amplitude),
      secondMode(other.secondMode),
      showParticles(other.showParticles),
      headAcross(other.headAcross),
      headAlong(other.headAlong),
      segments(other.segments),
      length(other.length),
      direction(other.direction),
      normal(other.normal) {}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_WavingLine::Clone() const {
  return std::make_unique<QVK_WavingLine>(*this);
}

int QVK_WavingLine::GetGlowPassCount() {
  return LineGlowPassCount(lineAppearance, showParticles.value != 0, appearance);
}

void QVK_WavingLine::ComputeGeometry() {
  const D3DXVECTOR3 d = end.value - start.value;
  length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // A zero length gives a zero direction instead of a division by zero.
  direction =
      length > 0.0f ? D3DXVECTOR3(d.x / length, d.y / length, d.z / length) : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  // The direction turned a quarter in the xy plane. From (0,0,0) to (3,4,0) the length is 5, the
  // direction (0.6, 0.8, 0) and the normal (-0.8, 0.6, 0). A line with depth gets a normal shorter
  // than 1, so its wave is flatter.
  normal = D3DXVECTOR3(-direction.y, direction.x, 0.0f);
}

void QVK_WavingLine::NotePictures() const {
  QVK_ParticleSystemCtrl::NotePictures();
  lineAppearance.NotePictures();
}

void QVK_WavingLine::Attach(QVK_ParticleSystemMech* object) {
  QVK_ParticleSystemCtrl::Attach(object);
  // Layer 0 holds the ribbon, layer 1 the head sprite.
  if (object != nullptr) SizeLayers(*object, 2);
  lineAppearance.LoadTextures();
  SetupLineResources(lineAppearance, lineSurface, RecordClassName(typeid(*this)));
  ComputeGeometry();
  // The one particle added here: EmitParticles returns none, and the infinite life keeps it from
  // ageing out.
  particles.emplace_back(new QVK_RoutineParticle(end.value));
  appearance.InitParticle(*particles.back(),
                          RoutineHandle(new IPR_ConstantAge(std::numeric_limits<float>::infinity())));
}

D3DXVECTOR3 QVK_WavingLine::PointAt(int i, float t) const {
  const float c = static_cast<float>(i) / static_cast<float>(segments);
  const float a = static_cast<float>(amplitude.value);
  // Both modes vanish at c = 0, which pins the line to A. With a = 20, k = 0.5 and t = 0 the first
  // mode is 0 and the second gives 0.5 x (0 + 1) x 20 x 0.5 = 5 at the middle and -10 at the end.
  const float offset =
      a * std::sin(c * kPi / 2.0f) * std::sin(t) +
      0.5f * (std::cos(c * kPi) - std::cos(2.0f * c * kPi)) * a * secondMode.result * std::cos(1.7f * t);
  return start.value + direction * (length * c) + normal * offset;
}

D3DXVECTOR3 QVK_WavingLine::TangentAt(int i, float t) const {
  const float c = static_cast<float>(i) / static_cast<float>(segments);
  const float a = static_cast<float>(amplitude.value);
  // The derivative of PointAt's offset by c. The part along the line has derivative length, so the
  // two add up to the tangent; a change to either formula must be made in both.
  const float slope = a * kPi / 2.0f * std::cos(c * kPi / 2.0f) * std::sin(t) -
                      0.5f * (kPi * std::sin(c * kPi) - 2.0f * kPi * std::sin(2.0f * c * kPi)) * a *
                          secondMode.result * std::cos(1.7f * t);
  return UnitVector(direction * length + normal * slope);
}

int QVK_WavingLine::WriteWave(float t, ParticleVertex24* out, D3DXVECTOR3* endPoint, D3DXVECTOR3* endTangent) {
  *endPoint = start.value;
  *endTangent = direction;
  // A and B together leave nothing to wave along.
  if (!(length > 0.0f)) return 0;
  const LineWidthBlock& w = width;
  const float repeat = LineRepeatLength(lineAppearance, width);
  const uint32_t colour = lineAppearance.FirstColour();
  // Red, green and blue stay the same along the ribbon, unpacked from the lowest byte up; alpha
  // alone follows the envelope at c, the share of the arc length.
  const auto setColour = [&](LineRibbonPoint& p, float c) {
    p.colour[0] = static_cast<float>(colour & 0xFF) / 255.0f;
    p.colour[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    p.colour[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    p.colour[3] = lineAppearance.colours.opacity.result * EnvelopeFactor(lineAppearance.opacityCurve, c) / 255.0f;
  };
  LineRibbonPoint previous;
  previous.position = PointAt(0, t);
  previous.direction = TangentAt(0, t);
  // The first point has no quad before it to mitre against, so its edges are set directly from the
  // width at the start.
  SetRibbonStartEdges(previous, w.At(0.0f));
  setColour(previous, 0.0f);
  previous.v = 0.0f;
  float s = 0.0f;
  for (int i = 0; i < segments; ++i) {
    // A segment takes the tangent at its starting point, and the last one written becomes the
    // heading of the head sprite.
    const D3DXVECTOR3 tangent = TangentAt(i, t);
    *endTangent = tangent;
    LineRibbonPoint point;
    point.position = PointAt(i + 1, t);
    point.direction = tangent;
    const D3DXVECTOR3 step = point.position - previous.position;
    s += std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
    if (s <= length) {
      const float c = s / length;
      point.v = repeat != 0.0f ? s / repeat : 0.0f;
      setColour(point, c);
      AppendRibbonQuadMitred(out + 4 * i, previous, w.At(c), point);
      *endPoint = point.position;
      previous = point;
      continue;
    }
    // Pulls the overshooting point back along the tangent. With length 100, 98.5 covered and a
    // step of 2, s is 100.5 and the point moves back by 0.5; it then counts as the end, c = 1.
    point.position = point.position - tangent * (s - length);
    point.v = repeat != 0.0f ? length / repeat : 0.0f;
    setColour(point, 1.0f);
    AppendRibbonQuadMitred(out + 4 * i, previous, w.At(1.0f), point);
    *endPoint = point.position;
    return i + 1;
  }
  // Reached when the wave lies practically flat: a bent ribbon is longer than the straight line
  // and is cut inside the loop.
  return segments;
}

void QVK_WavingLine::Advance(float time) {
  const float step = speed.Tick(time);
  D3DXVECTOR3 endPoint = start.value, endTangent = direction;
  bool written = false;
  if (renderObject != nullptr && !renderObject->layers.empty() && !renderObject->quadCounts.empty()) {
    MeshChunk& chunk = renderObject->layers[0];
    // A quad is two triangles, so 100 segments need room for 200 primitives and 400 vertices.
    if (2 * segments > chunk.PrimitiveCapacity()) {
      chunk.vb.Reset();
      chunk.BuildQuadIndices(segments);
    }
    unsigned int& quads = renderObject->quadCounts[0];
    // Cleared before the lock, so that a failed lock leaves an empty ribbon and not the previous
    // frame's count.
    quads = 0;
    VertexLock lock(chunk);
    // Room is asked for all segments, because where the cut falls is known only after writing.
    if (lock && lock.Count(4 * segments) >= 4 * segments && 2 * segments <= chunk.PrimitiveCapacity()) {
      quads = static_cast<unsigned int>(
          WriteWave(speed.localTime, lock.As<ParticleVertex24>(0), &endPoint, &endTangent));
      written = true;
    }
  }
  // The head rides at the end of this frame's ribbon, heading along it, before its step: what its
  // routines and its direction make of the velocity belongs to this frame.
  if (written && !particles.empty()) {
    particles.front()->velocity = endTangent;
    particles.front()->position = endPoint;
  }
  appearance.Advance(time);
  StepParticles(step);
  if (particles.empty()) return;
  QVK_RoutineParticle& head = *particles.front();
  // Set afresh after the step, so the initial angle does not build up from frame to frame.
  D3DXMatrixRotationZ(&head.matrix, -static_cast<float>(appearance.initialAngle.value) * kPi / 180.0f);
  head.angleWeight = appearance.spinDirection.value != 0 ? -1.0f : 1.0f;
  // The offsets apply to the end of this frame's ribbon; without one the sprite stays where it was.
  if (written) {
    const D3DXVECTOR3& v = head.velocity;
    // Across is measured along the velocity turned a quarter, along on the velocity itself:
    // heading (1, 0, 0) with across 5 and along 10 moves the sprite by (10, 5, 0). The position
    // was reset to the ribbon's end above, so offsets do not accumulate.
    head.position += D3DXVECTOR3(-v.y * headAcross.value + v.x * headAlong.value,
                                 v.x * headAcross.value + v.y * headAlong.value, v.z * headAlong.value);
  }
  if (renderObject != nullptr) appearance.BuildQuads(particles, *renderObject, appearance.particleSize.value, 1);
}

void QVK_WavingLine::Render(DS_2D_Light& renderer, int& captures) {
  if (renderObject == nullptr) return;
  DrawLineLayer(lineAppearance, lineSurface, *renderObject, 0, renderer, captures);
  // Hiding the sprite affects drawing alone; Advance still steps it.
  if (showParticles.value == 0) return;
  if (appearance.glowMode.value == 2) renderer.EndLayer(captures, true);
  appearance.Draw(*renderObject, 1, renderer);
}

void QVK_WavingLine::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadLineWidthBlock(archive, width);
  // The line appearance carries its own version inside the record, and its shape name comes before
  // the block that Read consumes.
  int32_t appearanceVersion = 0;
  in.ReadInt(appearanceVersion);
  in.ReadWString(lineAppearance.shapeName.value);
  lineAppearance.Read(archive, appearanceVersion);
  in.ReadUInt(amplitude.value);
  ReadAndNotify(archive, secondMode);
  in.ReadInt(showParticles.value);
  in.ReadFloat(headAcross.value);
  in.ReadFloat(headAlong.value);
  ReadStraightBody(archive);
}
