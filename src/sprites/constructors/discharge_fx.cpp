/*
 * Draws an arc as a chain of sprites that morphs between two jagged paths. PrepareFrame has to run
 * before the frame's UpdateParticle calls: it rewinds segmentIndex and, when due, makes the new
 * path the previous one and generates another. Each UpdateParticle call then takes the next
 * segment, so the order of the calls decides which sprite shows which part. Both paths are kept at
 * spriteCount segments.
 */
#include "sprites/constructors/discharge_fx.h"

#include <cmath>
#include <utility>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/pictures_ahead.h"
#include "platform/sys/crt_rand.h"
#include "sprites/constructors/sprite_rules.h"

namespace {

// The unit vector along v; zero for a zero vector.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Written as a negation so that a length that is not a number also gives the zero vector.
  if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {v.x / length, v.y / length, v.z / length};
}

D3DXVECTOR3 Lerp(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

void ReadVector(DS_IOF_Archive& archive, D3DXVECTOR3& v) {
  archive.stream->ReadFloat(v.x);
  archive.stream->ReadFloat(v.y);
  archive.stream->ReadFloat(v.z);
}

}  // namespace

DS_DischargeFXConstructor::DS_DischargeFXConstructor() {
  effectLink = DS_HLSLEffectFile(u"common_res.dll", kEffectId);
  spriteSize.value = 50;
  blendMode.value = 1;
  spriteColour.value = 0xFFFFCC;
  glowColour.value = 0xFF9900;
}

void DS_DischargeFXConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadVector(archive, start.value);
  ReadVector(archive, end.value);
  ReadAndNotify(archive, jitter);
  archive.stream->ReadInt(style.value);
  ReadAndNotify(archive, flicker);
  ReadAndNotify(archive, morph);
  ReadGlowRecord(archive);
}

void DS_DischargeFXConstructor::Reset() {
  DS_GlowEffectCtrl::Reset();
  // Were this left at 5 while motion time started over, no new path would come until the time had
  // passed 5.1.
  lastRegeneration = 0.0f;
}

void DS_DischargeFXConstructor::SizePaths() {
  previousPath.resize(spriteCount.value);
  newPath.resize(spriteCount.value);
}

// Walks from currentStart towards the end, aiming afresh from each point reached, so earlier
// jitter is made up for along the way.
void DS_DischargeFXConstructor::GeneratePath(std::vector<DischargeSegment>& path) const {
  const D3DXVECTOR3 s = currentStart, e = end.value;
  const auto count = static_cast<float>(spriteCount.value);
  const float j = jitter.result;
  // Perpendicular to the whole arc in the xy plane and shared by all its segments; zero when start
  // and end have the same x and y.
  const D3DXVECTOR3 normal = Unit(D3DXVECTOR3(e.y - s.y, -(e.x - s.x), 0.0f));
  D3DXVECTOR3 cur = s;
  for (size_t i = 0; i < path.size(); ++i) {
    D3DXVECTOR3 d = e - cur;
    const float left = count - static_cast<float>(i);
    // The remaining distance split over the segments left: 100 units with 4 to go give a step of
    // 25. The lower bound of 1 keeps the divisor from reaching zero.
    const float step = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / (left >= 1.0f ? left : 1.0f);
    // The last segment gets no jitter, and its step is the whole remaining distance, so the path
    // ends on the end point.
    if (i + 1 != spriteCount.value) {
      const float r1 = platform::RandUnit() * 2.0f * j - j;
      const float r2 = platform::RandUnit() * 2.0f * j - j;
      // Each axis is shifted by a share of the other, which bends the direction sideways: (100, 0)
      // with r2 = 0.5 becomes (100, 50).
      d = D3DXVECTOR3(d.x + r1 * d.y, d.y + r2 * d.x, 2.0f * d.z);
    }
    DischargeSegment& segment = path[i];
    segment.direction = Unit(d);
    segment.normal = normal;
    const D3DXVECTOR3 next = cur + segment.direction * step;
    segment.midpoint = (cur + next) * 0.5f;
    segment.length = step;
    cur = next;
  }
}

