#include "sprites/generators/register_generators.h"

#include "core/class_registry.h"
#include "sprites/generators/airbrush.h"
#include "sprites/generators/falling_stars.h"
#include "sprites/generators/fireworks.h"
#include "sprites/generators/image_animations.h"
#include "sprites/generators/lightning.h"
#include "sprites/generators/positioned_smoke_plants.h"

namespace {

template <class... T>
void RegisterEach() {
  (RegisterReader<T>(T::kClassName), ...);
}

}  // namespace

// The bases (particles, processes, the generator framework, the positioned bases) have no readers of
// their own; each concrete generator is registered under its class name.
void RegisterSpriteGeneratorClasses() {
  RegisterEach<DS_TwinklingStars, DS_CustomAirBrush, DS_Bling, DS_Aurora, DS_Smoke, DS_Plant, DS_RadialRays,
               DS_AnimatedFont, DS_FallingStars, DS_FireworkSimple, DS_LightningGN, DS_StaticAnimation,
               DS_PathAnimtion, DS_BrownAnimation>();
}
