/*
 * Keeps a fixed number of short-lived rays alive across a four-corner beam and turns each into
 * three textured quads every frame. EmitParticles refills the bundle and gives new rays their
 * life, width and drift. Advance steps the rays, then has WriteRay place them in layer 0, with
 * LitColour supplying the brightness. All sizing goes through RayCount, so index, vertex and quad
 * counts agree at 12 vertices and 3 quads per ray. The quad count and the noted lit runs must
 * describe the vertices written in the same frame.
 */
#include "particles/classic/rays_of_light.h"

#include <algorithm>
#include <limits>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "particles/kernel/routines.h"
#include "platform/sys/crt_rand.h"
#include "render/buffer_lock.h"
#include "render/vertex_formats.h"

namespace {

// A value between the jitter factor and 1 times the amount.
float Jittered(const QVK_JitterParam& param) {
  // The jitter is the lower bound of the factor: with 0.25 and a random 0.5 the factor is 0.5 x
  // 0.75 + 0.25 = 0.625. A jitter of 1 gives the exact amount, 0 lets the result fall as low as 0.
  const float spread = param.jitter.result;
  return param.result * (platform::RandUnit() * (1.0f - spread) + spread);
}

}  // namespace

DS_RayOfLight::DS_RayOfLight() {
  lifetime.Configure(0.1f, 0.0f, 0);
  drift.Configure(0.0002f, 0.0f, 0);
  endWidth.Configure(0.05f, 1.0f, 0);
  startFade.Configure(0.01f, 0.0f, 0);
  endFade.Configure(0.01f, 0.0f, 0);
  sideFade.Configure(0.005f, 0.0f, 0);
}

void DS_RayOfLight::Attach(QVK_ParticleSystemMech* object) {
  AttachOneLayer(object, [&](float w, float h) {
    beam.SetRect(0.8f * w, 0.8f * h, D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f));
    // Middle and reach are both taken before corner 0 moves, as both depend on its old x. With w =
    // 1000 the beam is 800 wide, so d = 240 and the start edge becomes 2 x 240 = 480 wide.
    const float m = (beam.corners[0].value.x + beam.corners[3].value.x) / 2.0f;
    const float d = 0.3f * (beam.corners[3].value.x - beam.corners[0].value.x);
    beam.corners[0].value.x = m - d;
    beam.corners[2].value.x = m + d;
  });
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_RayOfLight::Clone() const {
  return std::make_unique<DS_RayOfLight>(*this);
}

unsigned int DS_RayOfLight::RayCount() const {
  // Limiting on use leaves the stored count as it was read, and keeps products such as 12 x count
  // (at most 12000) well inside an int.
  return std::min(rayCount.value, kMaxRays);
}

RoutineParticleList DS_RayOfLight::EmitParticles(float) {
  const unsigned int count = RayCount();
  // Only missing rays are added. When the count is lowered, the surplus is not removed here; those
  // rays go when their age ends.
  while (particles.size() < count) {
    particles.emplace_back(new QVK_RoutineParticle(D3DXVECTOR3(platform::RandUnit(), 0.0f, 0.0f)));
    QVK_RoutineParticle& ray = *particles.back();
    const float life = Jittered(lifetime);
    // The two increments split the life in halves with opposite rates: a life of 4 gives +0.5 from
    // the start and -0.5 from age 2, on a weight that starts at 0. Ages advance twice per frame
    // (see Advance), so a life passes in half the clock time.
    const float half = life * 0.5f;
    ray.AddRoutine(RoutineHandle(new IPR_ConstantAge(life)), false);
    ray.AddRoutine(RoutineHandle(new IPR_Increment(2, 0.0f, 1.0f, 1.0f / half)), false);
    ray.AddRoutine(RoutineHandle(new IPR_Increment(2, half, 1.0f, -1.0f / half)), false);
    ray.AddRoutine(RoutineHandle(new IPR_Kinematic), false);
    ray.opacityWeight = 0.0f;
    ray.sizeWeight = Jittered(width);
    const float sign = platform::Rand() % 2 != 0 ? -1.0f : 1.0f;
    ray.velocity = D3DXVECTOR3(sign * Jittered(drift), 0.0f, 0.0f);
  }
  // The rays were put into the list above, so the caller gets nothing more to add.
  return {};
}

