// The light kinds on the headless device with our own effects from the built common_res.dll: each drawn
// over a known picture as a slide draws it, and each surviving a device loss and reset with the next frame
// unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "document/register_classes.h"
#include "document/renderer_fixture.h"
#include "fx/register_classes.h"
#include "lights/light_kinds.h"
#include "lights/register_classes.h"
#include "platform/sys/crt_rand.h"

namespace {

using platform::testing::Image;

constexpr D3DCOLOR kBlack = 0xFF000000;

int Channel(D3DCOLOR c, int shift) {
  return static_cast<int>((c >> shift) & 0xFF);
}

// The largest difference of red, green and blue.
int Difference(D3DCOLOR a, D3DCOLOR b) {
  int most = 0;
  for (const int shift : {0, 8, 16}) most = std::max(most, std::abs(Channel(a, shift) - Channel(b, shift)));
  return most;
}

// Pixels whose colour differs by more than `tolerance` between two frames.
int ChangedPixels(const Image& a, const Image& b, int tolerance = 2) {
  int changed = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    changed += Difference(a.pixels[i], b.pixels[i]) > tolerance ? 1 : 0;
  return changed;
}

// Left half red, right half blue, with a green band along the top.
fixtures::Picture KnownPicture(uint32_t w, uint32_t h) {
  fixtures::Picture p{w, h, {}};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x)
      p.pixels.push_back(y < h / 4 ? 0xFF00FF00 : x < w / 2 ? 0xFFFF0000 : 0xFF0000FF);
  }
  return p;
}

class LightsRenderTest : public renderer_testing::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    RegisterFxClasses();
    RegisterLightsClasses();
  }

  // The document holds the known picture (the target's size unless given) as ("bg.png", 1) and the files of
  // `stored`; `light` shows it, built and started as a slide builds and starts its renderer.
  template <class T>
  T& Start(std::unique_ptr<T> light, uint32_t pictureWidth = kWidth, uint32_t pictureHeight = kHeight,
           const fixtures::Picture* picture = nullptr,
           const std::vector<archive_writer::FileTableEntry>& stored = {}) {
    archive_writer::DocResManagerRecord record;
    record.tableB = stored;
    record.images.push_back(
        {{u"bg.png", 1},
         {{fixtures::Png(picture != nullptr ? *picture : KnownPicture(pictureWidth, pictureHeight), 4), 0.0f}}});
    archive_writer::ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record);
    EXPECT_TRUE(
        scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& archive) { manager_->Read(archive, 4); }));
    T& typed = *light;
    light->imageLink.path = u"bg.png";
    light->imageLink.id = 1;
    renderer_ = std::move(light);
    renderer_->Prepare();
    QuadCorners unit;
    unit.c[0].y = unit.c[2].x = unit.c[2].y = unit.c[3].x = 1.0f;
    renderer_->UpdateView(unit);
    renderer_->ApplyCamera(1);
    QuadCorners screen;
    screen.SetBackBufferRect();
    renderer_->UpdateView(screen);
    renderer_->EnableCamera(1);
    renderer_->OnResetDevice();
    return typed;
  }

  // A document of its own, so that no picture is taken from a light started before.
  void FreshDocument() {
    renderer_.reset();
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
  }

  // One frame at slide time t as the slide draws it: the layer pass opened when the light needs it.
  Image LightFrame(float t) {
    renderer_->Advance(t);
    RenderObjectList none;
    return Frame(none, renderer_->NeedsSceneCapture() ? 1 : 0);
  }

  // The device lost and reset as the player goes through it: the slide's light lets go of its default-pool
  // objects, the document of its own, the device resets, and the light restores itself.
  void LoseAndResetDevice() {
    renderer_->OnLostDevice();
    manager_->OnLostDevice();
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = kWidth;
    params.BackBufferHeight = kHeight;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(device().Reset(&params), D3D_OK);
    device().SetRenderState(D3DRS_COLORWRITEENABLE,
                            D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
    renderer_->OnResetDevice();
  }

  // Two frames at the same time, one before and one after a device loss, are the same picture.
  void ExpectSurvivesDeviceLoss(float t, const std::function<void()>& rewind = {}) {
    const Image before = LightFrame(t);
    LoseAndResetDevice();
    if (HasFatalFailure()) return;
    if (rewind) rewind();
    const Image after = LightFrame(t);
    EXPECT_LE(ChangedPixels(before, after), static_cast<int>(kWidth * kHeight / 50));
  }
};

TEST_F(LightsRenderTest, FlameBandBurnsOverTheLowerPartOnly) {
  auto made = std::make_unique<DS_FlameLight>();
  made->distortionOn.value = 0;
  made->distortion.strength.SetValue(0);
  DS_FlameLight& light = Start(std::move(made));
  ASSERT_NE(light.fire->Effect(), nullptr);
  const Image frame = LightFrame(1.0f);
  // Above the band the picture is untouched; within it the flames brighten the blue half with red and green.
  EXPECT_LE(Difference(frame.at(kWidth * 3 / 4, 14), 0xFF0000FF), 2);
  int lit = 0;
  for (uint32_t x = kWidth / 2; x < kWidth; ++x) lit += Channel(frame.at(x, kHeight - 4), 16) > 40 ? 1 : 0;
  EXPECT_GT(lit, 4);
}

TEST_F(LightsRenderTest, FlameDistortionShowsTheSceneThroughTheShimmer) {
  auto made = std::make_unique<DS_FlameLight>();
  made->flamesOn.value = 0;
  DS_FlameLight& light = Start(std::move(made));
  ASSERT_TRUE(light.NeedsSceneCapture());
  ASSERT_NE(light.distortion.effect, nullptr);
  const Image calm = LightFrame(0.0f);
  // Strength 0: the scene reaches the screen unchanged through the layer target.
  EXPECT_LE(Difference(calm.at(8, 30), 0xFFFF0000), 2);
  EXPECT_LE(Difference(calm.at(56, 30), 0xFF0000FF), 2);
  EXPECT_LE(Difference(calm.at(30, 4), 0xFF00FF00), 2);
  ExpectSurvivesDeviceLoss(0.5f);
}

TEST_F(LightsRenderTest, FlameSurvivesDeviceLoss) {
  Start(std::make_unique<DS_FlameLight>());
  LightFrame(0.0f);
  ExpectSurvivesDeviceLoss(0.0f);
}

