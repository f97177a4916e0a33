#pragma once
// Angle and direction parameters: whole degrees stored as an unsigned value, with the rotation
// matrices and unit vectors derived from them whenever the degrees change.
//
// The two kinds turn in opposite senses for the same degrees, and both are used as they are:
// QVK_SmartAngle points at (cos a, −sin a), MediaDirection at (cos a, sin a).
#include "core/media_callback.h"
#include "core/media_param.h"
#include "platform/math/d3dx_math.h"

class QVK_SmartAngle : public MediaParamT<unsigned int> {
 public:
  QVK_SmartAngle();
  explicit QVK_SmartAngle(unsigned int degrees);
  // Copies the degrees (as a plain parameter copy) and derives the rest afresh.
  QVK_SmartAngle(const QVK_SmartAngle& other);
  // Silent assignment of the degrees, then the derived values follow.
  QVK_SmartAngle& operator=(const QVK_SmartAngle& other);

  // radians = degrees × π / 180 (multiply, then divide, in single precision); `rotation` turns by
  // −radians, `rotationT` is its transpose, `direction` is (1, 0, 0, 0) × rotation.
  void Update();

  float radians = 0.0f;
  D3DXMATRIX rotation;
  D3DXMATRIX rotationT;
  D3DXVECTOR4 direction;
  SmartCalbackCtrl<QVK_SmartAngle> update;
};

class MediaDirection : public MediaParamT<unsigned int> {
 public:
  MediaDirection();
  explicit MediaDirection(unsigned int degrees);
  MediaDirection(const MediaDirection& other);
  MediaDirection& operator=(const MediaDirection& other);

  // `rotation` turns by +degrees × π / 180; `direction` and `perpendicular` are (1, 0, 0, 0) and
  // (0, 1, 0, 0) transformed by it. Readers that store the degrees directly call this afterwards.
  void Update();

  D3DXVECTOR4 direction;
  D3DXVECTOR4 perpendicular;
  D3DXMATRIX rotation;
  SmartCalbackCtrl<MediaDirection> update;
};

// A direction with a spread, both in degrees, from which random directions are drawn.
class MediaSector : public MediaDirection {
 public:
  MediaSector() = default;

  // A unit vector in the xy plane within ±spread of the direction, measured the other way round
  // from `direction`: (cos a, sin a, 0) with a = (360 − (degrees + u)) × π / 180 and
  // u = rand()/32767 × 2·spread − spread (one draw from the shared C runtime sequence).
  D3DXVECTOR3 RandomDirection() const;

  MediaParamT<unsigned int> spread;
};
