/*
 * These sprite generators draw a single textured rectangle, puffs of smoke, a fan of rays and a
 * row of letter pictures. Attaching a generator gives its render object a layer and usually fills
 * it; Advance then moves clocks and particles, and Draw submits the layer. Vertices follow one
 * path: set the layer's sprite count, lock the layer, write each sprite, unlock. Smoke rewrites
 * its quads in Advance, while rays are rebuilt at every draw. The read functions take fields in
 * exactly the order the archive holds them, so their lines can't be reordered.
 */
#include "sprites/generators/positioned_smoke_plants.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "document/slide_budgets.h"
#include "document/slide_renderer.h"
#include "document/timing.h"
#include "platform/sys/crt_rand.h"
#include "platform/sys/termination_requests.h"
#include "render/context_slots.h"
#include "render/device_values.h"
#include "render/render_context.h"
#include "sprites/generators/particles_obj.h"

// ---- DS_StaticGenerator ---------------------------------------------------------------------------------------

void DS_StaticGenerator::AttachRenderObj(DS_ParticlesObj* object) {
  DS_TexParticleGenerator::AttachRenderObj(object);
  // A nonzero keepGuid means the position is already settled. Otherwise the first attachment
  // centres it in the view, so 1920 x 1080 gives (960, 540, 0), and sets the flag so that a later
  // attachment leaves it alone.
  if (keepGuid != 0) return;
  float w = 0.0f, h = 0.0f;
  if (const DS_RenderContext* context = CurrentRenderContext()) {
    w = context->viewWidth;
    h = context->viewHeight;
  }
  position.SetValue(D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f));
  keepGuid = 1;
}

// A record whose class header can't be read leaves the generator as it was. The three position
// floats come before the texture generator's part.
void DS_StaticGenerator::ReadRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return;
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadFloat(position.value.x);
  in.ReadFloat(position.value.y);
  in.ReadFloat(position.value.z);
  ReadTexGeneratorRecord(archive);
}

// ---- DS_SingleRectGN ------------------------------------------------------------------------------------------

void DS_SingleRectGN::AttachRenderObj(DS_ParticlesObj* object) {
  DS_StaticGenerator::AttachRenderObj(object);
  if (object == nullptr) return;
  object->SetLayerCount(1);
  object->SetSpriteCount(0, 1);
  BuildSprite();
}

// Writes the region's corners as the one sprite, in the vertex order of MakeSpriteQuad, because
// the layer's triangles 0,1,2 and 2,1,3 depend on that order. It does nothing when the layer can't
// be locked.
void DS_SingleRectGN::BuildSprite() {
  if (renderObject == nullptr || !renderObject->LockLayer(0)) return;
  const auto& c = region.corners;
  auto vertex = [](const D3DXVECTOR3& p, float u, float v) {
    return ParticleVertex24{p.x, p.y, p.z, 0xFFFFFFFFu, u, v};
  };
  SpriteQuad quad = {vertex(c[MediaQuad::kMinMax].value, 0, 1), vertex(c[MediaQuad::kMinMin].value, 0, 0),
                     vertex(c[MediaQuad::kMaxMax].value, 1, 1), vertex(c[MediaQuad::kMaxMin].value, 1, 0)};
  // Only the colour's own opacity goes into the vertices: an opacity of 128 gives alpha 128. A
  // timeline fade has to be applied at the draw, as DS_Plant::Draw does.
  const D3DCOLOR colour = SpriteColour(primaryColour, 1.0f, 1.0f);
  for (ParticleVertex24& v : quad) {
    // Mirroring swaps texture coordinates (0 becomes 1 and 1 becomes 0) and leaves positions
    // alone, so the triangles and the sprite's bounds don't change.
    if (flipHorizontal.value != 0) v.u = 1.0f - v.u;
    if (flipVertical.value != 0) v.v = 1.0f - v.v;
    v.color = colour;
  }
  renderObject->SetSprite(0, 0, quad);
  renderObject->UnlockLayer();
}

void DS_SingleRectGN::ReadSingleRect(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return;
  ReadMediaQuad(archive, region);
  // Records before version 2 hold two more floats here. They are read and dropped so that the
  // stream stands at the start of the nested record.
  if (version < 2) {
    float ignored = 0.0f;
    archive.stream->ReadFloat(ignored);
    archive.stream->ReadFloat(ignored);
  }
  ReadRecord(archive);
}

// ---- DS_Plant -------------------------------------------------------------------------------------------------