D3DCOLOR DS_RayOfLight::LitColour(const QVK_RoutineParticle& ray) const {
  const float x = ray.position.x, side = sideFade.result;
  float sideFactor = 1.0f;
  // The brightness falls linearly to 0 at either side: with a side fade of 0.1, places 0.05 and
  // 0.95 both give a factor of 0.5. With a side fade of 0, a place within 0 to 1 takes neither
  // branch, so nothing is divided by 0.
  if (side > x) {
    sideFactor = x / side;
  } else if (x > 1.0f - side) {
    sideFactor = (1.0f - x) / side;
  }
  const float opacity = static_cast<float>(appearance.colours.opacity.result);
  return ColorrefToD3DColor(appearance.FirstColour(), opacity * ray.opacityWeight * sideFactor);
}

void DS_RayOfLight::WriteRay(const QVK_RoutineParticle& ray, float u, float v, ParticleVertex24* out) const {
  const D3DXVECTOR3& c0 = beam.corners[0].value;
  const D3DXVECTOR3& c1 = beam.corners[1].value;
  const D3DXVECTOR3& c2 = beam.corners[2].value;
  const D3DXVECTOR3& c3 = beam.corners[3].value;
  const float x = ray.position.x;
  const float fadeIn = startFade.result, fadeOut = endFade.result;

  // The ray's axis joins the same fraction x of both edges, so it leans with the beam where the
  // edges differ in width. The inner points a and b lie on this axis, where the fades end.
  const D3DXVECTOR3 p = c2 + (c0 - c2) * x;
  const D3DXVECTOR3 q = c3 + (c1 - c3) * x;
  const D3DXVECTOR3 a = p + (q - p) * fadeIn;
  const D3DXVECTOR3 b = q + (p - q) * fadeOut;
  const D3DXVECTOR3 hp = UnitVector(c2 - c0) * ray.sizeWeight * 0.5f;
  const D3DXVECTOR3 hq = UnitVector(c3 - c1) * ray.sizeWeight * 0.5f * endWidth.result;
  // The half widths are interpolated just like the points, so the three bands share straight outer
  // edges. Start width 20, end width factor 3 and start fade 0.25 give half widths of 10 and 30,
  // and 15 at a.
  const D3DXVECTOR3 ha = hp + (hq - hp) * fadeIn;
  const D3DXVECTOR3 hb = hq + (hp - hq) * fadeOut;

  const D3DCOLOR lit = LitColour(ray);
  // Same colour with alpha 0, so that the fade changes only the opacity and not the hue.
  const D3DCOLOR clear = ColorrefToD3DColor(appearance.FirstColour(), 0.0f);

  // The texture rows are split at the same fractions as the axis, so the picture runs on without a
  // jump from band to band.
  const float vIn = v * fadeIn;
  const float vOut = v * (1.0f - fadeOut);
  struct Corner {
    D3DXVECTOR3 position;
    float u, v;
    D3DCOLOR colour;
  };
  // Four vertices per quad, the minus side (u 0) first, then the plus side. This order has to fit
  // the shared quad indices, and neighbouring bands repeat their common vertices.
  const Corner corners[12] = {
      // middle band
      {b - hb, 0.0f, vOut, lit},
      {a - ha, 0.0f, vIn, lit},
      {b + hb, u, vOut, lit},
      {a + ha, u, vIn, lit},
      // start band
      {a - ha, 0.0f, vIn, lit},
      {p - hp, 0.0f, 0.0f, clear},
      {a + ha, u, vIn, lit},
      {p + hp, u, 0.0f, clear},
      // end band
      {q - hq, 0.0f, v, clear},
      {b - hb, 0.0f, vOut, lit},
      {q + hq, u, v, clear},
      {b + hb, u, vOut, lit},
  };
  for (int k = 0; k < 12; ++k) {
    out[k].x = corners[k].position.x;
    out[k].y = corners[k].position.y;
    out[k].z = corners[k].position.z;
    out[k].color = corners[k].colour;
    out[k].u = corners[k].u;
    out[k].v = corners[k].v;
  }
}

