/*
 * Keeps the layers of sprite quads that a generator fills and draws, together with each sprite's
 * screen rectangle and each layer's bounding box. A generator sets the layer count, then per layer
 * the sprite count, locks the layer, writes its sprites and unlocks it. Every sprite written also
 * updates the rectangle and box, which later serve the screen rectangle, the fill count and the
 * covered pixels. Advance has the generator make the sprites and then counts how many the slide's
 * fill allows; drawing shows only that many.
 */
#include "sprites/generators/particles_obj.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "document/slide_budgets.h"
#include "document/slide_renderer.h"
#include "render/context_slots.h"
#include "render/device_values.h"
#include "render/render_context.h"
#include "sprites/generators/particle_generator.h"

namespace {

constexpr D3DCOLOR kWhite = 0xFFFFFFFFu;

ParticleVertex24 Vertex(const D3DXVECTOR3& p, float u, float v) {
  return {p.x, p.y, p.z, kWhite, u, v};
}

}  // namespace

SpriteQuad MakeOrientedSpriteQuad(const D3DXVECTOR3& centre, const D3DXVECTOR3& u, const D3DXVECTOR3& v,
                                  float size) {
  const float k = size / 2.0f;
  const D3DXVECTOR3 ku = u * k, kv = v * k;
  // The corners go in strip order, two on the -u side and then two on the +u side, so corners 1
  // and 2 are the neighbours of corner 0. SetSprite relies on this order for the area.
  return {Vertex(centre - ku + kv, 0, 1), Vertex(centre - ku - kv, 0, 0), Vertex(centre + ku + kv, 1, 1),
          Vertex(centre + ku - kv, 1, 0)};
}

// Builds a strip around the line from start to start + delta, with its own width at each end. For
// delta (10, 0, 0) and length 10 the half normal is (0, 0.5, 0), so a start width of 4 puts the
// first corners at y + 2 and y - 2. A length of zero leaves the normal zero and the strip without
// width. The texture coordinates are not touched, so the caller has to set them.
void MakeSegmentQuad(float length, const D3DXVECTOR3& start, const D3DXVECTOR3& delta, float startWidth,
                     float endWidth, ParticleVertex24* quad) {
  D3DXVECTOR3 n(0, 0, 0);
  if (length > 0.0f) n = D3DXVECTOR3(-delta.y / length, delta.x / length, 0.0f) / 2.0f;
  const D3DXVECTOR3 end = start + delta;
  const D3DXVECTOR3 points[4] = {start + n * startWidth, start - n * startWidth, end + n * endWidth,
                                 end - n * endWidth};
  for (int i = 0; i < 4; ++i) {
    quad[i].x = points[i].x;
    quad[i].y = points[i].y;
    quad[i].z = points[i].z;
    quad[i].color = kWhite;
  }
}

// The base class owns the generator through `item`, and `generator` is only a typed pointer to it.
// Attaching comes last because the generator may already set up layers on this object.
DS_ParticlesObj::DS_ParticlesObj(std::unique_ptr<DS_ParticleGenerator> owned)
    : DS_ABObj(std::move(owned)), generator(static_cast<DS_ParticleGenerator*>(item.get())) {
  if (generator != nullptr) generator->AttachRenderObj(this);
}

DS_ParticlesObj::~DS_ParticlesObj() {
  // The lock refers to a chunk in `layers`, so it has to go before the chunks are freed.
  lock_.reset();
  FreeMeshChunkVector(layers);
}

void DS_ParticlesObj::Render(DS_2D_Light& renderer, int& captures) {
  sceneBelow = false;
  if (NeedsBackground() != 0) {
    // Only while the capture stays in the off-screen pass, where the new target and the scene are of one
    // size and the scene copied through the composition's own sampling gives, to the bit, the colours the
    // composition gives where the sprites do not reach. On the screen the whole composition is drawn.
    sceneBelow = boundPasses && generator->DrawsOverScene() && renderer.PassOpen() && captures > 1;
    // A draw that replaces the whole canvas lets the new target start without a clear; otherwise
    // the layer is ended the usual way. `sceneBelow` holds only during the draw that follows.
    if (sceneBelow && generator->FillsHandedTarget(*this)) {
      renderer.EndLayerToFill(captures);
    } else {
      renderer.EndLayer(captures, true);
    }
  }
  Draw(renderer);
  sceneBelow = false;
}

