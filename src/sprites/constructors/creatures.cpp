/*
 * Moves sprites about the area at random velocities, turns them at the edges and redraws their
 * speeds from time to time. The fish holds the shared motion; the bird and the ghost run its step
 * first and then correct the result. Velocity lives in vectorB and the facing in the sign of
 * halfWidth, so the two have to change together. exportBreak is set wherever a turn, a new
 * velocity or a new placement interrupts the smooth motion.
 */
#include "sprites/constructors/creatures.h"

#include <cmath>

#include "core/archive.h"
#include "document/timing.h"
#include "platform/sys/crt_rand.h"
#include "sprites/constructors/sprite_rules.h"

namespace {

// A value drawn uniformly from [-limit, limit].
float Symmetric(float limit) {
  return platform::RandUnit() * 2.0f * limit - limit;
}

}  // namespace

// --- DS_FishConstructor ---

void DS_FishConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadFloat(horizontalSpeed);
  archive.stream->ReadFloat(verticalSpeed);
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) DS_BaseSpriteProp::ReadBody(archive, version);
}

void DS_FishConstructor::ReadFishRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) DS_FishConstructor::ReadBody(archive, version);
}

void DS_FishConstructor::InitParticle(SpriteInstance& sprite) {
  const float vx = Symmetric(horizontalSpeed);
  const float vy = Symmetric(verticalSpeed);
  sprite.centre = RandomAreaPoint();
  sprite.vectorA = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  sprite.vectorB = D3DXVECTOR3(vx, vy, 0.0f);
  SetHalfExtents(*this, sprite);
  sprite.colour = SpriteColourAt(*this, sprite.opacityFactor);
  if (vx < 0.0f) sprite.halfWidth = -sprite.halfWidth;
}

void DS_FishConstructor::UpdateParticle(SpriteInstance& sprite) {
  D3DXVECTOR3& v = sprite.vectorB;
  sprite.centre.y += motionStep * v.y;
  sprite.centre.x += motionStep * v.x;
  const AreaPixels area = AreaOf(*this);
  // The sign of halfWidth is only the facing; the edge tests need the plain extent.
  const float a = std::fabs(sprite.halfWidth), b = sprite.halfHeight;
  // Sideways a sprite turns once wholly out, so that it swims off and comes back facing the other way;
  // up and down it turns as soon as its edge crosses.
  if (area.left > sprite.centre.x + a) {
    // Forced inwards rather than negated: a sprite still outside on the next step would otherwise
    // flip back and never return.
    v.x = std::fabs(v.x);
    sprite.halfWidth = a;
    exportBreak = 1;
  } else if (sprite.centre.x - a > area.right) {
    v.x = -std::fabs(v.x);
    sprite.halfWidth = -a;
    exportBreak = 1;
  }
  if (area.top > sprite.centre.y - b) {
    v.y = std::fabs(v.y);
    exportBreak = 1;
  } else if (sprite.centre.y + b > area.bottom) {
    v.y = -std::fabs(v.y);
    exportBreak = 1;
  }
  // The timer restarts whether or not the draw below succeeds, so a sprite gets one even chance
  // per interval.
  if (lastMotionClock - sprite.timerA > 1.0f) {
    sprite.timerA = lastMotionClock;
    if (platform::Rand() & 1) {
      // Only the size of the sideways speed is new. Keeping its sign keeps it in line with the
      // mirroring, which is not touched here.
      v.x = std::copysign(Symmetric(horizontalSpeed), v.x);
      v.y = Symmetric(verticalSpeed);
      v.z = 0.0f;
      exportBreak = 1;
    }
  }
}

// --- DS_BirdConstructor ---

void DS_BirdConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadFishRecord(archive);
}

void DS_BirdConstructor::UpdateParticle(SpriteInstance& sprite) {
  DS_FishConstructor::UpdateParticle(sprite);
  D3DXVECTOR3& v = sprite.vectorB;
  if (std::fabs(v.y) < 0.7f * verticalSpeed) v.y = v.y * 0.3f / 0.7f + 0.7f * verticalSpeed;
  // A slow sideways speed is redrawn between 0.7 and 1.0 of the full one with its direction kept:
  // at 80, a speed of -20 becomes something from -56 to -80.
  if (std::fabs(v.x) < 0.7f * horizontalSpeed)
    v.x = std::copysign(0.7f * horizontalSpeed + platform::RandUnit() * 0.3f * horizontalSpeed, v.x);
}

// --- DS_GhostConstructor ---

DS_GhostConstructor::DS_GhostConstructor() {
  spinSpeed = 0.66f;
  transparency.SetValue(50);
  sizeMin = sizeMax = 1.0f;
  horizontalSpeed = verticalSpeed = 50.0f;
  timing.timeMode.SetValue(1);
}

void DS_GhostConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadFishRecord(archive);
  if (version < 2) GiveRandomTimeLine(*this, 0, 0, 0, 0, 150, 150);
}

void DS_GhostConstructor::InitParticle(SpriteInstance& sprite) {
  DS_FishConstructor::InitParticle(sprite);
  sprite.opacityFactor = platform::RandUnit();
}

void DS_GhostConstructor::UpdateParticle(SpriteInstance& sprite) {
  DS_FishConstructor::UpdateParticle(sprite);
  // hiddenSeen belongs to the constructor, not to a sprite, so the first sprite updated after the
  // hidden period clears it and the others keep their places.
  if (TimeLineState(*this) == QVK_Timing::kHidden) {
    hiddenSeen = 1;
  } else if (hiddenSeen != 0) {
    InitParticle(sprite);
    exportBreak = 1;
    hiddenSeen = 0;
  }
  // Comes after InitParticle, whose random opacity would otherwise show for this step.
  sprite.opacityFactor = TimeLineAlpha(*this);
  sprite.colour = SpriteColourAt(*this, sprite.opacityFactor);
}
