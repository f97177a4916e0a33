// The effects that lay something of their own over the picture (pattern brush, background copy, erase
// layer, waterfall, clouds, caustics, bump lighting) on the headless device: their parameters, and the
// pixels: the pattern repeats and mirrors, the copy lands at its offset (and a copy of itself neither
// hangs nor draws), the clouds drift at their speed and their perspective shift is a fraction of the
// cloud image, the waterfall and the bump stay inside their region, caustics light only the masked half.
#include <cmath>

#include "fx/directional_effects.h"
#include "fx/distortion_effects.h"
#include "fx/fire.h"
#include "fx/layer_effects.h"
#include "fx/line_effects.h"
#include "fx_render_fixture.h"

namespace {

using namespace fx_testing;
using archive_writer::ArchiveWriter;

constexpr D3DCOLOR kGrey = 0xFF808080u;

fixtures::Picture Grey() {
  return Paint(64, 48, [](uint32_t, uint32_t) { return kGrey; });
}

// A picture the document holds under `name`, id `id`: as the textures of its link and as its image.
archive_writer::DocResManagerRecord WithImage(const char16_t* name, int id, const fixtures::Picture& picture) {
  archive_writer::DocResManagerRecord record;
  FileBlob blob;
  blob.name = name;
  blob.data = fixtures::Png(picture, 4);
  record.tableA.push_back({{name, id}, {blob}});
  const std::span<const uint8_t> bytes = blob.data.Held();
  record.images.push_back({{name, id}, {{std::vector<uint8_t>(bytes.begin(), bytes.end()), 0.0f}}});
  return record;
}

// A tile of 8 x 4 pixels: red on its left half, blue on its right.
fixtures::Picture Tile() {
  return Paint(8, 4, [](uint32_t x, uint32_t) { return x < 4 ? kRed : kBlue; });
}

// Clouds: a bright band across the top quarter of a dark image.
fixtures::Picture CloudImage() {
  return Paint(32, 32, [](uint32_t, uint32_t y) { return y < 8 ? kWhite : kBlack; });
}

using LayerRenderTest = FxRenderTest;

int CountChanged(const Image& before, const Image& after, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
  int changed = 0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) changed += ChannelDifference(before.at(x, y), after.at(x, y)) > 3;
  return changed;
}

// ---- parameters --------------------------------------------------------------------------------------------

TEST_F(LayerRenderTest, ThePatternRepeatsByItsSizeAndFlipsAndTurnsByItsSwitches) {
  StartSlideWith(Grey(), WithImage(u"tile.png", 2, Tile()));
  struct Case {
    int flipH, flipV;
    unsigned rotation;
    std::vector<float> transform;
  } cases[] = {
      // Size 0.5: 64 / (8 x 0.5) = 16 across, 48 / (4 x 0.5) = 24 down.
      {0, 0, 0, {16, 0, 0, 24}},
      {1, 0, 0, {-16, 0, 0, 24}},
      {0, 1, 0, {16, 0, 0, -24}},
      {0, 0, 90, {0, 16, -24, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    DS_PatternBrush brush;
    brush.pattern = DS_ImageFileLink(u"tile.png", 2);
    brush.size.SetValue(50);
    brush.flipHorizontal.SetValue(c.flipH);
    brush.flipVertical.SetValue(c.flipV);
    brush.rotation.SetValue(c.rotation);
    brush.offsetX.SetValue(10);
    brush.offsetY.SetValue(20);
    DS_FX_Constructor& copy = Rendered(brush, 0.0f);
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "coord_transf", 4), c.transform, 1e-5f));
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "scale", 2), {2.0f, 1.0f}));
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "offset", 2), {-0.1f, 0.2f}));
  }
}

