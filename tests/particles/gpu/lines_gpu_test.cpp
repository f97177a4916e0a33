// Lines on the headless device: a line drawn with the multiply blend darkens the picture beneath only
// under its ribbon; drawn normally it covers its band. The head of a waving line heads along the ribbon of
// its own frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "archive_writer/records_resources.h"
#include "document/renderer_fixture.h"
#include "particles/systems/path_lines.h"
#include "particles/systems/waving_line.h"
#include "platform/sys/crt_rand.h"

namespace {

using platform::testing::Image;

using fixtures::Solid;

class LinesGpuTest : public renderer_testing::RendererTest {
 protected:
  // A white slide; the document holds "line.png", 8 x 8 opaque white.
  void StartScene() {
    StartSlide(Solid(kWidth, kHeight, 0xFFFFFFFF));
    if (HasFatalFailure()) return;
    archive_writer::DocResManagerRecord record;
    record.images.push_back({{u"line.png", 1}, {{fixtures::Png(Solid(8, 8, 0xFFFFFFFF), 4), 0.0f}}});
    archive_writer::ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record);
    ASSERT_TRUE(scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& a) { manager_->Read(a, 4); }));
  }

  // A full-length growing line across the middle of the frame, 8 units wide, in grey.
  static QVK_GrovingLine GreyLine(int blendMode) {
    QVK_GrovingLine line;
    line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(8.0f, 24.0f, 0.0f)), nullptr);
    line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(56.0f, 24.0f, 0.0f)), nullptr);
    line.width.width.SetValue(8);
    ParticleAppearance& look = line.lineAppearance;
    look.texture.value.links = {DS_ImageFileLink(u"line.png", 1)};
    look.effectFile = DS_HLSLEffectFile(u"common_res.dll", kClassicParticleEffectId);
    look.colours.colours.value = {0x404040};
    look.blendMode.value = blendMode;
    line.showParticles.value = 0;
    return line;
  }

  Image Run(const DS_SafePtr<DS_ABObj>& object) {
    for (int i = 0; i <= 3; ++i) object->AdvanceTime(static_cast<float>(i) / 30.0f);
    return Frame({object}, object->NeedsBackground());
  }
};

