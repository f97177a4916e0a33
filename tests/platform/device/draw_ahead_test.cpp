// Draws made ahead on the device's worker: handed, drawn on the worker's own context, and never touching what
// the device's context holds or shows; and pictures' storage made ahead on the storage worker.
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/device/device_fixture.h"
#include "platform/device/warm_up.h"
#include "scoped_env.h"

namespace platform::testing {
namespace {

constexpr D3DCOLOR kBlack = 0xFF000000;

// Waits for the worker (which compiles on a loaded machine as slowly as it must): no time limit of its own, the
// test harness's applies.
void WaitForWorker(Device& device, uint64_t ticket) {
  while (!WarmUpOf(device).IsDrawAheadDone(ticket)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A pixel stage of the device's form reading a texture and the vertex colour.
const char* const kTexturePixelStage = R"(#version 450 core
layout(location = 0) in vec4 ts_Color0;
layout(location = 2) in vec4 ts_TexCoord0;
layout(location = 0) out vec4 ts_Out;
layout(binding = 0) uniform sampler2D ts_Texture;
void main() { ts_Out = texture(ts_Texture, ts_TexCoord0.xy) * ts_Color0; }
)";

class DrawAheadTest : public DeviceTest {
 protected:
  // The scene both devices draw: a textured quad, an additive one through a colour mask without alpha, a
  // fixed-function quad with a mip-mapped texture, and a quad through a program of the test's; when `handAhead`,
  // each draw's state is handed to the worker just before the draw, and again once the draw is made. Answers the
  // tickets handed.
  std::vector<uint64_t> DrawScene(Device& dev, bool handAhead) {
    std::vector<uint64_t> tickets;
    const auto hand = [&](DWORD fvf) {
      if (handAhead) tickets.push_back(WarmUpOf(dev).HandDrawAhead(fvf));
    };
    const auto quad = [&](float x0, float y0, float x1, float y1, D3DCOLOR color) {
      const ScreenVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0.f, 1.f, color, 0.f, 0.f},
                                 {x1 - 0.5f, y0 - 0.5f, 0.f, 1.f, color, 1.f, 0.f},
                                 {x0 - 0.5f, y1 - 0.5f, 0.f, 1.f, color, 0.f, 1.f},
                                 {x1 - 0.5f, y1 - 0.5f, 0.f, 1.f, color, 1.f, 1.f}};
      dev.SetFVF(kScreenFvf);
      hand(kScreenFvf);
      EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
      hand(kScreenFvf);
    };
    dev.Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0);
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // A 2x2 picture of four colours.
    ComPtr<Texture> picture;
    EXPECT_EQ(dev.CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(picture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const D3DCOLOR texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (int y = 0; y < 2; ++y) {
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels + 2 * y, 8);
    }
    picture->UnlockRect(0);
    dev.SetTexture(0, picture.Get());
    quad(2, 2, 30, 22, 0xFFFFFFFF);
    // Additive, red and green only.
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    dev.SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN);
    quad(10, 10, 50, 40, 0xFF808080);
    dev.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // A mip chain sampled with a mip filter, colour only.
    ComPtr<Texture> chain;
    EXPECT_EQ(dev.CreateTexture(8, 8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &chain, nullptr), D3D_OK);
    for (DWORD level = 0; level < chain->GetLevelCount(); ++level) {
      D3DSURFACE_DESC desc;
      chain->GetLevelDesc(level, &desc);
      EXPECT_EQ(chain->LockRect(level, &locked, nullptr, 0), D3D_OK);
      for (UINT y = 0; y < desc.Height; ++y) {
        for (UINT x = 0; x < desc.Width; ++x) {
          const D3DCOLOR c = 0x00204060u + 0x00100000u * level;
          std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x, &c, 4);
        }
      }
      chain->UnlockRect(level);
    }
    dev.SetTexture(0, chain.Get());
    dev.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    dev.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    quad(40, 4, 60, 14, 0xFFFFFFFF);
    dev.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // A program of the test's over the picture.
    std::string errors;
    std::unique_ptr<ShaderProgram> program = dev.CreateShaderProgram("", kTexturePixelStage, &errors);
    EXPECT_TRUE(program) << errors;
    dev.SetTexture(0, picture.Get());
    dev.SetShaderProgram(program.get());
    quad(34, 26, 62, 46, 0xFFFFFF80);
    dev.SetShaderProgram(nullptr);
    dev.SetTexture(0, nullptr);
    return tickets;
  }
};

class DrawAheadOnWorkerTest : public DrawAheadTest {
 protected:
  void SetUp() override {
    deviceOptions_.drawAheadWorker = DrawAheadWorkerUse::kOn;
    DrawAheadTest::SetUp();
  }
};

