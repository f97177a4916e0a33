/*
 * Gives every class in one list a reader in the class registry, stored under the class's own
 * kClassName. RegisterEach does the work, and RegisterFxClasses supplies the list.
 */
#include "fx/register_classes.h"

#include "core/class_registry.h"
#include "fx/blur.h"
#include "fx/colour_effects.h"
#include "fx/directional_effects.h"
#include "fx/distortion_effects.h"
#include "fx/fire.h"
#include "fx/layer_effects.h"
#include "fx/lighting_effects.h"
#include "fx/line_effects.h"
#include "fx/radial_effects.h"
#include "fx/waves.h"

namespace {

// The comma fold makes one RegisterReader call per class, in list order. A listed type must have a
// static kClassName.
template <class... T>
void RegisterEach() {
  (RegisterReader<T>(T::kClassName), ...);
}

}  // namespace

void RegisterFxClasses() {
  // The underwater effect has no reader: only the underwater light reads it, as part of its record.
  RegisterEach<DS_PatternBrush, DS_PatternBrushC, DS_BackgroundCopy, DS_EraseLayerFX, DS_LightFX, DS_LightFX_II,
               DS_LightWaveFX, DS_ColorShiftFX, DS_SaturationWaveFX, DS_SaturationFX, DS_WavesFX, DS_WaterFX,
               DS_BlureFX, DS_MoveFX, DS_WaterfallFX, DS_FireFX, DS_CloudFX, DS_ExpandFX, DS_RadialWaveFX,
               DS_RotationFX, DS_BendFX, DS_PerspectiveFX, DS_TurnFX, DS_StretchFX, DS_CausticFX, DS_DayToNight,
               DS_VardakLinear, DS_VardakRadial, DS_VardakVortical, DS_HeatDistortion, DS_BumpFX>();
}
