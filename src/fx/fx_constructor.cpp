/*
 * Implements the shared base of the shader effects and the render object that draws them. An item
 * clones itself into a render object, and the clone finds its mask texture by GUID, asks the
 * current document for an HLSL effect and readies its techniques before a draw needs them. Each
 * frame the render object first refreshes the effect if the set of techniques has changed, then
 * advances the clock; drawing later sets mask, zoom and background by parameter name and draws a
 * mesh. Whether a mask is held decides which technique variant is readied and set, so both go
 * through the same lookup. The rest reads the saved record and computes the rows of the target
 * that the mask can affect.
 */
#include "fx/fx_constructor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/archive.h"
#include "core/noise.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "document/resource_module.h"
#include "document/slide_renderer.h"
#include "render/buffer_lock.h"
#include "render/context_slots.h"
#include "render/media_rectangle.h"
#include "render/pixel_bounds.h"
#include "render/render_context.h"
#include "render/scissor_scope.h"
#include "render/vertex_formats.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

// A size for dividing by: 0 (a slide without a picture, no render context) counts as 1.
float Divisor(float size) {
  return size > 0.0f ? size : 1.0f;
}

}  // namespace

float SceneWidth() {
  return Divisor(static_cast<float>(GetCurrentSceneFit().imageWidth));
}
float SceneHeight() {
  return Divisor(static_cast<float>(GetCurrentSceneFit().imageHeight));
}
float ViewportWidth() {
  const DS_RenderContext* context = CurrentRenderContext();
  return Divisor(context != nullptr ? context->Viewport().width : 0.0f);
}
float ViewportHeight() {
  const DS_RenderContext* context = CurrentRenderContext();
  return Divisor(context != nullptr ? context->Viewport().height : 0.0f);
}
float TargetWidth(DS_2D_Light& renderer) {
  return Divisor(static_cast<float>(renderer.GetTargetWidth()));
}
float TargetHeight(DS_2D_Light& renderer) {
  return Divisor(static_cast<float>(renderer.GetTargetHeight()));
}

// Red is the low byte and the top byte is ignored: 0x00FF8000 gives (0, 128 / 255 = 0.502, 1.0),
// with w passed through as given.
D3DXVECTOR4 ColorrefToVector(uint32_t colour, float w) {
  return D3DXVECTOR4(static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 16) & 0xFF) / 255.0f, w);
}

// ---- EffectTechniques -------------------------------------------------------------------------------------

EffectTechniques::EffectTechniques(std::initializer_list<const char*> names) {
  for (const char* name : names) Add(name);
}

void EffectTechniques::Add(const char* name) {
  // Once four names are held, a further one is dropped without notice. Only the pointers are kept,
  // so each name must outlive this object, as a string literal does.
  if (name == nullptr || count_ == kMaxNames) return;
  for (size_t i = 0; i < count_; ++i) {
    if (std::strcmp(names_[i], name) == 0) return;
  }
  names_[count_++] = name;
}

bool EffectTechniques::operator==(const EffectTechniques& other) const {
  if (count_ != other.count_) return false;
  for (size_t i = 0; i < count_; ++i) {
    if (std::strcmp(names_[i], other.names_[i]) != 0) return false;
  }
  return true;
}

// ---- DS_FX_Constructor ----------------------------------------------------------------------------------

DS_FX_Constructor::DS_FX_Constructor() : maskGuid(platform::NewGuid()) {}

DS_FX_Constructor::DS_FX_Constructor(const DS_FX_Constructor&) = default;

DS_FX_Constructor::~DS_FX_Constructor() = default;

void DS_FX_Constructor::Reset() {
  speed.localTime = 0.0f;
  speed.lastClock = 0.0f;
}

bool DS_FX_Constructor::AppendScreenRect(ScreenRectList& list) {
  const D3DXVECTOR3& a = region.corners[0].value;
  const D3DXVECTOR3& d = region.corners[3].value;
  ScreenRect rect;
  rect.x = static_cast<int32_t>(a.x);
  rect.y = static_cast<int32_t>(a.y);
  // The size is cut from the float difference, not from the two cut corners: a.x = 10.6 and d.x =
  // 20.5 give x = 10 and width = 9.
  rect.width = static_cast<int32_t>(d.x - a.x);
  rect.height = static_cast<int32_t>(d.y - a.y);
  list.push_back(rect);
  return false;
}