TEST_F(DrawAheadOnWorkerTest, ItemsHandedAreDrawnOnTheWorkerAndLeaveTheDevicesFrameAsItIs) {
  // The same scene on a device without a worker, in a window of its own.
  std::string error;
  auto otherWindow = Window::Create(
      WindowOptions{"without worker", {static_cast<int>(kWidth), static_cast<int>(kHeight)}}, &error);
  ASSERT_TRUE(otherWindow) << error;
  auto otherContext = otherWindow->CreateGlContext(&error);
  ASSERT_TRUE(otherContext) << error;
  D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = kWidth;
  params.BackBufferHeight = kHeight;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  DeviceOptions off;
  off.drawAheadWorker = DrawAheadWorkerUse::kOff;
  Image without;
  {
    auto plain = Device::Create(*otherContext, params, &error, off);
    ASSERT_TRUE(plain) << error;
    // Without a worker nothing is handed: the caller draws at once.
    EXPECT_EQ(WarmUpOf(*plain).HandDrawAhead(kScreenFvf), 0u);
    EXPECT_TRUE(WarmUpOf(*plain).IsDrawAheadDone(0));
    EXPECT_TRUE(DrawScene(*plain, false).empty());
    ComPtr<Surface> back, copy;
    plain->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    ASSERT_EQ(
        plain->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        D3D_OK);
    ASSERT_EQ(plain->GetRenderTargetData(back.Get(), copy.Get()), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    without.width = kWidth;
    without.height = kHeight;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        without.pixels.push_back(static_cast<const D3DCOLOR*>(
            static_cast<const void*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch))[x]);
      }
    }
    copy->UnlockRect();
  }
  context_->MakeCurrent();

  const uint64_t drawnBefore = WarmUpOf(device()).DrawsMadeByWorker();
  const std::vector<uint64_t> tickets = DrawScene(device(), true);
  ASSERT_EQ(tickets.size(), 8u);
  for (size_t i = 0; i < tickets.size(); ++i) {
    EXPECT_NE(tickets[i], 0u);
    if (i > 0) {
      EXPECT_GT(tickets[i], tickets[i - 1]);
    }
  }
  // The worker's draws, made while the device drew on, leave the device's frame as a device without one draws it.
  const Image with = Read();
  int differing = 0;
  for (size_t i = 0; i < with.pixels.size(); ++i) {
    differing += (with.pixels[i] & 0xFFFFFF) != (without.pixels[i] & 0xFFFFFF);
  }
  EXPECT_EQ(differing, 0);
  EXPECT_TRUE(ColorNear(with.at(3, 3), 0xFFFF0000, 1));  // the picture's red corner, not blended
  WaitForWorker(device(), tickets.back());
  for (uint64_t ticket : tickets) EXPECT_TRUE(WarmUpOf(device()).IsDrawAheadDone(ticket));
  EXPECT_EQ(WarmUpOf(device()).DrawsMadeByWorker() - drawnBefore, tickets.size());
  // The device's states are its own: the frame drawn again after the worker is done is the same.
  DrawScene(device(), false);
  EXPECT_EQ(Read().pixels, with.pixels);
}

TEST_F(DrawAheadOnWorkerTest, TheDeviceGoesWithItemsStillQueued) {
  // Many items for the worker, then the device goes at once: the worker drops what it has not started, ends the
  // one under way and lets its context go; a device made after it works with a worker of its own.
  uint64_t last = 0;
  for (int round = 0; round < 4; ++round) {
    for (uint64_t ticket : DrawScene(device(), true)) last = std::max(last, ticket);
  }
  EXPECT_GE(last, 32u);
  device_.reset();
  std::string error;
  D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = kWidth;
  params.BackBufferHeight = kHeight;
  device_ = Device::Create(*context_, params, &error, deviceOptions_);
  ASSERT_TRUE(device_) << error;
  const std::vector<uint64_t> tickets = DrawScene(device(), true);
  ASSERT_FALSE(tickets.empty());
  WaitForWorker(device(), tickets.back());
  EXPECT_EQ(WarmUpOf(device()).DrawsMadeByWorker(), tickets.size());
}

TEST_F(DrawAheadTest, WithTheDriversShaderCacheTurnedOffTheDeviceKeepsNoWorker) {
  // Without the cache on disk a worker's draw spares the device's own nothing: the device draws as it did.
  std::string error;
  {
    const testing_env::ScopedEnv noCache("MESA_SHADER_CACHE_DISABLE", "true");
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = kWidth;
    params.BackBufferHeight = kHeight;
    device_.reset();
    device_ = Device::Create(*context_, params, &error, DeviceOptions{});
  }
  ASSERT_TRUE(device_) << error;
  EXPECT_TRUE(DrawScene(device(), true) == std::vector<uint64_t>(8, 0u));
  EXPECT_EQ(WarmUpOf(device()).DrawsMadeByWorker(), 0u);
}

// --- Sets of states noted while recording, drawn ahead ---

