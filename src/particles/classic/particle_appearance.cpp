// Size and opacity of a particle, with t = age / lifetime (the lifetime of its age controller, 1 when
// it has none):
//   own-value flag set: the particle's own value;
//   otherwise s = (1 - variation x own value) x multiplier; the envelope then scales s by
//     t / until x (1 - start) + start           while t < until (growing or fading in),
//     (1 - t) / (1 - from) x (1 - end) + end     while t > from (shrinking or fading out).
#include "particles/classic/particle_appearance.h"
#include "render/scissor_scope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/held_pass.h"
#include "document/pictures_ahead.h"
#include "document/resource_module.h"
#include "document/slide_budgets.h"
#include "document/slide_renderer.h"
#include "particles/classic/particle_system_ctrl.h"
#include "particles/kernel/routines.h"
#include "platform/image/d3dx_image.h"
#include "platform/sys/crt_rand.h"
#include "render/buffer_lock.h"
#include "render/context_slots.h"
#include "render/empty_draws.h"
#include "render/pixel_bounds.h"
#include "render/render_context.h"
#include "render/vertex_formats.h"

namespace {

// Copies a raw value and tells the listeners when it differs.
template <class P>
void SetRaw(P& target, const P& source) {
  target.SetValue(source.value);
}

void AssignModulation(QVK_ModulationPrm& target, const QVK_ModulationPrm& source) {
  target.type.SetValue(source.type.value);
  target.frequency.SetValue(source.frequency.value);
  target.depth.SetValue(source.depth.value);
}

// The lifetime that the envelopes measure a particle's age against.
float LifetimeOf(const QVK_RoutineParticle& particle) {
  const IPR_ConstantAge* age = particle.controller ? particle.controller->AsConstantAge() : nullptr;
  return age != nullptr ? age->GetLifetime() : 1.0f;
}

// The envelope of a block (until, from, start, end) at life fraction t applied to s.
float Envelope(float s, float t, const QuadScaleBlock& curve) {
  const float until = curve.growUntil.result;
  const float from = curve.shrinkFrom.result;
  if (t < until) return s * (t / until * (1.0f - curve.startScale.result) + curve.startScale.result);
  if (t > from) {
    // Past the end of a curve that never falls (from = 1) the value holds its end factor.
    if (from == 1.0f) return s * curve.endScale.result;
    return s * ((1.0f - t) / (1.0f - from) * (1.0f - curve.endScale.result) + curve.endScale.result);
  }
  return s;
}

float CurveFactor(const QVK_RoutineParticle& particle, float lifetime, float ownValue, float variation,
                  float multiplier, const QuadScaleBlock& curve) {
  const float s = (1.0f - variation * ownValue) * multiplier;
  if (!(lifetime > 0.0f)) return s;
  return Envelope(s, particle.age / lifetime, curve);
}

uint32_t GridSide(uint32_t side) {
  return side == 0 ? 1 : side;
}

}  // namespace

const char16_t* OldShapeName(int index) {
  static constexpr const char16_t* kNames[] = {u"Particle shape 1", u"Particle shape 2", u"Particle shape 3",
                                               u"Sphere",           u"Bubble",           u"Rain dreop"};
  if (index < 0 || index >= static_cast<int>(std::size(kNames))) return nullptr;
  return kNames[index];
}

ParticleAppearance::ParticleAppearance() {
  animationSpeed.Configure(0.01f, 0.0f, 1);
  sizeVariation.Configure(0.01f, 0.0f, 0);
  opacityVariation.Configure(0.01f, 0.0f, 0);
  spinSpeed.Configure(0.05f, 0.0f, 0);
  glowBrightness.Configure(0.02f, 0.0f, 100);
  gravity.Configure(5.0f, 0.0f, 0);
  airResistance.Configure(0.01f, 0.0f, 0);
  wiggleAlong.depth.Configure(1.0f, 0.0f, 50);
  wiggleAcross.depth.Configure(1.0f, 0.0f, 50);
}

