/*
 * Turns the block's scaled values into four shader parameters through one static function that
 * also takes plain numbers.
 */
#include "render/perspective_params.h"

#include "platform/effect/effect.h"

PerspectiveParams::PerspectiveParams() {
  s.Configure(0.02f, 1.0f, 0);
  h.Configure(0.25f, 0.0f, 0);
  offset.Configure(0.01f, 0.0f, 0);
  fifth.Configure(0.1f, 1.0f, 0);
  sixth.Configure(0.01f, 0.0f, 0);
}

void PerspectiveParams::ApplyToEffect(platform::Effect* effect) const {
  Apply(effect, s.result, h.result, offset.result, flip.value != 0);
}

void PerspectiveParams::Apply(platform::Effect* effect, float strength, float height, float shiftValue,
                              bool flipped) {
  if (effect == nullptr) return;
  // Strength divides here and in the next parameter, so it must not be 0. Strength 2 and height 1
  // give 0.5, 1.5 and 1.
  effect->SetFloat("PX_Transform", (strength - 1.0f) / strength);
  effect->SetFloat("PY_TransformH", height / strength + 1.0f);
  effect->SetFloat("PY_TransformZ", height);
  const float shift[4] = {1.0f, flipped ? -1.0f : 1.0f, -shiftValue, flipped ? 1.0f : 0.0f};
  effect->SetFloatArray("tex_shift", shift, 4);
}