class NotedStatesTest : public DeviceTest {
 protected:
  void SetUp() override {
    // The device draws the noted states itself, whatever the environment says of the driver's shader cache;
    // the worker's own cases ask for it.
    if (deviceOptions_.drawAheadWorker == DrawAheadWorkerUse::kAuto)
      deviceOptions_.drawAheadWorker = DrawAheadWorkerUse::kOff;
    DeviceTest::SetUp();
    picture_ = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    ASSERT_EQ(device().CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                     &layer_, nullptr),
              D3D_OK);
    layer_->GetSurfaceLevel(0, &layerSurface_);
    device().GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_);
    std::string errors;
    program_ = device().CreateShaderProgram("", kTexturePixelStage, &errors);
    ASSERT_TRUE(program_) << errors;
    ClearTo(0xFF000000);
    device().ColorFill(layerSurface_.Get(), nullptr, 0x80102030);
    // A clear of part of a target of the frames' format, made for real: the frames below note only their draws.
    device().SetRenderTarget(0, layerSurface_.Get());
    const D3DRECT corner{0, 0, 1, 1};
    device().Clear(1, &corner, D3DCLEAR_TARGET, 0x80102030, 1.f, 0);
    device().SetRenderTarget(0, back_.Get());
  }
  void TearDown() override {
    program_.reset();
    layerSurface_ = nullptr;
    layer_ = nullptr;
    picture_ = nullptr;
    back_ = nullptr;
    DeviceTest::TearDown();
  }
  // A frame as the slides draw one: a picture into a layer, an additive quad through a colour mask without
  // alpha, the layer over the back buffer blended, a quad through the test's program; with a clear and a copy.
  void Frame() {
    Device& dev = device();
    dev.SetRenderTarget(0, layerSurface_.Get());
    dev.Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.f, 0);
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    dev.SetTexture(1, nullptr);
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev.SetTexture(0, picture_.Get());
    DrawScreenQuad(2, 2, 30, 22, 0xFFFFFFFF);
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    dev.SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN);
    DrawScreenQuad(10, 10, 50, 40, 0xFF808080);
    dev.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    dev.SetRenderTarget(0, back_.Get());
    dev.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev.SetTexture(0, layer_.Get());
    dev.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    DrawScreenQuad(0, 0, kWidth, kHeight, 0xFFFFFFFF);
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev.SetTexture(0, picture_.Get());
    dev.SetShaderProgram(program_.get());
    DrawScreenQuad(34, 26, 62, 46, 0xFFFFFF80);
    dev.SetShaderProgram(nullptr);
    dev.StretchRect(back_.Get(), nullptr, layerSurface_.Get(), nullptr, D3DTEXF_POINT);
    dev.SetTexture(0, nullptr);
  }
  // What a caller can read of the device's states.
  struct Readable {
    DWORD blend = 0, source = 0, mask = 0, colorOp = 0, fvf = 0;
    D3DVIEWPORT9 viewport{};
    D3DMATRIX world{};
    ComPtr<Surface> target;
    ComPtr<BaseTexture> texture0, texture1;
    ShaderProgram* program = nullptr;
    bool operator==(const Readable& o) const {
      return blend == o.blend && source == o.source && mask == o.mask && colorOp == o.colorOp && fvf == o.fvf &&
             std::memcmp(&viewport, &o.viewport, sizeof viewport) == 0 &&
             std::memcmp(&world, &o.world, sizeof world) == 0 && target.Get() == o.target.Get() &&
             texture0.Get() == o.texture0.Get() && texture1.Get() == o.texture1.Get() && program == o.program;
    }
  };
  Readable Read() {
    Readable r;
    device().GetRenderState(D3DRS_ALPHABLENDENABLE, &r.blend);
    device().GetRenderState(D3DRS_SRCBLEND, &r.source);
    device().GetRenderState(D3DRS_COLORWRITEENABLE, &r.mask);
    device().GetTextureStageState(0, D3DTSS_COLOROP, &r.colorOp);
    device().GetFVF(&r.fvf);
    device().GetViewport(&r.viewport);
    device().GetTransform(D3DTS_WORLD, &r.world);
    device().GetRenderTarget(0, &r.target);
    device().GetTexture(0, &r.texture0);
    device().GetTexture(1, &r.texture1);
    r.program = device().GetShaderProgram();
    return r;
  }
  ComPtr<Texture> picture_, layer_;
  ComPtr<Surface> layerSurface_, back_;
  std::unique_ptr<ShaderProgram> program_;
};