void DS_ParticlesObj::Draw(DS_2D_Light& renderer) {
  if (generator != nullptr) generator->Draw(renderer, this);
}

int DS_ParticlesObj::NeedsBackground() {
  if (active == 0 || generator == nullptr) return 0;
  return generator->NeedsBackground() ? 1 : 0;
}

void DS_ParticlesObj::Advance(float total) {
  if (generator == nullptr) return;
  generator->RefreshEffect();
  generator->Advance(total, this);
  // The frame's fill is taken as the frame's sprites are made, as the particle systems' quads take it: the frame
  // drawn again shows the same sprites.
  for (size_t layer = 0; layer < rects.size(); ++layer) CountFill(layer);
}

void DS_ParticlesObj::Notify13(int value) {
  if (generator != nullptr) generator->Notify12(value);
}

int DS_ParticlesObj::PlaceAt(int x, int y) {
  if (generator == nullptr) return 0;
  return generator->PlaceAt(D3DXVECTOR3(static_cast<float>(x), static_cast<float>(y), 0.0f));
}

bool DS_ParticlesObj::AppendScreenRect(ScreenRectList& list) {
  // All layers count here, whether drawn or not; the lightning's layer 2 depends on that to widen
  // the rectangle over its glow.
  for (size_t layer = 0; layer < rects.size(); ++layer) {
    for (const SpriteRect& r : rects[layer]) {
      list.push_back({static_cast<int32_t>(r.x), static_cast<int32_t>(r.y), static_cast<int32_t>(r.width),
                      static_cast<int32_t>(r.height)});
    }
  }
  return true;
}

void DS_ParticlesObj::SetLayerCount(size_t n) {
  // Resizing may move the chunk that the lock refers to. The lists below must keep the same length
  // as `layers`, because other methods check an index against one of them and then use it in
  // another.
  lock_.reset();
  ResizeMeshChunkVector(layers, n);
  rects.resize(n);
  ResizeUIntVector(counts, n, 0);
  boxes_.assign(n, LayerBox{});
}

// Prepares the layer for n sprites and forgets what was written before, so all of them have to be
// written again. The buffers are rebuilt only when they are too small: 100 sprites need 200
// triangles, and a later count of 60 reuses the same storage. If the buffers cannot hold the
// count, it becomes 0 and the writes that follow are ignored.
void DS_ParticlesObj::SetSpriteCount(size_t layer, unsigned int n) {
  if (layer >= layers.size()) return;
  // The vertex buffer may be replaced below, which must not happen while it is locked.
  if (lock_ && lockedLayer_ == layer) lock_.reset();
  MeshChunk& chunk = layers[layer];
  n = std::min(n, kMaxLayerSprites);
  const uint64_t wanted = 2 * uint64_t{n};
  if (wanted > static_cast<uint64_t>(chunk.PrimitiveCapacity())) {
    chunk.vb.Reset();
    if (n <= static_cast<unsigned int>(MeshChunk::kMaxQuads)) {
      chunk.BuildQuadIndices(static_cast<int>(n));
    } else {
      chunk.CreateBuffers(0, 0);
    }
  }
  const bool held = chunk.vb && chunk.ib && wanted <= static_cast<uint64_t>(chunk.PrimitiveCapacity());
  counts[layer] = held ? n : 0;
  rects[layer].assign(counts[layer], SpriteRect{});
  boxes_[layer] = LayerBox{};
}

// Only one layer is locked at a time: locking another releases the first, even when the new lock
// then fails.
bool DS_ParticlesObj::LockLayer(size_t layer) {
  lock_.reset();
  if (layer >= layers.size() || !layers[layer].vb) return false;
  lock_.emplace(layers[layer]);
  lockedLayer_ = layer;
  if (!*lock_) {
    lock_.reset();
    return false;
  }
  return true;
}

void DS_ParticlesObj::UnlockLayer() {
  lock_.reset();
}

