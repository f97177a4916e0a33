#pragma once
// Ids of the sprite generators' effects in the resource module "common_res.dll". Projects name them in
// their generators' effect links.
#include <cstdint>

// Masks and their four compositions ("BlendMask", "JoinMask", "CommonTex", "Blend_ScreenTex",
// "Blend_ColorDodgeTex", "Blend_SumTex").
inline constexpr int32_t kSpriteMaskEffectId = 420;
// The two-target draw of falling stars, fireworks and lightning ("BlendMask_Max", "Main", "CopyScene").
inline constexpr int32_t kSpriteGlowEffectId = 421;
// The swaying plant ("Main").
inline constexpr int32_t kPlantEffectId = 422;
