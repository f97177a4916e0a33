/*
 * Moves sprites along a shared flow vector and lets four edge controls, one for each side, decide
 * what happens at the border of the area. OnDirection derives the flow and cross vectors from
 * direction and speed, and must run again after either is stored directly. In each update the
 * sprite moves first, then the controls are asked in turn until one acts. A control keeps its
 * progress in the sprite's state, counter, flag and timers, so one control serves many sprites.
 * Rain reuses all this and swaps its own twinkle out of the opacity factor while the edges work.
 */
#include "sprites/constructors/flow_rain.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/timing.h"
#include "platform/sys/crt_rand.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// A random pause in seconds between the minimum and maximum milliseconds.
float RandomPause(uint32_t minimum, uint32_t maximum) {
  // Limits of 500 and 1500 with a draw of 0.5 give 1 second; equal limits give a fixed pause.
  const float lo = static_cast<float>(minimum) / 1000.0f, hi = static_cast<float>(maximum) / 1000.0f;
  return lo + platform::RandUnit() * (hi - lo);
}

}  // namespace

// --- DS_BoundControl ---

void DS_BoundControl::Read(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  // Without a header the control keeps its current settings. The side is not part of the record;
  // it comes from the control's place in the owner's array.
  if (!archive.ReadClassHeader(name, version)) return;
  archive.stream->ReadInt(edgeMode);
  archive.stream->ReadUInt(fadeOutTime);
  archive.stream->ReadUInt(fadeInTime);
  archive.stream->ReadUInt(pauseMin);
  archive.stream->ReadUInt(pauseMax);
}

// Y grows downwards. With the top at 0 and a half height of 10, a centre at -10.5 is out, while
// one at -10 still touches the edge and is not.
bool DS_BoundControl::OutFully(const SpriteInstance& s, const AreaPixels& area) const {
  const float a = std::fabs(s.halfWidth), b = std::fabs(s.halfHeight);
  switch (side) {
    case kTop: return area.top > s.centre.y + b;
    case kBottom: return s.centre.y - b > area.bottom;
    case kLeft: return area.left > s.centre.x + a;
    case kRight: return s.centre.x - a > area.right;
    default: return false;
  }
}

bool DS_BoundControl::OutPartly(const SpriteInstance& s, const AreaPixels& area) const {
  const float a = s.halfWidth, b = s.halfHeight;
  switch (side) {
    case kTop: return area.top > s.centre.y - b;
    case kBottom: return s.centre.y + b > area.bottom;
    case kLeft: return area.left > s.centre.x - a;
    case kRight: return s.centre.x + a > area.right;
    default: return false;
  }
}

// Timer C is a fixed end time, and timer D is a clock that Step moves on by the motion step. The
// flag keeps UpdateParticle from moving the sprite meanwhile.
void DS_BoundControl::StartPause(SpriteInstance& sprite, float motionTime) const {
  sprite.timerC = motionTime + RandomPause(pauseMin, pauseMax);
  sprite.timerD = motionTime;
  sprite.flag = 1;
}

// Flips the sprite's own sign, since the flow vector is shared by all sprites of the item.
void DS_BoundControl::Reverse(SpriteInstance& sprite) const {
  if (side == kTop || side == kBottom)
    sprite.vectorA.y = -sprite.vectorA.y;
  else
    sprite.vectorA.x = -sprite.vectorA.x;
}

