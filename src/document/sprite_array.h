#pragma once
// The render object of the plain sprite constructors as the slide renderer sees it: a batch of
// textured, coloured sprites (four 24-byte vertices each, indices 0, 1, 2, 2, 1, 3 per quad), the
// animated image that textures them, an optional second texture drawn over them, and the
// constructor's blend mode and visible sprite count. The sprite constructors (subsystem 10) own the
// sprites and fill the batch; the renderer draws it (DS_2D_Light::DrawSpriteArray).
#include "document/loaded_image.h"
#include "document/render_object.h"
#include "render/device_values.h"
#include "render/dynamic_mesh_chunk.h"

class DS_SpriteArrayObj : public DS_ABObj {
 public:
  using DS_ABObj::DS_ABObj;

  virtual DynamicMeshChunk& Batch() = 0;
  // 0 normal, 1 additive.
  virtual int BlendMode() = 0;
  virtual unsigned int VisibleCount() = 0;

  // The renderer's DrawSpriteArray with this object.
  void Draw(DS_2D_Light& renderer) override;

  LoadedImage image;
  TextureRef secondTexture;
};