TEST_F(LayerRenderTest, APatternStepsThroughItsFramesAndOneWithoutSizeLeavesThePicture) {
  StartSlideWith(Grey(), WithImage(u"tile.png", 2, Tile()));
  DS_PatternBrush brush;
  brush.pattern = DS_ImageFileLink(u"tile.png", 2);
  auto& copy = static_cast<DS_PatternBrush&>(Build(brush));
  ASSERT_EQ(copy.frames.size(), 1u);
  copy.frames.resize(3, copy.frames[0]);
  copy.durations = {0.1f, 0.2f, 0.1f};
  copy.speed.Configure(1.0f, 0.0f, 1);
  struct Step {
    float clock;
    size_t frame;
  } steps[] = {{0.0f, 0}, {0.1f, 0}, {0.15f, 1}, {0.3f, 1}, {0.4f, 2}, {0.55f, 0}};
  for (const Step& s : steps) {
    copy.Advance(s.clock);
    EXPECT_EQ(copy.frameIndex, s.frame) << s.clock;
  }
  // Durations for more frames than the set holds never bind past its end.
  copy.frames.resize(1);
  copy.Render(*renderer_);

  // A pattern of no size (a link without a picture, or size 0) draws nothing and, in mode 1, does not
  // take the picture away.
  for (const unsigned size : {100u, 0u}) {
    objects_.clear();
    StartSlideWith(Grey(), WithImage(u"tile.png", 2, Tile()));
    const Image before = FrameAt(0.0f);
    DS_PatternBrush empty;
    empty.size.SetValue(size);
    empty.pattern = size == 0 ? DS_ImageFileLink(u"tile.png", 2) : DS_ImageFileLink(u"none.png", 9);
    empty.mode.Assign(1);
    Build(empty);
    EXPECT_EQ(objects_.back()->NeedsBackground(), 0);
    const Image after = FrameAt(0.2f);
    EXPECT_EQ(CountChanged(before, after, 0, 64, 0, 48), 0) << size;
  }
}

TEST_F(LayerRenderTest, TheCopyAndTheEraseLayerHandTheirOffsetsAndMaskFactors) {
  StartSlideWith(Grey(), {});
  for (const auto& [addU, addV, offset] :
       {std::tuple{0, 0, std::vector<float>{0.25f, 0.25f}}, {1, 0, {1.25f, 0.25f}}, {0, 1, {0.25f, 1.25f}}}) {
    DS_BackgroundCopy copyItem;
    copyItem.placement.extra1.value = 16;
    copyItem.placement.extra2.value = 12;
    copyItem.addOneToU.SetValue(addU);
    copyItem.addOneToV.SetValue(addV);
    DS_FX_Constructor& copy = Rendered(copyItem, 0.0f);
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "offset", 2), offset));
  }
  for (const auto& [invert, modifier] : {std::pair{0, std::vector<float>{1.0f, -0.25f}}, {1, {0.0f, 0.25f}}}) {
    DS_EraseLayerFX erase;
    erase.invert.SetValue(invert);
    DS_FX_Constructor& copy = Rendered(erase, 0.0f, 0.25f);
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "mask_mod", 2), modifier));
  }
}

TEST_F(LayerRenderTest, TheWaterfallSpreadsItsLayersOverTheCycle) {
  StartSlideWith(Grey(), {});
  DS_WaterfallFX fall;
  fall.layerCount.SetValue(4);
  fall.amount.SetValue(100);  // 0.4
  auto& copy = static_cast<DS_WaterfallFX&>(Rendered(fall, 0.0f));
  ASSERT_EQ(copy.layers.size(), 4u);
  const float fractions[] = {0.0f, 0.25f, 0.5f, 0.75f};
  const float transluency[] = {0.0f, 0.5f, 1.0f, 0.5f};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(copy.layers[i].shiftX, -fractions[i] * 0.4f, 1e-6f) << i;
    EXPECT_NEAR(copy.layers[i].shiftY, 0.0f, 1e-6f);
    EXPECT_NEAR(copy.layers[i].transluency, transluency[i], 1e-6f);
  }
  // A record's layer count is a number of draws per frame: a huge one is capped.
  DS_WaterfallFX flood;
  flood.layerCount.SetValue(4000000000u);
  EXPECT_EQ(static_cast<DS_WaterfallFX&>(Build(flood)).layers.size(), DS_WaterfallFX::kMaxLayers);
  // It draws over its region whatever its mode: a mode that asked for the picture would leave the
  // rest of the slide blank.
  DS_WaterfallFX replacing;
  replacing.mode.Assign(1);
  replacing.layerCount.SetValue(2);
  Build(replacing);
  EXPECT_EQ(objects_.back()->NeedsBackground(), 0);
}

