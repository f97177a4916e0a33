/*
 * Animates one growing fireball sprite and feeds its effect. UpdateParticle advances the drift and
 * sets size and colour; SetEffectParams then passes on what ComputeParams derives from that drift,
 * the time line and two noise offsets. LoadEffect draws the first offset, and ComputeParams draws
 * a further one as motion time enters a higher whole unit. The drift accumulator, the offsets and
 * the offset counter are shared by these steps, so Reset and the hidden state clear them together.
 */
#include "sprites/constructors/explosion.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/pictures_ahead.h"
#include "document/timing.h"
#include "platform/effect/effect.h"
#include "platform/sys/crt_rand.h"
#include "sprites/constructors/sprite_rules.h"

namespace {

// Red sits in the lowest byte, so 0x0000FF gives (1, 0, 0) and 0xFF0000 gives (0, 0, 1).
void Rgb(uint32_t colorref, float out[3]) {
  out[0] = static_cast<float>(colorref & 0xFF) / 255.0f;
  out[1] = static_cast<float>((colorref >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((colorref >> 16) & 0xFF) / 255.0f;
}

}  // namespace

DS_ExplosionConstructor::DS_ExplosionConstructor() {
  driftSpeed.Configure(0.005f, 0.0f, 50);
  spriteSize.value = 250;
  motionSpeed.value = 100;
}

DS_ExplosionConstructor::DS_ExplosionConstructor(const DS_ExplosionConstructor&) = default;

void DS_ExplosionConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadAndNotify(archive, noise1);
  ReadAndNotify(archive, noise2);
  ReadAndNotify(archive, noise3);
  ReadAndNotify(archive, driftDirection);
  driftDirection.Update();
  ReadAndNotify(archive, driftSpeed);
  // Stays zero for newer records. Older ones hold these five values ahead of the seed, so they
  // must be consumed here to keep the stream aligned.
  uint32_t old[5] = {};  // fade-in, shown, fade-out, hidden part 1, hidden part 2
  if (version < 2)
    for (uint32_t& v : old) in.ReadUInt(v);
  in.ReadUInt(seed.value);
  in.ReadInt(randomOffsets.value);
  in.ReadULong(secondColour.value);
  qvk_string name;
  uint32_t baseVersion = 0;
  if (archive.ReadClassHeader(name, baseVersion)) ReadStatRecord(archive, baseVersion);
  // Done after the base record, so that nothing read here can replace the converted time line.
  // Dividing by 10 turns milliseconds into hundredths: hidden parts of 1500 and 500 give 200,
  // passed for both hidden arguments.
  if (version < 2) {
    const uint32_t hidden = (old[3] + old[4]) / 10;
    GiveRandomTimeLine(*this, hidden, hidden, old[1] / 10, old[1] / 10, old[0] / 10, old[2] / 10);
  }
}

void DS_ExplosionConstructor::Reset() {
  DS_StatBaseFXCtrl::Reset();
  oldOffset[0] = oldOffset[1] = newOffset[0] = newOffset[1] = 0.0f;
  // With the counter back at 1, the next seeded draw yields the first pair again.
  offsetCounter = 1;
  lastDriftClock = 0.0f;
  driftAccumulator = 0.0f;
}

void DS_ExplosionConstructor::NextNoiseOffset() {
  if (randomOffsets.value != 0) {
    newOffset[0] = platform::RandUnit();
    newOffset[1] = platform::RandUnit();
    return;
  }
  // Other draws may happen between two calls, so the place in the sequence is not left to the
  // generator: it is seeded afresh and replayed up to the wanted pair. With the counter at 3, six
  // numbers are drawn and the fifth and sixth are kept.
  platform::SRand(seed.value);
  for (int i = 0; i < offsetCounter; ++i) {
    newOffset[0] = platform::RandUnit();
    newOffset[1] = platform::RandUnit();
  }
  ++offsetCounter;
}

void DS_ExplosionConstructor::NotePictures() const {
  NoteLinkTexturesAhead(texture1);
  NoteLinkTexturesAhead(texture2);
}

void DS_ExplosionConstructor::LoadEffect() {
  DS_StatBaseFXCtrl::LoadEffect();
  // Without a current document both texture references stay as they were.
  if (DS_DocResManager* document = CurrentDocument()) {
    const std::u16string className = RecordClassName(typeid(*this));
    gradientTexture = TextureRef(document->GetLinkTextures(texture1, className).CurrentTexture());
    noiseTexture = TextureRef(document->GetLinkTextures(texture2, className).CurrentTexture());
  }
  // Fills the new offset; the old one is left alone until ComputeParams shifts the pair.
  NextNoiseOffset();
}

void DS_ExplosionConstructor::UpdateParticle(SpriteInstance& sprite) {
  const float t = motionTime;
  // If motion time has gone back, the earlier clock is cut to t and the step is zero instead of
  // negative: a clock of 5 and a t of 1 give c = 1.
  const float c = std::min(lastDriftClock, t);
  // At most 0.2 units of time count in one update, so a long gap between updates does not make the
  // noise jump.
  driftStep = driftSpeed.result * std::min(t - c, 0.2f);
  driftAccumulator += driftStep;
  lastDriftClock = t;
  const int state = TimeLineState(*this);
  // While hidden, the noise state returns to its start, so the next appearance drifts from zero
  // and replays the seeded offsets from the first pair.
  if (state == QVK_Timing::kHidden) {
    oldOffset[0] = oldOffset[1] = newOffset[0] = newOffset[1] = 0.0f;
    offsetCounter = 1;
    lastDriftClock = 0.0f;
    driftAccumulator = 0.0f;
  }
  sprite.centre = position.value;
  float g = 1.0f;
  if (state == QVK_Timing::kFadingIn) {
    const float a = TimeLineAlpha(*this);
    // Full opacity is reached at a fifth of the fade-in (alpha 0.2), while the size goes on
    // growing until its end.
    sprite.opacityFactor = std::min(5.0f * a, 1.0f);
    sprite.colour = SpriteColourAt(*this, sprite.opacityFactor);
    // The size grows from a quarter to the whole: at alpha 0.5 the factor is 0.625, so a size of
    // 250 gives a half extent of 78.125.
    g = 0.75f * a + 0.25f;
  }
  // A hidden fireball gets zero extents and so covers no pixels.
  const float half = state == QVK_Timing::kHidden ? 0.0f : static_cast<float>(spriteSize.value / 2) * g;
  sprite.halfWidth = sprite.halfHeight = half;
}

// This also advances the noise offsets, so it is more than a plain query. A second call at the
// same motion time finds the whole unit already recorded and shifts nothing.
DS_ExplosionConstructor::Params DS_ExplosionConstructor::ComputeParams() {
  Params p{};
  Rgb(spriteColour.value, p.colour1);
  Rgb(secondColour.value, p.colour2);
  p.noiseParams[0] = noise1.result;
  p.noiseParams[1] = noise2.result;
  p.noiseParams[2] = noise3.result;
  const float whole = std::floor(motionTime), f = motionTime - whole;
  // The new offset becomes the old one before the next is drawn, so each cross-fade starts from
  // the pattern the last one ended on. A jump over several units still draws one offset.
  if (whole > lastWholeSecond) {
    oldOffset[0] = newOffset[0];
    oldOffset[1] = newOffset[1];
    NextNoiseOffset();
    lastWholeSecond = whole;
  }
  // Moving the lookup position against the drift makes the pattern appear to travel along it. Both
  // offsets get the same shift, so they stay together while blending.
  const float dx = -driftDirection.direction.x * driftAccumulator;
  const float dy = -driftDirection.direction.y * driftAccumulator;
  p.noiseShift[0] = oldOffset[0] + dx;
  p.noiseShift[1] = oldOffset[1] + dy;
  p.noiseShift[2] = newOffset[0] + dx;
  p.noiseShift[3] = newOffset[1] + dy;
  // At motion time 3.25 the pair is 0.25 and 0.75.
  p.time[0] = f;
  p.time[1] = 1.0f - f;
  const int state = TimeLineState(*this);
  const float a = TimeLineAlpha(*this);
  // Alpha falls during the fade-out, so this rises: alpha 0.3 gives phase_3rd (0.7, 0.3). In other
  // states it is (0, 1).
  const float fading = state == QVK_Timing::kFadingOut ? 1.0f - a : 0.0f;
  p.phase3rd[0] = fading;
  p.phase3rd[1] = 1.0f - fading;
  p.phase1st = state == QVK_Timing::kFadingIn ? 2.0f * (1.0f - a) : 0.0f;
  return p;
}

bool DS_ExplosionConstructor::SetEffectParams(DS_2D_Light&, DynamicMeshChunk&) {
  ID3DXEffect* fx = effect.Get();
  // Leaves before ComputeParams, so the noise offsets do not advance without an effect.
  if (fx == nullptr) return false;
  const Params p = ComputeParams();
  fx->SetTechnique("Main");
  fx->SetTexture("GradientTex", gradientTexture.Get());
  fx->SetTexture("NoiseTex", noiseTexture.Get());
  fx->SetFloatArray("color1", p.colour1, 3);
  fx->SetFloatArray("color2", p.colour2, 3);
  fx->SetFloatArray("noise_shift", p.noiseShift, 4);
  fx->SetFloatArray("noise_params", p.noiseParams, 3);
  fx->SetFloatArray("time", p.time, 2);
  fx->SetFloatArray("phase_3rd", p.phase3rd, 2);
  fx->SetFloat("phase_1st", p.phase1st);
  return true;
}
