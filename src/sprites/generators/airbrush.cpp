/*
 * Keeps painted strokes as lists of stored dabs and turns them into sprites that are drawn through
 * a mask. Reading fills `dabs` and the parameters, attaching sets up the render object's layers
 * and the dabs' processes, each step moves the clocks and rewrites sprites where they change, and
 * drawing fills and composes the mask. The dabs, their size, the colours and `renderObject` are
 * shared by all the variants, so a record must be read before attaching, and attaching must come
 * before stepping. Layer writes follow one pattern: set the sprite count, lock, write the quads,
 * unlock.
 */
#include "sprites/generators/airbrush.h"

#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "document/slide_budgets.h"
#include "platform/sys/crt_rand.h"
#include "sprites/generators/particles_obj.h"

// ---- DS_AirBrush ----------------------------------------------------------------------------------------------

void DS_AirBrush::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  DrawMasked(renderer, object, ImageTexture(0));
}

void DS_AirBrush::AttachRenderObj(DS_ParticlesObj* object) {
  DS_TexParticleGenerator::AttachRenderObj(object);
  if (object != nullptr) object->SetLayerCount(1);
  // The masked path needs its target set; without one the dabs would be drawn through nothing.
  if (effect) PrepareRenderTarget();
}

// Writes every dab into layer 0 at one common size: size 40 with aspect 0.5 gives sprites of 40 x
// 20. Without a render object, or when the lock fails, nothing is written.
void DS_AirBrush::BuildSprites() {
  if (renderObject == nullptr) return;
  renderObject->SetSpriteCount(0, static_cast<unsigned int>(dabs.size()));
  if (!renderObject->LockLayer(0)) return;
  const float width = static_cast<float>(size.value);
  const float alpha = TimeLineAlpha();
  unsigned int k = 0;
  for (const SpriteParticle& dab : dabs)
    renderObject->SetRotatedSprite(k++, dab, width, aspect * width, alpha, primaryColour);
  renderObject->UnlockLayer();
}

void DS_AirBrush::ReadAirBrush(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadUInt(size.value);
  size.value = BoundedSpriteSize(size.value);
  // 12 bytes is the least a dab can take, its three position floats; version 1 stores no more than
  // that.
  const uint32_t count = ReadCount(archive, 12);
  for (uint32_t d = 0; d < count && !in.Failed(); ++d) {
    D3DXVECTOR3 p(0, 0, 0);
    in.ReadFloat(p.x);
    in.ReadFloat(p.y);
    in.ReadFloat(p.z);
    SpriteParticle dab(p);
    if (version >= 2) {
      uint32_t m = 0;
      in.ReadUInt(m);
      for (uint32_t i = 0; i < m && !in.Failed(); ++i) {
        float value = 0.0f;
        in.ReadFloat(value);
        // Version 3 interleaves the channels: pair i = 2 fills channels 2 and 7. Pairs from i = 5
        // on are still read, so that the stream stays in step for the next dab.
        if (version >= 3) {
          float paired = 0.0f;
          in.ReadFloat(paired);
          if (i < 5) {
            dab.channels[i] = value;
            dab.channels[i + 5] = paired;
          }
        } else if (i < SpriteParticle::kChannels) {
          dab.channels[i] = value;
        }
      }
      // Channel 9 is cleared whatever the record held; DS_Bling uses it as the dab's own starting
      // angle.
      if (version == 2) dab.channels[9] = 0.0f;
    }
    // Leaves before the push, so a dab cut off in the middle is not kept.
    if (in.Failed()) break;
    // Dabs past what a layer draws are read and let go.
    if (dabs.size() < DS_ParticlesObj::kMaxLayerSprites) dabs.push_back(std::move(dab));
  }
  ReadTexGeneratorRecord(archive);
}

// A header that cannot be read leaves the dabs and the size untouched.
void DS_AirBrush::ReadAirBrushRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) ReadAirBrush(archive, version);
}

// ---- DS_TwinklingStars ----------------------------------------------------------------------------------------

