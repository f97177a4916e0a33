/*
 * Turns a text item into a render object that plays its own copy, and reads, animates and draws
 * the flat kind of text made from ready pictures. ReadBody fills the parameters; Attach then gives
 * the playing copy its effect, grids and pictures, from which the texture scales, alignment
 * offsets and fade ranges are worked out in that order, each step using the one before. During
 * play, Advance moves the clock and the fill picture's frames, while Render takes the fade from
 * the time line and draws background, optional shadow and text with one effect.
 */
#include "objects/text/flat_text.h"

#include <algorithm>
#include <utility>

#include "core/archive.h"
#include "core/class_registry.h"
#include "document/pictures_ahead.h"
#include "document/slide_renderer.h"
#include "document/timing.h"
#include "platform/image/d3dx_image.h"
#include "render/context_slots.h"
#include "render/empty_draws.h"
#include "render/media_rectangle.h"
#include "render/render_context.h"

namespace {

// The filters a text's pictures are decoded with: the fill picture stretched, the pictures of its text and
// background at their own size.
constexpr DWORD kFillFilter = D3DX_FILTER_TRIANGLE;
constexpr DWORD kPicturesFilter = D3DX_FILTER_NONE;

}  // namespace

// --- QVK_Text and its render object ---

std::unique_ptr<DS_ABObj> QVK_Text::CreateRenderObj() {
  // Attach and Reset run on the clone, not on this item, so the device resources belong to the
  // copy that plays. Attach comes first, and the object is handed out only after both.
  auto object = std::make_unique<QVK_TextObj>(Clone());
  object->Text().Attach();
  object->Text().Reset();
  return object;
}

// Two records are nested here: the text's own header and bundle, then the base record's header,
// whose version overwrites the first and goes to ReadBase. If the first header fails, the text
// parameters stay as they were.
void QVK_Text::ReadTextRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return;
  text.Read(archive);
  if (archive.ReadClassHeader(name, version)) ReadBase(archive, version);
}

// Taking a QVK_Text here is what makes the unchecked static_cast in Text() valid.
QVK_TextObj::QVK_TextObj(std::unique_ptr<QVK_Text> item) : DS_ABObj(std::move(item)) {}

void QVK_TextObj::Draw(DS_2D_Light& renderer) {
  Text().Render(renderer);
}

void QVK_TextObj::Advance(float total) {
  Text().Advance(total);
}

// --- QVK_2DTex ---

std::array<float, 2> FadeRange::At(float p) const {
  // At p = 0 this gives start and at p = 1 end; an alpha range from 0 to 1 at p = 0.25 gives 0.25.
  return {(end[0] - start[0]) * p + start[0], (end[1] - start[1]) * p + start[1]};
}

namespace {

// Red, green, blue and alpha bytes of a COLORREF with its opacity byte, each / 255.
std::array<float, 4> ColourFloats(const SmartCOLORREF& colour) {
  // Red is the lowest byte: 0x00FF8000 gives red 0, green 128 / 255 = 0.502 and blue 1. Alpha
  // comes from the separate opacity, not from the top byte.
  const uint32_t c = colour.value;
  return {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
          static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>(colour.opacity.result) / 255.0f};
}

QuadCorners::Corner CornerOf(const MediaQuad& quad, int corner, float u, float v) {
  const D3DXVECTOR3& p = quad.corners[corner].value;
  return {p.x, p.y, p.z, u, v};
}

// The corners by their letters: A, B, C, D.
constexpr int kA = 0, kB = 1, kC = 2, kD = 3;

}  // namespace

QVK_2DTex::QVK_2DTex() {
  // The raw value is a percentage: 100 x 0.01 + 0 gives a factor of 1.
  fillScale.Configure(0.01f, 0.0f, 100);
  speed.Configure(0.01f, 0.0f, 100);
  timeLine = DS_SafePtr<QVK_Timing>(CreateObjectByName<QVK_Timing>(u"QVK_RandomTimeLine"));
}

QVK_2DTex::QVK_2DTex(const QVK_2DTex&) = default;

