/*
 * Turns a constructor's sprites into vertices and draws them through three kinds of render object.
 * Each object takes ownership of a constructor, and its ParticleGeomArray makes the sprites, asks
 * the constructor to move them and writes their quads into a shared vertex layout. On each frame
 * Advance steps the sprites first, then fills the buffer and settles how many sprites the slide's
 * fill allows; drawing comes after and uses that result. The glowing object adds passes through a
 * shared target, which it composes over the scene before drawing the sprites once more.
 */
#include "sprites/constructors/sprite_batch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "document/slide_budgets.h"
#include "document/slide_renderer.h"
#include "document/timing.h"
#include "platform/sys/guid.h"
#include "render/buffer_lock.h"
#include "render/context_slots.h"
#include "render/device_values.h"
#include "render/empty_draws.h"
#include "render/render_context.h"
#include "render/vertex_formats.h"
#include "sprites/generators/particles_obj.h"
#include "sprites/generators/texture_generator.h"

// --- ParticleGeomArray ---

void ParticleGeomArray::Attach(DS_BaseSpriteProp* newOwner) {
  // With a null owner the batch goes idle: SetSpriteCount, Advance and FillVertices all return
  // early. Otherwise the current count is applied here directly, so the sprites exist by the time
  // this returns, and the listener passes on later counts.
  owner = newOwner;
  if (owner == nullptr) return;
  countListener.Connect(&owner->spriteCount, this, &ParticleGeomArray::SetSpriteCount);
  SetSpriteCount(owner->spriteCount.value);
}

void ParticleGeomArray::SetSpriteCount(uint32_t n) {
  if (owner == nullptr) return;
  // More sprites than one batch can hold are not made, nor more than the slide has room for, as a particle
  // system's: 20,000 idle constructors of 80 sprites each took a gigabyte ahead of a still slide.
  n = std::min<uint32_t>(n, static_cast<uint32_t>(kMaxQuads));
  // Sprites already made are kept without asking for room; only the additional ones are limited.
  // With 50 made, 80 wanted and room for 10 more, the result is 60. With 20 wanted, kept is 20 and
  // nothing is added.
  const uint32_t kept = std::min(n, static_cast<uint32_t>(sprites.size()));
  n = kept + static_cast<uint32_t>(std::min<size_t>(n - kept, slideShare.Room(kept)));
  if (n != 0) BuildQuads24(static_cast<int>(n));
  // Looked up once for all the new sprites; without a document they are treated as square.
  float aspect = 1.0f;
  if (DS_DocResManager* document = CurrentDocument()) {
    const std::u16string className = RecordClassName(typeid(*owner));
    aspect = owner->textureKind == 2
                 ? document->GetImage(owner->texture1, DS_BaseSpriteProp::kPictureFilter, className).aspect
                 : document->GetLinkTextures(owner->texture1, className).aspect;
  }
  while (sprites.size() < n) {
    SpriteInstance& sprite = sprites.emplace_back();
    // InitSprite assigns a fresh SpriteInstance, so it has to come first: in the other order it
    // would wipe the position, velocity and opacity that InitParticle sets.
    owner->InitSprite(sprite, aspect);
    owner->InitParticle(sprite);
  }
  while (sprites.size() > n) sprites.pop_back();
  // Called only to tell the share the count now held; the returned room is not needed.
  slideShare.Room(n);
}

void ParticleGeomArray::Advance(float t) {
  if (owner == nullptr) return;
  // The clocks go first because UpdateParticle reads motionStep and motionTime, and each sprite in
  // the pass must see the same step.
  owner->StepClocks(t);
  for (SpriteInstance& sprite : sprites) owner->UpdateParticle(sprite);
}