TEST_F(LayerRenderTest, TheCloudsPerspectiveBlockAndDrift) {
  StartSlideWith(Grey(), {});
  struct Case {
    unsigned s, h, v;
    int flip;
    std::vector<float> values;  // PX_Transform, PY_TransformH, PY_TransformZ
    std::vector<float> shift;
  } cases[] = {
      {0, 0, 0, 0, {0.0f, 1.0f, 0.0f}, {1, 1, 0, 0}},
      {50, 4, 30, 1, {0.5f, 1.5f, 1.0f}, {1, -1, -0.3f, 1}},  // the shift in hundredths of the image
  };
  for (const Case& c : cases) {
    DS_CloudFX clouds;
    clouds.perspectiveS.SetValue(c.s);
    clouds.perspectiveH.SetValue(c.h);
    clouds.perspectiveV.SetValue(c.v);
    clouds.perspectiveFlip.SetValue(c.flip);
    clouds.speed.SetValue(1000);  // 1.0
    clouds.region.SetRect(64.0f, 48.0f, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
    DS_FX_Constructor& copy = Rendered(clouds, 5.0f);
    ID3DXEffect* fx = copy.Effect();
    EXPECT_TRUE(FloatsNear(
        {Param(fx, "PX_Transform", 1)[0], Param(fx, "PY_TransformH", 1)[0], Param(fx, "PY_TransformZ", 1)[0]},
        c.values));
    EXPECT_TRUE(FloatsNear(Param(fx, "tex_shift", 4), c.shift));
    EXPECT_TRUE(FloatsNear(Param(fx, "Velocity", 2), {-5.0f, 0.0f}, 1e-4f));
    EXPECT_TRUE(FloatsNear(Param(fx, "mask_tex_shift", 4), {1, 0, 1, 0}));
    // Zoom 0.4: the cloud image across the region 0.4 x 48 / 64 times.
    EXPECT_TRUE(FloatsNear(Param(fx, "Scale", 2), {64.0f / 48.0f / 0.4f, 1.0f / 0.4f}, 1e-5f));
  }
}

TEST_F(LayerRenderTest, TheCausticsDefaultsAndTechniques) {
  StartSlideWith(Grey(), {});
  DS_CausticFX caustics;
  caustics.blendMode.SetValue(3);
  DS_FX_Constructor& copy = Rendered(caustics, 0.0f, 0.5f);
  EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "cauScale", 2), {2.0f, 2.0f}));
  EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "fPower", 1), {7.0f}));
  EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "fBrightness", 1), {12.5f}));
  EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "BlendColor", 4), {1, 1, 1, 1}));
  EXPECT_EQ(Technique(copy), "Linear_Dodge");
  static_cast<DS_CausticFX&>(copy).blendMode.SetValue(5);
  copy.Render(*renderer_);
  EXPECT_EQ(Technique(copy), "Linear_Dodge") << "a blend mode beyond the five keeps the technique";
}

// ---- pixels ------------------------------------------------------------------------------------------------

TEST_F(LayerRenderTest, ThePatternTilesThePictureAndMirrors) {
  for (const int flip : {0, 1}) {
    SCOPED_TRACE(flip);
    objects_.clear();
    StartSlideWith(Grey(), WithImage(u"tile.png", 2, Tile()));
    DS_PatternBrush brush;
    brush.pattern = DS_ImageFileLink(u"tile.png", 2);
    brush.flipHorizontal.SetValue(flip);
    Build(brush);
    const Image frame = FrameAt(0.1f);
    // Tiles of 8 pixels: red then blue across each, mirrored with the flip.
    for (const uint32_t x : {1u, 9u, 41u}) {
      EXPECT_EQ(frame.at(x, 10) | 0xFF000000u, flip == 0 ? kRed : kBlue) << x;
      EXPECT_EQ(frame.at(x + 5, 30) | 0xFF000000u, flip == 0 ? kBlue : kRed) << x;
    }
  }
}