// The reads must keep the record's order, including the values that are only stored, since each
// one starts where the last ended.
void QVK_2DTex::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadFileLink(archive, effectLink);
  ReadMediaQuad(archive, region);
  layer1.Read(archive);
  layer2.Read(archive);
  shadow.Read(archive);
  archive.stream->ReadUInt(stored1.value);
  archive.stream->ReadUInt(shadowDirection.value);
  shadowDirection.Update();
  ReadNamedFileLinkData(archive, pictures.value);
  archive.stream->ReadInt(fillByPicture.value);
  ReadNamedFileLinkData(archive, fillPicture.value);
  // Read through a local and handed to SetValue, so that the scaled result Render uses follows the
  // raw value; the speed is read the same way.
  unsigned int raw = fillScale.value;
  archive.stream->ReadUInt(raw);
  fillScale.SetValue(raw);
  raw = speed.value;
  archive.stream->ReadUInt(raw);
  speed.SetValue(raw);
  ReadSmartCOLORREF(archive, colour1);
  ReadSmartCOLORREF(archive, colour2);
  archive.stream->ReadUInt(stored2.value);
  archive.stream->ReadUInt(stored3.value);
  archive.stream->ReadInt(fadeInKind.value);
  archive.stream->ReadInt(fadeOutKind.value);
  // The time line made by the constructor stays when the record yields no object.
  if (std::unique_ptr<QVK_Timing> line = archive.ReadObject<QVK_Timing>())
    timeLine = DS_SafePtr<QVK_Timing>(std::move(line));
  ReadTextRecord(archive);
  // What Attach decodes.
  if (fillPicture.value.links.size() == 1) NotePictureAhead(fillPicture.value.links[0], kFillFilter);
  // The filters and the one-link condition for the fill match the GetImage calls in Attach and
  // SetUpGeometry; change them together.
  for (const DS_ImageFileLink& link : pictures.value.links) NotePictureAhead(link, kPicturesFilter);
}

void QVK_2DTex::LoadEffect() {
  // Noted even when there is no document, so Advance asks again only after the fill or shadow
  // setting changes, not on each frame.
  effectModes = EffectModes();
  if (DS_DocResManager* document = CurrentDocument()) {
    const char* fill = fillByPicture.value != 0 ? "MainTexFill" : "MainColorFill";
    effect = document->GetEffect(
        effectLink, {u"QVK_2DTex", {"Background", shadow.enabled.value != 0 ? "Shadow" : nullptr, fill}});
  }
}

void QVK_2DTex::Attach() {
  DS_DocResManager* document = CurrentDocument();
  LoadEffect();
  textNode.BuildGrid(1, 1);
  backgroundNode.BuildGrid(1, 1);
  timing.SetRandomTimeLine(timeLine);
  // Cleared first, so a list with no link or several links leaves no fill picture from before the
  // copy.
  fillImage = LoadedImage();
  if (document != nullptr && fillPicture.value.links.size() == 1)
    fillImage = document->GetImage(fillPicture.value.links[0], kFillFilter, RecordClassName(typeid(*this)));
  // Comes after BuildGrid, because it places the corners of the grids built above.
  SetUpGeometry();
}

void QVK_2DTex::SetUpGeometry() {
  images.clear();
  if (DS_DocResManager* document = CurrentDocument()) {
    for (const DS_ImageFileLink& link : pictures.value.links)
      images.push_back(document->GetImage(link, kPicturesFilter, RecordClassName(typeid(*this))));
  }
  if (images.empty()) return;
  const D3DXVECTOR3& a = region.corners[kA].value;
  const D3DXVECTOR3& d = region.corners[kD].value;
  const LoadedImage& text0 = images[kPictureText];
  // A picture without a texture spans no texels; its scales stay as they were rather than dividing by 0.
  if (text0.textureWidth > 0) sx = (d.x - a.x) / static_cast<float>(text0.textureWidth);
  if (text0.textureHeight > 0) sy = (d.y - a.y) / static_cast<float>(text0.textureHeight);
  // sx is the region's width in texture widths, and ex places the picture within it. With a region
  // 320 wide, a texture 256 wide and uScale 0.78125, sx is 1.25; alignment 0 gives ex = 0, 1 gives
  // -0.234 (centred) and 2 gives -0.469, where the right edge sx + ex meets uScale.
  ex = (text0.uScale - sx) * static_cast<float>(text.horizontalAlignment.value) * 0.5f;
  ey = (text0.vScale - sy) * static_cast<float>(text.verticalAlignment.value) * 0.5f;
  // The corners go in as B, A, D, C. A has the lowest u and v, B shares A's u, and D is opposite
  // A.
  textNode.SetGridCorners(CornerOf(region, kB, ex, sy + ey), CornerOf(region, kA, ex, ey),
                          CornerOf(region, kD, sx + ex, sy + ey), CornerOf(region, kC, sx + ex, ey));
  if (images.size() > kPictureBackground) {
    const LoadedImage& back = images[kPictureBackground];
    backgroundNode.SetGridCorners(CornerOf(region, kB, 0.0f, back.vScale), CornerOf(region, kA, 0.0f, 0.0f),
                                  CornerOf(region, kD, back.uScale, back.vScale),
                                  CornerOf(region, kC, back.uScale, 0.0f));
  }
  // Must follow the scales and offsets above, which the wipe distances are built from.
  SetUpFades();
}