ParticleAppearance::ParticleAppearance(const ParticleAppearance& other)
    : shapeName(other.shapeName),
      texture(other.texture),
      effectFile(other.effectFile),
      animationSpeed(other.animationSpeed),
      playBackwards(other.playBackwards),
      flipVertically(other.flipVertically),
      flipHorizontally(other.flipHorizontally),
      colours(other.colours),
      particleSize(other.particleSize),
      sizeCurve(other.sizeCurve),
      opacityCurve(other.opacityCurve),
      sizeVariation(other.sizeVariation),
      opacityVariation(other.opacityVariation),
      spinDirection(other.spinDirection),
      spinSpeed(other.spinSpeed),
      spinJitter(other.spinJitter),
      blendMode(other.blendMode),
      orientation(other.orientation),
      initialAngle(other.initialAngle),
      initialAngleSpread(other.initialAngleSpread),
      glowMode(other.glowMode),
      glowStrength(other.glowStrength),
      glowColour(other.glowColour),
      glowBrightness(other.glowBrightness),
      glowBlurPasses(other.glowBlurPasses),
      opacityModulation(other.opacityModulation),
      sizeModulation(other.sizeModulation),
      flags(other.flags),
      gravityDirection(other.gravityDirection),
      gravity(other.gravity),
      airResistance(other.airResistance),
      wiggleAlong(other.wiggleAlong),
      wiggleAcross(other.wiggleAcross),
      drawsLine(other.drawsLine),
      effectAsItIs(other.effectAsItIs),
      objectClass(other.objectClass) {}

ParticleAppearance::~ParticleAppearance() = default;

void ParticleAppearance::Assign(const ParticleAppearance& other) {
  SetRaw(shapeName, other.shapeName);
  // Named links compare by their image lists; the grid and the other fields follow silently.
  if (!texture.SetValue(other.texture.value)) texture.Assign(other.texture.value);
  if (!(effectFile == other.effectFile)) {
    effectFile = other.effectFile;
    effectFile.NotifyListeners(nullptr);
  }
  SetRaw(animationSpeed, other.animationSpeed);
  SetRaw(playBackwards, other.playBackwards);
  SetRaw(flipVertically, other.flipVertically);
  SetRaw(flipHorizontally, other.flipHorizontally);
  SetRaw(colours.mode, other.colours.mode);
  SetRaw(colours.randomPick, other.colours.randomPick);
  colours.colours.SetValue(other.colours.colours.value);
  SetRaw(colours.opacity, other.colours.opacity);
  SetRaw(particleSize, other.particleSize);
  sizeCurve.Assign(other.sizeCurve);
  opacityCurve.Assign(other.opacityCurve);
  SetRaw(sizeVariation, other.sizeVariation);
  SetRaw(opacityVariation, other.opacityVariation);
  SetRaw(spinDirection, other.spinDirection);
  SetRaw(spinSpeed, other.spinSpeed);
  SetRaw(spinJitter, other.spinJitter);
  SetRaw(blendMode, other.blendMode);
  SetRaw(orientation, other.orientation);
  SetRaw(initialAngle, other.initialAngle);
  SetRaw(initialAngleSpread, other.initialAngleSpread);
  SetRaw(glowMode, other.glowMode);
  SetRaw(glowStrength, other.glowStrength);
  glowColour.SetValue(other.glowColour.value);
  SetRaw(glowColour.opacity, other.glowColour.opacity);
  SetRaw(glowBrightness, other.glowBrightness);
  SetRaw(glowBlurPasses, other.glowBlurPasses);
  AssignModulation(opacityModulation, other.opacityModulation);
  AssignModulation(sizeModulation, other.sizeModulation);
  flags = other.flags;
  SetRaw(gravityDirection, other.gravityDirection);
  SetRaw(gravity, other.gravity);
  SetRaw(airResistance, other.airResistance);
  AssignModulation(wiggleAlong, other.wiggleAlong);
  AssignModulation(wiggleAcross, other.wiggleAcross);
}

