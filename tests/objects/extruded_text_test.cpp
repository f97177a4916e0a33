// The extruded 3D text: its record from bytes laid out field by field (both versions), the stored mesh
// checked before use, the text's and the letters' animation matrices, the light's direction, and the
// letters drawn lit with depth on the screen and in a layer target.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "archive_writer/records_objects.h"
#include "core/archive.h"
#include "document/register_classes.h"
#include "objects/register_classes.h"
#include "objects/text/extruded_text.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"

namespace {

using archive_writer::ArchiveWriter;

// One face over three vertices of position and normal, as a record holds it.
void WriteOneFaceMesh(ArchiveWriter& w, uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf,
                      uint32_t stride, uint16_t lastIndex = 2) {
  w.ULong(faces).ULong(vertices).ULong(options).ULong(fvf).ULong(stride);
  for (uint32_t v = 0; v < vertices; ++v)
    for (uint32_t k = 0; k < stride / 4; ++k) w.Float(static_cast<float>(v + k));
  for (uint32_t f = 0; f < faces; ++f) w.Short(0).Short(1).Short(lastIndex);
  for (uint32_t f = 0; f < faces; ++f) w.ULong(1);
}

// Every field after the class header, in the order of the record table; the mesh by `mesh`.
std::vector<uint8_t> HandWritten(uint32_t version, const std::function<void(ArchiveWriter&)>& mesh) {
  ArchiveWriter w;
  w.ClassHeader(u"QVK_3DTex", version);
  w.Float(10.0f).Float(20.0f).Float(-3.0f);      // position
  w.UInt(250);                                   // depth: 1.001
  w.Int(2).UInt(80).UInt(30).UInt(60).UInt(50);  // light: version, ambient, angles, intensity
  w.Int(2).Int(3);                               // rotation axis z, swing
  w.UInt(25).UInt(4);                            // text amplitude and speed
  w.Int(5).Int(1).UInt(40);                      // grow, looping, amplitude
  w.UInt(50).UInt(120).UInt(10);                 // letter speed percent, delay ms, period
  mesh(w);
  for (int corner = 0; corner < 4; ++corner)
    w.Float(corner & 2 ? 8.0f : 0.0f).Float(corner & 1 ? 2.0f : 0.0f).Float(0);
  w.ULong(2);  // two letters
  for (int letter = 0; letter < 2; ++letter)
    for (int corner = 0; corner < 4; ++corner)
      w.Float(4.0f * letter + (corner & 2 ? 3.0f : 0.0f)).Float(corner & 1 ? 2.0f : 0.0f).Float(0);
  if (version >= 2) w.UInt(45).Int(1);  // arc
  w.ClassHeader(u"QVK_Text", 1);
  w.Int(2).WString(u"3D").Int(1).WString(u"Arial").UInt(48).Int(0).Int(0).ULong(0x40C0FF).UInt(0);
  w.Int(1).Int(1).Int(0);
  archive_writer::ItemBaseRecord base;
  base.name = u"word";
  archive_writer::WriteItemBase(w, base);
  w.UInt(0xC0FFEE);  // what follows the record
  return w.TakeData();
}

class ExtrudedTextRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDocumentClasses();
    RegisterObjectsClasses();
  }
};

