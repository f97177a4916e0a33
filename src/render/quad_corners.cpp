/*
 * Builds screen quads by starting from the constructor's defaults and moving corner positions, so
 * z and the texture coordinates keep their default values. Sizes come from the caller or from the
 * back buffer's current dimensions.
 */
#include "render/quad_corners.h"

#include "render/device_values.h"

QuadCorners::QuadCorners()
    : c{{0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 1.0f, 1.0f, 0.0f}} {}

void QuadCorners::SetBackBufferRect() {
  *this = QuadCorners();
  const float w = static_cast<float>(BackBufferWidth);
  const float h = static_cast<float>(BackBufferHeight);
  c[0].y = h;
  c[2].x = w;
  c[2].y = h;
  c[3].x = w;
}

QuadCorners RectQuad(float w, float h) {
  QuadCorners quad;
  quad.c[0].y = h;
  quad.c[2].x = w;
  quad.c[2].y = h;
  quad.c[3].x = w;
  return quad;
}

void QuadCorners::ScaleToBackBuffer(float w, float h) {
  const float sx = w != 0.0f ? static_cast<float>(BackBufferWidth) / w : 1.0f;
  const float sy = h != 0.0f ? static_cast<float>(BackBufferHeight) / h : 1.0f;
  for (Corner& corner : c) {
    corner.x *= sx;
    corner.y *= sy;
  }
}

QuadCorners FitQuadCorners(float iw, float ih, float w, float h) {
  float fw = w, fh = h, x0 = 0.0f, y0 = 0.0f;
  if (iw > 0.0f && ih > 0.0f) {
    const float aspect = ih / iw;
    // A picture relatively taller than the area is limited by height and gets side margins;
    // otherwise width limits it. A 100 x 200 picture in 400 x 400 has aspect 2 against 1, so fw is
    // 200 and x0 is 100.
    if (aspect > h / w) {
      fh = h;
      fw = h / aspect;
      x0 = (w - fw) * 0.5f;
    } else {
      fw = w;
      fh = w * aspect;
      y0 = (h - fh) * 0.5f;
    }
  }
  QuadCorners quad;
  quad.c[0].x = x0;
  quad.c[0].y = y0 + fh;
  quad.c[1].x = x0;
  quad.c[1].y = y0;
  quad.c[2].x = x0 + fw;
  quad.c[2].y = y0 + fh;
  quad.c[3].x = x0 + fw;
  quad.c[3].y = y0;
  return quad;
}
