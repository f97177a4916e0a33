/*
 * Runs each lightning flash as a two-state cycle held in its opacity factor: zero means dark and
 * waiting, anything above means lit and fading. UpdateParticle switches between the two, calling
 * PlaceFlash for a new spot at each strike and drawing a new pause when the light runs out.
 */
#include "sprites/constructors/flashes.h"

#include "core/archive.h"
#include "document/timing.h"
#include "platform/sys/crt_rand.h"
#include "sprites/constructors/sprite_rules.h"

DS_LightingConstructor::DS_LightingConstructor() {
  blendMode.value = 1;
  viewFlag = 1;
}

void DS_LightingConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // Older records keep the default pauses of 100 and 500.
  if (version >= 2) {
    archive.stream->ReadUInt(pauseMin.value);
    archive.stream->ReadUInt(pauseMax.value);
  }
  qvk_string name;
  uint32_t baseVersion = 0;
  if (archive.ReadClassHeader(name, baseVersion)) DS_BaseSpriteProp::ReadBody(archive, baseVersion);
  // Set after the base record, so this timing index wins over whatever that record brought.
  timing.SetValue(1);
}

void DS_LightingConstructor::PlaceFlash(SpriteInstance& sprite) {
  // Must come first, because the range for the centre is built from these extents.
  SetHalfExtents(*this, sprite);
  const AreaPixels area = AreaOf(*this);
  const float a = sprite.halfWidth, b = sprite.halfHeight;
  // The centre keeps half a width from either side: an area from 0 to 800 and a half width of 100
  // give 100 to 700.
  sprite.centre.x = (area.left + a) + platform::RandUnit() * ((area.right - a) - (area.left + a));
  sprite.centre.y = (area.top + b) + platform::RandUnit() * ((area.bottom - b) - (area.top + b));
  sprite.centre.z = 0.0f;
  // An eighth of a turn wide, centred on zero: a draw of 0.75 gives +11.25 degrees.
  const float angle = platform::RandUnit() * 0.7853982f - 0.3926991f;
  // Negating the first axis alone flips the image sideways and keeps its tilt range.
  const float mirror = (platform::Rand() & 1) ? -1.0f : 1.0f;
  D3DXMATRIX tilt;
  D3DXMatrixRotationZ(&tilt, angle);
  const D3DXVECTOR3 first(mirror, 0.0f, 0.0f), second(0.0f, 1.0f, 0.0f);
  D3DXVec3TransformCoord(&sprite.firstAxis, &first, &tilt);
  D3DXVec3TransformCoord(&sprite.secondAxis, &second, &tilt);
}

void DS_LightingConstructor::InitParticle(SpriteInstance& sprite) {
  PlaceFlash(sprite);
  sprite.opacityFactor = 0.0f;
}

void DS_LightingConstructor::UpdateParticle(SpriteInstance& sprite) {
  if (sprite.opacityFactor != 0.0f) {
    sprite.opacityFactor -= 6.0f * motionStep;
    // A full flash needs about 0.167 units to fade, so the first test at 0.15 finds it nearly
    // dark, at about 0.1. It runs before the clamp below, so it can also revive a flash that has
    // just dropped under zero.
    if (motionTime - sprite.timerA > 0.15f) {
      sprite.timerA = motionTime;
      if (platform::Rand() & 1) sprite.opacityFactor = 1.0f;  // a flicker
    }
  } else if (lastMotionClock - sprite.timerA > sprite.timerB) {
    PlaceFlash(sprite);
    sprite.opacityFactor = 1.0f;
    sprite.timerA = motionTime;
  }
  // Clamping to exactly zero matters, since the test at the top takes zero as dark. The pause
  // starts here, and pauses of 100 to 500 become 1 to 5 seconds.
  if (sprite.opacityFactor < 0.0f) {
    sprite.opacityFactor = 0.0f;
    sprite.timerA = lastMotionClock;
    sprite.timerB = static_cast<float>(DrawHundredths(pauseMin.value, pauseMax.value)) * 0.01f;
  }
  sprite.colour = SpriteColourAt(*this, sprite.opacityFactor);
}