TEST_F(ExtrudedTextRecordTest, ReadsEveryFieldOfBothVersions) {
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    std::unique_ptr<DS_ABObj_Constructor> item;
    uint32_t sentinel = 0;
    ASSERT_TRUE(scene_testing::ReadWithSentinel(
        HandWritten(version, [](ArchiveWriter& w) { WriteOneFaceMesh(w, 1, 3, 0x220, 0x012, 24); }), item,
        sentinel));
    EXPECT_EQ(sentinel, 0xC0FFEEu);
    auto* text = dynamic_cast<QVK_3DTex*>(item.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->position.value, D3DXVECTOR3(10.0f, 20.0f, -3.0f));
    EXPECT_FLOAT_EQ(text->depth.result, 1.001f);
    EXPECT_EQ(text->light.ambient.value, 80u);
    EXPECT_EQ(text->light.firstAngle.value, 30u);
    EXPECT_EQ(text->light.secondAngle.value, 60u);
    EXPECT_FLOAT_EQ(text->light.intensity.result, 0.5f);
    EXPECT_EQ(text->rotationAxis.value, 2);
    EXPECT_EQ(text->textKind.value, 3);
    EXPECT_FLOAT_EQ(text->textAmplitude.result, 25.0f);
    EXPECT_FLOAT_EQ(text->textSpeed.result, 4.0f);
    EXPECT_EQ(text->letterKind.value, 5);
    EXPECT_EQ(text->letterLoop.value, 1);
    EXPECT_EQ(text->letterAmplitude.value, 40u);
    EXPECT_FLOAT_EQ(text->letterSpeed.result, 0.5f);
    EXPECT_FLOAT_EQ(text->letterDelay.result, 0.12f);
    EXPECT_FLOAT_EQ(text->letterPeriod.result, 2.0f);
    ASSERT_TRUE(text->storedMesh);
    EXPECT_EQ(text->storedMesh->faceCount, 1u);
    EXPECT_EQ(text->storedMesh->vertexCount, 3u);
    EXPECT_EQ(text->storedMesh->vertices.size(), 72u);
    EXPECT_EQ(text->storedMesh->indices[2], 2u);
    EXPECT_EQ(text->storedMesh->attributes[0], 1u);
    EXPECT_EQ(text->region.corners[3].value, D3DXVECTOR3(8.0f, 2.0f, 0.0f));
    ASSERT_EQ(text->letterRegions.size(), 2u);
    EXPECT_EQ(text->letterRegions[1].corners[0].value.x, 4.0f);
    EXPECT_EQ(text->letterMatrices.size(), 2u);
    EXPECT_FLOAT_EQ(text->arcAngle.result, version >= 2 ? 45.0f : 0.0f);
    EXPECT_EQ(text->arcSide.value, version >= 2 ? 1 : 0);
    EXPECT_EQ(text->text.text.value, u"3D");
    EXPECT_EQ(text->text.font.size.value, 48u);
    EXPECT_EQ(text->name, u"word");
  }
}

