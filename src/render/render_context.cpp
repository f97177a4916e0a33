#include "render/render_context.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/device/vertex_formats.h"
#include "render/d3d_helpers.h"

namespace {

bool Positive(float v) {
  return v > 0.0f && std::isfinite(v);
}

// Band width around the view area, in view units.
constexpr float kBand = 1000.0f;

// The four bands around a view area of W x H units: top, left, bottom, right, each a strip of four corners.
void BandCorners(float viewW, float viewH, D3DXVECTOR3 (&bands)[4][4]) {
  const float farX = viewW + kBand, farY = viewH + kBand;
  const D3DXVECTOR3 corners[4][4] = {
      {{farX, -kBand, 0}, {farX, 0, 0}, {-kBand, -kBand, 0}, {-kBand, 0, 0}},       // top
      {{-kBand, -kBand, 0}, {0, -kBand, 0}, {-kBand, farY, 0}, {0, farY, 0}},       // left
      {{-kBand, farY, 0}, {-kBand, viewH, 0}, {farX, farY, 0}, {farX, viewH, 0}},   // bottom
      {{farX, farY, 0}, {viewW, farY, 0}, {farX, -kBand, 0}, {viewW, -kBand, 0}}};  // right
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) bands[i][k] = corners[i][k];
  }
}

// Whether a band reaches into the viewport by more than a sliver left by rounding (a thousandth of a pixel)
// in both directions, through the transform `toClip`. A band that meets the viewport at its edge only, as
// every band does when the view fills the screen, colours nothing. A corner behind the eye counts as seen.
bool BandOnScreen(const D3DXVECTOR3 (&corners)[4], const D3DXMATRIX& toClip, const D3DVIEWPORT9& viewport) {
  constexpr float kSliver = 1e-3f;
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const D3DXVECTOR3& corner : corners) {
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &corner, &toClip);
    if (!(clip.w > 0.0f)) return true;
    const float x =
        static_cast<float>(viewport.X) + (clip.x / clip.w + 1.0f) * 0.5f * static_cast<float>(viewport.Width);
    const float y =
        static_cast<float>(viewport.Y) + (1.0f - clip.y / clip.w) * 0.5f * static_cast<float>(viewport.Height);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  const float left = std::max(minX, static_cast<float>(viewport.X));
  const float right = std::min(maxX, static_cast<float>(viewport.X + viewport.Width));
  const float top = std::max(minY, static_cast<float>(viewport.Y));
  const float bottom = std::min(maxY, static_cast<float>(viewport.Y + viewport.Height));
  return right - left > kSliver && bottom - top > kSliver;
}

}  // namespace

DS_RenderContext::DS_RenderContext()
    : projection(IdentityMatrix()),
      viewToScreen(IdentityMatrix()),
      viewToScreenMirrored(IdentityMatrix()),
      screenToView(IdentityMatrix()),
      sceneMatrix(IdentityMatrix()),
      spareMatrix(IdentityMatrix()),
      cameraMatrix(IdentityMatrix()),
      parallaxMatrix(IdentityMatrix()) {}

void DS_RenderContext::FitView(const QuadCorners& quad, const DS_ImageInfo& image, float w, float h, int fit,
                               int flag) {
  const RectF screen{quad.c[0].x, quad.c[1].y, quad.c[3].x - quad.c[0].x, quad.c[2].y - quad.c[1].y};
  float targetW, targetH;
  CurrentTargetSize(&targetW, &targetH);
  if (!Positive(w) || !Positive(h)) {
    w = targetW;
    h = targetH;
  }
  FitCanvas(screen, w, h, fit);

  // A picture that could not be loaded: the canvas takes the target's size, so that everything
  // positioned in canvas units still lands on the screen.
  const bool hasPicture = image.width != 0 && image.height != 0;
  DS_ImageInfo fallback;
  if (!hasPicture) {
    fallback.width = static_cast<uint32_t>(targetW);
    fallback.height = static_cast<uint32_t>(targetH);
  }
  const DS_ImageInfo& used = hasPicture ? image : fallback;
  canvasWidth = static_cast<float>(used.width);
  canvasHeight = static_cast<float>(used.height);
  if (sceneView) sceneView->Update(screenWidth, screenHeight, used, fit, flag);
}

