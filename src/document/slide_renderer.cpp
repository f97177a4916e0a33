/*
 * Draws a slide's background and layers the slide's objects over it on a Direct3D 9 device.
 * Preparing makes a four-vertex quad and loads the picture onto it. When the scene so far is
 * needed, BeginRender opens a pass on off-screen targets. Composite then walks the objects from
 * back to front, and EndLayer hands each capture to an object, moving the drawing to the other
 * target and at last to the screen, which ends the pass. The flags, layerTexture and the handover
 * record are shared by these steps, so their order matters. The drawing services below them read
 * the same flags to choose the blending.
 */
#include "document/slide_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/archive.h"
#include "core/class_registry.h"
#include "document/mesh_part.h"
#include "document/render_object.h"
#include "document/sprite_array.h"
#include "document/wrap_drawable.h"
#include "platform/device/vertex_formats.h"
#include "platform/device/write_count.h"
#include "platform/image/d3dx_image.h"
#include "render/buffer_lock.h"
#include "render/context_slots.h"
#include "render/d3d_helpers.h"
#include "render/empty_draws.h"
#include "render/losable.h"
#include "render/render_context.h"

namespace {

// Pushes onto a saved-view stack, which stops at its maximum size as the original's lists do.
template <class T>
void PushChecked(std::vector<T>& stack, const T& value) {
  if (stack.size() >= stack.max_size()) throw std::length_error("list too long");
  stack.push_back(value);
}

// The context's fit mode wins over the renderer's own; `fallback` counts only while no context is
// current.
int CurrentFitMode(int fallback) {
  const DS_RenderContext* context = CurrentRenderContext();
  return context != nullptr ? context->fitMode : fallback;
}

// Clears colour only, leaving depth and stencil alone. With no rectangles given, Clear covers the
// current viewport, so a narrowed viewport narrows this too.
void ClearTarget(IDirect3DDevice9* device, D3DCOLOR color) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
}

// The pixels of a `width` x `height` target that a canvas of `w` x `h` can reach, rounded outwards, the canvas
// taken through `m` (world x view x projection) onto viewport `v`. False when the canvas does not map onto the
// viewport as an upright rectangle, or reaches every pixel.
bool CanvasPixelBounds(const D3DXMATRIX& m, const D3DVIEWPORT9& v, float w, float h, uint32_t width,
                       uint32_t height, RECT* out) {
  // Bit 0 of the index picks x and bit 1 picks y, so the corners are 0 (0, 0), 1 (w, 0), 2 (0, h)
  // and 3 (w, h). The comparisons below rely on this order.
  float x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    const D3DXVECTOR3 p((i & 1) ? w : 0.0f, (i & 2) ? h : 0.0f, 0.0f);
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &p, &m);
    // Written as a negated test so that a NaN fails it as well. A corner at or behind the eye has
    // no usable position after the division by w.
    if (!(clip.w > 1e-6f)) return false;
    // Maps -1..1 onto the viewport: with X 0 and Width 1920, a clip.x / clip.w of 0.5 gives 1.5 *
    // 0.5 * 1920 = 1440. The next line turns y over, as clip space points up and pixels count
    // down.
    x[i] = static_cast<float>(v.X) + (clip.x / clip.w + 1.0f) * 0.5f * static_cast<float>(v.Width);
    y[i] = static_cast<float>(v.Y) + (1.0f - clip.y / clip.w) * 0.5f * static_cast<float>(v.Height);
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
  }
  // Corners 0 and 2 must share one edge, 1 and 3 the other, and likewise for the rows, compared
  // exactly. Rotation, skew or a tilt in perspective is refused; a mirrored canvas passes, because
  // the bounds below take the smaller and larger value.
  if (x[0] != x[2] || x[1] != x[3] || y[0] != y[1] || y[2] != y[3]) return false;
  // Within the viewport, which holds every draw already.
  const float left = std::max(std::floor(std::min(x[0], x[1])), static_cast<float>(v.X));
  const float top = std::max(std::floor(std::min(y[0], y[2])), static_cast<float>(v.Y));
  const float right = std::min(std::ceil(std::max(x[0], x[1])), static_cast<float>(v.X + v.Width));
  const float bottom = std::min(std::ceil(std::max(y[0], y[2])), static_cast<float>(v.Y + v.Height));
  if (!(left < right && top < bottom)) return false;
  *out =
      RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
  // A canvas on columns 240 to 1680 of a 1920 x 1080 target leaves pixels outside it, so the
  // answer is true. One that reaches all four edges gives false although `out` is filled by then,
  // and the caller needs no clip.
  return out->left > 0 || out->top > 0 || out->right < static_cast<LONG>(width) ||
         out->bottom < static_cast<LONG>(height);
}

}  // namespace

// True when a draw of alpha 0 leaves the target as it is under the device's states: colours blended by source
// alpha over the target (the sum, with separate alpha blending off), no depth or stencil written, the colours
// those of the fixed-function stages (no program of an effect set).
bool BlendKeepsTargetUnder(IDirect3DDevice9& device) {
  const auto state = [&device](D3DRENDERSTATETYPE type) {
    DWORD value = 0;
    device.GetRenderState(type, &value);
    return value;
  };
  // With alpha 0 this blend gives source * 0 + target * (1 - 0), which is the target itself. Depth
  // passes if either the test or the writing is off, since neither case changes the depth buffer.
  return state(D3DRS_ALPHABLENDENABLE) != FALSE && state(D3DRS_SRCBLEND) == D3DBLEND_SRCALPHA &&
         state(D3DRS_DESTBLEND) == D3DBLEND_INVSRCALPHA && state(D3DRS_BLENDOP) == D3DBLENDOP_ADD &&
         state(D3DRS_SEPARATEALPHABLENDENABLE) == FALSE &&
         (state(D3DRS_ZENABLE) == D3DZB_FALSE || state(D3DRS_ZWRITEENABLE) == FALSE) &&
         state(D3DRS_STENCILENABLE) == FALSE && device.GetShaderProgram() == nullptr;
}

// Wider than BlendKeepsTargetUnder: it also accepts a destination factor of one and reversed
// subtraction, as target * 1 - source * 0 is still the target. It does not ask whether a program
// is set, so the answer holds only for pixels whose final alpha really comes out as 0.
bool ZeroAlphaKeepsTarget(IDirect3DDevice9& device) {
  const auto state = [&device](D3DRENDERSTATETYPE type) {
    DWORD value = 0;
    device.GetRenderState(type, &value);
    return value;
  };
  const DWORD dest = state(D3DRS_DESTBLEND), op = state(D3DRS_BLENDOP);
  return state(D3DRS_ALPHABLENDENABLE) != FALSE && state(D3DRS_SRCBLEND) == D3DBLEND_SRCALPHA &&
         (dest == D3DBLEND_INVSRCALPHA || dest == D3DBLEND_ONE) &&
         (op == D3DBLENDOP_ADD || op == D3DBLENDOP_REVSUBTRACT) &&
         state(D3DRS_SEPARATEALPHABLENDENABLE) == FALSE &&
         (state(D3DRS_ZENABLE) == D3DZB_FALSE || state(D3DRS_ZWRITEENABLE) == FALSE) &&
         state(D3DRS_STENCILENABLE) == FALSE;
}

