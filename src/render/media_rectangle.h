#pragma once
// MediaRectangle: a rectangle parameter of the scene (left, right, top, bottom, and two further int
// values), with its hit test, and its record (the MediaQuad record is read with core/media_quad.h).
#include "core/media_param.h"
#include "core/media_quad.h"

class DS_IOF_Archive;

class MediaRectangle : public MediaParam {
 public:
  // The point (x, y) in window pixels, taken into view units by the current render context's
  // screen-to-view matrix and then its spare matrix, hits when it lies within the edges (inclusive).
  // Without a render context the point is tested as it is.
  bool HitTest(float x, float y) const;

  MediaParamT<int> left, right, top, bottom;
  MediaParamTB<int> extra1, extra2;
};

// Six i32 (left, right, top, bottom, then the two further values), stored without notification.
void ReadMediaRectangle(DS_IOF_Archive& archive, MediaRectangle& rect);
