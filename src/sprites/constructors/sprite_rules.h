#pragma once
// Helpers that the concrete sprite constructors share: the area in scene pixels, a sprite's half
// extents and colour from the constructor's properties, and the opacity pulse between the range's
// bounds.
#include <cstdint>

#include "sprites/constructors/sprite_constructor.h"

// The view area in scene pixels (fractions times the scene size) with the scene size itself.
struct AreaPixels {
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  float width = 0.0f, height = 0.0f;
};
AreaPixels AreaOf(const DS_ViewObjCtrl& item);

// Half extents from the sprite size, the sprite's size factor and its aspect (the longer side is the
// scaled sprite size).
void SetHalfExtents(const DS_BaseSpriteProp& item, SpriteInstance& sprite);

// The sprite colour as ARGB with alpha = the transparency byte times the opacity factor.
uint32_t SpriteColourAt(const DS_BaseSpriteProp& item, float opacityFactor);

// The time line's alpha, 1 without a time line.
float TimeLineAlpha(const DS_ABObj_Constructor& item);
// The time line's state (QVK_Timing::State), shown without a time line.
int TimeLineState(const DS_ABObj_Constructor& item);

// One step of the opacity pulse: o = opacity + motion step x signed rate; below the range minimum or
// above the maximum the bound is taken and the rate reversed. Below the minimum the sprite is first
// placed anew by the item's InitParticle when `restartBelow`. The colour follows the opacity.
void PulseOpacity(DS_BaseSpriteProp& item, SpriteInstance& sprite, bool restartBelow);

// The lean of a swaying sprite: 1 / tan of (90 - sine x amount) degrees, the angle kept at least a
// degree away from 0 and 180 so that the lean stays finite.
float SwayLean(float sine, float amount);

// Makes a new random time line (created by class name) with these durations in hundredths of a second,
// each set through its parameter, the item's current one with timing index 1.
void GiveRandomTimeLine(DS_ABObj_Constructor& item, uint32_t hiddenMin, uint32_t hiddenMax, uint32_t shownMin,
                        uint32_t shownMax, uint32_t fadeIn, uint32_t fadeOut);
