/*
 * Draws a ready-made text picture on a quad, in one of three forms: still, scrolling through a
 * window, or clickable as a link to a slide. A record is read outermost first: a subclass takes
 * its own leading value, then hands over to ReadTextRecord for the nested text record. Attach then
 * picks the effect, and Render sets the texture and shift and draws layer 0. The scrolling form
 * depends on UpdateQuad, which works out the window's span; Reset and Advance turn that span into
 * an offset, and Render passes the offset to the shared text passes. The link adds hit testing
 * against the same quad and changes nothing in the drawing.
 */
#include "objects/text/static_text.h"

#include <algorithm>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "document/go_to_slide.h"
#include "document/slide_renderer.h"
#include "document/timing.h"
#include "platform/window/window.h"
#include "render/buffer_lock.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "render/vertex_formats.h"

// ---- DS_StaticText -----------------------------------------------------------------------------------------

void DS_StaticText::Attach(QVK_ParticleSystemMech* object) {
  // The effect file and the flag below are set before the base attach, so they are already in
  // place when it runs.
  appearance.effectFile = DS_HLSLEffectFile(u"common_res.dll", kEffectId);
  // The item draws with techniques of its own ("Main", "Shadow"), none of the particles': it takes effect 198
  // as it is (or none), asked for nothing the particles draw with.
  appearance.effectAsItIs = true;
  QVK_SingleParticle::Attach(object);
}

IDirect3DTexture9* DS_StaticText::Picture(size_t index) const {
  return index < appearance.images.size() ? appearance.images[index].CurrentFrame() : nullptr;
}

// Needs a loaded effect and a render object with a layer. Neither is checked here, so both Render
// methods test for them before calling.
void DS_StaticText::DrawText(const float shift[2]) {
  ID3DXEffect* effect = appearance.effect.Get();
  effect->SetTexture("Texture", Picture(0));
  // The shadow's shift is measured in texels of picture 0: without that picture there is none.
  const LoadedImage* text = appearance.FirstImage();
  if (shadowOn.value != 0 && text != nullptr && text->textureWidth != 0 && text->textureHeight != 0) {
    // The colour holds red in its low byte, then green, then blue, while the effect takes floats
    // from 0 to 1 in the same order. So 0x000000FF with an opacity result of 255 becomes (1, 0, 0,
    // 1).
    const uint32_t c = shadowColour.value;
    const float colour[4] = {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                             static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                             static_cast<float>(shadowColour.opacity.result) / 255.0f};
    effect->SetFloatArray("Color", colour, 4);
    const auto distance = static_cast<float>(shadowDistance.value);
    // Dividing by the texture's size, not the image's, turns texels into texture coordinates: a
    // distance of 4 along x on a texture 256 wide gives 4 / 256 = 0.015625. The y part is negated,
    // so a direction with positive y lowers the v shift. The caller's shift is added so that the
    // shadow scrolls along with its text.
    const float shadowShift[2] = {
        shadowDirection.direction.x * distance / static_cast<float>(text->textureWidth) + shift[0],
        -shadowDirection.direction.y * distance / static_cast<float>(text->textureHeight) + shift[1]};
    effect->SetFloatArray("Shift", shadowShift, 2);
    // The shadow goes first so that the text is drawn over it.
    renderObject->DrawLayer(effect, "Shadow", 0);
  }
  // Shift has to be set again, because the shadow pass leaves its own value in the effect.
  effect->SetFloatArray("Shift", shift, 2);
  renderObject->DrawLayer(effect, "Main", 0);
}