DS_Plant::DS_Plant() {
  plantSpeed.Configure(0.02f, 0.0f, 0);
  frequency.Configure(0.1f, 0.0f, 0);
  wMagnitude.Configure(0.002f, 0.0f, 0);
  bMagnitude.Configure(0.002f, 0.0f, 0);
}

void DS_Plant::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  if (!effect || object == nullptr || object->LayerCount() == 0) return;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Only time mode 1 fades the picture, through the alpha of the effect's colour; the other modes
  // draw it at full alpha.
  if (timing.timeMode.value == 1) colour[3] = TimeLineAlpha();
  effect->SetTechnique("Main");
  effect->SetTexture("Texture", ImageTexture(0));
  effect->SetFloat("Time", plantSpeed.localTime);
  effect->SetFloat("Frequency", frequency.result);
  effect->SetFloat("WMagnitude", wMagnitude.result);
  effect->SetFloat("BMagnitude", bMagnitude.result);
  effect->SetFloatArray("color", colour, 4);
  object->DrawLayer(renderer, 0, effect.Get());
}

void DS_Plant::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, plantSpeed);
  ReadAndNotify(archive, frequency);
  ReadAndNotify(archive, wMagnitude);
  ReadAndNotify(archive, bMagnitude);
  ReadSingleRect(archive);
}

// ---- DS_ParticleRctRgnGenerator -------------------------------------------------------------------------------

void DS_ParticleRctRgnGenerator::AttachRenderObj(DS_ParticlesObj* object) {
  DS_TexParticleGenerator::AttachRenderObj(object);
  // Until a region is settled, it covers the whole fitted image: 800 x 600 gives a rectangle of
  // that size centred on (400, 300).
  if (keepGuid != 0) return;
  const DS_SceneFit& fit = GetCurrentSceneFit();
  const float w = static_cast<float>(fit.imageWidth), h = static_cast<float>(fit.imageHeight);
  region.SetRect(w, h, D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f));
}

void DS_ParticleRctRgnGenerator::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadMediaQuad(archive, region);
  ReadTexGeneratorRecord(archive);
}

// ---- origin particles -----------------------------------------------------------------------------------------

namespace {

// A parameter missing from a step's list counts as 0, so a short list makes the step's rate zero
// instead of reading past the end.
float Parameter(const std::vector<float>& parameters, size_t i) {
  return i < parameters.size() ? parameters[i] : 0.0f;
}

}  // namespace

void OriginKinetic(OriginParticle& p, float dt, const std::vector<float>&) {
  p.position += p.velocity * dt + p.acceleration * (dt * dt / 2.0f);
  p.velocity += p.acceleration * dt;
}

void OriginGrow(OriginParticle& p, float dt, const std::vector<float>& parameters) {
  p.size += Parameter(parameters, 0) * dt;
}

// Life counts down, so "above the threshold" means the early part of a particle's life. Parameter
// 0 is the gain per unit of time, parameter 1 the threshold. Opacity isn't clamped here;
// SpriteColour limits it when the vertices are coloured.
void OriginFadeIn(OriginParticle& p, float dt, const std::vector<float>& parameters) {
  if (p.life > Parameter(parameters, 1)) p.opacity += Parameter(parameters, 0) * dt;
}

// The counterpart of OriginFadeIn, acting once the remaining life is below the threshold. Opacity
// may fall below zero, which SpriteColour turns into alpha 0.
void OriginFadeOut(OriginParticle& p, float dt, const std::vector<float>& parameters) {
  if (p.life < Parameter(parameters, 1)) p.opacity -= Parameter(parameters, 0) * dt;
}

// Parameter 0 is in degrees per unit of time: 90 with dt 0.5 turns the sprite by 45 degrees. Both
// axes take the same rotation, so the quad keeps its shape.
void OriginSpin(OriginParticle& p, float dt, const std::vector<float>& parameters) {
  D3DXMATRIX rotation;
  D3DXMatrixRotationZ(&rotation, dt * 3.1415927f * Parameter(parameters, 0) / 180.0f);
  D3DXVec3TransformCoord(&p.axisU, &p.axisU, &rotation);
  D3DXVec3TransformCoord(&p.axisV, &p.axisV, &rotation);
}

// ---- DS_ParticleOriginGenerator -------------------------------------------------------------------------------

DS_ParticleOriginGenerator::DS_ParticleOriginGenerator() {
  lifetime.Configure(0.04f, 0.0f, 0);
  originSpeed.Configure(0.02f, 0.0f, originSpeed.value);
}