// Draws only the listed runs of a batch in which a quad is two triangles and six indices. A run
// with first 3 and count 2 starts at index 18 and draws 4 triangles. A run that reaches past the
// batch is cut to it, and the first run that starts past it ends the loop, so the runs have to be
// in ascending order.
void DrawQuadRuns(IDirect3DDevice9& device, D3DPRIMITIVETYPE type, UINT vertices, UINT primitives,
                  const QuadRuns& lit) {
  const UINT quads = primitives / 2;
  for (const QuadRuns::Run& run : lit.runs) {
    if (run.first >= quads) break;
    const UINT count = std::min(run.count, quads - run.first);
    device.DrawIndexedPrimitive(type, 0, 0, vertices, 6 * run.first, 2 * count);
  }
}

DS_2D_Light::DS_2D_Light() {
  // Ties UpdateCamera to the image link, so that a change of the link loads the new picture and
  // fits the view to its size.
  callbacks.Connect(this, &DS_2D_Light::UpdateCamera, imageLink);
}

DS_2D_Light::~DS_2D_Light() = default;

// ---- Views ------------------------------------------------------------------------------------------

void DS_2D_Light::PushView(uint32_t width, uint32_t height, int viewFitMode) {
  // Saves the fit mode in force, the view quad and the lock together, one entry on each stack,
  // because PopView takes one from each. The lock set afterwards keeps UpdateView from replacing
  // the pushed quad while this view is on top.
  PushChecked(fitStack, CurrentFitMode(fitMode));
  PushChecked(viewStack, viewQuad);
  PushChecked(lockStack, viewLocked);
  viewLocked = 1;
  viewQuad = RectQuad(static_cast<float>(width), static_cast<float>(height));
  camera.ApplyView(viewQuad, imageInfo, viewFitMode, 1);
}

void DS_2D_Light::PopView() {
  // The document pops the outgoing renderer's view at every slide switch, pushed or not: with
  // nothing saved the view stays as it is.
  if (viewStack.empty() || fitStack.empty() || lockStack.empty()) return;
  viewQuad = viewStack.back();
  // The saved fit mode only goes to the camera; neither fitMode nor the context's mode is written
  // back.
  const int restoredFit = fitStack.back();
  viewLocked = lockStack.back();
  viewStack.pop_back();
  fitStack.pop_back();
  lockStack.pop_back();
  camera.ApplyView(viewQuad, imageInfo, restoredFit, viewLocked);
}

DS_SceneFit& DS_2D_Light::UpdateView(const QuadCorners& quad) {
  // While a pushed view holds the lock the given quad is ignored, yet the camera and the scene fit
  // are still brought up to date from the quad in force.
  if (viewLocked == 0) viewQuad = quad;
  camera.ApplyView(viewQuad, imageInfo, CurrentFitMode(fitMode), viewLocked);

  DS_SceneFit& fit = GetCurrentSceneFit();
  // Width runs from corner 0 to corner 3 and height from corner 1 to corner 2. A view 960 wide on
  // a back buffer 1920 wide gives an xScale of 2; an empty view gives 1 rather than a division by
  // zero.
  const float w = viewQuad.c[3].x - viewQuad.c[0].x;
  const float h = viewQuad.c[2].y - viewQuad.c[1].y;
  fit.xScale = w > 0.0f ? static_cast<float>(BackBufferWidth) / w : 1.0f;
  fit.yScale = h > 0.0f ? static_cast<float>(BackBufferHeight) / h : 1.0f;
  fit.fitted = FitQuadCorners(static_cast<float>(imageInfo.width), static_cast<float>(imageInfo.height), w, h);
  fit.fitted.ScaleToBackBuffer(w, h);
  fit.imageWidth = imageInfo.width;
  fit.imageHeight = imageInfo.height;
  return fit;
}

// Applies the new mode unlocked, then has UpdateView refresh the scene fit from the quad already
// held. With a context current, UpdateView takes the context's mode, not the one given here.
void DS_2D_Light::ApplyCamera(int newFitMode) {
  fitMode = newFitMode;
  camera.ApplyView(viewQuad, imageInfo, newFitMode, 0);
  UpdateView(viewQuad);
}

// Switches the camera and answers whether it was on before; only the value 1 counts as on. The
// camera is put at rest before the view is applied, so the view starts from the resting position
// and not from where a movement had got to.
bool DS_2D_Light::EnableCamera(int flag) {
  const bool wasEnabled = camera.enabled.value == 1;
  camera.enabled.SetValue(flag);
  camera.PutAtRest();
  camera.ApplyView(viewQuad, imageInfo, CurrentFitMode(fitMode), 0);
  return wasEnabled;
}

void DS_2D_Light::UpdateCamera() {
  // The order matters: loading fills in the picture's width and height, the canvas takes its size
  // from them, and the view is then fitted to that canvas.
  LoadBackground();
  camera.SetCanvasSize(imageInfo.width, imageInfo.height);
  UpdateView(viewQuad);
}

// ---- Life cycle ---------------------------------------------------------------------------------------

void DS_2D_Light::LoadBackground() {
  // The scale outlives a reload; everything else starts afresh. With no current document the size
  // stays 0 x 0, so all four corners fall on the origin and there is no texture to draw.
  const float previousScale = imageInfo.scale;
  imageInfo = DS_ImageInfo{};
  imageInfo.scale = previousScale;
  if (DS_DocResManager* document = CurrentDocument()) {
    const LoadedImage image = document->GetImage(imageLink, D3DX_DEFAULT);
    imageInfo.texture = TextureRef(image.CurrentFrame());
    imageInfo.width = image.imageWidth;
    imageInfo.height = image.imageHeight;
  }
  const float w = static_cast<float>(imageInfo.width), h = static_cast<float>(imageInfo.height);
  // Triangle-strip order: bottom left, top left, bottom right, top right. It must match kTexCoords
  // in PreparePart, because only the positions are written here and the texture coordinates stay
  // from the preparation.
  const float positions[4][2] = {{0.0f, h}, {0.0f, 0.0f}, {w, h}, {w, 0.0f}};
  VertexLock locked(imageQuad);
  // With any other stride, writing GridVertex values would run across the boundaries of the
  // vertices held, so the buffer is left alone.
  if (locked.Layout().stride != sizeof(GridVertex)) return;
  for (int i = 0; i < locked.Count(4); ++i) {
    GridVertex* vertex = locked.As<GridVertex>(i);
    vertex->x = positions[i][0];
    vertex->y = positions[i][1];
    vertex->z = 0.0f;
  }
}