TEST_F(LinesGpuTest, MultiplyDarkensOnlyUnderTheRibbon) {
  StartScene();
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    platform::SRand(1);
    QVK_GrovingLine line = GreyLine(mode);
    const DS_SafePtr<DS_ABObj> object(line.CreateRenderObj());
    const Image frame = Run(object);
    EXPECT_EQ(object->NeedsBackground(), mode);
    // under the ribbon: white x grey, or grey drawn over white; both the line's grey
    const D3DCOLOR under = frame.at(32, 24) & 0xFFFFFF;
    EXPECT_NEAR(static_cast<int>(under & 0xFF), 0x40, 6) << std::hex << under;
    EXPECT_NEAR(static_cast<int>((under >> 16) & 0xFF), 0x40, 6) << std::hex << under;
    // above and below it, and beyond its ends, the white stays
    for (const auto& [x, y] : {std::pair{32u, 10u}, std::pair{32u, 36u}, std::pair{2u, 24u}, std::pair{62u, 24u}})
      EXPECT_EQ(frame.at(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
  }
}

// A line takes every capture it announces for the scene behind (one for any blend mode above 0, one for a
// glow over the scene), whatever it then draws: with or without its picture, and in a blend mode without a
// technique of its own, which draws as mode 0 over the scene it took. Each case on a fresh slide.
TEST_F(LinesGpuTest, ALineTakesEveryCaptureItAnnounces) {
  struct Case {
    int blendMode, glowMode;
    bool picture;
  };
  const Case cases[] = {{0, 0, true},  {1, 0, true}, {2, 0, true}, {1, 0, false},
                        {2, 0, false}, {0, 2, true}, {1, 2, true}, {2, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "blend mode " << c.blendMode << ", glow mode " << c.glowMode
                                      << (c.picture ? ", a picture" : ", no picture"));
    renderer_.reset();
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
    StartScene();
    if (HasFatalFailure()) return;
    platform::SRand(1);
    QVK_GrovingLine line = GreyLine(c.blendMode);
    line.lineAppearance.glowMode.value = c.glowMode;
    if (!c.picture) line.lineAppearance.texture.value.links.clear();
    const DS_SafePtr<DS_ABObj> object(line.CreateRenderObj());
    for (int i = 0; i <= 3; ++i) object->AdvanceTime(static_cast<float>(i) / 30.0f);
    const int announced = object->NeedsBackground();
    EXPECT_EQ(announced, (c.blendMode > 0 ? 1 : 0) + (c.glowMode == 2 ? 1 : 0));
    // The line drawn in its slide's turn, counting the captures it takes.
    struct Counting : scene_testing::TestObject {
      using TestObject::TestObject;
      void Render(DS_2D_Light& renderer, int& captures) override {
        const int before = captures;
        line->Render(renderer, captures);
        taken = before - captures;
      }
      DS_SafePtr<DS_ABObj> line;
      int taken = -1;
    };
    DS_SafePtr<DS_ABObj> counting(std::make_unique<Counting>(std::make_unique<scene_testing::TestItem>()));
    auto& counter = static_cast<Counting&>(*counting);
    counter.line = object;
    scene_testing::AsTest(counting).needs = announced;
    const Image frame = Frame({counting}, announced);
    EXPECT_EQ(counter.taken, announced) << "captures announced and not taken";
    EXPECT_FALSE(renderer_->PassOpen());
    // The line's grey under it where it has its picture, the white elsewhere.
    if (c.glowMode != 0) continue;  // a glow lights the white around the line
    const D3DCOLOR under = frame.at(32, 24) & 0xFFFFFF;
    if (c.picture) {
      EXPECT_NEAR(static_cast<int>(under & 0xFF), 0x40, 8) << std::hex << under;
    } else {
      EXPECT_EQ(under, 0xFFFFFFu) << std::hex << under;
    }
    EXPECT_EQ(frame.at(32, 10) & 0xFFFFFF, 0xFFFFFFu);
  }
}

// The head of a waving line heads along the end of the ribbon drawn in the same frame: its direction
// (what its placement across and along is measured by) follows the wave as it moves, frame by frame.
TEST_F(LinesGpuTest, TheWavingLinesHeadHeadsAlongThisFramesRibbon) {
  StartScene();
  QVK_WavingLine line;
  line.start.value = D3DXVECTOR3(8.0f, 24.0f, 0.0f);
  line.end.value = D3DXVECTOR3(56.0f, 24.0f, 0.0f);
  line.amplitude.value = 40;  // the wave lengthens the arc: the ribbon ends well before B, turned
  line.width.width.SetValue(4);
  line.lineAppearance.texture.value.links = {DS_ImageFileLink(u"line.png", 1)};
  line.lineAppearance.colours.colours.value = {0x404040};
  const DS_SafePtr<DS_ABObj> object(line.CreateRenderObj());
  auto& running = static_cast<QVK_WavingLine&>(*object->item);
  ASSERT_EQ(running.particles.size(), 1u);
  const QVK_RoutineParticle& head = *running.particles.front();
  D3DXVECTOR3 previous(0.0f, 0.0f, 0.0f);
  for (int frame = 0; frame <= 6; ++frame) {
    SCOPED_TRACE(frame);
    object->AdvanceTime(0.25f * static_cast<float>(frame));
    D3DXVECTOR3 heading;
    D3DXVec3Normalize(&heading, &head.velocity);
    EXPECT_NEAR(head.direction.x, heading.x, 1e-5f);
    EXPECT_NEAR(head.direction.y, heading.y, 1e-5f);
    EXPECT_NEAR(head.perpendicular.x, -heading.y, 1e-5f);
    EXPECT_NEAR(head.perpendicular.y, heading.x, 1e-5f);
    if (frame > 1) {
      EXPECT_GT(std::fabs(heading.y - previous.y), 0.01f);  // the wave turns the end
    }
    previous = heading;
  }
}

// A soft round spot, white, 16 x 16: opaque within half its radius, fading to transparent at its edges and
// corners, as the sparks that lines are commonly drawn with.
fixtures::Picture SoftSpot() {
  fixtures::Picture spot{16, 16, {}};
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const float d = std::hypot(static_cast<float>(x) - 7.5f, static_cast<float>(y) - 7.5f) / 7.5f;
      const auto alpha = static_cast<uint32_t>(std::clamp(2.0f - 2.0f * d, 0.0f, 1.0f) * 255.0f + 0.5f);
      spot.pixels.push_back(alpha << 24 | 0xFFFFFFu);
    }
  }
  return spot;
}