void DS_FX_Constructor::NotePictures() const {
  if (IsDrawn()) NoteGuidImageAhead(maskGuid);
}

std::unique_ptr<DS_ABObj> DS_FX_Constructor::CreateRenderObj() {
  std::unique_ptr<DS_FX_Constructor> clone = Clone();
  // Taken before the move below; it stays valid because the render object then owns the clone.
  DS_FX_Constructor* copy = clone.get();
  auto object = std::make_unique<DS_BrushObj>(std::move(clone));
  // Kinds not drawn yet have nothing to load.
  if (!copy->IsDrawn()) return object;
  DS_DocResManager* document = CurrentDocument();
  // Without a document the mask is null and AskForEffect finds no effect either, so the render
  // object exists but counts as having nothing to draw.
  copy->LoadEffect(document != nullptr ? document->GetTextureByGuid(copy->maskGuid) : nullptr);
  return object;
}

void DS_FX_Constructor::AssignNewGuid() {
  // This bypasses SetMask, so maskRows_ still describes the old texture. DrawFullScreenHeldToMask
  // tests maskTexture before it uses the rows, and the next non-null mask reads them afresh.
  maskTexture.Reset();
  maskGuid = platform::NewGuid();
  maskName.clear();
  maskFlag = 1;
}

EffectTechniques DS_FX_Constructor::DrawnTechniques() const {
  return {mode.value != 0 ? "MainFX" : "Main"};
}

// The order matters: SetMask can ready techniques only on an effect already held, and the last
// call must know whether there is a mask to choose between a technique and its "NoMask" variant.
void DS_FX_Constructor::LoadEffect(IDirect3DTexture9* mask) {
  AskForEffect();
  SetMask(mask);
  ReadyTechniques();
}

void DS_FX_Constructor::AskForEffect() {
  // The runtime compiles a source once per process; the kind readies the programs it draws with itself, so
  // nothing is left for the first draw of the show.
  asked_ = true;
  // Recorded even when no effect comes back, so RefreshEffect does not repeat a failed request
  // every frame but waits until the techniques change.
  askedTechniques_ = DrawnTechniques();
  EffectRef loaded;
  if (DS_DocResManager* document = CurrentDocument()) {
    EffectRequest request{ClassName(), askedTechniques_.List(), true};
    if (heldBy != nullptr) request.objectClass = heldBy;
    loaded = document->GetEffect(effectLink, request);
  }
  // A request that yields nothing also lands here: the null reference replaces the effect held so
  // far, and the drawing operations then return early.
  if (loaded.Get() != effect.Get()) effect = std::move(loaded);
}

void DS_FX_Constructor::RefreshEffect() {
  // With the base DrawnTechniques, going from mode 0 to 1 changes "Main" to "MainFX" and asks
  // again, while going from 1 to 2 keeps "MainFX" and stops here.
  if (!asked_ || DrawnTechniques() == askedTechniques_) return;
  AskForEffect();
  ReadyTechniques();
}

bool DS_FX_Constructor::LinksOwnSource(uint16_t id) const {
  return effectLink.path.empty() || (IsOwnResourceModule(effectLink.path) && effectLink.ResourceId() == id);
}

void DS_FX_Constructor::ReadyTechniques() {
  if (effect) effect->ReadyAllTechniques();
}

void DS_FX_Constructor::UpdateQuad() {
  if (!grid.vb) return;
  const float w = SceneWidth(), h = SceneHeight();
  QuadCorners::Corner corners[4];
  for (int i = 0; i < 4; ++i) {
    const D3DXVECTOR3& p = region.corners[static_cast<size_t>(i)].value;
    // A corner at x = 480 in a scene 1920 wide gets u = 0.25. A region reaching past the scene
    // gets coordinates outside 0 to 1.
    corners[i] = {p.x, p.y, p.z, p.x / w, p.y / h};
  }
  grid.SetGridCorners(corners[0], corners[1], corners[2], corners[3]);
}

void DS_FX_Constructor::Advance(float clock) {
  speed.Tick(clock);
}