void ParticleAppearance::Read(DS_IOF_Archive& archive, int version) {
  DS_IOF_Virtual& in = *archive.stream;
  DS_NamedFileLinkData& links = texture.value;
  if (version <= 6) {
    ReadImageFileLinkVector(archive, links.links);
    // The first image is also the link's own; without one the own link stays as it was.
    if (!links.links.empty()) {
      links.secondPath = links.links.front().path;
      links.secondId = links.links.front().id;
    }
  } else {
    ReadNamedFileLinkData(archive, links);
  }
  ReadFileLink(archive, effectFile);
  ReadAndNotify(archive, animationSpeed);
  in.ReadInt(playBackwards.value);
  in.ReadInt(flipVertically.value);
  in.ReadInt(flipHorizontally.value);
  in.ReadUInt(particleSize.value);
  particleSize.value = BoundedSpriteSize(particleSize.value);
  if (version <= 10) {
    uint32_t first = FirstColour();
    in.ReadULong(first);
    std::vector<uint32_t>& list = colours.colours.value;
    if (list.empty()) {
      list.push_back(first);
    } else {
      list.front() = first;
    }
    ReadAndNotify(archive, colours.opacity);
  } else {
    ReadColorListPrm(archive, colours);
  }
  if (version < 2) return;
  ReadAndNotify(archive, sizeCurve.growUntil);
  ReadAndNotify(archive, sizeCurve.shrinkFrom);
  ReadAndNotify(archive, opacityCurve.growUntil);
  ReadAndNotify(archive, opacityCurve.shrinkFrom);
  ReadAndNotify(archive, sizeVariation);
  ReadAndNotify(archive, opacityVariation);
  in.ReadInt(spinDirection.value);
  ReadAndNotify(archive, spinSpeed);
  in.ReadUInt(spinJitter.value);
  in.ReadInt(blendMode.value);
  if (version >= 3) {
    ReadAndNotify(archive, sizeCurve.startScale);
    ReadAndNotify(archive, sizeCurve.endScale);
    ReadAndNotify(archive, opacityCurve.startScale);
    // The writer stores the start opacity a second time in place of the end opacity.
    ReadAndNotify(archive, opacityCurve.startScale);
  }
  if (version >= 4) {
    in.ReadInt(orientation.value);
    in.ReadUInt(initialAngle.value);
    in.ReadUInt(initialAngleSpread.value);
  } else {
    orientation.value = spinSpeed.value != 0 ? 2 : 0;
    initialAngle.value = 0;
    initialAngleSpread.value = 0;
  }
  if (version < 5) return;
  in.ReadInt(glowMode.value);
  in.ReadUInt(glowStrength.value);
  in.ReadULong(glowColour.value);
  ReadAndNotify(archive, glowBrightness);
  in.ReadInt(glowBlurPasses.value);
  if (version >= 6) {
    DS_HLSLEffectFile discarded;
    ReadFileLink(archive, discarded);
  }
  if (version >= 8) {
    ReadModulationPrm(archive, opacityModulation);
    ReadModulationPrm(archive, sizeModulation);
  }
  if (version >= 9) {
    in.ReadULong(flags);
    in.ReadInt(gravityDirection.value);
    ReadAndNotify(archive, gravity);
    ReadAndNotify(archive, airResistance);
  }
  if (version >= 10) {
    ReadModulationPrm(archive, wiggleAlong);
    ReadModulationPrm(archive, wiggleAcross);
  }
}

void ParticleAppearance::LoadTextures() {
  images.clear();
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return;
  const DWORD filter = TextureFilter(flags);
  images.reserve(texture.value.links.size());
  for (const DS_ImageFileLink& link : texture.value.links) images.push_back(document->GetImage(link, filter, {}));
}

DWORD ParticleAppearance::TextureFilter(uint32_t flags) {
  return (flags & kDefaultFilter) != 0 ? D3DX_DEFAULT : D3DX_FILTER_NONE;
}

void ParticleAppearance::NotePictures(uint32_t addedFlags) const {
  for (const DS_ImageFileLink& link : texture.value.links)
    NotePictureAhead(link, TextureFilter(flags | addedFlags));
}

std::vector<const char*> ParticleAppearance::RequiredTechniques() const {
  std::vector<const char*> names;
  if (drawsLine) {
    names = {"BlendNormal", blendMode.value == 1 ? "BlendMultiplay" : nullptr};
  } else {
    names = {BlendTechnique()};
  }
  // A glow captures with "BlendNormal" and composes by its mode: over the scene behind ("DrawGlowScreen",
  // every slide renderer having a layer texture to read it from) above mode 1.
  if (DrawsGlow()) {
    names.push_back("BlendNormal");
    names.push_back(glowMode.value > 1 ? "DrawGlowScreen" : "DrawGlowNormal");
  }
  return names;
}

bool ParticleAppearance::DrawsGlow() const {
  return glowMode.value > 0 && glowSurface_ && glowSurface_->HasTargets();
}

