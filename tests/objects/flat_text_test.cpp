// The flat text: its record from bytes laid out field by field, the fade kinds, the placement of the
// text picture by its alignment, and its pictures drawn where they belong with their shadow.
#include <gtest/gtest.h>

#include <memory>

#include "archive_writer/records_objects.h"
#include "core/archive.h"
#include "core/class_registry.h"
#include "document/register_classes.h"
#include "objects/register_classes.h"
#include "objects/text/flat_text.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"

namespace {

using archive_writer::ArchiveWriter;

// Tests the flat text at three levels: its record read from bytes, its fades and clock on a bare
// object, and the pixels of drawn frames. ReadItem turns bytes into one item and serves both the
// record tests and the drawing fixture, whose Build goes on to make the render object from it. A
// drawing test first fills the document's manager with pictures, then builds the object, may
// change its item, and reads the pixels of one frame. The region, picture and shadow are sized so
// that a texel falls on one canvas pixel, which lets each expected pixel be counted by hand.
std::unique_ptr<DS_ABObj_Constructor> ReadItem(const std::vector<uint8_t>& bytes, bool* ok = nullptr) {
  std::unique_ptr<DS_ABObj_Constructor> item;
  const bool read = scene_testing::ReadArchive(
      bytes, [&](DS_IOF_Archive& archive) { item = archive.ReadObject<DS_ABObj_Constructor>(); });
  // Without `ok` a failed read is not reported here, so such a caller has to check the item
  // itself, as Build does.
  if (ok) *ok = read;
  return item;
}

class FlatTextRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDocumentClasses();
    RegisterObjectsClasses();
  }
};

TEST_F(FlatTextRecordTest, ReadsEveryFieldInTheOrderOfTheTable) {
  ArchiveWriter w;
  w.ClassHeader(u"QVK_2DTex", 1);
  w.WString(u"common_res.dll").Int64(199);  // effect link
  // The corners step by (10, 20), so the last one is (30, 60, 0) and a corner read out of place
  // shows.
  for (int corner = 0; corner < 4; ++corner) w.Float(10.0f * corner).Float(20.0f * corner).Float(0.0f);
  w.Int(1).ULong(0x0000FF).UInt(0).UInt(3);   // layer 1
  w.Int(0).ULong(0x00FF00).UInt(0).UInt(0);   // layer 2
  w.Int(1).ULong(0x000080).UInt(50).UInt(6);  // shadow: 50 percent transparent, 6 texels
  w.UInt(77).UInt(90);                        // stored value, shadow direction
  archive_writer::NamedFileLinkRecord pictures;
  pictures.name = u"t";
  pictures.links = {{u"a.png", 1}, {u"b.png", 2}, {u"c.png", 3}};
  archive_writer::WriteNamedFileLink(w, pictures);
  w.Int(1);  // fill by picture
  archive_writer::NamedFileLinkRecord fill;
  fill.links = {{u"fill.png", 4}};
  archive_writer::WriteNamedFileLink(w, fill);
  w.UInt(250).UInt(50);  // fill scale, speed
  w.ULong(0x112233).UInt(10).ULong(0x445566).UInt(20);
  w.UInt(5).UInt(6);  // stored values
  w.Int(7).Int(3);    // fade kinds
  // The time line is stored as an object: the header of its own class, then that of QVK_Timing,
  // with no values after either. The next header already belongs to the text.
  w.ClassHeader(u"QVK_ContinuesTimeLine", 1);
  w.ClassHeader(u"QVK_Timing", 1);
  w.ClassHeader(u"QVK_Text", 1);
  w.Int(2).WString(u"Hello").Int(1).WString(u"Arial").UInt(32).Int(0).Int(0).ULong(0xFFFFFF).UInt(0);
  w.Int(1).Int(2).Int(0);  // vertical, horizontal alignment, third
  archive_writer::ItemBaseRecord base;
  base.name = u"title";
  archive_writer::WriteItemBase(w, base);
  w.UInt(0xC0FFEE);  // what follows the record

  std::unique_ptr<DS_ABObj_Constructor> item;
  uint32_t sentinel = 0;
  ASSERT_TRUE(scene_testing::ReadWithSentinel(w.TakeData(), item, sentinel));
  EXPECT_EQ(sentinel, 0xC0FFEEu);
  auto* text = dynamic_cast<QVK_2DTex*>(item.get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->effectLink.id, 199);
  EXPECT_FLOAT_EQ(text->region.corners[3].value.x, 30.0f);
  EXPECT_FLOAT_EQ(text->region.corners[3].value.y, 60.0f);
  EXPECT_EQ(text->shadow.amount.value, 6u);
  // Half of 255 is 127.5, kept as the whole number 127.
  EXPECT_EQ(text->shadow.colour.opacity.result, 127);
  EXPECT_EQ(text->stored1.value, 77u);
  // Here 90 degrees gives y = +1, while a falling mesh gets that from 270: the two angles do not
  // run the same way.
  EXPECT_NEAR(text->shadowDirection.direction.y, 1.0f, 1e-6f);
  ASSERT_EQ(text->pictures.value.links.size(), 3u);
  EXPECT_EQ(text->pictures.value.links[2].path, u"c.png");
  EXPECT_EQ(text->fillByPicture.value, 1);
  // Both settings are stored in percent: 250 becomes 2.5 and the speed's 50 becomes 0.5.
  EXPECT_FLOAT_EQ(text->fillScale.result, 2.5f);
  EXPECT_FLOAT_EQ(text->speed.result, 0.5f);
  EXPECT_EQ(text->colour2.value, 0x445566u);
  EXPECT_EQ(text->fadeInKind.value, 7);
  EXPECT_EQ(text->fadeOutKind.value, 3);
  // The class named in the bytes decides which time line is made, hence the check of its type.
  EXPECT_NE(dynamic_cast<QVK_ContinuesTimeLine*>(text->timeLine.Get()), nullptr);
  EXPECT_EQ(text->text.text.value, u"Hello");
  EXPECT_EQ(text->text.horizontalAlignment.value, 2);
  EXPECT_EQ(text->name, u"title");
}

