#pragma once
// The archive class names of every 2D shader effect the player registers (the underwater effect belongs
// to its light and is not among them).
namespace fx_testing {

inline constexpr const char16_t* kEffectClassNames[] = {
    u"DS_PatternBrush", u"DS_PatternBrushC", u"DS_BackgroundCopy", u"DS_EraseLayerFX",     u"DS_LightFX",
    u"DS_LightFX_II",   u"DS_LightWaveFX",   u"DS_ColorShiftFX",   u"DS_SaturationWaveFX", u"DS_SaturationFX",
    u"DS_WavesFX",      u"DS_WaterFX",       u"DS_BlureFX",        u"DS_MoveFX",           u"DS_WaterfallFX",
    u"DS_FireFX",       u"DS_CloudFX",       u"DS_ExpandFX",       u"DS_RadialWaveFX",     u"DS_RotationFX",
    u"DS_BendFX",       u"DS_PerspectiveFX", u"DS_TurnFX",         u"DS_StretchFX",        u"DS_CausticFX",
    u"DS_DayToNight",   u"DS_VardakLinear",  u"DS_VardakRadial",   u"DS_VardakVortical",   u"DS_HeatDistortion",
    u"DS_BumpFX"};

}  // namespace fx_testing
