/*
 * Fits a picture into an area and derives the matrices, ratios and offsets that relate picture
 * pixels to that area. Update does this in one pass: the fitted rectangle comes first, is cut to
 * whole pixels, and the later values are computed from that cut rectangle. The transforms are also
 * set on the device when there is one.
 */
#include "render/scene_view.h"

#include <cmath>

#include "render/d3d_helpers.h"
#include "render/quad_corners.h"

namespace {

// a / b, or `fallback` when the quotient is not a finite number (a zero-sized picture or area).
float Ratio(float a, float b, float fallback) {
  const float q = a / b;
  return std::isfinite(q) ? q : fallback;
}

}  // namespace

DS_SceneView::DS_SceneView()
    : imageToView(IdentityMatrix()),
      fitZoom(IdentityMatrix()),
      world(IdentityMatrix()),
      projection(IdentityMatrix()),
      extraMatrix(IdentityMatrix()),
      spareMatrix(IdentityMatrix()) {
  // Looking along +z from z = -1 leaves x and y unchanged and adds 1 to z.
  const D3DXVECTOR3 eye(0.0f, 0.0f, -1.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
}

void DS_SceneView::Update(float areaWidth, float areaHeight, const DS_ImageInfo& image, int type, int flag) {
  fitType = type;
  imageWidth = image.width;
  imageHeight = image.height;
  const float w = static_cast<float>(image.width);
  const float h = static_cast<float>(image.height);
  const float a = areaWidth > 0.0f ? areaWidth : 1.0f;
  const float ah = areaHeight > 0.0f ? areaHeight : 1.0f;

  QuadCorners fitted = FitQuadCorners(w, h, a, ah);
  const float fittedWidth = fitted.Right() - fitted.Left();
  // Picture pixels per area unit, taken on the axis that limits the fit. An 800 x 800 picture in
  // 1600 x 400 is fitted 400 wide, so the scale is 800 / 400 = 2.
  imageScale = fittedWidth != a ? h / ah : w / a;
  if (!(imageScale > 0.0f) || !std::isfinite(imageScale)) imageScale = 1.0f;  // no picture: 1 unit per pixel

  float extentX = a, extentY = ah;
  if (flag == 0) {
    fitted.ScaleToBackBuffer(a, ah);
    extentX = static_cast<float>(BackBufferWidth);
    extentY = static_cast<float>(BackBufferHeight);
  }
  fittedRect.left = static_cast<int>(fitted.Left());
  fittedRect.top = static_cast<int>(fitted.Top());
  fittedRect.right = static_cast<int>(fitted.Right());
  fittedRect.bottom = static_cast<int>(fitted.Bottom());
  const float left = static_cast<float>(fittedRect.left);
  const float top = static_cast<float>(fittedRect.top);
  const float width = static_cast<float>(fittedRect.right - fittedRect.left);
  const float height = static_cast<float>(fittedRect.bottom - fittedRect.top);

  D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, a, ah, 0.0f, -5000.0f, 5000.0f);
  xRatio = Ratio(extentX, width, 1.0f);
  yRatio = Ratio(extentY, height, 1.0f);

  D3DXMATRIX scaling, translation;
  D3DXMatrixScaling(&scaling, 1.0f / imageScale, 1.0f / imageScale, 1.0f);
  // Turns the rectangle's origin back into area units: with an area 800 wide and a back buffer
  // 1600 wide, left 200 becomes 200 / 2 = 100.
  D3DXMatrixTranslation(&translation, Ratio(left, extentX / a, 0.0f), Ratio(top, extentY / ah, 0.0f), 0.0f);
  D3DXMatrixMultiply(&imageToView, &scaling, &translation);

  if (IDirect3DDevice9* device = CurrentDevice()) {
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
  }

  float b = 1.0f, c = 1.0f;
  const float bx = Ratio(2.0f * left + width, width, 1.0f);
  const float cy = Ratio(2.0f * top + height, height, 1.0f);
  if (type == 0 || type == 3) {
    b = bx;
    c = cy;
  } else if (type == 2) {
    // One zoom serves both axes, taken from the axis that has margins; a left edge of 0 means they
    // can only be above and below.
    b = c = fittedRect.left == 0 ? cy : bx;
  }
  if (b == 0.0f) b = 1.0f;
  if (c == 0.0f) c = 1.0f;
  // Dividing by b allows for fitZoom translating before it scales, which keeps the picture's
  // centre fixed. With w 1440 and b 4/3 the offset is -180, and x = 720 maps to 540 * 4/3 = 720.
  xOffset = (1.0f - b) * 0.5f * w / b;
  yOffset = (1.0f - c) * 0.5f * h / c;
  xFactor = 1.0f / b;
  yFactor = 1.0f / c;
  D3DXMatrixTranslation(&translation, xOffset, yOffset, 0.0f);
  D3DXMatrixScaling(&scaling, b, c, 1.0f);
  D3DXMatrixMultiply(&fitZoom, &translation, &scaling);
}
