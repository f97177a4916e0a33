/*
 * Fires stars at random points of a rectangle, lets processes age, move, spin and fade them, and
 * draws them with their trails as cores and glows. A step runs the base generator, emits trails
 * and new stars, then writes `primary` and `trails` into four layers. Drawing puts the core layers
 * into one target and the glow layers into the other, then composes both with the scene. Attaching
 * must come first, since it creates the layers and prepares the targets that the later calls check
 * for.
 */
#include "sprites/generators/falling_stars.h"

#include "core/archive.h"
#include "core/param_read.h"
#include "document/slide_budgets.h"
#include "document/slide_renderer.h"
#include "platform/sys/crt_rand.h"
#include "render/device_values.h"
#include "render/render_target_set.h"
#include "sprites/generators/particles_obj.h"

// Raw 10 gives a star speed of 80. The glow factor starts at 1, so a glow is at least as large as
// its core: raw 25 gives 2.
DS_FallingStars::DS_FallingStars() {
  starSpeed.Configure(8.0f, 0.0f, 0);
  starRate.Configure(0.02f, 0.0f, 0);
  glowFactor.Configure(0.04f, 1.0f, 0);
  trailLifetime.Configure(0.01f, 0.0f, trailLifetime.value);
  trailSize.Configure(0.01f, 0.0f, trailSize.value);
  trailRate.Configure(2.0f, 0.0f, trailRate.value);
}

void DS_FallingStars::AttachRenderObj(DS_ParticlesObj* object) {
  DS_ParticleRctRgnGenerator::AttachRenderObj(object);
  PrepareRenderTarget();
  // Stars left from an earlier run or copied with the generator are dropped, so the sky starts
  // empty.
  ClearSpriteParticles(primary);
  if (object != nullptr) object->SetLayerCount(4);
}

// The base step comes first, so local time is read after it and stars born in this step are first
// moved in the next.
void DS_FallingStars::Advance(float t, DS_ParticlesObj* object) {
  DS_ParticleGenerator::Advance(t, object);
  EmitStars(LocalTime());
  BuildStarSprites();
}

void DS_FallingStars::EmitStars(float time) {
  // Runs before the new stars are added, so trails come from stars that already existed.
  EmitTrail(time);
  const int k = starRate.Count(time);
  const D3DXVECTOR3& a = region.corners[MediaQuad::kMinMin].value;
  const D3DXVECTOR3& d = region.corners[MediaQuad::kMaxMax].value;
  const float show = showTime.result, in = fadeInTime.result, out = fadeOutTime.result;
  const float speed = starSpeed.result;
  // The y part is negated: a direction with positive y carries stars towards smaller y.
  const D3DXVECTOR3 velocity(speed * direction.direction.x, -speed * direction.direction.y,
                             speed * direction.direction.z);
  // Read once before the loop, so it is compared with the number fired in this step, while
  // kMaxStars limits all living stars.
  const size_t room = SlideRoom();
  for (int i = 0; i < k && primary.size() < kMaxStars && static_cast<size_t>(i) < room; ++i) {
    const float y = a.y + platform::RandUnit() * (d.y - a.y);
    const float x = a.x + platform::RandUnit() * (d.x - a.x);
    SpriteParticle star(D3DXVECTOR3(x, y, 0.0f));
    // Starts invisible; the first fade brings channel 2 up and the last one takes it down.
    star.channels[2] = 0.0f;
    star.channels[4] = 6.2831855f * platform::RandUnit();
    // The lifetime is the sum of the three phases. With fade-in 1, show 3 and fade-out 1, the star
    // brightens until 1, shines until 4, fades until 5 and ends there.
    star.Emplace<PAgeConst>(show + in + out);
    star.Emplace<PKinetic>(velocity, D3DXVECTOR3(0, 0, 0));
    star.Emplace<PFade>(2, 0.0f, in, 1.0f);
    const float sign = (platform::Rand() & 1) != 0 ? -1.0f : 1.0f;
    // Spin grows with the speed, 0.16 for a speed of 80, and turns either way at random; stars
    // that stand still do not spin.
    star.Emplace<PSpin>(speed * 0.002f * sign);
    star.Emplace<PFade>(2, show + in, show + in + out, -1.0f);
    primary.push_back(std::move(star));
  }
}