// Prepares everything in one go by asking for parts 0, 1, 2 and so on until PreparePart answers
// false.
void DS_2D_Light::Prepare() {
  for (int part = 0; PreparePart(part); ++part) {
  }
}

bool DS_2D_Light::PreparePart(int part) {
  // A true answer means that this part was done and the next may be asked for; false means that
  // there is no such part. Here all the work is in part 0, so Prepare stops at part 1.
  if (part != 0) return false;
  imageQuad.CreateVertexBuffer(4);
  imageQuad.primType = D3DPT_TRIANGLESTRIP;
  imageQuad.primCount = 2;
  {
    static constexpr float kTexCoords[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    VertexLock locked(imageQuad);
    if (locked.Layout().stride == sizeof(GridVertex)) {
      for (int i = 0; i < locked.Count(4); ++i)
        *locked.As<GridVertex>(i) = {0.0f, 0.0f, 0.0f, kTexCoords[i][0], kTexCoords[i][1]};
    }
  }
  // Comes after the buffer is made, because loading writes the picture's corner positions into it.
  LoadBackground();
  if (DS_RenderContext* context = CurrentRenderContext()) {
    // The border quads belong to the context, not to this renderer. They start as empty rectangles
    // in opaque black.
    for (DrawRecord& band : context->borders) band.InitWorldColorQuad(RectF{}, 0xFF000000);
  }
  return true;
}

void DS_2D_Light::OnResetDevice() {
  // A Direct3D 9 reset puts render states back to their defaults, so the base states are set again
  // before anything is drawn.
  SetDrawStates();
  if (DS_DocResManager* document = CurrentDocument()) document->OnResetDevice();
  // Tries the largest targets first and settles for the first size that can be made. With a count
  // of 2 and a 1920 x 1080 back buffer it tries 3840 x 2160, then 1920 x 1080. If none succeeds
  // HasTargets is false and BeginRender opens no pass.
  for (int k = RenderTargetScaleCount; k >= 1; --k) {
    if (targets.Resize(static_cast<uint32_t>(k) * BackBufferWidth, static_cast<uint32_t>(k) * BackBufferHeight))
      break;
  }
}

void DS_2D_Light::SetDrawStates() {
  // The base states other draws start from. Colour at stage 0 comes from the texture alone; the
  // diffuse colour is already the second argument, so switching the operation to modulate brings
  // it in. ALPHABLENDENABLE is not touched here, so a draw that blends switches it on itself.
  if (IDirect3DDevice9* device = CurrentDevice()) {
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
}

void DS_2D_Light::ReloadBackground() {
  LoadBackground();
}

void DS_2D_Light::OnLostDevice() {
  // Comes first, while the record still names the target whose draw clip has to be lifted. The
  // saved views go along with the targets, and passOpen_ is cleared so that a later SelectTarget
  // does not try to end a pass that is gone.
  ForgetHandover();
  targets.Release();
  screenDepth.Reset();
  savedDepth.Reset();
  layerTexture.Reset();
  viewStack.clear();
  fitStack.clear();
  lockStack.clear();
  passOpen_ = false;
}

// Gives up the targets, the screen's depth surface and the layer. Unlike OnLostDevice it leaves
// the saved views, savedDepth and passOpen_ as they are.
void DS_2D_Light::ReleaseTargets() {
  ForgetHandover();
  targets.Discard();
  screenDepth.Reset();
  layerTexture.Reset();
}

void DS_2D_Light::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // Fields were added by version: version 1 has neither, version 2 brings the image link, version
  // 3 the camera, which is a record with its own header and version. The camera is read into a
  // separate object and only its settings are copied over. If its header cannot be read, the
  // camera keeps what it had.
  if (version >= 2) ReadImageFileLink(archive, imageLink);
  if (version >= 3) {
    qvk_string name;
    uint32_t cameraVersion = 0;
    if (archive.ReadClassHeader(name, cameraVersion)) {
      DSM_Camera read;
      read.Read(archive, cameraVersion);
      camera.CopySettingsFrom(read);
    }
  }
}

// ---- Frame ----------------------------------------------------------------------------------------------

void DS_2D_Light::SetNodeTransforms(const TransformNode& node) {
  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  if (device == nullptr || context == nullptr) return;
  device->SetTransform(D3DTS_VIEW, &context->viewToScreen);
  device->SetTransform(D3DTS_PROJECTION, &context->projection);
  // The world matrix goes through the context rather than straight to the device, so that the
  // parallax shift Composite sets for an object takes part in it.
  context->SetWorldTransform(node.world);
}

void DS_2D_Light::DrawImageQuad(IDirect3DTexture9* texture) {
  IDirect3DDevice9* device = CurrentDevice();
  // The buffer exists only after PreparePart; before that nothing is drawn. Transforms, blending
  // and texture stages are the caller's, which lets Render and CopyOverCanvas share this draw.
  if (device == nullptr || !imageQuad.vb) return;
  device->SetTexture(0, texture);
  device->SetFVF(GridVertex::kFvf);
  device->SetStreamSource(0, imageQuad.vb.Get(), 0, sizeof(GridVertex));
  device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(imageQuad.primType), 0,
                        static_cast<UINT>(imageQuad.primCount));
}

void DS_2D_Light::Render(int) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  // Drops the shift left from an earlier object, so that the background lies exactly on the
  // canvas.
  if (DS_RenderContext* context = CurrentRenderContext()) D3DXMatrixIdentity(&context->parallaxMatrix);
  SetNodeTransforms(imageQuad);
  ClearTarget(device, 0xFF000000);
  // A background that could not be loaded leaves the cleared target.
  if (imageInfo.texture) DrawImageQuad(imageInfo.texture.Get());
}

void DS_2D_Light::DrawBorders(int) {
  if (DS_RenderContext* context = CurrentRenderContext()) context->DrawBorderQuads();
}

bool DS_2D_Light::HasTargets() const {
  // Both targets the pass alternates between, the spare that holds a parked scene and the current
  // texture must exist; a partial set counts as none.
  return targets.Current() != nullptr && targets.Target(0) != nullptr && targets.Target(1) != nullptr &&
         targets.Target(RenderTargetSet::kSpare) != nullptr;
}

void DS_2D_Light::BeginRender() {
  // Notes the mode in force, because SelectTarget fits the screen view with this field when the
  // pass ends.
  fitMode = CurrentFitMode(fitMode);
  // Without targets (none could be made) there is no pass: the objects draw on the screen.
  if (CurrentDevice() == nullptr || !HasTargets()) return;
  // Taken before the targets are bound and the camera changes, as it records the screen's matrices
  // and viewport. passView_ below is its counterpart for the pass and is taken once both have
  // changed.
  screenView_ = CurrentCanvasView();
  targets.BeginRender();
  passOpen_ = true;
  // Only viewStack gets an entry here, not the fit or lock stack. SelectTarget has to take it off
  // again before PopView is used, or the three stacks would no longer match.
  PushChecked(viewStack, viewQuad);
  viewQuad = RectQuad(static_cast<float>(targets.width), static_cast<float>(targets.height));
  camera.ApplyView(viewQuad, imageInfo, DS_RenderContext::kDirect, 0);
  passView_ = CurrentCanvasView();
}