// The drawing tests build their items with WriteFlatText, so it has to agree with the reader. The
// three values lie early, late and last in the record; a field missing or added between them would
// shift the later ones.
TEST_F(FlatTextRecordTest, TheWriterMirrorsTheReader) {
  archive_writer::FlatTextRecord record;
  record.fadeIn = 5;
  record.text.text = u"Tessaroll";
  record.base.name = u"mirror";
  ArchiveWriter w;
  archive_writer::WriteFlatText(w, record);
  bool ok = false;
  std::unique_ptr<DS_ABObj_Constructor> item = ReadItem(w.TakeData(), &ok);
  ASSERT_TRUE(ok);
  auto* text = dynamic_cast<QVK_2DTex*>(item.get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->fadeInKind.value, 5);
  EXPECT_EQ(text->text.text.value, u"Tessaroll");
  EXPECT_EQ(text->name, u"mirror");
}

// Each kind at the time line's alpha 0.25, with texel scales 0.5 x 0.25, offsets 0.1 x 0.2 and a text
// picture of extents 0.75 x 0.5.
TEST(FlatTextFades, EachKindMovesItsOwnValue) {
  // The inputs of one fade and what CurrentFade must give for them. A kind changes at most one of
  // the three outputs; the others keep their resting values, alpha 1 and zero offsets.
  struct Case {
    int kind;
    int state;  // 2 fading in, 3 fading out
    float alpha;
    std::array<float, 2> shift, position;
  };
  // p is how far the time line has come and q what is left; the offsets scale with q, so they
  // reach zero when p reaches 1.
  const float p = 0.25f, q = 1.0f - p;
  // Kinds 2 and 3 slide along x, 4 and 5 along y, and fading out leaves on the opposite side: kind
  // 2 starts at (0.1 - 0.75) x 0.75 = -0.4875 coming in but has (0.5 + 0.1) x 0.75 = 0.45 going
  // out, the value of kind 3 coming in. Kind 9 acts like kind 0.
  const Case cases[] = {
      {0, 2, 1.0f, {0, 0}, {0, 0}},
      {1, 2, p, {0, 0}, {0, 0}},
      {1, 3, p, {0, 0}, {0, 0}},
      {2, 2, 1.0f, {(0.1f - 0.75f) * q, 0}, {0, 0}},
      {2, 3, 1.0f, {(0.5f + 0.1f) * q, 0}, {0, 0}},
      {3, 2, 1.0f, {(0.5f + 0.1f) * q, 0}, {0, 0}},
      {4, 2, 1.0f, {0, (0.2f + 0.25f) * q}, {0, 0}},
      {5, 3, 1.0f, {0, (0.2f + 0.25f) * q}, {0, 0}},
      {5, 2, 1.0f, {0, (0.2f - 0.5f) * q}, {0, 0}},
      {6, 2, 1.0f, {0, 0}, {0, q}},
      {7, 3, 1.0f, {0, 0}, {q, 0}},
      {8, 2, 1.0f, {0, 0}, {q, q}},
      {9, 2, 1.0f, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    QVK_2DTex text;
    // No picture is loaded: one empty entry carries the extents that the slides of kinds 2 and 5
    // need.
    text.images.resize(1);
    text.images[0].uScale = 0.75f;
    text.images[0].vScale = 0.5f;
    text.sx = 0.5f;
    text.sy = 0.25f;
    text.ex = 0.1f;
    text.ey = 0.2f;
    // Both kinds are set alike, so the state alone picks the direction.
    text.fadeInKind.value = c.kind;
    text.fadeOutKind.value = c.kind;
    text.SetUpFades();
    ASSERT_TRUE(text.timeLine);
    // State and alpha are written after SetUpFades, once the time line is known to exist, so no
    // clock has to run to reach this moment of the fade.
    text.timeLine->state = c.state;
    text.timeLine->alpha = p;
    float alpha = 0.0f;
    std::array<float, 2> shift{}, position{};
    text.CurrentFade(alpha, shift, position);
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " state " << c.state);
    EXPECT_FLOAT_EQ(alpha, c.alpha);
    EXPECT_NEAR(shift[0], c.shift[0], 1e-6f);
    EXPECT_NEAR(shift[1], c.shift[1], 1e-6f);
    EXPECT_NEAR(position[0], c.position[0], 1e-6f);
    EXPECT_NEAR(position[1], c.position[1], 1e-6f);
    // Shown, nothing fades.
    text.timeLine->state = 0;
    // The outputs still hold the fade's values from the first call, so this also shows that
    // CurrentFade resets them.
    text.CurrentFade(alpha, shift, position);
    EXPECT_EQ(alpha, 1.0f);
    EXPECT_EQ(shift[0], 0.0f);
  }
}

