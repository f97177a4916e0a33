/*
 * Shows the slide refracted in a glass ball that stands before a gradient or a picture.
 * PreparePart builds the maps, quads and backdrop in numbered parts, and the later parts use what
 * the earlier ones made. UpdateView turns the camera into scales, offsets and the picture's screen
 * rectangle, from which the ball's shape and place follow, so it has to run before DrawBorders.
 * DrawBorders then layers backdrop, refracted scene, highlight, shading, the backdrop outside the
 * disc, and the stand. The motion phase is static, so lights of this class share one clock.
 */
#include "lights/glass_ball_light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/held_pass.h"
#include "document/loaded_image.h"
#include "document/pictures_ahead.h"
#include "lights/light_common.h"
#include "platform/image/d3dx_texture.h"
#include "render/device_values.h"
#include "render/pixel_bounds.h"
#include "render/render_context.h"
#include "render/scissor_scope.h"
#include "render/vertex_formats.h"

// ---- Without a device: the built maps and the shape values ----------------------------------------------

std::vector<std::array<int16_t, 2>> BuildGlassRefractionMap() {
  // Height of a half sphere of radius 128 about texel (128, 128), where 16384 is 128 squared.
  // Outside the circle the height is 0, which also keeps the square root from a negative number.
  const auto z = [](int r, int c) {
    const int d2 = (r - 128) * (r - 128) + (c - 128) * (c - 128);
    return d2 > 16384 ? 0.0f : std::sqrt(static_cast<float>(16384 - d2));
  };
  std::vector<std::array<int16_t, 2>> map(256 * 256);
  for (int r = 0; r < 256; ++r) {
    for (int c = 0; c < 256; ++c) {
      // The last column is compared with itself and stores 0 in both parts. Row 255 looks at row
      // 256, which z works out by formula as 0 without reading the map.
      const bool last = c == 255;
      const int right = last ? c : c + 1;
      const int below = last ? r : r + 1;
      const float here = z(r, c);
      // Each texel holds the angle of the slope to its right and lower neighbours. The factor
      // takes a quarter turn to about 25600, so the result fits 16 bits. At the centre the height
      // falls from 128 to about 127.996 and 63 is stored; at the left edge of row 128 it rises by
      // about 15.97, giving about -24580.
      map[static_cast<size_t>(r) * 256 + c] = {
          static_cast<int16_t>(std::trunc(std::atan(here - z(r, right)) * 16297.466f)),
          static_cast<int16_t>(std::trunc(std::atan(here - z(below, c)) * 16297.466f))};
    }
  }
  return map;
}

uint32_t GlassGradientRow(uint32_t top, uint32_t bottom, int row) {
  // Blends one byte of the two colours and drops the fraction. From 200 at the top to 100 at the
  // bottom, row 51 gives 200 - 100 * 51 / 255 = 180. Rows have to lie between 0 and 255 for the
  // result to stay between the two ends.
  const auto channel = [&](int shift) {
    const float a = static_cast<float>((top >> shift) & 0xFF), b = static_cast<float>((bottom >> shift) & 0xFF);
    return static_cast<uint32_t>(std::trunc(a + (b - a) * static_cast<float>(row) / 255.0f)) & 0xFF;
  };
  // COLORREF 0x00BBGGRR into 0x00RRGGBB.
  return (channel(0) << 16) | (channel(8) << 8) | channel(16);
}

GlassBallShape GlassBallShapeFor(unsigned s, unsigned b, float ry, float kx) {
  GlassBallShape shape;
  const float size = static_cast<float>(s), bulge = static_cast<float>(b);
  // Size 100 at full ratio and scale puts the camera at -600, size 0 at -2400: a nearer camera
  // makes a larger ball. A ratio of 0.5 doubles the distance, so the ball shrinks with the
  // picture. Neither ry nor kx may be 0.
  shape.cameraDistance = -600.0f / (0.0075f * size + 0.25f) / (ry * kx);
  // With size 100, bulge 0 and both factors 1 this is (1.105 + 0.385) * 1.05 = 1.5645; a bulge of
  // 100 makes it half as large again.
  shape.refractionDepth = (ry * size * kx / 100.0f * 1.105f + 0.385f) * 1.05f * (0.005f * bulge + 1.0f);
  shape.swingAmplitude = 0.125f + 0.00125f * bulge;
  return shape;
}

float GlassSwing(float phase) {
  // A triangle wave with a period of 2: phase 0 gives 1, 0.5 gives 0, 1 gives -1 and 1.5 gives 0
  // again. Taking the floor keeps it regular for negative phases too.
  const float s = 0.5f * phase;
  return std::fabs((s - std::floor(s)) * 2.0f - 1.0f) * 2.0f - 1.0f;
}

// ---- The light ------------------------------------------------------------------------------------------

float DS_GlassBallLight::sharedPhase = 0.0f;
// The clock belongs to the class, not to one light, so a second glass ball goes on from the phase
// the first one reached instead of starting over.
float DS_GlassBallLight::sharedPreviousClock = 0.0f;
bool DS_GlassBallLight::sharedClockStarted = false;

DS_GlassBallLight::DS_GlassBallLight() = default;