TextureRef* DS_2D_Light::FlipTarget(bool clear) {
  IDirect3DDevice9* device = CurrentDevice();
  if (!passOpen_ || device == nullptr || !HasTargets()) return std::addressof(targets.current);
  // Alternates between targets 0 and 1. The scene drawn so far stays in the one left behind, so a
  // caller that wants it copies targets.current before the flip, as EndLayer does. The returned
  // pointer names the target now drawn to.
  const int other = (targets.index + 1) % 2;
  targets.SelectTarget(other);
  if (clear) ClearTarget(device, 0x00000000);
  return std::addressof(targets.targets[other]);
}

TextureRef* DS_2D_Light::SelectTarget(bool clear) {
  // With no pass open there is nothing to end: the screen stays the target, uncleared.
  if (!passOpen_) return std::addressof(targets.current);
  // Ends the pass and puts back the view BeginRender saved, so that drawing goes on in screen
  // coordinates. The caller gets the texture holding what the pass drew.
  targets.EndRender(clear);
  passOpen_ = false;
  if (!viewStack.empty()) {
    viewQuad = viewStack.back();
    viewStack.pop_back();
  }
  camera.ApplyView(viewQuad, imageInfo, fitMode, 0);
  return std::addressof(targets.current);
}

void DS_2D_Light::SyncLayerCoverage() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  // The bound target is named for alpha coverage only while a layer is open or a capture has been
  // handed over inside a pass; otherwise the null surface takes the naming back. It depends on
  // both the flags and the bound target, so it has to run again after either changes.
  SurfaceRef bound;
  if (passOpen_ && (flags & (kLayerOpen | kCaptureHanded)) != 0) device->GetRenderTarget(0, &bound);
  platform::SetAlphaCoverageTarget(*device, bound.Get());
}

void DS_2D_Light::EndLayerForReplace(int& captures) {
  // For an object that will cover the whole canvas itself: the mark spares EndLayer the copy of
  // the scene behind it, which would only be painted over.
  canvasReplaced_ = true;
  EndLayer(captures, false);
  canvasReplaced_ = false;
}

void DS_2D_Light::EndLayerToFill(int& captures) {
  // For an object that will fill the canvas but still wants the scene as its layer: only the area
  // around the canvas is cleared on the next target instead of all of it. The mark has effect only
  // together with keep, which is why true is passed.
  canvasFilled_ = true;
  EndLayer(captures, true);
  canvasFilled_ = false;
}

void DS_2D_Light::ClearOutsideCanvas(D3DCOLOR colour) {
  IDirect3DDevice9* device = CurrentDevice();
  const DS_RenderContext* context = CurrentRenderContext();
  if (device == nullptr) return;
  D3DVIEWPORT9 v{};
  RECT inside{};
  bool upright = context != nullptr && SUCCEEDED(device->GetViewport(&v));
  if (upright) {
    D3DXMATRIX m;
    context->GetWorldViewProjection(&m, imageQuad.world);
    const float w = static_cast<float>(imageInfo.width), h = static_cast<float>(imageInfo.height);
    // The canvas corners in pixels, (0, 0), (w, 0), (0, h), (w, h).
    float x[4], y[4];
    // A corner that fails turns `upright` off and ends the loop. Its coordinates are still
    // computed, but nothing uses them.
    for (int i = 0; i < 4 && upright; ++i) {
      const D3DXVECTOR3 p((i & 1) ? w : 0.0f, (i & 2) ? h : 0.0f, 0.0f);
      D3DXVECTOR4 clip;
      D3DXVec3Transform(&clip, &p, &m);
      upright = clip.w > 1e-6f;
      x[i] = static_cast<float>(v.X) + (clip.x / clip.w + 1.0f) * 0.5f * static_cast<float>(v.Width);
      y[i] = static_cast<float>(v.Y) + (1.0f - clip.y / clip.w) * 0.5f * static_cast<float>(v.Height);
      upright = upright && std::isfinite(x[i]) && std::isfinite(y[i]);
    }
    upright = upright && x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3];
    if (upright) {
      const float left = std::min(x[0], x[1]), right = std::max(x[0], x[1]);
      const float top = std::min(y[0], y[2]), bottom = std::max(y[0], y[2]);
      const auto clampTo = [](float value, LONG low, LONG high) {
        // Clamping comes before the conversion, because turning a float too large for a LONG into
        // one is undefined.
        return static_cast<LONG>(std::clamp(value, static_cast<float>(low), static_cast<float>(high)));
      };
      const LONG vx = static_cast<LONG>(v.X), vy = static_cast<LONG>(v.Y);
      const LONG vr = vx + static_cast<LONG>(v.Width), vb = vy + static_cast<LONG>(v.Height);
      // The uncleared middle is drawn in by at least a pixel on each side, so that the canvas's
      // edge pixels are cleared too. A canvas on columns 240 to 1680 and rows 0 to 1080 of a 1920
      // x 1080 viewport keeps columns 241 to 1679 and rows 1 to 1079. The four bands around that
      // rectangle do not overlap.
      inside = {clampTo(std::ceil(left) + 1.0f, vx, vr), clampTo(std::ceil(top) + 1.0f, vy, vb),
                clampTo(std::floor(right) - 1.0f, vx, vr), clampTo(std::floor(bottom) - 1.0f, vy, vb)};
      upright = inside.left < inside.right && inside.top < inside.bottom;
      if (upright) {
        const D3DRECT bands[4] = {{vx, vy, vr, inside.top},
                                  {vx, inside.bottom, vr, vb},
                                  {vx, inside.top, inside.left, inside.bottom},
                                  {inside.right, inside.top, vr, inside.bottom}};
        D3DRECT kept[4];
        DWORD count = 0;
        for (const D3DRECT& band : bands) {
          // A canvas that reaches well past an edge leaves that band empty. If no band is left the
          // call is skipped, as a count of 0 is how Clear is asked for the whole viewport.
          if (band.x1 < band.x2 && band.y1 < band.y2) kept[count++] = band;
        }
        if (count > 0) device->Clear(count, kept, D3DCLEAR_TARGET, colour, 1.0f, 0);
        return;
      }
    }
  }
  // Reached when the canvas is tilted, too small to leave a middle, or cannot be placed. Clearing
  // everything is right there too and only costs more.
  ClearTarget(device, colour);
}