void QVK_2DTex::SetUpFades() {
  // Starting from fresh ranges leaves alpha at 1 and shift and position at 0, so each case sets
  // only the start that differs; p = 1 is the text at rest.
  fadeIn = FadeRanges();
  fadeOut = FadeRanges();
  const float eu = images.empty() ? 1.0f : images[kPictureText].uScale;
  const float ev = images.empty() ? 1.0f : images[kPictureText].vScale;
  const auto apply = [&](int kind, FadeRanges& ranges, bool in) {
    switch (kind) {
      case 1: ranges.alpha.start = {0.0f, 0.0f}; break;
      // Kinds 2 and 3 swap their starts between fading in and out, as do 4 and 5. With sx = 1.25,
      // ex = -0.234 and eu = 0.781, kind 2 starts at -1.016 on the way in and at 1.016 on the way
      // out.
      case 2: ranges.shift.start = in ? std::array{ex - eu, 0.0f} : std::array{sx + ex, 0.0f}; break;
      case 3: ranges.shift.start = in ? std::array{sx + ex, 0.0f} : std::array{ex - eu, 0.0f}; break;
      case 4: ranges.shift.start = in ? std::array{0.0f, ey + sy} : std::array{0.0f, ey - ev}; break;
      case 5: ranges.shift.start = in ? std::array{0.0f, ey - ev} : std::array{0.0f, ey + sy}; break;
      case 6: ranges.position.start = {0.0f, 1.0f}; break;
      case 7: ranges.position.start = {1.0f, 0.0f}; break;
      case 8: ranges.position.start = {1.0f, 1.0f}; break;
      default: break;
    }
  };
  apply(fadeInKind.value, fadeIn, true);
  apply(fadeOutKind.value, fadeOut, false);
}

void QVK_2DTex::CurrentFade(float& alpha, std::array<float, 2>& shift, std::array<float, 2>& position) const {
  alpha = 1.0f;
  shift = {0.0f, 0.0f};
  position = {0.0f, 0.0f};
  const QVK_Timing* line = timeLine.Get();
  if (line == nullptr) return;
  const int state = line->GetState();
  // State 2 uses the fade-in ranges and state 3 the fade-out ranges; in other states, or without a
  // time line, the resting values set above stand.
  if (state != 2 && state != 3) return;
  const FadeRanges& ranges = state == 2 ? fadeIn : fadeOut;
  const float p = line->GetAlpha();
  alpha = ranges.alpha.At(p)[0];
  shift = ranges.shift.At(p);
  position = ranges.position.At(p);
}