TEST(FlatTextClock, StepsAreClampedAndTheFillPictureStepsOneFrameAtATime) {
  QVK_2DTex text;
  text.speed.SetValue(50);
  // The first call only sets the time that the next step is measured from.
  text.Advance(0.0f);
  text.Advance(5.0f);
  EXPECT_FLOAT_EQ(text.localTime, 0.1f);  // 0.2 s x 0.5
  text.fillImage.frames.resize(3);
  text.fillImage.durations = {0.1f, 0.1f, 0.1f};
  text.speed.SetValue(100);
  int steps = 0;
  // Steps of 0.05 s stay under the clamp and are half a frame long, so a call may move the picture
  // by one frame at most. About 0.7 s pass in all, some seven frames; the check for five leaves
  // room for rounding.
  for (float t = 5.05f; t < 5.75f; t += 0.05f) {
    const int before = text.fillImage.current;
    text.Advance(t);
    if (text.fillImage.current != before) {
      ++steps;
      EXPECT_EQ(text.fillImage.current, (before + 1) % 3);
    }
  }
  EXPECT_GE(steps, 5);
}

// --- drawing ---

using platform::testing::Image;
using renderer_testing::RendererTest;

class FlatTextDrawTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here.
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    RegisterObjectsClasses();
  }

  // The canvas: a black 64 x 48 picture. The text picture is 16 x 8, transparent but for a white block
  // in columns 4 to 11 and rows 2 to 5; the effect picture is transparent; the background opaque blue.
  void StartWithPictures() {
    StartSlide(fixtures::Picture{kWidth, kHeight, std::vector<D3DCOLOR>(kWidth * kHeight, 0xFF000000)});
    if (HasFatalFailure()) return;
    std::vector<D3DCOLOR> text(16 * 8, 0x00000000);
    // With the region's corner at (16, 16) the block lands on canvas columns 20 to 27 and rows 18
    // to 21.
    for (int y = 2; y <= 5; ++y)
      for (int x = 4; x <= 11; ++x) text[y * 16 + x] = 0xFFFFFFFF;
    archive_writer::DocResManagerRecord record;
    record.images.push_back({{u"text.png", 1}, {{fixtures::Png(fixtures::Picture{16, 8, text}, 4), 0.0f}}});
    record.images.push_back({{u"fx.png", 1}, {{resource_testing::SolidPng(16, 8, 0x00000000), 0.0f}}});
    record.images.push_back({{u"back.png", 1}, {{resource_testing::SolidPng(16, 8, 0xFF0000FF), 0.0f}}});
    ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record);
    ASSERT_TRUE(scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& a) { manager_->Read(a, 4); }));
  }

  // Takes the record through its bytes, as a stored project would, and returns an empty pointer
  // when the item cannot be read.
  DS_SafePtr<DS_ABObj> Build(const archive_writer::FlatTextRecord& record) {
    ArchiveWriter w;
    archive_writer::WriteFlatText(w, record);
    std::unique_ptr<DS_ABObj_Constructor> item = ReadItem(w.TakeData());
    // A fatal assertion cannot be used in a function that returns a value, so the null case is
    // handled by hand below.
    EXPECT_NE(item, nullptr);
    if (!item) return DS_SafePtr<DS_ABObj>();
    return DS_SafePtr<DS_ABObj>(item->CreateRenderObj());
  }

  static archive_writer::FlatTextRecord TitleRecord() {
    archive_writer::FlatTextRecord record;
    // Left top, left bottom, right top, right bottom: 16 x 8 pixels, the size of the text picture.
    record.region = {{{16, 16, 0}, {16, 24, 0}, {32, 16, 0}, {32, 24, 0}}};  // A, B, C, D
    // The order gives the pictures their parts: text, effect, background.
    record.pictures.links = {{u"text.png", 1}, {u"fx.png", 1}, {u"back.png", 1}};
    record.shadow = {1, {0x0000FF, 0}, 4};  // red, opaque, 4 texels
    record.shadowDirection = 0;             // to the right of the text: sampled 4 texels on
    record.timeLine = archive_writer::ContinuesTimeLineRecord{};
    return record;
  }
};