void DS_2D_Light::EndLayer(int& captures, bool keep) {
  // Both marks are taken and reset at once, so that they count for this call alone.
  const bool replaced = std::exchange(canvasReplaced_, false);
  const bool filled = std::exchange(canvasFilled_, false) && keep;
  // A capture the object took before and left unwritten gets its scene first: the next target is made
  // from it.
  SettleHandover();
  --captures;
  // Without keep the object draws over what belongs behind it: the picture parked behind an isolated
  // layer, else the whole scene drawn so far (of which the background that Composite holds as the layer
  // is only a part).
  const TextureRef previous = layerTexture;
  // `captures` counts the hand-overs still to come. Starting from 2, the first call leaves 1 and
  // flips to the other target; the second leaves 0, ends the pass and puts the object on the
  // screen.
  if (captures < 1) {
    if (passOpen_) {
      layerTexture = *SelectTarget(true);
      SyncLayerCoverage();  // back on the screen, whose alpha is never written
      if (keep) {
        // With keep the object is expected to draw the scene from layerTexture itself. The record
        // lets SettleHandover copy the scene in if the object draws nothing.
        RecordHandover(layerTexture);
      } else if (!replaced) {
        CopyOverCanvas(layerParked_ ? previous.Get() : layerTexture.Get(), SlideCanvasView());
      }
    }
  } else if (passOpen_ && HasTargets()) {
    // A copy of the reference, taken before the flip changes which target is current.
    const TextureRef drawn = targets.current;
    FlipTarget(keep && !filled);
    if (filled) ClearOutsideCanvas(0x00000000);
    layerTexture = drawn;
    if (keep) {
      RecordHandover(drawn);
    } else if (!replaced) {
      CopyOverCanvas(layerParked_ ? previous.Get() : drawn.Get(), SlideCanvasView());
    }
  }
  layerParked_ = false;
  if (keep) {
    // While this flag stands, ApplyFlagBlending writes the object's pixels unblended onto the
    // cleared target. Without keep the target already holds the scene behind the object, so the
    // layer flag is taken off and the object blends as usual.
    flags |= kCaptureHanded;
  } else {
    flags &= ~kLayerOpen;
  }
  SyncLayerCoverage();
}

void DS_2D_Light::RecordHandover(const TextureRef& scene) {
  ForgetHandover();
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || !scene || FAILED(device->GetRenderTarget(0, &handover_.target))) return;
  // Taken once the target is bound and cleared, so that only what the object draws from here on
  // counts as drawing. `scene` keeps the picture referenced until the handover is settled.
  handover_.mark = platform::RenderTargetDrawMark(handover_.target.Get());
  handover_.scene = scene;
  handover_.view = SlideCanvasView();
  // The object's draws are held to the canvas on its target: what it draws around the canvas (the letterbox
  // bands, which the borders cover) neither shows nor counts as its drawing.
  D3DSURFACE_DESC desc{};
  RECT canvas{};
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, &handover_.view.world, &handover_.view.view);
  D3DXMatrixMultiply(&m, &m, &handover_.view.projection);
  // Where the canvas covers the whole target, or is not upright on it, no clip is set and the
  // object may draw anywhere.
  if (SUCCEEDED(handover_.target->GetDesc(&desc)) &&
      CanvasPixelBounds(m, handover_.view.viewport, static_cast<float>(imageInfo.width),
                        static_cast<float>(imageInfo.height), desc.Width, desc.Height, &canvas)) {
    platform::SetDrawClip(*device, handover_.target.Get(), &canvas);
  }
}

void DS_2D_Light::ForgetHandover() {
  // The clip is lifted before the record is emptied, since the record is what names the clipped
  // target.
  if (handover_.target) {
    if (IDirect3DDevice9* device = CurrentDevice())
      platform::SetDrawClip(*device, handover_.target.Get(), nullptr);
  }
  handover_ = Handover{};
}

void DS_2D_Light::SettleHandover() {
  // Works on a copy, because forgetting the record first lifts the clip from the target and makes
  // a second call do nothing. The copy keeps the target and the scene referenced meanwhile.
  const Handover handed = handover_;
  ForgetHandover();
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || !handed.target || platform::RenderTargetDrawnSince(handed.target.Get(), handed.mark))
    return;
  // The object drew nothing on its target: the scene goes there as it was handed. An object that left
  // another target bound gets it back afterwards.
  SurfaceRef bound;
  device->GetRenderTarget(0, &bound);
  D3DVIEWPORT9 viewport{};
  const bool elsewhere = bound.Get() != handed.target.Get();
  if (elsewhere) {
    // SetRenderTarget resets the viewport to the whole of the new target, so the object's own is
    // read first and set again after its target is back.
    device->GetViewport(&viewport);
    device->SetRenderTarget(0, handed.target.Get());
  }
  CopyOverCanvas(handed.scene.Get(), handed.view);
  if (elsewhere) {
    device->SetRenderTarget(0, bound.Get());
    device->SetViewport(&viewport);
  }
}

DS_2D_Light::CanvasView DS_2D_Light::CurrentCanvasView() const {
  CanvasView view;
  D3DXMatrixIdentity(&view.world);
  D3DXMatrixIdentity(&view.view);
  D3DXMatrixIdentity(&view.projection);
  if (DS_RenderContext* context = CurrentRenderContext()) {
    // The parallax shift is set aside while the world matrix is computed, so that the view
    // describes the canvas and not the object being drawn. It is put back at once, as that object
    // may still have draws to come.
    const D3DXMATRIX parallax = context->parallaxMatrix;
    D3DXMatrixIdentity(&context->parallaxMatrix);
    view.world = context->WorldTransform(imageQuad.world);
    context->parallaxMatrix = parallax;
    view.view = context->viewToScreen;
    view.projection = context->projection;
  }
  if (IDirect3DDevice9* device = CurrentDevice()) device->GetViewport(&view.viewport);
  return view;
}

void DS_2D_Light::CopyOverCanvas(IDirect3DTexture9* texture, const CanvasView& view) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || texture == nullptr) return;
  // The fixed-function copy: stage 0 passes the texture through, nothing blended, culled or tested.
  struct Saved {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  // Each value is first the state the copy wants; the loop swaps it for the state found, so the
  // same table restores everything at the end.
  Saved states[] = {{D3DRS_ALPHABLENDENABLE, FALSE},
                    {D3DRS_CULLMODE, D3DCULL_NONE},
                    {D3DRS_ZENABLE, FALSE},
                    {D3DRS_ALPHATESTENABLE, FALSE},
                    {D3DRS_STENCILENABLE, FALSE}};
  for (Saved& saved : states) {
    DWORD wanted = saved.value;
    device->GetRenderState(saved.state, &saved.value);
    device->SetRenderState(saved.state, wanted);
  }
  DWORD colourOp = 0, colourArg = 0, transform = 0;
  device->GetTextureStageState(0, D3DTSS_COLOROP, &colourOp);
  device->GetTextureStageState(0, D3DTSS_COLORARG1, &colourArg);
  device->GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &transform);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  platform::ShaderProgram* program = device->GetShaderProgram();
  device->SetShaderProgram(nullptr);
  D3DVIEWPORT9 viewport{};
  device->GetViewport(&viewport);
  device->SetViewport(&view.viewport);
  // The transforms, like the texture, vertex format and stream that DrawImageQuad binds, are not
  // restored. A draw after the copy has to set its own.
  device->SetTransform(D3DTS_WORLD, &view.world);
  device->SetTransform(D3DTS_VIEW, &view.view);
  device->SetTransform(D3DTS_PROJECTION, &view.projection);
  DrawImageQuad(texture);
  device->SetViewport(&viewport);
  device->SetShaderProgram(program);
  device->SetTextureStageState(0, D3DTSS_COLOROP, colourOp);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, colourArg);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, transform);
  for (const Saved& saved : states) device->SetRenderState(saved.state, saved.value);
}