// A frame gone through while the device notes draws nothing, clears and copies nothing, and leaves every state
// as the caller had it (an odd blend, a texture on unit 1, a small viewport, a world transform, the layer bound);
// its new sets of states, drawn ahead one a call, change no pixel nor state either; the frame then drawn for real
// draws no set of states for the first time.
TEST_F(NotedStatesTest, AFrameNotedDrawsNothingAndItsStatesDrawnAheadLeaveNothingNewForTheFrame) {
  Device& dev = device();
  dev.SetRenderTarget(0, layerSurface_.Get());
  dev.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
  dev.SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_BLUE);
  dev.SetTexture(1, picture_.Get());
  const D3DVIEWPORT9 small{4, 4, 20, 10, 0.f, 1.f};
  dev.SetViewport(&small);
  D3DMATRIX world{};
  for (int i = 0; i < 4; ++i) world.m[i][i] = 2.f;
  dev.SetTransform(D3DTS_WORLD, &world);
  dev.SetFVF(kWorldFvf);
  const Readable before = Read();
  const Image backBefore = DeviceTest::Read(), layerBefore = DeviceTest::Read(layerSurface_.Get());
  const uint64_t drawnBefore = Device::NewDrawStates().count;

  WarmUpOf(dev).RecordDrawStates(true);
  Frame();
  WarmUpOf(dev).RecordDrawStates(false);
  EXPECT_TRUE(Read() == before) << "recording changed a state";
  EXPECT_EQ(DeviceTest::Read().pixels, backBefore.pixels);
  EXPECT_EQ(DeviceTest::Read(layerSurface_.Get()).pixels, layerBefore.pixels);
  EXPECT_EQ(Device::NewDrawStates().count, drawnBefore);
  const size_t noted = WarmUpOf(dev).NotedDrawStateCount();
  EXPECT_EQ(noted, 4u);  // four draws, each with a set of states of its own

  size_t drawn = 0;
  while (WarmUpOf(dev).DrawNotedState()) ++drawn;
  EXPECT_EQ(drawn, noted);
  EXPECT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 0u);
  EXPECT_EQ(Device::NewDrawStates().count - drawnBefore, noted);
  EXPECT_TRUE(Read() == before) << "a draw ahead changed a state";
  EXPECT_EQ(DeviceTest::Read().pixels, backBefore.pixels);
  EXPECT_EQ(DeviceTest::Read(layerSurface_.Get()).pixels, layerBefore.pixels);

  const uint64_t drawnAhead = Device::NewDrawStates().count;
  Frame();
  EXPECT_EQ(Device::NewDrawStates().count, drawnAhead) << "the frame drew a set of states not drawn ahead";
  const Image frame = DeviceTest::Read();
  EXPECT_TRUE(ColorNear(frame.at(3, 3), 0xFFFF0000, 1));  // the picture's red corner, through the layer

  // Noting the frame again notes nothing: every set of states has been drawn.
  WarmUpOf(dev).RecordDrawStates(true);
  Frame();
  WarmUpOf(dev).RecordDrawStates(false);
  EXPECT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 0u);
  EXPECT_EQ(DeviceTest::Read().pixels, frame.pixels);
}

// A target that a frame gone through ahead draws into for the first time takes no storage then: the set of states
// drawn ahead gives it storage first, a step of its own (new storage is faulted in a page at a time), and is drawn
// in the step after; with spare storage of its shape, the set is drawn in the same step.
TEST_F(NotedStatesTest, ATargetFirstDrawnInAFrameGoneThroughAheadTakesItsStorageInAStepOfItsOwn) {
  Device& dev = device();
  ComPtr<Surface> back;
  ASSERT_EQ(dev.GetRenderTarget(0, &back), D3D_OK);
  for (const bool spare : {false, true}) {
    SCOPED_TRACE(spare ? "spare storage of its shape" : "no spare storage");
    const auto target = [&dev] {
      ComPtr<Texture> texture;
      EXPECT_EQ(
          dev.CreateTexture(40, 24, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
          D3D_OK);
      return texture;
    };
    if (spare) {
      ComPtr<Surface> level;
      target()->GetSurfaceLevel(0, &level);
      ASSERT_EQ(dev.ColorFill(level.Get(), nullptr, 0xFF0000FF), D3D_OK);
    }
    ComPtr<Texture> fresh = target();
    ComPtr<Surface> level;
    fresh->GetSurfaceLevel(0, &level);
    WarmUpOf(dev).RecordDrawStates(true);
    dev.SetRenderTarget(0, level.Get());
    // Each pass with a set of states of its own, so that the second is noted too.
    dev.SetRenderState(D3DRS_COLORWRITEENABLE, spare ? 0xF : 0x7);
    DrawScreenQuad(2, 2, 30, 20, 0xFFFFFFFF);
    dev.SetRenderTarget(0, back.Get());
    WarmUpOf(dev).RecordDrawStates(false);
    EXPECT_EQ(TexturesWithStorageOf(40, 24), 0);
    ASSERT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 1u);

    ASSERT_TRUE(WarmUpOf(dev).DrawNotedState());
    EXPECT_EQ(TexturesWithStorageOf(40, 24), 1);
    EXPECT_EQ(WarmUpOf(dev).NotedDrawStateCount(), spare ? 0u : 1u);
    if (!spare) {
      ASSERT_TRUE(WarmUpOf(dev).DrawNotedState());
      EXPECT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 0u);
    }
    EXPECT_EQ(DeviceTest::Read(level.Get()).at(5, 5), 0x00000000u);  // nothing drawn into it
  }
}