void ParticleAppearance::SetupEffect() {
  DS_DocResManager* document = CurrentDocument();
  effect.Reset();
  blurEffect.Reset();
  glowSurface_.reset();
  if (document == nullptr) return;
  // Glow targets are made only for a block that glows: a system without glow holds no render targets.
  if (glowMode.value > 0) {
    glowSurface_ = std::make_unique<QVK_BlurSurface>();
    glowSurface_->strength.value = glowStrength.value;
    if (const DS_RenderContext* context = CurrentRenderContext()) {
      glowSurface_->baseWidth = context->viewWidth > 0.0f ? static_cast<uint32_t>(context->viewWidth) : 0;
      glowSurface_->baseHeight = context->viewHeight > 0.0f ? static_cast<uint32_t>(context->viewHeight) : 0;
    }
    if (glowSurface_->baseWidth != 0 && glowSurface_->baseHeight != 0) {
      glowSurface_->UpdateTargetSize();
      glowSurface_->CreateTargets();
    }
    blurEffect = document->GetEffect(DS_HLSLEffectFile(u"common_res.dll", kBlurEffectId));
    glowSurface_->effect = blurEffect.Get();
  }
  AskEffect();
}

void ParticleAppearance::AskEffect() {
  effectModes_ = CurrentEffectModes();
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return;
  if (effectAsItIs) {
    effect = document->GetEffect(effectFile);
    return;
  }
  // The effect the record names, unless it cannot be made or lacks a technique this block draws with:
  // then the player's own particle effect, so that a stored system always shows.
  effect =
      document->GetEffect(effectFile, {kClassicParticleEffectClass, RequiredTechniques(), false, objectClass});
}

void ParticleAppearance::RefreshEffect() {
  if (effect && CurrentEffectModes() != effectModes_) AskEffect();
}

void ParticleAppearance::Advance(float time) {
  animationSpeed.Tick(time);
  spinSpeed.Tick(time);
  const float clock = animationSpeed.localTime;
  for (LoadedImage& image : images) {
    if (playBackwards.value != 0) {
      image.UpdateBackward(clock);
    } else {
      image.Update(clock);
    }
  }
}

void ParticleAppearance::DrawAtlasCell(QVK_RoutineParticle& particle) const {
  const uint32_t columns = GridSide(texture.value.columns);
  const uint32_t rows = GridSide(texture.value.rows);
  const uint32_t column = static_cast<uint32_t>(platform::Rand()) % columns;
  const uint32_t row = static_cast<uint32_t>(platform::Rand()) % rows;
  particle.atlasCell[0] = 1.0f / static_cast<float>(columns);
  particle.atlasCell[1] = 1.0f / static_cast<float>(rows);
  particle.atlasCell[2] = static_cast<float>(column) / static_cast<float>(columns);
  particle.atlasCell[3] = static_cast<float>(row) / static_cast<float>(rows);
}

void ParticleAppearance::InitParticle(QVK_RoutineParticle& particle, const RoutineHandle& ageController) const {
  constexpr float kPi = 3.1415927f;
  DrawAtlasCell(particle);
  if (ageController) particle.SetController(ageController);
  particle.AddRoutine(RoutineHandle(new IPR_Color(&colours, platform::RandUnit())), true);

  const float jitter = spinJitter.result;
  const float magnitude = platform::RandUnit() * (1.0f - jitter) + jitter;
  particle.sizeWeight = platform::RandUnit();
  particle.opacityWeight = platform::RandUnit();
  switch (spinDirection.value) {
    case 0: particle.angleWeight = magnitude; break;
    case 1: particle.angleWeight = -magnitude; break;
    case 2: particle.angleWeight = platform::Rand() % 2 == 0 ? magnitude : -magnitude; break;
    default: break;
  }

  const float spread = static_cast<float>(initialAngleSpread.value);
  const float u = platform::RandUnit() * 2.0f * spread - spread;
  D3DXMatrixRotationZ(&particle.matrix, -((static_cast<float>(initialAngle.value) + u) * kPi / 180.0f));

  opacityModulation.AttachRoutine(QVK_RoutineParticle::kOpacityMultiplier, particle);
  sizeModulation.AttachRoutine(QVK_RoutineParticle::kSizeMultiplier, particle);
  if ((flags & kWiggle) != 0) {
    wiggleAlong.AttachRoutineNoOffset(QVK_RoutineParticle::kAlongMultiplier, particle);
    wiggleAcross.AttachRoutineNoOffset(QVK_RoutineParticle::kAcrossMultiplier, particle);
  }
  if ((flags & kGravityOn) != 0) {
    if (gravityDirection.value == 1) {
      particle.constantAcceleration = D3DXVECTOR3(0.0f, gravity.result, 0.0f);
    } else if (gravityDirection.value == 2) {
      particle.constantAcceleration = D3DXVECTOR3(0.0f, -gravity.result, 0.0f);
    }
    if (airResistance.result > 0.0f)
      particle.AddRoutine(RoutineHandle(new IPR_AirResist(airResistance.result)), false);
  }
}