// A mesh whose sizes run past the data fails the archive (the project is refused); one that is there but
// cannot be drawn is passed over, the record read to its end.
TEST_F(ExtrudedTextRecordTest, TheStoredMeshIsCheckedBeforeUse) {
  struct Case {
    const char* what;
    uint32_t faces, vertices, options, fvf, stride;
    uint16_t lastIndex;
    bool archiveOk, drawable;
  };
  const Case cases[] = {
      {"a good mesh", 1, 3, 0x220, 0x012, 24, 2, true, true},
      {"the 32-bit index flag", 1, 3, 0x221, 0x012, 24, 2, true, true},
      {"the default pool", 1, 3, 0x000, 0x012, 24, 2, true, true},
      {"a vertex size not the format's", 1, 3, 0x220, 0x012, 20, 2, true, false},
      {"an index past the vertices", 1, 3, 0x220, 0x012, 24, 3, true, false},
      {"no faces", 0, 3, 0x220, 0x012, 24, 2, true, false},
      {"a format without a position", 1, 3, 0x220, 0x010, 12, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<DS_ABObj_Constructor> item;
    uint32_t sentinel = 0;
    const bool ok = scene_testing::ReadWithSentinel(
        HandWritten(2,
                    [&](ArchiveWriter& w) {
                      WriteOneFaceMesh(w, c.faces, c.vertices, c.options, c.fvf, c.stride, c.lastIndex);
                    }),
        item, sentinel);
    ASSERT_EQ(ok, c.archiveOk);
    EXPECT_EQ(sentinel, 0xC0FFEEu);
    auto* text = dynamic_cast<QVK_3DTex*>(item.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(static_cast<bool>(text->storedMesh), c.drawable);
  }
  // Counts that the data cannot hold: nothing is allocated for them and the archive fails.
  const std::function<void(ArchiveWriter&)> tooLarge[] = {
      [](ArchiveWriter& w) { w.ULong(0x10000000).ULong(3).ULong(0x220).ULong(0x012).ULong(24); },
      [](ArchiveWriter& w) { w.ULong(1).ULong(0xFFFFFFFF).ULong(0x220).ULong(0x012).ULong(24); },
      [](ArchiveWriter& w) { w.ULong(0xFFFFFFFF).ULong(0xFFFF).ULong(0x220).ULong(0x012).ULong(0xFFFFFFFF); },
  };
  for (const auto& mesh : tooLarge) {
    std::unique_ptr<DS_ABObj_Constructor> item;
    uint32_t sentinel = 0;
    EXPECT_FALSE(scene_testing::ReadWithSentinel(HandWritten(2, mesh), item, sentinel));
  }
}

TEST_F(ExtrudedTextRecordTest, TheWriterMirrorsTheReader) {
  archive_writer::ExtrudedTextRecord record;
  std::vector<std::array<std::array<float, 3>, 4>> regions;
  record.mesh = archive_writer::BlockLetters(u"3D", 1.0f, 1.0f, &regions);
  record.letterRegions = regions;
  record.region = {{{0, 0, 0}, {0, 7, 0}, {11, 0, 0}, {11, 7, 0}}};
  record.letterKind = 1;
  record.arcAngle = 30;
  record.text.text = u"3D";
  record.base.name = u"mirror";
  ArchiveWriter w;
  archive_writer::WriteExtrudedText(w, record);
  std::unique_ptr<DS_ABObj_Constructor> item;
  ASSERT_TRUE(scene_testing::ReadArchive(
      w.TakeData(), [&](DS_IOF_Archive& archive) { item = archive.ReadObject<DS_ABObj_Constructor>(); }));
  auto* text = dynamic_cast<QVK_3DTex*>(item.get());
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(text->storedMesh);
  EXPECT_EQ(text->storedMesh->faceCount, record.mesh.attributes.size());
  EXPECT_EQ(text->letterRegions.size(), 2u);
  EXPECT_EQ(text->letterKind.value, 1);
  EXPECT_FLOAT_EQ(text->arcAngle.result, 30.0f);
  EXPECT_EQ(text->name, u"mirror");
}

// --- matrices ---

D3DXVECTOR3 Apply(const D3DXMATRIX& m, const D3DXVECTOR3& p) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

void SetQuad(MediaQuad& quad, float x0, float y0, float x1, float y1) {
  quad.corners[0].value = {x0, y0, 0.0f};
  quad.corners[1].value = {x0, y1, 0.0f};
  quad.corners[2].value = {x1, y0, 0.0f};
  quad.corners[3].value = {x1, y1, 0.0f};
}

TEST(ExtrudedTextLetters, ThePhaseOfEachLetter) {
  struct Case {
    int loop;
    unsigned period, speed, delay;
    float clock;
    int letter;
    float p;
  };
  const Case cases[] = {
      {0, 0, 100, 0, 0.25f, 0, 0.5f},   // one cycle a second without a loop
      {0, 0, 100, 0, 3.25f, 0, 0.5f},   // ... again and again
      {0, 0, 100, 500, 0.2f, 1, 1.6f},  // delay not yet passed: f < 0, p between 1 and 3
      {1, 0, 100, 0, 0.25f, 0, 1.0f},   // looping with period 0: at rest
      {1, 5, 100, 0, 2.25f, 0, 0.5f},   // period 1 s
      {1, 10, 100, 0, 1.5f, 0, 1.0f},   // period 2 s: past the first second it rests
      {1, 5, 50, 0, 0.25f, 0, 0.5f},    // period x speed: 0.5 s
      {1, 5, 100, 500, 0.2f, 1, 1.0f},  // delay not yet passed: at rest
  };
  for (const Case& c : cases) {
    QVK_3DTex text;
    text.letterLoop.value = c.loop;
    text.letterPeriod.SetValue(c.period);
    text.letterSpeed.SetValue(c.speed);
    text.letterDelay.SetValue(c.delay);
    SCOPED_TRACE(testing::Message() << "loop " << c.loop << " period " << c.period << " clock " << c.clock);
    EXPECT_NEAR(text.LetterPhase(c.letter, c.clock), c.p, 1e-5f);
  }
}

// A text region 10 x 4 with a letter whose centre is (5, 3); each kind moves the centre L and the point
// one unit beside it.
TEST(ExtrudedTextLetters, EachKindMovesTheLetterAboutItsCentre) {
  const float z = -0.0005f;  // half the least depth
  const D3DXVECTOR3 l(5.0f, 3.0f, z), beside(6.0f, 3.0f, z);
  const float c45 = std::sqrt(0.5f);
  struct Case {
    int kind;
    float p;
    D3DXVECTOR3 centre, side;
  };
  const Case cases[] = {
      {1, 0.0f, {5, 5, z}, {6, 5, z}},      // hop: H x 0.01 x 50 at the top
      {1, 1.0f, l, beside},                 // at rest
      {2, 0.0f, l, {4, 3, z}},              // flip: half a turn about y
      {3, 0.5f, {5, 5, z}, {6, 5, z}},      // wave at its crest
      {4, 0.5f, l, {5 + c45, 3, z - c45}},  // rock: 45 degrees
      {5, 0.0f, l, {6.25f, 3, z}},          // grow by a quarter
      {6, 0.0f, l, {5.75f, 3, z}},          // shrink by a quarter
      {9, 0.0f, l, beside},                 // no such kind
  };
  for (const Case& c : cases) {
    QVK_3DTex text;
    SetQuad(text.region, 0, 0, 10, 4);
    text.letterRegions.resize(1);
    SetQuad(text.letterRegions[0], 4, 2, 6, 4);
    text.letterKind.value = c.kind;
    text.letterAmplitude.value = 50;
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " p " << c.p);
    const D3DXMATRIX m = text.LetterMatrix(0, c.p);
    ExpectNear(Apply(m, l), c.centre);
    ExpectNear(Apply(m, beside), c.side);
  }
}

// Letters bent along an arc: each pivot (the letter's x on the region's top or bottom edge) lands on the
// circle of the arc's radius about the point below (or above) the middle, and the letter turns with it.
TEST(ExtrudedTextLetters, AnArcBendsTheLineOfLetters) {
  for (int side : {0, 1}) {
    QVK_3DTex text;
    SetQuad(text.region, 0, 0, 10, 4);
    text.arcAngle.SetValue(90);
    text.arcSide.value = side;
    const float r = 10.0f / (90.0f * 0.017453292f) * (side == 0 ? -1.0f : 1.0f);
    const float edge = side != 0 ? 4.0f : 0.0f;
    const D3DXVECTOR3 middle(5.0f, edge - r, 0.0f);
    text.letterRegions.resize(3);
    SetQuad(text.letterRegions[0], 4, 0, 6, 4);  // the middle letter: not moved
    SetQuad(text.letterRegions[1], 7, 0, 9, 4);
    SetQuad(text.letterRegions[2], 0, 0, 2, 4);
    SCOPED_TRACE(side);
    ExpectNear(Apply(text.LetterMatrix(0, 1.0f), {5, 2, 0}), {5, 2, 0});
    for (int i : {1, 2}) {
      const float lx = i == 1 ? 8.0f : 1.0f;
      const D3DXMATRIX m = text.LetterMatrix(i, 1.0f);
      const D3DXVECTOR3 pivot = Apply(m, {lx, edge, 0});
      const D3DXVECTOR3 fromMiddle = pivot - middle;
      EXPECT_NEAR(std::hypot(fromMiddle.x, fromMiddle.y), std::fabs(r), 1e-3f) << i;
      // The letter stands along the radius: its upright edge points away from (or towards) the middle.
      const D3DXVECTOR3 up = Apply(m, {lx, edge + 1.0f, 0}) - pivot;
      EXPECT_NEAR(up.x * fromMiddle.y - up.y * fromMiddle.x, 0.0f, 1e-3f) << i;
    }
  }
  // A text without width has no arc: the letters stay where they are.
  QVK_3DTex flat;
  SetQuad(flat.region, 3, 0, 3, 4);
  flat.arcAngle.SetValue(90);
  flat.letterRegions.resize(1);
  SetQuad(flat.letterRegions[0], 3, 0, 3, 4);
  ExpectNear(Apply(flat.LetterMatrix(0, 1.0f), {3, 2, 0}), {3, 2, 0});
}

// A text region 4 x 2 at font size 10 placed at (100, 50): its centre Q is the pivot; the point one unit
// right of it moves by the kind.
TEST(ExtrudedTextWhole, TheTextTurnsSwingsAndPulsesAboutItsCentre) {
  const float swing = 5.0f * 3.1415927f;  // sin(0.1 x clock) = 1
  struct Case {
    int kind, axis;
    unsigned amplitude;
    float clock;
    D3DXVECTOR3 moved;  // where Q + (1, 0, 0) goes, relative to Q
  };
  const float c30 = std::cos(3.1415927f / 6.0f), s30 = 0.5f;
  const Case cases[] = {
      {1, 2, 0, 90.0f, {0, 1, 0}},       // turns by the clock's degrees
      {2, 2, 0, 90.0f, {0, -1, 0}},      // the other way
      {3, 2, 30, swing, {c30, s30, 0}},  // swings by the amplitude
      {1, 1, 0, 90.0f, {0, 0, -1}},      // about y
      {4, 2, 50, swing, {1.5f, 0, 0}},   // pulses by the amplitude percent
      {0, 2, 0, 90.0f, {1, 0, 0}},       // still
      {1, 7, 0, 90.0f, {1, 0, 0}},       // no such axis: no turn
  };
  for (const Case& c : cases) {
    QVK_3DTex text;
    SetQuad(text.region, 0, 0, 4, 2);
    text.text.font.size.value = 10;
    text.position.value = {100.0f, 50.0f, 0.0f};
    text.textKind.value = c.kind;
    text.rotationAxis.value = c.axis;
    text.textAmplitude.SetValue(c.amplitude);
    const D3DXMATRIX place = text.Placement();
    const D3DXVECTOR3 q = Apply(place, {2.0f, 1.0f, -text.depth.result / 2.0f});
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " axis " << c.axis);
    ExpectNear(q, {100.0f, 50.0f, text.depth.result * 5.0f});  // the centre at the position, the front at 0
    const D3DXMATRIX m = text.TextAnimation(place, c.clock);
    ExpectNear(Apply(m, q), q);
    ExpectNear(Apply(m, q + D3DXVECTOR3(1, 0, 0)) - q, c.moved);
  }
}