// A target that a frame gone through ahead clears or draws into with sets of states drawn before takes its storage
// ahead too, although nothing of it is noted to be drawn: a step, as the frame that shows it would otherwise make
// that storage.
TEST_F(NotedStatesTest, ATargetDrawnWithKnownStatesInAFrameGoneThroughAheadTakesItsStorageAhead) {
  Device& dev = device();
  DrawScreenQuad(2, 2, 30, 20, 0xFFFFFFFF);  // the set of states, drawn for real
  ComPtr<Surface> back;
  ASSERT_EQ(dev.GetRenderTarget(0, &back), D3D_OK);
  const auto level = [&dev] {
    ComPtr<Texture> texture;
    ComPtr<Surface> surface;
    EXPECT_EQ(
        dev.CreateTexture(40, 24, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    texture->GetSurfaceLevel(0, &surface);
    return surface;
  };
  const ComPtr<Surface> drawnLevel = level(), clearedLevel = level();
  WarmUpOf(dev).RecordDrawStates(true);
  dev.SetRenderTarget(0, drawnLevel.Get());
  DrawScreenQuad(2, 2, 30, 20, 0xFFFFFFFF);
  dev.SetRenderTarget(0, clearedLevel.Get());
  dev.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);
  dev.SetRenderTarget(0, back.Get());
  WarmUpOf(dev).RecordDrawStates(false);
  EXPECT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 0u);
  EXPECT_EQ(TexturesWithStorageOf(40, 24), 0);
  ASSERT_TRUE(WarmUpOf(dev).DrawNotedState());
  EXPECT_EQ(TexturesWithStorageOf(40, 24), 1);
  ASSERT_TRUE(WarmUpOf(dev).DrawNotedState());
  EXPECT_EQ(TexturesWithStorageOf(40, 24), 2);
  EXPECT_FALSE(WarmUpOf(dev).DrawNotedState());
  EXPECT_EQ(DeviceTest::Read(clearedLevel.Get()).at(5, 5), 0x00000000u);  // the clear was only noted
}

// Noted states hold what they were noted with only until it matters: a program that goes away takes its noted
// draws with it, and a lost device drops them all, so that the reset is not refused for the layer they hold.
TEST_F(NotedStatesTest, NotedStatesGiveWayToAProgramThatGoesAndToAReset) {
  Device& dev = device();
  WarmUpOf(dev).RecordDrawStates(true);
  Frame();
  WarmUpOf(dev).RecordDrawStates(false);
  ASSERT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 4u);
  program_.reset();
  EXPECT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 3u);
  ASSERT_TRUE(WarmUpOf(dev).DrawNotedState());
  EXPECT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 2u);

  layerSurface_ = nullptr;
  layer_ = nullptr;
  dev.NotifyLost();
  EXPECT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 0u);
  EXPECT_FALSE(WarmUpOf(dev).DrawNotedState());
  back_ = nullptr;
  D3DPRESENT_PARAMETERS params = dev.PresentParameters();
  EXPECT_EQ(dev.Reset(&params), D3D_OK);
}

// Formats that share a GL format and differ in what a sampler reads (alpha from the texels, or one) are sampled
// by different code in the driver. A slide whose picture has the other one of such a pair draws with a set of
// states of its own: noted ahead and drawn ahead, so that the frame that shows it compiles nothing. The picture
// is blended over the back buffer beside another object's (added on), each pair in a GL format of its own.
TEST_F(NotedStatesTest, APictureInAFormatThatDiffersOnlyInItsAlphaIsNotedAsASetOfStatesOfItsOwn) {
  struct Case {
    D3DFORMAT first, second;
    uint32_t bytes;  // per texel
    uint32_t texel;  // white with alpha 0
  };
  const Case cases[] = {
      {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 4, 0x00FFFFFFu},
      {D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5, 2, 0x7FFFu},
      {D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4, 2, 0x0FFFu},
  };
  Device& dev = device();
  const auto makePicture = [&](D3DFORMAT format, const Case& c) {
    ComPtr<Texture> texture;
    EXPECT_EQ(dev.CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 4; ++x) {
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * c.bytes, &c.texel, c.bytes);
      }
    }
    texture->UnlockRect(0);
    return texture;
  };
  const auto scene = [&](Texture* picture) {
    dev.SetRenderTarget(0, back_.Get());
    dev.Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0);
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev.SetTexture(0, picture);
    DrawScreenQuad(4, 4, 20, 20, 0xFFFFFFFF);
    dev.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    dev.SetTexture(0, picture_.Get());
    DrawScreenQuad(24, 4, 40, 20, 0xFFFFFFFF);
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev.SetTexture(0, nullptr);
  };
  const auto opaque = [](D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_X4R4G4B4;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "formats " << c.first << " then " << c.second);
    const ComPtr<Texture> first = makePicture(c.first, c), second = makePicture(c.second, c);
    scene(first.Get());
    EXPECT_TRUE(ColorNear(DeviceTest::Read().at(12, 12), opaque(c.first) ? 0xFFFFFFFF : kBlack, 9));
    const Image beside = DeviceTest::Read();

    WarmUpOf(dev).RecordDrawStates(true);
    scene(second.Get());
    WarmUpOf(dev).RecordDrawStates(false);
    EXPECT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 1u) << "the picture's draw was not noted as new";
    while (WarmUpOf(dev).DrawNotedState()) {
    }
    EXPECT_EQ(DeviceTest::Read().pixels, beside.pixels) << "noting or drawing ahead changed a pixel";

    const uint64_t drawnAhead = Device::NewDrawStates().count;
    scene(second.Get());
    EXPECT_EQ(Device::NewDrawStates().count, drawnAhead) << "the frame drew a set of states not drawn ahead";
    const Image frame = DeviceTest::Read();
    EXPECT_TRUE(ColorNear(frame.at(12, 12), opaque(c.second) ? 0xFFFFFFFF : kBlack, 9));
    EXPECT_EQ(frame.at(32, 12), beside.at(32, 12)) << "the object beside the picture changed";
  }
}

