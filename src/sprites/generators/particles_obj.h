#pragma once
// DS_ParticlesObj: the render object of every sprite generator. It owns the generator copy it animates,
// holds one quad layer per kind of sprite the generator draws (a MeshChunk of 24-byte vertices, four per
// sprite, drawn as the triangles 0,1,2 and 2,1,3), remembers each sprite's bounds, and forwards the
// frame's calls to the generator. Layers only grow, so the buffers are made once and rewritten in place
// every frame.
//
// Also here: the quad builders the generators share, and the colour of a particle sprite.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/colour_param.h"
#include "document/render_object.h"
#include "particles/classic/mesh_layers.h"
#include "render/buffer_lock.h"
#include "render/pixel_bounds.h"
#include "render/texture_repeat.h"
#include "render/tiled_rects.h"
#include "render/vertex_formats.h"
#include "sprites/generators/sprite_particle.h"

class DS_2D_Light;
class DS_ParticleGenerator;

using SpriteQuad = std::array<ParticleVertex24, 4>;

// Axis-aligned bounds of a sprite's four vertices, and the sprite's own area (less than its bounds' when it is
// turned).
struct SpriteRect {
  float x = 0, y = 0, width = 0, height = 0;
  float area = 0;
};

// Writes the four vertices of a w x h quad centred on (x, y, z) in one colour straight to `out`,
// texture corners (0,1), (0,0), (1,1), (1,0). Inline, as the per-particle loops call it for every sprite,
// and written in place, since a quad built on the stack and copied costs more than the arithmetic.
inline void WriteSpriteQuad(ParticleVertex24* out, float width, float height, float x, float y, float z,
                            D3DCOLOR colour) {
  const float hw = width / 2.0f, hh = height / 2.0f;
  out[0] = {x - hw, y + hh, z, colour, 0, 1};
  out[1] = {x - hw, y - hh, z, colour, 0, 0};
  out[2] = {x + hw, y + hh, z, colour, 1, 1};
  out[3] = {x + hw, y - hh, z, colour, 1, 0};
}
// The same quad as a value, white unless told.
inline SpriteQuad MakeSpriteQuad(float width, float height, float x, float y, float z,
                                 D3DCOLOR colour = 0xFFFFFFFFu) {
  SpriteQuad quad;
  WriteSpriteQuad(quad.data(), width, height, x, y, z, colour);
  return quad;
}
// The quad C -/+ kU +/- kV with k = size / 2, in the same vertex order, white, same texture corners.
SpriteQuad MakeOrientedSpriteQuad(const D3DXVECTOR3& centre, const D3DXVECTOR3& u, const D3DXVECTOR3& v,
                                  float size);
// A segment from P to P + D of the given length, w0 wide at its start and w1 at its end: positions and
// white colours of the four vertices; the texture coordinates are left as they are. A length that is
// not positive gives a quad with no width rather than non-finite positions.
void MakeSegmentQuad(float length, const D3DXVECTOR3& start, const D3DXVECTOR3& delta, float startWidth,
                     float endWidth, ParticleVertex24* quad);
// A fraction clamped to 0..1 and rounded to a byte; a non-number gives 0.
inline uint32_t FractionByte(float f) {
  if (f >= 1.0f) return 255;
  if (!(f > 0.0f)) return 0;
  return static_cast<uint32_t>(f * 255.0f + 0.5f);
}
// The colour of a particle sprite: the colour's red, green and blue, alpha = opacity byte x the particle's
// opacity channel x `alphaFactor`, as a fraction rounded to a byte (a non-number gives 0). Made once for
// a colour and factor, then applied to each particle's opacity channel: the loops that colour many
// sprites alike keep the colour's part in registers.
class SpriteColourOf {
 public:
  SpriteColourOf(const SmartCOLORREF& colour, float alphaFactor)
      : opacity_(static_cast<float>(colour.opacity.result)),
        factor_(alphaFactor),
        // COLORREF 0x00BBGGRR to ARGB.
        rgb_((colour.value & 0xFF) << 16 | (colour.value & 0xFF00) | (colour.value >> 16 & 0xFF)) {}
  D3DCOLOR operator()(float opacityChannel) const {
    return FractionByte(opacity_ * opacityChannel * factor_ / 255.0f) << 24 | rgb_;
  }

 private:
  float opacity_;
  float factor_;
  uint32_t rgb_;
};
inline D3DCOLOR SpriteColour(const SmartCOLORREF& colour, float opacityChannel, float alphaFactor) {
  return SpriteColourOf(colour, alphaFactor)(opacityChannel);
}

class DS_ParticlesObj : public DS_ABObj {
 public:
  // Owns the generator; when there is one, attaches it to this object (which sizes the layers).
  explicit DS_ParticlesObj(std::unique_ptr<DS_ParticleGenerator> generator);
  ~DS_ParticlesObj() override;

