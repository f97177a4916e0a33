/*
 * Turns particles into coloured, textured quads inside a chunk's vertex buffer. SizeQuadRecord
 * first makes the buffers fit and sets the primitive count, then a QuadLock maps the vertices, and
 * WritePictureQuads or WriteLetterQuads fills four of them per particle. KeepSlideFill comes after
 * the writing but before the lock is destroyed, since it hands on the mapped vertices and may
 * lower the primitive count. During a pass one ParticleWorlds holds the parent's matrix and
 * opacity, so neighbouring particles with the same parent share that work.
 */
#include "particles/kernel/quad_writer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "document/slide_budgets.h"
#include "render/dynamic_mesh_chunk.h"

namespace {

// Quads below this count are never given back: shrinking small batches saves nothing.
constexpr size_t kKeptQuads = 1024;

// A channel value held to 0..255 and truncated; not-a-number gives 0.
uint32_t ChannelByte(float value) {
  // The negated test also catches not-a-number, which fails every comparison. Both range tests
  // come before the cast because converting a float outside the integer's range is undefined.
  // 254.9 gives 254.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<uint32_t>(value);
}

// The comparison is exact: a matrix that is off by a rounding error counts as non-identity and
// merely costs the full product.
bool IsIdentity(const D3DXMATRIX& m) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (m.m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
    }
  }
  return true;
}

D3DXVECTOR3 Coord(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

D3DXVECTOR3 Normal(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

// Corners 0..3 of the quad about c with half axes x and y.
void Corners(const D3DXVECTOR3& c, const D3DXVECTOR3& x, const D3DXVECTOR3& y, D3DXVECTOR3 out[4]) {
  out[0] = c - x + y;
  out[1] = c - x - y;
  out[2] = c + x + y;
  out[3] = c + x - y;
}

}  // namespace

void SizeQuadRecord(DynamicMeshChunk& chunk, size_t n) {
  // Capacity is kept in triangles, two to a quad; a negative one counts as no room.
  const size_t held = static_cast<size_t>(std::max(chunk.triangleCapacity, 0)) / 2;
  const bool built = chunk.vb && chunk.ib;
  const bool tooSmall = n > held;
  // The wide gap keeps a wavering count from rebuilding the buffers again and again: 4096 held
  // quads stay for n = 1024 and are rebuilt for n = 1023, then with room for 1534.
  const bool tooLarge = held > kKeptQuads && held / 4 > n;
  if (n > 0 && (!built || tooSmall || tooLarge)) {
    // Half as much again is reserved so that a slowly growing batch does not rebuild at each step:
    // 100 quads reserve 150, and 4 reserve the minimum of 16.
    const size_t wanted = std::min<size_t>(std::max(n + n / 2, size_t{16}), DynamicMeshChunk::kMaxQuads);
    if (FAILED(chunk.BuildQuads32(static_cast<int>(wanted)))) {
      // With both buffers dropped, the next call finds the chunk unbuilt and tries again, and
      // QuadLock refuses it meanwhile.
      chunk.vb.Reset();
      chunk.ib.Reset();
    }
  }
  // For n = 0 the rebuild above is skipped, so the count falls to 0 while the buffers stay for
  // later use.
  chunk.primCount = static_cast<int>(2 * std::min<size_t>(n, static_cast<size_t>(DynamicMeshChunk::kMaxQuads)));
}

QuadLock::QuadLock(DynamicMeshChunk& chunk, size_t quads) : chunk_(chunk) {
  D3DVERTEXBUFFER_DESC desc;
  // The format check protects the stride: the writers lay down ParticleVertex32 records, which a
  // buffer of another format would misread.
  if (!chunk.vb || quads == 0 || FAILED(chunk.vb->GetDesc(&desc)) || desc.FVF != ParticleVertex32::kFvf) return;
  // The lock may cover fewer quads than were asked for, because only whole quads that fit the
  // buffer count. Writers must therefore go by Quads() and not by their own number.
  quads = std::min<size_t>(quads, desc.Size / (4 * sizeof(ParticleVertex32)));
  void* data = nullptr;
  if (quads == 0 || FAILED(chunk.vb->Lock(0, static_cast<UINT>(quads * 4 * sizeof(ParticleVertex32)), &data, 0)) ||
      data == nullptr) {
    return;
  }
  vertices_ = static_cast<ParticleVertex32*>(data);
  quads_ = quads;
  chunk.lock = data;
}

QuadLock::~QuadLock() {
  // A null pointer means the constructor gave up before mapping anything, so there is nothing to
  // unlock.
  if (vertices_ == nullptr) return;
  chunk_.lock = nullptr;
  chunk_.vb->Unlock();
}

size_t KeepSlideFill(DynamicMeshChunk& chunk, const QuadLock& lock) {
  if (!lock) return 0;
  const size_t kept = TakeSlideFill(lock.Quad(0), lock.Quads());
  // The minimum lets the count only fall: with 10 quads sized (20 triangles) and 6 kept, it
  // becomes 12. Without a lock the count is left as it was.
  chunk.primCount = static_cast<int>(std::min<size_t>(2 * kept, static_cast<size_t>(chunk.primCount)));
  return kept;
}

void ParticleWorlds::Follow(const QVK_Particle* parent) {
  // known_ tells "nothing followed yet" from "followed a null parent". The parent is compared by
  // address alone, so its fields must not change while this object is in use, or the stored matrix
  // and opacity go stale.
  if (known_ && parent == parent_) return;
  parent_ = parent;
  known_ = true;
  // For a null parent the stored values keep those of an earlier one, which is why World and
  // ChainOpacity test the parent themselves before using them.
  if (parent != nullptr) {
    parentWorld_ = parent->ComputeWorldMatrix();
    parentOpacity_ = parent->GetWorldParam2();
  }
}

D3DXMATRIX ParticleWorlds::World(const QVK_Particle& particle) {
  const QVK_Particle* parent = particle.parent.Get();
  Follow(parent);
  // scaling(size) x effect x rotation x translation, with the scaling and the translation applied as
  // what they are (row scalings and a row update) rather than as full products, which give the same
  // numbers; the effect matrix is mostly the identity and is then left out.
  const float s = particle.size;
  D3DXMATRIX local;
  if (IsIdentity(particle.effect)) {
    local = particle.rotation;
  } else {
    local = particle.effect * particle.rotation;
  }
  // Scaling from the left touches the first three rows only; the fourth holds the translation of
  // effect and rotation and must keep its length.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) local.m[i][j] *= s;
  }
  const D3DXVECTOR3 t = particle.position + particle.translationOffset;
  // Each row moves by its own w. In an affine matrix w is 0 in the first three rows and 1 in the
  // last, so just the last row takes t; an effect with perspective has other values and is still
  // handled.
  for (int i = 0; i < 4; ++i) {
    const float w = local.m[i][3];
    local.m[i][0] += w * t.x;
    local.m[i][1] += w * t.y;
    local.m[i][2] += w * t.z;
  }
  // Without a parent the detached matrix stands in: the identity by default, or the parent's world
  // frozen by DetachFromParent, which leaves a released particle where it was.
  return local * (parent != nullptr ? parentWorld_ : particle.detached);
}