// The list carries over the settings and the accumulated emission time, but not the live particles
// in origins.
DS_ParticleOriginGenerator::DS_ParticleOriginGenerator(const DS_ParticleOriginGenerator& other)
    : DS_StaticGenerator(other),
      lifetime(other.lifetime),
      rate(other.rate),
      secondCount(other.secondCount),
      sector(other.sector),
      originSpeed(other.originSpeed),
      accumulator(other.accumulator) {}

void DS_ParticleOriginGenerator::Advance(float t, DS_ParticlesObj*) {
  StepParticles(originSpeed.Tick(t));
}

// This particle gets no steps, so StepParticles only ages it and its velocity moves nothing; an
// OriginKinetic step is what applies velocity.
OriginParticle DS_ParticleOriginGenerator::CreateParticle() {
  OriginParticle p;
  p.life = lifetime.result;
  p.velocity = sector.RandomDirection() * 100.0f;
  p.position = position.value;
  return p;
}

// Ages and moves the living particles first, then emits new ones, so a newborn is first stepped on
// the next call.
void DS_ParticleOriginGenerator::StepParticles(float dt) {
  for (auto it = origins.begin(); it != origins.end();) {
    it->life -= dt;
    for (const OriginStep& step : it->steps) {
      if (step.function != nullptr) step.function(*it, dt, step.parameters);
    }
    // erase hands back the next iterator, so the loop must not advance again after a removal. A
    // particle whose life is exactly 0 survives until the next step with a positive dt.
    it = it->life < 0.0f ? origins.erase(it) : std::next(it);
  }
  const size_t room = SlideRoom();
  accumulator += dt;
  const float g = TimeLineAlpha();
  const float gr = g * static_cast<float>(rate.value);
  // Written as a negated test so that a non-number also returns here, and so that the division
  // below never sees a zero rate.
  if (!(gr > 0.0f)) return;
  const float interval = 1.0f / gr;
  // Each birth uses up one interval. With rate 20 and timeline alpha 0.5 the interval is 0.1, so
  // an accumulator of 0.25 yields two particles and keeps 0.05 for the next step. The other
  // conditions cap births per step, living particles and the slide's room.
  for (int n = 0; accumulator > interval && n < kMaxEmitPerStep && origins.size() < kMaxParticles &&
                  static_cast<size_t>(n) < room;
       ++n) {
    accumulator -= interval;
    origins.push_back(CreateParticle());
  }
  // What the cap held back is dropped rather than carried into a burst on the next step.
  if (accumulator > interval) accumulator = interval;
}

void DS_ParticleOriginGenerator::ReadOriginRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return;
  DS_IOF_Virtual& in = *archive.stream;
  ReadAndNotify(archive, lifetime);
  in.ReadUInt(rate.value);
  in.ReadUInt(secondCount.value);
  in.ReadUInt(sector.value);
  // The spread exists only from version 2 on; older records keep the value the generator already
  // has. Update comes after both sector fields have been read.
  if (version >= 2) in.ReadUInt(sector.spread.value);
  ReadAndNotify(archive, originSpeed);
  sector.Update();
  ReadRecord(archive);
}

// ---- DS_Smoke -------------------------------------------------------------------------------------------------

DS_Smoke::DS_Smoke() {
  wind.Configure(2.0f, -100.0f, 0);
}

OriginParticle DS_Smoke::CreateParticle() {
  // Lifetime and timeline alpha are sampled once at birth, so the puff's thresholds agree with its
  // own life and later changes affect only new puffs.
  const float life = lifetime.result, alpha = TimeLineAlpha();
  OriginParticle p;
  p.life = life;
  p.position = position.value;
  p.velocity = sector.RandomDirection() * 100.0f;
  p.acceleration = D3DXVECTOR3(wind.result, 0, 0);
  p.steps.push_back({{}, OriginKinetic});
  // Growth is one size unit over the whole life: a life of 2 grows by 0.5 per unit of time, from
  // 0.5 to 1.5. A life of zero gets no growth instead of a division by zero.
  p.steps.push_back({{life > 0.0f ? 1.0f / life : 0.0f}, OriginGrow});
  p.size = 0.5f;
  // Fading in lasts for the first fifth of the life, while the fade-out below runs throughout.
  // With life 1 and alpha 1, opacity gains 1 and loses 0.2 by then, reaching about 0.8, and loses
  // that 0.8 over the rest, ending near 0.
  p.steps.push_back({{5.0f * alpha, 0.8f * life}, OriginFadeIn});
  p.opacity = 0.0f;
  p.steps.push_back({{1.0f, life}, OriginFadeOut});
  // A random spin between -50 and 50 degrees per unit of time; the starting angle below is drawn
  // separately from the full circle.
  p.steps.push_back({{100.0f * platform::RandUnit() - 50.0f}, OriginSpin});
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, 360.0f * platform::RandUnit() * 3.1415927f / 180.0f);
  p.axisU = D3DXVECTOR3(1, 0, 0);
  p.axisV = D3DXVECTOR3(0, 1, 0);
  D3DXVec3TransformCoord(&p.axisU, &p.axisU, &turn);
  D3DXVec3TransformCoord(&p.axisV, &p.axisV, &turn);
  return p;
}

