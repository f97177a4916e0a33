/*
 * Exercises the colour parameters: single colours with a transparency, hue/saturation/brightness
 * colours, gradients, colour lists and the conversion to vertex colours. The record tests write
 * bytes with ArchiveWriter, read them back through an in-memory archive and compare the stored
 * fields. Counters registered as listeners separate silent stores from announced ones. Where a
 * counter is declared after the parameter it watches, it is removed before the scope ends, because
 * it is destroyed first.
 */
#include "core/colour_param.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "core/archive_test_util.h"
#include "core/param_test_util.h"

namespace {

using archive_test::ArchiveOver;
using archive_test::SourceKind;
using archive_writer::ArchiveWriter;

using Counter = param_test::ChangeCounter;

// Red sits in the low byte, so Rgb(1, 2, 3) is 0x030201. Arguments must stay within 0 to 255,
// since a larger one would run into the next channel.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r | g << 8 | b << 16;
}

TEST(ColourParam, SmartColorrefDefaultsAndRecord) {
  SmartCOLORREF colour;
  EXPECT_EQ(colour.value, 0xFFFFFFu);
  EXPECT_EQ(colour.opacity.value, 0u);
  EXPECT_EQ(colour.opacity.result, 255);

  // One counter listens to both the colour and its opacity, so a count of 0 means that neither of
  // them announced anything.
  Counter counter;
  colour.opacity.AddListener(&counter);
  colour.AddListener(&counter);
  ArchiveWriter w;
  w.ULong(Rgb(1, 2, 3)).UInt(0);   // same transparency: nobody is told, the colour is stored silently
  w.ULong(Rgb(4, 5, 6)).UInt(50);  // another transparency: its listeners are told once
  ArchiveOver in(w.Data(), SourceKind::Memory);
  ReadSmartCOLORREF(in.archive(), colour);
  EXPECT_EQ(colour.value, Rgb(1, 2, 3));
  EXPECT_EQ(counter.changes, 0);
  // This record changes the colour as well as the transparency, yet the count rises by one only. A
  // value of 50 gives the result 127, half of 255 with the fraction dropped.
  ReadSmartCOLORREF(in.archive(), colour);
  EXPECT_EQ(colour.opacity.result, 127);
  EXPECT_EQ(counter.changes, 1);

  // The copy takes the colour and the opacity result but ends up with a single listener, although
  // the counter is still registered on the source.
  SmartCOLORREF copy(colour);
  EXPECT_EQ(copy.value, Rgb(4, 5, 6));
  EXPECT_EQ(copy.opacity.result, 127);
  EXPECT_EQ(copy.ListenerCount(), 1u);
  colour.opacity.RemoveListener(&counter);
  colour.RemoveListener(&counter);
}

TEST(ColourParam, HueSaturationBrightness) {
  struct Case {
    uint32_t h, s, b;
    float r, g, bl;
  };
  // Hue is in degrees, the other two in percent. Hue 30 lies halfway through the first 60-degree
  // sector, hence green 0.5, and 390 wraps round to the same colour. With saturation 0 the hue has
  // no effect.
  const Case cases[] = {
      {0, 100, 100, 1, 0, 0},      {120, 100, 100, 0, 1, 0}, {240, 100, 100, 0, 0, 1},
      {30, 100, 100, 1, 0.5f, 0},  {300, 100, 100, 1, 0, 1}, {200, 0, 50, 0.5f, 0.5f, 0.5f},
      {360, 100, 100, 1, 0, 0},  // red again, not the last sector's (V, p, V)
      {390, 100, 100, 1, 0.5f, 0},
  };
  for (const Case& c : cases) {
    SmartColorHSB hsb;
    hsb.SetHSB(c.h, c.s, c.b);
    EXPECT_NEAR(hsb.colour[0], c.r, 1e-6f) << c.h << "/" << c.s << "/" << c.b;
    EXPECT_NEAR(hsb.colour[1], c.g, 1e-6f) << c.h << "/" << c.s << "/" << c.b;
    EXPECT_NEAR(hsb.colour[2], c.bl, 1e-6f) << c.h << "/" << c.s << "/" << c.b;
    EXPECT_EQ(hsb.colour[3], 1.0f);
  }
}

