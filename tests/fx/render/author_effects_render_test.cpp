// Effects a project stores for its shader effects are kept where they serve: every kind, in each of its modes
// (and blends, and the settings that change what it draws), given an effect that offers only the techniques it
// draws with there, paints in magenta (which none of our effects paints) and stderr says nothing; the same
// effect without any one of those techniques gives way to the kind's own, with one line naming the technique
// it lacks. A mode or blend changed while the show runs asks for the effect again.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/class_registry.h"
#include "fx/blur.h"
#include "fx/directional_effects.h"
#include "fx/effect_class_names.h"
#include "fx/lighting_effects.h"
#include "fx/line_effects.h"
#include "fx_render_fixture.h"
#include "platform/sys/strings.h"

namespace {

using fx_testing::Image;

constexpr D3DCOLOR kDarkGrey = 0xFF404040;
const DS_HLSLEffectFile kAuthorEffect(u"author.fx", 7001);

// An effect whose techniques are `names`, each one pass that paints magenta over whatever it draws.
std::string MagentaEffect(const std::vector<const char*>& names) {
  std::string source = "float4 Magenta() : COLOR0 { return float4(1.0, 0.0, 1.0, 1.0); }\n";
  for (const char* name : names)
    source += std::string("technique ") + name +
              " { pass P0 { ZEnable = false; CullMode = None; AlphaBlendEnable = false;"
              " PixelShader = compile ps_2_0 Magenta(); } }\n";
  return source;
}

int MagentaPixels(const Image& image) {
  int n = 0;
  for (const D3DCOLOR c : image.pixels) n += platform::testing::ColorNear(c | 0xFF000000, 0xFFFF00FF, 8) ? 1 : 0;
  return n;
}

using Settings = std::function<void(DS_FX_Constructor&)>;

// A kind in a mode with its settings, and the techniques it draws with there.
struct Row {
  const char16_t* kind;
  int mode;
  Settings setup;
  std::vector<const char*> drawn;
  std::string what{};
};

template <class T>
Settings Of(std::function<void(T&)> set) {
  return [set](DS_FX_Constructor& fx) { set(static_cast<T&>(fx)); };
}

// Every kind in modes 0 and 1 (two in mode 2), and the blends and settings of the kinds that draw otherwise.
std::vector<Row> Rows() {
  const std::set<std::u16string> own = {u"DS_LightFX_II", u"DS_LightWaveFX", u"DS_CausticFX",
                                        u"DS_BlureFX",    u"DS_WaterfallFX", u"DS_FireFX"};
  std::vector<Row> rows;
  for (const char16_t* kind : fx_testing::kEffectClassNames) {
    if (own.contains(kind)) continue;
    for (const int mode : {0, 1}) rows.push_back({kind, mode, {}, {mode != 0 ? "MainFX" : "Main"}});
  }
  // Mode 2 asks as mode 1 does.
  rows.push_back({u"DS_ColorShiftFX", 2, {}, {"MainFX"}});
  rows.push_back({u"DS_EraseLayerFX", 2, {}, {"MainFX"}});
  const char* const blends[] = {"Blend_Normal", "Blend_Screen", "Blend_ColorDodge", "Linear_Dodge", "Blend_Sum"};
  for (int blend = 0; blend < 5; ++blend) {
    rows.push_back({u"DS_LightFX_II",
                    0,
                    Of<DS_LightFX_II>([blend](DS_LightFX_II& fx) { fx.blend.value = blend; }),
                    {blends[blend]},
                    "blend " + std::to_string(blend)});
    rows.push_back({u"DS_CausticFX",
                    0,
                    Of<DS_CausticFX>([blend](DS_CausticFX& fx) { fx.blendMode.value = blend; }),
                    {blends[blend]},
                    "blend " + std::to_string(blend)});
  }
  rows.push_back({u"DS_LightFX_II",
                  0,
                  Of<DS_LightFX_II>([](DS_LightFX_II& fx) {
                    fx.blend.value = 2;
                    fx.modeSelector.value = 1;
                  }),
                  {"Blend_ColorDodge"},
                  "blend 2 over the objects beneath"});
  rows.push_back({u"DS_LightWaveFX",
                  0,
                  Of<DS_LightWaveFX>([](DS_LightWaveFX& fx) { fx.blend.value = 1; }),
                  {"Blend_Normal"},
                  "blend 1"});
  for (const int mode : {0, 1, 2}) {
    // The pass across and the final pass, or the pass across over the target in their place.
    for (const char* last : {"FinalPass", "BlurPassOver"}) {
      rows.push_back({u"DS_BlureFX",
                      mode,
                      Of<DS_BlureFX>([](DS_BlureFX& fx) { fx.radius.value = 4; }),
                      {mode == 0 ? "BlurPassBG" : "BlurPass", last},
                      std::string("with ") + last});
    }
    rows.push_back({u"DS_FireFX", mode, {}, {"Main"}});
  }
  const auto waterfall = [](unsigned layers, unsigned noise) {
    return Of<DS_WaterfallFX>([=](DS_WaterfallFX& fx) {
      fx.layerCount.value = layers;
      fx.noiseAmount.SetValue(noise);
    });
  };
  rows.push_back({u"DS_WaterfallFX", 0, waterfall(2, 0), {"ColorWaves"}, "layers"});
  rows.push_back({u"DS_WaterfallFX", 1, waterfall(0, 500), {"Noise"}, "noise"});
  rows.push_back({u"DS_WaterfallFX", 2, waterfall(2, 500), {"Noise", "ColorWaves"}, "layers and noise"});
  return rows;
}

class AuthorFxEffectsTest : public fx_testing::FxRenderTest {
 protected:
  // A fresh document and slide of a grey picture, storing `effect` under the author's link.
  void FreshSlide(const std::string& effect) {
    objects_.clear();
    renderer_.reset();
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
    archive_writer::DocResManagerRecord record;
    FileBlob blob;
    blob.name = kAuthorEffect.path;
    blob.data = std::vector<uint8_t>(effect.begin(), effect.end());
    record.tableB.push_back({{kAuthorEffect.path, kAuthorEffect.id}, {blob}});
    StartSlideWith(fx_testing::Paint(kWidth, kHeight, [](uint32_t, uint32_t) { return kDarkGrey; }), record);
  }