TEST(ExtrudedTextWhole, ClocksStepAtMostAFifthOfASecondAndSpeedZeroHoldsTheText) {
  QVK_3DTex text;
  text.textKind.value = QVK_3DTex::kTurn;
  text.textSpeed.SetValue(2);
  text.letterSpeed.SetValue(50);
  text.Reset();
  text.Advance(5.0f);
  EXPECT_FLOAT_EQ(text.textClock, 0.4f);
  EXPECT_FLOAT_EQ(text.letterClock, 0.1f);
  text.Advance(5.1f);
  EXPECT_FLOAT_EQ(text.textClock, 0.6f);
  text.textSpeed.SetValue(0);
  text.Advance(5.2f);
  EXPECT_EQ(text.textClock, 0.0f);
  EXPECT_EQ(text.textLastClock, 0.0f);
  EXPECT_TRUE(text.textMatrix == text.placement);
}

TEST(ExtrudedTextLight, TheDirectionComesFromTheTwoAngles) {
  struct Case {
    unsigned first, second;
    D3DXVECTOR3 direction;
  };
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {90, 90, {0, 0, 1}},
      {0, 0, {1, 0, 0}},
      {0, 90, {0, 1, 0}},
      {90, 45, {h, 0, h}},
      // 1 - x² - y² rounds just below 0 for these: the depth part is 0, not a NaN.
      {0, 1, {std::cos(0.017453292f), std::sin(0.017453292f), 0}},
      {0, 2, {std::cos(0.034906585f), std::sin(0.034906585f), 0}},
      {0, 4, {std::cos(0.06981317f), std::sin(0.06981317f), 0}},
  };
  for (const Case& c : cases) {
    QVK_3DTex text;
    text.light.firstAngle.value = c.first;
    text.light.secondAngle.value = c.second;
    const D3DXVECTOR3 d = text.LightDirection();
    SCOPED_TRACE(testing::Message() << c.first << ", " << c.second);
    ASSERT_TRUE(std::isfinite(d.z));
    ExpectNear(d, c.direction);
  }
}