void DS_Smoke::Advance(float t, DS_ParticlesObj*) {
  StepParticles(originSpeed.Tick(t));
  if (origins.empty() || renderObject == nullptr) return;
  // The count must be set before the lock, because this may remake the buffers and SetSprite
  // ignores indices beyond the count.
  renderObject->SetSpriteCount(0, static_cast<unsigned int>(origins.size()));
  if (!renderObject->LockLayer(0)) return;
  const float unit = static_cast<float>(secondCount.value);
  unsigned int i = 0;
  for (const OriginParticle& puff : origins) {
    // The puff's size is a multiple of the unit: a unit of 40 and a size of 1.5 give a quad 60 on
    // a side.
    SpriteQuad quad = MakeOrientedSpriteQuad(puff.position, puff.axisU, puff.axisV, unit * puff.size);
    const D3DCOLOR colour = SpriteColour(primaryColour, puff.opacity, 1.0f);
    for (ParticleVertex24& v : quad) v.color = colour;
    renderObject->SetSprite(0, i++, quad);
  }
  renderObject->UnlockLayer();
}

void DS_Smoke::AttachRenderObj(DS_ParticlesObj* object) {
  DS_StaticGenerator::AttachRenderObj(object);
  if (object != nullptr) object->SetLayerCount(1);
  // Runs 100 steps of 0.05, five units of particle time, so the smoke is already developed when
  // first shown. A termination request is checked for at every step of this warm-up.
  for (int i = 0; i < 100; ++i) {
    platform::EndOnTerminationRequest();
    StepParticles(0.05f);
  }
}

void DS_Smoke::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  DrawStraight(renderer, object);
}

void DS_Smoke::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, wind);
  ReadOriginRecord(archive);
  // A smoke's second count is the unit of its puffs' size.
  secondCount.value = BoundedSpriteSize(secondCount.value);
}

// ---- DS_RadialRays --------------------------------------------------------------------------------------------

DS_RadialRays::DS_RadialRays() {
  lengthVariation.Configure(-0.01f, 1.0f, 0);
  fanSpeed.Configure(0.02f, 0.0f, 0);
  fadeFloor.Configure(-0.01f, 1.0f, 0);
  swingAmplitude.Configure(0.02f, 0.0f, 0);
  D3DXMatrixIdentity(&rotation);
}

void DS_RadialRays::Advance(float t, DS_ParticlesObj*) {
  fanSpeed.Tick(t);
  const float time = fanSpeed.localTime;
  // The angle is computed afresh from the clock, not added up, so no rounding error builds up.
  // Mode 1 reverses the turn; mode 2 swings between plus and minus the amplitude, in radians.
  float angle = time;
  if (rotationMode.value == 1) angle = -time;
  if (rotationMode.value == 2) angle = std::sin(time) * swingAmplitude.result;
  D3DXMatrixRotationZ(&rotation, angle);
}

void DS_RadialRays::AttachRenderObj(DS_ParticlesObj* object) {
  DS_StaticGenerator::AttachRenderObj(object);
  PrepareRenderTarget();
  if (object != nullptr) object->SetLayerCount(1);
  BuildRays();
}

