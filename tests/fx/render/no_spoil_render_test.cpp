// Every shader effect that can ask its slide for the picture behind it (modes 1 and 2), with no HLSL
// effect to draw with: drawn between two squares on a letterboxed canvas, it leaves both squares, the
// background and the bands as they are. (An effect link naming an id or a module we lack falls back to
// the kind's own effect, which draws.)
#include <memory>
#include <string>

#include "core/class_registry.h"
#include "fx_render_fixture.h"
#include "platform/sys/strings.h"

namespace {

class NoSpoilEffectsTest : public renderer_testing::SandwichTest {
 protected:
  void SetUp() override {
    SandwichTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    RegisterFxClasses();
  }
};

TEST_F(NoSpoilEffectsTest, AnEffectWithoutItsHlslEffectLeavesItsSlideAsItWas) {
  const char16_t* names[] = {
      u"DS_PatternBrush", u"DS_PatternBrushC", u"DS_BackgroundCopy", u"DS_EraseLayerFX",     u"DS_LightFX",
      u"DS_LightFX_II",   u"DS_LightWaveFX",   u"DS_ColorShiftFX",   u"DS_SaturationWaveFX", u"DS_SaturationFX",
      u"DS_WavesFX",      u"DS_WaterFX",       u"DS_BlureFX",        u"DS_MoveFX",           u"DS_WaterfallFX",
      u"DS_FireFX",       u"DS_CloudFX",       u"DS_ExpandFX",       u"DS_RadialWaveFX",     u"DS_RotationFX",
      u"DS_BendFX",       u"DS_PerspectiveFX", u"DS_TurnFX",         u"DS_StretchFX",        u"DS_CausticFX",
      u"DS_DayToNight",   u"DS_VardakLinear",  u"DS_VardakRadial",   u"DS_VardakVortical",   u"DS_HeatDistortion",
      u"DS_BumpFX"};
  const auto& registry = FamilyRegistry<DS_ABObj_Constructor>();
  for (const char16_t* name : names) {
    for (int mode : {1, 2}) {
      SCOPED_TRACE(platform::Utf8FromUtf16(name) + " in mode " + std::to_string(mode));
      const auto* reader = registry.Find(name);
      ASSERT_NE(reader, nullptr);
      std::unique_ptr<DS_ABObj_Constructor> item = reader->CreateDefault();
      auto* fx = dynamic_cast<DS_FX_Constructor*>(item.get());
      ASSERT_NE(fx, nullptr);
      fx->mode.value = mode;
      const DS_SafePtr<DS_ABObj> object(fx->CreateRenderObj());
      ASSERT_TRUE(object);
      // What a source that does not compile leaves.
      static_cast<DS_BrushObj&>(*object).effect->effect = nullptr;
      EXPECT_TRUE(Intact(DrawBetween(object)));
      EXPECT_FALSE(renderer_->PassOpen());
    }
  }
}

}  // namespace