void ParticleGeomArray::FillVertices() {
  // Cleared before the early returns, so that a fill that writes nothing leaves the box unknown
  // instead of describing the vertices of an earlier frame.
  boxKnown = false;
  boxEmpty = true;
  if (owner == nullptr) return;
  const uint32_t count = static_cast<uint32_t>(sprites.size());
  // The buffer can differ from the sprite count, for instance after a change to 0, which builds no
  // new quads. Writing then would go by the wrong size.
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
      // One frame index serves the whole batch. The first sprite of a fill may advance it, and
      // setting frameStart to the current time stops the following sprites from advancing it
      // again, so all show the same frame. With 4 frames the step is 0.25, and frame 2 spans 0.5
      // to 0.75 of the texture, in place of the sprite's own u range.
      const float step = 1.0f / static_cast<float>(owner->FrameCount());
      // A frame rate of 0 holds the current frame.
      if (owner->frameRate > 0.0f && owner->motionTime - frameStart > 1.0f / owner->frameRate) {
        frameIndex = owner->NextFrame(frameIndex);
        frameStart = owner->motionTime;
      } else if (frameStart > owner->motionTime) {
        // Motion time has gone back, as after a reset. Without this the difference would stay
        // negative and the strip would hold its frame until the clock caught up with the old
        // start.
        frameStart = 0.0f;
      }
      u0 = static_cast<float>(frameIndex) * step;
      u1 = static_cast<float>(frameIndex + 1) * step;
      if (flipU) std::swap(u0, u1);
    }
    // Only the vertex gets the item's current opacity; the sprite's stored colour is untouched, so
    // the factor does not build up from frame to frame.
    const D3DCOLOR colour = owner->ApplyOpacity(s.colour);
    const float uv[4][2] = {{u0, v1}, {u0, v0}, {u1, v1}, {u1, v0}};
    for (int i = 0; i < 4; ++i) {
      auto* vertex = locked.As<ParticleVertex24>(static_cast<int>(4 * k) + i);
      *vertex = {corners[i].x, corners[i].y, corners[i].z, colour, uv[i][0], uv[i][1]};
      // The first corner seeds both ends of the box; starting from zeros would stretch it to the
      // origin.
      if (boxEmpty) {
        boxLow = boxHigh = corners[i];
        boxEmpty = false;
      }
      boxLow = {std::min(boxLow.x, corners[i].x), std::min(boxLow.y, corners[i].y),
                std::min(boxLow.z, corners[i].z)};
      boxHigh = {std::max(boxHigh.x, corners[i].x), std::max(boxHigh.y, corners[i].y),
                 std::max(boxHigh.z, corners[i].z)};
    }
    ++k;
  }
  boxKnown = k == count;
}

uint32_t ParticleGeomArray::FilledSprites(uint32_t shown) const {
  const size_t count =
      std::min<size_t>({shown, sprites.size(), static_cast<size_t>(std::max(vertexCount, 0) / 4)});
  // The list has no index access, so the iterator moves on by one for each call and relies on the
  // calls coming in sprite order, once per sprite. The limit in count keeps it from passing the
  // end.
  auto sprite = sprites.begin();
  return static_cast<uint32_t>(TakeSlideFillOf(count, [&sprite](size_t, const SlideFill& fill) {
    const SpriteInstance& s = *sprite++;
    const D3DXVECTOR3 a = s.firstAxis * s.halfWidth, b = s.secondAxis * s.halfHeight;
    // The sprite spans 2a by 2b about its centre.
    const double area = 4.0 * std::fabs(static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x);
    // The reach is half the upright box around a turned sprite. For a = (3, 1) and b = (-1, 2) the
    // sprite's own area is 28, while its box is 8 by 6.
    const double reachX = std::fabs(a.x) + std::fabs(b.x), reachY = std::fabs(a.y) + std::fabs(b.y);
    return SpritePixels(area, s.centre.x - reachX, s.centre.y - reachY, s.centre.x + reachX, s.centre.y + reachY,
                        fill);
  }));
}

void ParticleGeomArray::KeepFilledSprites() {
  // The maximum leaves the limit to the sprites and the buffer. Each quad is two triangles, so 30
  // sprites give 60.
  primCount = static_cast<int>(2 * FilledSprites(std::numeric_limits<uint32_t>::max()));
}

// --- DS_FXObj ---

