#include "particles/kernel/quad_writer.h"

#include <algorithm>
#include <utility>

#include "render/dynamic_mesh_chunk.h"

namespace {

// Quads below this count are never given back: shrinking small batches saves nothing.
constexpr size_t kKeptQuads = 1024;

// A channel value held to 0..255 and truncated; not-a-number gives 0.
uint32_t ChannelByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<uint32_t>(value);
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
  const size_t held = static_cast<size_t>(std::max(chunk.triangleCapacity, 0)) / 2;
  const bool built = chunk.vb && chunk.ib;
  const bool tooSmall = n > held;
  const bool tooLarge = held > kKeptQuads && held / 4 > n;
  if (n > 0 && (!built || tooSmall || tooLarge)) {
    const size_t wanted = std::min<size_t>(std::max(n + n / 2, size_t{16}), DynamicMeshChunk::kMaxQuads);
    if (FAILED(chunk.BuildQuads32(static_cast<int>(wanted)))) {
      chunk.vb.Reset();
      chunk.ib.Reset();
    }
  }
  chunk.primCount = static_cast<int>(2 * std::min<size_t>(n, static_cast<size_t>(DynamicMeshChunk::kMaxQuads)));
}

void ParticleWorlds::Follow(const QVK_Particle* parent) {
  if (known_ && parent == parent_) return;
  parent_ = parent;
  known_ = true;
  if (parent != nullptr) {
    parentWorld_ = parent->ComputeWorldMatrix();
    parentOpacity_ = parent->GetWorldParam2();
  }
}

D3DXMATRIX ParticleWorlds::World(const QVK_Particle& particle) {
  const QVK_Particle* parent = particle.parent.Get();
  Follow(parent);
  D3DXMATRIX scaling, translation;
  D3DXMatrixScaling(&scaling, particle.size, particle.size, particle.size);
  const D3DXVECTOR3 t = particle.position + particle.translationOffset;
  D3DXMatrixTranslation(&translation, t.x, t.y, t.z);
  const D3DXMATRIX local = scaling * particle.effect * particle.rotation * translation;
  return local * (parent != nullptr ? parentWorld_ : particle.detached);
}

float ParticleWorlds::ChainOpacity(const QVK_Particle& particle) {
  const QVK_Particle* parent = particle.parent.Get();
  if (parent == nullptr) return particle.opacity;
  Follow(parent);
  return particle.opacity * parentOpacity_;
}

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

bool WritePictureQuad(const PictureQuadLayout& layout, const QVK_Particle& particle, const D3DXMATRIX& world,
                      float opacity, ParticleVertex32 out[4]) {
  const float s = layout.size;
  const D3DXVECTOR3 c = Coord(layout.centre, world);
  const D3DXVECTOR3 x = Normal(layout.axisX * (0.5f * s * particle.scaleVector.x), world);
  const D3DXVECTOR3 y = Normal(layout.axisY * (0.5f * s * particle.scaleVector.y), world);
  D3DXVECTOR3 corners[4];
  Corners(c, x, y, corners);

  const float cx = particle.atlasIndex[0];
  const float cy = particle.atlasIndex[2];
  const float u0 = cx * layout.du;
  const float wu = (cx + 1.0f) * layout.du - u0;
  float uA = u0 + particle.textureRect[0] * wu;
  float uB = u0 + particle.textureRect[1] * wu;
  const float vs = cy * layout.dv;
  const float wv = (cy + 1.0f) * layout.dv - vs;
  float vA = vs + particle.textureRect[2] * wv;
  float vB = vs + particle.textureRect[3] * wv;
  if (layout.flipHorizontal) std::swap(uA, uB);
  if (layout.flipVertical) std::swap(vA, vB);
  const float u[4] = {uA, uA, uB, uB};
  const float v[4] = {vB, vA, vB, vA};

  const D3DCOLOR colour = PackPictureColour(layout.colorref, layout.opacity, particle.colour, opacity);
  for (int i = 0; i < 4; ++i) {
    out[i].x = corners[i].x;
    out[i].y = corners[i].y;
    out[i].z = corners[i].z;
    out[i].color = colour;
    out[i].u0 = out[i].u1 = u[i];
    out[i].v0 = out[i].v1 = v[i];
  }

  if (!particle.HasFlag(QVK_Particle::kBackgroundProjection)) return false;
  const D3DXVECTOR3 pc = Coord(layout.projectedCentre, particle.background);
  const D3DXVECTOR3 px = Normal(layout.axisX * (0.5f * s), particle.background);
  const D3DXVECTOR3 py = Normal(layout.axisY * (0.5f * s), particle.background);
  D3DXVECTOR3 projected[4];
  Corners(pc, px, py, projected);
  // A canvas without size projects everything onto its origin rather than dividing by zero.
  for (int i = 0; i < 4; ++i) {
    out[i].u1 = layout.canvasWidth > 0.0f ? projected[i].x / layout.canvasWidth : 0.0f;
    out[i].v1 = layout.canvasHeight > 0.0f ? projected[i].y / layout.canvasHeight : 0.0f;
  }
  return true;
}

void WriteLetterQuad(const PictureQuadLayout& layout, const QVK_Particle& particle, const D3DXMATRIX& world,
                     float opacity, ParticleVertex32 out[4]) {
  const float sx = particle.scaleVector.x;
  const float sy = particle.scaleVector.y;
  const float left = particle.clipRect[0];
  const float right = particle.clipRect[1];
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
  for (int i = 0; i < 4; ++i) {
    out[i].x = corners[i].x;
    out[i].y = corners[i].y;
    out[i].z = corners[i].z;
    out[i].color = colour;
    out[i].u0 = out[i].u1 = u[i];
    out[i].v0 = out[i].v1 = v[i];
  }
}
