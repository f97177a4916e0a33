/*
 * Registers a reader for each concrete sprite constructor under the name in its kClassName. The
 * type list below is the only place that decides which classes are covered.
 */
#include "sprites/constructors/register_constructors.h"

#include "core/class_registry.h"
#include "sprites/constructors/creatures.h"
#include "sprites/constructors/discharge_fx.h"
#include "sprites/constructors/explosion.h"
#include "sprites/constructors/flashes.h"
#include "sprites/constructors/flow_rain.h"
#include "sprites/constructors/pulsing.h"
#include "sprites/constructors/static_objects.h"

namespace {

// The fold over the comma operator makes one call per type, in list order, so each type must
// declare kClassName.
template <class... T>
void RegisterEach() {
  (RegisterReader<T>(T::kClassName), ...);
}

}  // namespace

// The bases (view area, sprite properties, the effect bases) have no readers of their own.
void RegisterSpriteConstructorClasses() {
  // A new constructor class needs its header above and its name here.
  RegisterEach<DS_FlowConstructor, DS_RainConstructor, DS_FishConstructor, DS_BirdConstructor, DS_GhostConstructor,
               DS_GodRayConstructor, DS_SparkleConstructor, DS_FogConstructor, DS_LightingConstructor,
               DS_GrassConstructor, DS_StatObjConstructor, DS_FlowerConstructor, DS_DischargeConstructor,
               DS_DischargeFXConstructor, DS_ExplosionConstructor>();
}