DS_TwinklingStars::DS_TwinklingStars() {
  // Raw 50 gives a speed of 1.5; raw 0 still runs at 1.
  twinkleSpeed.Configure(0.01f, 1.0f, twinkleSpeed.value);
}

void DS_TwinklingStars::AttachRenderObj(DS_ParticlesObj* object) {
  DS_AirBrush::AttachRenderObj(object);
  // Channel 1 is handed over as it stands at this moment, so the stored channels must already be
  // loaded.
  for (SpriteParticle& dab : dabs) dab.Emplace<PTwinkle>(1, 0.0f, dab.channels[1], 0.0f);
}

void DS_TwinklingStars::Advance(float t, DS_ParticlesObj*) {
  const float step = twinkleSpeed.Tick(t);
  // The processes change the dabs' channels, so the sprites are written only after all of them
  // have run.
  for (SpriteParticle& dab : dabs) dab.processes.Run(step, dab);
  BuildSprites();
}

void DS_TwinklingStars::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, twinkleSpeed);
  ReadAirBrushRecord(archive);
}

// ---- DS_CustomAirBrush ----------------------------------------------------------------------------------------

DS_CustomAirBrush::DS_CustomAirBrush() {
  frameSpeed.Configure(0.01f, 0.0f, frameSpeed.value);
}

void DS_CustomAirBrush::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  DrawMasked(renderer, object, frames.CurrentTexture());
}

void DS_CustomAirBrush::NotePictures() const {
  DS_AirBrush::NotePictures();
  NoteLinkTexturesAhead(brush);
}

// Without a current document `frames` stays as it was. The aspect has to be taken over before
// BuildSprites, which uses it for the height; this is the only build, because Advance changes
// nothing but the frame.
void DS_CustomAirBrush::AttachRenderObj(DS_ParticlesObj* object) {
  DS_AirBrush::AttachRenderObj(object);
  if (DS_DocResManager* document = CurrentDocument())
    frames = document->GetLinkTextures(brush, RecordClassName(typeid(*this)));
  aspect = frames.aspect;
  BuildSprites();
}

void DS_CustomAirBrush::Advance(float t, DS_ParticlesObj*) {
  frameSpeed.Tick(t);
  const float now = frameSpeed.localTime;
  // A clock that lies before the frame's start has gone back, so the frame's time is counted anew
  // from here.
  if (now - frames.start < 0.0f) frames.start = now;
  const size_t n = frames.durations.size();
  if (n == 0) return;
  // The index may not fit the loaded strip, so it is brought into range before it selects a
  // duration.
  if (frames.current < 0 || static_cast<size_t>(frames.current) >= n) frames.current = 0;
  // A frame is left only when its time is exceeded, not when it is just reached. The next one
  // starts at `now`, so time overrun is dropped: with frames of 0.1, a step of 0.35 still moves on
  // by one frame. After the last frame the strip wraps to the first.
  if (frames.durations[static_cast<size_t>(frames.current)] < now - frames.start) {
    frames.start = now;
    frames.current = static_cast<int>((static_cast<size_t>(frames.current) + 1) % n);
  }
}

void DS_CustomAirBrush::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadImageFileLink(archive, brush);
  ReadAndNotify(archive, frameSpeed);
  ReadAirBrushRecord(archive);
}

// ---- DS_Bling -------------------------------------------------------------------------------------------------

DS_Bling::DS_Bling() {
  lifeSpeed.Configure(0.02f, 0.0f, lifeSpeed.value);
  spinSpeed.Configure(0.02f, 0.0f, spinSpeed.value);
  leastSize.Configure(0.01f, 0.0f, 0);
}