// The reads follow the order of the stored fields, and the base record comes after the light's
// own, so neither a read nor its place can change alone.
void DS_GlassBallLight::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadImageFileLink(archive, highlightImage);
  ReadImageFileLink(archive, shadingImage);
  ReadImageFileLink(archive, standImage);
  ReadImageFileLink(archive, backdropImage);
  ReadAndNotify(archive, rotationSpeed);
  archive.stream->ReadInt(ballOffset.value.x);
  archive.stream->ReadInt(ballOffset.value.y);
  archive.stream->ReadUInt(ballSize.value);
  archive.stream->ReadUInt(bulge.value);
  archive.stream->ReadInt(highlightOn.value);
  archive.stream->ReadInt(shadingOn.value);
  archive.stream->ReadInt(standOn.value);
  archive.stream->ReadInt(backdropMode.value);
  archive.stream->ReadInt(motion.value);
  archive.stream->ReadULong(topColour.value);
  archive.stream->ReadULong(bottomColour.value);
  // Old records use another speed scale: a stored 0 becomes 33 and a stored 30 becomes 2 * 30 / 3
  // + 33 = 53.
  if (version < 2) rotationSpeed.SetValue(2 * rotationSpeed.value / 3 + 33);
  ReadLightBaseRecord(archive, *this);
}

bool DS_GlassBallLight::AppendScreenRect(ScreenRectList& list) {
  return AppendViewportRect(list);
}

namespace {

// The members must stay in this order and without gaps, because kBallFvf describes them to the
// device as a position and two coordinate pairs, and the stride is taken from this type.
struct BallVertex {  // XYZ | TEX2
  float x, y, z;
  float u0, v0, u1, v1;
};
constexpr DWORD kBallFvf = D3DFVF_XYZ | D3DFVF_TEX2;

// Half the side of the ball's quad in the world.
constexpr float kBallHalfSide = 256.0f;
// The part of the quad's side, about its centre, where the disc mask is surely 0.
constexpr float kDiscCoreFraction = 0.68f;

// Takes the corners as bottom left, top left, bottom right, top right in a world whose y points
// up. The managed pool lets the buffer outlive a device reset. Without a device or a buffer the
// result is empty, which callers test.
VertexBufferRef MakeBallQuad(const float (&positions)[4][2]) {
  IDirect3DDevice9* device = CurrentDevice();
  VertexBufferRef vb;
  if (device == nullptr || FAILED(device->CreateVertexBuffer(4 * sizeof(BallVertex), D3DUSAGE_WRITEONLY, kBallFvf,
                                                             D3DPOOL_MANAGED, &vb, nullptr))) {
    return {};
  }
  // Both coordinate sets are the same. SetBallView makes stage 1 use generated coordinates, so
  // there the second set gives way to the camera-space position.
  static constexpr float kUv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  void* data = nullptr;
  if (SUCCEEDED(vb->Lock(0, 0, &data, 0)) && data != nullptr) {
    auto* out = static_cast<BallVertex*>(data);
    for (int i = 0; i < 4; ++i)
      out[i] = {positions[i][0], positions[i][1], 0.0f, kUv[i][0], kUv[i][1], kUv[i][0], kUv[i][1]};
    vb->Unlock();
  }
  return vb;
}

// Corners for a strip in screen space, where y grows downwards: bottom left, top left, bottom
// right, top right.
QuadCorners RectCorners(float x0, float y0, float x1, float y1) {
  QuadCorners q;
  q.c[0].x = x0, q.c[0].y = y1;
  q.c[1].x = x0, q.c[1].y = y0;
  q.c[2].x = x1, q.c[2].y = y1;
  q.c[3].x = x1, q.c[3].y = y0;
  return q;
}

// Binds the vertices but no texture; the caller has to set stage 0 beforehand. A record without a
// buffer is passed over.
void DrawScreenRecord(IDirect3DDevice9* device, DrawRecord& record, DWORD fvf, UINT stride) {
  if (!record.vb) return;
  device->SetFVF(fvf);
  device->SetStreamSource(0, record.vb.Get(), 0, stride);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

}  // namespace

float DS_GlassBallLight::ViewWidth() const {
  // A pushed view's size counts while it is in force, otherwise the back buffer's. At least 1 is
  // returned for the back buffer, since callers divide by it.
  return static_cast<float>(pushedView && pushedWidth > 0 ? pushedWidth : std::max(BackBufferWidth, 1u));
}

float DS_GlassBallLight::ViewHeight() const {
  return static_cast<float>(pushedView && pushedHeight > 0 ? pushedHeight : std::max(BackBufferHeight, 1u));
}

void DS_GlassBallLight::PushView(uint32_t width, uint32_t height, int viewFitMode) {
  // The earlier flag is kept, so that PopView can tell a return to an outer pushed view from a
  // return to the back buffer.
  pushedStack.push_back(pushedView);
  pushedView = 1;
  pushedWidth = width;
  pushedHeight = height;
  DS_2D_Light::PushView(width, height, viewFitMode);
}

void DS_GlassBallLight::PopView() {
  // A pop with nothing stacked leaves the flag alone, but the base is still told.
  if (!pushedStack.empty()) {
    pushedView = pushedStack.back();
    pushedStack.pop_back();
  }
  DS_2D_Light::PopView();
}

void DS_GlassBallLight::BuildRefractionMap() {
  IDirect3DDevice9* device = CurrentDevice();
  // The old map is let go first, so a failure leaves an empty reference and not an outdated
  // texture.
  refractionMap.Reset();
  if (device == nullptr ||
      FAILED(device->CreateTexture(256, 256, 1, 0, D3DFMT_V16U16, D3DPOOL_MANAGED, &refractionMap, nullptr))) {
    refractionMap.Reset();
    return;
  }
  const auto map = BuildGlassRefractionMap();
  D3DLOCKED_RECT locked;
  if (FAILED(refractionMap->LockRect(0, &locked, nullptr, 0))) return;
  for (int r = 0; r < 256; ++r) {
    // Rows are copied one by one because the texture's pitch may be wider than the 1024 bytes of a
    // row. The slope to the right lands in U and the slope downwards in V.
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + r * locked.Pitch, &map[static_cast<size_t>(r) * 256],
                256 * 4);
  }
  refractionMap->UnlockRect(0);
}