// The paths belong to the whole chain, so initialising any one sprite redraws both.
void DS_DischargeFXConstructor::InitParticle(SpriteInstance&) {
  SizePaths();
  GeneratePath(previousPath);
  GeneratePath(newPath);
}

void DS_DischargeFXConstructor::PrepareFrame() {
  currentStart = start.value;
  segmentIndex = 0;
  if (previousPath.size() != spriteCount.value) SizePaths();
  if (motionTime - lastRegeneration > 0.1f) {
    lastRegeneration = motionTime;
    regenerated = 1;
    // Must precede GeneratePath, which overwrites newPath.
    previousPath = newPath;
    GeneratePath(newPath);
  } else {
    regenerated = 0;
  }
}

void DS_DischargeFXConstructor::UpdateParticle(SpriteInstance& sprite) {
  const auto k = static_cast<size_t>(segmentIndex++);
  if (k >= newPath.size() || k >= previousPath.size()) return;
  // PrepareFrame keeps the elapsed time within 0.1, so a morph of 10 reaches the new path just as
  // the next is due and a morph of 5 gets halfway.
  const float t = (motionTime - lastRegeneration) * morph.result;
  const DischargeSegment& from = previousPath[k];
  const DischargeSegment& to = newPath[k];
  sprite.firstAxis = Lerp(from.direction, to.direction, t);
  sprite.secondAxis = Lerp(from.normal, to.normal, t);
  sprite.halfWidth = (from.length + (to.length - from.length) * t) * 0.5f;
  sprite.halfHeight = static_cast<float>(spriteSize.value) * 0.5f;
  sprite.centre = Lerp(from.midpoint, to.midpoint, t);
  sprite.vectorA = sprite.vectorB = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  if (flicker.result < lastMotionClock - sprite.timerA) {
    sprite.timerA = lastMotionClock;
    const bool upper = (platform::Rand() & 1) == 0;
    sprite.vStart = upper ? 0.5f : 0.0f;
    sprite.vEnd = upper ? 1.0f : 0.5f;
    // Swapping the ends mirrors the chosen half, for example 1.0 to 0.5 instead of 0.5 to 1.0.
    if (platform::Rand() & 1) std::swap(sprite.vStart, sprite.vEnd);
  }
  sprite.uStart = k == 0 ? 0.0f : 0.195f;
  // A chain of one segment shows the full width, 0 to 1, with both end caps.
  sprite.uEnd = k + 1 == spriteCount.value ? 1.0f : 0.805f;
  sprite.colour = SpriteColourAt(*this, sprite.opacityFactor);
}

void DS_DischargeFXConstructor::NotePictures() const {
  NoteLinkTexturesAhead(texture2);
  // Chosen from the style, not read from texture1, which LoadEffect sets; the two choices must
  // stay the same.
  NoteLinkTexturesAhead(DS_ImageFileLink(u"common_res.dll", style.value != 0 ? kArcImageId : kPlainArcImageId));
}

void DS_DischargeFXConstructor::LoadEffect() {
  texture1 = DS_ImageFileLink(u"common_res.dll", style.value != 0 ? kArcImageId : kPlainArcImageId);
  DS_GlowEffectCtrl::LoadEffect();
  // Happens once: keepGuid is then 1, and later loads leave the points alone. currentStart is set
  // too, for a path generated before the next PrepareFrame.
  if (keepGuid == 0) {
    const AreaPixels area = AreaOf(*this);
    start.value = D3DXVECTOR3(100.0f, 100.0f, 0.0f);
    currentStart = start.value;
    end.value = D3DXVECTOR3(area.right - 100.0f, area.bottom - 100.0f, 0.0f);
    keepGuid = 1;
  }
}
