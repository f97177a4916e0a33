#pragma once
// PerspectiveParams: the perspective block of some shader effects (a ground-plane remap of texture
// coordinates): strength, height term, texture shift and vertical mirror, and two values the owning
// effect keeps for itself. All raw values start at 0. The shift is a fraction of the texture (raw
// hundredths): the textures it moves repeat, so a shift of whole textures would show nothing.
#include "core/media_param.h"
#include "core/scaled_param.h"

namespace platform {
class Effect;
}

class PerspectiveParams {
 public:
  PerspectiveParams();
  PerspectiveParams(const PerspectiveParams&) = delete;
  PerspectiveParams& operator=(const PerspectiveParams&) = delete;

  // "PX_Transform" = (s - 1) / s, "PY_TransformH" = h / s + 1, "PY_TransformZ" = h, and the float4
  // "tex_shift" = (1, -1 when flipped else 1, -offset, 1 when flipped else 0).
  void ApplyToEffect(platform::Effect* effect) const;
  // The same four parameters from the block's values.
  static void Apply(platform::Effect* effect, float s, float h, float offset, bool flipped);

  UINTSclaleTo<float> s;       // scale 0.02, offset 1: raw 0 gives 1.0
  UINTSclaleTo<float> h;       // scale 0.25
  UINTSclaleTo<float> offset;  // scale 0.01
  MediaParamT<int> flip;       // non-zero mirrors the texture
  UINTSclaleTo<float> fifth;   // scale 0.1, offset 1
  UINTSclaleTo<float> sixth;   // scale 0.01
};