bool DS_2D_Light::BeginDepth() {
  // Binds a depth surface of the bound target's size and remembers the one it replaces for
  // EndDepth. A false answer means that no depth surface of this renderer was bound.
  savedDepth.Reset();
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return false;
  SurfaceRef target;
  D3DSURFACE_DESC desc;
  if (FAILED(device->GetRenderTarget(0, &target)) || FAILED(target->GetDesc(&desc))) return false;
  device->GetDepthStencilSurface(&savedDepth);
  // The pass targets bring their own depth surface. Any other target, the screen included, uses
  // screenDepth, which is kept between calls and made again only when the size differs.
  if (passOpen_ && desc.Width == targets.width && desc.Height == targets.height) return targets.BindDepth();
  D3DSURFACE_DESC held;
  if (screenDepth &&
      (FAILED(screenDepth->GetDesc(&held)) || held.Width != desc.Width || held.Height != desc.Height))
    screenDepth.Reset();
  if (!screenDepth) screenDepth = CreateDepthSurface(desc.Width, desc.Height);
  return screenDepth && SUCCEEDED(device->SetDepthStencilSurface(screenDepth.Get()));
}

void DS_2D_Light::EndDepth() {
  // If nothing was bound before, savedDepth is null and this unbinds the depth surface.
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetDepthStencilSurface(savedDepth.Get());
  savedDepth.Reset();
}

void DS_2D_Light::Composite(RenderObjectList& objects, int captures) {
  layerTexture = GetTargetTexture();
  layerParked_ = false;
  ForgetHandover();
  // The list's storage is taken from the last frame and given back at the end, so that a steady
  // scene does not allocate for each frame.
  RenderObjectList drawList = std::move(drawScratch_);
  drawList.clear();
  for (const DS_SafePtr<DS_ABObj>& object : objects) {
    // A group that hands over its members is drawn through them and gets no entry of its own.
    if (object && !object->CollectGroupMembers(drawList)) drawList.push_back(object);
  }

  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  flags = 0;
  bool layerOpen = false;
  int count = captures;
  // The last entry lies furthest back and entry 0 in front, so the walk goes downwards, and "next"
  // means a smaller index.
  for (int i = static_cast<int>(drawList.size()) - 1; i >= 0; --i) {
    DS_ABObj* entry = drawList[static_cast<size_t>(i)].Get();
    if (entry == nullptr) continue;
    // The nearest entry in front of this one that will draw or does not paint over the layer.
    DS_ABObj* next = nullptr;
    for (int j = i - 1; j >= 0 && next == nullptr; --j) {
      DS_ABObj* candidate = drawList[static_cast<size_t>(j)].Get();
      if (candidate != nullptr && (candidate->active != 0 || !candidate->QueryMode2())) next = candidate;
    }
    // Take a list of A, which paints over, then B and C, which do not. C sees B next and draws
    // straight onto the scene. B sees A next, so it is isolated on a cleared target if it needs no
    // background. A has nothing in front, so the open layer is closed before A draws.
    const bool following = next != nullptr && next->QueryMode2();
    const bool paintsOver = entry->QueryMode2();
    const int needs = entry->NeedsBackground();

    if (needs == 0 && following && !paintsOver) {
      // Isolate this object on a cleared target for the one that paints over it; the scene so far
      // waits in the spare. Only inside a pass with targets: on the screen there is nothing to park.
      if (passOpen_ && HasTargets()) {
        targets.Flip(true);
        flags |= kLayerOpen;
        layerOpen = true;
      }
    } else if (layerOpen && !following && paintsOver) {
      const int slot = targets.Flip(false);
      layerTexture = targets.targets[static_cast<size_t>(slot)];
      // Tells EndLayer that layerTexture, not the scene just drawn, is what belongs behind the
      // object.
      layerParked_ = true;
      flags &= ~kLayerOpen;
      layerOpen = false;
    }
    SyncLayerCoverage();

    const int before = count;
    if (entry->active != 0) {
      if (paintsOver) {
        EndLayer(count, following);
        // The object behind this one left its colours already multiplied by alpha; from here the
        // flag applies to this object's draws, until it is removed after Render.
        if (flags & kPremultiplyPending) flags |= kPremultiplied;
      }
      if (context != nullptr) {
        const float p = ParallaxFactor(entry->item ? entry->item->depth.value : 100u);
        // The offset follows the object's depth, with 100 standing in for an object without an
        // item. It is set just before Render because the object's draws read it through
        // SetNodeTransforms.
        D3DXMatrixTranslation(&context->parallaxMatrix, p * context->cameraOffsetX, p * context->cameraOffsetY,
                              p * context->cameraOffsetZ);
      }
      entry->Render(*this, count);
      if (following && (paintsOver || entry->QueryFlag5())) {
        flags |= kPremultiplyPending;
      } else {
        flags &= ~kPremultiplyPending;
      }
      flags &= ~(kCaptureHanded | kPremultiplied);
      SyncLayerCoverage();
    }
    // The captures the object announced and did not take end here, each as if the object had drawn its
    // scene unchanged; then the last target it was handed gets its scene when it stayed unwritten.
    for (int missing = needs - (before - count); missing > 0; --missing) EndLayer(count, true);
    SettleHandover();
    flags &= ~kCaptureHanded;
    if (!following) {
      layerTexture = GetTargetTexture();
      layerParked_ = false;
    }
    if (device != nullptr) {
      // Objects may leave other blend factors behind; the next one starts from the base pair
      // again.
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
  }
  flags = 0;
  SyncLayerCoverage();
  drawList.clear();
  drawScratch_ = std::move(drawList);
}

// ---- Drawing services -------------------------------------------------------------------------------------

void DS_2D_Light::ApplyFlagBlending() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  // On a cleared target of its own the object is written as it is, alpha included, so that whoever
  // paints over the layer can blend it later. One and zero do that; blending with source alpha
  // would weaken the colour once here and again later.
  if (flags & (kLayerOpen | kCaptureHanded)) {
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  }
  // These colours already carry their alpha, so multiplying by it again would darken them. Unless
  // the branch above applied, the destination factor stays as it was.
  if (flags & kPremultiplied) device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
}

