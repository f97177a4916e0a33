/*
 * Shows an image as one still region, as a sprite travelling along a polyline, or as many sprites
 * wandering about a region. In all three Advance ticks an animation clock and lets StepImageFrame
 * choose the current frame of the first image, and Draw then shows the single layer. The path and
 * wandering generators also move their positions in Advance and write the sprites there, sized
 * from the first image, so Draw shows what the last Advance left. AttachRenderObj resets the walk
 * or the particles of those two before the first step.
 */
#include "sprites/generators/image_animations.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/slide_budgets.h"
#include "document/slide_renderer.h"
#include "geometry/control_points.h"
#include "platform/sys/crt_rand.h"
#include "render/device_values.h"
#include "sprites/generators/particles_obj.h"

namespace {

// The width (side 0) or height (side 1) of a sprite showing the first picture at `scale`, a stored percentage
// of its sides: held to kMaxSpriteSize, as a stored sprite size is.
float SpriteSideOf(const std::vector<LinkTextures>& textures, int side, float scale) {
  if (textures.empty()) return 0.0f;
  // A picture 400 pixels wide at a stored 50 percent has a scale of 0.5 and gives a sprite 200
  // wide.
  const float pixels = static_cast<float>(side == 0 ? textures[0].width : textures[0].height) * scale;
  return std::min(pixels, static_cast<float>(kMaxSpriteSize));
}

}  // namespace

// The frame changes only when its duration is strictly exceeded, and the new frame starts at t
// itself, so time beyond the duration is dropped and a slow frame rate slows the animation. An
// image without durations keeps its current index.
void StepImageFrame(LinkTextures& textures, float t, bool backwards) {
  if (t - textures.start < 0.0f) textures.start = t;
  const auto n = static_cast<int>(textures.durations.size());
  if (n == 0) return;
  // The index may come from elsewhere, so it is brought into range before it is used on the
  // durations.
  if (textures.current < 0 || textures.current >= n) textures.current = 0;
  if (textures.durations[static_cast<size_t>(textures.current)] < t - textures.start) {
    textures.start = t;
    // With four frames, backwards runs 3, 2, 1, 0, 3 and forwards 0, 1, 2, 3, 0.
    if (backwards)
      textures.current = (textures.current == 0 ? n : textures.current) - 1;
    else
      textures.current = (textures.current + 1) % n;
  }
}

DS_StaticAnimation::DS_StaticAnimation() {
  // A raw value of 100 times 0.01 is a clock factor of 1, the normal speed.
  animationClock.Configure(0.01f, 0.0f, 100);
  effectLink = DS_HLSLEffectFile(u"common_res.dll", kEffectId);
}

void DS_StaticAnimation::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, animationClock);
  archive.stream->ReadInt(reverse.value);
  ReadSingleRect(archive);
}

void DS_StaticAnimation::Advance(float t, DS_ParticlesObj*) {
  animationClock.Tick(t);
  if (!textures.empty()) StepImageFrame(textures[0], animationClock.localTime, reverse.value != 0);
}

void DS_StaticAnimation::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  if (!effect || object == nullptr || object->LayerCount() == 0) return;
  const uint32_t c = primaryColour.value;
  // The stored colour has red in its lowest byte, then green, then blue, and the effect takes them
  // as fractions of 255. An opacity of 128 at a time line alpha of 0.5 gives about 0.25.
  const float colour[4] = {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                           static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                           static_cast<float>(primaryColour.opacity.result) * TimeLineAlpha() / 255.0f};
  effect->SetTechnique("Blend_Normal");
  effect->SetTexture("Texture", ImageTexture(0));
  effect->SetFloatArray("Color", colour, 4);
  object->DrawLayer(renderer, 0, effect.Get());
}

// --- DS_PathAnimtion ---

DS_PathAnimtion::DS_PathAnimtion() {
  travelSpeed.Configure(3.0f, 0.0f, 1);
  animationClock.Configure(0.01f, 0.0f, 100);
}