void DS_RadialRays::BuildRays() {
  // Keeps a number from the running random sequence to reseed with at the end. Without it, the
  // fixed seed would restart the sequence for other users of the generator at every draw.
  const int saved = platform::Rand();
  const bool random = randomRays.value != 0;
  // Reseeding alike on every build gives each ray the same random length and spacing each frame,
  // so the fan doesn't flicker. The order of the random calls in the loop must stay fixed for
  // this.
  if (random) platform::SRand(seed.value);
  const unsigned int n = std::min(rayCount.value, kMaxRays);
  if (renderObject != nullptr) renderObject->SetSpriteCount(0, n);
  if (renderObject != nullptr && renderObject->LockLayer(0)) {
    float length = static_cast<float>(rayLength.value), width = static_cast<float>(rayWidth.value);
    uint32_t opacity = primaryColour.opacity.result;
    // Maps timeline alpha onto the range from the floor m to 1: with m 0.25 and alpha 0.5, f is
    // 0.625. Mode 0 applies it to the rays' size, mode 1 to their opacity.
    const float m = fadeFloor.result, f = (1.0f - m) * TimeLineAlpha() + m;
    if (timing.timeMode.value == 0) {
      length *= f;
      width *= f;
    } else if (timing.timeMode.value == 1) {
      const float faded = static_cast<float>(opacity) * f;
      // The range is checked before the cast, since converting an out-of-range float to an integer
      // is undefined; a non-number gives 0.
      opacity = faded > 0.0f ? (faded < 255.0f ? static_cast<uint32_t>(faded) : 255u) : 0u;
    }
    const uint32_t ref = primaryColour.value;
    // Swaps red and blue from COLORREF order to ARGB: 0x00332211 becomes 0x112233 under the
    // opacity byte.
    const D3DCOLOR colour = opacity << 24 | (ref & 0xFF) << 16 | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
    D3DXVECTOR3 v(length, 0, 0);
    D3DXVec3TransformCoord(&v, &v, &rotation);
    const float k = lengthVariation.result;
    const float step = n > 0 ? 6.2831855f / static_cast<float>(n) : 0.0f;
    D3DXMATRIX regular;
    D3DXMatrixRotationZ(&regular, step);
    static constexpr float kU[4] = {0.01f, 0.01f, 0.99f, 0.99f}, kV[4] = {0.99f, 0.01f, 0.99f, 0.01f};
    // The rays the layer could hold: a stored count beyond any buffer draws none rather than looping.
    const unsigned int held = renderObject->SpriteCount(0);
    for (unsigned int i = 0; i < held; ++i) {
      // A random factor between k and 1, scaling length and width together so the ray keeps its
      // proportions: k 0.4 and a draw of 0.5 give 0.7.
      const float q = random ? k + platform::RandUnit() * (1.0f - k) : 1.0f;
      SpriteQuad quad{};
      MakeSegmentQuad(length * q, position.value, v * q, q * width, q * width, quad.data());
      // MakeSegmentQuad leaves texture coordinates alone and writes white, so both are set here.
      // The coordinates stay 0.01 inside the picture's edges.
      for (int c = 0; c < 4; ++c) {
        quad[static_cast<size_t>(c)].u = kU[c];
        quad[static_cast<size_t>(c)].v = kV[c];
        quad[static_cast<size_t>(c)].color = colour;
      }
      if (random) {
        D3DXMATRIX turn;
        // The turn lies between k and 2 - k regular steps and averages one, so the rays still go
        // round the circle about once. With k 0.4 the gaps range from 0.4 to 1.6 steps.
        D3DXMatrixRotationZ(&turn, step * (k + platform::RandUnit() * 2.0f * (1.0f - k)));
        D3DXVec3TransformCoord(&v, &v, &turn);
      } else {
        D3DXVec3TransformCoord(&v, &v, &regular);
      }
      renderObject->SetSprite(0, i, quad);
    }
    renderObject->UnlockLayer();
  }
  if (random) platform::SRand(static_cast<uint32_t>(saved));
}

void DS_RadialRays::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  // Rebuilt at every draw because the rotation and the timeline fade are baked into the vertices.
  BuildRays();
  if (imageIndex.value < 0 || static_cast<size_t>(imageIndex.value) >= textures.size()) return;
  DrawMasked(renderer, object, ImageTexture(static_cast<size_t>(imageIndex.value)));
}

void DS_RadialRays::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadUInt(rayLength.value);
  in.ReadUInt(rayWidth.value);
  rayLength.value = BoundedSpriteSize(rayLength.value);
  rayWidth.value = BoundedSpriteSize(rayWidth.value);
  in.ReadUInt(rayCount.value);
  in.ReadInt(imageIndex.value);
  in.ReadInt(randomRays.value);
  in.ReadUInt(seed.value);
  ReadAndNotify(archive, lengthVariation);
  ReadAndNotify(archive, fanSpeed);
  in.ReadInt(rotationMode.value);
  ReadAndNotify(archive, fadeFloor);
  ReadAndNotify(archive, swingAmplitude);
  ReadRecord(archive);
}