void DS_RenderContext::FitCanvas(const RectF& screen, float viewW, float viewH, int fit) {
  float targetW, targetH;
  CurrentTargetSize(&targetW, &targetH);
  if (!Positive(viewW) || !Positive(viewH)) {
    viewW = targetW;
    viewH = targetH;
  }
  viewWidth = viewW;
  viewHeight = viewH;
  screenWidth = screen.w;
  screenHeight = screen.h;
  fitMode = fit;

  const float w = screen.w, h = screen.h;
  const float aspect = viewH / viewW;
  float width = w, height = h, left = 0.0f, top = 0.0f;
  if (fit == kFitInside) {
    if (aspect > h / w) {
      height = h;
      width = h / aspect;
      left = (w - width) / 2.0f;
    } else {
      width = w;
      height = aspect * w;
      top = (h - height) / 2.0f;
    }
  } else if (fit == kFill) {
    if (aspect > h / w) {
      width = w;
      height = aspect * w;
      top = (h - height) / 2.0f;
    } else {
      height = h;
      width = h / aspect;
      left = (w - width) / 2.0f;
    }
  }
  farCornerX = Positive(width) ? viewW / width * (w - left) : viewW;
  farCornerY = Positive(height) ? viewH / height * (h - top) : viewH;

  // The projection spans the target drawn into: the back buffer, or a layer or blur target while a
  // pass renders off screen, so a pass sees the same picture the screen would.
  D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, targetW, targetH, 0.0f, -5000.0f, 5000.0f);

  D3DXMATRIX scaling, translation;
  D3DXMatrixScaling(&scaling, width / viewW, height / viewH, 1.0f);
  D3DXMatrixTranslation(&translation, left + screen.x, top + screen.y, 0.0f);
  D3DXMatrixMultiply(&viewToScreen, &scaling, &translation);
  D3DXMATRIX inverse;
  if (D3DXMatrixInverse(&inverse, nullptr, &viewToScreen) != nullptr) {
    screenToView = inverse;
  } else {
    D3DXMatrixIdentity(&screenToView);
  }
  D3DXMatrixTranslation(&translation, left - screen.x, top - screen.y, 0.0f);
  D3DXMatrixMultiply(&viewToScreenMirrored, &scaling, &translation);

  D3DXVECTOR3 bands[4][4];
  BandCorners(viewW, viewH, bands);
  for (int i = 0; i < 4; ++i) borders[i].WriteWorldVertices(bands[i]);
}

D3DXMATRIX DS_RenderContext::WorldTransform(const D3DXMATRIX& m) const {
  if (fitMode == kDirect) return m;
  D3DXMATRIX world;
  D3DXMatrixMultiply(&world, &m, cameraOn ? &cameraMatrix : &sceneMatrix);
  if (cameraOn) D3DXMatrixMultiply(&world, &world, &parallaxMatrix);
  return world;
}

void DS_RenderContext::SetWorldTransform(const D3DXMATRIX& m) {
  const D3DXMATRIX world = WorldTransform(m);
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetTransform(D3DTS_WORLD, &world);
}

void DS_RenderContext::GetWorldViewProjection(D3DXMATRIX* out, const D3DXMATRIX& m) const {
  const D3DXMATRIX world = WorldTransform(m);
  D3DXMATRIX worldView;
  D3DXMatrixMultiply(&worldView, &world, &viewToScreen);
  D3DXMatrixMultiply(out, &worldView, &projection);
}

std::array<bool, 4> DS_RenderContext::BandsOnScreen() const {
  std::array<bool, 4> onScreen{};
  IDirect3DDevice9* device = CurrentDevice();
  D3DVIEWPORT9 viewport{};
  if (device == nullptr || FAILED(device->GetViewport(&viewport))) return onScreen;
  D3DXMATRIX toClip;
  D3DXMatrixMultiply(&toClip, &sceneMatrix, &viewToScreen);
  D3DXMatrixMultiply(&toClip, &toClip, &projection);
  D3DXVECTOR3 bands[4][4];
  BandCorners(viewWidth, viewHeight, bands);
  for (int i = 0; i < 4; ++i) onScreen[static_cast<size_t>(i)] = BandOnScreen(bands[i], toClip, viewport);
  return onScreen;
}

void DS_RenderContext::DrawBorderQuads() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  // Bands the view leaves no room for are not drawn: when none shows, the frame pays neither their draws nor,
  // at the first frame, the compiling of the program they use (a slide gone through ahead of its show notes the
  // states of the bands it shows, which are then drawn ahead).
  const std::array<bool, 4> drawn = BandsOnScreen();
  if (drawn == std::array<bool, 4>{}) return;
  device->SetTransform(D3DTS_VIEW, &viewToScreen);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetTransform(D3DTS_WORLD, &sceneMatrix);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetFVF(WorldColorVertex::kFvf);
  const auto type = static_cast<D3DPRIMITIVETYPE>(borders[3].primType);
  const auto count = static_cast<UINT>(borders[3].primCount);
  for (size_t i = 0; i < 4; ++i) {
    const DrawRecord& band = borders[i];
    if (!band.vb || count == 0 || !drawn[i]) continue;
    device->SetStreamSource(0, band.vb.Get(), 0, sizeof(WorldColorVertex));
    device->DrawPrimitive(type, 0, count);
  }
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}
