/*
 * Holds what the sprite constructors share: reading their records, running their clocks, giving
 * sprites their first size and colour, and creating the render objects. Reading works through
 * nested records, each with its own version that decides which fields follow. Creating a render
 * object clones the constructor and hands over the clone, so the original is not the one being
 * animated. The clone's clocks are stepped before its sprites are updated, and the effect classes
 * load their effect from the render object's constructor.
 */
#include "sprites/constructors/sprite_constructor.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/pictures_ahead.h"
#include "document/slide_budgets.h"
#include "document/timing.h"
#include "platform/sys/crt_rand.h"
#include "sprites/constructors/sprite_batch.h"

// --- DS_ViewObjCtrl ---

DS_ViewObjCtrl::DS_ViewObjCtrl(const DS_ViewObjCtrl&) = default;

void DS_ViewObjCtrl::Reset() {
  // The last clock goes back along with the time. Otherwise a slide clock returning to 0 would be
  // taken for elapsed time and add up to a full capped step.
  motionStep = motionTime = lastMotionClock = 0.0f;
}

QuadCorners DS_ViewObjCtrl::GetArea() {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  const float w = static_cast<float>(fit.imageWidth), h = static_cast<float>(fit.imageHeight);
  QuadCorners corners;
  // The sides are fractions of the scene: a left of 0.25 in a scene 800 wide gives 200. The
  // corners run bottom left, top left, bottom right, top right.
  corners.c[0].x = left * w, corners.c[0].y = bottom * h;
  corners.c[1].x = left * w, corners.c[1].y = top * h;
  corners.c[2].x = right * w, corners.c[2].y = bottom * h;
  corners.c[3].x = right * w, corners.c[3].y = top * h;
  return corners;
}

void DS_ViewObjCtrl::Read(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return;
  ReadMediaRectangle(archive, area);
  archive.stream->ReadFloat(left);
  archive.stream->ReadFloat(right);
  archive.stream->ReadFloat(top);
  archive.stream->ReadFloat(bottom);
  // The stream reads into a bool, so the flag passes through one and is stored as 0 or 1.
  bool flag = viewFlag != 0;
  archive.stream->ReadBool(flag);
  viewFlag = flag ? 1 : 0;
  if (version >= 2) archive.stream->ReadUInt(motionSpeed.value);
  // The name and version are reused for the base's header, so any test of this record's own
  // version has to come before this line.
  if (archive.ReadClassHeader(name, version)) ReadBase(archive, version);
}

void DS_ViewObjCtrl::SyncAreaRect() {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  const float w = static_cast<float>(fit.imageWidth), h = static_cast<float>(fit.imageHeight);
  // Negative sides become 0 before the conversion, because turning a negative float into an
  // unsigned integer is undefined. Fractions are cut: 266.4 gives 266.
  const auto side = [](float v) { return static_cast<int>(static_cast<unsigned int>(std::max(v, 0.0f))); };
  area.left.SetValue(side(left * w));
  area.right.SetValue(side(right * w));
  area.top.SetValue(side(top * h));
  area.bottom.SetValue(side(bottom * h));
}

void DS_ViewObjCtrl::StepMotionClock(float t) {
  // The absolute value lets a clock that jumps back still move the sprites forward, so motion time
  // never falls. The cap stops a long pause from throwing them across the scene: at speed 50 the
  // factor is 1, so a gap of 3 counts as 0.2.
  const float d = std::min(std::fabs(t - lastMotionClock), 0.2f);
  lastMotionClock = t;
  motionStep = static_cast<float>(motionSpeed.value) * 0.02f * d;
  motionTime += motionStep;
}

// --- DS_BaseSpriteProp ---

DS_BaseSpriteProp::DS_BaseSpriteProp() {
  animationSpeed.Configure(0.01f, 0.0f, 100);
}

