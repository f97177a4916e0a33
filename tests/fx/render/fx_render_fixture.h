// The headless device, a current document and a slide renderer started as a slide starts it, with our
// effect sources from the built common_res.dll, for the tests of what the shader effects hand their
// HLSL code and draw.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer/records_fx.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "document/register_classes.h"
#include "document/renderer_fixture.h"
#include "fx/fx_constructor.h"
#include "fx/register_classes.h"

namespace fx_testing {

using platform::testing::Hex;
using platform::testing::Image;

constexpr D3DCOLOR kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kGreen = 0xFF00FF00,
                   kBlue = 0xFF0000FF;

// The largest difference of red, green and blue (the back buffer's alpha is not written).
inline int ChannelDifference(D3DCOLOR a, D3DCOLOR b) {
  int most = 0;
  for (const int shift : {0, 8, 16})
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

inline int Red(D3DCOLOR c) {
  return static_cast<int>((c >> 16) & 0xFF);
}
inline int Green(D3DCOLOR c) {
  return static_cast<int>((c >> 8) & 0xFF);
}
inline int Blue(D3DCOLOR c) {
  return static_cast<int>(c & 0xFF);
}

// A picture of w x h pixels whose colour is `pixel(x, y)`.
inline fixtures::Picture Paint(uint32_t w, uint32_t h, const std::function<D3DCOLOR(uint32_t, uint32_t)>& pixel) {
  fixtures::Picture p{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p.pixels.push_back(pixel(x, y));
  return p;
}

// Each value within `tolerance` of the expected one.
inline ::testing::AssertionResult FloatsNear(const std::vector<float>& actual, std::vector<float> expected,
                                             float tolerance = 1e-5f) {
  if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "size " << actual.size();
  for (size_t i = 0; i < actual.size(); ++i) {
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
      return ::testing::AssertionFailure() << "value " << i << " is " << actual[i] << ", not " << expected[i];
  }
  return ::testing::AssertionSuccess();
}

class FxRenderTest : public renderer_testing::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    RegisterFxClasses();
  }
  void TearDown() override {
    objects_.clear();
    RendererTest::TearDown();
  }

  // The document holds `picture` as the slide's background and `extra` besides (GUID images, stored
  // files); a renderer shows it as a slide starts it.
  void StartSlideWith(const fixtures::Picture& picture, const archive_writer::DocResManagerRecord& extra) {
    archive_writer::DocResManagerRecord record = extra;
    record.images.push_back({{u"bg.png", 1}, {{fixtures::Png(picture, 4), 0.0f}}});
    archive_writer::SlideRendererRecord light;
    light.background = {u"bg.png", 1};
    StartRenderer(record, light, 1);
  }

  // The render object of `item` as the slide's build makes it (the effect loaded then), kept for the
  // frames; its effect copy.
  DS_FX_Constructor& Build(DS_FX_Constructor& item) {
    objects_.emplace_back(item.CreateRenderObj());
    return *static_cast<DS_BrushObj&>(*objects_.back()).effect;
  }

  // One frame as the slide draws it (the layer pass opened when the objects need the picture),
  // after the objects have advanced to the slide time `t`.
  Image FrameAt(float t) {
    int captures = 0;
    for (const auto& object : objects_) {
      object->AdvanceTime(t);
      captures += object->NeedsBackground();
    }
    return Frame(objects_, captures);
  }

  // The record an object reads, made into a scene item by the registry.
  template <class T>
  static std::unique_ptr<T> ReadItem(const std::function<void(archive_writer::ArchiveWriter&)>& write) {
    archive_writer::ArchiveWriter w;
    write(w);
    std::unique_ptr<T> item;
    scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& archive) {
      std::unique_ptr<DS_ABObj_Constructor> read = archive.ReadSceneObject();
      if (auto* typed = dynamic_cast<T*>(read.get())) {
        read.release();
        item.reset(typed);
      }
    });
    return item;
  }

  // A parameter's value as the effect holds it.
  static std::vector<float> Param(ID3DXEffect* effect, const char* name, UINT count) {
    std::vector<float> values(count, -12345.0f);
    if (effect != nullptr) effect->GetFloatArray(name, values.data(), count);
    return values;
  }

  // The built copy of `item`, advanced through `clock` seconds in frames of 0.1 s with the time-line
  // alpha `alpha`, its parameters set by a Render.
  DS_FX_Constructor& Rendered(DS_FX_Constructor& item, float clock, float alpha = 1.0f) {
    DS_FX_Constructor& copy = Build(item);
    for (float t = 0.0f; t <= clock + 1e-4f; t += 0.1f) {
      copy.timing.Current()->alpha = alpha;
      copy.Advance(t);
    }
    copy.timing.Current()->alpha = alpha;
    copy.Render(*renderer_);
    return copy;
  }
  // The technique the effect of `copy` has selected.
  static std::string Technique(DS_FX_Constructor& copy) {
    const char* current = copy.Effect() != nullptr ? copy.Effect()->GetCurrentTechnique() : nullptr;
    return current != nullptr ? current : "";
  }

  RenderObjectList objects_;
};

}  // namespace fx_testing