// --- drawing ---

using platform::testing::Image;
using renderer_testing::RendererTest;

class ExtrudedTextDrawTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    RegisterObjectsClasses();
    StartSlide(fixtures::Picture{kWidth, kHeight, std::vector<D3DCOLOR>(kWidth * kHeight, 0xFF000000)});
  }

  // Two letters at font size 8 centred on (32, 24) of the 64 x 48 canvas: letter 1 a square at the
  // front, facing the light (canvas x 20..28, y 24..32); letter 2 a larger square behind it, drawn after
  // it, turned side-on to the light (x 16..40, y 20..36).
  static archive_writer::ExtrudedTextRecord TwoLetters() {
    archive_writer::ExtrudedTextRecord record;
    record.position = {32.0f, 24.0f, 0.0f};
    record.ambient = 64;
    record.mesh.AddQuad({{{0.5f, 0.5f, 0}, {1.5f, 0.5f, 0}, {1.5f, 1.5f, 0}, {0.5f, 1.5f, 0}}}, {0, 0, 1}, 1);
    record.mesh.AddQuad({{{0, 0, -0.5f}, {3, 0, -0.5f}, {3, 2, -0.5f}, {0, 2, -0.5f}}}, {1, 0, 0}, 2);
    record.region = {{{0, 0, 0}, {0, 3, 0}, {4, 0, 0}, {4, 3, 0}}};
    record.letterRegions = {{{{0.5f, 0.5f, 0}, {0.5f, 1.5f, 0}, {1.5f, 0.5f, 0}, {1.5f, 1.5f, 0}}},
                            {{{0, 0, 0}, {0, 2, 0}, {3, 0, 0}, {3, 2, 0}}}};
    record.text.size = 8;
    record.text.colour.colour = 0xFFFFFF;
    return record;
  }

  DS_SafePtr<DS_ABObj> Build(const archive_writer::ExtrudedTextRecord& record) {
    ArchiveWriter w;
    archive_writer::WriteExtrudedText(w, record);
    std::unique_ptr<DS_ABObj_Constructor> item;
    EXPECT_TRUE(scene_testing::ReadArchive(
        w.TakeData(), [&](DS_IOF_Archive& archive) { item = archive.ReadObject<DS_ABObj_Constructor>(); }));
    if (!item) return DS_SafePtr<DS_ABObj>();
    DS_SafePtr<DS_ABObj> object(item->CreateRenderObj());
    object->Advance(0.0f);
    return object;
  }

  // The two letters' pixels at canvas points scaled by `k` (the target's size over the canvas's).
  static void ExpectLetters(const Image& image, int k) {
    const auto grey = [&](int x, int y) {
      return image.at(static_cast<uint32_t>(x * k), static_cast<uint32_t>(y * k)) & 0xFF;
    };
    EXPECT_EQ(grey(24, 28), 0xFFu);  // letter 1, lit, in front of letter 2
    EXPECT_EQ(grey(26, 30), 0xFFu);
    EXPECT_NEAR(grey(36, 28), 0x40, 2);  // letter 2 beside it: the ambient light only
    EXPECT_NEAR(grey(24, 22), 0x40, 2);
    EXPECT_EQ(grey(50, 10), 0x00u);  // the canvas
    EXPECT_EQ(grey(10, 28), 0x00u);
  }
};