// A clear of a region short of its whole target (a letterboxed canvas's view, the bands beside it, a scissored
// clear of colour and depth) is made by the driver with a draw of its own, compiled for the formats of what it
// clears: noted while recording, made ahead on targets of the device's own, it changes no pixel of the caller's;
// once made, or once a clear of those formats was made for real (anywhere), noting it again notes nothing; the
// frame then shows the bands beside the picture. A draw noted into a target of a format not cleared so yet
// notes such a clear too.
TEST_F(NotedStatesTest, AClearShortOfTheWholeTargetIsNotedAndMadeAheadWithoutTouchingAnyPixel) {
  enum class Kind { kLetterboxedView, kBands, kScissoredWithDepth };
  constexpr D3DCOLOR kBand = 0xFF203040;
  Device& dev = device();
  ComPtr<Surface> depth;
  ASSERT_EQ(
      dev.CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
      D3D_OK);
  const D3DVIEWPORT9 whole{0, 0, kWidth, kHeight, 0.f, 1.f};
  const auto clearBands = [&](Kind kind, int shift) {
    const LONG s = shift;
    switch (kind) {
      case Kind::kLetterboxedView: {
        const D3DVIEWPORT9 canvas{static_cast<DWORD>(4 + s), 0, kWidth - 8 - 2 * s, kHeight, 0.f, 1.f};
        dev.SetViewport(&canvas);
        dev.Clear(0, nullptr, D3DCLEAR_TARGET, kBand, 1.f, 0);
        dev.SetViewport(&whole);
        break;
      }
      case Kind::kBands: {
        const D3DRECT bands[2] = {
            {0, 0, 6 + s, static_cast<LONG>(kHeight)},
            {static_cast<LONG>(kWidth) - 6 - s, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)}};
        dev.Clear(2, bands, D3DCLEAR_TARGET, kBand, 1.f, 0);
        break;
      }
      case Kind::kScissoredWithDepth: {
        dev.SetDepthStencilSurface(depth.Get());
        const RECT band{0, 0, static_cast<LONG>(kWidth), 5 + s};
        dev.SetScissorRect(&band);
        dev.SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        dev.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBand, 1.f, 0);
        dev.SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        dev.SetDepthStencilSurface(nullptr);
        break;
      }
    }
  };
  // The picture drawn into the layer, the bands cleared beside it, the layer over the back buffer.
  const auto scene = [&](std::optional<Kind> kind, int shift) {
    dev.SetRenderTarget(0, layerSurface_.Get());
    dev.SetViewport(&whole);
    dev.Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.f, 0);
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    dev.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev.SetTexture(0, picture_.Get());
    DrawScreenQuad(0, 0, kWidth, kHeight, 0xFFFFFFFF);
    if (kind) clearBands(*kind, shift);
    dev.SetRenderTarget(0, back_.Get());
    dev.SetTexture(0, layer_.Get());
    DrawScreenQuad(0, 0, kWidth, kHeight, 0xFFFFFFFF);
    dev.SetTexture(0, nullptr);
  };
  scene(std::nullopt, 0);
  // The fixture cleared part of a target of the layer's format already: only the clear with depth is new.
  const std::pair<Kind, size_t> cases[] = {
      {Kind::kLetterboxedView, 0}, {Kind::kBands, 0}, {Kind::kScissoredWithDepth, 1}};
  for (const auto& [kind, notes] : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind));
    const Image backBefore = DeviceTest::Read(), layerBefore = DeviceTest::Read(layerSurface_.Get());
    WarmUpOf(dev).RecordDrawStates(true);
    scene(kind, 0);
    WarmUpOf(dev).RecordDrawStates(false);
    EXPECT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 0u);  // every draw's states were drawn before
    size_t made = 0;
    while (WarmUpOf(dev).DrawNotedState()) ++made;
    EXPECT_EQ(made, notes);
    EXPECT_EQ(DeviceTest::Read().pixels, backBefore.pixels) << "the clear made ahead changed a pixel";
    EXPECT_EQ(DeviceTest::Read(layerSurface_.Get()).pixels, layerBefore.pixels);

    WarmUpOf(dev).RecordDrawStates(true);
    scene(kind, 0);
    WarmUpOf(dev).RecordDrawStates(false);
    EXPECT_FALSE(WarmUpOf(dev).DrawNotedState()) << "a clear made ahead was noted again";

    // Made for real, a clear of another place is known too.
    scene(kind, 1);
    WarmUpOf(dev).RecordDrawStates(true);
    scene(kind, 1);
    WarmUpOf(dev).RecordDrawStates(false);
    EXPECT_FALSE(WarmUpOf(dev).DrawNotedState()) << "a clear made for real was noted";

    scene(kind, 0);
    const Image frame = DeviceTest::Read();
    // A pixel of the cleared region, and the picture's blue corner beside it.
    const uint32_t bandX = kind == Kind::kLetterboxedView ? kWidth / 2 : 1;
    const uint32_t bandY = kind == Kind::kBands ? kHeight - 1 : kind == Kind::kLetterboxedView ? kHeight / 2 : 1;
    const uint32_t pictureX = kind == Kind::kBands ? kWidth / 2 - 12 : 1;
    EXPECT_TRUE(ColorNear(frame.at(bandX, bandY), kBand, 1));
    EXPECT_TRUE(ColorNear(frame.at(pictureX, kHeight - 1), 0xFF0000FF, 1));
  }

  // A picture drawn into a target of another format: its draw and a clear of that format are noted.
  ComPtr<Surface> other;
  ASSERT_EQ(
      dev.CreateRenderTarget(kWidth, kHeight, D3DFMT_A2R10G10B10, D3DMULTISAMPLE_NONE, 0, FALSE, &other, nullptr),
      D3D_OK);
  dev.ColorFill(other.Get(), nullptr, 0xFF102030);
  const Image otherBefore = DeviceTest::Read(other.Get()), backBefore = DeviceTest::Read();
  WarmUpOf(dev).RecordDrawStates(true);
  dev.SetRenderTarget(0, other.Get());
  dev.SetTexture(0, picture_.Get());
  DrawScreenQuad(0, 0, kWidth, kHeight, 0xFFFFFFFF);
  dev.SetTexture(0, nullptr);
  dev.SetRenderTarget(0, back_.Get());
  WarmUpOf(dev).RecordDrawStates(false);
  EXPECT_EQ(WarmUpOf(dev).NotedDrawStateCount(), 1u);
  size_t made = 0;
  while (WarmUpOf(dev).DrawNotedState()) ++made;
  EXPECT_EQ(made, 2u) << "the draw and a clear of its target's format";
  EXPECT_EQ(DeviceTest::Read(other.Get()).pixels, otherBefore.pixels) << "a clear made ahead changed a pixel";
  EXPECT_EQ(DeviceTest::Read().pixels, backBefore.pixels);
}