void DS_StaticText::Render(DS_2D_Light&, int&) {
  // Without its effect the item draws nothing.
  ID3DXEffect* effect = appearance.effect.Get();
  if (effect == nullptr || renderObject == nullptr || renderObject->layers.empty()) return;
  const float none[2] = {0.0f, 0.0f};
  // The background shares technique "Main" with the text, so it must be drawn before DrawText
  // replaces the texture with picture 0.
  effect->SetTexture("Texture", Picture(1));
  effect->SetFloatArray("Shift", none, 2);
  renderObject->DrawLayer(effect, "Main", 0);
  DrawText(none);
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_StaticText::Clone() const {
  return std::make_unique<DS_StaticText>(*this);
}

void DS_StaticText::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  // The reads follow the stored order of the record; moving one would shift the meaning of
  // everything after it.
  in.ReadWString(block.text1);
  in.ReadWString(block.text2);
  in.ReadUInt(block.unsigned1);
  in.ReadInt(block.int1);
  in.ReadInt(block.int2);
  in.ReadULong(block.colour1);
  in.ReadInt(block.int3);
  in.ReadInt(block.int4);
  in.ReadInt(block.int5);
  in.ReadULong(block.colour2);
  in.ReadUInt(block.unsigned2);
  in.ReadUInt(block.unsigned3);
  in.ReadInt(block.int6);
  in.ReadULong(block.colour3);
  in.ReadUInt(block.unsigned4);
  in.ReadInt(shadowOn.value);
  ReadSmartCOLORREF(archive, shadowColour);
  in.ReadUInt(shadowDistance.value);
  in.ReadUInt(shadowDirection.value);
  // DrawText uses the direction vector, not the stored angle, so the vector is brought up to date
  // as soon as the angle has been read.
  shadowDirection.Update();
  ReadSmartCOLORREF(archive, colour4);
  ReadSmartCOLORREF(archive, colour5);
  in.ReadUInt(unsigned5.value);
  in.ReadUInt(unsigned6.value);
  ReadStaticRecord(archive);
}

// Reads a nested text record with its class header. When the header cannot be read, the members
// keep the values they had.
void DS_StaticText::ReadTextRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) DS_StaticText::ReadBody(archive, version);
}

// ---- DS_ScrollingTex ---------------------------------------------------------------------------------------

float DS_ScrollingTex::ExtentU() const {
  const LoadedImage* image = appearance.FirstImage();
  return image != nullptr ? image->uScale : 1.0f;
}

float DS_ScrollingTex::ExtentV() const {
  const LoadedImage* image = appearance.FirstImage();
  return image != nullptr ? image->vScale : 1.0f;
}

void DS_ScrollingTex::UpdateQuad() {
  const LoadedImage* image = appearance.FirstImage();
  const float eu = ExtentU(), ev = ExtentV();
  const float w = image != nullptr ? static_cast<float>(image->imageWidth) : 0.0f;
  const float h = image != nullptr ? static_cast<float>(image->imageHeight) : 0.0f;
  const D3DXVECTOR3& a = quad.corners[0].value;
  const D3DXVECTOR3& d = quad.corners[3].value;
  // A picture of no size gives a window of no span (rather than a division by zero).
  float windowU = eu, windowV = ev;
  if (AlongV()) {
    // The span is the texture extent that the quad covers at the picture's own scale. With a
    // picture 200 high that fills 0.78125 of its texture and a quad 400 high, it is 0.78125 * 400
    // / 200 = 1.5625.
    span = h > 0.0f ? ev * (d.y - a.y) / h : 0.0f;
    windowV = span;
  } else if (direction.value == 2 || direction.value == 3) {
    span = w > 0.0f ? eu * (d.x - a.x) / w : 0.0f;
    windowU = span;
  }
  // The span is worked out before this return, so Reset and Advance can use it even when there is
  // no layer to fill.
  if (renderObject == nullptr || renderObject->layers.empty()) return;
  VertexLock lock(renderObject->layers[0]);
  if (!lock || lock.Count(4) < 4) return;
  auto* vertices = lock.As<ParticleVertex24>(0);
  // The vertices are stored in the order B, A, D, C. Corner A gets texture coordinate (0, 0) and
  // corner D the far end of the window, so the three tables must be changed together.
  static constexpr int kCornerOfVertex[4] = {1, 0, 3, 2};
  const float us[4] = {0.0f, 0.0f, windowU, windowU};
  const float vs[4] = {windowV, 0.0f, windowV, 0.0f};
  for (int k = 0; k < 4; ++k) {
    const D3DXVECTOR3& corner = quad.corners[kCornerOfVertex[k]].value;
    vertices[k].x = corner.x;
    vertices[k].y = corner.y;
    vertices[k].z = corner.z;
    vertices[k].u = us[k];
    vertices[k].v = vs[k];
  }
}