DS_FXObj::DS_FXObj(std::unique_ptr<DS_StatBaseFXCtrl> item) : DS_ABObj(std::move(item)) {
  // The base class has taken the item by now, so the owner handed to the batch is the one this
  // object keeps.
  batch.Attach(&Constructor());
  Constructor().LoadEffect();
}

void DS_FXObj::Draw(DS_2D_Light& renderer) {
  DS_StatBaseFXCtrl& constructor = Constructor();
  // An object without its effect draws nothing.
  if (!constructor.effect) return;
  // A false result from the constructor skips the draw for this frame.
  if (constructor.SetEffectParams(renderer, batch))
    renderer.DrawIndexedColoredMesh(batch, constructor.effect.Get());
}

void DS_FXObj::Advance(float total) {
  batch.Advance(total);
  batch.FillVertices();
  batch.KeepFilledSprites();
}

// --- SpriteArrayObj ---

SpriteArrayObj::SpriteArrayObj(std::unique_ptr<DS_ParticleSystemCtrl> constructor)
    : DS_SpriteArrayObj(std::move(constructor)) {
  DS_BaseSpriteProp& c = Constructor();
  const std::u16string className = RecordClassName(typeid(c));
  if (DS_DocResManager* document = CurrentDocument()) {
    if (c.textureKind == 2) {
      image = document->GetImage(c.texture1, DS_BaseSpriteProp::kPictureFilter, className);
    } else {
      const LinkTextures set = c.textureKind == 1 ? document->GetTextureList(c.texture1)
                                                  : document->GetLinkTextures(c.texture1, className);
      image.frames = set.textures;
      image.durations = set.durations;
      // Textures from a link or a list are used whole, hence scales of 1; a decoded picture brings
      // its own used part.
      image.uScale = image.vScale = 1.0f;
      image.aspect = set.aspect;
    }
    image.current = 0;
    image.start = 0.0f;
  }
  batch.Attach(&c);
  if (!c.texture2.path.empty()) {
    if (DS_DocResManager* document = CurrentDocument())
      secondTexture = TextureRef(document->GetLinkTextures(c.texture2, className).CurrentTexture());
  }
}

void SpriteArrayObj::ClearTimers() {
  for (SpriteInstance& sprite : batch.sprites)
    sprite.timerA = sprite.timerB = sprite.timerC = sprite.timerD = 0.0f;
}

void SpriteArrayObj::OnSlideStart() {
  DS_SpriteArrayObj::OnSlideStart();
  ClearTimers();
}

void SpriteArrayObj::Restart() {
  DS_SpriteArrayObj::Restart();
  ClearTimers();
}

void SpriteArrayObj::Advance(float total) {
  DS_BaseSpriteProp& c = Constructor();
  c.exportBreak = 0;
  batch.Advance(total);
  // Taken before the early return below, so VisibleCount is up to date even on a step that leaves
  // the vertices alone.
  filled_ = batch.FilledSprites(c.GetVisibleCount());
  bool changed = false;
  if (!image.durations.empty()) {
    const size_t index = static_cast<size_t>(image.current) % image.durations.size();
    // At most one image frame passes per call, and its start is the current time, so lateness is
    // not made up: with durations of 0.05, a step of 0.2 still moves on by one frame. The last
    // frame wraps to the first.
    if (c.animationTime - image.start >= image.durations[index]) {
      image.start = c.animationTime;
      image.current = static_cast<int>((index + 1) % image.durations.size());
      changed = true;
    }
  }
  // The sprites have moved by now, but on screen they hold their place until the image changes.
  if (c.refreshOnFrame.value != 0 && !changed) return;
  batch.FillVertices();
  if (c.textureKind != 2) return;
  // An animated image: its used part for every sprite.
  VertexLock locked(batch);
  // Bounded by the buffer too, since the requested count may be more than the slide had room for.
  const int sprites = static_cast<int>(std::min<uint32_t>(c.spriteCount.value, batch.vertexCount / 4));
  if (!locked || locked.Count(4 * sprites) < 4 * sprites) return;
  float u0 = 0.0f, u1 = image.uScale, v0 = 0.0f, v1 = image.vScale;
  if (c.horizontalFlip.value != 0) std::swap(u0, u1);
  if (c.verticalFlip.value != 0) std::swap(v0, v1);
  // The order must match the corners FillVertices wrote, as k % 4 picks the pair. Only u and v are
  // replaced; positions and colours stay.
  const float uv[4][2] = {{u0, v1}, {u0, v0}, {u1, v1}, {u1, v0}};
  for (int k = 0; k < 4 * sprites; ++k) {
    auto* vertex = locked.As<ParticleVertex24>(k);
    vertex->u = uv[k % 4][0];
    vertex->v = uv[k % 4][1];
  }
}