// State -1 means that no side holds the sprite, and any side may claim it. Once claimed, it is
// handled by that side alone until the state returns to -1.
bool DS_BoundControl::Step(SpriteInstance& sprite, const AreaPixels& area, const DS_ViewObjCtrl& owner) const {
  const float a = sprite.halfWidth, b = sprite.halfHeight;
  const bool vertical = side == kTop || side == kBottom;
  if (sprite.state == -1) {
    switch (edgeMode) {
      case kWrap:
        // A wrap passes here twice. A sprite that is still visible is first claimed for its
        // fade-out; when it has faded, it is released with a pause running, and the next update
        // comes back here with opacity 0 and makes the jump.
        if (!OutFully(sprite, area)) return false;
        if (sprite.opacityFactor > 0.0f) {
          sprite.state = side;  // fades out first
          return true;
        }
        // The sprite lands with one pixel inside the opposite edge. With the bottom at 600 and a
        // half height of 20 the centre becomes 619 and the upper edge 599, so the bottom control
        // does not see it as out and send it back.
        switch (side) {
          case kTop: sprite.centre.y = area.bottom + b - 1.0f; break;
          case kBottom: sprite.centre.y = area.top - b + 1.0f; break;
          case kLeft: sprite.centre.x = area.right + a - 1.0f; break;
          default: sprite.centre.x = area.left - a + 1.0f; break;
        }
        // The position along the edge is drawn anew, so sprites do not return on the line they
        // left by.
        if (vertical)
          sprite.centre.x = area.left + platform::RandUnit() * (area.right - area.left);
        else
          sprite.centre.y = area.top + platform::RandUnit() * (area.bottom - area.top);
        // Marks the second half of the wrap: the held branch now waits and fades in instead of
        // fading out.
        sprite.counter = 1;
        sprite.state = side;
        return true;
      case kBounce:
        if (!OutPartly(sprite, area)) return false;
        // Turned once on being claimed. The state then keeps the same contact from turning it
        // again.
        Reverse(sprite);
        sprite.state = side;
        return true;
      case kPause:
        if (!OutFully(sprite, area)) return false;
        // Turned before the pause, so the sprite heads back in as soon as the flag is cleared.
        Reverse(sprite);
        StartPause(sprite, owner.motionTime);
        sprite.state = side;
        return true;
      default: return false;
    }
  }
  if (sprite.state != side) return false;
  switch (edgeMode) {
    case kBounce:
      // Pushes the sprite one pixel inside both edges: with the bottom at 600 and a half height of
      // 20 the centre is at most 579. The maximum is applied last, so the top or left limit wins
      // if the sprite does not fit.
      if (vertical)
        sprite.centre.y = std::max(std::min(sprite.centre.y, area.bottom - b - 1.0f), area.top + b + 1.0f);
      else
        sprite.centre.x = std::max(std::min(sprite.centre.x, area.right - a - 1.0f), area.left + a + 1.0f);
      if (!OutPartly(sprite, area)) sprite.state = -1;
      return true;
    case kPause:
      // Holds the sprite with one pixel still in the area, so OutFully is false when the pause
      // ends and the side can let go.
      if (vertical)
        sprite.centre.y = std::max(std::min(sprite.centre.y, area.bottom + b - 1.0f), area.top - b + 1.0f);
      else
        sprite.centre.x = std::max(std::min(sprite.centre.x, area.right + a - 1.0f), area.left - a + 1.0f);
      sprite.timerD += owner.motionStep;
      if (sprite.timerC >= sprite.timerD) return true;
      sprite.flag = 0;
      if (!OutFully(sprite, area)) sprite.state = -1;
      return true;
    case kWrap:
      if (sprite.counter != 0) {  // back in, waiting and fading in
        sprite.timerD += owner.motionStep;
        // The sprite waits unseen at its new place until its clock passes the end time, then moves
        // again while it fades in.
        if (sprite.timerC < sprite.timerD) {
          sprite.flag = 0;
          // The step is in seconds and the fade time in milliseconds: a step of 0.02 with 500 adds
          // 0.04. A time of 0 completes the fade at once and avoids a division by zero.
          if (sprite.opacityFactor < 1.0f)
            sprite.opacityFactor =
                fadeInTime == 0
                    ? 1.0f
                    : std::min(sprite.opacityFactor + owner.motionStep * 1000.0f / static_cast<float>(fadeInTime),
                               1.0f);
          if (sprite.opacityFactor >= 1.0f) {
            sprite.counter = 0;
            sprite.state = -1;
          }
        }
        return true;
      }
      // The flag is not set yet, so the sprite keeps moving outwards during its fade-out.
      if (sprite.opacityFactor > 0.0f)
        sprite.opacityFactor =
            fadeOutTime == 0
                ? 0.0f
                : std::max(sprite.opacityFactor - owner.motionStep * 1000.0f / static_cast<float>(fadeOutTime),
                           0.0f);
      if (sprite.opacityFactor <= 0.0f) {
        // Released while still outside with opacity 0, which is what the jump above waits for. The
        // pause begun here is served after the jump.
        sprite.state = -1;
        StartPause(sprite, owner.motionTime);
      }
      return true;
    default: return true;
  }
}

// --- DS_FlowConstructor ---

DS_FlowConstructor::DS_FlowConstructor() {
  // The index is the side, and records store the four controls in this same order.
  for (int k = 0; k < 4; ++k) bounds[k].side = k;
  exportBreak = 0;
  ConnectDirection();
}

DS_FlowConstructor::DS_FlowConstructor(const DS_FlowConstructor& other)
    : DS_ParticleSystemCtrl(other),
      direction(other.direction.value),
      wobbleAmplitude(other.wobbleAmplitude),
      wobbleRate(other.wobbleRate),
      speed(other.speed),
      rotateMode(other.rotateMode.value),
      bounds(other.bounds) {
  wobbleAmplitude.Recompute();
  wobbleRate.Recompute();
  // The copy needs a listener on its own direction. Connecting also rebuilds the matrix and both
  // vectors, which the initialiser list leaves out.
  ConnectDirection();
}