void DS_PathAnimtion::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadAndNotify(archive, travelSpeed);
  ReadAndNotify(archive, size);
  in.ReadInt(orientation.value);
  in.ReadInt(pathFlipVertical.value);
  in.ReadInt(pathFlipHorizontal.value);
  // An older record has no clock value here, so the constructor's 100 stays in force.
  if (version >= 2) ReadAndNotify(archive, animationClock);
  qvk_string name;
  uint32_t pathVersion = 0;
  if (archive.ReadClassHeader(name, pathVersion)) {
    std::vector<DS_SafePtr<DX_SmartPnt>> stored;
    ReadSmartPointVector(archive, stored);
    // The stored path replaces the old one as a whole, and empty entries are dropped, so the path
    // can end up shorter than the stored list. Without the path header the points stay as they
    // were.
    points.clear();
    for (const DS_SafePtr<DX_SmartPnt>& point : stored)
      if (point) points.push_back(point->value);
  }
  ReadTexGeneratorRecord(archive);
}

void DS_PathAnimtion::AttachRenderObj(DS_ParticlesObj* object) {
  // On a scene of 1920 by 1080 this default path runs from (640, 540) to (1280, 540).
  if (keepGuid == 0) {
    const DS_SceneFit& fit = GetCurrentSceneFit();
    const float w = static_cast<float>(fit.imageWidth), h = static_cast<float>(fit.imageHeight);
    points = {D3DXVECTOR3(w / 3.0f, h / 2.0f, 0.0f), D3DXVECTOR3(2.0f * w / 3.0f, h / 2.0f, 0.0f)};
  }
  DS_TexParticleGenerator::AttachRenderObj(object);
  ClearSpriteParticles(primary);
  if (object != nullptr) object->SetLayerCount(1);
  cursor = 0;
  distance = 0.0f;
  backwards = 0;
  // With both positions equal there is no direction yet, and BuildQuad falls back to pointing
  // right.
  current = previous = points.empty() ? D3DXVECTOR3(0.0f, 0.0f, 0.0f) : points[0];
}

// The distance counts from the point at cursor and is carried over from call to call. On points
// (0,0), (100,0), (100,50) with a distance of 90, an advance of 30 makes 120; the first segment
// takes 100, and the remaining 20 lead to (100,20). BuildQuad takes its direction from the
// previous position saved here, so Walk has to run once per step.
void DS_PathAnimtion::Walk(float advance) {
  previous = current;
  distance += advance;
  const size_t n = points.size();
  if (n < 2) {
    current = n == 1 ? points[0] : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return;
  }
  if (cursor >= n) cursor = 0;
  // Each pass of the loop passes one segment; a walk that passes every segment twice without finding
  // any length has nowhere to go.
  size_t emptySegments = 0;
  for (;;) {
    const size_t next = backwards ? cursor - 1 : cursor + 1;
    const D3DXVECTOR3 p = points[cursor], q = points[next];
    const D3DXVECTOR3 d = q - p;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Testing the length first keeps a segment between two equal points from being divided by;
    // such a segment is passed over without using up distance.
    if (length > 0.0f && distance <= length) {
      current = p + d * (distance / length);
      return;
    }
    if (length > 0.0f) {
      distance -= length;
      emptySegments = 0;
    } else if (++emptySegments > 2 * n) {
      cursor = 0;
      backwards = 0;
      distance = 0.0f;
      current = points[0];
      return;
    }
    // The direction turns as soon as an end is reached, so going forwards the cursor is below n -
    // 1 and going backwards it is above 0. That keeps next within the points on the following
    // pass.
    cursor = next;
    if (!backwards && cursor == n - 1)
      backwards = 1;
    else if (backwards && cursor == 0)
      backwards = 0;
  }
}