  // The row's kind made as a project stores it (the author's link, the whole canvas as its region), built as
  // the slide builds it.
  DS_FX_Constructor& Make(const Row& row) {
    std::unique_ptr<DS_ABObj_Constructor> item =
        FamilyRegistry<DS_ABObj_Constructor>().Find(row.kind)->CreateDefault();
    auto& fx = dynamic_cast<DS_FX_Constructor&>(*item);
    fx.mode.value = row.mode;
    fx.effectLink = kAuthorEffect;
    const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
    const D3DXVECTOR3 corners[4] = {{0, 0, 0}, {0, h, 0}, {w, 0, 0}, {w, h, 0}};
    for (size_t i = 0; i < 4; ++i) fx.region.corners[i].value = corners[i];
    if (row.setup) row.setup(fx);
    return Build(fx);
  }

  // The frame of the built objects a fifth of a second in, and what stderr got while the row was made and drawn.
  Image Play(const Row& row, DS_FX_Constructor** built, std::string* said) {
    ::testing::internal::CaptureStderr();
    *built = &Make(row);
    Image image;
    for (int i = 0; i <= 2; ++i) image = FrameAt(0.1f * static_cast<float>(i));
    *said = ::testing::internal::GetCapturedStderr();
    return image;
  }
};

std::string Trace(const Row& row) {
  return platform::Utf8FromUtf16(row.kind) + " in mode " + std::to_string(row.mode) +
         (row.what.empty() ? "" : ", " + row.what);
}

// The line of a kind whose stored effect lacks `technique`.
std::string Lacks(std::u16string_view kind, const char* technique) {
  return platform::Utf8FromUtf16(kind) + ": effect \"author.fx\": it has no technique \"" + technique +
         "\" that it draws with; the class's own effect is used";
}

// The technique a fallback's line names for a kind that lacks `technique`: a blur without its pass across over the
// target lacks the final pass it would draw instead.
const char* Named(const char* technique) {
  return std::string(technique) == "BlurPassOver" ? "FinalPass" : technique;
}

TEST_F(AuthorFxEffectsTest, AStoredEffectServesWhereItOffersWhatTheKindDrawsWithInItsMode) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(Trace(row));
    FreshSlide(MagentaEffect(row.drawn));
    if (HasFatalFailure()) return;
    DS_FX_Constructor* built = nullptr;
    std::string said;
    const Image kept = Play(row, &built, &said);
    EXPECT_GT(MagentaPixels(kept), static_cast<int>(kWidth * kHeight / 4)) << "drawn without the project's effect";
    EXPECT_EQ(said.find("author.fx"), std::string::npos) << said;