TEST_F(LightsRenderTest, UnderwaterShowsTheSceneWavingAndSurvivesDeviceLoss) {
  FakeUndervater& light = Start(std::make_unique<FakeUndervater>());
  ASSERT_NE(light.effect->Effect(), nullptr);
  const Image first = LightFrame(0.0f);
  // The picture is there, moved by the waves at most a little.
  EXPECT_LE(Difference(first.at(8, 30), 0xFFFF0000), 8);
  EXPECT_LE(Difference(first.at(56, 30), 0xFF0000FF), 8);
  const Image later = LightFrame(0.2f);
  EXPECT_GT(ChangedPixels(first, later), 0);
  ExpectSurvivesDeviceLoss(0.2f);
}

TEST_F(LightsRenderTest, LakeMirrorsTheTopBandBelowTheWaterLineAndSurvivesDeviceLoss) {
  auto made = std::make_unique<FakeLake2D>();
  made->waterLine.SetValue(0);      // the lake covers the lower half
  made->reflectionSize.value = 40;  // past the largest: the reflection is as large as a lake's can be
  FakeLake2D& light = Start(std::move(made));
  ASSERT_NE(light.reflection, nullptr);
  D3DSURFACE_DESC reflection;
  ASSERT_EQ(light.reflection->GetLevelDesc(0, &reflection), D3D_OK);
  EXPECT_EQ(reflection.Width, static_cast<UINT>(light.ReflectionEdge()));
  EXPECT_EQ(reflection.Height, static_cast<UINT>(light.ReflectionEdge()));
  const Image frame = LightFrame(0.0f);
  // Above the water line the picture is as it was; at the bottom the green band comes back mirrored.
  EXPECT_LE(Difference(frame.at(8, 14), 0xFFFF0000), 2);  // above the shore strip
  const D3DCOLOR bottom = frame.at(8, kHeight - 2);
  EXPECT_GT(Channel(bottom, 8), Channel(bottom, 16) + 60) << std::hex << bottom;
  EXPECT_GT(Channel(bottom, 8), Channel(bottom, 0) + 60) << std::hex << bottom;
  ExpectSurvivesDeviceLoss(0.0f);
}

// The lake draws wrapped drawables with the texture mirrored, not repeated: a texture of red and blue halves
// shown twice across reads red, blue, blue, red, and scrolled by half its width blue, blue, red, red.
TEST_F(LightsRenderTest, LakeMirrorsTheTextureOfWrappedDrawables) {
  Start(std::make_unique<FakeLake2D>());
  std::vector<D3DCOLOR> halves(8, 0xFFFF0000);
  std::fill(halves.begin() + 4, halves.end(), 0xFF0000FF);
  renderer_testing::ScrollingQuad quad(device(), kWidth, kHeight);
  quad.texture = MakeTexture(8, 1, halves);
  const D3DCOLOR red = 0xFFFF0000, blue = 0xFF0000FF;
  const struct {
    float value;
    D3DCOLOR quarters[4];
  } cases[] = {{0.0f, {red, blue, blue, red}}, {0.5f, {blue, blue, red, red}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    DS_SafePtr<DS_ABObj> object = scene_testing::MakeObject();
    scene_testing::AsTest(object).draw = [&](DS_2D_Light& renderer) { renderer.DrawWithWrap(quad, c.value); };
    const Image frame = Frame({object});
    for (int q = 0; q < 4; ++q) EXPECT_LE(Difference(frame.at(8 + 16 * q, kHeight / 2), c.quarters[q]), 3) << q;
  }
}

TEST_F(LightsRenderTest, LakeMakesItsBumpMapOnceBuiltAndRipplesTheReflection) {
  auto made = std::make_unique<FakeLake2D>();
  made->waterLine.SetValue(0);
  FakeLake2D& light = Start(std::move(made));
  EXPECT_EQ(light.bumpMap, nullptr);  // the first build takes the project's bump map only
  light.Prepare();
  ASSERT_NE(light.bumpMap, nullptr);
  D3DSURFACE_DESC desc;
  light.bumpMap->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_V8U8);
  light.OnResetDevice();
  const Image first = LightFrame(0.0f);
  const Image later = LightFrame(0.3f);
  // The rotating bump matrix moves the reflection only.
  int movedAbove = 0, movedBelow = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const bool moved = Difference(first.at(x, y), later.at(x, y)) > 2;
      (y < kHeight / 2 - 1 ? movedAbove : movedBelow) += moved ? 1 : 0;
    }
  }
  EXPECT_EQ(movedAbove, 0);
  EXPECT_GT(movedBelow, 0);
}