void DS_GlassBallLight::BuildGradient() {
  IDirect3DDevice9* device = CurrentDevice();
  gradient.Reset();
  // A level count of 0 asks for the whole mip chain, which the loop below fills level by level.
  if (device == nullptr ||
      FAILED(D3DXCreateTexture(device, 256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &gradient))) {
    gradient.Reset();
    return;
  }
  // Every level holds the same vertical gradient.
  for (DWORD level = 0; level < gradient->GetLevelCount(); ++level) {
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    // A level that cannot be described or locked is skipped, and the others are still filled.
    if (FAILED(gradient->GetLevelDesc(level, &desc)) || FAILED(gradient->LockRect(level, &locked, nullptr, 0)))
      continue;
    for (UINT y = 0; y < desc.Height; ++y) {
      const uint32_t colour =
          GlassGradientRow(topColour.value, bottomColour.value, static_cast<int>(y * 256 / desc.Height));
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      std::fill(row, row + desc.Width, colour);
    }
    gradient->UnlockRect(level);
  }
}

void DS_GlassBallLight::BuildDiscMask() {
  IDirect3DDevice9* device = CurrentDevice();
  discMask.Reset();
  if (device == nullptr ||
      FAILED(device->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &discMask, nullptr))) {
    discMask.Reset();
    return;
  }
  D3DLOCKED_RECT locked;
  if (FAILED(discMask->LockRect(0, &locked, nullptr, 0))) return;
  for (int r = 0; r < 1024; ++r) {
    // The format has one byte of alpha per texel, and the pitch again decides where a row starts.
    uint8_t* row = static_cast<uint8_t*>(locked.pBits) + r * locked.Pitch;
    for (int c = 0; c < 1024; ++c) row[c] = GlassDiscMaskTexel(r, c);
  }
  discMask->UnlockRect(0);
}

// After the picture: the ball's pictures and refraction map, its gradient and disc mask, then its quads and
// backdrop.
void DS_GlassBallLight::NotePictures() const {
  for (const DS_ImageFileLink* link : {&highlightImage, &shadingImage, &standImage, &backdropImage})
    NoteLinkTexturesAhead(*link);
}

// Part 3 needs the gradient of part 2 as its backdrop, so the parts have to run in rising order.
// An unknown part returns false.
bool DS_GlassBallLight::PreparePart(int part) {
  switch (part) {
    case 0: return DS_2D_Light::PreparePart(0);
    case 1: {
      // Without a document the three textures stay as they are; DrawBorders tests each one before
      // it draws with it.
      if (DS_DocResManager* document = CurrentDocument()) {
        auto own = [document](const DS_ImageFileLink& link, int32_t id) {
          return TextureRef(
              document->GetLinkTextures(link, DS_ImageFileLink(kCommonResModule, id), u"DS_GlassBallLight")
                  .CurrentTexture());
        };
        highlightTexture = own(highlightImage, kHighlightImageId);
        shadingTexture = own(shadingImage, kShadingImageId);
        standTexture = own(standImage, kStandImageId);
      }
      BuildRefractionMap();
      return true;
    }
    case 2: {
      BuildGradient();
      BuildDiscMask();
      return true;
    }
    case 3: {
      QuadCorners screen;
      screen.SetBackBufferRect();
      // The gradient goes in first, so that the return below for missing quads still leaves a
      // backdrop to draw.
      backdropRecord.SetTexture(gradient.Get(), screen);
      for (TexturedDrawRecord& record : scrollRecords) {
        record.CreateBuffer();
        record.WriteVertices(screen);
      }
      constexpr float r = kBallHalfSide;
      ballQuad = MakeBallQuad({{-r, -r}, {-r, r}, {r, -r}, {r, r}});
      // The stand lies lower in the same world as the ball and is drawn under the same transforms,
      // so it moves and scales with it.
      standQuad =
          MakeBallQuad({{-230.4f, -372.193f}, {-230.4f, -185.614f}, {232.9f, -372.193f}, {232.9f, -185.614f}});
      if (!ballQuad || !standQuad) return true;
      // The bars get their buffers here with empty corners; UpdateView gives them their places and
      // passes over any bar without a buffer.
      for (DrawRecord& bar : bars) bar.InitScreenColorQuad(QuadCorners{}, 0xFF000000);
      backdropState = backdropMode.value == 1 ? 1 : 2;
      if (DS_DocResManager* document = CurrentDocument()) {
        backdropPicture =
            GetTextureWithSize(document->GetLinkTextures(backdropImage, RecordClassName(typeid(*this))));
      }
      // A picture backdrop whose picture could not be loaded falls back to the gradient.
      backdropTexture = backdropMode.value == 1 && backdropPicture.texture ? backdropPicture.texture : gradient;
      backdropRecord.SetTexture(backdropTexture.Get(), screen);
      // Replaces the full-screen corners just written with the picture's rectangle and works out
      // the ball's shape before the first draw.
      UpdateView(viewQuad);
      return true;
    }
    default: return false;
  }
}