void DS_FX_Constructor::SetPointer(float x, float y, float z) {
  groupOffset = D3DXVECTOR3(x, y, z);
}

void DS_FX_Constructor::SetMask(IDirect3DTexture9* mask) {
  // The same texture again is a no-op, so texels changed in place do not update maskRows_.
  if (mask == maskTexture.Get()) return;
  const bool hadMask = maskTexture;
  maskTexture = TextureRef(mask);
  // Scanned once here, so that no draw has to lock the texture.
  ReadMaskRows();
  // With a mask where there was none (or none where there was one) other techniques draw.
  if (effect && hadMask != static_cast<bool>(maskTexture)) ReadyTechniques();
}

void DS_FX_Constructor::ReadMaskRows() {
  maskRows_ = MaskRows{};
  IDirect3DTexture9* mask = maskTexture.Get();
  D3DSURFACE_DESC desc{};
  D3DLOCKED_RECT locked{};
  // The lock is the last test, so no early return leaves the texture locked; each of them leaves
  // `known` false.
  if (mask == nullptr || FAILED(mask->GetLevelDesc(0, &desc)) || desc.Format != D3DFMT_A8R8G8B8 ||
      desc.Height == 0 || FAILED(mask->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
    return;
  maskRows_.known = true;
  maskRows_.rows = static_cast<int>(desc.Height);
  // Starting first at the row count, with last still -1, leaves first > last for a mask with no
  // lit texel. DrawFullScreenHeldToMask takes that as an empty band.
  maskRows_.first = static_cast<int>(desc.Height);
  for (UINT y = 0; y < desc.Height; ++y) {
    // Rows are stepped by Pitch, in bytes, because the driver may pad them beyond Width * 4.
    const auto* row =
        reinterpret_cast<const D3DCOLOR*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
    bool lit = false;
    for (UINT x = 0; x < desc.Width && !lit; ++x) lit = (row[x] >> 24) != 0;
    if (!lit) continue;
    // Only the outer span is kept: lit rows 2 and 5 give first = 2 and last = 5, even if rows 3
    // and 4 are empty.
    maskRows_.first = std::min(maskRows_.first, static_cast<int>(y));
    maskRows_.last = static_cast<int>(y);
  }
  mask->UnlockRect(0);
}

// The reads follow the stored layout one after another, so their order and version tests cannot
// change without breaking existing records. A field newer than the record's version keeps the
// value it had, except the angle, which is set to 0.
bool DS_FX_Constructor::ReadFxBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, speed);
  archive.stream->ReadInt(mode.value);
  ReadGuid(archive, maskGuid);
  archive.stream->ReadWString(maskName);
  bool flag = maskFlag != 0;
  archive.stream->ReadBool(flag);
  maskFlag = flag ? 1 : 0;
  ReadFileLink(archive, effectLink);
  if (version >= 2) ReadAndNotify(archive, zoom);
  if (version >= 3) {
    ReadMediaQuad(archive, region);
    archive.stream->ReadInt(storedInt.value);
  }
  if (version >= 4) {
    ReadAndNotify(archive, angle);
  } else {
    angle.SetValue(0);
  }
  qvk_string name;
  uint32_t baseVersion = 0;
  // If the base header cannot be read, the base fields stay as they were; the result reports only
  // the state of the stream.
  if (archive.ReadClassHeader(name, baseVersion)) ReadBase(archive, baseVersion);
  return !archive.stream->Failed();
}

bool DS_FX_Constructor::ReadFxRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return false;
  return ReadFxBody(archive, version);
}

void DS_FX_Constructor::LoadEffectWithGrid(IDirect3DTexture9* mask) {
  // The qualified name prevents virtual dispatch: a kind whose LoadEffect override calls this
  // method would otherwise recurse without end.
  DS_FX_Constructor::LoadEffect(mask);
  // The grid must exist before UpdateQuad, which does nothing without a vertex buffer.
  grid.BuildGrid(2, 2);
  UpdateQuad();
}

float DS_FX_Constructor::EffectiveZoom() const {
  if (zoom.result > 0.0f) return zoom.result;
  // One raw step stands in for zero: with the default scale of 0.02, raw 0 gives 0.02, so 1 / zoom
  // is at most 50 here rather than infinite.
  return zoom.scale > 0.0f ? zoom.scale : 1.0f;
}