void DS_FallingStars::BuildStarSprites() {
  DS_ParticlesObj* object = renderObject;
  // Layers 0 to 3 are addressed below, so all four must exist.
  if (object == nullptr || object->LayerCount() < 4) return;
  const auto stars = static_cast<unsigned int>(primary.size());
  const auto trail = static_cast<unsigned int>(trails.size());
  object->SetSpriteCount(0, stars);
  object->SetSpriteCount(2, stars);
  object->SetSpriteCount(1, trail);
  object->SetSpriteCount(3, trail);
  const float alpha = TimeLineAlpha(), size = static_cast<float>(starSize.value), glow = glowFactor.result;
  // One layer is locked at a time: cores, then glows.
  if (object->LockLayer(0)) {
    unsigned int i = 0;
    for (const SpriteParticle& star : primary)
      object->SetRotatedSprite(i++, star, size, size, alpha, primaryColour);
    object->UnlockLayer();
  }
  if (object->LockLayer(2)) {
    unsigned int i = 0;
    for (const SpriteParticle& star : primary)
      object->SetParticleSprite(2, i++, star, size * glow, alpha, secondaryColour);
    object->UnlockLayer();
  }
  // Trail sprites scale with the star: size 40, trail size 0.5 and glow factor 2 give a trail core
  // of 20 and a trail glow of 40.
  const float s = size * trailSize.result;
  if (object->LockLayer(1)) {
    unsigned int i = 0;
    for (const SpriteParticle& p : trails) object->SetParticleSprite(1, i++, p, s, alpha, primaryColour);
    object->UnlockLayer();
  }
  if (object->LockLayer(3)) {
    unsigned int i = 0;
    for (const SpriteParticle& p : trails) object->SetParticleSprite(3, i++, p, s * glow, alpha, secondaryColour);
    object->UnlockLayer();
  }
}

// The mask technique must be set before the layers are drawn and "Main" before the composition, as
// both use the same effect. PushView and PopView enclose the target drawing, so the composition
// runs in the caller's view again.
void DS_FallingStars::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  if (!effect || targets == nullptr || object == nullptr || object->LayerCount() < 4) return;
  auto clear = [] {
    if (IDirect3DDevice9* device = CurrentDevice())
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
  };
  // A layer whose image is missing is left out.
  auto layer = [&](size_t index, size_t image) {
    IDirect3DTexture9* texture = ImageTexture(image);
    if (texture == nullptr) return;
    effect->SetTexture("Texture1", texture);
    object->DrawLayer(renderer, index, effect.Get());
  };
  effect->SetTechnique("BlendMask_Max");
  targets->BeginRender();
  renderer.PushView(targets->width, targets->height, 3);
  clear();
  layer(0, 0);
  layer(1, 1);
  // The set has two targets, so adding 1 modulo 2 names the other one. It needs its own clear, as
  // the first clear touched only the target selected then.
  targets->SelectTarget((targets->index + 1) % 2);
  clear();
  // Order within a target does not matter, because sprites are combined by maximum.
  layer(3, 3);
  layer(2, 2);
  targets->EndRender(false);
  renderer.PopView();
  effect->SetTechnique("Main");
  TextureRef* scene = renderer.GetLayerTexture();
  effect->SetTexture("Texture1", scene != nullptr ? scene->Get() : nullptr);
  effect->SetTexture("Texture2", targets->Current());
  effect->SetTexture("Texture3", targets->Target((targets->index + 1) % 2));
  renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
}

void DS_FallingStars::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, starSpeed);
  ReadAndNotify(archive, starRate);
  ReadAndNotify(archive, direction);
  // The stored value has just changed, so the vector that EmitStars takes its velocity from is
  // worked out again.
  direction.Update();
  ReadAndNotify(archive, starSize);
  starSize.value = BoundedSpriteSize(starSize.value);
  ReadAndNotify(archive, glowFactor);
  ReadAndNotify(archive, showTime);
  ReadAndNotify(archive, fadeInTime);
  ReadAndNotify(archive, fadeOutTime);
  // The rectangle follows directly in the same record, so the base reads on from here with this
  // record's version.
  DS_ParticleRctRgnGenerator::ReadBody(archive, version);
}