int SpriteArrayObj::PlaceAt(int x, int y) {
  return Constructor().HitTest(static_cast<float>(x), static_cast<float>(y)) ? 1 : 0;
}

bool SpriteArrayObj::AppendScreenRect(ScreenRectList& list) {
  // Covers every sprite of the batch, including those beyond VisibleCount.
  for (const SpriteInstance& s : batch.sprites) {
    const D3DXVECTOR3 a = s.firstAxis * s.halfWidth, b = s.secondAxis * s.halfHeight;
    const D3DXVECTOR3 corners[4] = {s.centre - a + b, s.centre - a - b, s.centre + a + b, s.centre + a - b};
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const D3DXVECTOR3& p : corners) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    list.push_back({static_cast<int32_t>(minX), static_cast<int32_t>(minY), static_cast<int32_t>(maxX - minX),
                    static_cast<int32_t>(maxY - minY)});
  }
  return true;
}

// --- DS_GlowingObj ---

DS_GlowingObj::DS_GlowingObj(std::unique_ptr<DS_GlowEffectCtrl> constructor) : DS_ABObj(std::move(constructor)) {
  batch.Attach(&Constructor());
  Constructor().LoadEffect();
  // A key no picture of a document is stored under.
  static constexpr GUID kGlows{0x676C6F77, 0x7461, 0x7267, {0x65, 0x74, 0x73, 0x2D, 0x61, 0x6C, 0x6C, 0x00}};
  glowTarget = SharedTargets(kGlows, kGlowTargetSize, kGlowTargetSize);
}

bool DS_GlowingObj::GlowPixels(RECT& out) const {
  IDirect3DDevice9* device = CurrentDevice();
  const DS_RenderContext* context = CurrentRenderContext();
  PixelBounds bounds;
  if (!batch.boxKnown || device == nullptr || context == nullptr || FAILED(device->GetViewport(&bounds.viewport)))
    return false;
  // An empty box adds nothing and still counts as known; that differs from a box that was never
  // completed, which fails above.
  if (!batch.boxEmpty) {
    D3DXMATRIX m;
    context->GetWorldViewProjection(&m, batch.world);
    if (!bounds.Add(m, batch.boxLow, batch.boxHigh)) return false;
  }
  out = bounds.Rect(1);
  return true;
}

int DS_GlowingObj::NeedsBackground() {
  return active != 0 && Constructor().effect && glowTarget != nullptr ? 1 : 0;
}

void DS_GlowingObj::Advance(float total) {
  // The techniques the object draws with follow its blend mode: the effect is asked for again when it changed.
  if (Constructor().blendMode.value != Constructor().effectBlendMode) Constructor().LoadEffect();
  Constructor().PrepareFrame();
  batch.Advance(total);
  batch.FillVertices();
  // The sprites' two draws show those counted once: the glow's draw is of a small target.
  batch.KeepFilledSprites();
}

