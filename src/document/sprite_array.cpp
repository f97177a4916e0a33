/*
 * The object's own type selects the renderer's sprite-array routine through this override.
 */
#include "document/sprite_array.h"

#include "document/slide_renderer.h"

void DS_SpriteArrayObj::Draw(DS_2D_Light& renderer) {
  renderer.DrawSpriteArray(*this);
}
