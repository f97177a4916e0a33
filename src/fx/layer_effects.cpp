/*
 * Draws a repeated pattern, a shifted copy of the picture or of another object, and an erase
 * through the mask. Each reader takes its own fields and then hands over to the shared FX record.
 * LoadEffect supplies what Render depends on, the pattern's frames or the copy's render targets,
 * and Render returns early without an effect. For the brush, Advance chooses the frame that the
 * next Render binds. The background copy draws its source inside its own Render, so it changes the
 * view and device state and puts them back before drawing itself.
 */
#include "fx/layer_effects.h"

#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "document/render_object.h"
#include "document/slide_renderer.h"
#include "render/device_values.h"
#include "render/render_context.h"

// ---- DS_PatternBrush -------------------------------------------------------------------------------------

DS_PatternBrush::DS_PatternBrush() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 78);
  speed.Configure(0.02f, 0.0f, 50);
}

void DS_PatternBrush::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadPatternBody(archive);
}

void DS_PatternBrush::ReadPatternBody(DS_IOF_Archive& archive) {
  ReadImageFileLink(archive, pattern);
  archive.stream->ReadInt(flipVertical.value);
  archive.stream->ReadInt(flipHorizontal.value);
  archive.stream->ReadUInt(rotation.value);
  // Size and offsets are notified because Render uses their scaled results; the flips and the
  // rotation are used as raw values and can be stored directly.
  ReadAndNotify(archive, size);
  ReadAndNotify(archive, offsetX);
  ReadAndNotify(archive, offsetY);
  ReadFxRecord(archive);
}

void DS_PatternBrush::NotePictures() const {
  DS_FX_Constructor::NotePictures();
  // A module link names a resource that holds every frame (LoadEffect).
  if (pattern.IsModuleResource())
    NoteTextureListAhead(pattern);
  else
    NoteLinkTexturesAhead(pattern);
}

void DS_PatternBrush::LoadEffect(IDirect3DTexture9* mask) {
  DS_FX_Constructor::LoadEffect(mask);
  DS_DocResManager* document = CurrentDocument();
  // On a first load without a document the pattern size stays 0, so HasPattern is false: Render
  // draws nothing and NeedsBackground does not ask for the picture.
  if (document == nullptr) return;
  // A module link names a resource that holds every frame.
  qvk_string extension = pattern.path.size() >= 4 ? pattern.path.substr(pattern.path.size() - 4) : qvk_string();
  // Lowers ASCII letters only, enough for ".DLL" to match. A path shorter than four characters has
  // an empty extension and is loaded as an ordinary link.
  for (char16_t& c : extension) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  const LinkTextures set = extension == u".dll"
                               ? document->GetTextureList(pattern)
                               : document->GetLinkTextures(pattern, RecordClassName(typeid(*this)));
  frames = set.textures;
  durations = set.durations;
  patternWidth = set.width;
  patternHeight = set.height;
  // frameStart is not reset with it; Advance pulls that back if the effect's time is now earlier.
  frameIndex = 0;
}

void DS_PatternBrush::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  const float t = EffectTime();
  // The time has stepped back, as on a restart. Without this the difference would stay negative
  // and the frame would stand still until the time caught up.
  if (t - frameStart < 0.0f) frameStart = t;
  if (durations.empty()) return;
  if (frameIndex >= durations.size()) frameIndex = 0;
  // Moves on by one frame per call at most, and the new frame counts from now, so any excess is
  // dropped: with a duration of 0.1 begun at 2.0, a call at 2.35 shows the next frame from 2.35. A
  // single frame wraps to itself.
  if (durations[frameIndex] < t - frameStart) {
    frameStart = t;
    frameIndex = (frameIndex + 1) % durations.size();
  }
}

void DS_PatternBrush::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  const D3DXVECTOR4 mix(1.0f, 1.0f, 1.0f, timing.timeMode.value == 1 ? TimeLineAlpha() : 1.0f);
  effect->SetVector("mix_color", &mix);
  if (!HasPattern()) return;
  // The durations may count more frames than the set holds.
  if (!frames.empty()) effect->SetTexture("Pattern", frames[frameIndex < frames.size() ? frameIndex : 0].Get());
  const float w = static_cast<float>(patternWidth), h = static_cast<float>(patternHeight);
  // How often the pattern fits across the target: 1920 pixels with a 64 pixel pattern give 30 at
  // size 1 and 60 at size 0.5. HasPattern has already ruled out a zero divisor.
  horizontalRepeat = static_cast<float>(renderer.GetTargetWidth()) / (w * size.result);
  verticalRepeat = static_cast<float>(renderer.GetTargetHeight()) / (h * size.result);
  const float scale[2] = {w / h, 1.0f};
  effect->SetFloatArray("scale", scale, 2);
  const float offset[2] = {offsetX.result, offsetY.result};
  effect->SetFloatArray("offset", offset, 2);
  // A negative repeat runs the pattern coordinate backwards, which mirrors the pattern.
  const float sx = flipHorizontal.value != 0 ? -horizontalRepeat : horizontalRepeat;
  const float sy = flipVertical.value != 0 ? -verticalRepeat : verticalRepeat;
  D3DXMATRIX scaling, turn, m;
  D3DXMatrixScaling(&scaling, sx, sy, 1.0f);
  D3DXMatrixRotationZ(&turn, static_cast<float>(rotation.value) * 3.1415927f / 180.0f);
  // Scales first, then turns. Repeats of 30 and 16.875 with a rotation of 90 degrees give about
  // (0, 30, -16.875, 0). Only the 2 x 2 part is uploaded, as the shift travels separately in
  // "offset".
  D3DXMatrixMultiply(&m, &scaling, &turn);
  const float transform[4] = {m._11, m._12, m._21, m._22};
  effect->SetFloatArray("coord_transf", transform, 4);
  DrawFullScreen(renderer);
}