void DS_GlowingObj::Render(DS_2D_Light& renderer, int& captures) {
  sceneBelow = false;
  if (NeedsBackground() != 0) {
    // As for the fireworks: only in the off-screen pass, where the scene is the target's size.
    sceneBelow = DS_ParticlesObj::boundPasses && renderer.PassOpen() && captures > 1;
    // The composition then covers the canvas with blending off, whichever way it is drawn.
    ID3DXEffect* effect = Constructor().effect.Get();
    const char* composition = Constructor().blendMode.value == 1 ? "Blend_Screen" : "Blend_Normal";
    // Both techniques are asked for because an effect may lack either one; the ordinary end of the
    // layer then serves.
    if (sceneBelow && EffectHasTechnique(effect, composition) && EffectHasTechnique(effect, "CopyScene")) {
      renderer.EndLayerToFill(captures);
    } else {
      renderer.EndLayer(captures, true);
    }
  }
  Draw(renderer);
  // The flag holds for this one draw. A later call of Draw by another route must not take the
  // scene to be lying under the composition.
  sceneBelow = false;
}

void DS_GlowingObj::Draw(DS_2D_Light& renderer) {
  DS_GlowEffectCtrl& g = Constructor();
  ID3DXEffect* effect = g.effect.Get();
  // Without its effect or its target (none the device gives) the object draws nothing: the glow would land on
  // the scene and the composition read no texture.
  if (effect == nullptr || glowTarget == nullptr || !glowTarget->Made()) return;
  const float a = g.timing.CurrentAlpha();
  const uint32_t c = g.glowColour.value;
  // The lowest byte of the colour is red: 0x00FF8000 gives 0, about 0.5 and 1. The fourth value
  // joins the glow's strength with the item's current opacity, so the glow fades along with the
  // item.
  const float blendColour[4] = {static_cast<float>(c & 0xFF) / 255.0f,
                                static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                                static_cast<float>((c >> 16) & 0xFF) / 255.0f, g.glowStrength.result * a};
  effect->SetTexture("Texture1", g.glowTexture.Get());
  effect->SetTechnique("Blend_Max");
  glowTarget->BeginRender();
  renderer.PushView(kGlowTargetSize, kGlowTargetSize, 3);
  DS_TexParticleGenerator::MaskMemo& memo = glowTarget->CurrentMemo();
  DS_TexParticleGenerator::ClearMask(memo, 0x00000000);
  renderer.DrawIndexedColoredMesh(batch, effect);
  // Measured while the glow target is still bound, because GlowPixels reads the device's viewport;
  // after EndRender the pixels would belong to another target.
  RECT written{};
  const bool known = GlowPixels(written);
  DS_TexParticleGenerator::NoteMask(memo, known ? &written : nullptr);
  // Where the glow target is transparent black both compositions give the scene's colour: with the scene
  // copied onto the target first, the composition covers only the pixels the glow reaches.
  const RECT covered = written;
  // While the device records a frame gone through ahead, the glow has no sprites yet and no pixels are known: the
  // scene's copy is noted all the same, as it will be drawn once they are.
  IDirect3DDevice9* device = CurrentDevice();
  bool bounded = sceneBelow && (known || !FrameReachesTargets(device));
  // The target is ended before the composition samples it, since Direct3D 9 does not allow a
  // texture to be read while it is being rendered to.
  glowTarget->EndRender(false);
  renderer.PopView();
  effect->SetTechnique(g.blendMode.value == 1 ? "Blend_Screen" : "Blend_Normal");
  effect->SetFloatArray("BlendColor", blendColour, 4);
  const TextureRef* layer = renderer.GetLayerTexture();
  effect->SetTexture("Texture1", layer != nullptr ? layer->Get() : nullptr);
  effect->SetTexture("Texture2", glowTarget->Current());
  // If there is no layer or the copy fails, the composition goes back to covering the whole
  // canvas, so the scene still appears outside the glow.
  if (bounded) bounded = layer != nullptr && CopySceneToTarget(renderer, effect);
  DrawComposition(renderer, effect, bounded ? &covered : nullptr, kGlowTargetSize, kGlowTargetSize);
  effect->SetTechnique("Common");
  // The composition left the layer in this slot, so the sprite texture has to be set before the
  // last pass.
  effect->SetTexture("Texture1", g.spriteTexture.Get());
  renderer.DrawIndexedColoredMesh(batch, effect);
}
