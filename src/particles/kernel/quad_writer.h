#pragma once
// What the drawing nodes share to turn particles into quads: sizing a node's quad batch, the world
// matrices of a run of particles, the colour packings, and the corners and texture coordinates of a
// picture particle's quad and of a letter's quad.
//
// Quad corners, with c the centre and x, y the half axes: 0 = c - x + y, 1 = c - x - y, 2 = c + x + y,
// 3 = c + x - y; the batch indexes them 0, 1, 2 and 2, 1, 3. All four vertices share one colour.
#include <cstddef>
#include <cstdint>

#include "particles/kernel/particle.h"
#include "platform/math/d3dx_math.h"
#include "render/vertex_formats.h"

class DynamicMeshChunk;

// Makes `chunk` draw n quads: its buffers are built anew only when they hold fewer than n quads (then
// with room for half as many again, so that a growing count does not rebuild them every frame) or more
// than four times n beyond a small floor; the record then draws 2n triangles. A batch whose buffers
// cannot be made draws nothing.
void SizeQuadRecord(DynamicMeshChunk& chunk, size_t n);

// The first vertices of a quad batch locked for writing: only what this frame writes is uploaded, however
// much room the batch keeps. Unlocked when it goes.
class QuadLock {
 public:
  // Locks the first 4 x `quads` vertices (fewer when the buffer holds fewer whole quads).
  QuadLock(DynamicMeshChunk& chunk, size_t quads);
  ~QuadLock();
  QuadLock(const QuadLock&) = delete;
  QuadLock& operator=(const QuadLock&) = delete;

  explicit operator bool() const { return vertices_ != nullptr; }
  // The quads locked.
  size_t Quads() const { return quads_; }
  // The four vertices of quad i.
  ParticleVertex32* Quad(size_t i) const { return vertices_ + 4 * i; }

 private:
  DynamicMeshChunk& chunk_;
  ParticleVertex32* vertices_ = nullptr;
  size_t quads_ = 0;
};

// Of the quads written under `lock`, the batch draws only the first that the open slide's fill has room for
// this frame (TakeSlideFill): its primitive count is cut to them. Answers how many.
size_t KeepSlideFill(DynamicMeshChunk& chunk, const QuadLock& lock);

// The world matrices (QVK_Particle::ComputeWorldMatrix) of the particles of one pass, reusing the
// parent's matrix and opacity while consecutive particles share a parent. Valid while the particles
// are unchanged.
class ParticleWorlds {
 public:
  // The particle's world matrix: the numbers ComputeWorldMatrix gives.
  D3DXMATRIX World(const QVK_Particle& particle);
  // The particle's opacity times its parent's GetWorldParam2 when it has a parent.
  float ChainOpacity(const QVK_Particle& particle);

 private:
  void Follow(const QVK_Particle* parent);

  const QVK_Particle* parent_ = nullptr;
  bool known_ = false;
  D3DXMATRIX parentWorld_;
  float parentOpacity_ = 1.0f;
};

// The picture nodes' colour: the COLORREF's red, green and blue each times the particle's colour factor,
// alpha = min(1, opacity) x the opacity byte; every channel held to 0..255, then truncated.
D3DCOLOR PackPictureColour(uint32_t colorref, unsigned char opacityByte, const D3DXVECTOR3& factors,
                           float opacity);

// What a picture node's quads share in one frame.
struct PictureQuadLayout {
  float size = 0.0f;                    // the node's picture size s
  D3DXVECTOR3 axisX{1.0f, 0.0f, 0.0f};  // the quad's unit axes
  D3DXVECTOR3 axisY{0.0f, 1.0f, 0.0f};
  D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};           // (columns o.x, rows o.y, o.z) s / w
  D3DXVECTOR3 projectedCentre{0.0f, 0.0f, 0.0f};  // o s / w
  float du = 1.0f, dv = 1.0f;  // one atlas cell of the texture: u and v scale over columns, rows
  bool flipHorizontal = false, flipVertical = false;
  uint32_t colorref = 0xFFFFFF;
  unsigned char opacity = 255;
  float canvasWidth = 0.0f, canvasHeight = 0.0f;  // the viewport background projection divides by
};

// The four vertices of a particle's quad. The second texture coordinates repeat the first, or, when the
// particle asks for background projection, hold the canvas position of the unscaled quad's corners
// through the particle's background matrix over the canvas size. True when it asked.
bool WritePictureQuad(const PictureQuadLayout& layout, const QVK_Particle& particle, const D3DXMATRIX& world,
                      float opacity, ParticleVertex32 out[4]);

// The quads of the first `count` particles (an empty handle gives a collapsed quad) into out[0 ..
// 4 count); true when any asked for background projection.
bool WritePictureQuads(const PictureQuadLayout& layout, const ParticleVector& particles, size_t count,
                       ParticleVertex32* out);
// The same for letters.
void WriteLetterQuads(const PictureQuadLayout& layout, const ParticleVector& particles, size_t count,
                      ParticleVertex32* out);

// The four vertices of a letter: the part of the glyph cell (texture rectangle) between the clip
// rectangle's u from and u to, on a quad of the particle's scale.
void WriteLetterQuad(const PictureQuadLayout& layout, const QVK_Particle& particle, const D3DXMATRIX& world,
                     float opacity, ParticleVertex32 out[4]);