// Even directions start at the span and run down to minus the extent; odd ones start at minus the
// extent and run up to the span. The even ones therefore need UpdateQuad to have set the span
// first.
void DS_ScrollingTex::Reset() {
  QVK_ParticleSystemCtrl::Reset();
  switch (direction.value) {
    case 0:
    case 2: scrollOffset = span; break;
    case 1: scrollOffset = -ExtentV(); break;
    case 3: scrollOffset = -ExtentU(); break;
    default: break;
  }
}

void DS_ScrollingTex::Advance(float time) {
  const float dt = speed.Tick(time);
  if (renderObject != nullptr && !renderObject->layers.empty()) {
    VertexLock lock(renderObject->layers[0]);
    if (lock && lock.Count(4) == 4) FillQuadColor(*renderObject, TimeLineAlpha(), lock.As<ParticleVertex24>(0));
  }
  const QVK_Timing* line = timing.Current();
  const float cycle = line != nullptr ? line->GetCycleLength() : 0.0f;
  if (cycle > 0.0f && TimeLineState() != QVK_Timing::kHidden) {
    const float extent = AlongV() ? ExtentV() : ExtentU();
    // One cycle covers the extent plus the span. With an extent of 0.5, a span of 1.5 and a cycle
    // of 4, the speed is -0.5, which takes the offset from 1.5 to -0.5.
    scrollSpeed = -(extent + span) / cycle;
    if (direction.value % 2 != 0) scrollSpeed = -scrollSpeed;
    scrollOffset += dt * scrollSpeed;
  } else {
    // The qualified name keeps this to the reset above, even if a subclass overrides Reset. It
    // runs on each step while the line is hidden, which holds the text at its start.
    DS_ScrollingTex::Reset();
  }
}

void DS_ScrollingTex::Render(DS_2D_Light&, int&) {
  if (appearance.effect.Get() == nullptr || renderObject == nullptr || renderObject->layers.empty()) return;
  const float shift[2] = {AlongV() ? 0.0f : scrollOffset, AlongV() ? scrollOffset : 0.0f};
  DrawText(shift);
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_ScrollingTex::Clone() const {
  return std::make_unique<DS_ScrollingTex>(*this);
}

void DS_ScrollingTex::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadInt(direction.value);
  ReadTextRecord(archive);
}

// ---- DS_TextLink -------------------------------------------------------------------------------------------

std::unique_ptr<QVK_ParticleSystemCtrl> DS_TextLink::Clone() const {
  return std::make_unique<DS_TextLink>(*this);
}

// Without a render context the window point is compared with the quad as it is. The test takes
// corner A as the low corner and corner D as the high one in both x and y.
bool DS_TextLink::HitTest(float x, float y) const {
  D3DXVECTOR4 point(x, y, 0.0f, 1.0f);
  if (const DS_RenderContext* context = CurrentRenderContext()) {
    D3DXVECTOR4 view;
    D3DXVec4Transform(&view, &point, &context->screenToView);
    D3DXVec4Transform(&point, &view, &context->spareMatrix);
  }
  const D3DXVECTOR3& a = quad.corners[0].value;
  const D3DXVECTOR3& d = quad.corners[3].value;
  return a.y <= point.y && point.y <= d.y && a.x <= point.x && point.x <= d.x;
}

int DS_TextLink::OnMouseHover(int x, int y) {
  if (TimeLineState() == QVK_Timing::kHidden || !HitTest(static_cast<float>(x), static_cast<float>(y))) return 0;
  platform::SetPointerCursor(platform::CursorShape::kHand);
  return 1;
}

void DS_TextLink::OnClick(int x, int y) {
  if (TimeLineState() == QVK_Timing::kHidden || !HitTest(static_cast<float>(x), static_cast<float>(y))) return;
  // GoToSlide ignores an index beyond the show; one too large for an int is beyond it too.
  if (targetSlide.value <= 0x7FFFFFFFu) GoToSlide(static_cast<int>(targetSlide.value));
}

void DS_TextLink::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(targetSlide.value);
  ReadTextRecord(archive);
}