void DS_PatternBrushC::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  ReadPatternBody(archive);
}

// ---- DS_BackgroundCopy -----------------------------------------------------------------------------------

DS_BackgroundCopy::DS_BackgroundCopy() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 75);
}

DS_BackgroundCopy::DS_BackgroundCopy(const DS_BackgroundCopy& other)
    : DS_FX_Constructor(other),
      placement(other.placement),
      addOneToV(other.addOneToV),
      addOneToU(other.addOneToU),
      source(other.source) {
  // drawingSource_ is not copied, so a copy made while the original draws its source can still
  // draw.
  targets_ = ScaledTargets::CopyOf(other.targets_.get());
}

DS_BackgroundCopy::~DS_BackgroundCopy() = default;

void DS_BackgroundCopy::OnLostDevice() {
  if (targets_) targets_->OnLostDevice();
}

void DS_BackgroundCopy::OnResetDevice() {
  if (targets_) targets_->OnResetDevice();
}

void DS_BackgroundCopy::LoadEffect(IDirect3DTexture9* mask) {
  DS_FX_Constructor::LoadEffect(mask);
  // Created once and kept over later loads. The call used after a device reset also prepares the
  // targets here.
  if (!targets_) targets_ = std::make_unique<ScaledTargets>();
  targets_->OnResetDevice();
}

RenderTargetSet* DS_BackgroundCopy::Targets() const {
  return targets_ ? &targets_->set : nullptr;
}

void DS_BackgroundCopy::Render(DS_2D_Light& renderer) {
  // A copy asked for while it draws its source is the source itself (or a ring of copies).
  if (!effect || drawingSource_) return;
  const float w = TargetWidth(renderer), h = TargetHeight(renderer);
  // Pixel offsets become fractions of the target: 192 of 1920 is 0.1. The add-one flags then shift
  // by a whole picture, making it 1.1.
  float u = static_cast<float>(placement.extra1.value) / w, v = static_cast<float>(placement.extra2.value) / h;
  if (addOneToV.value != 0) v += 1.0f;
  if (addOneToU.value != 0) u += 1.0f;
  const float offset[2] = {u, v};
  effect->SetFloatArray("offset", offset, 2);
  const float z = EffectiveZoom();
  // At zoom 2 on a 1920 x 1080 target this is about (0.889, 0.5).
  const float scale[2] = {w / h / z, 1.0f / z};
  effect->SetFloatArray("Scale", scale, 2);
  effect->SetTechnique(mode.value != 0 ? "MainFX" : "Main");
  SetMaskPosition(renderer);
  effect->SetTexture("Mask", maskTexture.Get());

  TextureRef background;
  if (source.value == GUID_NULL) {
    background = *renderer.GetLayerTexture();
  } else {
    RenderTargetSet* set = Targets();
    // Without targets there is nowhere to draw the source.
    if (set == nullptr || set->Current() == nullptr) return;
    set->BeginRender();
    // The source is fitted into the targets as the slide fits it on the screen, so that the copy lines
    // up with it (targets larger than the back buffer would otherwise hold it at a fraction of its size).
    renderer.PushView(set->width, set->height, renderer.fitMode);
    IDirect3DDevice9* device = CurrentDevice();
    DWORD writeMask = 0;
    if (device != nullptr) {
      // Comes after BeginRender so that the source's target is cleared and not the picture. Zero
      // alpha keeps what the source does not cover transparent.
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
      // The player draws colours only; the copy needs the source's coverage too, or it would come
      // out transparent.
      device->GetRenderState(D3DRS_COLORWRITEENABLE, &writeMask);
      // 0xF enables red, green, blue and alpha; the previous mask was saved just before.
      device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    }
    // If no object has this GUID, the cleared target is used and the copy is fully transparent.
    if (DS_ABObj* object = FindRenderObject(source.value)) {
      // Holds only during the nested Draw. If A copies B and B copies A, the second entry into A's
      // Render meets the test at the top and returns, which ends the recursion.
      drawingSource_ = true;
      object->Draw(renderer);
      drawingSource_ = false;
    }
    // Restored before the copy's own mesh is drawn, so that draw writes the same channels as its
    // surroundings.
    if (device != nullptr) device->SetRenderState(D3DRS_COLORWRITEENABLE, writeMask);
    background = TextureRef(set->EndRender(false));
    renderer.PopView();
  }
  effect->SetTexture("Background", background.Get());
  renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
}

void DS_BackgroundCopy::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadMediaRectangle(archive, placement);
  archive.stream->ReadInt(addOneToV.value);
  archive.stream->ReadInt(addOneToU.value);
  // Version 1 records carry no source; it then stays GUID_NULL unless set before, and the layer
  // texture is copied.
  if (version >= 2) ReadGuid(archive, source.value);
  ReadFxRecord(archive);
}

// ---- DS_EraseLayerFX -------------------------------------------------------------------------------------

DS_EraseLayerFX::DS_EraseLayerFX() {
  mode.Assign(2);
}

void DS_EraseLayerFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadInt(invert.value);
  ReadFxRecord(archive);
}

void DS_EraseLayerFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  const float a = TimeLineAlpha();
  // An alpha of 0.25 gives (1, -0.25), or (0, 0.25) inverted. The two pairs add up to (1, 0) at
  // every alpha, so one is the complement of the other.
  const float maskMod[2] = {invert.value != 0 ? 0.0f : 1.0f, invert.value != 0 ? a : -a};
  effect->SetFloatArray("mask_mod", maskMod, 2);
  DrawFullScreen(renderer);
}
