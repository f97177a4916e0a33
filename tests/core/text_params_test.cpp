/*
 * Checks how the records for text, fonts, glyph layout, light and colour layers pass through an
 * archive. Records are written field by field or by the classes' own writers, then read back from
 * memory or a file into fresh parameter objects. The text, glyph layout and light records begin
 * with a version that decides which later fields are present. A reader that takes a field too many
 * or too few would shift everything behind it, which a marker after the record or the count of
 * consumed bytes reveals.
 */
#include "core/text_params.h"

#include <gtest/gtest.h>

#include "archive_writer/archive_writer.h"
#include "core/archive_test_util.h"
#include "core/param_test_util.h"

namespace {

using archive_test::ArchiveOver;
using archive_test::SourceKind;
using archive_writer::ArchiveWriter;

using Counter = param_test::ChangeCounter;

// Reads the next number straight from the stream, just after a record. It matches the marker
// written there only if the reader consumed exactly the record's bytes.
void ExpectNext(ArchiveOver& in, uint32_t expected, const char* what) {
  uint32_t next = 0;
  in.stream().ReadULong(next);
  EXPECT_EQ(next, expected) << what;
}

// The order of the calls is the layout the font reader expects. The last field is a percentage
// that works as transparency: 0 gives a result of 255, 100 gives 0.
ArchiveWriter& WriteFont(ArchiveWriter& w, uint32_t opacity) {
  return w.Int(1).WString(u"Courier").UInt(48).Int(3).Int(4).ULong(0x0000FF).UInt(opacity);
}

TEST(TextParams, FontDataIsAValueWithItsOwnEquality) {
  FontMediaParam font;
  EXPECT_EQ(font.value, (FontData{32, 700, 0, u"Arial"}));
  Counter counter;
  font.AddListener(&counter);
  // SetValue reports whether the value changed, judged by FontData's own equality. Equal data
  // neither notifies nor counts, hence the single change below.
  EXPECT_FALSE(font.SetValue(FontData{32, 700, 0, u"Arial"}));
  EXPECT_TRUE(font.SetValue(FontData{32, 700, 0, u"arial"}));  // the face is compared case-sensitively
  EXPECT_EQ(font.undo.Snapshot().face, u"arial");
  EXPECT_EQ(counter.changes, 1);
  font.RemoveListener(&counter);

  ArchiveWriter w;
  WriteFontData(w, FontData{12, 400, 1, u"Tahoma"});
  ArchiveOver in(w.Data(), SourceKind::Memory);
  FontData read;
  ReadFontData(in.archive(), read);
  EXPECT_EQ(read, (FontData{12, 400, 1, u"Tahoma"}));
}

TEST(TextParams, FontRecordStoresSilentlyExceptTheTransparency) {
  for (uint32_t opacity : {0u, 40u}) {
    ArchiveWriter w;
    WriteFont(w, opacity);
    ArchiveOver in(w.Data(), SourceKind::Memory);
    TextFontParams font;
    Counter counter;
    font.face.AddListener(&counter);
    font.size.AddListener(&counter);
    font.colour.AddListener(&counter);
    font.colour.opacity.AddListener(&counter);
    font.Read(in.archive());
    EXPECT_EQ(font.face.value, u"Courier");
    EXPECT_EQ(font.size.value, 48u);
    EXPECT_EQ(font.style2.value, 4);
    EXPECT_EQ(font.colour.value, 0x0000FFu);
    // Face, size and colour are stored without notifying. The transparency has to notify, because
    // its result is derived: 40 gives 255 − 2.55 × 40 = 153. A stored 0 equals the starting value,
    // so no change is counted then.
    EXPECT_EQ(counter.changes, opacity == 0 ? 0 : 1) << opacity;
    EXPECT_EQ(font.colour.opacity.result, opacity == 0 ? 255 : 153);
    font.face.RemoveListener(&counter);
    font.size.RemoveListener(&counter);
    font.colour.RemoveListener(&counter);
    font.colour.opacity.RemoveListener(&counter);

    // A copy has fresh parameters; its opacity recomputes itself, not the original.
    TextFontParams copy(font);
    copy.colour.opacity.SetValue(100);
    EXPECT_EQ(copy.colour.opacity.result, 0);
    EXPECT_EQ(font.colour.opacity.result, opacity == 0 ? 255 : 153);
    EXPECT_EQ(copy.face.ListenerCount(), 1u);
  }
}

TEST(TextParams, TextRecordByVersion) {
  for (int version : {1, 2}) {
    ArchiveWriter w;
    w.Int(version).WString(u"Hello");
    WriteFont(w, 0);
    w.Int(1).Int(2);
    // Only version 2 holds this third number; after a version 1 record the parameter keeps its
    // starting 0.
    if (version > 1) w.Int(7);
    w.ULong(0xC0FFEE);
    ArchiveOver in(w.Data(), SourceKind::Memory);
    TextParams text;
    text.Read(in.archive());
    EXPECT_EQ(text.text.value, u"Hello");
    EXPECT_EQ(text.font.size.value, 48u);
    EXPECT_EQ(text.verticalAlignment.value, 1);
    EXPECT_EQ(text.horizontalAlignment.value, 2);
    EXPECT_EQ(text.third.value, version > 1 ? 7 : 0);
    // The object keeps the newest version whichever one it read; the record's own number serves
    // only to choose the fields.
    EXPECT_EQ(text.version, 2);
    ExpectNext(in, 0xC0FFEE, version > 1 ? "text v2" : "text v1");
  }
}

TEST(TextParams, GlyphLayoutByVersion) {
  for (int version : {1, 2, 3}) {
    ArchiveWriter w;
    // The last number is the glyph count. Each entry then carries a version of its own,
    // independent of the layout's, so old and new entries can stand side by side.
    w.Int(version).Float(1).Float(2).Float(3).ULong(2);
    w.Int(1).UInt('A').Float(0.1f).Float(0.2f).Float(0.3f).Float(0.4f);             // entry v1: no flag
    w.Int(2).UInt('B').Float(1.1f).Float(1.2f).Float(1.3f).Float(1.4f).Bool(true);  // entry v2
    w.Float(10);
    if (version > 1) w.Float(20);
    if (version > 2) w.Float(30);
    w.ULong(0xC0FFEE);
    ArchiveOver in(w.Data(), SourceKind::Memory);
    TextGlyphLayout layout;
    // The −1 marks values the record does not hold: versions 1 and 2 must leave the missing ones
    // untouched, not reset them to 0.
    layout.lineValues[1] = layout.lineValues[2] = -1;
    layout.Read(in.archive());
    ASSERT_EQ(layout.glyphs.size(), 2u);
    EXPECT_EQ(layout.glyphs[0].code, uint32_t('A'));
    EXPECT_FALSE(layout.glyphs[0].flag);
    // An entry read as version 1 is raised to 2, with its missing flag taken as false.
    EXPECT_EQ(layout.glyphs[0].entryVersion, 2);
    EXPECT_TRUE(layout.glyphs[1].flag);
    EXPECT_EQ(layout.glyphs[1].placement[3], 1.4f);
    EXPECT_EQ(layout.origin[2], 3.0f);
    EXPECT_EQ(layout.lineValues[0], 10.0f);
    EXPECT_EQ(layout.lineValues[1], version > 1 ? 20.0f : -1.0f);
    EXPECT_EQ(layout.lineValues[2], version > 2 ? 30.0f : -1.0f);
    ExpectNext(in, 0xC0FFEE, "glyph layout");
  }

  ArchiveWriter w;
  w.Int(3).Float(0).Float(0).Float(0).ULong(0).Float(1).Float(2).Float(3);
  ArchiveOver in(w.Data(), SourceKind::Memory);
  TextGlyphLayout layout;
  // Four glyphs are put in beforehand to show that reading replaces the list instead of appending
  // to it; a count of 0 has to leave it empty.
  layout.glyphs.resize(4);
  layout.Read(in.archive());
  EXPECT_TRUE(layout.glyphs.empty());
}

TEST(TextParams, LightAndColourLayers) {
  for (int version : {1, 2}) {
    ArchiveWriter w;
    w.Int(version).UInt(128).UInt(45).UInt(30);
    if (version > 1) w.UInt(50);
    ArchiveOver in(w.Data(), SourceKind::Memory);
    LightParams light;
    EXPECT_EQ(light.firstAngle.value, 90u);
    light.Read(in.archive());
    EXPECT_EQ(light.ambient.value, 128u);
    EXPECT_EQ(light.secondAngle.value, 30u);
    // Version 1 has no intensity, so the result stays at its starting 1.0; version 2 stores 50,
    // which becomes 0.5.
    EXPECT_FLOAT_EQ(light.intensity.result, version > 1 ? 0.5f : 1.0f);
  }

  ArchiveWriter w;
  w.Int(1).ULong(0x123456).UInt(20).UInt(3);
  ArchiveOver in(w.Data(), SourceKind::Memory);
  TextColorParams layer;
  layer.Read(in.archive());
  EXPECT_EQ(layer.enabled.value, 1);
  EXPECT_EQ(layer.colour.value, 0x123456u);
  // 255 − 2.55 × 20 = 204.
  EXPECT_EQ(layer.colour.opacity.result, 204);
  EXPECT_EQ(layer.amount.value, 3u);
}

TEST(TextParams, WritersMirrorTheReaders) {
  TextParams text;
  text.text.SetValue(u"Round trip");
  text.font.face.SetValue(u"Verdana");
  text.font.colour.opacity.SetValue(10);
  text.third.SetValue(5);
  TextGlyphLayout layout;
  layout.glyphs.push_back({'x', {1, 2, 3, 4}, true, 2});
  // The third line value exists only from layout version 3 on, so it survives the trip only if the
  // writer uses that version.
  layout.lineValues[2] = 9;
  LightParams light;
  light.intensity.SetValue(70);
  TextColorParams layer;
  layer.amount.SetValue(6);

  // The four records follow each other with nothing between them, so they must be read back in the
  // order they were written.
  ArchiveWriter w;
  text.Write(w);
  layout.Write(w);
  light.Write(w);
  layer.Write(w);
  ArchiveOver in(w.Data(), SourceKind::File);
  TextParams textBack;
  TextGlyphLayout layoutBack;
  LightParams lightBack;
  TextColorParams layerBack;
  textBack.Read(in.archive());
  layoutBack.Read(in.archive());
  lightBack.Read(in.archive());
  layerBack.Read(in.archive());
  EXPECT_EQ(textBack.text.value, u"Round trip");
  EXPECT_EQ(textBack.font.face.value, u"Verdana");
  EXPECT_EQ(textBack.font.colour.opacity.value, 10u);
  EXPECT_EQ(textBack.third.value, 5);
  ASSERT_EQ(layoutBack.glyphs.size(), 1u);
  EXPECT_TRUE(layoutBack.glyphs[0].flag);
  EXPECT_EQ(layoutBack.lineValues[2], 9.0f);
  EXPECT_FLOAT_EQ(lightBack.intensity.result, 0.7f);
  EXPECT_EQ(layerBack.amount.value, 6u);
  // Catches what the single values cannot: bytes left unread after the last record.
  EXPECT_EQ(in.Consumed(), w.Size());
}

}  // namespace