float DS_FX_Constructor::TimeLineAlpha() const {
  return timing.CurrentAlpha();
}

float DS_FX_Constructor::WaveValue(int kind) const {
  // In radians. At its scale of 0.06283186 an angle of raw 25 is a quarter turn and raw 100 a full
  // one.
  const float phase = angle.result + EffectTime();
  switch (kind) {
    case 2: {
      // A triangle in step with the sine: phase 0 gives a = 0.25 and result 0, a quarter turn
      // gives 0.5 and 1, a half turn gives 0.75, folded to 0.25, and 0, and three quarters wraps
      // to 0 and gives -1. Subtracting the floor also brings negative phases into 0 to 1.
      float a = phase / kTwoPi + 0.25f;
      a -= std::floor(a);
      if (a > 0.5f) a = 1.0f - a;
      return (a - 0.25f) * 4.0f;
    }
    case 3: return std::sin(phase);
    case 4: return static_cast<float>(OctaveNoise1D(3, static_cast<double>(phase) * 50.0, 75.0, 0.5));
    // The offset is a quarter turn, so the first term is 0.6 cos(2 phase). The sum is not held to
    // -1 to 1: it runs from -1.6, at three quarters of a turn, to about 0.81.
    case 5: return std::sin(2.0f * phase + 1.5707964f) * 0.6f + std::sin(phase);
    default: return 0.0f;
  }
}

namespace {

// The technique an effect without a mask draws in place of `name`: the source's "<name>NoMask"
// when it offers one (written into `unmasked`), else `name`.
const char* UnmaskedTechnique(ID3DXEffect& effect, const char* name, char (&unmasked)[64]) {
  const int length = std::snprintf(unmasked, sizeof unmasked, "%sNoMask", name);
  // snprintf returns the length the whole name needs, so a cut-off name is caught here and the
  // plain one used. With 64 bytes, `name` may have up to 57 characters.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof unmasked) return name;
  for (UINT i = 0; i < effect.GetTechniqueCount(); ++i) {
    const char* technique = effect.GetTechniqueName(i);
    if (technique != nullptr && std::strcmp(technique, unmasked) == 0) return unmasked;
  }
  return name;
}

}  // namespace

void DS_FX_Constructor::SelectTechnique(const char* name) {
  if (!effect) return;
  // The lookup may return a pointer into this buffer, so it has to live until the technique is
  // set.
  char unmasked[64];
  effect->SetTechnique(maskTexture ? name : UnmaskedTechnique(*effect, name, unmasked));
}

void DS_FX_Constructor::ReadyTechnique(const char* name) {
  if (!effect) return;
  char unmasked[64];
  effect->ReadyTechnique(maskTexture ? name : UnmaskedTechnique(*effect, name, unmasked));
}

void DS_FX_Constructor::SetMaskPosition(DS_2D_Light& renderer) {
  if (!effect) return;
  // A group moved right by 192 on a target 1920 wide gives x = -0.1: the mask is read that much
  // further left and so appears moved right.
  const D3DXVECTOR4 position(-(groupOffset.x / TargetWidth(renderer)), -(groupOffset.y / TargetHeight(renderer)),
                             0.0f, 0.0f);
  effect->SetVector("mask_position", &position);
}

void DS_FX_Constructor::SetWorldViewProj(DS_2D_Light& renderer) {
  if (!effect) return;
  D3DXMATRIX wvp;
  // Stays the identity when there is no render context, so the parameter is still set to a defined
  // matrix.
  D3DXMatrixIdentity(&wvp);
  if (const DS_RenderContext* context = CurrentRenderContext())
    context->GetWorldViewProjection(&wvp, renderer.GetMeshNode().world);
  effect->SetMatrix("WorldViewProj", &wvp);
}

void DS_FX_Constructor::SetCommonParams(DS_2D_Light& renderer) {
  if (!effect) return;
  const float a = TargetWidth(renderer) / TargetHeight(renderer);
  const float z = EffectiveZoom();
  // The last two values are the inverses of the first two. For a 1920 x 1080 target at zoom 2 this
  // is (0.889, 0.5, 1.125, 2).
  const D3DXVECTOR4 scale(a / z, 1.0f / z, z / a, z);
  effect->SetVector("Scale", &scale);
  effect->SetTexture("Mask", maskTexture.Get());
  effect->SetTexture("Background", renderer.GetLayerTexture()->Get());
  SelectTechnique(mode.value != 0 ? "MainFX" : "Main");
}