TEST_F(LightsRenderTest, WaterRingShowsThePictureUnderRipplingWaterAndSurvivesDeviceLoss) {
  platform::SRand(9);
  DS_WaterRingLight& light = Start(std::make_unique<DS_WaterRingLight>());
  ASSERT_EQ(light.surface.columns, 128);
  const Image first = LightFrame(0.0f);
  // The picture is under the water: red on the left, blue on the right, green along the top.
  EXPECT_GT(Channel(first.at(8, 30), 16), Channel(first.at(8, 30), 0) + 100) << std::hex << first.at(8, 30);
  EXPECT_GT(Channel(first.at(56, 30), 0), Channel(first.at(56, 30), 16) + 100) << std::hex << first.at(56, 30);
  EXPECT_GT(Channel(first.at(32, 3), 8), 100) << std::hex << first.at(32, 3);
  Image later = first;
  for (int frame = 0; frame < 8; ++frame) later = LightFrame(0.0f);
  EXPECT_GT(ChangedPixels(first, later), 0) << "the drop's rings move the picture";

  // A reset rebuilds the surface at rest with one drop: with the same random sequence the frame repeats.
  platform::SRand(9);
  light.OnResetDevice();
  const Image before = LightFrame(0.0f);
  renderer_->OnLostDevice();
  EXPECT_EQ(light.vertices, nullptr);
  manager_->OnLostDevice();
  D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = kWidth;
  params.BackBufferHeight = kHeight;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  ASSERT_EQ(device().Reset(&params), D3D_OK);
  device().SetRenderState(D3DRS_COLORWRITEENABLE,
                          D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
  platform::SRand(9);
  renderer_->OnResetDevice();
  const Image after = LightFrame(0.0f);
  EXPECT_LE(ChangedPixels(before, after), 0);
}

// A picture of another shape than the target is fitted inside it with black bands: the water covers the
// fitted picture, whatever its size and wherever the bands put it.
TEST_F(LightsRenderTest, WaterRingCoversAPictureFittedBetweenBands) {
  struct Case {
    uint32_t width, height;   // the picture
    uint32_t x0, y0, x1, y1;  // where it is fitted on the 64 x 48 target
  };
  for (const Case& c : {Case{32, 48, 16, 0, 48, 48}, Case{128, 72, 0, 6, 64, 42}, Case{16, 24, 16, 0, 48, 48}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // A fresh document for each picture.
    renderer_.reset();
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
    platform::SRand(9);
    Start(std::make_unique<DS_WaterRingLight>(), c.width, c.height);
    const Image frame = LightFrame(0.0f);
    const uint32_t w = c.x1 - c.x0, h = c.y1 - c.y0;
    // Red on the left, blue on the right, green along the top, away from the edges the ripples bend.
    const D3DCOLOR left = frame.at(c.x0 + w / 5, c.y0 + h * 3 / 5),
                   right = frame.at(c.x1 - w / 5, c.y0 + h * 3 / 5);
    const D3DCOLOR top = frame.at(c.x0 + w / 2, c.y0 + h / 10);
    EXPECT_GT(Channel(left, 16), Channel(left, 0) + 100) << std::hex << left;
    EXPECT_GT(Channel(right, 0), Channel(right, 16) + 100) << std::hex << right;
    EXPECT_GT(Channel(top, 8), 100) << std::hex << top;
    if (c.x0 > 0) {
      EXPECT_EQ(frame.at(c.x0 / 2, kHeight / 2) & 0xFFFFFF, 0u) << "the left band";
    }
    if (c.y0 > 0) {
      EXPECT_EQ(frame.at(kWidth / 2, c.y0 / 2) & 0xFFFFFF, 0u) << "the top band";
    }
  }
}

// The surface's triangles drawn as a list ordered for vertex reuse are the strip's own: every pixel of a
// rippling surface is the same both ways, on pictures that fill the target, are fitted between bands or
// are smaller than it, on grids stretched or finer, and with the slide's layer under the water.
TEST_F(LightsRenderTest, WaterRingsTrianglesAsAListDrawTheStripsPixels) {
  struct Row {
    uint32_t w, h;  // the picture
    int mode;
    unsigned resolution, stretch;
  };
  const Row rows[] = {{kWidth, kHeight, 0, 0, 0}, {128, 72, 0, 0, 0},         {32, 48, 0, 20, 0},
                      {16, 24, 0, 0, 40},         {kWidth, kHeight, 1, 0, 0}, {128, 72, 1, 30, 10}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << "x" << row.h << " mode " << row.mode << " resolution "
                                    << row.resolution << " stretch " << row.stretch);
    Image frames[2];
    for (const bool list : {false, true}) {
      DS_WaterRingLight::gridAsList = list;
      FreshDocument();
      platform::SRand(5);
      auto made = std::make_unique<DS_WaterRingLight>();
      made->mode.value = row.mode;
      made->resolution.value = row.resolution;
      made->stretch.value = row.stretch;
      DS_WaterRingLight& light = Start(std::move(made), row.w, row.h);
      EXPECT_EQ(light.indicesAreList, list);
      for (int drop = 0; drop < 12; ++drop) light.surface.AddRandomDrop();
      for (int frame = 0; frame < 6; ++frame) frames[list] = LightFrame(0.0f);
    }
    DS_WaterRingLight::gridAsList = true;
    int differing = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        if (frames[1].at(x, y) == frames[0].at(x, y)) continue;
        if (++differing <= 4)
          ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << frames[1].at(x, y) << " against "
                        << frames[0].at(x, y);
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(ChangedPixels(frames[0], Image{kWidth, kHeight, std::vector<D3DCOLOR>(kWidth * kHeight)}, 8), 0);
  }
}

TEST_F(LightsRenderTest, WaterRingInSceneModeShowsTheLayerThroughTheWater) {
  auto made = std::make_unique<DS_WaterRingLight>();
  made->mode.value = 1;
  Start(std::move(made));
  ASSERT_TRUE(renderer_->NeedsSceneCapture());
  const Image frame = LightFrame(0.0f);
  EXPECT_GT(Channel(frame.at(8, 30), 16), Channel(frame.at(8, 30), 0) + 100) << std::hex << frame.at(8, 30);
  EXPECT_GT(Channel(frame.at(56, 30), 0), Channel(frame.at(56, 30), 16) + 100) << std::hex << frame.at(56, 30);
}

TEST_F(LightsRenderTest, GlassBallShowsTheSceneInsideTheBallOverItsBackdropAndSurvivesDeviceLoss) {
  auto made = std::make_unique<DS_GlassBallLight>();
  made->motion.value = 0;
  made->topColour.value = 0x00FFFFFF;  // a white backdrop
  made->bottomColour.value = 0x00FFFFFF;
  DS_GlassBallLight& light = Start(std::move(made));
  ASSERT_NE(light.refractionMap, nullptr);
  ASSERT_NE(light.discMask, nullptr);
  EXPECT_FLOAT_EQ(light.shape.cameraDistance, -600.0f);
  const Image frame = LightFrame(0.0f);
  // The ball spans the window's height; beside it the backdrop shows.
  EXPECT_LE(Difference(frame.at(1, kHeight / 2), 0xFFFFFFFF), 8) << std::hex << frame.at(1, kHeight / 2);
  EXPECT_LE(Difference(frame.at(kWidth - 2, kHeight / 2), 0xFFFFFFFF), 8);
  // Inside it the scene, magnified about its centre: red to the left, blue to the right.
  const D3DCOLOR left = frame.at(kWidth / 2 - 6, kHeight / 2 + 6),
                 right = frame.at(kWidth / 2 + 6, kHeight / 2 + 6);
  EXPECT_GT(Channel(left, 16), Channel(left, 0) + 100) << std::hex << left;
  EXPECT_GT(Channel(right, 0), Channel(right, 16) + 100) << std::hex << right;
  ExpectSurvivesDeviceLoss(0.0f);
}

// The columns of row y that are not the white backdrop: the ball's span, first and last column (-1, -1 for none).
std::pair<int, int> BallSpan(const Image& frame, uint32_t y) {
  int first = -1, last = -1;
  for (uint32_t x = 0; x < frame.width; ++x) {
    if (Difference(frame.at(x, y), 0xFFFFFFFF) <= 24) continue;
    if (first < 0) first = static_cast<int>(x);
    last = static_cast<int>(x);
  }
  return {first, last};
}

std::unique_ptr<DS_GlassBallLight> StillBallOnWhite() {
  auto made = std::make_unique<DS_GlassBallLight>();
  made->motion.value = 0;
  made->topColour.value = 0x00FFFFFF;
  made->bottomColour.value = 0x00FFFFFF;
  return made;
}

// The ball's size and place come from the camera's view, not from the picture's size in pixels: pictures of
// the window's shape, smaller or larger than the window, show the same ball in the middle, at rest at -600.
TEST_F(LightsRenderTest, GlassBallIsTheSameWhateverThePicturesSizeInPixels) {
  const auto measure = [&](uint32_t w, uint32_t h) {
    FreshDocument();
    DS_GlassBallLight& light = Start(StillBallOnWhite(), w, h);
    EXPECT_NEAR(light.shape.cameraDistance, -600.0f, 0.5f) << w << "x" << h;
    return BallSpan(LightFrame(0.0f), kHeight / 2 + 4);
  };
  const std::pair<int, int> reference = measure(kWidth, kHeight);
  ASSERT_GT(reference.first, 2);  // white beside the ball
  ASSERT_LT(reference.second, static_cast<int>(kWidth) - 3);
  for (const auto& [w, h] : {std::pair{32u, 24u}, {128u, 96u}, {256u, 192u}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const std::pair<int, int> span = measure(w, h);
    EXPECT_NEAR(span.first, reference.first, 1);
    EXPECT_NEAR(span.second, reference.second, 1);
  }
}

// A ball off the centre reads the scene at a horizontal offset taken modulo one picture: beside the centre
// by the same distance to the right and to the left, it shows the scene at offsets that add up to a whole
// picture. A red ramp across the picture then gives ball centres whose reds add up to full red.
TEST_F(LightsRenderTest, GlassBallOffTheCentreShowsTheSceneWrappedAround) {
  const fixtures::Picture ramp = [] {
    fixtures::Picture p{kWidth, kHeight, {}};
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) p.pixels.push_back(0xFF000040u | (x * 255u / (kWidth - 1)) << 16);
    return p;
  }();
  int reds[2] = {};
  for (const int side : {1, -1}) {
    SCOPED_TRACE(side > 0 ? "right of the centre" : "left of the centre");
    auto made = StillBallOnWhite();
    made->ballOffset.value.x = 40 * side;
    FreshDocument();
    Start(std::move(made), kWidth, kHeight, &ramp);
    const Image frame = LightFrame(0.0f);
    const auto [first, last] = BallSpan(frame, kHeight / 2);
    ASSERT_GE(first, 0);
    EXPECT_EQ((first + last) / 2 > static_cast<int>(kWidth) / 2, side > 0);
    reds[side > 0] = Channel(frame.at(static_cast<uint32_t>((first + last) / 2), kHeight / 2), 16);
  }
  EXPECT_NEAR(reds[0] + reds[1], 255, 24) << reds[0] << " + " << reds[1];
}

// The backdrop is drawn only around the pixels the opaque ball then covers, and the disc mask's pass only
// around the core of the disc where the mask leaves the ball as it is: every pixel of the frame is the one
// drawn with both over their whole quads, with the ball in the middle, at the edges and corners of
// the screen and beyond them, swinging or over a scene scrolled sideways, larger and smaller, on a picture
// that fills the screen, one letterboxed between bars, and pictures smaller and larger than the screen.
TEST_F(LightsRenderTest, GlassBallsBackdropDrawnAroundTheBallIsTheWholeBackdropUnderIt) {
  struct Row {
    uint32_t w, h;  // the picture
    int backdropMode;
    unsigned size, bulge;
    int x, y;  // the ball's offset
    int motion;
    float phase;
    bool holed;  // the ball covers pixels of its own
  };
  const Row rows[] = {
      {kWidth, kHeight, 0, 80, 0, 0, 0, 0, 0.0f, true},
      {kWidth, kHeight, 0, 100, 0, 0, 0, 3, 0.7f, true},
      {kWidth, kHeight, 0, 80, 30, 230, 0, 0, 0.0f, true},
      {kWidth, kHeight, 0, 60, 0, -240, 190, 0, 0.0f, true},
      {kWidth, kHeight, 0, 200, 0, 0, 0, 0, 0.0f, true},
      {kWidth, kHeight, 0, 80, 0, 900, 0, 0, 0.0f, false},
      {128, 32, 1, 80, 0, 0, 0, 3, 1.9f, true},
      {128, 32, 1, 80, 0, 200, -150, 0, 0.0f, true},
      {128, 32, 0, 80, 0, -180, 160, 0, 0.0f, true},
      {40, 120, 1, 120, 10, 60, 60, 0, 0.0f, true},
      {256, 192, 0, 40, 0, 120, -90, 3, 2.6f, true},
      {32, 24, 1, 80, 0, -20, 20, 0, 0.0f, true},
      {kWidth, kHeight, 0, 80, 0, 50, 0, 1, 0.6f, true},  // the scene scrolled sideways
      {128, 32, 1, 80, 0, -100, 40, 2, 1.3f, true},
      // Large balls at an edge, on the screen and on a letterboxed picture.
      {kWidth, kHeight, 0, 200, 0, 150, -110, 0, 0.0f, true},
      {128, 32, 1, 200, 20, -60, 30, 3, 0.4f, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << "x" << row.h << " mode " << row.backdropMode << " size "
                                    << row.size << " at " << row.x << "," << row.y << " motion " << row.motion);
    auto made = std::make_unique<DS_GlassBallLight>();
    made->motion.value = row.motion;
    made->backdropMode.value = row.backdropMode;
    made->ballSize.value = row.size;
    made->bulge.value = row.bulge;
    made->ballOffset.value = {row.x, row.y};
    made->topColour.value = 0x00F08040;  // a gradient no pixel of the clear colour or the scene matches
    made->bottomColour.value = 0x0040C0F0;
    DS_GlassBallLight::sharedPhase = row.phase;
    DS_GlassBallLight::sharedClockStarted = true;
    DS_GlassBallLight::sharedPreviousClock = 0.0f;
    FreshDocument();
    DS_GlassBallLight& light = Start(std::move(made), row.w, row.h);
    DS_GlassBallLight::backdropAroundBall = DS_GlassBallLight::discAroundCore = false;
    const Image whole = LightFrame(0.0f);
    DS_GlassBallLight::backdropAroundBall = DS_GlassBallLight::discAroundCore = true;
    const Image around = LightFrame(0.0f);
    EXPECT_EQ(light.backdropHole.right > light.backdropHole.left, row.holed)
        << light.backdropHole.left << ".." << light.backdropHole.right;
    EXPECT_EQ(light.discHole.right > light.discHole.left, row.holed)
        << light.discHole.left << ".." << light.discHole.right;
    int differing = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        if (around.at(x, y) == whole.at(x, y)) continue;
        if (++differing <= 4)
          ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << around.at(x, y) << " against "
                        << whole.at(x, y);
      }
    }
    EXPECT_EQ(differing, 0);
  }
  DS_GlassBallLight::sharedPhase = 0.0f;
  DS_GlassBallLight::sharedClockStarted = false;
}