float ParticleAppearance::SizeFactor(const QVK_RoutineParticle& particle) const {
  return SizeFactor(particle, (flags & kOwnSize) != 0 ? 0.0f : LifetimeOf(particle));
}

float ParticleAppearance::OpacityAt(const QVK_RoutineParticle& particle) const {
  return OpacityAt(particle, (flags & kOwnOpacity) != 0 ? 0.0f : LifetimeOf(particle));
}

float ParticleAppearance::SizeFactor(const QVK_RoutineParticle& particle, float lifetime) const {
  if ((flags & kOwnSize) != 0) return particle.sizeWeight;
  return CurveFactor(particle, lifetime, particle.sizeWeight, sizeVariation.result,
                     particle.multipliers[QVK_RoutineParticle::kSizeMultiplier], sizeCurve);
}

float ParticleAppearance::OpacityAt(const QVK_RoutineParticle& particle, float lifetime) const {
  if ((flags & kOwnOpacity) != 0) return particle.opacityWeight;
  return CurveFactor(particle, lifetime, particle.opacityWeight, opacityVariation.result,
                     particle.multipliers[QVK_RoutineParticle::kOpacityMultiplier], opacityCurve);
}

uint32_t ParticleAppearance::FirstColour() const {
  const std::vector<uint32_t>& list = colours.colours.value;
  return list.empty() ? kColorrefWhite : list.front();
}

bool ParticleAppearance::DrawsWithOwnEffect() const {
  return effectFile.path.empty() ||
         (IsOwnResourceModule(effectFile.path) && effectFile.ResourceId() == kClassicParticleEffectId);
}

const char* ParticleAppearance::BlendTechnique() const {
  return blendMode.value == 1 ? "BlendSum" : "BlendNormal";
}

