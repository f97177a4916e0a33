/*
 * Gives three slowly moving sprite kinds their starting state and their change per step.
 * ParticleGeomArray calls InitParticle once for each new sprite, after InitSprite has reset it and
 * set its size and colour, and UpdateParticle on every step, after StepClocks has set motionStep
 * and motionTime. Movement is the velocity in vectorB times motionStep, so it follows the motion
 * speed, while PulseOpacity carries the fade. Each ReadBody takes any fields of its own first and
 * the shared sprite record last, which is the order of the stream.
 */
#include "sprites/constructors/pulsing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "platform/sys/crt_rand.h"
#include "sprites/constructors/sprite_rules.h"

namespace {

// The qualified call runs the base reader whatever the item's class, so a derived ReadBody that
// calls this cannot come back into itself. If no class header can be read, the item keeps its
// values.
void ReadSpriteRecord(DS_IOF_Archive& archive, DS_BaseSpriteProp& item) {
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) item.DS_BaseSpriteProp::ReadBody(archive, version);
}

}  // namespace

// --- DS_GodRayConstructor ---

void DS_GodRayConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(slant.value);
  ReadSpriteRecord(archive, *this);
}

float DS_GodRayConstructor::Lean() const {
  const float s = static_cast<float>(slant.value);
  // A slant of 80 gives 100 degrees and a lean of about -0.18. A slant of 180 falls in the second
  // case, gives 180 and is held at 179, as a tangent near 0 would make the quotient huge.
  const float degrees = std::clamp(s < 180.0f ? 180.0f - s : 360.0f - s, 1.0f, 179.0f);
  return 1.0f / std::tan(degrees * 6.2831855f / 360.0f);
}

void DS_GodRayConstructor::InitParticle(SpriteInstance& sprite) {
  const AreaPixels area = AreaOf(*this);
  sprite.centre.x = area.left + platform::RandUnit() * (area.right - area.left);
  sprite.centre.y = (area.bottom - area.top) * 0.5f;
  sprite.centre.z = 0.0f;
  sprite.vectorA = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  sprite.vectorB = D3DXVECTOR3(platform::RandUnit() * 20.0f - 10.0f, 0.0f, 0.0f);
  sprite.halfWidth = static_cast<float>(spriteSize.value) * 0.5f;
  sprite.halfHeight = area.height * 0.5f;
  // The axis is not normalised: with y at 1 the shaft keeps its full height, and the lean only
  // shifts its ends. At a half height of 300 and a lean of -0.18 they move 54 sideways.
  sprite.secondAxis = D3DXVECTOR3(Lean(), 1.0f, 0.0f);
  sprite.opacityFactor = platform::RandUnit();
}

void DS_GodRayConstructor::UpdateParticle(SpriteInstance& sprite) {
  // The interval is in motion time, so it shortens as the motion speed rises. About half of the
  // draws pick a new speed between -10 and 10; the others keep the old one.
  if (motionTime - sprite.timerA > 0.25f) {
    sprite.timerA = motionTime;
    if (platform::Rand() & 1) sprite.vectorB = D3DXVECTOR3(platform::RandUnit() * 20.0f - 10.0f, 0.0f, 0.0f);
  }
  sprite.centre += sprite.vectorB * motionStep;
  PulseOpacity(*this, sprite, true);
}

// --- DS_SparkleConstructor ---

void DS_SparkleConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  // Set before the record is read, whose own flag then replaces it; 1 stands if the record's
  // header cannot be read.
  viewFlag = 1;
  ReadSpriteRecord(archive, *this);
}

void DS_SparkleConstructor::InitParticle(SpriteInstance& sprite) {
  sprite.vectorA = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  const float vx = platform::RandUnit() * 50.0f - 25.0f;
  const float vy = platform::RandUnit() * 50.0f - 25.0f;
  sprite.vectorB = D3DXVECTOR3(vx, vy, 0.0f);
  sprite.centre = RandomAreaPoint();
  sprite.opacityFactor = platform::RandUnit();
}

void DS_SparkleConstructor::UpdateParticle(SpriteInstance& sprite) {
  sprite.centre.x += sprite.vectorB.x * motionStep;
  sprite.centre.y += sprite.vectorB.y * motionStep;
  PulseOpacity(*this, sprite, true);
  const float o = sprite.opacityFactor;
  // With e at 10, opacity 0 gives half extents of 10 by 10, 0.5 gives 15 by 13.75 and 1 gives 20
  // by 20. This replaces the extents from InitSprite, so the image's aspect plays no part.
  const float e = static_cast<float>(spriteSize.value) * sprite.sizeFactor * 0.25f;
  sprite.halfWidth = e + e * o;
  sprite.halfHeight = sprite.halfWidth * 0.5f * o + e;
}

// --- DS_FogConstructor ---

DS_FogConstructor::DS_FogConstructor() {
  rangeMin = 0.2f;
  rangeMax = 1.0f;
  transparency.SetValue(50);
  timing.timeMode.SetValue(1);
}

void DS_FogConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadFloat(horizontalSpeed);
  archive.stream->ReadFloat(verticalSpeed);
  ReadSpriteRecord(archive, *this);
}

void DS_FogConstructor::InitParticle(SpriteInstance& sprite) {
  sprite.centre = RandomAreaPoint();
  // Spreads the speed evenly from minus to plus the setting: at 40, a draw of 0.25 gives -20.
  sprite.vectorB.x = platform::RandUnit() * 2.0f * horizontalSpeed - horizontalSpeed;
  sprite.vectorB.y = platform::RandUnit() * 2.0f * verticalSpeed - verticalSpeed;
  sprite.opacityFactor = platform::RandUnit();
  D3DXMATRIX turn;
  // At most 0.004 radian either way, applied once per update and not scaled by motionStep, so the
  // turn depends on the number of steps and not on the time they span.
  D3DXMatrixRotationZ(&turn, platform::RandUnit() * 0.008f - 0.004f);
  static_assert(sizeof(sprite.classData) == sizeof(turn.m));
  std::memcpy(sprite.classData, turn.m, sizeof(turn.m));
}

void DS_FogConstructor::UpdateParticle(SpriteInstance& sprite) {
  D3DXVECTOR3& v = sprite.vectorB;
  sprite.centre.x += v.x * motionStep;
  sprite.centre.y += v.y * motionStep;
  PulseOpacity(*this, sprite, false);
  const AreaPixels area = AreaOf(*this);
  // The sign is forced, not flipped: a centre still outside on the next step keeps heading
  // inwards, where a negation would send it out again.
  if (sprite.centre.y > area.bottom) v.y = -std::fabs(v.y);
  if (sprite.centre.y < area.top) v.y = std::fabs(v.y);
  if (sprite.centre.x < area.left) v.x = std::fabs(v.x);
  if (sprite.centre.x > area.right) v.x = -std::fabs(v.x);
  const D3DXMATRIX turn(sprite.classData);
  sprite.firstAxis = TransformedPoint(sprite.firstAxis, turn);
  sprite.secondAxis = TransformedPoint(sprite.secondAxis, turn);
}