// Lines on the letterboxed canvas between the two squares, drawn with the soft spot from a module of the
// test's own.
class LinePicturesTest : public renderer_testing::SandwichTest {
 protected:
  void SetUp() override {
    SandwichTest::SetUp();
    if (HasFatalFailure()) return;
    WriteModule(kModule, {resource_testing::Dds(1, fixtures::Png(SoftSpot(), 4))});
  }

  static constexpr char kModule[] = "line_pictures_test.dll";
  static constexpr char16_t kModuleName[] = u"line_pictures_test.dll";
};

// The ribbon repeats its picture along the line, one picture every width (the picture is square): drawn
// through our classic particle effect (by its id, in place of an effect we lack, or as the appearance's
// default) or through the tree's particle effect, straight or multiplied with the scene, a growing line and a
// waving line each light their whole band, not one picture's length at the end where the picture starts.
// The ribbon's band is compared with the frame without it; the squares beside it stay as they are.
TEST_F(LinePicturesTest, TheRibbonDrawsItsPictureAlongItsWholeLength) {
  constexpr float kLeft = 40.0f, kRight = 88.0f, kY = 16.0f;  // canvas units; the screen shows half
  constexpr unsigned kWidthUnits = 12;
  const struct {
    const char* effect;
    DS_HLSLEffectFile link;
  } effects[] = {{"410", DS_HLSLEffectFile(u"common_res.dll", kClassicParticleEffectId)},
                 {"185", DS_HLSLEffectFile(u"common_res.dll", 185)},
                 {"an effect we lack", DS_HLSLEffectFile(u"authoring_res.dll", 9999)},
                 {"the appearance's default", DS_HLSLEffectFile()}};
  const auto look = [&](ParticleAppearance& a, const DS_HLSLEffectFile& effect, int blend) {
    a.texture.value.links = {DS_ImageFileLink(kModuleName, 1)};
    a.effectFile = effect;
    a.colours.colours.value = {0x20FF20};
    a.blendMode.value = blend;
  };
  const Image without = DrawBetween(RenderObjectList{}, 3);
  ASSERT_TRUE(Intact(without));
  for (const auto& effect : effects) {
    for (const bool waving : {false, true}) {
      for (const int blend : {0, 1}) {
        SCOPED_TRACE(testing::Message() << (waving ? "waving" : "growing") << " line through " << effect.effect
                                        << (blend == 1 ? ", multiplied" : ""));
        platform::SRand(1);
        DS_SafePtr<DS_ABObj> object;
        if (waving) {
          QVK_WavingLine line;
          line.start.value = D3DXVECTOR3(kLeft, kY, 0.0f);
          line.end.value = D3DXVECTOR3(kRight, kY, 0.0f);
          line.amplitude.value = 0;
          line.width.width.SetValue(kWidthUnits);
          line.showParticles.value = 0;
          look(line.lineAppearance, effect.link, blend);
          object = DS_SafePtr<DS_ABObj>(line.CreateRenderObj());
        } else {
          QVK_GrovingLine line;
          line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(kLeft, kY, 0.0f)), nullptr);
          line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(kRight, kY, 0.0f)), nullptr);
          line.width.width.SetValue(kWidthUnits);
          line.showParticles.value = 0;
          look(line.lineAppearance, effect.link, blend);
          object = DS_SafePtr<DS_ABObj>(line.CreateRenderObj());
        }
        const Image with = DrawBetween(object, 3);
        EXPECT_TRUE(Intact(with));
        // The band on the screen, less two pictures' lengths at the end where the picture starts (the
        // waving line's start, the growing line's head): the columns where the line shows.
        const auto first = static_cast<uint32_t>(kLeft / 2.0f) + (waving ? kWidthUnits : 1u);
        const auto last = static_cast<uint32_t>(kRight / 2.0f) - (waving ? 1u : kWidthUnits);
        constexpr uint32_t kBandY = 16 + static_cast<uint32_t>(kY / 2.0f);  // below the upper band
        int shown = 0, columns = 0;
        for (uint32_t x = first; x <= last; ++x, ++columns) {
          int most = 0;
          for (uint32_t y = kBandY - 3; y <= kBandY + 3; ++y) {
            for (const int shift : {0, 8, 16})
              most = std::max(most, std::abs(static_cast<int>((with.at(x, y) >> shift) & 0xFF) -
                                             static_cast<int>((without.at(x, y) >> shift) & 0xFF)));
          }
          shown += most >= 24 ? 1 : 0;
        }
        EXPECT_GE(shown * 10, columns * 6) << shown << " of " << columns << " columns show the line";
      }
    }
  }
}

}  // namespace