void DS_GlassBallLight::OnResetDevice() {
  DS_2D_Light::OnResetDevice();
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  // The second stage reads the scene through the ball, so it needs its own clamping and filtering
  // besides what the base sets for the first.
  device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  // Scales the map's slopes before they shift the scene's coordinates, with no mixing of the two
  // directions. A stored slope of 24580 reads as about 0.75 and moves u by about 0.15 of the
  // picture. The calls take a DWORD, hence the float's bits.
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, FloatBits(0.2f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, FloatBits(0.0f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, FloatBits(0.0f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, FloatBits(0.25f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVLSCALE, FloatBits(1.0f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVLOFFSET, FloatBits(0.0f));
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  // With no alpha operation here, alpha comes from stage 0. The disc pass depends on that: its
  // colour is from stage 1 and its alpha from the mask.
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void DS_GlassBallLight::Advance(float t) {
  camera.Advance(t);
  UpdateView(viewQuad);
  // A still ball leaves the shared clock alone, so neither the phase nor its last time changes.
  if (motion.value == 0) {
    swing = 0.0f;
    return;
  }
  // The first moving light just notes the time; otherwise the first step would add all of t to the
  // phase.
  if (!sharedClockStarted) {
    sharedPreviousClock = t;
    sharedClockStarted = true;
  }
  // At a speed result of 1 the phase grows by 1 in 16 units of t, so a full swing or one full
  // scroll takes 32. It builds up step by step, so a change of speed does not make it jump.
  sharedPhase += (t - sharedPreviousClock) * rotationSpeed.result * 0.0625f;
  sharedPreviousClock = t;
  if (motion.value == 3) swing = GlassSwing(sharedPhase);
  if (motion.value == 1 || motion.value == 2) {
    // Mode 1 moves the scene left and mode 2 right. At phase 0.5 the shifts are -0.25 and 0.25,
    // which the floor turns into 0.75 and 0.25, so scroll stays from 0 up to 1.
    const float shift = (motion.value == 1 ? -0.5f : 0.5f) * sharedPhase;
    scroll = shift - std::floor(shift);
    const float w = static_cast<float>(targets.width), h = static_cast<float>(targets.height);
    // Two copies side by side fill the target. At a scroll of 0.75 the first runs from 0.75 to
    // 1.75 widths and the second from -0.25 to 0.75, so they meet without a gap.
    scrollRecords[0].WriteVertices(RectCorners(scroll * w, 0.0f, scroll * w + w, h));
    scrollRecords[1].WriteVertices(RectCorners((scroll - 1.0f) * w, 0.0f, scroll * w, h));
  }
}

void DS_GlassBallLight::OnLostDevice() {
  DS_2D_Light::OnLostDevice();
  // DrawScrolledScene leaves the records holding a render target, and Direct3D refuses a reset
  // while such a default-pool texture is held.
  for (TexturedDrawRecord& record : scrollRecords) record.texture.Reset();
}

void DS_GlassBallLight::DrawScrolledScene() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || !PassOpen()) return;
  // The scene drawn so far, read while the other target of the pair takes the shifted copy.
  const TextureRef scene(targets.Current());
  FlipTarget(true);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Clamping keeps filtering at the seam from mixing in the opposite edge of the scene.
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetTexture(0, scene.Get());
  for (TexturedDrawRecord& record : scrollRecords) {
    record.texture = scene;
    DrawScreenRecord(device, record, ScreenTexturedVertex::kFvf, sizeof(ScreenTexturedVertex));
  }
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
}

// Uses ratioY and viewScaleX, so UpdateView calls it after setting them. Neither is 0 there, as
// GlassBallShapeFor needs.
void DS_GlassBallLight::UpdateBallShape() {
  shape = GlassBallShapeFor(ballSize.value, bulge.value, ratioY, viewScaleX);
}

DS_SceneFit& DS_GlassBallLight::UpdateView(const QuadCorners& quad) {
  DS_SceneFit& fit = DS_2D_Light::UpdateView(quad);
  DS_RenderContext* context = CurrentRenderContext();
  // Without a context the values of the last update stay in force.
  if (context == nullptr) return fit;
  D3DXMATRIX identity, m;
  D3DXMatrixIdentity(&identity);
  const D3DXMATRIX world = context->WorldTransform(identity);
  // Takes picture pixels to the screen: _11 and _22 are the scales, _41 and _42 the place of the
  // top left corner.
  D3DXMatrixMultiply(&m, &world, &context->viewToScreen);
  // The view scales and offsets are what the camera adds to the picture fitted on the screen: scale 1 and
  // offsets 0 for a picture shown whole, whatever its size in pixels and wherever the fit puts it.
  const D3DXMATRIX& fitted = context->viewToScreen;
  // If the fit alone scales by 1.28 and the camera brings it to 2.56, the view scale is 2. A scale
  // of 0 on either side gives 1, so that later divisions by it hold.
  viewScaleX = m._11 != 0.0f && fitted._11 != 0.0f ? m._11 / fitted._11 : 1.0f;
  viewScaleY = m._22 != 0.0f && fitted._22 != 0.0f ? m._22 / fitted._22 : 1.0f;
  viewOffsetX = m._41 - fitted._41;
  viewOffsetY = m._42 - fitted._42;
  // The picture's rectangle on the screen as the camera shows it.
  const float pw = static_cast<float>(std::max(imageInfo.width, 1u));
  const float ph = static_cast<float>(std::max(imageInfo.height, 1u));
  const float sw = static_cast<float>(std::max(BackBufferWidth, 1u));
  const float sh = static_cast<float>(std::max(BackBufferHeight, 1u));
  // Parts of the picture beyond the back buffer are cut off, so the ratios below do not exceed 1.
  const float x0 = std::clamp(m._41, 0.0f, sw), y0 = std::clamp(m._42, 0.0f, sh);
  const float x1 = std::clamp(m._41 + m._11 * pw, 0.0f, sw), y1 = std::clamp(m._42 + m._22 * ph, 0.0f, sh);
  pictureLeft = x0, pictureTop = y0, pictureRight = x1, pictureBottom = y1;
  // A picture from 112 to 912 on a screen 1024 wide gives 800 / 1024 = 0.78125. When nothing is
  // visible the ratio is 1, because BallPlace and the shape divide by it.
  ratioX = x1 > x0 ? (x1 - x0) / sw : 1.0f;
  ratioY = y1 > y0 ? (y1 - y0) / sh : 1.0f;
  backdropRecord.WriteVertices(RectCorners(x0, y0, x1, y1));
  // Top and bottom run the full width and the sides fill what is left between them, so the bars do
  // not overlap. Where the picture reaches an edge, that bar is empty.
  const QuadCorners outside[4] = {RectCorners(0, 0, sw, y0), RectCorners(0, y1, sw, sh),
                                  RectCorners(0, y0, x0, y1), RectCorners(x1, y0, sw, y1)};
  for (size_t i = 0; i < bars.size(); ++i) {
    if (bars[i].vb) bars[i].InitScreenColorQuad(outside[i], 0xFF000000);
  }
  UpdateBallShape();
  return fit;
}

void DS_GlassBallLight::ApplyCamera(int) {
  DS_2D_Light::ApplyCamera(backdropMode.value == 1 ? backdropState : 2);
  // Repeated after the base has applied the camera, so that the ball and its backdrop follow the
  // view this draw uses.
  UpdateView(viewQuad);
}

// Turns the stored offset into world units at the ball's depth. Multiplying by the distance keeps
// the spot on the screen the same for every size: offset 100 becomes 100 at distance -600 and 400
// at -2400.
D3DXVECTOR2 DS_GlassBallLight::BallPlace() const {
  const float wv = ViewWidth(), hv = ViewHeight();
  const LightPoint offset = ballOffset.value;
  const float distance = shape.cameraDistance;
  // Adding 250 measures from the edge, so that zooming scales about it, and taking 250 off returns
  // to the centre. The negative distance turns the screen's downward y into the world's upward
  // one: offset 50 at -600 gives -50.
  float y = ((static_cast<float>(offset.y) + 250.0f) * viewScaleY - 250.0f + viewOffsetY * 500.0f / hv / ratioY) *
            (distance / 600.0f);
  // Dividing by -600 cancels the distance's sign, so a positive offset moves the ball to the
  // right.
  float x = ((static_cast<float>(offset.x) + 250.0f) * viewScaleX - 250.0f + viewOffsetX * 500.0f / wv / ratioX) *
            (distance / -600.0f);
  // Before a picture the offset counts within the picture's rectangle and not the whole view,
  // hence the ratios.
  if (backdropMode.value == 1) {
    y *= ratioY;
    x *= (wv / hv) * ratioX;
  }
  return {x, y};
}

// The ball moves and the camera stays on its axis, so the quad faces it squarely; BallPixels and
// BackdropTextureMatrix count on that.
void DS_GlassBallLight::BallTransforms(D3DXMATRIX* world, D3DXMATRIX* view, D3DXMATRIX* projection) const {
  const D3DXVECTOR2 place = BallPlace();
  D3DXMatrixTranslation(world, place.x, place.y, 0.0f);
  const D3DXVECTOR3 eye(0.0f, 0.0f, shape.cameraDistance), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(view, &eye, &at, &up);
  // The view is 45 degrees high, so at distance 600 about 248.5 units show above and below the
  // centre, close to the 250 used for offsets.
  D3DXMatrixPerspectiveFovLH(projection, 3.1415927f / 4.0f, ViewWidth() / ViewHeight(), 1.0f, 3000.0f);
}

// Places the ball and makes stage 1 take its coordinates from camera-space position. With refract
// set, the scene is also shifted by the swing and by the ball's place.
void DS_GlassBallLight::SetBallView(bool refract) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  const float wv = ViewWidth(), hv = ViewHeight();
  const float pw = static_cast<float>(std::max(imageInfo.width, 1u));
  const float ph = static_cast<float>(std::max(imageInfo.height, 1u));
  const float distance = shape.cameraDistance;
  const D3DXVECTOR2 place = BallPlace();
  const float x = place.x, y = place.y;
  float texU = 0.0f, texV = 0.0f;
  if (refract) {
    // Integer bulges go in pairs: 50 and 51 both give 1.5 - 0.25 = 1.25. The factor falls from 1.5
    // at bulge 0 to 1 at bulge 100.
    const float k = 1.5f - 0.01f * std::floor(static_cast<float>(bulge.value) / 2.0f);
    texU = shape.swingAmplitude * swing - (x / wv) * k / (pw / ph);
    texV = (y / hv) * k;
  }
  D3DXMATRIX world, view, projection;
  BallTransforms(&world, &view, &projection);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  float aspect = pw / ph;
  // The scene has the slide's proportions, but a picture backdrop has its own.
  if (!refract && backdropMode.value != 0 && backdropPicture.height > 0)
    aspect = static_cast<float>(backdropPicture.width) / static_cast<float>(backdropPicture.height);
  D3DXMATRIX lens;
  D3DXMatrixPerspectiveFovLH(&lens, 3.1415927f / 4.0f, aspect, 1.0f, 3000.0f);
  // The projected depth of a plane behind the ball; a larger value makes the ball take in less of
  // the scene. At distance -600 and refraction depth 1.5645 it is about 938.
  const float l = lens._33 * (std::fabs(distance) * shape.refractionDepth) + lens._43;
  D3DXMatrixIdentity(&textureMatrix);
  // Takes camera-space units to texture coordinates, with v turned over. At a depth of about 938,
  // 256 units become about 0.33, so a centred ball spans v from about 0.17 to 0.83 before the bump
  // map bends it.
  textureMatrix._11 = l != 0.0f ? lens._11 / l * 0.5f : 0.0f;
  textureMatrix._22 = l != 0.0f ? lens._22 / l * -0.5f : 0.0f;
  textureMatrix._33 = 0.0f;
  textureMatrix._44 = 0.0f;
  // The offset sits in the fourth row because generated positions have three parts and a 1. Just
  // the fraction of texU counts, so the sum runs from 0.5 up to 1.5 and needs a wrapping sampler.
  textureMatrix._41 = (texU - std::floor(texU)) + 0.5f;
  textureMatrix._42 = texV + 0.5f;
  device->SetTransform(D3DTS_TEXTURE1, &textureMatrix);
  // Two coordinates are passed on, and they come from the camera-space position instead of the
  // vertices.
  device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 1);
}

// Gives a texture matrix with which the backdrop drawn on the ball's quad lines up with the one
// drawn on the screen. Without that match the disc's surroundings would show a shifted backdrop.
D3DXMATRIX DS_GlassBallLight::BackdropTextureMatrix(IDirect3DDevice9* device) const {
  D3DXMATRIX world, view, projection;
  BallTransforms(&world, &view, &projection);
  // The quad faces the camera: all of it lies at the camera-space depth of its centre, so where a point of it
  // lands on the target is linear in its camera-space x and y (the projection divides both by that depth).
  D3DXMATRIX worldView;
  D3DXMatrixMultiply(&worldView, &world, &view);
  // The w that the projection divides by; for this camera it equals the distance to the ball.
  const float depth = worldView._43 * projection._34 + projection._44;
  D3DVIEWPORT9 viewport{0, 0, std::max(BackBufferWidth, 1u), std::max(BackBufferHeight, 1u), 0.0f, 1.0f};
  if (device != nullptr) device->GetViewport(&viewport);
  const float vx = static_cast<float>(viewport.X), vy = static_cast<float>(viewport.Y);
  const float vw = static_cast<float>(viewport.Width), vh = static_cast<float>(viewport.Height);
  // The backdrop record spans u and v from 0 to 1 over the picture's rectangle.
  const float pw = pictureRight > pictureLeft ? pictureRight - pictureLeft : vw;
  const float ph = pictureBottom > pictureTop ? pictureBottom - pictureTop : vh;
  const float x0 = pictureRight > pictureLeft ? pictureLeft : vx;
  const float y0 = pictureBottom > pictureTop ? pictureTop : vy;
  // Target x = vx + (x P11 / depth + 1) vw / 2, target y = vy + (1 - y P22 / depth) vh / 2.
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  // With a viewport and picture 600 high and a depth of 600, 248.5 units up moves v by half the
  // picture, from the centre to its top edge.
  m._11 = depth != 0.0f ? projection._11 * vw / (2.0f * depth * pw) : 0.0f;
  m._22 = depth != 0.0f ? -projection._22 * vh / (2.0f * depth * ph) : 0.0f;
  m._33 = 0.0f;
  m._44 = 0.0f;
  // The camera's axis in texture coordinates: for a picture from 112 to 912 in a viewport 1024
  // wide it is (512 - 112) / 800 = 0.5.
  m._41 = (vx + 0.5f * vw - x0) / pw;
  m._42 = (vy + 0.5f * vh - y0) / ph;
  return m;
}

// Finds the whole pixels surely inside a square about the ball's centre. An empty rectangle means
// no such claim can be made, and DrawAround then draws everything.
RECT DS_GlassBallLight::BallPixels(IDirect3DDevice9* device, float halfSide) const {
  RECT none{};
  D3DXMATRIX world, view, projection, m;
  BallTransforms(&world, &view, &projection);
  D3DXMatrixMultiply(&m, &world, &view);
  D3DXMatrixMultiply(&m, &m, &projection);
  PixelBounds bounds;
  device->GetViewport(&bounds.viewport);
  if (!bounds.Add(m, {-halfSide, -halfSide, 0.0f}, {halfSide, halfSide, 0.0f})) return none;
  // The square is a rectangle on the target (the camera looks straight at it); a pixel is drawn when its
  // centre lies inside. Half a pixel more on every side keeps out any pixel whose centre lies near an edge.
  const D3DVIEWPORT9& v = bounds.viewport;
  // The bounds go inwards even when they are whole numbers: 100.3 and 100 both start at 101, and a
  // right edge of 200.7 ends before 200. The result also stays inside the viewport.
  const float left = std::max(std::floor(bounds.left) + 1.0f, static_cast<float>(v.X));
  const float top = std::max(std::floor(bounds.top) + 1.0f, static_cast<float>(v.Y));
  const float right = std::min(std::ceil(bounds.right) - 1.0f, static_cast<float>(v.X + v.Width));
  const float bottom = std::min(std::ceil(bounds.bottom) - 1.0f, static_cast<float>(v.Y + v.Height));
  // Written as a negated comparison so that bounds that are not numbers are turned away too.
  if (!(left < right) || !(top < bottom)) return none;
  return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
              static_cast<LONG>(bottom)};
}