// The effect must be held already, since it is used here without a test; both callers check it
// first.
void DS_FX_Constructor::SetFullScreenParameters(DS_2D_Light& renderer) {
  const float a = TargetWidth(renderer) / TargetHeight(renderer);
  SetMaskPosition(renderer);
  const float z = EffectiveZoom();
  const float scale[2] = {a / z, 1.0f / z};
  effect->SetFloatArray("Scale", scale, 2);
  effect->SetTexture("Mask", maskTexture.Get());
  effect->SetTexture("Background", renderer.GetLayerTexture()->Get());
}

void DS_FX_Constructor::DrawFullScreen(DS_2D_Light& renderer) {
  if (!effect) return;
  SelectTechnique(mode.value != 0 ? "MainFX" : "Main");
  SetFullScreenParameters(renderer);
  renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
}

void DS_FX_Constructor::DrawFullScreenHeldToMask(DS_2D_Light& renderer, uint16_t ownId, bool finite) {
  IDirect3DDevice9* device = CurrentDevice();
  const DS_RenderContext* context = CurrentRenderContext();
  DS_MeshNode& canvas = renderer.GetMeshNode();
  D3DVIEWPORT9 viewport{};
  // A single unmet condition falls back to the one-pass draw. Mode 0 is among them because it
  // draws "Main", not "MainFX". The canvas test calls the base class's GetMeshNode by its
  // qualified name, so a renderer that supplies another node also takes the fallback.
  if (!heldToMaskRows || !effect || !maskTexture || !maskRows_.known || !finite || mode.value == 0 ||
      !LinksOwnSource(ownId) || &canvas != &renderer.DS_2D_Light::GetMeshNode() || device == nullptr ||
      context == nullptr || FAILED(device->GetViewport(&viewport))) {
    DrawFullScreen(renderer);
    return;
  }
  // The mask's bilinear read at v weighs its rows floor(v h - 1/2) and the one below, clamped at its edges: a
  // read can be above 0 only for v within (first - 1/2, last + 3/2) / h, taken a texel wider each way.
  const float rows = static_cast<float>(maskRows_.rows);
  const float shift = -(groupOffset.y / TargetHeight(renderer));  // "mask_position".y
  const float imageHeight = static_cast<float>(renderer.imageInfo.height);
  const float imageWidth = static_cast<float>(renderer.imageInfo.width);
  const LONG left = static_cast<LONG>(viewport.X), right = static_cast<LONG>(viewport.X + viewport.Width);
  const LONG top = static_cast<LONG>(viewport.Y), bottom = static_cast<LONG>(viewport.Y + viewport.Height);
  RECT band{left, top, left, top};  // no row reads the mask above 0
  if (maskRows_.first <= maskRows_.last) {
    // The mask is read at v + shift, so the shift is subtracted to get back to target rows. With
    // 100 rows, first = 20, last = 59 and no shift, low is 0.185 and high is 0.615. If the mask's
    // edge row is lit, clamped sampling repeats it without end, and the huge value stands for no
    // limit on that side.
    const float low = maskRows_.first == 0 ? -1.0e6f : (static_cast<float>(maskRows_.first) - 1.5f) / rows - shift;
    const float high =
        maskRows_.last == maskRows_.rows - 1 ? 1.0e6f : (static_cast<float>(maskRows_.last) + 2.5f) / rows - shift;
    D3DXMATRIX m;
    context->GetWorldViewProjection(&m, canvas.world);
    PixelBounds bounds;
    bounds.viewport = viewport;
    // The clamp keeps the unlimited values small enough to project, at most four image heights
    // away. A NaN passes through std::clamp and is caught by the finite test below.
    const float y0 = std::clamp(low, -4.0f, 4.0f) * imageHeight, y1 = std::clamp(high, -4.0f, 4.0f) * imageHeight;
    if (!std::isfinite(y0) || !std::isfinite(y1) ||
        !bounds.Add(m, D3DXVECTOR3(0.0f, y0, 0.0f), D3DXVECTOR3(imageWidth, y1, 0.0f))) {
      DrawFullScreen(renderer);
      return;
    }
    // Two pixels more each way for the rasteriser's rounding and the half-pixel offset.
    band = bounds.Rect(2);
    // Only rows are divided; within the band the pass covers the viewport's full width.
    band.left = left;
    band.right = right;
  }
  // The empty band set at the start makes `above` empty and `below` the whole viewport, so a mask
  // with no lit texel costs one "CopyScene" pass. A band of rows 190 to 670 in a viewport of 1080
  // leaves 0 to 190 and 670 to 1080 to copy.
  const RECT above{left, top, right, band.top};
  const RECT below{left, band.bottom, right, bottom};
  // The parameters DrawFullScreen sets, then each part with its technique.
  SetFullScreenParameters(renderer);
  const auto draw = [&](const RECT& rect, const char* technique) {
    if (rect.top >= rect.bottom || rect.left >= rect.right) return;
    // Lives for this one draw, so each part is limited by its own rectangle.
    const ScissorScope held(device, &rect);
    if (held.Empty()) return;
    effect->SetTechnique(technique);
    renderer.DrawMesh(canvas, effect.Get());
  };
  draw(above, "CopyScene");
  draw(band, "MainFX");
  draw(below, "CopyScene");
  // Leaves the effect on the technique DrawFullScreen would have left set, whichever part was
  // drawn last.
  effect->SetTechnique("MainFX");
}