void DS_2D_Light::DrawPasses(ID3DXEffect* effect, bool honourFlags, const std::function<void()>& draw) {
  if (effect == nullptr) return;
  UINT passes = 0;
  if (FAILED(effect->Begin(&passes, 0))) return;
  for (UINT pass = 0; pass < passes; ++pass) {
    // A pass that does not begin is skipped without EndPass, which belongs only to a pass that
    // began. The loop still reaches End.
    if (FAILED(effect->BeginPass(pass))) continue;
    // Comes after BeginPass, as the pass may set blend factors of its own that would otherwise
    // win.
    if (honourFlags) ApplyFlagBlending();
    draw();
    effect->EndPass();
  }
  effect->End();
}

void DS_2D_Light::DrawMesh(DrawRecord& node, ID3DXEffect* effect) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || effect == nullptr || !node.vb) return;
  SetNodeTransforms(node);
  device->SetFVF(GridVertex::kFvf);
  device->SetStreamSource(0, node.vb.Get(), 0, sizeof(GridVertex));
  DrawPasses(effect, true, [&] {
    device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(node.primType), 0, static_cast<UINT>(node.primCount));
  });
}

void DS_2D_Light::DrawMeshOver(DrawRecord& node, ID3DXEffect* effect, const ScreenTexturedVertex* vertices,
                               UINT count) {
  IDirect3DDevice9* device = CurrentDevice();
  // No triangles draw nothing; while the device records a frame gone through ahead, they note the states.
  const bool empty = vertices == nullptr || count < 3;
  if (device == nullptr || effect == nullptr || SkipsEmptyDraw(empty, device)) return;
  SetNodeTransforms(node);
  device->SetFVF(ScreenTexturedVertex::kFvf);
  DrawPasses(effect, true, [&] {
    DrawOrNoteEmpty(*device, empty, [&] {
      // Only whole triangles are drawn: 7 vertices make 2 triangles and the last vertex is left
      // out.
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count / 3, vertices, sizeof(ScreenTexturedVertex));
    });
  });
}

void DS_2D_Light::DrawIndexedMesh(DS_MeshNode& node, ID3DXEffect* effect) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || effect == nullptr || !node.vb || !node.ib) return;
  SetNodeTransforms(node);
  device->SetIndices(node.ib.Get());
  device->SetFVF(GridVertex::kFvf);
  device->SetStreamSource(0, node.vb.Get(), 0, sizeof(GridVertex));
  // The flags are not honoured here, so the effect's own blending stands even on an isolated
  // layer.
  DrawPasses(effect, false, [&] {
    device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(node.primType), 0, 0,
                                 static_cast<UINT>(node.vertexCount), 0, static_cast<UINT>(node.indexedPrimCount));
  });
}

void DS_2D_Light::DrawMeshPart(DS_MeshPartSet& parts) {
  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  DS_MeshPart& part = parts.part;
  if (device == nullptr || context == nullptr || !part.vb || !part.ib || part.indexedPrimCount <= 0) return;
  device->SetTransform(D3DTS_VIEW, &context->viewToScreen);
  device->SetTransform(D3DTS_PROJECTION, &context->projection);
  if (part.alpha) device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  part.Bind();
  const auto pass = [&](bool opposite) {
    for (TransformNode* node : parts.nodes) {
      if (node == nullptr) continue;
      context->SetWorldTransform(node->world);
      // A node's flag picks which winding is culled, and `opposite` turns the choice round.
      const bool counterClockwise = (node->flag != 0) != opposite;
      device->SetRenderState(D3DRS_CULLMODE, counterClockwise ? D3DCULL_CCW : D3DCULL_CW);
      device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(part.primType), 0, 0,
                                   static_cast<UINT>(part.vertexCount), 0,
                                   static_cast<UINT>(part.indexedPrimCount));
    }
  };
  pass(false);
  // A part with alpha is drawn a second time with the other side culled, so both its faces show
  // through each other. The second round covers all nodes again after the first is complete.
  if (part.alpha) pass(true);
  // Culling and blending end up off whatever they were before the call.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

void DS_2D_Light::DrawMeshPartFixed(DS_MeshPartSet& parts) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  ModulateTextureByDiffuse(device);
  DrawMeshPart(parts);
}

void DS_2D_Light::DrawWithWrap(WrapDrawable& drawable, float value) {
  DrawWrapped(drawable, value, D3DTADDRESS_WRAP);
}

void DS_2D_Light::DrawWrapped(WrapDrawable& drawable, float value, DWORD addressing) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  // Wrapping is in force while the drawable updates, the caller's addressing while it is drawn,
  // and clamping afterwards. A later draw that needs the mirroring of SetDrawStates has to set it
  // again.
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  SetNodeTransforms(drawable);
  drawable.Update(value);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, addressing);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, addressing);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // A drawable without buffers (not built, or its device objects lost) draws nothing.
  if (drawable.vb && drawable.ib && drawable.vertexCount > 0 && drawable.indexedPrimCount > 0) {
    device->SetTexture(0, drawable.texture.Get());
    device->SetIndices(drawable.ib.Get());
    device->SetFVF(GridVertex::kFvf);
    device->SetStreamSource(0, drawable.vb.Get(), 0, sizeof(GridVertex));
    device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(drawable.primType), 0, 0,
                                 static_cast<UINT>(drawable.vertexCount), 0,
                                 static_cast<UINT>(drawable.indexedPrimCount));
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

namespace {

// Binds a chunk's buffers as indexed 24-byte coloured vertices; false when it has none.
bool BindColoredChunk(IDirect3DDevice9* device, DynamicMeshChunk& chunk) {
  // Checked before anything is bound, so a chunk without buffers leaves the device's bindings as
  // they were.
  if (!chunk.vb || !chunk.ib) return false;
  device->SetIndices(chunk.ib.Get());
  device->SetFVF(ParticleVertex24::kFvf);
  device->SetStreamSource(0, chunk.vb.Get(), 0, sizeof(ParticleVertex24));
  return true;
}

}  // namespace

void DS_2D_Light::DrawIndexedColoredMesh(DynamicMeshChunk& chunk, ID3DXEffect* effect) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || effect == nullptr) return;
  SetNodeTransforms(chunk);
  if (!BindColoredChunk(device, chunk)) return;
  const UINT vertices = chunk.DrawableVertices(sizeof(ParticleVertex24));
  // Limited to what the index buffer holds. A negative count is raised to 0 first, since
  // converting it to UINT would give a huge number.
  const UINT primitives = std::min(chunk.PrimitivesHeld(0), static_cast<UINT>(std::max(chunk.primCount, 0)));
  if (vertices == 0 || primitives == 0) return;
  DrawPasses(effect, false, [&] {
    device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(chunk.primType), 0, 0, vertices, 0, primitives);
  });
}