class NotedStatesOnWorkerTest : public NotedStatesTest {
 protected:
  void SetUp() override {
    deviceOptions_.drawAheadWorker = DrawAheadWorkerUse::kOn;
    NotedStatesTest::SetUp();
  }
};

// With a worker, every noted set of states is drawn by the worker before the device draws it, also those noted
// after one whose handing linked a program (the frame's first draws share a fixed-function program; where the
// device drew the second one at once, it compiled on its own thread while the worker compiled the first).
TEST_F(NotedStatesOnWorkerTest, EachNotedStateIsDrawnByTheWorkerBeforeTheDeviceDrawsIt) {
  Device& dev = device();
  WarmUpOf(dev).RecordDrawStates(true);
  Frame();
  WarmUpOf(dev).RecordDrawStates(false);
  const size_t noted = WarmUpOf(dev).NotedDrawStateCount();
  ASSERT_EQ(noted, 4u);
  const uint64_t workerBefore = WarmUpOf(dev).DrawsMadeByWorker();
  size_t drawn = 0;
  // No time limit of its own: the worker compiles on a loaded machine as slowly as it must.
  while (WarmUpOf(dev).NotedDrawStateCount() > 0) {
    if (!WarmUpOf(dev).DrawNotedState()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    ++drawn;
    EXPECT_LE(drawn, WarmUpOf(dev).DrawsMadeByWorker() - workerBefore)
        << "a noted state was drawn before the worker drew it";
  }
  EXPECT_EQ(drawn, noted);
}

using PictureStorageAheadTest = DeviceTest;

// On a software rasteriser a large picture's storage asked ahead is made on the warm-up service's storage worker,
// on a context that shares the device's objects, and kept spare, where the next managed texture of its shape takes
// it and is drawn with it; storage of a shape kept spare already is not asked again, nor a small picture's. A
// device that goes while storage is being made lets go of it with its other objects.
TEST_F(PictureStorageAheadTest, MadeOnTheWorkerItServesTheNextPictureOfItsShape) {
  constexpr uint32_t kSide = 2048, kRows = 1024;  // 8 MB
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ASSERT_NE(renderer, nullptr);
  WarmUpService& warmUp = WarmUpOf(device());
  if (!Device::IsSoftwareRasteriser(renderer)) {
    EXPECT_EQ(warmUp.MakePictureStorageAhead(kSide, kRows, 1, D3DFMT_X8R8G8B8), 0u) << renderer;
    return;
  }
  const GlObjectCounts before = Device::LiveGlObjects();
  EXPECT_EQ(warmUp.MakePictureStorageAhead(256, 256, 1, D3DFMT_X8R8G8B8), 0u);  // small: not kept spare
  const uint64_t ticket = warmUp.MakePictureStorageAhead(kSide, kRows, 1, D3DFMT_X8R8G8B8);
  ASSERT_NE(ticket, 0u);
  ASSERT_TRUE(warmUp.WaitForPictureStorage(ticket, std::chrono::minutes(2)));
  // A ticket the worker never gave (one of a worker before it) has nothing to wait for: the wait returns at once,
  // where waiting its limit would hold this test until ctest's own limit ends it.
  EXPECT_TRUE(warmUp.WaitForPictureStorage(ticket + 1000, std::chrono::hours(1)));
  EXPECT_EQ(device().MemoryInUse().sparePictures, 1);
  EXPECT_EQ(Device::LiveGlObjects().textures, before.textures + 1);
  EXPECT_EQ(warmUp.MakePictureStorageAhead(kSide, kRows, 1, D3DFMT_A8R8G8B8), 0u);  // the same storage: kept

  ComPtr<Texture> picture;
  ASSERT_EQ(device().CreateTexture(kSide, kRows, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr),
            D3D_OK);
  EXPECT_EQ(device().MemoryInUse().sparePictures, 0);
  EXPECT_EQ(Device::LiveGlObjects().textures, before.textures + 1);
  const std::vector<D3DCOLOR> rows(size_t{kSide} * 2, 0x00336699);
  ASSERT_EQ(picture->WriteRows(0, 0, 2, rows.data(), kSide * 4), D3D_OK);
  ClearTo(0xFF00FF00);
  device().SetTexture(0, picture);
  device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF, 0.f, 0.f, 4.f / kSide, 4.f / kRows);
  device().SetTexture(0, nullptr);
  const Image image = Read();
  EXPECT_EQ(image.at(1, 1), 0xFF336699u) << Hex(image.at(1, 1));
  EXPECT_EQ(image.at(1, 3), 0xFF000000u) << Hex(image.at(1, 3));  // rows not written: zeros
  picture = nullptr;

  // Asked for, then the device goes at once.
  warmUp.MakePictureStorageAhead(kSide, kSide, 1, D3DFMT_X8R8G8B8);
  device_.reset();
  EXPECT_EQ(Device::LiveGlObjects().textures, 0);
}

