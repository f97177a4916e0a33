#pragma once
// A drawable that the slide renderer draws with repeating texture coordinates (DS_2D_Light::
// DrawWithWrap): a grid of position-and-texture-coordinate vertices (20 bytes, XYZ | TEX1) with its
// index buffer and counts, its world matrix and the texture it shows. Just before each draw the
// renderer hands it the caller's value so that it can move its vertices or scroll its texture (stage
// 0's texture transform, which the renderer switches off again after the draw).
#include "render/device_values.h"
#include "render/mesh_node.h"

class WrapDrawable : public DS_MeshNode {
 public:
  virtual ~WrapDrawable() = default;

  // Brings the drawable up to `value`; called with the view and projection already set.
  virtual void Update(float value) = 0;

  TextureRef texture;
};