// Outside the ball's disc the frame shows the backdrop as it is without the ball: within the ball's square as
// around it, the gradient (or the backdrop picture) goes on with its own slope, wherever the ball stands and
// whatever its size, over a picture that fills the screen, pictures scaled to it and, with the backdrop
// picture, one between bars. Only the disc itself may differ.
TEST_F(LightsRenderTest, GlassBallsBackdropOutsideTheDiscIsTheBackdropWithoutTheBall) {
  struct Row {
    uint32_t w, h;  // the picture
    int backdropMode;
    unsigned size;
    int x, y;  // the ball's offset
    int motion;
  };
  const Row rows[] = {
      {kWidth, kHeight, 0, 80, 0, 0, 3},    {kWidth, kHeight, 0, 60, 120, -70, 0},
      {32, 24, 0, 100, -60, 40, 3},         {48, 48, 0, 80, 0, 0, 0},
      {48, 48, 0, 60, 110, 90, 3},          {128, 64, 0, 90, -50, 0, 0},
      {kWidth, kHeight, 1, 80, -60, 30, 0}, {128, 64, 1, 70, 40, -20, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << "x" << row.h << " mode " << row.backdropMode << " size "
                                    << row.size << " at " << row.x << "," << row.y << " motion " << row.motion);
    auto made = std::make_unique<DS_GlassBallLight>();
    made->motion.value = row.motion;
    made->backdropMode.value = row.backdropMode;
    made->ballSize.value = row.size;
    made->ballOffset.value = {row.x, row.y};
    made->topColour.value = 0x00404040;  // about two levels a pixel from the top of the screen to its bottom
    made->bottomColour.value = 0x00A0A0A0;
    DS_GlassBallLight::sharedPhase = 0.7f;
    DS_GlassBallLight::sharedClockStarted = true;
    DS_GlassBallLight::sharedPreviousClock = 0.0f;
    FreshDocument();
    DS_GlassBallLight& light = Start(std::move(made), row.w, row.h);
    const Image with = LightFrame(0.0f);
    const RECT square = light.BallPixels(&device(), 256.0f);
    ASSERT_LT(square.left, square.right);
    light.ballQuad.Reset();  // the frame without the ball: the backdrop alone
    const Image without = LightFrame(0.0f);
    // The disc on the screen (its radius 508 of the mask's 512 texels from the centre to the quad's side), a
    // pixel and a half wider for its smoothed edge; the picture's rectangle less its edge pixels.
    D3DXMATRIX world, view, projection, m;
    light.BallTransforms(&world, &view, &projection);
    D3DXMatrixMultiply(&m, &world, &view);
    D3DXMatrixMultiply(&m, &m, &projection);
    D3DXVECTOR3 centre, side;
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f), edge(256.0f, 0.0f, 0.0f);
    D3DXVec3TransformCoord(&centre, &origin, &m);
    D3DXVec3TransformCoord(&side, &edge, &m);
    const float cx = (centre.x + 1.0f) * 0.5f * kWidth, cy = (1.0f - centre.y) * 0.5f * kHeight;
    const float disc = (side.x - centre.x) * 0.5f * kWidth * 508.0f / 512.0f + 1.5f;
    const auto x0 = static_cast<uint32_t>(std::ceil(light.pictureLeft)) + 1;
    const auto y0 = static_cast<uint32_t>(std::ceil(light.pictureTop)) + 1;
    const auto x1 = static_cast<uint32_t>(std::floor(light.pictureRight)) - 1;
    const auto y1 = static_cast<uint32_t>(std::floor(light.pictureBottom)) - 1;
    int compared = 0, inSquare = 0, differing = 0;
    for (uint32_t y = y0; y < y1; ++y) {
      for (uint32_t x = x0; x < x1; ++x) {
        if (std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) <= disc) continue;
        ++compared;
        const LONG lx = static_cast<LONG>(x), ly = static_cast<LONG>(y);
        inSquare += lx >= square.left && lx < square.right && ly >= square.top && ly < square.bottom ? 1 : 0;
        if (Difference(with.at(x, y), without.at(x, y)) <= 2) continue;
        if (++differing <= 4)
          ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << with.at(x, y) << " against "
                        << without.at(x, y);
      }
    }
    EXPECT_GT(inSquare, 8) << "pixels of the ball's square outside its disc";
    EXPECT_EQ(differing, 0) << "of " << compared;
  }
  DS_GlassBallLight::sharedPhase = 0.0f;
  DS_GlassBallLight::sharedClockStarted = false;
}

