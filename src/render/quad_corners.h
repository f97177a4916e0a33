#pragma once
// QuadCorners: the four corners of a quad, in triangle-strip order, each a position and a texture
// coordinate. For screen quads corner 0 is the bottom-left corner, 1 the top-left, 2 the
// bottom-right and 3 the top-right (y grows downwards). Written to pre-transformed vertices, a
// corner's z becomes the vertex's rhw and the vertex z is 0.

// A rectangle by its origin and size.
struct RectF {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

struct QuadCorners {
  struct Corner {
    float x, y, z, u, v;
  };

  // Every corner at (0, 0) with z 1; texture coordinates (0, 1), (0, 0), (1, 1), (1, 0).
  QuadCorners();

  // The defaults, then the corners of the back buffer: (0, H), (0, 0), (W, H), (W, 0).
  void SetBackBufferRect();
  // Scales every x by back-buffer width / w and every y by back-buffer height / h (an area of w x h
  // units onto the back buffer). A zero extent leaves that axis as it is.
  void ScaleToBackBuffer(float w, float h);

  // The edges of a quad in this order: left (corner 1 x), top (corner 1 y), right (corner 2 x),
  // bottom (corner 2 y).
  float Left() const { return c[1].x; }
  float Top() const { return c[1].y; }
  float Right() const { return c[2].x; }
  float Bottom() const { return c[2].y; }

  Corner c[4];
};

// The rectangle (0, 0) to (w, h): corners (0, h), (0, 0), (w, h), (w, 0) with the default z and texture
// coordinates.
QuadCorners RectQuad(float w, float h);

// An image of iw x ih fitted inside a w x h area, centred, aspect kept: corners (x0, y0 + fh),
// (x0, y0), (x0 + fw, y0 + fh), (x0 + fw, y0) with the default z and texture coordinates. An image
// with no size (a picture that could not be loaded) fills the whole area.
QuadCorners FitQuadCorners(float iw, float ih, float w, float h);