float ParticleWorlds::ChainOpacity(const QVK_Particle& particle) {
  const QVK_Particle* parent = particle.parent.Get();
  if (parent == nullptr) return particle.opacity;
  Follow(parent);
  // The product is not capped here; PackPictureColour limits it to 1. An own opacity of 2 under a
  // parent at 0.5 thus gives 1, where capping the own value first would give 0.5.
  return particle.opacity * parentOpacity_;
}

// The input has red in its low byte, while the result has alpha on top, then red, green and blue.
// Colour 0x000080FF with factors of 1, opacity byte 255 and opacity 0.5 gives 0x7FFF8000. Factors
// above 1 brighten a channel until it stops at 255.
D3DCOLOR PackPictureColour(uint32_t colorref, unsigned char opacityByte, const D3DXVECTOR3& factors,
                           float opacity) {
  const float red = static_cast<float>(colorref & 0xFF);
  const float green = static_cast<float>((colorref >> 8) & 0xFF);
  const float blue = static_cast<float>((colorref >> 16) & 0xFF);
  const uint32_t r = ChannelByte(red * factors.x);
  const uint32_t g = ChannelByte(green * factors.y);
  const uint32_t b = ChannelByte(blue * factors.z);
  const uint32_t a = ChannelByte(std::min(1.0f, opacity) * static_cast<float>(opacityByte));
  return (a << 24) | (r << 16) | (g << 8) | b;
}