SpriteQuad DS_PathAnimtion::BuildQuad(float width, float height) const {
  SpriteQuad quad;
  if (orientation.value == kAlongPath) {
    D3DXVECTOR3 d = current - previous;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = length > 0.0f ? d * (1.0f / length) : D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    // The second axis is the direction turned by a right angle in the plane: moving along (1, 0)
    // gives u = (width, 0) and v = (0, -height).
    const D3DXVECTOR3 u(d.x * width, d.y * width, d.z * width), v(d.y * height, -d.x * height, 0.0f);
    quad = MakeOrientedSpriteQuad(current, u, v, 1.0f);
  } else {
    quad = MakeSpriteQuad(width, height, current.x, current.y, current.z);
  }
  bool mirrorH = pathFlipHorizontal.value != 0, mirrorV = pathFlipVertical.value != 0;
  // The automatic mirroring toggles the stored flip, so the two together cancel out. A step
  // without sideways movement counts as moving left here, whereas the vertical case needs a real
  // increase of y.
  if (orientation.value == kMirrorLeft && previous.x - current.x >= 0.0f) mirrorH = !mirrorH;
  if (orientation.value == kMirrorDown && previous.y < current.y) mirrorV = !mirrorV;
  // Only texture coordinates change places, so the sprite keeps its position and corners.
  if (mirrorH) {
    std::swap(quad[0].u, quad[2].u);
    std::swap(quad[1].u, quad[3].u);
  }
  if (mirrorV) {
    std::swap(quad[0].v, quad[3].v);
    std::swap(quad[1].v, quad[2].v);
  }
  const uint32_t c = primaryColour.value;
  // Red and blue change places between the stored colour and the vertex colour: 0x112233 at full
  // opacity becomes 0xFF332211.
  const D3DCOLOR colour = (static_cast<uint32_t>(primaryColour.opacity.result) << 24) | ((c & 0xFF) << 16) |
                          (c & 0xFF00) | ((c >> 16) & 0xFF);
  for (ParticleVertex24& vertex : quad) vertex.color = colour;
  return quad;
}

void DS_PathAnimtion::Advance(float t, DS_ParticlesObj* object) {
  travelSpeed.Tick(t);
  animationClock.Tick(t);
  if (!textures.empty()) StepImageFrame(textures[0], animationClock.localTime, false);
  // The walk goes on without a render object, so the position is up to date when one is attached.
  Walk(travelSpeed.lastStep);
  if (object == nullptr) return;
  object->SetSpriteCount(0, 1);
  if (!object->LockLayer(0)) return;
  const float w = SpriteSideOf(textures, 0, size.result), h = SpriteSideOf(textures, 1, size.result);
  object->SetSprite(0, 0, BuildQuad(w, h));
  object->UnlockLayer();
}

void DS_PathAnimtion::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  DrawStraight(renderer, object);
}

// --- DS_BrownAnimation ---

DS_BrownAnimation::DS_BrownAnimation() {
  animationClock.Configure(0.01f, 0.0f, 100);
  PointParams();
}

// The brownian block is left out of the initialisers because it holds addresses of the source's
// members. PointParams fills it with this object's own, and the copied walks are then turned to
// it; otherwise they would steer by the source and dangle once it is gone.
DS_BrownAnimation::DS_BrownAnimation(const DS_BrownAnimation& other)
    : DS_ParticleRctRgnGenerator(other),
      particleCount(other.particleCount.value),
      size(other.size),
      speedFactor(other.speedFactor),
      animationClock(other.animationClock),
      changeInterval(other.changeInterval),
      steeringTime(other.steeringTime) {
  PointParams();
  for (SpriteParticleList* list : {&primary, &trails})
    for (SpriteParticle& particle : *list)
      for (auto process : particle.processes)
        if (auto* walk = dynamic_cast<PBrownian*>(process.get())) walk->params = &brownian;
}

// The walks reach the parameters through these pointers, so a changed value acts on wanderers
// already under way.
void DS_BrownAnimation::PointParams() {
  brownian.region = &region;
  brownian.speed = &speedFactor;
  brownian.change = &changeInterval;
  brownian.steering = &steeringTime;
}

