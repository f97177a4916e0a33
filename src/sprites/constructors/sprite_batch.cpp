#include "sprites/constructors/sprite_batch.h"

#include <algorithm>

#include "document/slide_renderer.h"
#include "render/buffer_lock.h"
#include "render/vertex_formats.h"

// --- ParticleGeomArray ---

void ParticleGeomArray::Attach(DS_BaseSpriteProp* newOwner) {
  owner = newOwner;
  if (owner != nullptr) SetSpriteCount(owner->spriteCount.value);
}

void ParticleGeomArray::SetSpriteCount(uint32_t n) {
  if (owner == nullptr) return;
  // More sprites than one batch can hold are not made.
  n = std::min<uint32_t>(n, static_cast<uint32_t>(kMaxQuads));
  if (n != 0) BuildQuads24(static_cast<int>(n));
  float aspect = 1.0f;
  if (DS_DocResManager* document = CurrentDocument()) {
    aspect = owner->textureKind == 2 ? document->GetImage(owner->texture1, D3DX_DEFAULT).aspect
                                     : document->GetLinkTextures(owner->texture1).aspect;
  }
  while (sprites.size() < n) {
    SpriteInstance& sprite = sprites.emplace_back();
    owner->InitSprite(sprite, aspect);
    owner->InitParticle(sprite);
  }
  while (sprites.size() > n) sprites.pop_back();
}

void ParticleGeomArray::Advance(float t) {
  if (owner == nullptr) return;
  owner->StepClocks(t);
  for (SpriteInstance& sprite : sprites) owner->UpdateParticle(sprite);
}

void ParticleGeomArray::FillVertices() {
  if (owner == nullptr) return;
  const uint32_t count = owner->spriteCount.value;
  if (static_cast<uint32_t>(vertexCount / 4) != count) return;
  VertexLock locked(*this);
  if (!locked || locked.Count(vertexCount) < vertexCount) return;
  const bool flipU = owner->horizontalFlip.value != 0, flipV = owner->verticalFlip.value != 0;
  uint32_t k = 0;
  for (const SpriteInstance& s : sprites) {
    if (k >= count) break;
    const D3DXVECTOR3 a = s.firstAxis * s.halfWidth, b = s.secondAxis * s.halfHeight;
    const D3DXVECTOR3 corners[4] = {s.centre - a + b, s.centre - a - b, s.centre + a + b, s.centre + a - b};
    float v0 = s.vStart, v1 = s.vEnd, u0 = s.uStart, u1 = s.uEnd;
    if (flipV) std::swap(v0, v1);
    if (flipU) std::swap(u0, u1);
    if (owner->frameStrip) {
      const float step = 1.0f / static_cast<float>(owner->FrameCount());
      // A frame rate of 0 holds the current frame.
      if (owner->frameRate > 0.0f && owner->motionTime - frameStart > 1.0f / owner->frameRate) {
        frameIndex = owner->NextFrame(frameIndex);
        frameStart = owner->motionTime;
      } else if (frameStart > owner->motionTime) {
        frameStart = 0.0f;
      }
      u0 = static_cast<float>(frameIndex) * step;
      u1 = static_cast<float>(frameIndex + 1) * step;
      if (flipU) std::swap(u0, u1);
    }
    const D3DCOLOR colour = owner->ApplyOpacity(s.colour);
    const float uv[4][2] = {{u0, v1}, {u0, v0}, {u1, v1}, {u1, v0}};
    for (int i = 0; i < 4; ++i) {
      auto* vertex = locked.As<ParticleVertex24>(static_cast<int>(4 * k) + i);
      *vertex = {corners[i].x, corners[i].y, corners[i].z, colour, uv[i][0], uv[i][1]};
    }
    ++k;
  }
}

// --- DS_FXObj ---

DS_FXObj::DS_FXObj(std::unique_ptr<DS_StatBaseFXCtrl> item) : DS_ABObj(std::move(item)) {
  batch.Attach(&Constructor());
  Constructor().LoadEffect();
}

void DS_FXObj::Draw(DS_2D_Light& renderer) {
  DS_StatBaseFXCtrl& constructor = Constructor();
  // An object without its effect draws nothing.
  if (!constructor.effect) return;
  if (constructor.SetEffectParams(renderer, batch))
    renderer.DrawIndexedColoredMesh(batch, constructor.effect.Get());
}

void DS_FXObj::Advance(float total) {
  batch.Advance(total);
  batch.FillVertices();
}