// The player builds a slide's light before the slide starts (the first slide's as the project is read, the
// others' in the frames after), but resets only the current slide's light after a loss: a light whose slide has
// not started yet must hold no device object that the loss releases and the reset does not bring back, nor make
// one it keeps. The device then holds as many GL objects of each kind after a forced loss and reset as before it.
TEST_F(LightsRenderTest, ALightWhoseSlideHasNotStartedLeavesTheGlObjectsAsTheyWereThroughALoss) {
  Start(std::make_unique<DS_2D_Light>());
  const std::vector<std::function<std::unique_ptr<DS_2D_Light>()>> kinds = {
      [] { return std::make_unique<DS_FlameLight>(); },      [] { return std::make_unique<DS_GlassBallLight>(); },
      [] { return std::make_unique<DS_MatrixCodeLight>(); }, [] { return std::make_unique<FakeUndervater>(); },
      [] { return std::make_unique<FakeLake2D>(); },         [] { return std::make_unique<DS_WaterRingLight>(); }};
  for (const auto& make : kinds) {
    std::unique_ptr<DS_2D_Light> later = make();
    const DS_2D_Light& light = *later;
    SCOPED_TRACE(typeid(light).name());
    later->imageLink.path = u"bg.png";
    later->imageLink.id = 1;
    later->Prepare();
    QuadCorners unit;
    unit.c[0].y = unit.c[2].x = unit.c[2].y = unit.c[3].x = 1.0f;
    later->UpdateView(unit);
    later->ApplyCamera(1);
    LightFrame(0.0f);
    const platform::GlObjectCounts objects = platform::testing::GlObjectsServing(device());
    later->OnLostDevice();
    LoseAndResetDevice();
    if (HasFatalFailure()) return;
    LightFrame(0.0f);
    EXPECT_EQ(platform::testing::GlObjectsServing(device()), objects);
  }
}

// ---- Matrix code ----