TEST(ColourParam, HsbFollowsItsParametersAndLetsGoWhenDestroyed) {
  Counter outside;
  auto hsb = std::make_unique<SmartColorHSB>();
  hsb->hue.AddListener(&outside);
  // The object registers itself on its own hue during construction, so it comes before the outside
  // counter.
  EXPECT_EQ(hsb->hue.Listeners()[1], hsb.get());  // after the undo control
  hsb->SetHSB(0, 100, 100);
  EXPECT_EQ(outside.changes, 0);  // SetHSB stores silently
  EXPECT_EQ(hsb->hue.undo.Snapshot(), 0u);
  // SetValue announces, unlike SetHSB, and that makes the colour follow: hue 120 at full
  // saturation and brightness is pure green.
  hsb->hue.SetValue(120);
  EXPECT_EQ(outside.changes, 1);
  EXPECT_NEAR(hsb->colour[1], 1.0f, 1e-6f);

  SmartColorHSB copy(*hsb);
  EXPECT_NEAR(copy.colour[1], 1.0f, 1e-6f);
  copy.brightness.SetValue(50);  // the copy follows its own parameters only
  EXPECT_NEAR(copy.colour[1], 0.5f, 1e-6f);
  EXPECT_NEAR(hsb->colour[1], 1.0f, 1e-6f);
  hsb->hue.RemoveListener(&outside);
  // Nothing is asserted after this. The step passes if the object can be destroyed while its copy
  // is still alive.
  hsb.reset();
}

TEST(ColourParam, GradientKeysAndSelections) {
  SmartGradientColor gradient;
  using Key = std::pair<float, uint32_t>;
  EXPECT_EQ(gradient.value.second, (std::vector<Key>{{0.0f, 0xFFFFFF}, {0.5f, 0x7F7F7F}, {1.0f, 0}}));
  // The first half of the pair is an index: 2 is the last of the three keys, while an empty array
  // starts at -1.
  EXPECT_EQ(gradient.value.first, 2);

  Counter counter;
  QVK_SmartArray<uint32_t> array;
  EXPECT_EQ(array.value.first, -1);
  array.AddListener(&counter);
  EXPECT_EQ(array.InsertAt(0, 10), 0);
  EXPECT_EQ(array.InsertAt(1, 20), 1);  // at the count: appends
  EXPECT_EQ(array.InsertAt(0, 5), 0);   // in front
  EXPECT_EQ(array.value.second, (std::vector<uint32_t>{5, 10, 20}));
  // The index follows the newest element: the last insertion went to 0.
  EXPECT_EQ(array.value.first, 0);
  EXPECT_EQ(counter.changes, 3);
  array.RemoveListener(&counter);

  ColorListPrm block;
  EXPECT_EQ(block.colours.value, (std::vector<uint32_t>{0xFFFFFF, 0}));
  EXPECT_EQ(block.colours.selected.value, 1);
  EXPECT_EQ(block.mode.value, 0);
  EXPECT_EQ(block.randomPick.value, 0);
  EXPECT_EQ(block.opacity.result, 255);
}

