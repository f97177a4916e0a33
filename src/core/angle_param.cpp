#include "core/angle_param.h"

#include "platform/sys/crt_rand.h"

namespace {

// degrees × π / 180 in single precision, multiplied first, as the stored look was computed.
float DegreesToRadians(float degrees) { return degrees * 3.1415927f / 180.0f; }

D3DXVECTOR4 Transformed(const D3DXVECTOR4& v, const D3DXMATRIX& m) {
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &v, &m);
  return out;
}

}  // namespace

QVK_SmartAngle::QVK_SmartAngle() : QVK_SmartAngle(0u) {}

QVK_SmartAngle::QVK_SmartAngle(unsigned int degrees) : MediaParamT<unsigned int>(degrees) {
  update.Attach(this, &QVK_SmartAngle::Update, this);
  Update();
}

QVK_SmartAngle::QVK_SmartAngle(const QVK_SmartAngle& other) : MediaParamT<unsigned int>(other) {
  update.Attach(this, &QVK_SmartAngle::Update, this);
  Update();
}

QVK_SmartAngle& QVK_SmartAngle::operator=(const QVK_SmartAngle& other) {
  if (this != &other) {
    Assign(other.value);
    Update();
  }
  return *this;
}

void QVK_SmartAngle::Update() {
  radians = DegreesToRadians(static_cast<float>(value));
  D3DXMatrixRotationZ(&rotation, -radians);
  direction = Transformed(D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f), rotation);
  D3DXMatrixTranspose(&rotationT, &rotation);
}

MediaDirection::MediaDirection() : MediaDirection(0u) {}

MediaDirection::MediaDirection(unsigned int degrees) : MediaParamT<unsigned int>(degrees) {
  update.Attach(this, &MediaDirection::Update, this);
  Update();
}

MediaDirection::MediaDirection(const MediaDirection& other) : MediaParamT<unsigned int>(other) {
  update.Attach(this, &MediaDirection::Update, this);
  Update();
}

MediaDirection& MediaDirection::operator=(const MediaDirection& other) {
  if (this != &other) {
    Assign(other.value);
    Update();
  }
  return *this;
}

void MediaDirection::Update() {
  D3DXMatrixRotationZ(&rotation, DegreesToRadians(static_cast<float>(value)));
  direction = Transformed(D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f), rotation);
  perpendicular = Transformed(D3DXVECTOR4(0.0f, 1.0f, 0.0f, 0.0f), rotation);
}

D3DXVECTOR3 MediaSector::RandomDirection() const {
  const float s = static_cast<float>(spread.value);
  const float u = static_cast<float>(platform::Rand()) / 32767.0f * (s - (-s)) + (-s);
  const float a = (360.0f - (static_cast<float>(value) + u)) * 3.1415927f / 180.0f;
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, a);
  const D3DXVECTOR3 unitX(1.0f, 0.0f, 0.0f);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &unitX, &turn);
  return out;
}