void DS_2D_Light::DrawSpriteArray(DS_SpriteArrayObj& sprites) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  DynamicMeshChunk& batch = sprites.Batch();
  SetNodeTransforms(batch);
  if (!BindColoredChunk(device, batch)) return;
  // Only the sprites the buffers hold are drawn.
  const UINT vertices = batch.DrawableVertices(sizeof(ParticleVertex24));
  const UINT primitives =
      std::min<UINT>(batch.PrimitivesHeld(0), 2u * std::min(sprites.VisibleCount(), 0x7FFFFFFFu));
  if (vertices == 0 || primitives == 0) return;
  const bool second = static_cast<bool>(sprites.secondTexture);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  ModulateTextureByDiffuse(device);
  device->SetRenderState(D3DRS_DESTBLEND,
                         second || sprites.BlendMode() == 0 ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
  // Has to follow the choice of blend factors above, because on an isolated layer it replaces
  // them.
  ApplyFlagBlending();
  // An image without frames binds no texture.
  device->SetTexture(0, sprites.image.CurrentFrame());
  const auto draw = [&] {
    device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(batch.primType), 0, 0, vertices, 0, primitives);
  };
  draw();
  if (second) {
    // The second texture goes over the same sprites with its own colours, not tinted by the vertex
    // colour. In blend mode 1 only this draw is additive; the first one used ordinary alpha
    // blending.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTexture(0, sprites.secondTexture.Get());
    if (sprites.BlendMode() == 1) device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    draw();
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void DS_2D_Light::DrawQuads(DynamicMeshChunk& chunk, ID3DXEffect* effect, int firstQuad, int quadCount,
                            TextureRepeat repeat) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || firstQuad < 0) return;
  // No quads draw nothing; while the device records a frame gone through ahead (sprites not made yet), they
  // note the states their draw will have.
  const bool noting = !FrameReachesTargets(device);
  if (quadCount <= 0 && !noting) return;
  SetNodeTransforms(chunk);
  if (!BindColoredChunk(device, chunk)) {
    if (!noting) return;
    device->SetFVF(ParticleVertex24::kFvf);
  }
  // Only the quads the buffers hold are drawn.
  const UINT vertices = chunk.DrawableVertices(sizeof(ParticleVertex24));
  // Computed in 64 bits, as six indices for each quad soon leave the range of int: quad
  // 400,000,000 would start at index 2,400,000,000, past 2,147,483,647, and nothing is drawn.
  const int64_t firstIndex = int64_t{6} * firstQuad;
  if ((vertices == 0 && !noting) || firstIndex > std::numeric_limits<int>::max()) return;
  const UINT primitives = std::min<UINT>(chunk.PrimitivesHeld(static_cast<int>(firstIndex)),
                                         2u * static_cast<UINT>(std::max(quadCount, 0)));
  if (primitives == 0 && !noting) return;
  const RepeatedAddressing addressing(device, repeat);
  const auto draw = [&] {
    // Set inside each pass and not once before them, since beginning a pass may change the sampler
    // states.
    addressing.Set();
    DrawOrNoteEmpty(*device, vertices == 0 || primitives == 0, [&] {
      device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(chunk.primType), 0, 0, vertices,
                                   static_cast<UINT>(firstIndex), primitives);
    });
  };
  if (effect != nullptr) {
    DrawPasses(effect, false, draw);
    return;
  }
  // Without an effect the quads are blended by their alpha through the fixed stages. The flags are
  // not consulted, and blending stays on afterwards.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  ModulateTextureByDiffuse(device);
  draw();
}

void DS_2D_Light::DrawWithTechnique(DynamicMeshChunk& chunk, ID3DXEffect* effect, const char* technique,
                                    int primitiveCount, const QuadRuns* lit) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || effect == nullptr) return;
  // A null name keeps the technique the effect already has.
  if (technique != nullptr) effect->SetTechnique(technique);
  SetNodeTransforms(chunk);
  // Nothing to draw draws nothing; while the device records a frame gone through ahead (a batch that fills only
  // once its object runs), the passes note the states the batch will draw with.
  const bool noting = !FrameReachesTargets(device);
  if (!BindColoredChunk(device, chunk)) {
    if (!noting) return;
    device->SetFVF(ParticleVertex24::kFvf);
  }
  const UINT vertices = chunk.DrawableVertices(sizeof(ParticleVertex24));
  const UINT primitives = std::min(chunk.PrimitivesHeld(0), static_cast<UINT>(std::max(primitiveCount, 0)));
  if ((vertices == 0 || primitives == 0) && !noting) return;
  const auto type = static_cast<D3DPRIMITIVETYPE>(chunk.primType);
  DrawPasses(effect, true, [&] {
    if (vertices == 0 || primitives == 0) {
      NoteEmptyDraw(*device);
    } else if (lit != nullptr && type == D3DPT_TRIANGLELIST && ZeroAlphaKeepsTarget(*device)) {
      DrawQuadRuns(*device, type, vertices, primitives, *lit);
    } else {
      device->DrawIndexedPrimitive(type, 0, 0, vertices, 0, primitives);
    }
  });
}

void DS_2D_Light::BeginBlend(DrawRecord* quad) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || quad == nullptr || !quad->vb) return;
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Colour and alpha both come from the vertices, so the quad is a plain tint and whatever texture
  // is bound plays no part. Both arguments go back to the texture at the end, while blending stays
  // on.
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetFVF(ScreenColorVertex::kFvf);
  device->SetStreamSource(0, quad->vb.Get(), 0, sizeof(ScreenColorVertex));
  // Outside a cross-fade the quad is wholly transparent: blended by its own alpha, it would change no pixel,
  // so it is not drawn (its states are set all the same).
  if (!quad->IsTransparent() || !BlendKeepsTargetUnder(*device))
    device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(quad->primType), 0, static_cast<UINT>(quad->primCount));
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

void DS_2D_Light::SetAlphaBlend(TexturedDrawRecord& quad) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || !quad.vb) return;
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // Multiplies the texture's alpha by the vertex alpha, so the quad can be faded as a whole: 0.5
  // in each gives 0.25. The operation goes back to the first argument alone after the draw, but
  // blending stays on.
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetTexture(0, quad.texture.Get());
  device->SetFVF(ScreenTexturedVertex::kFvf);
  device->SetStreamSource(0, quad.vb.Get(), 0, sizeof(ScreenTexturedVertex));
  device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(quad.primType), 0, static_cast<UINT>(quad.primCount));
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

void RegisterSlideRendererClasses() {
  // Makes the class known by the name its record carries, so it has to run before slides with such
  // a renderer are read.
  RegisterReader<DS_2D_Light>(u"DS_2D_Light");
}