TEST_F(ExtrudedTextDrawTest, LitLettersShowWhereTheyStandTheNearerOverTheFarther) {
  if (HasFatalFailure()) return;
  DS_SafePtr<DS_ABObj> object = Build(TwoLetters());
  ASSERT_TRUE(object);
  auto& text = static_cast<QVK_3DTex&>(*object->item);
  ASSERT_TRUE(text.mesh);
  // Whatever the depth buffer held before, the text clears it to its far end: here, the nearest.
  ASSERT_TRUE(renderer_->BeginDepth());
  device().Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
  renderer_->EndDepth();
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    ExpectLetters(Frame({object}), 1);
  }
  // Drawn without a depth test the farther letter would cover the nearer one.
  DWORD z = 1;
  device().GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, static_cast<DWORD>(D3DZB_FALSE));
}

TEST_F(ExtrudedTextDrawTest, InALayerTargetTheLettersHaveADepthBufferOfTheTargetsSize) {
  if (HasFatalFailure()) return;
  DS_SafePtr<DS_ABObj> object = Build(TwoLetters());
  ASSERT_TRUE(object);
  ASSERT_GT(renderer_->targets.width, kWidth);  // the layers are larger than the screen
  const int k = static_cast<int>(renderer_->targets.width / kWidth);
  renderer_->BeginRender();
  ASSERT_TRUE(renderer_->PassOpen());
  device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  object->Draw(*renderer_);
  SurfaceRef layer;
  ASSERT_EQ(renderer_->targets.current->GetSurfaceLevel(0, &layer), D3D_OK);
  const Image image = Read(layer.Get());
  renderer_->SelectTarget(false);
  ASSERT_TRUE(renderer_->targets.depth);
  D3DSURFACE_DESC desc;
  renderer_->targets.depth->GetDesc(&desc);
  EXPECT_EQ(desc.Width, renderer_->targets.width);
  EXPECT_EQ(desc.Height, renderer_->targets.height);
  ExpectLetters(image, k);
  // The pass ends with the depth-stencil surface it began with: none.
  SurfaceRef bound;
  EXPECT_EQ(device().GetDepthStencilSurface(&bound), D3DERR_NOTFOUND);
}

TEST_F(ExtrudedTextDrawTest, LettersOfAnUndrawableMeshDrawNothing) {
  if (HasFatalFailure()) return;
  archive_writer::ExtrudedTextRecord record = TwoLetters();
  record.mesh.indices[0] = 99;  // past the vertices
  DS_SafePtr<DS_ABObj> object = Build(record);
  ASSERT_TRUE(object);
  EXPECT_FALSE(static_cast<QVK_3DTex&>(*object->item).mesh);
  const Image image = Frame({object});
  EXPECT_EQ(image.at(24, 28) & 0xFF, 0x00u);
}

}  // namespace