namespace {

// The four vertices of a quad: its corners, one colour, and the same texture coordinates on both stages.
inline void WriteQuadVertices(const D3DXVECTOR3 corners[4], D3DCOLOR colour, const float u[4], const float v[4],
                              ParticleVertex32 out[4]) {
  for (int i = 0; i < 4; ++i) {
    out[i].x = corners[i].x;
    out[i].y = corners[i].y;
    out[i].z = corners[i].z;
    out[i].color = colour;
    out[i].u0 = out[i].u1 = u[i];
    out[i].v0 = out[i].v1 = v[i];
  }
}

inline bool PictureQuad(const PictureQuadLayout& layout, const QVK_Particle& particle, const D3DXMATRIX& world,
                        float opacity, ParticleVertex32 out[4]) {
  const float s = layout.size;
  // The centre is transformed as a point and the half axes as directions, which ignore the
  // translation. Three transforms then serve all four corners.
  const D3DXVECTOR3 c = Coord(layout.centre, world);
  const D3DXVECTOR3 x = Normal(layout.axisX * (0.5f * s * particle.scaleVector.x), world);
  const D3DXVECTOR3 y = Normal(layout.axisY * (0.5f * s * particle.scaleVector.y), world);
  D3DXVECTOR3 corners[4];
  Corners(c, x, y, corners);

  const float cx = particle.atlasIndex[0];
  const float cy = particle.atlasIndex[2];
  const float u0 = cx * layout.du;
  // The texture rectangle is a fraction of the atlas cell. With du = 0.25 and column 2 the cell
  // starts at 0.5 and is 0.25 wide, so a rectangle from 0 to 0.5 gives u from 0.5 to 0.625.
  const float wu = (cx + 1.0f) * layout.du - u0;
  float uA = u0 + particle.textureRect[0] * wu;
  float uB = u0 + particle.textureRect[1] * wu;
  const float vs = cy * layout.dv;
  const float wv = (cy + 1.0f) * layout.dv - vs;
  float vA = vs + particle.textureRect[2] * wv;
  float vB = vs + particle.textureRect[3] * wv;
  // Swapping the two ends mirrors the picture within its own part of the cell, so no neighbouring
  // cell shows.
  if (layout.flipHorizontal) std::swap(uA, uB);
  if (layout.flipVertical) std::swap(vA, vB);
  // The order matches Corners: 0 and 1 lie on the minus x side, 0 and 2 on the plus y side, which
  // takes vB.
  const float u[4] = {uA, uA, uB, uB};
  const float v[4] = {vB, vA, vB, vA};

  const D3DCOLOR colour = PackPictureColour(layout.colorref, layout.opacity, particle.colour, opacity);
  WriteQuadVertices(corners, colour, u, v, out);

  if (!particle.HasFlag(QVK_Particle::kBackgroundProjection)) return false;
  const D3DXVECTOR3 pc = Coord(layout.projectedCentre, particle.background);
  // The particle's scale vector is left out here, so stretching the drawn quad does not change the
  // extent of background it samples.
  const D3DXVECTOR3 px = Normal(layout.axisX * (0.5f * s), particle.background);
  const D3DXVECTOR3 py = Normal(layout.axisY * (0.5f * s), particle.background);
  D3DXVECTOR3 projected[4];
  Corners(pc, px, py, projected);
  // A canvas without size projects everything onto its origin rather than dividing by zero.
  for (int i = 0; i < 4; ++i) {
    // This replaces the second stage's coordinates and so must follow WriteQuadVertices, which
    // sets both stages alike.
    out[i].u1 = layout.canvasWidth > 0.0f ? projected[i].x / layout.canvasWidth : 0.0f;
    out[i].v1 = layout.canvasHeight > 0.0f ? projected[i].y / layout.canvasHeight : 0.0f;
  }
  return true;
}

inline void LetterQuad(const PictureQuadLayout& layout, const QVK_Particle& particle, const D3DXMATRIX& world,
                       float opacity, ParticleVertex32 out[4]) {
  const float sx = particle.scaleVector.x;
  const float sy = particle.scaleVector.y;
  const float left = particle.clipRect[0];
  const float right = particle.clipRect[1];
  // A letter's box starts at its local origin rather than being centred on it. The clip cuts
  // geometry and texture by the same fractions, so the glyph is uncovered and not squeezed: a clip
  // from 0.25 to 0.75 with sx = 2 spans x from 0.5 to 1.5 and shows the middle half of the
  // texture's width.
  const D3DXVECTOR3 o = Coord(D3DXVECTOR3(left * sx, 0.0f, 0.0f), world);
  const D3DXVECTOR3 x = Normal(D3DXVECTOR3((right - left) * sx, 0.0f, 0.0f), world);
  const D3DXVECTOR3 y = Normal(D3DXVECTOR3(0.0f, sy, 0.0f), world);
  const D3DXVECTOR3 corners[4] = {o + y, o, o + x + y, o + x};
  const float* t = particle.textureRect;
  const float uLeft = t[0] + (t[1] - t[0]) * left;
  const float uRight = t[0] + (t[1] - t[0]) * right;
  const float u[4] = {uLeft, uLeft, uRight, uRight};
  const float v[4] = {t[3], t[2], t[3], t[2]};
  const D3DCOLOR colour = PackPictureColour(layout.colorref, layout.opacity, particle.colour, opacity);
  WriteQuadVertices(corners, colour, u, v, out);
}

}  // namespace