// Every field to be carried over must be named here, as Clone relies on this constructor: one left
// out silently takes its default in the render object's copy. The animation clocks are not listed,
// so a copy begins with fresh ones.
DS_BaseSpriteProp::DS_BaseSpriteProp(const DS_BaseSpriteProp& other)
    : DS_ViewObjCtrl(other),
      spriteCount(other.spriteCount.value),
      spriteSize(other.spriteSize.value),
      transparency(other.transparency),
      blendMode(other.blendMode.value),
      spriteColour(other.spriteColour.value),
      spinSpeed(other.spinSpeed),
      rangeMin(other.rangeMin),
      rangeMax(other.rangeMax),
      sizeMin(other.sizeMin),
      sizeMax(other.sizeMax),
      texture1(other.texture1),
      texture2(other.texture2),
      frameCountB(other.frameCountB),
      frameRateB(other.frameRateB),
      frameCount(other.frameCount),
      frameRate(other.frameRate),
      frameStrip(other.frameStrip),
      textureKind(other.textureKind),
      verticalFlip(other.verticalFlip.value),
      horizontalFlip(other.horizontalFlip.value),
      refreshOnFrame(other.refreshOnFrame.value),
      legacyVector(other.legacyVector),
      legacyBlobs(other.legacyBlobs),
      legacyNamedBlob(other.legacyNamedBlob),
      animationSpeed(other.animationSpeed),
      exportBreak(other.exportBreak) {
  spriteColour.opacity = other.spriteColour.opacity;
}

void DS_BaseSpriteProp::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  Read(archive);
  archive.stream->ReadUInt(spriteCount.value);
  // Bounded as soon as it is read, so that a damaged or extreme record cannot ask for more sprites
  // than the limit.
  spriteCount.value = std::min(spriteCount.value, kMaxSprites);
  // Records before version 3 carry the motion speed here, and it replaces whatever Read has set.
  if (version < 3) archive.stream->ReadUInt(motionSpeed.value);
  archive.stream->ReadUInt(spriteSize.value);
  spriteSize.value = BoundedSpriteSize(spriteSize.value);
  unsigned int raw = transparency.value;
  archive.stream->ReadUInt(raw);
  transparency.SetValue(raw);
  archive.stream->ReadInt(blendMode.value);
  archive.stream->ReadULong(spriteColour.value);
  archive.stream->ReadFloat(spinSpeed);
  archive.stream->ReadFloat(rangeMin);
  archive.stream->ReadFloat(rangeMax);
  archive.stream->ReadFloat(sizeMin);
  archive.stream->ReadFloat(sizeMax);
  // The oldest records embed the images themselves. They are kept as read until ConvertLegacyImage
  // turns them into links.
  if (version < 2) {
    archive.ReadFileBlobList(legacyBlobs);
    archive.stream->ReadFileBlob(legacyNamedBlob);
  } else {
    ReadImageFileLink(archive, texture1);
    ReadImageFileLink(archive, texture2);
  }
  archive.stream->ReadUInt(frameCountB);
  archive.stream->ReadFloat(frameRateB);
  archive.stream->ReadUInt(frameCount);
  archive.stream->ReadFloat(frameRate);
  bool strip = frameStrip != 0;
  archive.stream->ReadBool(strip);
  frameStrip = strip ? 1 : 0;
  if (version < 2) {
    ReadCountedInto(archive, legacyVector, 4, [&archive] {
      uint32_t v = 0;
      archive.stream->ReadUInt(v);
      return v;
    });
    // Version 1 ends here; the fields below keep their defaults.
    return;
  }
  // Each version appended its fields to the end, so the tests must stay in this order. A version 5
  // record gives the texture kind and both flips, but leaves refreshOnFrame and the animation
  // speed as they were.
  if (version >= 4) archive.stream->ReadInt(textureKind);
  if (version >= 5) {
    archive.stream->ReadInt(verticalFlip.value);
    archive.stream->ReadInt(horizontalFlip.value);
  }
  if (version >= 6) archive.stream->ReadInt(refreshOnFrame.value);
  if (version >= 7) {
    raw = animationSpeed.value;
    archive.stream->ReadUInt(raw);
    animationSpeed.SetValue(raw);
  }
  // Has to wait until the texture kind is known, which is read long after the link.
  if (textureKind == 2) NotePictureAhead(texture1, kPictureFilter);
}

uint32_t DS_BaseSpriteProp::NextFrame(uint32_t index) const {
  // Wraps round to the first frame: with 4 frames, 3 is followed by 0. The remainder needs a frame
  // count other than 0.
  return (index + 1) % FrameCount();
}

uint32_t DS_BaseSpriteProp::ApplyOpacity(uint32_t argb) const {
  const float a = timing.CurrentAlpha();
  // An alpha of 200 at a factor of 0.5 becomes 100. The mask wraps instead of saturating, so the
  // factor is expected to lie between 0 and 1.
  const auto alpha = static_cast<uint32_t>(static_cast<int>(static_cast<float>(argb >> 24) * a) & 0xFF);
  return (alpha << 24) | (argb & 0xFFFFFF);
}