void DS_FlowConstructor::ConnectDirection() {
  directionListener.Connect(&direction, this, &DS_FlowConstructor::OnDirection);
  OnDirection(direction.value);
}

void DS_FlowConstructor::OnDirection(unsigned int degrees) {
  // The angle is turned round because y grows downwards: 270 degrees becomes a rotation by 90, and
  // the flow is (0, speed), straight down.
  D3DXMatrixRotationZ(&directionMatrix, (360.0f - static_cast<float>(degrees)) * kDegreesToRadians);
  // The speed is part of the flow vector, while the cross vector has length 1 and is scaled by the
  // wobble later.
  const D3DXVECTOR4 f(speed, 0.0f, 0.0f, 0.0f), p(0.0f, 1.0f, 0.0f, 0.0f);
  D3DXVec4Transform(&flow, &f, &directionMatrix);
  D3DXVec4Transform(&cross, &p, &directionMatrix);
}

void DS_FlowConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadFlow(archive, version);
}

void DS_FlowConstructor::ReadFlow(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadUInt(direction.value);
  in.ReadUInt(wobbleAmplitude.value);
  in.ReadUInt(wobbleRate.value);
  in.ReadFloat(speed);
  if (version >= 2) {
    in.ReadInt(rotateMode.value);
    if (version == 2 && rotateMode.value != 0) rotateMode.value = 1;
  }
  // Older records leave the controls at their defaults: wrap, with no fades and no pause.
  if (version >= 4)
    for (DS_BoundControl& control : bounds) control.Read(archive);
  qvk_string name;
  uint32_t baseVersion = 0;
  if (archive.ReadClassHeader(name, baseVersion)) DS_BaseSpriteProp::ReadBody(archive, baseVersion);
  // The raw values were stored silently; what derives from them follows now.
  wobbleAmplitude.Recompute();
  wobbleRate.Recompute();
  OnDirection(direction.value);
}

void DS_FlowConstructor::SetUpSprite(SpriteInstance& sprite) const {
  SetHalfExtents(*this, sprite);
  sprite.colour = SpriteColourAt(*this, sprite.opacityFactor);
  // Modes 2 and 3 are left out here because their axes depend on the velocity, which
  // UpdateParticle works out.
  if (rotateMode.value == 1) {
    sprite.firstAxis = TransformedPoint(D3DXVECTOR3(1.0f, 0.0f, 0.0f), directionMatrix);
    sprite.secondAxis = TransformedPoint(D3DXVECTOR3(0.0f, 1.0f, 0.0f), directionMatrix);
  } else if (rotateMode.value == 0) {
    sprite.firstAxis = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    sprite.secondAxis = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  }
}

void DS_FlowConstructor::InitParticle(SpriteInstance& sprite) {
  const float w = platform::RandUnit() * 2.0f - 1.0f;
  sprite.centre = RandomAreaPoint();
  sprite.vectorA = D3DXVECTOR3(1.0f, 1.0f, 0.0f);
  sprite.vectorB = D3DXVECTOR3(0.0f, 0.0f, w);
  SetUpSprite(sprite);
}

void DS_FlowConstructor::UpdateParticle(SpriteInstance& sprite) {
  const float w = sprite.vectorB.z, amplitude = wobbleAmplitude.result, k = sprite.sizeFactor;
  // The sign turns the flow but not the wobble. At direction 0, speed 100, wobble value 0.5 and
  // amplitude 20, the velocity is (100, 10) times the size factor, so larger sprites move faster.
  const float vx = (flow.x * sprite.vectorA.x + cross.x * w * amplitude) * k;
  const float vy = (flow.y * sprite.vectorA.y + cross.y * w * amplitude) * k;
  if (sprite.flag == 0) {
    sprite.centre.x += motionStep * vx;
    sprite.centre.y += motionStep * vy;
  }
  const AreaPixels area = AreaOf(*this);
  // The first control that acts ends the round, so a sprite in a corner is handled by one side per
  // update.
  for (const DS_BoundControl& control : bounds)
    if (control.Step(sprite, area, *this)) break;
  // Stays set once any sprite has paused; nothing in this update clears it.
  exportBreak |= sprite.flag;
  if (rotateMode.value == 2) {
    // Copysign yields 1 or -1 even for a zero velocity, so the axis cannot collapse.
    sprite.firstAxis = D3DXVECTOR3(std::copysign(1.0f, vx), 0.0f, 0.0f);
    sprite.secondAxis = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  } else if (rotateMode.value == 3) {
    sprite.firstAxis = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    sprite.secondAxis = D3DXVECTOR3(0.0f, std::copysign(1.0f, vy), 0.0f);
  }
  // The first test also guards the division. A rate of 0.5 gives a test every 2 units of motion
  // time, and about half of the tests keep the old wobble.
  if (wobbleRate.result > 0.0f && motionTime - sprite.timerA > 1.0f / wobbleRate.result) {
    sprite.timerA = motionTime;
    if (platform::Rand() & 1) sprite.vectorB.z = platform::RandUnit() * 2.0f - 1.0f;
  }
  sprite.colour = SpriteColourAt(*this, sprite.opacityFactor);
}