void ParticleAppearance::WriteQuad(const QVK_RoutineParticle& particle, float width, float height,
                                   ParticleVertex24* quad) const {
  // The age controller is asked once for both curves.
  const float lifetime =
      (flags & (kOwnSize | kOwnOpacity)) == (kOwnSize | kOwnOpacity) ? 0.0f : LifetimeOf(particle);
  const float f = SizeFactor(particle, lifetime);
  D3DXVECTOR3 a(width * f, 0.0f, 0.0f);
  D3DXVECTOR3 b(0.0f, height * f, 0.0f);
  D3DXMATRIX m = particle.matrix;
  if (orientation.value == 2) {
    const float angle = spinSpeed.value != 0 ? particle.angleWeight * spinSpeed.localTime : 0.0f;
    if (angle != 0.0f) {
      D3DXMATRIX spin;
      D3DXMatrixRotationZ(&spin, angle);
      m = m * spin;
    }
  } else if (orientation.value == 1) {
    D3DXVECTOR3 heading;
    D3DXVec3Normalize(&heading, &particle.velocity);
    m = m * RotationBetweenVectors(heading, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  }
  D3DXVec3TransformCoord(&a, &a, &m);
  D3DXVec3TransformCoord(&b, &b, &m);

  const float* cell = particle.atlasCell;
  for (int k = 0; k < 4; ++k) {
    quad[k].u = quad[k].u * cell[0] + cell[2];
    quad[k].v = quad[k].v * cell[1] + cell[3];
  }

  const float along = particle.multipliers[QVK_RoutineParticle::kAlongMultiplier];
  const float across = particle.multipliers[QVK_RoutineParticle::kAcrossMultiplier];
  const D3DXVECTOR3 c = particle.position + particle.direction * along + particle.perpendicular * across;
  const D3DXVECTOR3 halfA = a / 2.0f;
  const D3DXVECTOR3 halfB = b / 2.0f;
  const D3DXVECTOR3 corners[4] = {c - halfA + halfB, c - halfA - halfB, c + halfA + halfB, c + halfA - halfB};
  for (int k = 0; k < 4; ++k) {
    quad[k].x = corners[k].x;
    quad[k].y = corners[k].y;
    quad[k].z = corners[k].z;
  }
  SetQuadVertexColors(particle.colour, static_cast<float>(colours.opacity.result) * OpacityAt(particle, lifetime),
                      quad);
}

void ParticleAppearance::BuildQuads(const RoutineParticleList& particles, QVK_ParticleSystemMech& renderObject,
                                    unsigned int size, int layer) const {
  const LoadedImage* image = FirstImage();
  const auto index = static_cast<size_t>(layer);
  if (image == nullptr) {
    // Nothing to take a picture's proportions from: the layer draws nothing this frame.
    if (index < renderObject.quadCounts.size()) renderObject.quadCounts[index] = 0;
    return;
  }
  const float width = static_cast<float>(size);
  const float height = width * image->aspect;
  const auto count = static_cast<unsigned int>(particles.size());
  renderObject.PrepareLayer(static_cast<uint8_t>(layer), count, image, *this);
  if (layer < 0 || index >= renderObject.layers.size()) return;
  MeshChunk& chunk = renderObject.layers[index];
  VertexLock lock(chunk);
  if (!lock) return;
  const int wanted = static_cast<int>(std::min<size_t>(count, std::numeric_limits<int>::max() / 4));
  const int quads = lock.Count(4 * wanted) / 4;
  auto* vertices = lock.As<ParticleVertex24>(0);
  int i = 0;
  for (const RoutineParticleHandle& particle : particles) {
    if (i >= quads) break;
    WriteQuad(*particle, width, height, vertices + 4 * i);
    ++i;
  }
  // The layer draws the first quads that the slide's fill has room for this frame.
  const size_t drawn = TakeSlideFill(vertices, static_cast<size_t>(i));
  if (index < renderObject.quadCounts.size())
    renderObject.quadCounts[index] = std::min(renderObject.quadCounts[index], static_cast<unsigned int>(drawn));
}

void ParticleAppearance::Draw(QVK_ParticleSystemMech& renderObject, int layer, DS_2D_Light& renderer) {
  RefreshEffect();
  DrawGlow(renderObject, layer, renderer);
  const auto index = static_cast<size_t>(layer);
  const LoadedImage* image = FirstImage();
  if (!effect || image == nullptr || layer < 0 || index >= renderObject.layers.size()) return;
  effect->SetTexture("Texture0", image->CurrentFrame());
  const unsigned int quads = index < renderObject.quadCounts.size() ? renderObject.quadCounts[index] : 0;
  // No particles draw nothing; while the device records a frame gone through ahead, the draw notes its states.
  if (SkipsEmptyDraw(quads == 0)) return;
  // Our own effect tints its picture by the vertex colour, alpha too: quads of alpha 0 draw alpha 0.
  const QuadRuns* lit =
      DrawsWithOwnEffect() && index < renderObject.litRuns.size() && renderObject.litRuns[index].known
          ? &renderObject.litRuns[index]
          : nullptr;
  renderer.DrawWithTechnique(renderObject.layers[index], effect.Get(), BlendTechnique(),
                             static_cast<int>(2 * quads), lit);
}

namespace {

// The pixel box that the corners of the scene box [lo, hi] span once projected through `m` onto `viewport`
// (left, top, right, bottom); false when a corner lies at or behind the eye, where a projection bounds
// nothing.
bool GlowProjectedBox(const D3DXMATRIX& m, const D3DVIEWPORT9& viewport, const D3DXVECTOR3& lo,
                      const D3DXVECTOR3& hi, float box[4]) {
  PixelBounds bounds;
  bounds.viewport = viewport;
  if (!bounds.Add(m, lo, hi)) return false;
  box[0] = bounds.left, box[1] = bounds.top, box[2] = bounds.right, box[3] = bounds.bottom;
  return true;
}

// The pixels of the glow capture that the layer's quads can have touched, as the device drew them just now
// (its transforms and viewport): the box of their positions projected.
bool GlowCaptureBox(QVK_ParticleSystemMech& renderObject, int layer, float box[4]) {
  IDirect3DDevice9* device = CurrentDevice();
  const auto index = static_cast<size_t>(layer);
  if (device == nullptr || layer < 0 || index >= renderObject.layers.size() ||
      index >= renderObject.quadCounts.size())
    return false;
  D3DXVECTOR3 lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::max());
  D3DXVECTOR3 hi(std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                 std::numeric_limits<float>::lowest());
  {
    VertexLock lock(renderObject.layers[index]);
    if (!lock || lock.Layout().stride != sizeof(ParticleVertex24)) return false;
    const uint64_t wanted = 4 * uint64_t{renderObject.quadCounts[index]};
    const int count = lock.Count(static_cast<int>(std::min<uint64_t>(wanted, std::numeric_limits<int>::max())));
    if (static_cast<uint64_t>(count) < wanted) return false;
    for (int i = 0; i < count; ++i) {
      const ParticleVertex24& v = *lock.As<ParticleVertex24>(i);
      lo.x = std::min(lo.x, v.x), lo.y = std::min(lo.y, v.y), lo.z = std::min(lo.z, v.z);
      hi.x = std::max(hi.x, v.x), hi.y = std::max(hi.y, v.y), hi.z = std::max(hi.z, v.z);
    }
    if (count == 0) lo = hi = D3DXVECTOR3(0.0f, 0.0f, 0.0f);  // nothing drawn: an empty box
  }
  D3DXMATRIX world, view, projection, worldView, m;
  D3DVIEWPORT9 viewport{};
  if (FAILED(device->GetTransform(D3DTS_WORLD, &world)) || FAILED(device->GetTransform(D3DTS_VIEW, &view)) ||
      FAILED(device->GetTransform(D3DTS_PROJECTION, &projection)) || FAILED(device->GetViewport(&viewport)))
    return false;
  D3DXMatrixMultiply(&worldView, &world, &view);
  D3DXMatrixMultiply(&m, &worldView, &projection);
  if (!GlowProjectedBox(m, viewport, lo, hi, box)) return false;
  if (renderObject.quadCounts[index] == 0) box[2] = box[0], box[3] = box[1];
  return true;
}

// The target pixels outside of which the composite of the blurred capture (`drawn`, its pixels that the
// quads can have touched, in a texture of `width` x `height`, spread by `reach` texels) reads only
// transparent black: the canvas quad's texture coordinates mapped through the transforms it is drawn with
// onto the viewport. False when the quad is not the plain rectangle the renderer makes, or the projection
// bounds nothing.
bool GlowCompositeBox(DS_2D_Light& renderer, const RECT& drawn, uint32_t width, uint32_t height, int reach,
                      RECT* out) {
  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  if (device == nullptr || context == nullptr || width == 0 || height == 0) return false;
  DS_MeshNode& quad = renderer.GetMeshNode();
  GridVertex corners[4];
  {
    VertexLock lock(quad);
    if (!lock || lock.Layout().stride != sizeof(GridVertex) || lock.Count(4) != 4 || quad.primCount != 2 ||
        quad.primType != D3DPT_TRIANGLESTRIP)
      return false;
    for (int i = 0; i < 4; ++i) corners[i] = *lock.As<GridVertex>(i);
  }
  // The corners at texture coordinates (0, 0) and (1, 1); every corner must lie where a rectangle mapping
  // the coordinates linearly puts it.
  const GridVertex* origin = nullptr;
  const GridVertex* opposite = nullptr;
  for (const GridVertex& c : corners) {
    if (c.u == 0.0f && c.v == 0.0f) origin = &c;
    if (c.u == 1.0f && c.v == 1.0f) opposite = &c;
  }
  if (origin == nullptr || opposite == nullptr) return false;
  for (const GridVertex& c : corners) {
    if ((c.u != 0.0f && c.u != 1.0f) || (c.v != 0.0f && c.v != 1.0f) || c.z != origin->z ||
        c.x != (c.u == 0.0f ? origin->x : opposite->x) || c.y != (c.v == 0.0f ? origin->y : opposite->y))
      return false;
  }
  // The texels the composite can read: those the blur reached, and one more for the bilinear filter.
  const float spread = static_cast<float>(reach) + 1.0f;
  const float u0 = std::clamp((static_cast<float>(drawn.left) - spread) / width, 0.0f, 1.0f);
  const float v0 = std::clamp((static_cast<float>(drawn.top) - spread) / height, 0.0f, 1.0f);
  const float u1 = std::clamp((static_cast<float>(drawn.right) + spread) / width, 0.0f, 1.0f);
  const float v1 = std::clamp((static_cast<float>(drawn.bottom) + spread) / height, 0.0f, 1.0f);
  const auto at = [&](float u, float v) {
    return D3DXVECTOR3(origin->x + u * (opposite->x - origin->x), origin->y + v * (opposite->y - origin->y),
                       origin->z);
  };
  D3DXVECTOR3 lo = at(u0, v0), hi = at(u1, v1);
  for (int axis = 0; axis < 2; ++axis) {
    float& a = axis == 0 ? lo.x : lo.y;
    float& b = axis == 0 ? hi.x : hi.y;
    if (a > b) std::swap(a, b);
  }
  D3DXMATRIX m;
  context->GetWorldViewProjection(&m, quad.world);
  D3DVIEWPORT9 viewport{};
  float box[4];
  if (FAILED(device->GetViewport(&viewport)) || !GlowProjectedBox(m, viewport, lo, hi, box)) return false;
  // Two pixels more each way for the rasteriser's rounding and the half-pixel offset.
  const auto clampToInt = [](float f) { return static_cast<LONG>(std::clamp(f, -1.0e6f, 1.0e6f)); };
  *out = RECT{clampToInt(std::floor(box[0]) - 2.0f), clampToInt(std::floor(box[1]) - 2.0f),
              clampToInt(std::ceil(box[2]) + 2.0f), clampToInt(std::ceil(box[3]) + 2.0f)};
  return true;
}

}  // namespace