void QVK_2DTex::Render(DS_2D_Light& renderer) {
  ID3DXEffect* fx = effect.Get();
  DS_RenderContext* context = CurrentRenderContext();
  // The passes need all three pictures; without the effect nothing can be drawn.
  if (fx == nullptr || context == nullptr || images.size() <= kPictureBackground) return;
  D3DXMATRIX wvp;
  context->GetWorldViewProjection(&wvp, backgroundNode.world);
  fx->SetMatrix("wvpMatrix", &wvp);
  // The background and the text share this one texture parameter, so it is set again before the
  // text passes.
  fx->SetTexture("TaxtImg", images[kPictureBackground].CurrentFrame());
  fx->SetTechnique("Background");
  renderer.DrawIndexedMesh(backgroundNode, fx);
  // Hidden, the text draws nothing; a frame gone through ahead (the device recording, nothing drawn) goes through
  // its passes all the same, so that the states they draw with once the text shows are noted.
  IDirect3DDevice9* device = CurrentDevice();
  if (SkipsEmptyDraw(timeLine && timeLine->GetState() == 1, device)) return;
  // Without a text picture (missing or undecodable) the text passes would sample nothing but the
  // unbound texture's opaque black, painting the whole region: they are left out.
  const LoadedImage& text0 = images[kPictureText];
  if (text0.CurrentFrame() == nullptr) return;

  float alpha = 1.0f;
  std::array<float, 2> shift{}, position{};
  CurrentFade(alpha, shift, position);
  fx->SetFloat("Fade_Alpha", alpha);
  DWORD clipPlanes = 0;
  if (device != nullptr) {
    // Clipping planes are off for the text passes only. The saved mask is put back at the end, so
    // a return added between the two would leave them off for later draws.
    device->GetRenderState(D3DRS_CLIPPLANEENABLE, &clipPlanes);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  }
  const D3DXVECTOR3& a = region.corners[kA].value;
  const D3DXVECTOR3& d = region.corners[kD].value;
  context->GetWorldViewProjection(&wvp, textNode.world);
  fx->SetMatrix("wvpMatrix", &wvp);
  fx->SetTexture("TaxtImg", images[kPictureText].CurrentFrame());
  fx->SetTexture("TextEffect", images[kPictureEffect].CurrentFrame());
  // Centre and half size of the region, in its own units: x from 100 to 300 gives centre 200 and
  // extent 100. The extent is absolute because the corners may run either way.
  const float fadePos[4] = {position[0], position[1], (a.x + d.x) / 2.0f, (a.y + d.y) / 2.0f};
  fx->SetFloatArray("fade_pos", fadePos, 4);
  const float fadeExtent[2] = {std::abs(d.x - a.x) / 2.0f, std::abs(d.y - a.y) / 2.0f};
  fx->SetFloatArray("fade_extent", fadeExtent, 2);

  // A text picture without texture size has no texels to offset the shadow by: no shadow pass.
  if (shadow.enabled.value != 0 && text0.textureWidth > 0 && text0.textureHeight > 0) {
    const std::array<float, 4> colour = ColourFloats(shadow.colour);
    fx->SetFloatArray("Color", colour.data(), 4);
    const float distance = static_cast<float>(shadow.amount.value);
    // The distance counts texels: 8 along x on a texture 256 wide shifts u by 0.03125. The fade's
    // shift is added so that the shadow wipes along with the text.
    const float shadowShift[4] = {
        shadowDirection.direction.x * distance / static_cast<float>(text0.textureWidth) + shift[0],
        -shadowDirection.direction.y * distance / static_cast<float>(text0.textureHeight) + shift[1], 0.0f, 0.0f};
    fx->SetFloatArray("Shift", shadowShift, 4);
    fx->SetTechnique("Shadow");
    renderer.DrawIndexedMesh(textNode, fx);
  }
  const std::array<float, 4> colour = ColourFloats(text.font.colour);
  fx->SetFloatArray("Color", colour.data(), 4);
  // The second pair is the same shift in region units: width 200, shift -0.5 and uScale 0.8 give
  // -125. A zero scale gives 0 instead of a division by zero.
  const float textShift[4] = {shift[0], shift[1],
                              text0.uScale != 0.0f ? (d.x - a.x) * shift[0] / text0.uScale : 0.0f,
                              text0.vScale != 0.0f ? (d.y - a.y) * shift[1] / text0.vScale : 0.0f};
  fx->SetFloatArray("Shift", textShift, 4);
  if (fillByPicture.value != 0) {
    // A fill scale of 0 would divide by 0: it counts as 100 percent.
    const float scale = fillScale.result != 0.0f ? fillScale.result : 1.0f;
    const float w = static_cast<float>(fillImage.imageWidth), h = static_cast<float>(fillImage.imageHeight);
    // One repeat of the fill spans scale x w units: at 50 percent a picture 64 wide gives 1 / 32.
    // A picture without size gives 0.
    const float fillTexScale[2] = {w > 0.0f ? 1.0f / (scale * w) : 0.0f, h > 0.0f ? 1.0f / (scale * h) : 0.0f};
    fx->SetFloatArray("fill_tex_scale", fillTexScale, 2);
    if (!fillImage.frames.empty()) fx->SetTexture("Filling", fillImage.CurrentFrame());
    fx->SetTechnique("MainTexFill");
  } else {
    fx->SetTechnique("MainColorFill");
  }
  renderer.DrawIndexedMesh(textNode, fx);
  if (device != nullptr) device->SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlanes);
}

void QVK_2DTex::Advance(float t) {
  if (EffectModes() != effectModes) LoadEffect();
  // A clock that jumps back gives a step of 0, not a negative one. The 0.2 limit applies before
  // the speed, so a 0.5 s gap at 200 percent advances 0.4.
  lastClock = std::min(lastClock, t);
  const float dt = std::min(t - lastClock, 0.2f) * speed.result;
  lastClock = t;
  localTime += dt;
  lastStep = dt;
  if (fillImage.frames.empty() || fillImage.durations.empty()) return;
  // Restarts the frame's timing when its start is not behind the local clock.
  if (localTime - fillImage.start <= 0.0f) fillImage.start = localTime;
  const size_t index = static_cast<size_t>(std::max(fillImage.current, 0));
  if (index < fillImage.durations.size() && fillImage.durations[index] < localTime - fillImage.start) {
    // The start moves by the frame's duration, not to the present, so the excess carries over:
    // 0.13 into a 0.1 frame leaves 0.03 spent on the next. One call moves at most one frame, and
    // the last wraps to the first.
    fillImage.start += fillImage.durations[index];
    fillImage.current = static_cast<int>((index + 1) % fillImage.frames.size());
  }
}