// Storage asked for as a show's frames ask it: a picture's at a time, of some shapes, a frame's time apart, then
// one wait. Each ask first takes what the worker made since the last, the worker having made it meanwhile: each
// ask waits a frame's time and as long as the worker takes (watched without taking anything), so that it does on
// a loaded machine too. In the end every texture asked for is made and kept spare, each once.
TEST_F(PictureStorageAheadTest, AsksAFrameApartTakeWhatTheWorkerMadeMeanwhile) {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ASSERT_NE(renderer, nullptr);
  WarmUpService& warmUp = WarmUpOf(device());
  if (!Device::IsSoftwareRasteriser(renderer)) {
    EXPECT_EQ(warmUp.MakePictureStorageAhead(2048, 1024, 1, D3DFMT_X8R8G8B8), 0u) << renderer;
    return;
  }
  // Eight shapes of 4 to 8 MB, 50 MB in all: within what the device keeps spare.
  const std::pair<UINT, UINT> shapes[] = {{1024, 1024}, {2048, 1024}, {1024, 2048}, {1536, 1024},
                                          {1280, 1024}, {2048, 768},  {1024, 1536}, {1792, 1024}};
  const GlObjectCounts before = Device::LiveGlObjects();
  uint64_t last = 0;
  for (const auto& [width, height] : shapes) {
    const uint64_t ticket = warmUp.MakePictureStorageAhead(width, height, 1, D3DFMT_X8R8G8B8);
    EXPECT_GT(ticket, last) << width << " x " << height;
    last = ticket;
    const auto frameEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    // No time limit of its own beyond the wait below: the worker makes storage on a loaded machine as slowly as
    // it must (most of a second under the thread sanitizer).
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!warmUp.IsPictureStorageDone(ticket) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_until(frameEnd);
  }
  ASSERT_TRUE(warmUp.WaitForPictureStorage(last, std::chrono::minutes(2)));
  EXPECT_EQ(device().MemoryInUse().sparePictures, static_cast<int64_t>(std::size(shapes)));
  EXPECT_EQ(Device::LiveGlObjects().textures, before.textures + static_cast<int64_t>(std::size(shapes)));
  for (const auto& [width, height] : shapes)
    EXPECT_EQ(warmUp.MakePictureStorageAhead(width, height, 1, D3DFMT_X8R8G8B8), 0u) << "kept: " << width;
}

}  // namespace
}  // namespace platform::testing