RECT DS_GlassBallLight::BallCover(IDirect3DDevice9* device) const {
  RECT none{};
  if (!ballQuad || device == nullptr) return none;
  // The ball covers its whole quad only when no test or plane holds back any of its pixels; its quad turns
  // clockwise on the target, so only culling of clockwise faces drops it.
  DWORD alphaTest = FALSE, stencil = FALSE, planes = 0, cull = D3DCULL_NONE, blend = TRUE, depth = FALSE;
  // Blend starts as TRUE, so if that query fails the answer is an empty hole and the backdrop is
  // drawn everywhere.
  device->GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);
  device->GetRenderState(D3DRS_STENCILENABLE, &stencil);
  device->GetRenderState(D3DRS_CLIPPLANEENABLE, &planes);
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  device->GetRenderState(D3DRS_ZENABLE, &depth);
  // Depth testing can hold back pixels just when a depth surface is bound, so the enable flag
  // alone does not rule the hole out.
  if (depth != D3DZB_FALSE) {
    platform::ComPtr<IDirect3DSurface9> depthSurface;
    if (SUCCEEDED(device->GetDepthStencilSurface(&depthSurface)) && depthSurface) return none;
  }
  if (alphaTest || stencil || planes != 0 || cull == D3DCULL_CW || blend) return none;
  return BallPixels(device, kBallHalfSide);
}