void DS_ParticlesObj::SetSprite(size_t layer, unsigned int index, const SpriteQuad& quad) {
  if (!lock_ || lockedLayer_ != layer || index >= counts[layer]) return;
  // Each sprite has four vertices, so sprite 2 takes vertices 8 to 11; nothing is written unless
  // all four lie within the locked range.
  const int first = static_cast<int>(4 * index);
  if (lock_->Count(first + 4) < first + 4) return;
  for (int i = 0; i < 4; ++i) *lock_->As<ParticleVertex24>(first + i) = quad[static_cast<size_t>(i)];
  float minX = quad[0].x, maxX = quad[0].x, minY = quad[0].y, maxY = quad[0].y;
  for (const ParticleVertex24& v : quad) {
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y);
    maxY = std::max(maxY, v.y);
  }
  // The quad is a parallelogram: two of its sides from the first corner span its area.
  const float area = std::fabs((quad[1].x - quad[0].x) * (quad[2].y - quad[0].y) -
                               (quad[1].y - quad[0].y) * (quad[2].x - quad[0].x));
  // The rectangle bounds the quad, while the area is the quad's own. A square of side 10 turned by
  // 45 degrees has a box of about 14.1 x 14.1 but an area of 100, so the fill count is not charged
  // for the empty corners.
  rects[layer][index] = {minX, minY, maxX - minX, maxY - minY, area};
  float minZ = quad[0].z, maxZ = quad[0].z;
  for (const ParticleVertex24& v : quad) {
    minZ = std::min(minZ, v.z);
    maxZ = std::max(maxZ, v.z);
  }
  Extend(layer, index, minX, minY, maxX, maxY, minZ, maxZ);
}

void DS_ParticlesObj::SetSquareSprite(size_t layer, unsigned int index, float x, float y, float z, float side,
                                      D3DCOLOR colour) {
  if (!lock_ || lockedLayer_ != layer || index >= counts[layer]) return;
  const int first = static_cast<int>(4 * index);
  if (lock_->Count(first + 4) < first + 4) return;
  WriteSpriteQuad(lock_->As<ParticleVertex24>(first), side, side, x, y, z, colour);
  // A negative side still gives a rectangle with positive width and height.
  const float h = std::abs(side) / 2.0f;
  rects[layer][index] = {x - h, y - h, 2.0f * h, 2.0f * h, side * side};
  Extend(layer, index, x - h, y - h, x + h, y + h, z, z);
}

unsigned int DS_ParticlesObj::FilledSprites(size_t layer) {
  if (layer >= rects.size()) return 0;
  // A count already taken is reused, so drawing a layer several times does not take the slide's
  // fill again.
  return boxes_[layer].shown != kNotCounted ? boxes_[layer].shown : CountFill(layer);
}

// Finds how many sprites, counted from the first, the slide's fill allows. Those left out are at
// the end of the layer, so the order in which a generator writes its sprites decides which ones
// disappear first.
unsigned int DS_ParticlesObj::CountFill(size_t layer) {
  const std::vector<SpriteRect>& sprites = rects[layer];
  const size_t count = std::min<size_t>(SpriteCount(layer), sprites.size());
  boxes_[layer].shown =
      static_cast<unsigned int>(TakeSlideFillOf(count, [&sprites](size_t i, const SlideFill& fill) {
        const SpriteRect& r = sprites[i];
        return SpritePixels(r.area, r.x, r.y, static_cast<double>(r.x) + r.width,
                            static_cast<double>(r.y) + r.height, fill);
      }));
  return boxes_[layer].shown;
}

void DS_ParticlesObj::DrawLayer(DS_2D_Light& renderer, size_t layer, platform::Effect* effect,
                                TextureRepeat repeat) {
  if (layer >= layers.size()) return;
  renderer.DrawQuads(layers[layer], effect, 0, static_cast<int>(FilledSprites(layer)), repeat);
}

// Widens the layer's box and tracks whether the sprites arrive in order. Writing 0, 1, 2 brings
// `inOrder` to 3, but 0, 2, 1 stops at 2, and the layer then counts as incomplete. The box never
// shrinks, so rewriting a sprite elsewhere keeps its old place covered too.
void DS_ParticlesObj::Extend(size_t layer, unsigned int index, float minX, float minY, float maxX, float maxY,
                             float minZ, float maxZ) {
  LayerBox& box = boxes_[layer];
  if (!box.any) {
    box.low = {minX, minY, minZ};
    box.high = {maxX, maxY, maxZ};
    box.any = true;
  } else {
    box.low = {std::min(box.low.x, minX), std::min(box.low.y, minY), std::min(box.low.z, minZ)};
    box.high = {std::max(box.high.x, maxX), std::max(box.high.y, maxY), std::max(box.high.z, maxZ)};
  }
  if (index == box.inOrder) ++box.inOrder;
}

bool DS_ParticlesObj::boundPasses = true;