void DS_FX_Constructor::DrawRegion(DS_2D_Light& renderer) {
  if (!effect) return;
  SetMaskPosition(renderer);
  if (mode.value != 0) {
    SelectTechnique("MainFX");
    renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
    return;
  }
  if (QueryFlag36()) {
    // The vertices keep the scene positions UpdateQuad gave them; the translation alone moves the
    // grid, so a moving group needs no rebuild.
    D3DXMatrixTranslation(&grid.local, groupOffset.x, groupOffset.y, groupOffset.z);
    grid.world = grid.local;
  }
  SelectTechnique("Main");
  renderer.DrawIndexedMesh(grid, effect.Get());
}

// ---- DS_BrushObj ------------------------------------------------------------------------------------------

DS_BrushObj::DS_BrushObj(std::unique_ptr<DS_FX_Constructor> ownedEffect)
    : DS_ABObj(std::move(ownedEffect)), effect(static_cast<DS_FX_Constructor*>(item.get())) {}

void DS_BrushObj::Draw(DS_2D_Light& renderer) {
  // This does not test for a held HLSL effect, so a kind's Render can run without one; the shared
  // drawing operations return early in that case.
  if (effect->IsDrawn() && !effect->LeavesSceneUnchanged()) effect->Render(renderer);
}

void DS_BrushObj::Render(DS_2D_Light& renderer, int& captures) {
  // NeedsBackground also gives 1 for mode 2, hence the second test: only mode 1 ends the layer
  // here, and it must do so before Draw reads the picture.
  if (NeedsBackground() != 0 && effect->IsMode1()) renderer.EndLayer(captures, effect->CaptureOption());
  Draw(renderer);
}

int DS_BrushObj::NeedsBackground() {
  if (active == 0 || !Draws()) return 0;
  return effect->NeedsBackground() && (effect->IsMode1() || effect->IsMode2()) ? 1 : 0;
}

bool DS_BrushObj::QueryMode2() {
  // A brush that will draw nothing paints over nothing: the objects in front of it are not isolated for it.
  return Draws() && effect->IsMode2();
}

void DS_BrushObj::SetPointer(float x, float y, float z) {
  effect->SetPointer(x, y, z);
}

void DS_BrushObj::Advance(float total) {
  // Comes first so that after a change of mode the new techniques are ready before this frame is
  // drawn. `total` is a running clock, not a step; the effect works out the step itself.
  effect->RefreshEffect();
  effect->Advance(total);
}

// The numbering differs between render object and item: 13 here is 12 there, just as QueryFlag26
// asks the item's QueryFlag36.
void DS_BrushObj::Notify13(int value) {
  effect->Notify12(value);
}

bool DS_BrushObj::QueryFlag26() {
  return effect->QueryFlag36();
}