    // Without any one of the techniques it draws with (each in turn), the kind's own stands in, and stderr names
    // what is lacking once.
    for (const char* left : row.drawn) {
      SCOPED_TRACE(std::string("without ") + left);
      std::vector<const char*> lacking = {"Unused"};
      for (const char* name : row.drawn) {
        if (std::string(name) != left) lacking.push_back(name);
      }
      FreshSlide(MagentaEffect(lacking));
      if (HasFatalFailure()) return;
      const Image own = Play(row, &built, &said);
      EXPECT_EQ(MagentaPixels(own), 0);
      // (The pattern brush stored under its second name draws as a plain one.)
      const std::string line = Lacks(built->ClassName(), Named(left));
      const size_t at = said.find(line);
      EXPECT_NE(at, std::string::npos) << said;
      EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said twice: " << said;
    }
  }
}

// A kind built in one mode (or blend, or setting) whose stored effect offers only what another draws with: the
// kind's own draws until the mode changes while the show runs; from then on the project's effect does.
TEST_F(AuthorFxEffectsTest, AModeChangedWhileTheShowRunsAsksForTheEffectAgain) {
  struct Case {
    Row before;
    Settings change;
    std::vector<const char*> after;
  };
  const std::vector<Case> cases = {
      {{u"DS_WavesFX", 0, {}, {}, "to mode 1"}, [](DS_FX_Constructor& fx) { fx.mode.value = 1; }, {"MainFX"}},
      {{u"DS_LightFX_II", 0, Of<DS_LightFX_II>([](DS_LightFX_II& fx) { fx.blend.value = 0; }), {}, "to blend 1"},
       Of<DS_LightFX_II>([](DS_LightFX_II& fx) { fx.blend.value = 1; }),
       {"Blend_Screen"}},
      {{u"DS_CausticFX", 0, Of<DS_CausticFX>([](DS_CausticFX& fx) { fx.blendMode.value = 4; }), {}, "to blend 0"},
       Of<DS_CausticFX>([](DS_CausticFX& fx) { fx.blendMode.value = 0; }),
       {"Blend_Normal"}},
      {{u"DS_BlureFX", 1, Of<DS_BlureFX>([](DS_BlureFX& fx) { fx.radius.value = 4; }), {}, "to mode 0"},
       [](DS_FX_Constructor& fx) { fx.mode.value = 0; },
       {"BlurPassBG", "FinalPass"}},
      {{u"DS_WaterfallFX",
        0,
        Of<DS_WaterfallFX>([](DS_WaterfallFX& fx) { fx.layerCount.value = 2; }),
        {},
        "hidden"},
       Of<DS_WaterfallFX>([](DS_WaterfallFX& fx) { fx.hide.value = 1; }),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c.before));
    // The waterfall's own draws its layers; hidden it draws nothing, which any effect serves.
    FreshSlide(MagentaEffect(c.after.empty() ? std::vector<const char*>{"Main"} : c.after));
    if (HasFatalFailure()) return;
    DS_FX_Constructor* built = nullptr;
    std::string said;
    const Image before = Play(c.before, &built, &said);
    EXPECT_EQ(MagentaPixels(before), 0);
    c.change(*built);
    ::testing::internal::CaptureStderr();
    const Image after = FrameAt(0.5f);
    said = ::testing::internal::GetCapturedStderr();
    if (c.after.empty()) {
      // Asked again for nothing: the project's effect serves, and, hidden, draws nothing.
      EXPECT_EQ(built->Effect()->GetTechniqueCount(), 1u);
    } else {
      EXPECT_GT(MagentaPixels(after), static_cast<int>(kWidth * kHeight / 4)) << "not asked for again";
    }
    EXPECT_EQ(said.find("author.fx"), std::string::npos) << said;
  }
}

}  // namespace