void DS_RayOfLight::Advance(float time) {
  const float step = speed.Tick(time);
  // The rays are updated once here and once more by the shared step.
  UpdateRoutineParticles(particles, step);
  // Stepping comes before the checks for a render object, so the bundle lives on even when there
  // is nothing to draw into.
  StepParticles(step);
  if (renderObject == nullptr || renderObject->layers.empty()) return;
  QVK_ParticleSystemMech& object = *renderObject;
  MeshChunk& chunk = object.layers[0];
  const unsigned int count = RayCount();
  // A ray takes 3 quads, which are 6 triangles. The buffers are only remade when they are too
  // small; a lower count keeps the larger ones.
  if (6 * uint64_t{count} > static_cast<uint64_t>(chunk.PrimitiveCapacity())) {
    chunk.vb.Reset();
    chunk.BuildQuadIndices(static_cast<int>(3 * count));
  }
  if (object.quadCounts.empty()) return;
  unsigned int& quads = object.quadCounts[0];
  // Count and runs are cleared before the lock, so a failed lock draws nothing instead of last
  // frame's rays.
  quads = 0;
  QuadRuns* lit = object.litRuns.empty() ? nullptr : &object.litRuns[0];
  if (lit != nullptr) lit->Forget();
  VertexLock lock(chunk);
  if (!lock) return;
  // Four vertices go with two triangles, hence twice the primitive capacity; dividing by 12 leaves
  // whole rays only. Room for 100 vertices gives 8 rays.
  const int capacity = std::min(lock.Count(12 * static_cast<int>(count)), 2 * chunk.PrimitiveCapacity()) / 12;
  const LoadedImage* image = appearance.FirstImage();
  const float u = image != nullptr ? image->uScale : 1.0f;
  const float v = image != nullptr ? image->vScale : 1.0f;
  auto* vertices = lock.As<ParticleVertex24>(0);
  // A ray whose lit colour has alpha 0 is transparent at every vertex: the runs of the others are noted, so
  // that a pass can leave those out.
  if (lit != nullptr && leaveOutClearRays) lit->known = true;
  int written = 0;
  for (const RoutineParticleHandle& ray : particles) {
    if (written >= capacity) break;
    WriteRay(*ray, u, v, vertices + 12 * written);
    // Runs are counted in quads: the ray written third starts at quad 6 and covers 3.
    if (lit != nullptr && lit->known && (LitColour(*ray) >> 24) != 0)
      lit->Add(3 * static_cast<unsigned int>(written), 3);
    ++written;
  }
  quads = 3 * static_cast<unsigned int>(written);
}

// The fields must be read in exactly this order, the kept int included, or the base record would
// start at the wrong place in the stream.
void DS_RayOfLight::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadMediaQuad(archive, beam);
  in.ReadUInt(rayCount.value);
  ReadAndNotify(archive, lifetime);
  ReadAndNotify(archive, lifetime.jitter);
  ReadAndNotify(archive, width);
  ReadAndNotify(archive, width.jitter);
  ReadAndNotify(archive, drift);
  ReadAndNotify(archive, drift.jitter);
  ReadAndNotify(archive, endWidth);
  ReadAndNotify(archive, startFade);
  ReadAndNotify(archive, endFade);
  ReadAndNotify(archive, sideFade);
  in.ReadInt(kept.value);
  ReadBaseRecord(archive);
}
