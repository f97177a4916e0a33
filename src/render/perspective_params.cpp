#include "render/perspective_params.h"

#include "platform/effect/effect.h"

PerspectiveParams::PerspectiveParams() {
  s.Configure(0.02f, 1.0f, 0);
  h.Configure(0.25f, 0.0f, 0);
  offset.Configure(1.0f, 0.0f, 0);
  fifth.Configure(0.1f, 1.0f, 0);
  sixth.Configure(1.0f, 0.0f, 0);
}

void PerspectiveParams::ApplyToEffect(platform::Effect* effect) const {
  if (effect == nullptr) return;
  const float strength = s.result;
  effect->SetFloat("PX_Transform", (strength - 1.0f) / strength);
  effect->SetFloat("PY_TransformH", h.result / strength + 1.0f);
  effect->SetFloat("PY_TransformZ", h.result);
  const bool flipped = flip.value != 0;
  const float shift[4] = {1.0f, flipped ? -1.0f : 1.0f, -offset.result, flipped ? 1.0f : 0.0f};
  effect->SetFloatArray("tex_shift", shift, 4);
}
