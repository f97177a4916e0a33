/*
 * Reads and moves sprites that keep their place: grass blades rooted along the bottom of the area,
 * a single picture with a centre and rotation, a flower swaying in that rotated frame, and a
 * discharge that jumps between random frames. Each reader takes its own fields first and the
 * nested base record after them, an order fixed by the stored format. InitParticle has to run
 * before UpdateParticle, which builds on the foot and phase kept in vectorB for grass and on the
 * rotation matrix for the flower.
 */
#include "sprites/constructors/static_objects.h"

#include <cmath>

#include "core/archive.h"
#include "document/render_object.h"
#include "document/timing.h"
#include "platform/sys/crt_rand.h"
#include "sprites/constructors/sprite_rules.h"

namespace {

void ReadSpriteRecord(DS_IOF_Archive& archive, DS_BaseSpriteProp& item) {
  qvk_string name;
  uint32_t version = 0;
  // An unreadable header leaves the item's properties as they were.
  if (archive.ReadClassHeader(name, version)) item.DS_BaseSpriteProp::ReadBody(archive, version);
}

uint32_t OpacityInModeOne(const DS_BaseSpriteProp& item, uint32_t argb) {
  return item.timing.timeMode.value == 1 ? item.DS_BaseSpriteProp::ApplyOpacity(argb) : argb;
}

}  // namespace

// --- DS_GrassConstructor ---

void DS_GrassConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  // Outside mode 1 ApplyOpacity returns the colour unchanged, without the time line's alpha.
  timing.timeMode.value = 2;
  archive.stream->ReadFloat(swayAmount);
  ReadSpriteRecord(archive, *this);
}

// Needs halfHeight already set, since it puts the blade's foot on the area's bottom edge. vectorB
// keeps a random phase of up to a quarter turn in y and the foot's x in z; a first axis of -1
// mirrors the blade.
void DS_GrassConstructor::InitParticle(SpriteInstance& sprite) {
  const AreaPixels area = AreaOf(*this);
  const float x = area.left + platform::RandUnit() * (area.right - area.left);
  sprite.centre.x = x;
  sprite.centre.y = area.bottom - sprite.halfHeight;
  sprite.vectorB = D3DXVECTOR3(0.0f, platform::RandUnit() * 1.5707964f, x);
  sprite.firstAxis = D3DXVECTOR3((platform::Rand() & 1) ? -1.0f : 1.0f, 0.0f, 0.0f);
}

void DS_GrassConstructor::UpdateParticle(SpriteInstance& sprite) {
  const AreaPixels area = AreaOf(*this);
  // The phase grows by one full turn across the scene width, so neighbouring blades lean alike and
  // the sway travels as a wave. A zero width adds no phase instead of dividing by it.
  const float place = area.width > 0.0f ? sprite.centre.x / area.width * 6.2831855f : 0.0f;
  const float c = SwayLean(std::sin(motionTime + sprite.vectorB.y + place), swayAmount);
  sprite.secondAxis = D3DXVECTOR3(c, 1.0f, 0.0f);
  // Shifting the centre against the lean holds the foot still: foot 200, half height 40 and lean
  // 0.5 put the centre at 180, and 180 + 40 x 0.5 is 200 again.
  sprite.centre.x = sprite.vectorB.z - sprite.halfHeight * c;
}

uint32_t DS_GrassConstructor::ApplyOpacity(uint32_t argb) const {
  return OpacityInModeOne(*this, argb);
}

// --- DS_StatObjConstructor ---

DS_StatObjConstructor::DS_StatObjConstructor() {
  D3DXMatrixIdentity(&rotationMatrix);
}

DS_StatObjConstructor::DS_StatObjConstructor(const DS_StatObjConstructor&) = default;

void DS_StatObjConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadMediaRectangle(archive, objectRect);
  archive.stream->ReadUInt(rotation.value);
  // Version 1 stores the flips here. The sprite record read next replaces them if it is of version
  // 5 or later, which carries its own.
  if (version < 2) {
    archive.stream->ReadInt(verticalFlip.value);
    archive.stream->ReadInt(horizontalFlip.value);
  }
  ReadSpriteRecord(archive, *this);
}

void DS_StatObjConstructor::ReadStatObjRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  // Named by class because derived readers arrive here from their own ReadBody.
  if (archive.ReadClassHeader(name, version)) DS_StatObjConstructor::ReadBody(archive, version);
}