// Shares its body with WritePictureQuads, so equal inputs give equal quads either way.
bool WritePictureQuad(const PictureQuadLayout& layout, const QVK_Particle& particle, const D3DXMATRIX& world,
                      float opacity, ParticleVertex32 out[4]) {
  return PictureQuad(layout, particle, world, opacity, out);
}

void WriteLetterQuad(const PictureQuadLayout& layout, const QVK_Particle& particle, const D3DXMATRIX& world,
                     float opacity, ParticleVertex32 out[4]) {
  LetterQuad(layout, particle, world, opacity, out);
}

namespace {

// The particles of a pass as plain pointers. Each handle reaches its particle through a block of its own,
// so the blocks are read first in one tight loop (their misses overlap), and the particles are then
// fetched a few ahead of the one being written.
const std::vector<const QVK_Particle*>& Gathered(const ParticleVector& particles, size_t count) {
  // The buffer keeps its capacity between passes. The returned reference holds good until the next
  // call on the same thread overwrites it, so a write callback must not start another pass.
  thread_local std::vector<const QVK_Particle*> gathered;
  gathered.resize(count);
  for (size_t i = 0; i < count; ++i) gathered[i] = particles[i].Get();
  return gathered;
}

constexpr size_t kAhead = 4;

inline void FetchAhead(const std::vector<const QVK_Particle*>& gathered, size_t i) {
  if (i + kAhead >= gathered.size()) return;
  const auto* bytes = reinterpret_cast<const char*>(gathered[i + kAhead]);
  if (bytes == nullptr) return;
  // The whole record is fetched, because the writers also read fields near its end, such as the
  // clip rectangle and the background and detached matrices.
  for (size_t line = 0; line < sizeof(QVK_Particle); line += 64) __builtin_prefetch(bytes + line);
}

// Calls `write(particle, world, opacity, quad)` for each of the first `count` particles with its four
// vertices; the slot of a released particle gets four zero vertices.
template <class Write>
inline void WriteQuads(const ParticleVector& particles, size_t count, ParticleVertex32* out, Write&& write) {
  ParticleWorlds worlds;
  const std::vector<const QVK_Particle*>& gathered = Gathered(particles, count);
  for (size_t i = 0; i < count; ++i, out += 4) {
    FetchAhead(gathered, i);
    const QVK_Particle* particle = gathered[i];
    if (particle == nullptr) {
      // Four coinciding corners cover no pixels, and filling the slot keeps quad i belonging to
      // particle i.
      std::fill(out, out + 4, ParticleVertex32{});
      continue;
    }
    const float opacity = worlds.ChainOpacity(*particle);
    write(*particle, worlds.World(*particle), opacity, out);
  }
}

}  // namespace

// Needs room for 4 * count vertices at out, and count must not exceed the number of particles. The
// result is true as soon as one quad carries background coordinates on its second stage.
bool WritePictureQuads(const PictureQuadLayout& layout, const ParticleVector& particles, size_t count,
                       ParticleVertex32* out) {
  bool projected = false;
  WriteQuads(particles, count, out,
             [&](const QVK_Particle& particle, const D3DXMATRIX& world, float opacity, ParticleVertex32* quad) {
               if (PictureQuad(layout, particle, world, opacity, quad)) projected = true;
             });
  return projected;
}

// Letters take no background projection, so both texture stages hold the same coordinates and
// there is nothing to report back.
void WriteLetterQuads(const PictureQuadLayout& layout, const ParticleVector& particles, size_t count,
                      ParticleVertex32* out) {
  WriteQuads(particles, count, out,
             [&](const QVK_Particle& particle, const D3DXMATRIX& world, float opacity, ParticleVertex32* quad) {
               LetterQuad(layout, particle, world, opacity, quad);
             });
}