class MatrixCodeRenderTest : public LightsRenderTest {
 protected:
  // Streams only, a drop started (or a pause) in every idle column on every step, no glitches.
  DS_MatrixCodeLight& StartRain(int backgroundMode, uint32_t glyphColour, unsigned cellSize = 8) {
    platform::SRand(5);
    auto made = std::make_unique<DS_MatrixCodeLight>();
    made->cellSize.value = cellSize;
    made->density.value = 150;
    made->glitchCount.value = 1;
    made->startMode.value = 0;
    made->backgroundMode.value = backgroundMode;
    made->glyphColour.value = glyphColour;
    made->highlightColour.value = glyphColour;
    DS_MatrixCodeLight& light = Start(std::move(made));
    EXPECT_GT(light.settings.glyphCount, 2) << "the glyph strip loaded";
    return light;
  }

  // The largest value of a channel over a rectangle of the frame.
  static int MaxChannel(const Image& frame, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, int shift) {
    int most = 0;
    for (uint32_t y = y0; y < y1; ++y) {
      for (uint32_t x = x0; x < x1; ++x) most = std::max(most, Channel(frame.at(x, y), shift));
    }
    return most;
  }
};

TEST_F(MatrixCodeRenderTest, GlyphsRainOverThePicture) {
  StartRain(0, 0x0000FF00, 16);  // green glyphs
  Image frame;
  for (int i = 0; i < 30; ++i) frame = LightFrame(0.0f);
  // Over the red half glyphs add green, and between them the red picture is untouched.
  const uint32_t top = kHeight / 2;
  EXPECT_GT(MaxChannel(frame, 0, top, kWidth / 2 - 4, kHeight, 8), 100);
  int plainRed = 0;
  for (uint32_t y = top; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth / 2 - 4; ++x) plainRed += Difference(frame.at(x, y), 0xFFFF0000) <= 2 ? 1 : 0;
  }
  EXPECT_GT(plainRed, 0);
}

TEST_F(MatrixCodeRenderTest, InLuminanceModeOnlyTheGlyphsShowAsBrightAsThePictureUnderThem) {
  StartRain(1, 0x00FFFFFF);  // white glyphs over a cleared target
  Image frame;
  for (int i = 0; i < 30; ++i) frame = LightFrame(0.0f);
  // The green band's luminance (0.59) against the red half's (0.30): about twice as bright.
  const int band = MaxChannel(frame, 0, 0, kWidth, 8, 8);
  const int red = MaxChannel(frame, 0, kHeight / 2, kWidth / 2 - 8, kHeight, 8);
  EXPECT_GT(red, 10);
  EXPECT_GT(band, red * 3 / 2) << band << " " << red;
  EXPECT_LT(red, 100);
}

TEST_F(MatrixCodeRenderTest, SurvivesDeviceLoss) {
  DS_MatrixCodeLight& light = StartRain(0, 0x0000FF00);
  for (int i = 0; i < 20; ++i) LightFrame(0.0f);
  // The simulation steps once per frame: the frame after the reset repeats from the same grid and sequence.
  const MatrixGrid grid = *light.grid;
  const MatrixGridCursor cursor = light.cursor;
  platform::SRand(11);
  ExpectSurvivesDeviceLoss(0.0f, [&] {
    *light.grid = grid;
    light.cursor = cursor;
    platform::SRand(11);
  });
}

TEST_F(MatrixCodeRenderTest, DrawsTheQuadsOfTheGlyphsAndNotTheTransparentRest) {
  DS_MatrixCodeLight& light = StartRain(0, 0x0000FF00);
  Image frame;
  for (int i = 0; i < 7; ++i) frame = LightFrame(0.0f);
  // The rain has not filled the grid yet: the frame's glyph quads are the first ones, the rest transparent.
  EXPECT_GT(light.glyphQuads, 0);
  EXPECT_LT(light.glyphQuads, light.quadCount);
  EXPECT_EQ(light.glyphQuads, light.cursor.visible);
  // The streams start at the top: the lowest rows, which no stream has reached, stay the picture.
  EXPECT_LT(MaxChannel(frame, 0, kHeight - 8, kWidth, kHeight, 8), 40);
}

TEST_F(MatrixCodeRenderTest, LargeScenesSplitTheirQuadsIntoChunksSharingTheGlyphs) {
  DS_MatrixCodeLight& light = StartRain(0, 0x0000FF00);
  DS_SceneFit& fit = GetCurrentSceneFit();
  struct Row {
    uint32_t width, height;
    std::vector<int> chunkQuads;
  };
  // 8-pixel cells: (w / 8 + 1) x (h / 8 + 1) quads, at most 16383 in a chunk.
  const DS_SceneFit kept = fit;
  for (const Row& row :
       {Row{64, 48, {63}}, Row{1000, 1000, {15876}}, Row{1008, 1024, {16383}}, Row{2000, 1000, {16383, 15243}}}) {
    SCOPED_TRACE(row.width);
    fit.imageWidth = row.width;
    fit.imageHeight = row.height;
    light.RebuildGrid();
    light.RebuildBuffers();
    ASSERT_EQ(light.chunks.size(), row.chunkQuads.size() + (light.quadCount % 16383 == 0 ? 1u : 0u));
    for (size_t i = 0; i < row.chunkQuads.size(); ++i) {
      EXPECT_EQ(light.chunks[i].vertexCount, 4 * row.chunkQuads[i]);
      EXPECT_EQ(light.chunks[i].indexedPrimCount, 2 * row.chunkQuads[i]);
      EXPECT_EQ(light.chunks[i].texture.Get(), light.chunks[0].texture.Get());
    }
    LightFrame(0.0f);  // every chunk steps and draws
  }
  fit = kept;
}

TEST_F(LightsRenderTest, GlassBallScrollsTheSceneSidewaysWrappingItAround) {
  struct Row {
    int motion;
    float phase;
    bool swapped;  // the halves of the scene trade places
  };
  auto made = std::make_unique<DS_GlassBallLight>();
  made->motion.value = 1;
  made->topColour.value = 0x00FFFFFF;
  made->bottomColour.value = 0x00FFFFFF;
  DS_GlassBallLight& light = Start(std::move(made));
  for (const Row& row : {Row{1, -1.0f, true}, Row{2, 1.0f, true}, Row{1, -2.0f, false}, Row{2, 4.0f, false}}) {
    SCOPED_TRACE(row.motion * 100 + static_cast<int>(row.phase));
    light.motion.value = row.motion;
    // The clock stands still, so the shared phase is the one set here: a shift of half or a whole width.
    DS_GlassBallLight::sharedPhase = row.phase;
    DS_GlassBallLight::sharedClockStarted = true;
    DS_GlassBallLight::sharedPreviousClock = 0.0f;
    const Image frame = LightFrame(0.0f);
    const D3DCOLOR left = frame.at(kWidth / 2 - 6, kHeight / 2 + 6),
                   right = frame.at(kWidth / 2 + 6, kHeight / 2 + 6);
    const D3DCOLOR red = row.swapped ? right : left, blue = row.swapped ? left : right;
    EXPECT_GT(Channel(red, 16), Channel(red, 0) + 100) << std::hex << red;
    EXPECT_GT(Channel(blue, 0), Channel(blue, 16) + 100) << std::hex << blue;
  }
  DS_GlassBallLight::sharedPhase = 0.0f;
  DS_GlassBallLight::sharedClockStarted = false;
}

