/*
 * Gives a particle its colour or its texture window at each step, and fills the settings for that
 * from an archive. The colour effects differ in the position they look up in a colour block and
 * all write through SetParticleColour, so the last one applied in a list wins. Instances share the
 * block with their effect through a handle, while a drawn position or a scroll offset belongs to
 * one instance.
 */
#include "particles/effects/look_effects.h"

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/figure.h"
#include "particles/kernel/particle.h"
#include "platform/sys/crt_rand.h"

void ReadColorGradientBlock(DS_IOF_Archive& archive, DS_SafePtr<ColorGradientPrm>& block) {
  if (!block) block = DS_SafePtr<ColorGradientPrm>(new ColorGradientPrm());
  ReadVersionInt(archive);
  archive.stream->ReadInt(block->mode.value);
  std::vector<uint32_t>& colours = block->colours.value.second;
  colours.clear();
  ReadCountedInto(archive, colours, 4, [&archive] {
    uint32_t colour = 0;
    archive.stream->ReadULong(colour);
    return colour;
  });
  ReadVersionInt(archive);
  std::vector<std::pair<float, uint32_t>>& keys = block->gradient.value.second;
  keys.clear();
  // The 8 is the stored size of one key, a four-byte position and a four-byte colour, just as 4 is
  // the size of one colour above.
  ReadCountedInto(archive, keys, 8, [&archive] {
    std::pair<float, uint32_t> key{0.0f, 0};
    archive.stream->ReadFloat(key.first);
    archive.stream->ReadULong(key.second);
    return key;
  });
}

void SetParticleColour(QVK_Particle& particle, uint32_t colour) {
  // This is 1/255, so 0x00FF8000 becomes (0, 0.502, 1). The top byte is dropped and reaches no
  // channel.
  constexpr float kByte = 0.003921569f;
  particle.colour =
      D3DXVECTOR3(static_cast<float>(colour & 0xFF) * kByte, static_cast<float>((colour >> 8) & 0xFF) * kByte,
                  static_cast<float>((colour >> 16) & 0xFF) * kByte);
}

// --- colours ---

QVK_PtclSysEffect_ColorD::QVK_PtclSysEffect_ColorD() : colours(new ColorGradientPrm()) {}

bool QVK_PtclSysEffect_ColorD::Apply(const EffectClock&, QVK_Particle& particle) {
  SetParticleColour(particle, colours->ColorAt(particle.normalisedAge));
  return true;
}

void QVK_PtclSysEffect_ColorD::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadColorGradientBlock(archive, colours);
  ReadBaseRecord(archive);
}

QVK_PtclSysEffect_ColorV::QVK_PtclSysEffect_ColorV() : position(platform::RandUnit()) {}

// Copying draws a new position instead of taking the other's, which is how each particle gets its
// own colour when CreateInstance copies the effect. A default copy would give them all the same
// one.
QVK_PtclSysEffect_ColorV::QVK_PtclSysEffect_ColorV(const QVK_PtclSysEffect_ColorV& other)
    : QVK_PtclSysEffect_ColorD(other), position(platform::RandUnit()) {}

bool QVK_PtclSysEffect_ColorV::Apply(const EffectClock&, QVK_Particle& particle) {
  SetParticleColour(particle, colours->ColorAt(position));
  return true;
}

void QVK_PtclSysEffect_ColorV::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  qvk_string name;
  uint32_t baseVersion = 0;
  // The caller has read the ColorV header, but the nested ColorD record starts with a header of
  // its own, which must be taken before its fields.
  archive.ReadClassHeader(name, baseVersion);
  QVK_PtclSysEffect_ColorD::ReadBody(archive, baseVersion);
}

QVK_PtclSysEff_ColorGradient::QVK_PtclSysEff_ColorGradient() : colours(new ColorGradientPrm()) {}

bool QVK_PtclSysEff_ColorGradient::Apply(const EffectClock&, QVK_Particle& particle) {
  const QVK_VGradient* g = gradient.value.Get();
  if (!particle.parent || g == nullptr) return true;
  SetParticleColour(particle, colours->ColorAt(1.0f - g->ValueAt(particle.parent->position)));
  return true;
}

void QVK_PtclSysEff_ColorGradient::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadColorGradientBlock(archive, colours);
  if (std::unique_ptr<QVK_VGradient> read = archive.ReadObject<QVK_VGradient>())
    gradient.SetValue(DS_SafePtr<QVK_VGradient>(std::move(read)));
  ReadBaseRecord(archive);
}

// --- texture ---

bool QVK_PtclSysEffect_BgTex::Apply(const EffectClock&, QVK_Particle& particle) {
  particle.SetFlag(QVK_Particle::kBackgroundProjection);
  return true;
}

QVK_PtclSysEffect_ScrollTex::QVK_PtclSysEffect_ScrollTex()
    : speed(new UINTSclaleTo<float>(0.005f, 0.0f, 100)), direction(new MediaParamTB<int>(0)) {}

bool QVK_PtclSysEffect_ScrollTex::Apply(const EffectClock& clock, QVK_Particle& particle) {
  // The offset grows with each call, so every particle needs its own instance. With a speed of 0.5
  // and a step of 0.1 s it grows by 0.05, and the window becomes -0.05 to 0.95 for direction 0 or
  // 0.05 to 1.05 for direction 1.
  offset += speed->result * clock.step;
  const int d = direction->value;
  const float o = d % 2 != 0 ? offset : -offset;
  float* window = particle.textureRect;
  // Both axes are written, so the one that does not scroll returns to the full 0 to 1 range.
  if (ScrollsAlongU()) {
    window[0] = o;
    window[1] = 1.0f + o;
    window[2] = 0.0f;
    window[3] = 1.0f;
  } else {
    window[0] = 0.0f;
    window[1] = 1.0f;
    window[2] = o;
    window[3] = 1.0f + o;
  }
  return true;
}

void QVK_PtclSysEffect_ScrollTex::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadSharedScaledParam(archive, speed);
  if (!direction) direction = DS_SafePtr<MediaParamTB<int>>(new MediaParamTB<int>(0));
  archive.stream->ReadInt(direction->value);
  ReadBaseRecord(archive);
}
