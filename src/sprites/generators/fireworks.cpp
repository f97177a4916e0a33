/*
 * Runs a firework show as two particle lists, rockets in primary and sparks in trails, and draws
 * them through two render targets. Advance ticks the origin clock, steps both lists, emits sparks,
 * fires the rockets that are due and then rewrites both sprite layers from the lists. Draw turns
 * those layers into two masks and composes them over the scene, so it depends on the two layers
 * set up in AttachRenderObj. The derived class supplies the motion of a rocket and of a spark.
 */
#include "sprites/generators/fireworks.h"

#include <algorithm>
#include <limits>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/slide_budgets.h"
#include "document/slide_renderer.h"
#include "document/timing.h"
#include "platform/sys/crt_rand.h"
#include "render/device_values.h"
#include "render/render_target_set.h"
#include "sprites/generators/particles_obj.h"

DS_Firework::DS_Firework() {
  launchSpeed.Configure(4.0f, 0.0f, 0);
  glowFactor.Configure(0.04f, 1.0f, 0);
  gravity.Configure(4.0f, 0.0f, 0);
  // Passing each trail parameter its own raw value back replaces the scale and offset but keeps
  // the number it already held.
  trailLifetime.Configure(0.01f, 0.0f, trailLifetime.value);
  trailRate.Configure(2.0f, 1.0f, trailRate.value);
  trailSize.Configure(0.1f, 0.0f, trailSize.value);
}

void DS_Firework::AttachRenderObj(DS_ParticlesObj* object) {
  PrepareRenderTarget();
  DS_StaticGenerator::AttachRenderObj(object);
  ClearSpriteParticles(primary);
  if (object != nullptr) object->SetLayerCount(2);
}

void DS_Firework::Advance(float t, DS_ParticlesObj*) {
  LaunchStep(originSpeed.Tick(t));
  BuildFireworkSprites();
}

void DS_Firework::LaunchStep(float step) {
  // Particles already in flight are stepped before anything new is added, so a new rocket is first
  // drawn at the launch position.
  ProcessSpriteParticles(primary, step);
  ProcessSpriteParticles(trails, step);
  const float now = originSpeed.localTime;
  EmitTrail(now);
  const QVK_Timing* line = timing.Current();
  // A volley is fired once per appearance: the launch clears armed, and only a step that finds the
  // time line hidden sets it again. An appearance that follows another without a hidden step in
  // between fires nothing.
  if (timing.KindIndex() != 0 && line != nullptr) {
    const bool hidden = line->GetState() == QVK_Timing::kHidden;
    if (armed && !hidden) {
      const float flight = line->GetCycleLength();
      // A stored count of 5000 with room for 300 gives min(min(5000, 1000), 300) = 300 rockets.
      // The room is read once, before the loop adds to the list.
      const size_t volley = std::min<size_t>(std::min(rocketCount.value, kMaxVolley), SlideRoom());
      for (size_t i = 0; i < volley; ++i) {
        SpriteParticle rocket(position.value);
        LaunchRocket(rocket, flight);
        primary.push_back(std::move(rocket));
      }
      armed = false;
    }
    if (hidden) armed = true;
    return;
  }
  if (now > nextLaunch) {
    SpriteParticle rocket(position.value);
    LaunchRocket(rocket, 0.5f);
    primary.push_back(std::move(rocket));
    // The next launch is counted from now, so a long frame is not caught up. A count of 5 gives a
    // gap of 0.5 / 5 = 0.1 seconds, which keeps about five rockets of 0.5 seconds in the air. A
    // count of 0 gives infinity, a time the clock never passes.
    nextLaunch = rocketCount.value > 0 ? now + 0.5f / static_cast<float>(rocketCount.value)
                                       : std::numeric_limits<float>::infinity();
  }
}

void DS_Firework::BuildFireworkSprites() {
  DS_ParticlesObj* object = renderObject;
  if (object == nullptr || object->LayerCount() < 2) return;
  const auto n = static_cast<unsigned int>(primary.size() + trails.size());
  object->SetSpriteCount(0, n);
  object->SetSpriteCount(1, n);
  const float alpha = TimeLineAlpha(), size = static_cast<float>(spriteSize.value), glow = glowFactor.result;
  // One layer at a time: cores with the primary colour, then glows with the secondary colour.
  for (size_t layer = 0; layer < 2; ++layer) {
    if (!object->LockLayer(layer)) return;
    const SmartCOLORREF& colour = layer == 0 ? primaryColour : secondaryColour;
    const float scale = layer == 0 ? 1.0f : glow;
    unsigned int i = 0;
    auto write = [&](const SpriteParticle& p, const SpriteColourOf& tint) {
      // With a sprite size of 20, a spark grown to 1.5 and a glow factor of 3, the core gets 30
      // and the glow 90.
      const float e = size * p.channels[1] * scale;
      object->SetSquareSprite(layer, i++, p.position.x, p.position.y, p.position.z, e, tint(p.channels[2]));
    };
    // Sparks took the time line's alpha into channel 2 at birth, so tinting them with it again
    // would fade them twice. Rockets get it here.
    const SpriteColourOf rocketTint(colour, alpha), sparkTint(colour, 1.0f);
    for (const SpriteParticle& rocket : primary) write(rocket, rocketTint);
    for (const SpriteParticle& spark : trails) write(spark, sparkTint);
    object->UnlockLayer();
  }
}