RECT DS_GlassBallLight::DiscCore(IDirect3DDevice9* device) const {
  RECT none{};
  if (!KeepsTargetWhereTransparent(device)) return none;
  // A blend of alpha 0 leaves the target as it is only with these factors and an adding or subtracting op.
  DWORD source = 0, dest = 0, op = 0, separate = TRUE;
  // The separate alpha flag starts as TRUE, which gives an empty core if its query fails.
  device->GetRenderState(D3DRS_SRCBLEND, &source);
  device->GetRenderState(D3DRS_DESTBLEND, &dest);
  device->GetRenderState(D3DRS_BLENDOP, &op);
  device->GetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, &separate);
  if (source != D3DBLEND_SRCALPHA || dest != D3DBLEND_INVSRCALPHA || separate ||
      (op != D3DBLENDOP_ADD && op != D3DBLENDOP_SUBTRACT && op != D3DBLENDOP_REVSUBTRACT))
    return none;
  // The mask is 0 within 508 of its 512 texels from the centre: the square of 0.68 of the quad's side has
  // its corners 492 texels out, so its bilinear reads, a texel and a half further, find 0.
  return BallPixels(device, kBallHalfSide * kDiscCoreFraction);
}

// Runs the same draw for up to four bands around the hole, each under its own scissor. The bands
// do not overlap, so a blended pixel is not blended twice. For an 800 by 600 outer area and a hole
// from (200, 100) to (600, 500), two bands are 800 by 100 and two 200 by 400. An empty hole means
// one plain draw.
template <class Draw>
void DS_GlassBallLight::DrawAround(IDirect3DDevice9* device, const RECT& hole, const RECT& outer, Draw&& draw) {
  if (hole.right <= hole.left || hole.bottom <= hole.top) {
    draw();
    return;
  }
  const RECT bands[4] = {{outer.left, outer.top, outer.right, hole.top},
                         {outer.left, hole.bottom, outer.right, outer.bottom},
                         {outer.left, hole.top, hole.left, hole.bottom},
                         {hole.right, hole.top, outer.right, hole.bottom}};
  for (const RECT& band : bands) {
    if (band.right <= band.left || band.bottom <= band.top) continue;
    const ScissorScope held(device, &band);
    if (held.Empty()) continue;
    draw();
  }
}