void ParticleAppearance::DrawGlow(QVK_ParticleSystemMech& renderObject, int layer, DS_2D_Light& renderer) {
  const LoadedImage* image = FirstImage();
  // Without targets to capture and blur in (none the device gives) there is no glow: composing from a target
  // that does not exist would read no texture.
  if (glowMode.value <= 0 || !effect || !glowSurface_ || !glowSurface_->HasTargets() || image == nullptr) return;
  effect->SetTexture("Texture0", image->CurrentFrame());
  glowSurface_->BeginCapture(renderer);
  renderObject.DrawLayer(effect.Get(), "BlendNormal", layer, DrawsWithOwnEffect(), drawsLine);
  // The capture's pixels that the quads can have touched (their box projected, a pixel more each way for the
  // rasteriser's rounding and the half-pixel offset): the blur passes are held to where they can spread them.
  float capture[4] = {};
  const bool boxed = boundGlow && glowSurface_->targetA && GlowCaptureBox(renderObject, layer, capture);
  const auto pixel = [](float f) { return static_cast<LONG>(std::clamp(f, -1.0e6f, 1.0e6f)); };
  const RECT drawn{pixel(std::floor(capture[0]) - 1.0f), pixel(std::floor(capture[1]) - 1.0f),
                   pixel(std::ceil(capture[2]) + 1.0f), pixel(std::ceil(capture[3]) + 1.0f)};
  glowSurface_->Blur(renderer, glowBlurPasses.value, boxed ? &drawn : nullptr);
  // Where the blurred capture is transparent black, our own effect's plain composite (the glow colour at the
  // capture's coverage, blended by that coverage and added) leaves the target as it is: the composite is
  // then held to the pixels whose reads can reach the blur's box. On a capture it was handed, which holds the
  // scene it drew there, it keeps that blending: replacing the target with the glow colour would wipe the
  // scene out. The other flags that change the blending would write outside the glow.
  const bool ownEffect = DrawsWithOwnEffect();
  const TextureRef blurred = glowSurface_->targetA;
  effect->SetTexture("Texture0", blurred.Get());
  const uint32_t colour = glowColour.value;
  const float glow[3] = {static_cast<float>(colour & 0xFF) / 255.0f,
                         static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                         static_cast<float>((colour >> 16) & 0xFF) / 255.0f};
  effect->SetFloatArray("GlowColor", glow, 3);
  effect->SetFloat("GlowBrightness", glowBrightness.result);
  if (glowMode.value > 1 && renderer.HasLayerTexture()) {
    const TextureRef* background = renderer.GetLayerTexture();
    effect->SetTexture("Background", background != nullptr ? background->Get() : nullptr);
    effect->SetTechnique("DrawGlowScreen");
    renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
    return;
  }
  effect->SetTechnique("DrawGlowNormal");
  RECT box{};
  IDirect3DDevice9* device = CurrentDevice();
  const OwnBlendingScope blending(renderer, ownEffect ? DS_2D_Light::kCaptureHanded : 0);
  const bool bounded = boxed && ownEffect && (renderer.flags & kFlagsThatChangeBlending) == 0;
  if (!bounded || !KeepsTargetWhereTransparent(device) ||
      !GlowCompositeBox(renderer, drawn, glowSurface_->targetWidth, glowSurface_->targetHeight,
                        QVK_BlurEffect::PassSpread(glowBlurPasses.value), &box)) {
    renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
    return;
  }
  const ScissorScope held(device, &box);
  renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
}