// Phase limits are fractions of the cycle, while rates are per unit of time. Growing 1 and
// shrinking 3 make a cycle of 4: channel 1 rises at rate 1 over the fractions 0 to 0.25, then
// falls at 1/3 from 0.25 to 1, ending at 0 again. Processes are only added here, so Advance clears
// the finished ones before it calls this.
float DS_Bling::StartCycle(SpriteParticle& dab) {
  const float g = growTime.result, s = shrinkTime.result, total = g + s;
  dab.channels[0] = 0.0f;
  dab.channels[1] = 0.0f;
  if (!(total > 0.0f)) return 0.0f;
  // Without a growing phase the sparkle appears at full size and only shrinks.
  if (!(g > 0.0f)) dab.channels[1] = 1.0f;
  dab.Emplace<PLifeConst>(1.0f / total);
  if (g > 0.0f) dab.Emplace<PSteady>(1, 0.0f, g / total, 1.0f / g);
  if (s > 0.0f) dab.Emplace<PSteady>(1, g / total, g / total + s / total, -1.0f / s);
  return total;
}

// Calls the texture generator's attach directly, not DS_AirBrush's, since that one would set a
// single layer.
void DS_Bling::AttachRenderObj(DS_ParticlesObj* object) {
  DS_TexParticleGenerator::AttachRenderObj(object);
  if (object != nullptr) object->SetLayerCount(2);
  PrepareRenderTarget();
  for (SpriteParticle& dab : dabs) {
    const float total = StartCycle(dab);
    const float d = platform::RandUnit() * total;
    // The random offset is run in ten equal parts, so the change from growing to shrinking is met
    // in smaller steps than one jump would take.
    for (int i = 0; i < 10; ++i) dab.processes.Run(d * 0.1f, dab);
  }
}

void DS_Bling::Advance(float t, DS_ParticlesObj*) {
  const float step = lifeSpeed.Tick(t);
  spinSpeed.Tick(t);
  for (SpriteParticle& dab : dabs) {
    // A false result marks the end of the cycle; the dab starts over from its beginning with the
    // next phase lengths in force.
    if (!dab.processes.Run(step, dab)) {
      dab.ClearProcesses();
      StartCycle(dab);
    }
  }
  // The clocks and cycles above run even with no render object; only the sprite writing needs one.
  if (renderObject == nullptr) return;
  const auto n = static_cast<unsigned int>(dabs.size());
  renderObject->SetSpriteCount(0, n);
  renderObject->SetSpriteCount(1, n);
  const float least = leastSize.result, width = static_cast<float>(size.value), alpha = TimeLineAlpha();
  // Layers are written one at a time (one lock at once); both get the same quads.
  for (size_t layer = 0; layer < 2; ++layer) {
    if (!renderObject->LockLayer(layer)) return;
    const SmartCOLORREF& colour = layer == 0 ? secondaryColour : primaryColour;
    unsigned int k = 0;
    for (const SpriteParticle& dab : dabs) {
      D3DXMATRIX rotation;
      // The spin angle is common to all dabs, and channel 9 sets each one's offset from it.
      D3DXMatrixRotationZ(&rotation, dab.channels[9] + spinSpeed.localTime);
      D3DXVECTOR3 u(1, 0, 0), v(0, 1, 0);
      D3DXVec3TransformCoord(&u, &u, &rotation);
      D3DXVec3TransformCoord(&v, &v, &rotation);
      // Channel 1 blends from the least size to the full one, and channel 6 scales the dab: least
      // 0.2, channel 1 at 0.5, width 50 and channel 6 at 1 give (0.8 x 0.5 + 0.2) x 50 = 30.
      const float side = ((1.0f - least) * dab.channels[1] + least) * width * dab.channels[6];
      SpriteQuad quad = MakeOrientedSpriteQuad(dab.position, u, v, side);
      const D3DCOLOR c = SpriteColour(colour, dab.channels[2], alpha);
      for (ParticleVertex24& vertex : quad) vertex.color = c;
      renderObject->SetSprite(layer, k++, quad);
    }
    renderObject->UnlockLayer();
  }
}

void DS_Bling::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  if (!effect || targets == nullptr) return;
  DrawJoinedLayers(1, renderer, object);
  ComposeMask(renderer);
}