bool TwoTargetsFill(const DS_TexParticleGenerator& g, const DS_ParticlesObj& object) {
  return g.ImageTexture(0) != nullptr && g.effect && g.targets != nullptr && g.targets->Made() &&
         object.LayerCount() >= 2 && EffectHasTechnique(g.effect.Get(), "Main") &&
         EffectHasTechnique(g.effect.Get(), "CopyScene");
}

void DrawTwoTargets(DS_TexParticleGenerator& g, DS_2D_Light& renderer, DS_ParticlesObj& object,
                    TextureRepeat repeat) {
  RenderTargetSet* targets = g.targets;
  if (!g.effect || targets == nullptr || !targets->Made() || object.LayerCount() < 2) return;
  ID3DXEffect* effect = g.effect.Get();
  // Each target's sprites: their pixels noted for the next frame's clear, sprite by sprite where they are
  // not too scattered.
  TiledRects& parts = g.maskParts;
  const auto draw = [&](size_t layer) {
    DS_TexParticleGenerator::MaskMemo& memo = targets->CurrentMemo();
    // The clear works from what the memo noted at this target's last draw, so it has to come
    // before the new note at the end.
    DS_TexParticleGenerator::ClearMask(memo, 0x00000000);
    object.DrawLayer(renderer, layer, effect, repeat);
    RECT written{};
    const bool known = object.CoveredPixels(layer, 1, 1, written);
    const bool parted = known && object.CoveredTiles(layer, 1, 1, parts) && parts.Finish();
    DS_TexParticleGenerator::NoteMask(memo, known ? &written : nullptr, parted ? &parts : nullptr);
  };
  effect->SetTechnique("BlendMask_Max");
  effect->SetTexture("Texture1", g.ImageTexture(0));
  targets->BeginRender();
  renderer.PushView(targets->width, targets->height, 3);
  draw(0);
  targets->SelectTarget((targets->index + 1) % 2);
  draw(1);
  // Where both targets are transparent black the composition gives the scene's colour: with the scene
  // copied onto the target first it is drawn only where the sprites reach.
  RECT covered{};
  bool bounded = object.sceneBelow && object.CoveredPixels(0, 2, 1, covered);
  // The tile list still holds the last mask draw here, so it is either refilled for the
  // composition or emptied.
  if (!(bounded && object.CoveredTiles(0, 2, 1, parts) && parts.Finish())) parts.Reset(RECT{});
  targets->EndRender(false);
  renderer.PopView();
  TextureRef* scene = renderer.GetLayerTexture();
  effect->SetTechnique("Main");
  // Texture1 held the sprite image during the mask pass and now takes the scene; the current
  // target goes to Texture2 and the other one to Texture3.
  effect->SetTexture("Texture1", scene != nullptr ? scene->Get() : nullptr);
  effect->SetTexture("Texture2", targets->Current());
  effect->SetTexture("Texture3", targets->Target((targets->index + 1) % 2));
  // Limiting the composition is right only when the scene already lies on the target, so without a
  // scene texture, or when the copy fails, the whole canvas is composed.
  if (bounded) bounded = scene != nullptr && CopySceneToTarget(renderer, effect);
  DrawComposition(renderer, effect, bounded ? &covered : nullptr, targets->width, targets->height, &parts);
}

void DS_Firework::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  // Without its image the glow and core layers have nothing to show.
  if (object == nullptr || ImageTexture(0) == nullptr) return;
  DrawTwoTargets(*this, renderer, *object);
}

// Channel 1 is the size factor that BuildFireworkSprites reads, so a rocket starts at the plain
// sprite size. A flight of 0.5 seconds gives a life rate of 2 per second.
void DS_FireworkSimple::LaunchRocket(SpriteParticle& rocket, float flightTime) {
  rocket.channels[0] = 0.0f;
  rocket.channels[1] = 1.0f;
  // A flight time of 0 (a time line without a cycle) ends the rocket in its first step.
  const float rate = flightTime > 0.0f ? 1.0f / flightTime : std::numeric_limits<float>::infinity();
  rocket.Emplace<PLifeConst>(rate);
  rocket.Emplace<PKinetic>(RandomVectorInCone(launchSpeed.result, 0.0f, 360.0f),
                           D3DXVECTOR3(0, gravity.result, 0));
}

void DS_FireworkSimple::AddDefaultProcesses(SpriteParticle& spark, const SpriteParticle&) {
  spark.channels[2] = TimeLineAlpha();
  const float life = trailLifetime.result;
  const float rate = life > 0.0f ? 1.0f / life : std::numeric_limits<float>::infinity();
  spark.Emplace<PLifeConst>(rate);
  // A lifetime of 0.5 seconds gives a rate of 2, so channel 2 falls by 2 per second whatever alpha
  // it started from: a spark born at 0.5 has faded out after 0.25 seconds, half its life.
  spark.Emplace<PSteady>(2, 0.0f, 1.0f, -rate);
  spark.Emplace<PSteady>(1, 0.0f, 1.0f, trailSize.result * rate);
  const float r = platform::RandUnit();
  spark.Emplace<PKinetic>(RandomVectorInCone(trailSpeed.result * r, 0.0f, 360.0f), D3DXVECTOR3(0, 0, 0));
}

void DS_FireworkSimple::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  // The reads follow the record's layout, so their order is fixed. The sprite size is bounded at
  // once, before a sprite can be built from it.
  in.ReadUInt(rocketCount.value);
  in.ReadUInt(spriteSize.value);
  spriteSize.value = BoundedSpriteSize(spriteSize.value);
  ReadAndNotify(archive, launchSpeed);
  ReadAndNotify(archive, glowFactor);
  ReadOriginRecord(archive);
}