uint32_t DS_FlowConstructor::GetVisibleCount() const {
  const uint32_t count = spriteCount.value;
  // With 200 sprites and alpha 0.25, 50 are shown. A single sprite is exempt, since truncation
  // would hide it for any alpha below 1.
  if (timing.timeMode.value != 0 || count < 2) return count;
  return static_cast<uint32_t>(static_cast<float>(count) * TimeLineAlpha(*this));
}

uint32_t DS_FlowConstructor::ApplyOpacity(uint32_t argb) const {
  return timing.timeMode.value == 1 ? DS_BaseSpriteProp::ApplyOpacity(argb) : argb;
}

// --- DS_RainConstructor ---

DS_RainConstructor::DS_RainConstructor() {
  direction.value = 270;  // stored silently, as a record would
  wobbleAmplitude.SetValue(0);
  speed = 2000.0f;
  sizeMin = 0.5f;
  sizeMax = 1.0f;
  rotateMode.value = 1;
  // Needs both direction and speed, so it follows their assignments.
  OnDirection(direction.value);
  // Three quarters of a turn, which cancels the quarter turn of the default direction: falling
  // straight down, a drop's picture stands upright.
  D3DXMatrixRotationZ(&tilt, 4.712389f);
}

void DS_RainConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  qvk_string name;
  uint32_t flowVersion = 0;
  // The nested header supplies the version that decides which flow fields are present.
  if (archive.ReadClassHeader(name, flowVersion)) ReadFlow(archive, flowVersion);
}

float DS_RainConstructor::EdgeFade(const SpriteInstance& sprite) {
  return 1.0f - sprite.classData[kEdgeFadeLoss];
}

void DS_RainConstructor::SetEdgeFade(SpriteInstance& sprite, float fade) {
  sprite.classData[kEdgeFadeLoss] = 1.0f - fade;
}

void DS_RainConstructor::InitParticle(SpriteInstance& sprite) {
  DS_FlowConstructor::InitParticle(sprite);
  sprite.opacityFactor = platform::RandUnit();
  // Run again because the opacity changed after the base call, and the colour depends on it. It
  // also restores the untilted axes in mode 1, ready for the tilt below.
  SetUpSprite(sprite);
  if (rotateMode.value == 1) {
    sprite.firstAxis = TransformedPoint(sprite.firstAxis, tilt);
    sprite.secondAxis = TransformedPoint(sprite.secondAxis, tilt);
  }
}

void DS_RainConstructor::UpdateParticle(SpriteInstance& sprite) {
  // The edges handle the drop with a fade of their own, kept beside the twinkle: they fade it out,
  // wrap it round and fade it in again as they would any flowing sprite, while the drop shows only its
  // twinkle.
  float o = sprite.opacityFactor;
  // Must surround the base call: the edges read and change the opacity factor, so it holds the
  // edge fade just for that call, and the twinkle is put back afterwards.
  sprite.opacityFactor = EdgeFade(sprite);
  DS_FlowConstructor::UpdateParticle(sprite);
  SetEdgeFade(sprite, sprite.opacityFactor);
  sprite.opacityFactor = o;
  o += motionStep * sprite.signedRate;
  // With a minimum of 0.2, a drop reaching 0.18 restarts at 0.2. The random opacity from
  // InitParticle is overwritten, and the turned rate makes the drop brighten instead of restarting
  // in the next update.
  if (o < rangeMin) {
    InitParticle(sprite);
    // A new drop at a new place: no edge holds, fades or pauses it.
    sprite.state = -1;
    sprite.counter = 0;
    sprite.flag = 0;
    SetEdgeFade(sprite, 1.0f);
    sprite.opacityFactor = rangeMin;
    sprite.signedRate = -sprite.signedRate;
  } else if (o > rangeMax) {
    sprite.opacityFactor = rangeMax;
    sprite.signedRate = -sprite.signedRate;
  } else {
    sprite.opacityFactor = o;
  }
  // Replaces the colour that the base update computed from the edge fade.
  sprite.colour = SpriteColourAt(*this, sprite.opacityFactor);
}