TEST_F(FlatTextDrawTest, TheTextLandsInItsRegionOverItsBackgroundWithItsShadow) {
  StartWithPictures();
  if (HasFatalFailure()) return;
  DS_SafePtr<DS_ABObj> object = Build(TitleRecord());
  ASSERT_TRUE(object);
  // The shadow shows the block 4 pixels further left, on columns 16 to 23. The text covers 20 to
  // 23, so red is left only on 16 to 19.
  const Image image = Frame({object});
  // Row 19 crosses the block (picture rows 2 to 5 are canvas rows 18 to 21).
  EXPECT_EQ(image.at(17, 19) & 0xFFFFFF, 0xFF0000u);  // the shadow, 4 texels before the text
  EXPECT_EQ(image.at(22, 19) & 0xFFFFFF, 0xFFFFFFu);  // the text
  EXPECT_EQ(image.at(30, 19) & 0xFFFFFF, 0x0000FFu);  // the background beside it
  EXPECT_EQ(image.at(22, 16) & 0xFFFFFF, 0x0000FFu);  // above the block
  EXPECT_EQ(image.at(40, 19) & 0xFFFFFF, 0x000000u);  // outside the region
  EXPECT_EQ(image.at(12, 19) & 0xFFFFFF, 0x000000u);
}