// Objects' mesh pieces over the water are drawn with their texture alone, whatever the lit surface left on.
TEST_F(LightsRenderTest, WaterRingDrawsMeshPiecesUnlitAndLightsTheWaterAgainAfter) {
  DS_WaterRingLight& light = Start(std::make_unique<DS_WaterRingLight>());
  IDirect3DTexture9* green = nullptr;
  ASSERT_EQ(device().CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &green, nullptr), D3D_OK);
  const TextureRef texture(green);
  green->Release();
  D3DLOCKED_RECT rect;
  ASSERT_EQ(texture->LockRect(0, &rect, nullptr, 0), D3D_OK);
  *static_cast<uint32_t*>(rect.pBits) = 0xFF00FF00;
  texture->UnlockRect(0);

  struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
  };
  const float w = kWidth, h = kHeight;
  const Vertex quad[4] = {
      {0, h, 0, 0, 0, -1, 0, 1}, {0, 0, 0, 0, 0, -1, 0, 0}, {w, h, 0, 0, 0, -1, 1, 1}, {w, 0, 0, 0, 0, -1, 1, 0}};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  DS_MeshPartSet set;
  DS_MeshPart& part = set.part;
  ASSERT_EQ(part.CreateVertices(4, DS_MeshPart::kStride, DS_MeshPart::kFvf), D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(part.vb->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, quad, sizeof quad);
  part.vb->Unlock();
  ASSERT_EQ(device().CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                       &part.ib, nullptr),
            D3D_OK);
  ASSERT_EQ(part.ib->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, indices, sizeof indices);
  part.ib->Unlock();
  part.primType = D3DPT_TRIANGLELIST;
  part.indexedPrimCount = 2;
  part.texture = platform::ComPtr<IDirect3DBaseTexture9>(texture.Get());
  TransformNode node;
  set.nodes.push_back(&node);

  device().BeginScene();
  light.Render(0);
  device().SetRenderState(D3DRS_LIGHTING, TRUE);  // as the water's own draws leave it
  light.DrawMeshPartFixed(set);
  device().EndScene();
  const Image frame = Read();
  EXPECT_LE(Difference(frame.at(kWidth / 2, kHeight / 2), 0xFF00FF00), 2)
      << std::hex << frame.at(kWidth / 2, kHeight / 2);
  DWORD lighting = FALSE;
  device().GetRenderState(D3DRS_LIGHTING, &lighting);
  EXPECT_EQ(lighting, static_cast<DWORD>(TRUE));
}

}  // namespace

namespace {

// A light whose links name an effect or pictures our module lacks, or a module we do not ship, shows with its
// class's own: the frame of its default links, on a picture twice as wide as high (not the window's shape).
TEST_F(LightsRenderTest, ALightNamingMediaWeLackShowsWithItsClasssOwn) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<DS_2D_Light>(const DS_FileLink3* link)> make;
    int frames = 1;
  };
  const std::vector<Case> cases = {
      {"flame distortion effect",
       [](const DS_FileLink3* link) {
         auto light = std::make_unique<DS_FlameLight>();
         light->flamesOn.value = 0;
         light->distortion.strength.SetValue(100);
         if (link != nullptr)
           light->distortion.effectLink = DS_HLSLEffectFile(link->path, static_cast<int32_t>(link->id));
         return light;
       }},
      {"flame bump picture",
       [](const DS_FileLink3* link) {
         auto light = std::make_unique<DS_FlameLight>();
         light->flamesOn.value = 0;
         light->distortion.strength.SetValue(100);
         if (link != nullptr) light->distortion.bumpImage = DS_ImageFileLink(*link);
         return light;
       }},
      {"glass ball pictures",
       [](const DS_FileLink3* link) {
         auto light = std::make_unique<DS_GlassBallLight>();
         light->motion.value = 0;
         light->standOn.value = 1;
         if (link != nullptr) {
           light->highlightImage = DS_ImageFileLink(*link);
           light->shadingImage = DS_ImageFileLink(*link);
           light->standImage = DS_ImageFileLink(*link);
         }
         return light;
       }},
      {"matrix code glyphs",
       [](const DS_FileLink3* link) {
         auto light = std::make_unique<DS_MatrixCodeLight>();
         light->cellSize.value = 16;
         light->density.value = 150;
         light->glitchCount.value = 1;
         light->startMode.value = 0;
         light->glyphColour.value = 0x0000FF00;
         light->highlightColour.value = 0x0000FF00;
         if (link != nullptr) light->glyphImage = DS_ImageFileLink(*link);
         return light;
       },
       30},
  };
  const DS_FileLink3 missingId(u"common_res.dll", 9999), missingModule(u"authoring_res.dll", 58);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image own;
    for (const DS_FileLink3* link : {static_cast<const DS_FileLink3*>(nullptr), &missingId, &missingModule}) {
      SCOPED_TRACE(link != nullptr ? link->id : 0);
      platform::SRand(5);
      DS_GlassBallLight::sharedPhase = 0.0f;
      DS_GlassBallLight::sharedClockStarted = false;
      Start(c.make(link), 96, 48);
      Image frame;
      for (int i = 0; i < c.frames; ++i) frame = LightFrame(0.5f);
      if (link == nullptr) {
        own = frame;
      } else {
        EXPECT_EQ(frame.pixels, own.pixels);
      }
    }
  }
}

}  // namespace

namespace {

// Stored effects of the lights: the effects a light holds and draws itself (the flame light's fire, the underwater
// light's waves) and the flame light's shimmer, stored by the project with only what the light draws with,
// painting magenta.
class LightEffectsTest : public LightsRenderTest {
 protected:
  static inline const DS_HLSLEffectFile kAuthor{u"author.fx", 7001};

  // The author's effect of `names`, stored.
  static std::vector<archive_writer::FileTableEntry> Magenta(const std::vector<const char*>& names) {
    std::string source = "float4 Magenta() : COLOR0 { return float4(1.0, 0.0, 1.0, 1.0); }\n";
    for (const char* name : names)
      source += std::string("technique ") + name +
                " { pass P0 { ZEnable = false; CullMode = None; AlphaBlendEnable = false;"
                " PixelShader = compile ps_2_0 Magenta(); } }\n";
    FileBlob blob;
    blob.name = u"author.fx";
    blob.data = std::vector<uint8_t>(source.begin(), source.end());
    return {{{u"author.fx", 7001}, {blob}}};
  }