TEST_F(LayerRenderTest, TheBackgroundCopyShowsItsSourceAtItsOffsetAndACopyOfItselfDrawsNothing) {
  // The source: the tile pattern over the left half of the picture (through a mask); the copy: it,
  // 32 pixels to the right.
  const GUID maskGuid{0x3A5C0001, 9, 8, {7, 6, 5, 4, 3, 2, 1, 0}};
  archive_writer::DocResManagerRecord extra = WithImage(u"tile.png", 2, Tile());
  archive_writer::GuidImageEntry mask;
  mask.guid = maskGuid;
  mask.name = u"mask.png";
  mask.bytes.name = u"mask.png";
  mask.bytes.data =
      fixtures::Png(Paint(64, 64, [](uint32_t x, uint32_t) { return x < 32 ? kWhite : 0x00FFFFFFu; }), 4);
  extra.guidImages.push_back(std::move(mask));
  StartSlideWith(Grey(), extra);
  const GUID sourceGuid{0xF12E0000, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const GUID copyGuid{0xC0B10000, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  DS_PatternBrush source;
  source.guid = sourceGuid;
  source.pattern = DS_ImageFileLink(u"tile.png", 2);
  source.maskGuid = maskGuid;
  Build(source);
  DS_BackgroundCopy copyItem;
  copyItem.guid = copyGuid;
  copyItem.source.value = sourceGuid;
  copyItem.placement.extra1.value = 32;
  auto& copy = static_cast<DS_BackgroundCopy&>(Build(copyItem));
  ASSERT_NE(copy.Targets(), nullptr);
  ASSERT_NE(copy.Targets()->Current(), nullptr);
  const Image frame = FrameAt(0.1f);
  for (const uint32_t x : {1u, 9u, 33u, 41u}) {
    EXPECT_EQ(frame.at(x, 10) | 0xFF000000u, kRed) << x;
    EXPECT_EQ(frame.at(x + 5, 30) | 0xFF000000u, kBlue) << x;
  }

  // A copy whose source is itself: it would draw itself without end.
  objects_.clear();
  StartSlideWith(Grey(), {});
  const Image before = FrameAt(0.0f);
  DS_BackgroundCopy self;
  self.guid = copyGuid;
  self.source.value = copyGuid;
  self.placement.extra1.value = 8;
  Build(self);
  const Image after = FrameAt(0.1f);
  EXPECT_EQ(CountChanged(before, after, 0, 64, 0, 48), 0);
}

TEST_F(LayerRenderTest, TheCloudsDriftAtTheirSpeedAndTheirShiftIsAFractionOfTheImage) {
  // The band of cloud at the top of each repeat of the image; direction 0 carries the clouds right,
  // and direction 90 up. At zoom 0.4 the image repeats every 0.4 x 48 = 19.2 rows and every
  // 0.4 x 48 = 19.2 columns (in picture heights).
  const auto rowsOfCloud = [](const Image& frame, uint32_t x) {
    std::vector<int> rows;
    for (uint32_t y = 0; y < 48; ++y) rows.push_back(Red(frame.at(x, y)) > 128 ? 1 : 0);
    return rows;
  };
  const auto frameWith = [&](unsigned direction, unsigned shift, float clock) {
    objects_.clear();
    StartSlideWith(Paint(64, 48, [](uint32_t, uint32_t) { return kBlack; }),
                   WithImage(u"cloud.png", 3, CloudImage()));
    DS_CloudFX clouds;
    clouds.cloudImage = DS_ImageFileLink(u"cloud.png", 3);
    clouds.colour1.value = clouds.colour2.value = 0x00FFFFFF;
    clouds.threshold.SetValue(50);  // x 2: the band is solid cloud
    clouds.directionDegrees.SetValue(direction);
    clouds.speed.SetValue(100);  // 0.1 image per second
    clouds.perspectiveV.SetValue(shift);
    clouds.region.SetRect(64.0f, 48.0f, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
    Build(clouds);
    Image frame = FrameAt(0.0f);
    for (float t = 0.1f; t <= clock + 1e-4f; t += 0.1f) frame = FrameAt(t);
    return frame;
  };
  const Image still = frameWith(90, 0, 0.0f);
  const std::vector<int> start = rowsOfCloud(still, 20);
  ASSERT_GT(std::count(start.begin(), start.end(), 1), 6);
  // Two seconds at 0.1 image per second: 0.2 of a repeat, 3.84 rows up.
  const std::vector<int> moved = rowsOfCloud(frameWith(90, 0, 2.0f), 20);
  int matches = 0;
  for (uint32_t y = 8; y < 40; ++y) matches += moved[y] == start[y + 4] || moved[y] == start[y + 3];
  EXPECT_GE(matches, 30) << "the clouds rose 4 rows";
  EXPECT_NE(moved, start);

  // The perspective shift: half an image (raw 50) moves the band by half a repeat (9.6 rows); a whole
  // one (raw 100) shows the clouds as they were. (Counted in whole images, every shift would look the
  // same as none.)
  const std::vector<int> half = rowsOfCloud(frameWith(90, 50, 0.0f), 20);
  int shifted = 0;
  for (uint32_t y = 0; y < 36; ++y) shifted += half[y] == start[(y + 10) % 48] || half[y] == start[(y + 9) % 48];
  EXPECT_GE(shifted, 34);
  EXPECT_NE(half, start);
  EXPECT_EQ(rowsOfCloud(frameWith(90, 100, 0.0f), 20), start);
}

TEST_F(LayerRenderTest, EachLayeringKindKeepsToItsRegionOrMask) {
  const GUID maskGuid{0x3A5C0000, 9, 8, {7, 6, 5, 4, 3, 2, 1, 0}};
  archive_writer::DocResManagerRecord extra = WithImage(u"bump.png", 4, Paint(16, 16, [](uint32_t x, uint32_t y) {
                                                          return ((x / 4 + y / 4) % 2) != 0 ? kWhite : kBlack;
                                                        }));
  archive_writer::GuidImageEntry mask;
  mask.guid = maskGuid;
  mask.name = u"mask.png";
  mask.bytes.name = u"mask.png";
  mask.bytes.data =
      fixtures::Png(Paint(64, 64, [](uint32_t x, uint32_t) { return x < 32 ? kWhite : 0x00FFFFFFu; }), 4);
  extra.guidImages.push_back(std::move(mask));

  struct Case {
    const char* what;
    std::function<std::unique_ptr<DS_FX_Constructor>()> make;
    uint32_t x0, x1;  // the columns it may change
  } cases[] = {
      {"caustics through the mask",
       [&] {
         auto fx = std::make_unique<DS_CausticFX>();
         fx->maskGuid = maskGuid;
         fx->blendMode.SetValue(3);
         fx->brightness.SetValue(400);
         fx->power.SetValue(20);
         return fx;
       },
       0, 32},
      {"bump lighting over its region",
       [] {
         auto fx = std::make_unique<DS_BumpFX>();
         fx->bumpImage = DS_ImageFileLink(u"bump.png", 4);
         fx->animationKind.SetValue(0);
         fx->waveKind.SetValue(0);
         fx->region.SetRect(24.0f, 48.0f, D3DXVECTOR3(20.0f, 24.0f, 0.0f));
         return fx;
       },
       8, 32},
      {"waterfall over its region",
       [] {
         auto fx = std::make_unique<DS_WaterfallFX>();
         fx->noiseImage = DS_ImageFileLink(kCommonResModule, 8);
         fx->noiseAmount.SetValue(2000);
         fx->layerCount.SetValue(3);
         fx->threshold.SetValue(900);  // streaks of everything brighter than 0.1
         fx->baseColour.value = 0x00FF8000;
         fx->amount.SetValue(50);
         fx->directionDegrees.SetValue(270);
         fx->region.SetRect(24.0f, 48.0f, D3DXVECTOR3(20.0f, 24.0f, 0.0f));
         return fx;
       },
       8, 32},
  };
  // A smooth picture with something to move or light everywhere (sharp edges would differ where a
  // larger layer target is read back).
  const fixtures::Picture stripes = Paint(64, 48, [](uint32_t x, uint32_t y) {
    return 0xFF000000u | (40u + y * 4u) << 16 | (40u + x * 3u) << 8 | 0x90u;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    objects_.clear();
    StartSlideWith(stripes, extra);
    const Image before = FrameAt(0.0f);
    auto item = c.make();
    ASSERT_NE(Build(*item).Effect(), nullptr);
    FrameAt(0.2f);
    const Image after = FrameAt(0.4f);
    EXPECT_GT(CountChanged(before, after, c.x0, c.x1, 0, 48), 20);
    // Beyond the edge (give or take the filtered edge of the mask or the region's last pixel, and the
    // picture's outer rows, which a mode-1 layer reads back a little differently).
    EXPECT_EQ(CountChanged(before, after, 0, c.x0 > 2 ? c.x0 - 2 : 0, 2, 46), 0);
    EXPECT_EQ(CountChanged(before, after, c.x1 + 2, 64, 2, 46), 0);
  }
}

}  // namespace