TEST_F(FlatTextDrawTest, AlignmentPicksThePartOfThePictureTheRegionShows) {
  StartWithPictures();
  if (HasFatalFailure()) return;
  // A region half as wide as the picture: alignment 0 shows its left half, 2 its right half.
  for (int alignment : {0, 2}) {
    archive_writer::FlatTextRecord record = TitleRecord();
    record.region = {{{16, 16, 0}, {16, 24, 0}, {24, 16, 0}, {24, 24, 0}}};
    // With the shadow on, column 18 at alignment 0 would sample texel 2 + 4 = 6, inside the block,
    // and turn red instead of blue.
    record.shadow.enabled = 0;
    record.text.horizontalAlignment = alignment;
    DS_SafePtr<DS_ABObj> object = Build(record);
    ASSERT_TRUE(object);
    auto& text = static_cast<QVK_2DTex&>(*object->item);
    // The region is 8 pixels wide and the picture 16, so 0.5 of it shows; alignment 2 starts at
    // the remaining 1 - 0.5.
    EXPECT_FLOAT_EQ(text.sx, 0.5f);
    EXPECT_FLOAT_EQ(text.ex, alignment == 0 ? 0.0f : 0.5f);
    const Image image = Frame({object});
    // Left half: columns 0 to 7, the block from column 4; right half: columns 8 to 15, the block to 11.
    SCOPED_TRACE(alignment);
    // Canvas column 18 shows texel 2 or 10 and column 22 texel 6 or 14, so the two points swap
    // colours between the alignments.
    EXPECT_EQ(image.at(18, 19) & 0xFFFFFF, alignment == 0 ? 0x0000FFu : 0xFFFFFFu);
    EXPECT_EQ(image.at(22, 19) & 0xFFFFFF, alignment == 0 ? 0xFFFFFFu : 0x0000FFu);
  }
}

TEST_F(FlatTextDrawTest, AHiddenTextDrawsOnlyItsBackground) {
  StartWithPictures();
  if (HasFatalFailure()) return;
  DS_SafePtr<DS_ABObj> object = Build(TitleRecord());
  ASSERT_TRUE(object);
  auto& text = static_cast<QVK_2DTex&>(*object->item);
  // The state is forced on the built object's own item, which is the one the frame draws from.
  text.timeLine->state = QVK_Timing::kHidden;
  const Image image = Frame({object});
  EXPECT_EQ(image.at(22, 19) & 0xFFFFFF, 0x0000FFu);
  // Column 17 is where the shadow would be: it goes with its text.
  EXPECT_EQ(image.at(17, 19) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(FlatTextDrawTest, AMissingTextPictureDrawsNothingAndDividesByNothing) {
  StartWithPictures();
  if (HasFatalFailure()) return;
  archive_writer::FlatTextRecord record = TitleRecord();
  // No picture of this name is in the manager, so there is no width or height to divide the
  // region's size by.
  record.pictures.links = {{u"missing.png", 1}, {u"fx.png", 1}, {u"back.png", 1}};
  DS_SafePtr<DS_ABObj> object = Build(record);
  ASSERT_TRUE(object);
  const Image image = Frame({object});
  EXPECT_EQ(image.at(22, 19) & 0xFFFFFF, 0x0000FFu);  // the background still shows
}

}  // namespace