// Puts the finished picture together from back to front. UpdateView must have set the shape and
// the picture's rectangle, and each layer relies on the stage states left by the one before it.
void DS_GlassBallLight::DrawBorders(int) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  // The backdrop and the refracted scene are opaque, and BallCover reads this state to decide
  // whether the ball hides what is behind it.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // The scroll comes before the target is selected, so the ball refracts the scene already
  // shifted.
  if (motion.value == 1 || motion.value == 2) DrawScrolledScene();
  // The scene drawn into the layer target; the screen is not cleared, the backdrop covers it.
  TextureRef scene = *SelectTarget(false);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTexture(0, backdropRecord.texture.Get());
  // The opaque ball then covers its own pixels: the backdrop is drawn around them only.
  const RECT hole = backdropAroundBall ? BallCover(device) : RECT{};
  backdropHole = hole;
  // The backdrop's vertices lie within the back buffer's rectangle.
  const RECT backBuffer{0, 0, static_cast<LONG>(std::max(BackBufferWidth, 1u)),
                        static_cast<LONG>(std::max(BackBufferHeight, 1u))};
  DrawAround(device, hole, backBuffer, [&] {
    DrawScreenRecord(device, backdropRecord, ScreenTexturedVertex::kFvf, sizeof(ScreenTexturedVertex));
  });
  if (ballQuad) {
    SetBallView(true);
    device->SetTexture(0, refractionMap.Get());
    device->SetTexture(1, scene.Get());
    // Stage 0 gives no colour of its own here: its map shifts the coordinates with which stage 1
    // reads the scene, and stage 1's texture is the result.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetFVF(kBallFvf);
    device->SetStreamSource(0, ballQuad.Get(), 0, sizeof(BallVertex));
    // The scene goes round the ball: its horizontal offset is taken modulo one picture (frac), so the second
    // sampler wraps across, or a ball right of the centre (a negative offset) would read past the edge.
    device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    const bool ballDrawn = SUCCEEDED(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
    device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    if (!ballDrawn && hole.right > hole.left && hole.bottom > hole.top) {
      // The ball did not cover its pixels: the backdrop goes there after all.
      const ScissorScope held(device, &hole);
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      device->SetTexture(0, backdropRecord.texture.Get());
      DrawScreenRecord(device, backdropRecord, ScreenTexturedVertex::kFvf, sizeof(ScreenTexturedVertex));
      // The backdrop draw changed the vertex format and stream, and the layers below draw the
      // ball's quad again.
      device->SetFVF(kBallFvf);
      device->SetStreamSource(0, ballQuad.Get(), 0, sizeof(BallVertex));
    }
    // The layers from here on are not shifted by the swing. They use the quad's own coordinates in
    // stage 0, and the disc pass sets its own matrix for stage 1.
    SetBallView(false);
    // Highlight and shading over the ball; stage 1 rests while it has no texture.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Unlit vertices without a colour count as white, so modulating leaves the texture's colour,
    // while its alpha decides how much of the ball shows through.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTexture(1, nullptr);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (highlightOn.value && highlightTexture) {
      device->SetTexture(0, highlightTexture.Get());
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    if (shadingOn.value && shadingTexture) {
      device->SetTexture(0, shadingTexture.Get());
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    // The backdrop everywhere outside the ball's disc, going on from the backdrop drawn around the ball.
    device->SetTexture(0, discMask.Get());
    device->SetTexture(1, backdropTexture.Get());
    // The mask in stage 0 supplies the alpha and the backdrop in stage 1 the colour, so the
    // backdrop hides the quad's corners and leaves a round ball.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    const D3DXMATRIX backdrop = BackdropTextureMatrix(device);
    // Takes the place of the matrix from SetBallView, so that the backdrop is read at its screen
    // position and not as if through the lens.
    device->SetTransform(D3DTS_TEXTURE1, &backdrop);
    // Within the disc the mask's alpha 0 leaves the ball as it is: that core is left out.
    const RECT core = discAroundCore ? DiscCore(device) : RECT{};
    discHole = core;
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    const RECT view{static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y),
                    static_cast<LONG>(viewport.X + viewport.Width),
                    static_cast<LONG>(viewport.Y + viewport.Height)};
    // Blended, so the core may be left out but no pixel outside it may be drawn twice.
    DrawAround(device, core, view, [&] { device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); });
    device->SetTexture(1, nullptr);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Drawn after the disc pass, which would otherwise paint the backdrop over the stand where the
    // quads overlap.
    if (standOn.value && standQuad && standTexture) {
      device->SetTexture(0, standTexture.Get());
      device->SetStreamSource(0, standQuad.Get(), 0, sizeof(BallVertex));
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
  }
  // Stage 0 lets go of its last texture before other drawing follows.
  device->SetTexture(0, nullptr);
  if (backdropMode.value == 1 && backdropState == 1) {
    for (DrawRecord& bar : bars) BeginBlend(&bar);
  }
  // Later draws expect stage 1 to take the vertices' second coordinates unchanged; left as it was,
  // they would be read from camera-space positions.
  device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}