// Gives one rectangle around the sprites of the chosen layers, projected to the viewport. False
// means the area is unknown, not empty, and `out` is then unchanged.
bool DS_ParticlesObj::CoveredPixels(size_t first, size_t layerCount, int margin, RECT& out) const {
  IDirect3DDevice9* device = CurrentDevice();
  const DS_RenderContext* context = CurrentRenderContext();
  PixelBounds bounds;
  if (device == nullptr || context == nullptr || FAILED(device->GetViewport(&bounds.viewport))) return false;
  for (size_t layer = first; layer < std::min(first + layerCount, layers.size()); ++layer) {
    if (counts[layer] == 0) continue;
    const LayerBox& box = boxes_[layer];
    // A sprite that was counted but not written in order may lie outside the box, so no bound can
    // be given for the layer.
    if (!box.any || box.inOrder < counts[layer]) return false;
    D3DXMATRIX m;
    context->GetWorldViewProjection(&m, layers[layer].world);
    if (!bounds.Add(m, box.low, box.high)) return false;
  }
  out = bounds.Rect(margin);
  return true;
}

// Works like CoveredPixels but adds a rectangle for each sprite, which leaves out the gaps between
// sprites far apart. `out` is reset early and filled along the way, so after false it may hold
// only part of the area.
bool DS_ParticlesObj::CoveredTiles(size_t first, size_t layerCount, int margin, TiledRects& out) const {
  IDirect3DDevice9* device = CurrentDevice();
  const DS_RenderContext* context = CurrentRenderContext();
  D3DVIEWPORT9 viewport{};
  if (device == nullptr || context == nullptr || FAILED(device->GetViewport(&viewport))) return false;
  out.Reset({static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y),
             static_cast<LONG>(viewport.X + viewport.Width), static_cast<LONG>(viewport.Y + viewport.Height)});
  for (size_t layer = first; layer < std::min(first + layerCount, layers.size()); ++layer) {
    if (counts[layer] == 0) continue;
    const LayerBox& box = boxes_[layer];
    if (!box.any || box.inOrder < counts[layer] || rects[layer].size() < counts[layer]) return false;
    D3DXMATRIX m;
    context->GetWorldViewProjection(&m, layers[layer].world);
    // Each sprite's box in the plane, over the depth of the whole layer's: those the layer's draw showed.
    for (unsigned int i = 0; i < std::min(counts[layer], box.shown); ++i) {
      const SpriteRect& r = rects[layer][i];
      PixelBounds bounds;
      bounds.viewport = viewport;
      if (!bounds.Add(m, D3DXVECTOR3(r.x, r.y, box.low.z), D3DXVECTOR3(r.x + r.width, r.y + r.height, box.high.z)))
        return false;
      out.Add(bounds.Rect(margin));
    }
  }
  return true;
}

void DS_ParticlesObj::SetParticleSprite(size_t layer, unsigned int index, const SpriteParticle& particle,
                                        float size, float alphaFactor, const SmartCOLORREF& colour) {
  // Channel 1 scales the size: 0.5 with a size of 40 gives a side of 20. Channel 2 is the opacity,
  // which SpriteColour combines with the alpha factor.
  const float side = particle.channels[1] * size;
  SetSquareSprite(layer, index, particle.position.x, particle.position.y, particle.position.z, side,
                  SpriteColour(colour, particle.channels[2], alphaFactor));
}

// Writes to layer 0 only, which must be locked. The two axes carry the full width and height and
// are turned by channel 4, in radians; the size of 1 then makes each reach half its length either
// side of the centre.
void DS_ParticlesObj::SetRotatedSprite(unsigned int index, const SpriteParticle& particle, float width,
                                       float height, float alphaFactor, const SmartCOLORREF& colour) {
  D3DXMATRIX rotation;
  D3DXMatrixRotationZ(&rotation, particle.channels[4]);
  D3DXVECTOR3 u(particle.channels[1] * width, 0, 0), v(0, particle.channels[1] * height, 0);
  D3DXVec3TransformCoord(&u, &u, &rotation);
  D3DXVec3TransformCoord(&v, &v, &rotation);
  SpriteQuad quad = MakeOrientedSpriteQuad(particle.position, u, v, 1.0f);
  const D3DCOLOR c = SpriteColour(colour, particle.channels[2], alphaFactor);
  // The quad is built white, and SetSprite copies its vertices into the buffer, so the colour has
  // to be set first.
  for (ParticleVertex24& vertex : quad) vertex.color = c;
  SetSprite(0, index, quad);
}