  // Ends the renderer's layer as the base does (the generator fills the target it is handed), noting for
  // a generator that draws over the scene, when passes are bounded and the capture stays in the off-screen
  // pass, that it may copy the scene onto its target and compose only where its sprites reach
  // (sceneBelow); then draws.
  void Render(DS_2D_Light& renderer, int& captures) override;
  void Draw(DS_2D_Light& renderer) override;
  int NeedsBackground() override;
  void Advance(float total) override;
  void Notify13(int value) override;
  int PlaceAt(int x, int y) override;
  // The bounds of every sprite of every layer, layer by layer.
  bool AppendScreenRect(ScreenRectList& list) override;

  void SetLayerCount(size_t n);
  // The most sprites one layer holds (a few megabytes of vertices): a generator that asks for more draws
  // this many, whatever count or rate its record stores.
  static constexpr unsigned int kMaxLayerSprites = 1u << 17;

  // Makes the layer hold n sprites (at most kMaxLayerSprites): buffers re-made only when it must hold
  // more quads than ever; the rectangle list resized (new ones zero). A layer whose buffers could not be
  // made counts no sprites.
  void SetSpriteCount(size_t layer, unsigned int n);
  // Locks the layer's vertices for writing; false for a layer that does not exist or has no buffer.
  // One layer is locked at a time; locking another unlocks the first.
  bool LockLayer(size_t layer);
  void UnlockLayer();
  // Writes sprite `index` of the locked layer and its bounds; nothing outside the layer's count.
  void SetSprite(size_t layer, unsigned int index, const SpriteQuad& quad);
  // Sprite `index` of the locked layer as an axis-aligned square of the given side about (x, y, z),
  // written in place; nothing outside the layer's count.
  void SetSquareSprite(size_t layer, unsigned int index, float x, float y, float z, float side, D3DCOLOR colour);
  // The pixels of the current target that `layerCount` layers from `first` touch when drawn now (each
  // layer's world, the render context's view and projection, the device's viewport), widened by `margin`
  // pixels and kept within the viewport; an empty rectangle when they hold no sprites. False when that is
  // not known: a layer's sprites were not all written in order since its count was set, a corner of their
  // bounds lies behind the eye, or there is no device or context.
  bool CoveredPixels(size_t first, size_t layerCount, int margin, RECT& out) const;
  // The same pixels sprite by sprite: each sprite's, widened by `margin`, added to `out` after it is reset to
  // the viewport; of a layer whose fill was counted since its count was set, the sprites its draws show.
  // False (out then holds nothing known) where CoveredPixels is.
  bool CoveredTiles(size_t first, size_t layerCount, int margin, TiledRects& out) const;
  // Passes over the whole target that only the sprites' pixels can change are held to those pixels
  // (true unless switched off, to compare both ways).
  static bool boundPasses;

  // An axis-aligned square of channel 1 x size about the particle.
  void SetParticleSprite(size_t layer, unsigned int index, const SpriteParticle& particle, float size,
                         float alphaFactor, const SmartCOLORREF& colour);
  // A channel 1 x width by channel 1 x height sprite turned by channel 4 (radians) about the view axis,
  // on layer 0.
  void SetRotatedSprite(unsigned int index, const SpriteParticle& particle, float width, float height,
                        float alphaFactor, const SmartCOLORREF& colour);

  size_t LayerCount() const { return layers.size(); }
  unsigned int SpriteCount(size_t layer) const { return layer < counts.size() ? counts[layer] : 0; }
  // The sprites of `layer` that a draw shows: the first of its count that the slide's fill had room for this
  // frame (TakeSlideFillOf), counted in it as the frame's sprites were made (Advance), as the particle systems'
  // quads are; a layer made since, at its draw, is counted then.
  unsigned int FilledSprites(size_t layer);
  // Draws the layer's filled sprites through the renderer (DS_2D_Light::DrawQuads) with `effect`, their picture
  // wrapping along the axes of `repeat`.
  void DrawLayer(DS_2D_Light& renderer, size_t layer, platform::Effect* effect,
                 TextureRepeat repeat = TextureRepeat::kNone);

  DS_ParticleGenerator* generator;  // the owned item, as its generator type
  std::vector<MeshChunk> layers;
  std::vector<std::vector<SpriteRect>> rects;
  std::vector<unsigned int> counts;
  // Set by Render for the draw that follows; see there.
  bool sceneBelow = false;

 private:
  // The box that holds every vertex of a layer's sprites written since its count was set, and how many
  // sprites were written in order from the first (the box holds the layer when that reaches its count).
  struct LayerBox {
    D3DXVECTOR3 low{0, 0, 0}, high{0, 0, 0};
    unsigned int inOrder = 0;
    bool any = false;
    unsigned int shown = kNotCounted;  // the sprites the layer's draws show (FilledSprites)
  };
  static constexpr unsigned int kNotCounted = std::numeric_limits<unsigned int>::max();
  // FilledSprites of the layer counted now.
  unsigned int CountFill(size_t layer);
  void Extend(size_t layer, unsigned int index, float minX, float minY, float maxX, float maxY, float minZ,
              float maxZ);
  std::vector<LayerBox> boxes_;
  std::optional<VertexLock> lock_;
  size_t lockedLayer_ = 0;
};