std::unique_ptr<DS_ABObj> DS_StatObjConstructor::CreateRenderObj() {
  // A zero keepGuid means not placed yet. The centre is set before the base call copies the item,
  // so the copy has it too, and later calls leave it alone.
  if (keepGuid == 0) {
    const DS_SceneFit& fit = GetCurrentSceneFit();
    objectRect.extra1.value = static_cast<int>(fit.imageWidth / 2);
    objectRect.extra2.value = static_cast<int>(fit.imageHeight / 2);
    keepGuid = 1;
  }
  return DS_ParticleSystemCtrl::CreateRenderObj();
}

QuadCorners DS_StatObjConstructor::GetArea() {
  QuadCorners corners;
  const auto f = [](int v) { return static_cast<float>(v); };
  corners.c[0].x = f(objectRect.left.value), corners.c[0].y = f(objectRect.bottom.value);
  corners.c[1].x = f(objectRect.left.value), corners.c[1].y = f(objectRect.top.value);
  corners.c[2].x = f(objectRect.right.value), corners.c[2].y = f(objectRect.bottom.value);
  corners.c[3].x = f(objectRect.right.value), corners.c[3].y = f(objectRect.top.value);
  return corners;
}

void DS_StatObjConstructor::InitParticle(SpriteInstance& sprite) {
  sprite.centre.x = static_cast<float>(objectRect.extra1.value);
  sprite.centre.y = static_cast<float>(objectRect.extra2.value);
  SetHalfExtents(*this, sprite);
  sprite.colour = SpriteColourAt(*this, sprite.opacityFactor);
  // Degrees become radians with the sign reversed. The matrix is kept as a member because the
  // flower's update turns its lean by it.
  D3DXMatrixRotationZ(&rotationMatrix, static_cast<float>(rotation.value) * -3.1415927f / 180.0f);
  const D3DXVECTOR3 first(1.0f, 0.0f, 0.0f), second(0.0f, 1.0f, 0.0f);
  D3DXVec3TransformCoord(&sprite.firstAxis, &first, &rotationMatrix);
  D3DXVec3TransformCoord(&sprite.secondAxis, &second, &rotationMatrix);
  const float a = sprite.halfWidth, b = sprite.halfHeight;
  // Half sizes of the upright box around the rotated quad: half extents 50 by 20 turned by 90
  // degrees give dx 20 and dy 50. The box replaces the rectangle that was read and is what GetArea
  // returns.
  const float dx = std::fabs(a * sprite.firstAxis.x) + std::fabs(b * sprite.secondAxis.x);
  const float dy = std::fabs(b * sprite.secondAxis.y) + std::fabs(a * sprite.firstAxis.y);
  objectRect.left.value = static_cast<int>(sprite.centre.x - dx);
  objectRect.right.value = static_cast<int>(sprite.centre.x + dx);
  objectRect.top.value = static_cast<int>(sprite.centre.y - dy);
  objectRect.bottom.value = static_cast<int>(sprite.centre.y + dy);
}

// --- DS_FlowerConstructor ---

void DS_FlowerConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  timing.timeMode.value = 2;
  archive.stream->ReadFloat(swayAmount);
  ReadStatObjRecord(archive);
}

void DS_FlowerConstructor::UpdateParticle(SpriteInstance& sprite) {
  const float c = SwayLean(std::sin(animationTime + sprite.vectorB.y), swayAmount);
  const D3DXVECTOR3 lean(c, 1.0f, 0.0f);
  D3DXVec3TransformCoord(&sprite.secondAxis, &lean, &rotationMatrix);
  const float shift = sprite.halfHeight * c;
  // Starts from the fixed centre each time, so shifts never add up. Moving along the rotated first
  // axis by half height times lean cancels the lean at the base, which stays put at whatever
  // rotation.
  sprite.centre.x = static_cast<float>(objectRect.extra1.value) - sprite.firstAxis.x * shift;
  sprite.centre.y = static_cast<float>(objectRect.extra2.value) - sprite.firstAxis.y * shift;
}

uint32_t DS_FlowerConstructor::ApplyOpacity(uint32_t argb) const {
  return OpacityInModeOne(*this, argb);
}

// --- DS_DischargeConstructor ---

void DS_DischargeConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadStatObjRecord(archive);
}

uint32_t DS_DischargeConstructor::NextFrame(uint32_t index) const {
  const uint32_t n = FrameCount();
  // Also keeps the loop below from running forever, as a single frame 0 could never differ from
  // index 0.
  if (n < 2) return 0;  // no other frame to show
  for (;;) {
    // Draws again until the frame changes: with 4 frames and index 2 the result is 0, 1 or 3.
    const auto next = static_cast<uint32_t>(platform::Rand()) % n;
    if (next != index) return next;
  }
}
