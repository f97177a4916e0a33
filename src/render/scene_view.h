#pragma once
// DS_SceneView: how a slide's background image lies in the view area of the render context, and the
// fit factors content code reads to place itself over the image.
#include <cstdint>

#include "platform/math/d3dx_math.h"
#include "render/device_values.h"

// A picture as the renderer knows it: its texture, its size in pixels and its scale (image units per
// pixel; 1 for ordinary pictures).
struct DS_ImageInfo {
  TextureRef texture;
  uint32_t width = 0;
  uint32_t height = 0;
  float scale = 1.0f;
};

class DS_SceneView {
 public:
  DS_SceneView();

  // Fits `image` inside an area of A x Ah units and derives the view values (see the fields). With
  // flag 0 the fitted rectangle is taken in back-buffer pixels, else in area units. Sets the device's
  // world, view and projection transforms from the fields.
  void Update(float areaWidth, float areaHeight, const DS_ImageInfo& image, int fitType, int flag);

  D3DXMATRIX imageToView;  // scaling by 1 / image scale, then translation to the fitted rectangle
  D3DXMATRIX fitZoom;      // translation (x offset, y offset, 0), then scaling (B, C, 1)
  D3DXMATRIX world;
  D3DXMATRIX view;                       // look-at from (0, 0, -1) to the origin, up (0, 1, 0)
  D3DXMATRIX projection;                 // orthographic over the view area
  float xFactor = 1.0f, yFactor = 1.0f;  // 1 / B, 1 / C
  float xOffset = 0.0f, yOffset = 0.0f;
  // Read by content code with the factors; nothing changes them.
  float extraScale = 1.0f, extraXOffset = 0.0f, extraYOffset = 0.0f;
  D3DXMATRIX extraMatrix;
  D3DXMATRIX spareMatrix;
  int fitType = 1;
  uint32_t imageWidth = 0, imageHeight = 0;
  float xRatio = 1.0f, yRatio = 1.0f;  // extent / fitted width, extent / fitted height
  float imageScale = 0.0f;             // image units per area unit
  struct {
    int left = 0, top = 0, right = 0, bottom = 0;
  } fittedRect;
};