TEST(ColourParam, ColorAtInBothModes) {
  ColorGradientPrm block;
  block.mode.value = 1;
  struct Case {
    float t;
    uint32_t expected;
  };
  // At 0.25 each channel is halfway between 255 and 127, which gives 191. Positions outside 0 to 1
  // give 0.
  const Case keyed[] = {
      {0.0f, 0xFFFFFF}, {0.25f, Rgb(191, 191, 191)},
      {0.5f, 0x7F7F7F}, {1.0f, 0},  // at the last key: no key beyond it
      {-0.1f, 0},       {1.1f, 0},
  };
  for (const Case& c : keyed) EXPECT_EQ(block.ColorAt(c.t), c.expected) << "keyed t=" << c.t;

  // A first key above 0 extrapolates below it; the channels stay bytes and never spill.
  block.gradient.value.second = {{0.5f, Rgb(200, 10, 0)}, {1.0f, Rgb(0, 250, 0)}};
  // Position 0 lies one whole key distance before the first key, so the factor is -1: red becomes
  // 200 + 200 = 400 and is held at 255, green becomes 10 - 240 = -230 and is held at 0.
  const uint32_t early = block.ColorAt(0.0f);
  EXPECT_EQ(early & 0xFF000000u, 0u);
  EXPECT_EQ(early, Rgb(255, 0, 0));

  block.mode.value = 0;
  const uint32_t a = Rgb(1, 0, 0), b = Rgb(2, 0, 0), c = Rgb(3, 0, 0);
  block.colours.value.second = {a, b, c};
  // The step from a to b comes at 0.25, not at a third, as when t times the last index is rounded:
  // 0.48 goes to 0 and 0.5 goes to 1. Positions beyond either end take the nearest colour.
  const Case chosen[] = {{0.0f, a}, {0.24f, a}, {0.25f, b}, {1.0f, c}, {-3.0f, a}, {7.0f, c}};
  for (const Case& cs : chosen) EXPECT_EQ(block.ColorAt(cs.t), cs.expected) << "chosen t=" << cs.t;
  EXPECT_EQ(ColorGradientPrm().ColorAt(0.7f), 0xFFFFFFu);
  // An empty list must yield white instead of indexing into nothing.
  block.colours.value.second.clear();
  EXPECT_EQ(block.ColorAt(0.5f), 0xFFFFFFu);
}

TEST(ColourParam, QuadVertexColours) {
  struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
  };
  Vertex quad[4] = {};
  // The channel order is reversed: red 153 (0x99) moves from the low byte to just below alpha.
  // Opacity 127.5 rounds up to 0x80, and values outside 0 to 255 are clamped.
  SetQuadVertexColors(Rgb(153, 102, 51), 127.5f, quad);
  for (const Vertex& v : quad) EXPECT_EQ(v.color, 0x80996633u);
  EXPECT_EQ(ColorrefToD3DColor(0xFFFFFF, 300.0f), 0xFFFFFFFFu);
  EXPECT_EQ(ColorrefToD3DColor(0, -5.0f), 0u);
}

TEST(ColourParam, ColourListRecord) {
  ArchiveWriter w;
  // After the three colours come the mode, the random pick and the transparency. The leading 1 has
  // no expectation of its own and is covered by the byte comparison below.
  w.Int(1).ULong(3).ULong(0x0000FF).ULong(0x00FF00).ULong(0xFF0000).Int(2).Int(1).UInt(0);
  ArchiveOver in(w.Data(), SourceKind::Memory);
  ColorListPrm block;
  Counter counter;
  block.opacity.AddListener(&counter);
  block.colours.AddListener(&counter);
  block.mode.AddListener(&counter);
  ReadColorListPrm(in.archive(), block);
  EXPECT_EQ(block.colours.value, (std::vector<uint32_t>{0x0000FF, 0x00FF00, 0xFF0000}));
  EXPECT_EQ(block.mode.value, 2);
  EXPECT_EQ(block.randomPick.value, 1);
  EXPECT_EQ(counter.changes, 0);  // every field silent, and the transparency did not change

  ArchiveWriter again;
  WriteColorListPrm(again, block);
  // Writing the block back must reproduce the record byte for byte, which ties the writer's field
  // order and widths to the reader's.
  EXPECT_EQ(again.Data(), w.Data());
  block.opacity.RemoveListener(&counter);
  block.colours.RemoveListener(&counter);
  block.mode.RemoveListener(&counter);
}

}  // namespace