// ---- DS_AnimatedFont ------------------------------------------------------------------------------------------

DS_AnimatedFont::DS_AnimatedFont() {
  fontSpeed.Configure(0.01f, 0.0f, fontSpeed.value);
  scale.Configure(0.01f, 0.0f, 0);
}

void DS_AnimatedFont::NotePictures() const {
  DS_StaticGenerator::NotePictures();
  // The letters' pictures are kept in a list of this class, so they are noted in addition to those
  // the base notes.
  for (const DS_ImageFileLink& link : letterImages) NoteTextureListAhead(link);
}

void DS_AnimatedFont::AttachRenderObj(DS_ParticlesObj* object) {
  DS_StaticGenerator::AttachRenderObj(object);
  if (object == nullptr) return;
  object->SetLayerCount(1);
  letters.clear();
  DS_DocResManager* document = CurrentDocument();
  for (const DS_ImageFileLink& link : letterImages)
    letters.push_back(document != nullptr ? document->GetTextureList(link) : LinkTextures{});
  // Letter k is placed at the k-th particle of primary, so the shorter list decides: five letters
  // and three particles give three sprites.
  const size_t paired = std::min(letters.size(), primary.size());
  object->SetSpriteCount(0, static_cast<unsigned int>(paired));
  if (paired > 0 && object->LockLayer(0)) {
    auto corner = primary.begin();
    for (size_t k = 0; k < paired; ++k, ++corner) {
      const D3DXVECTOR3& p = corner->position;
      // Each quad takes its picture's own size, and the particle's position is the corner with
      // texture coordinates (0, 0), not the centre.
      const float w = static_cast<float>(letters[k].width), h = static_cast<float>(letters[k].height);
      const SpriteQuad quad = {ParticleVertex24{p.x, p.y + h, p.z, 0xFFFFFFFFu, 0, 1},
                               ParticleVertex24{p.x, p.y, p.z, 0xFFFFFFFFu, 0, 0},
                               ParticleVertex24{p.x + w, p.y + h, p.z, 0xFFFFFFFFu, 1, 1},
                               ParticleVertex24{p.x + w, p.y, p.z, 0xFFFFFFFFu, 1, 0}};
      object->SetSprite(0, static_cast<unsigned int>(k), quad);
    }
    object->UnlockLayer();
  }
  // Scaling goes through the layer's matrix, about the generator's position, so the gaps between
  // letters scale along with the letters.
  const float s = scale.result;
  object->layers[0].local = ScalingAboutPoint(position.value, s, s, s);
  object->layers[0].world = object->layers[0].local;
}

void DS_AnimatedFont::Advance(float t, DS_ParticlesObj*) {
  fontSpeed.Tick(t);
  for (LinkTextures& letter : letters) AdvanceFrameIndex(letter, fontSpeed.localTime);
}

void DS_AnimatedFont::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  if (object == nullptr || object->LayerCount() == 0) return;
  const unsigned int count = object->FilledSprites(0);
  IDirect3DDevice9* device = CurrentDevice();
  // Each letter has its own texture, so each is drawn as a separate quad, with sprite i using
  // letter i. The loop stops at the sprites the slide's fill allows or at the end of the letters.
  for (unsigned int i = 0; i < count && i < letters.size(); ++i) {
    if (device != nullptr) device->SetTexture(0, letters[i].CurrentTexture());
    renderer.DrawQuads(object->layers[0], effect.Get(), static_cast<int>(i), 1);
  }
}

void DS_AnimatedFont::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadWString(text.value);
  ReadAndNotify(archive, fontSpeed);
  ReadAndNotify(archive, scale);
  in.ReadUInt(layout1.value);
  in.ReadUInt(layout2.value);
  in.ReadUInt(layout3.value);
  in.ReadInt(layoutFlag.value);
  // Smallest glyph entry: the code, an empty wide string (4 bytes) and the id.
  const uint32_t count = ReadCount(archive, 2 + 4 + 8);
  for (uint32_t i = 0; i < count && !in.Failed(); ++i) {
    uint16_t code = 0;
    GlyphLink link;
    in.ReadShort(code);
    in.ReadWString(link.path);
    in.ReadInt64(link.id);
    // Checked before storing, so a glyph cut short by a failed read never enters the map.
    if (in.Failed()) break;
    glyphs.emplace(code, std::move(link));  // a repeated code keeps the first entry
  }
  ReadImageFileLinkVector(archive, letterImages);
  ReadRecord(archive);
}
