#pragma once
// The four corners of a region in the scene.
#include <array>

#include "core/media_param.h"
#include "platform/math/d3dx_math.h"

class DS_IOF_Archive;

class MediaQuad : public MediaParam {
 public:
  // Corner order, relative to the centre in x and y: (−,−), (−,+), (+,−), (+,+). The rectangle of
  // an emitter is spanned by the first and the fourth.
  enum Corner { kMinMin = 0, kMinMax = 1, kMaxMin = 2, kMaxMax = 3 };

  MediaQuad() = default;
  // Copies the four corner values; the copy has no listeners.
  MediaQuad(const MediaQuad& other) = default;
  MediaQuad& operator=(const MediaQuad& other) = default;

  // Stores the corners of a w × h rectangle centred on `centre`, in the plane z = centre.z,
  // directly: nobody is told.
  void SetRect(float width, float height, const D3DXVECTOR3& centre) {
    const float hw = width / 2, hh = height / 2;
    corners[kMinMin].value = D3DXVECTOR3(centre.x - hw, centre.y - hh, centre.z);
    corners[kMinMax].value = D3DXVECTOR3(centre.x - hw, centre.y + hh, centre.z);
    corners[kMaxMin].value = D3DXVECTOR3(centre.x + hw, centre.y - hh, centre.z);
    corners[kMaxMax].value = D3DXVECTOR3(centre.x + hw, centre.y + hh, centre.z);
  }

  std::array<MediaParamTB<D3DXVECTOR3>, 4> corners;
};

// Reads 12 floats, the x, y and z of corners 0 to 3 in that order, straight into the corner values
// (nobody is told).
void ReadMediaQuad(DS_IOF_Archive& archive, MediaQuad& quad);
