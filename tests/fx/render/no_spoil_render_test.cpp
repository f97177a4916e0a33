// Every shader effect that can ask its slide for the picture behind it (modes 1 and 2), with no HLSL
// effect to draw with: drawn between two squares on a letterboxed canvas, it leaves both squares, the
// background and the bands as they are. (An effect link naming an id or a module we lack falls back to
// the kind's own effect, which draws.)
#include <memory>
#include <string>

#include "core/class_registry.h"
#include "fx/effect_class_names.h"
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
  const auto& registry = FamilyRegistry<DS_ABObj_Constructor>();
  for (const char16_t* name : fx_testing::kEffectClassNames) {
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