  static int MagentaPixels(const Image& image) {
    int n = 0;
    for (const D3DCOLOR c : image.pixels) n += Difference(c, 0xFFFF00FF) <= 8 ? 1 : 0;
    return n;
  }

  // A flame light whose flames and shimmer show as given, the author's effect linked for the fire or the shimmer.
  static std::unique_ptr<DS_2D_Light> Flame(bool flames, bool shimmer, bool authorsFire) {
    auto light = std::make_unique<DS_FlameLight>();
    light->flamesOn.value = flames ? 1 : 0;
    light->distortionOn.value = shimmer ? 1 : 0;
    if (authorsFire) {
      light->fire->effectLink = kAuthor;
    } else {
      light->distortion.effectLink = kAuthor;
    }
    return light;
  }

  static std::unique_ptr<DS_2D_Light> Underwater(int mode) {
    auto light = std::make_unique<FakeUndervater>();
    light->effect->effectLink = kAuthor;
    light->effect->mode.value = mode;
    return light;
  }
};

// Kept where it offers the technique the light draws with, and the light paints with it; without it the class's
// own stands in, and stderr names what is lacking once. What a light does not draw (flames or shimmer off) it
// does not ask for: an effect without it is kept and nothing is said.
TEST_F(LightEffectsTest, ALightsStoredEffectServesWhereItOffersWhatTheLightDrawsWith) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<DS_2D_Light>()> make;
    const char* drawn;  // null: nothing drawn with the author's effect
    std::string line;
  };
  const std::string fire =
      "DS_FlameLight: effect \"author.fx\": it has no technique \"AsEffect\" that it draws "
      "with; the own effect of DS_FireFX is used";
  const std::vector<Case> cases = {
      {"flame light's fire", [] { return Flame(true, false, true); }, "AsEffect", fire},
      {"flame light's fire with its flames off", [] { return Flame(false, false, true); }, nullptr, ""},
      {"flame light's shimmer", [] { return Flame(false, true, false); }, "BumpmapDistortLow2",
       "DS_FlameLight: effect \"author.fx\": it has no technique \"BumpmapDistortLow2\" that it draws with; the "
       "class's own effect is used"},
      {"flame light's shimmer while it is off", [] { return Flame(false, false, false); }, nullptr, ""},
      {"underwater light's waves", [] { return Underwater(0); }, "Main",
       "FakeUndervater: effect \"author.fx\": it has no technique \"Main\" that it draws with; the own effect of "
       "DS_UnderwaterFX is used"},
      {"underwater light's waves in mode 1", [] { return Underwater(1); }, "MainFX",
       "FakeUndervater: effect \"author.fx\": it has no technique \"MainFX\" that it draws with; the own effect "
       "of DS_UnderwaterFX is used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool offered : {true, false}) {
      FreshDocument();
      ::testing::internal::CaptureStderr();
      // Without the technique drawn: every other the lights' own effects offer.
      std::vector<const char*> names = {"Unused"};
      for (const char* name : {"Main", "MainFX", "AsEffect", "BumpmapDistortLow2"}) {
        if (offered == (c.drawn != nullptr && std::string(name) == c.drawn)) names.push_back(name);
      }
      Start(c.make(), kWidth, kHeight, nullptr, Magenta(names));
      const Image frame = LightFrame(0.5f);
      const std::string said = ::testing::internal::GetCapturedStderr();
      if (c.drawn == nullptr) {
        EXPECT_EQ(said.find("author.fx"), std::string::npos) << said;
      } else if (offered) {
        EXPECT_GT(MagentaPixels(frame), static_cast<int>(kWidth * 4)) << "drawn without the project's effect";
        EXPECT_EQ(said.find("author.fx"), std::string::npos) << said;
      } else {
        EXPECT_EQ(MagentaPixels(frame), 0);
        const size_t at = said.find(c.line);
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(c.line, at + 1), std::string::npos) << "said twice: " << said;
      }
    }
  }
}

// A light whose flames, shimmer or mode change while the show runs asks for its effect again: built drawing
// nothing with the effect, or without what the effect offers, it draws nothing with it or the class's own;
// changed, it draws with the project's, or, where that lacks what it now draws, with the class's own and one line.
TEST_F(LightEffectsTest, ALightsModeChangedWhileTheShowRunsAsksForTheEffectAgain) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<DS_2D_Light>()> make;
    std::function<void(DS_2D_Light&)> change;
    const char* offered;
    std::string lineAfter{};  // said once after the change; none when the effect serves
  };
  const auto flamesOn = [](DS_2D_Light& light) { static_cast<DS_FlameLight&>(light).flamesOn.value = 1; };
  const std::vector<Case> cases = {
      {"flame light's flames turned on", [] { return Flame(false, false, true); }, flamesOn, "AsEffect"},
      {"flame light's flames turned on, the effect without their technique",
       [] { return Flame(false, false, true); }, flamesOn, "Unused",
       "DS_FlameLight: effect \"author.fx\": it has no technique \"AsEffect\" that it draws with; the own effect "
       "of DS_FireFX is used"},
      {"flame light's shimmer turned on", [] { return Flame(false, false, false); },
       [](DS_2D_Light& light) { static_cast<DS_FlameLight&>(light).distortionOn.value = 1; },
       "BumpmapDistortLow2"},
      {"underwater light to mode 1", [] { return Underwater(0); },
       [](DS_2D_Light& light) { static_cast<FakeUndervater&>(light).effect->mode.value = 1; }, "MainFX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshDocument();
    ::testing::internal::CaptureStderr();
    DS_2D_Light& light = Start(c.make(), kWidth, kHeight, nullptr, Magenta({c.offered}));
    const Image before = LightFrame(0.5f);
    ::testing::internal::GetCapturedStderr();
    c.change(light);
    ::testing::internal::CaptureStderr();
    const Image after = LightFrame(0.6f);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(MagentaPixels(before), 0);
    if (c.lineAfter.empty()) {
      EXPECT_GT(MagentaPixels(after), static_cast<int>(kWidth * 4)) << "not asked for again";
      EXPECT_EQ(said.find("author.fx"), std::string::npos) << said;
    } else {
      EXPECT_EQ(MagentaPixels(after), 0) << "not asked for again";
      const size_t at = said.find(c.lineAfter);
      EXPECT_NE(at, std::string::npos) << said;
      EXPECT_EQ(said.find(c.lineAfter, at + 1), std::string::npos) << "said twice: " << said;
    }
  }
}

}  // namespace
