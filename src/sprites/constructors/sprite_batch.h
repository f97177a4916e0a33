#pragma once
// The sprite batch of a sprite constructor: ParticleGeomArray owns the sprites and one buffer of four
// 24-byte vertices per sprite (XYZ | DIFFUSE | TEX1, indices 0, 1, 2, 2, 1, 3 per quad), rebuilt every
// frame from the sprites' centres, axes, half extents, colours and texture ranges. DS_FXObj is the
// render object of the positioned effect constructors: it draws the batch with the constructor's own
// effect, whose parameters the constructor sets every frame.
//
// Vertex order of a sprite with centre c, axes A and B and half extents a and b: c - aA + bB,
// c - aA - bB, c + aA + bB, c + aA - bB; texture coordinates (u start, v end), (u start, v start),
// (u end, v end), (u end, v start).
#include <list>
#include <memory>

#include "document/render_object.h"
#include "render/dynamic_mesh_chunk.h"
#include "sprites/constructors/sprite_constructor.h"

class ParticleGeomArray : public DynamicMeshChunk {
 public:
  ParticleGeomArray() = default;
  ParticleGeomArray(const ParticleGeomArray&) = delete;
  ParticleGeomArray& operator=(const ParticleGeomArray&) = delete;

  // Takes the owner and makes its sprites.
  void Attach(DS_BaseSpriteProp* owner);
  // n sprites: buffers for n quads (kept as they are for 0), new sprites at the end (initialised, then
  // the owner's InitParticle), surplus ones removed from the end.
  void SetSpriteCount(uint32_t n);
  // The owner's clocks at t, then its UpdateParticle for every sprite in order.
  void Advance(float t);
  // Rewrites the vertices from the sprites; nothing when the buffer does not match the count.
  void FillVertices();

  DS_BaseSpriteProp* owner = nullptr;
  std::list<SpriteInstance> sprites;
  float frameStart = 0.0f;
  uint32_t frameIndex = 0;
};

class DS_FXObj : public DS_ABObj {
 public:
  // Takes the copy, makes its sprites and loads its effect.
  explicit DS_FXObj(std::unique_ptr<DS_StatBaseFXCtrl> item);

  void Draw(DS_2D_Light& renderer) override;
  void Advance(float total) override;

  DS_StatBaseFXCtrl& Constructor() { return static_cast<DS_StatBaseFXCtrl&>(*item); }

  ParticleGeomArray batch;
};
