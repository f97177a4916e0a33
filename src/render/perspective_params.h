#pragma once
// PerspectiveParams: the perspective block of some shader effects (a ground-plane remap of texture
// coordinates): strength, height term, texture shift and vertical mirror, and two values the owning
// effect keeps for itself. All raw values start at 0.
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

  UINTSclaleTo<float> s;       // scale 0.02, offset 1: raw 0 gives 1.0
  UINTSclaleTo<float> h;       // scale 0.25
  UINTSclaleTo<float> offset;  // scale 1
  MediaParamT<int> flip;       // non-zero mirrors the texture
  UINTSclaleTo<float> fifth;   // scale 0.1, offset 1
  UINTSclaleTo<float> sixth;   // scale 1
};