void DS_BrownAnimation::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(particleCount.value);
  ReadAndNotify(archive, size);
  ReadAndNotify(archive, speedFactor);
  ReadAndNotify(archive, changeInterval);
  ReadAndNotify(archive, steeringTime);
  if (version >= 2) ReadAndNotify(archive, animationClock);
  qvk_string name;
  uint32_t regionVersion = 0;
  if (archive.ReadClassHeader(name, regionVersion)) DS_ParticleRctRgnGenerator::ReadBody(archive, regionVersion);
}

void DS_BrownAnimation::AttachRenderObj(DS_ParticlesObj* object) {
  DS_ParticleRctRgnGenerator::AttachRenderObj(object);
  ClearSpriteParticles(primary);
  if (object != nullptr) object->SetLayerCount(1);
}

void DS_BrownAnimation::EnsureParticleCount() {
  // The slide's room is beside the wanderers held already.
  const size_t room = SlideRoom();
  // The sum is held at SIZE_MAX because an unlimited room plus the held wanderers would wrap round
  // to a small number. With 200 held, room for 50 and a count of 1000, the target is min(1000,
  // 10000, 250) = 250.
  const size_t inSlide = room > SIZE_MAX - primary.size() ? SIZE_MAX : primary.size() + room;
  const size_t n = std::min({size_t{particleCount.value}, kMaxParticles, inSlide});
  const D3DXVECTOR3 a = region.corners[0].value, d = region.corners[3].value;
  while (primary.size() < n) {
    // Corners 0 and 3 are used as opposite corners, and y is drawn before x.
    const float y = platform::RandUnit() * (d.y - a.y) + a.y;
    const float x = platform::RandUnit() * (d.x - a.x) + a.x;
    SpriteParticle& particle = primary.emplace_back(D3DXVECTOR3(x, y, 0.0f));
    PBrownian& walk = particle.Emplace<PBrownian>(&brownian);
    // Each velocity component lies between -100 and 100, and the first change of course comes
    // after 1 to 5 seconds, so the wanderers do not all turn together.
    const float first = platform::RandUnit() * 200.0f - 100.0f;
    const float second = platform::RandUnit() * 200.0f - 100.0f;
    walk.velocity = D3DXVECTOR3(second, first, 0.0f);
    walk.changeTimer = platform::RandUnit() * 4.0f + 1.0f;
    walk.inside = true;
  }
  while (primary.size() > n) primary.pop_back();
}

void DS_BrownAnimation::Advance(float t, DS_ParticlesObj* object) {
  animationClock.Tick(t);
  if (!textures.empty()) StepImageFrame(textures[0], animationClock.localTime, false);
  const float step = speed.Tick(t);
  ProcessSpriteParticles(primary, step);
  ProcessSpriteParticles(trails, step);
  // Filling up after the steps replaces wanderers that the processing removed, and a new one is
  // drawn at its starting point before it moves.
  EnsureParticleCount();
  if (object == nullptr) return;
  const auto m = static_cast<unsigned int>(primary.size());
  object->SetSpriteCount(0, m);
  if (!object->LockLayer(0)) return;
  const float w = SpriteSideOf(textures, 0, size.result), h = SpriteSideOf(textures, 1, size.result);
  const uint32_t c = primaryColour.value;
  const D3DCOLOR colour = (static_cast<uint32_t>(primaryColour.opacity.result) << 24) | ((c & 0xFF) << 16) |
                          (c & 0xFF00) | ((c >> 16) & 0xFF);
  unsigned int i = 0;
  for (const SpriteParticle& particle : primary)
    object->SetSprite(0, i++, MakeSpriteQuad(w, h, particle.position.x, particle.position.y, 0.0f, colour));
  object->UnlockLayer();
}

void DS_BrownAnimation::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  DrawStraight(renderer, object);
}