void DS_Bling::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadAndNotify(archive, lifeSpeed);
  // The record holds the shrink time before the grow time. Both are read before either one
  // notifies.
  uint32_t shrink = shrinkTime.value, grow = growTime.value;
  in.ReadUInt(shrink);
  in.ReadUInt(grow);
  shrinkTime.value = shrink;
  shrinkTime.NotifyListeners(nullptr);
  growTime.value = grow;
  growTime.NotifyListeners(nullptr);
  // Version 1 records end these fields here, so spin speed and least size keep the values they
  // had.
  if (version >= 2) {
    ReadAndNotify(archive, spinSpeed);
    ReadAndNotify(archive, leastSize);
  }
  ReadAirBrushRecord(archive);
}

// ---- DS_Aurora ------------------------------------------------------------------------------------------------

DS_Aurora::Wave::Wave() {
  speed.Configure(0.03f, 0.0f, speed.value);
  amplitude.Configure(0.01f, 0.0f, 0);
  // The offset of 1 keeps the divisor in At above 0 even for raw 0.
  period.Configure(1.0f, 1.0f, 0);
}

// Crests lie 2 pi x period apart along the stroke, about 126 for a period of 20, and move towards
// smaller d as the clock runs.
float DS_Aurora::Wave::At(float d) const {
  return std::sin(d / period.result + speed.localTime);
}

DS_Aurora::DS_Aurora() {
  // Replaces the factor 0.01 set by Wave, so a raw 5 shifts by 5 pixels and not by 0.05.
  shift.amplitude.Configure(1.0f, 0.0f, 0);
}

void DS_Aurora::AttachRenderObj(DS_ParticlesObj* object) {
  DS_TexParticleGenerator::AttachRenderObj(object);
  if (object != nullptr) object->SetLayerCount(1);
  PrepareRenderTarget();
}

void DS_Aurora::Advance(float t, DS_ParticlesObj*) {
  height.speed.Tick(t);
  opacity.speed.Tick(t);
  shift.speed.Tick(t);
  BuildAuroraSprites();
}

void DS_Aurora::BuildAuroraSprites() {
  if (renderObject == nullptr) return;
  renderObject->SetSpriteCount(0, static_cast<unsigned int>(dabs.size()));
  if (!renderObject->LockLayer(0)) return;
  D3DXMATRIX rotation;
  // Degrees become radians; 0 shifts along +x and 90 along +y.
  D3DXMatrixRotationZ(&rotation, static_cast<float>(shiftDirection.value) * 3.1415927f / 180.0f);
  D3DXVECTOR3 direction(1, 0, 0);
  D3DXVec3TransformCoord(&direction, &direction, &rotation);
  const float width = static_cast<float>(size.value), ribbon = static_cast<float>(ribbonHeight.value);
  unsigned int k = 0;
  for (SpriteParticle& dab : dabs) {
    const float d = dab.channels[0];
    // An amplitude of 0.3 lets the height swing between 0.7 and 1.3 times the ribbon height; the
    // opacity factor is formed the same way.
    const float heightFactor = 1.0f + height.amplitude.result * height.At(d);
    const float opacityFactor = 1.0f + opacity.amplitude.result * opacity.At(d);
    const float offset = shift.amplitude.result * shift.At(d);
    const D3DXVECTOR3 stored = dab.position;
    // The dab is moved only for the call and then put back. Otherwise the offsets would add up
    // from step to step and the stroke would wander off.
    dab.position += direction * offset;
    renderObject->SetRotatedSprite(k++, dab, width, ribbon * heightFactor, opacityFactor, primaryColour);
    dab.position = stored;
  }
  renderObject->UnlockLayer();
}

void DS_Aurora::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  if (!effect || targets == nullptr) return;
  DrawJoinedLayers(0, renderer, object);
  ComposeMask(renderer);
}

void DS_Aurora::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadUInt(ribbonHeight.value);
  ribbonHeight.value = BoundedSpriteSize(ribbonHeight.value);
  // The list order is the record's order: three values for height, then opacity, then shift.
  for (Wave* wave : {&height, &opacity, &shift}) {
    ReadAndNotify(archive, wave->speed);
    ReadAndNotify(archive, wave->amplitude);
    ReadAndNotify(archive, wave->period);
  }
  in.ReadUInt(shiftDirection.value);
  ReadAirBrushRecord(archive);
}