void DS_BaseSpriteProp::StepClocks(float t) {
  StepMotionClock(t);
  // Unlike the motion clock, a clock that goes back gives a step of 0 here, because e then equals
  // t. At an animation speed of 100 the time runs one to one, up to the cap of 0.2.
  const float e = std::min(lastAnimationClock, t);
  const float d2 = std::min(t - e, 0.2f);
  lastAnimationClock = t;
  animationStep = static_cast<float>(animationSpeed.value) / 100.0f * d2;
  animationTime += animationStep;
}

void DS_BaseSpriteProp::InitSprite(SpriteInstance& sprite, float aspect) const {
  sprite = SpriteInstance();
  sprite.sizeFactor = sizeMin + platform::RandUnit() * (sizeMax - sizeMin);
  // The aspect is height over width. A strip holds its frames side by side, so a texture of 400 by
  // 100 with 4 frames goes from 0.25 to 1, the shape of one frame.
  sprite.aspect = aspect * (frameStrip ? static_cast<float>(FrameCount()) : 1.0f);
  const float s = static_cast<float>(spriteSize.value) * sprite.sizeFactor * 0.5f;
  // The longer side takes the sprite size. With s at 32, an aspect of 0.5 gives half extents of 32
  // by 16, and an aspect of 2 gives 16 by 32.
  if (sprite.aspect < 1.0f) {
    sprite.halfWidth = s;
    sprite.halfHeight = s * sprite.aspect;
  } else {
    sprite.halfWidth = s / sprite.aspect;
    sprite.halfHeight = s;
  }
  const uint32_t rgb = spriteColour.value;
  const uint32_t alpha =
      static_cast<uint32_t>(static_cast<int>(transparency.result * sprite.opacityFactor) & 0xFF);
  // The stored colour has red in its lowest byte and a vertex colour has blue there, so the two
  // outer bytes change places: 0x112233 becomes 0x332211 below the alpha.
  sprite.colour = (alpha << 24) | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  // A random sign starts about half of the sprites in the opposite direction, so they do not all
  // pulse together.
  sprite.signedRate = spinSpeed * ((platform::Rand() & 1) ? -1.0f : 1.0f);
}

// --- DS_ParticleSystemCtrl and the effect constructors ---

D3DXVECTOR3 DS_ParticleSystemCtrl::RandomAreaPoint() {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  const float w = static_cast<float>(fit.imageWidth), h = static_cast<float>(fit.imageHeight);
  // Interpolates between the two sides: with sides at 200 and 600, a draw of 0.5 gives 400.
  const float x = left * w + platform::RandUnit() * (right * w - left * w);
  const float y = top * h + platform::RandUnit() * (bottom * h - top * h);
  return {x, y, 0.0f};
}

void DS_FXParticleSystemCtrl::ReadFxRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return;
  ReadFileLink(archive, effectLink);
  // The sprite record is nested after the effect link and has its own header, whose version is the
  // one ReadBody needs.
  if (archive.ReadClassHeader(name, version)) ReadBody(archive, version);
}

void DS_FXParticleSystemCtrl::LoadEffect() {
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return;
  EffectRequest request = OwnEffect();
  // typeid of *this yields the derived class, so the request names the concrete constructor and
  // not this base.
  request.objectClass = RecordClassName(typeid(*this));
  effect = document->GetEffect(effectLink, request);
}

DS_StatBaseFXCtrl::DS_StatBaseFXCtrl() {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  position.value =
      D3DXVECTOR3(static_cast<float>(fit.imageWidth) / 2.0f, static_cast<float>(fit.imageHeight) / 2.0f, 0.0f);
}

void DS_StatBaseFXCtrl::ReadStatRecord(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadFloat(position.value.x);
  archive.stream->ReadFloat(position.value.y);
  archive.stream->ReadFloat(position.value.z);
  if (version >= 2) {
    archive.stream->ReadUInt(height.value);
    archive.stream->ReadUInt(width.value);
  }
  qvk_string name;
  uint32_t baseVersion = 0;
  if (archive.ReadClassHeader(name, baseVersion)) ReadFxRecord(archive);
}

void DS_StatBaseFXCtrl::LoadEffect() {
  DS_FXParticleSystemCtrl::LoadEffect();
  // While keepGuid is 0, x and y are put at the scene's centre over whatever the record gave.
  // Setting it to 1 makes later loads leave the position alone.
  if (keepGuid == 0) {
    const DS_SceneFit& fit = GetCurrentSceneFit();
    position.value.x = static_cast<float>(fit.imageWidth) / 2.0f;
    position.value.y = static_cast<float>(fit.imageHeight) / 2.0f;
    keepGuid = 1;
  }
}

