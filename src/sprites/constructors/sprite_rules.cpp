/*
 * Turns a constructor's properties into values for one sprite (pixel area, half extents, packed
 * colour, pulsing opacity, lean) and can give an item a random time line. The functions keep no
 * state between calls; everything lives in the item and sprite passed in. PulseOpacity reads the
 * item's motionStep, so the motion clock has to be stepped before it.
 */
#include "sprites/constructors/sprite_rules.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/class_registry.h"
#include "document/timing.h"

AreaPixels AreaOf(const DS_ViewObjCtrl& item) {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  AreaPixels area;
  area.width = static_cast<float>(fit.imageWidth);
  area.height = static_cast<float>(fit.imageHeight);
  area.left = item.left * area.width;
  area.right = item.right * area.width;
  area.top = item.top * area.height;
  area.bottom = item.bottom * area.height;
  return area;
}

void SetHalfExtents(const DS_BaseSpriteProp& item, SpriteInstance& sprite) {
  const float s = static_cast<float>(item.spriteSize.value) * sprite.sizeFactor * 0.5f;
  // With size 100 and factor 1, s is 50: aspect 0.5 gives half extents 50 by 25, aspect 2 gives 25
  // by 50.
  if (sprite.aspect < 1.0f) {
    sprite.halfWidth = s;
    sprite.halfHeight = s * sprite.aspect;
  } else {
    sprite.halfWidth = s / sprite.aspect;
    sprite.halfHeight = s;
  }
}

// The stored colour has red in its low byte, so red and blue change places: 0x332211 becomes
// 0x112233 below the alpha. The alpha product has to stay within 0 to 255, as only its low byte is
// kept.
uint32_t SpriteColourAt(const DS_BaseSpriteProp& item, float opacityFactor) {
  const uint32_t rgb = item.spriteColour.value;
  const auto alpha = static_cast<uint32_t>(static_cast<int>(item.transparency.result * opacityFactor) & 0xFF);
  return (alpha << 24) | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

float TimeLineAlpha(const DS_ABObj_Constructor& item) {
  return item.timing.CurrentAlpha();
}

int TimeLineState(const DS_ABObj_Constructor& item) {
  return item.timing.CurrentState();
}

void PulseOpacity(DS_BaseSpriteProp& item, SpriteInstance& sprite, bool restartBelow) {
  const float o = sprite.opacityFactor + item.motionStep * sprite.signedRate;
  if (o < item.rangeMin) {
    // Goes first because InitParticle may rewrite the opacity and rate that the next two lines
    // settle.
    if (restartBelow) item.InitParticle(sprite);
    sprite.opacityFactor = item.rangeMin;
    sprite.signedRate = -sprite.signedRate;
  } else if (o > item.rangeMax) {
    sprite.opacityFactor = item.rangeMax;
    sprite.signedRate = -sprite.signedRate;
  } else {
    sprite.opacityFactor = o;
  }
  sprite.colour = SpriteColourAt(item, sprite.opacityFactor);
}

float SwayLean(float sine, float amount) {
  // Sine 1 with amount 45 leaves 45 degrees, a lean of 1.
  const float degrees = std::clamp(90.0f - sine * amount, 1.0f, 179.0f);
  return 1.0f / std::tan(degrees * 0.017453292f);
}

void GiveRandomTimeLine(DS_ABObj_Constructor& item, uint32_t hiddenMin, uint32_t hiddenMax, uint32_t shownMin,
                        uint32_t shownMax, uint32_t fadeIn, uint32_t fadeOut) {
  std::unique_ptr<QVK_Timing> line = CreateObjectByName<QVK_Timing>(u"QVK_RandomTimeLine");
  if (!line) line = std::make_unique<QVK_RandomTimeLine>();
  if (auto* random = dynamic_cast<QVK_RandomTimeLine*>(line.get())) {
    RandomCycleParams& p = random->params;
    p.hiddenMin.SetValue(hiddenMin);
    p.hiddenMax.SetValue(hiddenMax);
    p.shownMin.SetValue(shownMin);
    p.shownMax.SetValue(shownMax);
    p.fadeIn.SetValue(fadeIn);
    p.fadeOut.SetValue(fadeOut);
  }
  item.timing.value = 1;
  item.timing.SetTimeLine(std::move(line));
}