std::unique_ptr<DS_ABObj> DS_StatBaseFXCtrl::CreateRenderObj() {
  std::unique_ptr<DS_ParticleSystemCtrl> copy = Clone();
  // A unique_ptr to the base does not convert to one of the derived type, so ownership is released
  // and wrapped again at once. The cast holds only as long as Clone returns the object's own
  // class.
  auto* stat = static_cast<DS_StatBaseFXCtrl*>(copy.release());
  return std::make_unique<DS_FXObj>(std::unique_ptr<DS_StatBaseFXCtrl>(stat));
}

void DS_ParticleSystemCtrl::NotePictures() const {
  // Follows the same choice by texture kind as SpriteArrayObj's constructor, so what is noted is
  // what will be asked for. Kind 2 is noted by ReadBody.
  if (textureKind == 1)
    NoteTextureListAhead(texture1);
  else if (textureKind != 2)
    NoteLinkTexturesAhead(texture1);
  NoteLinkTexturesAhead(texture2);
}

void DS_ParticleSystemCtrl::NoteDocumentPictures() {
  if (ConvertLegacyImage()) NotePictures();
}

bool DS_ParticleSystemCtrl::ConvertLegacyImage() {
  // False means nothing was converted: the first link already has a path, there are no old images,
  // or there is no document. In the last case the old data stays, so a later call can still
  // convert it.
  if (!texture1.path.empty() || (legacyBlobs.empty() && legacyNamedBlob.Empty())) return false;
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return false;
  // The old records kept the frame durations as the 32-bit patterns of their floats.
  std::vector<float> durations;
  durations.reserve(legacyVector.size());
  // The bits are reinterpreted, not converted as a number: 0x3E800000 becomes 0.25.
  for (uint32_t bits : legacyVector) durations.push_back(std::bit_cast<float>(bits));
  const DS_ImageFileLink first = document->MakeImageLinkFromEntry(legacyBlobs, durations);
  texture1.path = first.path;
  texture1.id = first.id;
  if (!legacyNamedBlob.Empty()) {
    const DS_ImageFileLink second = document->MakeImageLink(legacyNamedBlob);
    texture2.path = second.path;
    texture2.id = second.id;
  }
  legacyBlobs.clear();
  legacyVector.clear();
  return true;
}

std::unique_ptr<DS_ABObj> DS_ParticleSystemCtrl::CreateRenderObj() {
  // Done on the original before cloning, so the copy carries the new links and the next render
  // object finds the work already done.
  ConvertLegacyImage();
  std::unique_ptr<DS_ParticleSystemCtrl> copy = Clone();
  if (!copy) return nullptr;
  return std::make_unique<SpriteArrayObj>(std::move(copy));
}

// --- DS_GlowEffectCtrl ---

void DS_GlowEffectCtrl::ReadGlowBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadULong(glowColour.value);
  ReadAndNotify(archive, glowStrength);
  ReadFxRecord(archive);
}

void DS_GlowEffectCtrl::ReadGlowRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) ReadGlowBody(archive, version);
}

void DS_GlowEffectCtrl::LoadEffect() {
  DS_FXParticleSystemCtrl::LoadEffect();
  // DS_GlowingObj::Advance compares this with the blend mode and loads again when they differ. It
  // is set before the document test, so that a missing document does not cause a new load on every
  // frame.
  effectBlendMode = blendMode.value;
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return;
  const std::u16string className = RecordClassName(typeid(*this));
  // The links are crossed: the second gives the glow's texture and the first the sprites' own.
  glowTexture = TextureRef(document->GetLinkTextures(texture2, className).CurrentTexture());
  spriteTexture = TextureRef(document->GetLinkTextures(texture1, className).CurrentTexture());
}

void DS_GlowEffectCtrl::NotePictures() const {
  NoteLinkTexturesAhead(texture2);
  NoteLinkTexturesAhead(texture1);
}

std::unique_ptr<DS_ABObj> DS_GlowEffectCtrl::CreateRenderObj() {
  std::unique_ptr<DS_ParticleSystemCtrl> copy = Clone();
  // Checked before the cast and the wrapping, because DS_GlowingObj uses its constructor object
  // straight away.
  if (!copy) return nullptr;
  auto* glow = static_cast<DS_GlowEffectCtrl*>(copy.release());
  return std::make_unique<DS_GlowingObj>(std::unique_ptr<DS_GlowEffectCtrl>(glow));
}
