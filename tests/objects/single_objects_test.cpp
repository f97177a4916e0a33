// Static objects, path objects and the static texts and links built on them: records from their
// tables, the turn and the walk, the scroll, the link's hit test, and what they draw on the headless
// device.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "archive_writer/records_classic.h"
#include "archive_writer/records_objects.h"
#include "core/archive.h"
#include "document/register_classes.h"
#include "document/timing.h"
#include "objects/register_classes.h"
#include "objects/single/single_objects.h"
#include "objects/text/static_text.h"
#include "render/vertex_formats.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"

namespace {

using archive_writer::ArchiveWriter;

// Reads one object by its class name and then one more number into sentinel. A reader that takes
// too few or too many bytes of the record leaves the sentinel wrong, even if the fields checked by
// the test look right.
template <class T>
std::unique_ptr<T> ReadAs(const std::vector<uint8_t>& bytes, uint32_t* sentinel) {
  std::unique_ptr<DS_ABObj_Constructor> item;
  EXPECT_TRUE(scene_testing::ReadArchive(bytes, [&](DS_IOF_Archive& archive) {
    item = archive.ReadObject<DS_ABObj_Constructor>();
    archive.stream->ReadUInt(*sentinel);
  }));
  T* typed = dynamic_cast<T*>(item.get());
  // Ownership moves only when the cast succeeds. With another class, or nothing read, the caller
  // gets null and item still deletes what it holds.
  if (typed) item.release();
  return std::unique_ptr<T>(typed);
}

// Sets the name alone and leaves the rest at the record's defaults. The controller part closes
// each record here, so a right name shows that the reader got through the parts before it.
archive_writer::ControllerRecord Controller(std::u16string name) {
  archive_writer::ControllerRecord base;
  base.item.name = std::move(name);
  return base;
}

// These tests only parse records and need no device. SetUp runs before each test, so the register
// functions are called repeatedly in one process and have to bear that.
class SingleObjectRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDocumentClasses();
    RegisterObjectsClasses();
  }
};

TEST_F(SingleObjectRecordTest, AStaticObjectFromItsTable) {
  ArchiveWriter w;
  // The record is nested: the outer header with raw speed and direction, the inner header with the
  // quad's twelve floats, then the controller part. The reader depends on this order.
  w.ClassHeader(u"QVK_StaticObject", 1).UInt(100).Int(1);
  w.ClassHeader(u"QVK_SingleParticle", 1);
  // Twelve different values, so a swapped corner or coordinate shows. Corner i takes floats 3i to
  // 3i + 2, which gives corner 3 the values 10, 11 and 12.
  const float quad[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (float f : quad) w.Float(f);
  archive_writer::WriteControllerBase(w, Controller(u"still"));
  w.UInt(0xC0FFEE);
  uint32_t sentinel = 0;
  const std::unique_ptr<QVK_StaticObject> item = ReadAs<QVK_StaticObject>(w.TakeData(), &sentinel);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(sentinel, 0xC0FFEEu);
  EXPECT_EQ(item->rotationSpeed.value, 100u);
  // The stored number is kept in value, and result holds the converted speed: 100 becomes 40
  // degrees a second.
  EXPECT_FLOAT_EQ(item->rotationSpeed.result, 40.0f);
  EXPECT_EQ(item->rotationDirection.value, 1);
  EXPECT_EQ(item->quad.corners[0].value, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(item->quad.corners[3].value, D3DXVECTOR3(10, 11, 12));
  EXPECT_EQ(item->name, u"still");
}

TEST_F(SingleObjectRecordTest, APathObjectFromItsTable) {
  ArchiveWriter w;
  w.ClassHeader(u"QVK_SigleObjectPath", 1).UInt(25).Int(2);
  // The number after the header is the count of points; three floats follow for each of them.
  w.ClassHeader(u"QVK_ParticlePathCtrl", 1).ULong(2);
  w.Float(10).Float(20).Float(0).Float(50).Float(60).Float(0);
  archive_writer::WriteControllerBase(w, Controller(u"walker"));
  w.UInt(0xC0FFEE);
  uint32_t sentinel = 0;
  const std::unique_ptr<QVK_SigleObjectPath> item = ReadAs<QVK_SigleObjectPath>(w.TakeData(), &sentinel);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(sentinel, 0xC0FFEEu);
  // The stored 25 becomes 2.5, a tenth of it, just as 100 gives 10 pixels a step in the drawing
  // test below.
  EXPECT_FLOAT_EQ(item->travelSpeed.result, 2.5f);
  EXPECT_EQ(item->orientationMode.value, 2);
  // This has to stop the test on a wrong count, because the next line indexes the second point.
  ASSERT_EQ(item->path.points.size(), 2u);
  EXPECT_EQ(item->path.points[1]->value, D3DXVECTOR3(50, 60, 0));
  EXPECT_EQ(item->name, u"walker");
}

// The same record is built twice, field by field here and through WriteTextLink, and the bytes
// must be equal. The hand-made bytes are then parsed, so writer and reader are held to one layout.
TEST_F(SingleObjectRecordTest, ATextLinkFromItsTableAndTheWriterAgrees) {
  ArchiveWriter w;
  w.ClassHeader(u"DS_TextLink", 1).UInt(4);
  w.ClassHeader(u"DS_StaticText", 1);
  // Most fields carry their own small number, so two fields read in the wrong order do not pass
  // unnoticed.
  w.WString(u"Next").WString(u"Arial").UInt(1).Int(2).Int(3).ULong(0x010203);
  w.Int(4).Int(5).Int(6).ULong(0x040506).UInt(7).UInt(8).Int(9).ULong(0x070809).UInt(10);
  w.Int(1).ULong(0x0000FF).UInt(50);  // shadow on, red, half transparent
  w.UInt(3).UInt(90);                 // distance, direction
  w.ULong(0x00FF00).UInt(0).ULong(0xFF0000).UInt(100).UInt(11).UInt(12);
  w.ClassHeader(u"QVK_StaticObject", 1).UInt(0).Int(0);
  w.ClassHeader(u"QVK_SingleParticle", 1);
  for (float f : {100.0f, 50.0f, 0.0f, 100.0f, 90.0f, 0.0f, 300.0f, 50.0f, 0.0f, 300.0f, 90.0f, 0.0f}) w.Float(f);
  archive_writer::WriteControllerBase(w, Controller(u"link"));
  std::vector<uint8_t> bytes = w.TakeData();

  // The turn direction is not set here; its default has to come out as the 0 written by hand
  // above, or the bytes differ.
  archive_writer::StaticTextRecord record;
  record.text1 = u"Next";
  record.text2 = u"Arial";
  record.unsigned1 = 1, record.int1 = 2, record.int2 = 3, record.colour1 = 0x010203;
  record.int3 = 4, record.int4 = 5, record.int5 = 6, record.colour2 = 0x040506;
  record.unsigned2 = 7, record.unsigned3 = 8, record.int6 = 9, record.colour3 = 0x070809, record.unsigned4 = 10;
  record.shadowOn = 1, record.shadowColour = {0x0000FF, 50}, record.shadowDistance = 3,
  record.shadowDirection = 90;
  record.colour4 = {0x00FF00, 0}, record.colour5 = {0xFF0000, 100}, record.unsigned5 = 11, record.unsigned6 = 12;
  record.object.rotationSpeed = 0;
  record.object.quad = {{{100, 50, 0}, {100, 90, 0}, {300, 50, 0}, {300, 90, 0}}};
  record.object.base = Controller(u"link");
  ArchiveWriter mirror;
  archive_writer::WriteTextLink(mirror, 4, record);
  // Compared before the sentinel is added, since the mirror has none.
  EXPECT_EQ(mirror.TakeData(), bytes);

  ArchiveWriter tail;
  tail.UInt(0xC0FFEE);
  const std::vector<uint8_t> end = tail.TakeData();
  bytes.insert(bytes.end(), end.begin(), end.end());
  uint32_t sentinel = 0;
  const std::unique_ptr<DS_TextLink> link = ReadAs<DS_TextLink>(bytes, &sentinel);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(sentinel, 0xC0FFEEu);
  EXPECT_EQ(link->targetSlide.value, 4u);
  EXPECT_EQ(link->block.text1, u"Next");
  EXPECT_EQ(link->block.colour3, 0x070809u);
  EXPECT_EQ(link->block.unsigned4, 10u);
  EXPECT_EQ(link->shadowOn.value, 1);
  EXPECT_EQ(link->shadowColour.value, 0x0000FFu);
  // The stored number counts transparency: 50 leaves half of 255, cut down to 127, and the 100 of
  // colour5 leaves 0.
  EXPECT_EQ(link->shadowColour.opacity.result, 127);
  EXPECT_EQ(link->shadowDistance.value, 3u);
  // The angle is turned into a direction vector: 90 degrees gives y = 1. The tolerance allows for
  // the rounding of the sine.
  EXPECT_NEAR(link->shadowDirection.direction.y, 1.0f, 1e-6f);
  EXPECT_EQ(link->colour5.opacity.result, 0);
  EXPECT_EQ(link->unsigned6.value, 12u);
  EXPECT_EQ(link->quad.corners[3].value, D3DXVECTOR3(300, 90, 0));
  EXPECT_EQ(link->name, u"link");
}

// --- logic ---

TEST(StaticObject, TurnsAtItsSpeedAboutTheMidpointOfAAndD) {
  struct Case {
    unsigned int raw;
    int direction;
    float times[3];
    float angle;  // after the three steps
  };
  // The expected turn is the speed times the sum of the steps, where the first step is 0 and a
  // step counts for at most 0.2 s. Row two: 40 x (0 + 0.1 + 0.2) = 12. Row five: 5 to 4 gives 0, 4
  // to 4.1 gives 0.1, so 4 degrees.
  const Case cases[] = {
      {100, 0, {0.0f, 0.1f, 0.2f}, 8.0f},   // 40 degrees a second; the first step is 0
      {100, 0, {0.0f, 0.1f, 1.1f}, 12.0f},  // a gap of 1 s counts as 0.2 s
      {100, 0, {0.0f, 0.5f, 0.5f}, 8.0f},   // and so does one of 0.5 s
      {100, 1, {0.0f, 0.1f, 0.2f}, -8.0f},  // the other way
      {100, 0, {5.0f, 4.0f, 4.1f}, 4.0f},   // time going back steps 0
      {0, 0, {0.0f, 0.5f, 1.0f}, 0.0f},     // speed 0 holds it upright
  };
  for (const Case& c : cases) {
    // A new item for each row, because the object remembers its last time and only its first step
    // counts as 0.
    QVK_StaticObject item;
    // Starting at 30 and not at 0 lets the last row show that speed 0 sets the angle back to 0
    // instead of leaving it as it was.
    item.angle = 30.0f;
    item.rotationSpeed.SetValue(c.raw);
    item.rotationDirection.value = c.direction;
    for (float t : c.times) item.Advance(t);
    EXPECT_NEAR(item.angle, c.raw == 0 ? 0.0f : 30.0f + c.angle, 1e-4f) << c.raw << " " << c.direction;
  }
  // A quad that is no rectangle: the turn keeps the midpoint of A and D, not the corners' average.
  QVK_StaticObject item;
  // The midpoint of corners 0 and 3 is (50, 25), while the average of all four is (50, 27.5),
  // since (0 + 80 - 20 + 50) / 4 = 27.5. The two pivots can therefore be told apart.
  item.quad.corners[0].value = D3DXVECTOR3(0, 0, 0);
  item.quad.corners[1].value = D3DXVECTOR3(0, 80, 0);
  item.quad.corners[2].value = D3DXVECTOR3(100, -20, 0);
  item.quad.corners[3].value = D3DXVECTOR3(100, 50, 0);
  item.angle = 90.0f;
  const D3DXMATRIX m = item.RotationMatrix();
  // The true pivot must stay in place under the turn and the average must move; with the average
  // as pivot it would be the other way round.
  D3DXVECTOR3 centre(50, 25, 0), average(50, 27.5f, 0), out;
  D3DXVec3TransformCoord(&out, &centre, &m);
  EXPECT_NEAR(out.x, 50.0f, 1e-4f);
  EXPECT_NEAR(out.y, 25.0f, 1e-4f);
  D3DXVec3TransformCoord(&out, &average, &m);
  EXPECT_NEAR(out.x, 47.5f, 1e-4f);  // (0, 2.5) from the centre turned a quarter
  EXPECT_NEAR(out.y, 25.0f, 1e-4f);
}

// Mode 0 stays upright. Mode 1 turns the right axis along the way, with up at a right angle to it:
// (0.6, 0.8) gives up (0.8, -0.6). Mode 2 only mirrors left and right, and mode 3 only flips up
// and down, each ignoring a way along the other axis.
TEST(PathObject, OrientationModesChooseTheAxes) {
  struct Case {
    int mode;
    D3DXVECTOR3 d, right, up;
  };
  // All three have length 1, so the expected axes can be compared exactly.
  const D3DXVECTOR3 left(-1, 0, 0), down(0, 1, 0), slant(0.6f, 0.8f, 0);
  const Case cases[] = {
      {0, left, {1, 0, 0}, {0, 1, 0}}, {1, slant, slant, {0.8f, -0.6f, 0}}, {2, left, {-1, 0, 0}, {0, 1, 0}},
      {2, down, {1, 0, 0}, {0, 1, 0}}, {3, down, {1, 0, 0}, {0, -1, 0}},    {3, left, {1, 0, 0}, {0, 1, 0}},
      {7, left, {1, 0, 0}, {0, 1, 0}},  // unknown modes stay upright
  };
  for (const Case& c : cases) {
    QVK_SigleObjectPath item;
    item.orientationMode.value = c.mode;
    D3DXVECTOR3 r, u;
    item.Axes(c.d, &r, &u);
    EXPECT_EQ(r, c.right) << c.mode;
    EXPECT_EQ(u, c.up) << c.mode;
  }
}

// A time line with a fixed cycle, shown or hidden.
class FixedCycle : public QVK_Timing {
 public:
  // The state is a member of the base class, so it is set in the body and not in the initialiser
  // list.
  explicit FixedCycle(float length, int shown = kShown) : length_(length) { state = shown; }
  float GetCycleLength() const override { return length_; }

 private:
  float length_;
};

TEST(ScrollingText, StartsByDirectionAndCrossesOncePerCycle) {
  struct Case {
    int direction;
    float cycle;
    int state;
    float start, after;  // offset after Reset, then after 0.1 s
  };
  // Without a picture both extents are 1; the span is 0.5: a pass covers 1.5 in a 3 s cycle.
  const Case cases[] = {
      {0, 3.0f, QVK_Timing::kShown, 0.5f, 0.45f},   {1, 3.0f, QVK_Timing::kShown, -1.0f, -0.95f},
      {2, 3.0f, QVK_Timing::kShown, 0.5f, 0.45f},   {3, 3.0f, QVK_Timing::kShown, -1.0f, -0.95f},
      {0, 0.0f, QVK_Timing::kShown, 0.5f, 0.5f},     // no cycle: stays at its start
      {1, 3.0f, QVK_Timing::kHidden, -1.0f, -1.0f},  // hidden: back to its start
  };
  // Directions 0 and 2 start at the span, 0.5, and count down; 1 and 3 start at minus the extent,
  // -1, and count up. With 1.5 covered in 3 s the speed is 0.5 a second, so 0.1 s moves the offset
  // by 0.05.
  for (const Case& c : cases) {
    DS_ScrollingTex text;
    text.direction.value = c.direction;
    text.span = 0.5f;
    text.timing.SetTimeLine(std::make_unique<FixedCycle>(c.cycle, c.state));
    // Reset comes after direction and span are set, because the starting offset is worked out from
    // both.
    text.Reset();
    EXPECT_FLOAT_EQ(text.scrollOffset, c.start) << c.direction;
    // The first call gives the object a time to measure from. The offset is then put back to its
    // start, so the check covers the 0.1 s step alone.
    text.Advance(0.0f);
    text.scrollOffset = c.start;
    text.Advance(0.1f);
    EXPECT_NEAR(text.scrollOffset, c.after, 1e-5f) << c.direction << " cycle " << c.cycle;
  }
}

TEST(TextLink, HitWithinCornersAAndDAndNeverWhileHidden) {
  DS_TextLink link;
  // Only corners 0 and 3 are set; the hit area is the upright rectangle between them.
  link.quad.corners[0].value = D3DXVECTOR3(100, 50, 0);
  link.quad.corners[3].value = D3DXVECTOR3(300, 90, 0);
  struct Case {
    float x, y;
    bool hit;
  };
  // Both corner points hit, so the borders belong to the link. Each of the four misses lies one
  // unit beyond a different side.
  for (const Case& c : {Case{100, 50, true}, Case{300, 90, true}, Case{200, 70, true}, Case{301, 70, false},
                        Case{99, 70, false}, Case{200, 49, false}, Case{200, 91, false}}) {
    EXPECT_EQ(link.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
  }
  // The render context's inverse view matrix maps the window point first.
  DS_RenderContext context;
  // Scaling by 2 takes (60, 30) to (120, 60), inside the link, and (200, 70) to (400, 140),
  // outside it, although that point hit without a context.
  D3DXMatrixScaling(&context.screenToView, 2.0f, 2.0f, 1.0f);
  SetCurrentRenderContext(&context);
  EXPECT_TRUE(link.HitTest(60.0f, 30.0f));
  EXPECT_FALSE(link.HitTest(200.0f, 70.0f));
  // The context is a local variable, so the global pointer is cleared before it goes out of scope.
  // The hover checks below then see the point unscaled again.
  SetCurrentRenderContext(nullptr);
  // The hover answers 1 or 0 and also looks at the time line: the same point stops counting once a
  // hidden one is set.
  EXPECT_EQ(link.OnMouseHover(200, 70), 1);
  link.timing.SetTimeLine(std::make_unique<FixedCycle>(1.0f, QVK_Timing::kHidden));
  EXPECT_EQ(link.OnMouseHover(200, 70), 0);
}

// --- drawing ---

using platform::testing::Image;
using renderer_testing::RendererTest;

// Copies the layer's whole vertex buffer, which may hold more than the quad in use, so callers
// check for at least 4 vertices. The result is empty if there is no buffer or if its description
// or lock fails.
std::vector<ParticleVertex24> Vertices(MeshChunk& layer) {
  std::vector<ParticleVertex24> vertices;
  D3DVERTEXBUFFER_DESC desc;
  void* data = nullptr;
  // The tests run from left to right: the buffer is used only if it exists, and the lock comes
  // last, so an early return leaves nothing locked. Offset 0 with size 0 locks the entire buffer.
  if (!layer.vb || FAILED(layer.vb->GetDesc(&desc)) || FAILED(layer.vb->Lock(0, 0, &data, 0))) return vertices;
  vertices.resize(desc.Size / sizeof(ParticleVertex24));
  std::memcpy(vertices.data(), data, vertices.size() * sizeof(ParticleVertex24));
  layer.vb->Unlock();
  return vertices;
}

// Draws single objects on an opaque black slide, so a pixel whose colour is 0 means that nothing
// visible was drawn there.
class SingleObjectDrawTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // A fatal failure in the base SetUp leaves only that function, so it has to be asked for here
    // before the slide is started.
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    RegisterObjectsClasses();
    StartSlide(fixtures::Picture{kWidth, kHeight, std::vector<D3DCOLOR>(kWidth * kHeight, 0xFF000000)});
  }
  // Adds pictures to the document's image table as ("name", 1).
  void AddPictures(const std::vector<std::pair<std::u16string, fixtures::Picture>>& pictures) {
    archive_writer::DocResManagerRecord record;
    for (const auto& [name, picture] : pictures)
      record.images.push_back({{name, 1}, {{fixtures::Png(picture, 4), 0.0f}}});
    // The pictures go through an archive into the manager, so the links of the tests find them by
    // name and number as they would those of a read document.
    ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record);
    ASSERT_TRUE(scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& a) { manager_->Read(a, 4); }));
  }
  static fixtures::Picture Solid(uint32_t w, uint32_t h, D3DCOLOR colour) {
    // One factor is widened first, so the product is not computed in 32 bits.
    return fixtures::Picture{w, h, std::vector<D3DCOLOR>(size_t{w} * h, colour)};
  }
};

// Steps an object along a path from x 10 to x 50 and reads its vertices after each step, once in
// mode 0, which never mirrors, and once in mode 2, which faces the way it walks.
TEST_F(SingleObjectDrawTest, APathObjectWalksToTheEndTurnsBackAndFacesItsWay) {
  if (HasFatalFailure()) return;
  AddPictures({{u"walker.png", Solid(8, 8, 0xFFFFFFFF)}});
  struct Case {
    int mode;
    bool mirroredOnTheWayBack;  // from the far end on, where the way turns
  };
  for (const Case& c : {Case{0, false}, Case{2, true}}) {
    QVK_SigleObjectPath item;
    item.appearance.texture.value.links = {DS_ImageFileLink(u"walker.png", 1)};
    item.appearance.particleSize.value = 100;
    item.travelSpeed.SetValue(100);  // 10 scene pixels a frame
    item.orientationMode.value = c.mode;
    DX_SmartPnt point;
    for (float x : {10.0f, 50.0f}) {
      point.value = D3DXVECTOR3(x, 24.0f, 0.0f);
      item.path.AppendPoint(point, nullptr);
    }
    DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
    auto& mech = static_cast<QVK_ParticleSystemMech&>(*object);
    // The first call, at time 0, already moves one step, from 10 to 20. The end at 50 is reached
    // at step 3, and from there it walks back.
    const float centres[] = {20, 30, 40, 50, 40, 30};
    for (int i = 0; i < 6; ++i) {
      object->AdvanceTime(static_cast<float>(i) / 30.0f);
      const std::vector<ParticleVertex24> v = Vertices(mech.layers[0]);
      ASSERT_GE(v.size(), 4u);
      EXPECT_FLOAT_EQ((v[0].x + v[3].x) / 2.0f, centres[i]) << "mode " << c.mode << " step " << i;
      // Size 100 draws the 8 texel picture 8 pixels wide. The absolute value is needed because
      // mirroring swaps the two sides.
      EXPECT_FLOAT_EQ(std::fabs(v[3].x - v[0].x), 8.0f);
      // Vertex 0 is on the left and vertex 2 on the right while upright. They change places at
      // step 3, when the object stands at the end and its way already points back.
      const bool mirrored = v[0].x > v[2].x;
      EXPECT_EQ(mirrored, c.mirroredOnTheWayBack && i >= 3) << "mode " << c.mode << " step " << i;
    }
    // Drawn where it stands: white at x 30, black where it started.
    const Image image = Frame({object});
    // The last step leaves the 8 pixel square centred on x 30, covering 26 to 34. The point at x
    // 12 lies in the 6 to 14 around the path's start.
    EXPECT_EQ(image.at(30, 24) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.at(12, 24) & 0xFFFFFF, 0u);
  }
}

// One point, or two equal ones, give a path of length 0 with no direction, and the object must
// still have a proper position there.
TEST_F(SingleObjectDrawTest, APathTooShortToWalkKeepsTheObjectAtItsPoint) {
  if (HasFatalFailure()) return;
  AddPictures({{u"walker.png", Solid(8, 8, 0xFFFFFFFF)}});
  for (int points : {1, 2}) {
    QVK_SigleObjectPath item;
    item.appearance.texture.value.links = {DS_ImageFileLink(u"walker.png", 1)};
    item.appearance.particleSize.value = 100;
    // At 100 pixels a step, a single wrong step would carry the object far from its point.
    item.travelSpeed.SetValue(1000);
    DX_SmartPnt point;
    point.value = D3DXVECTOR3(30.0f, 20.0f, 0.0f);
    for (int i = 0; i < points; ++i) item.path.AppendPoint(point, nullptr);  // two coincide
    DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
    auto& mech = static_cast<QVK_ParticleSystemMech&>(*object);
    for (int i = 0; i < 3; ++i) object->AdvanceTime(static_cast<float>(i));
    const std::vector<ParticleVertex24> v = Vertices(mech.layers[0]);
    ASSERT_GE(v.size(), 4u);
    EXPECT_FLOAT_EQ((v[0].x + v[3].x) / 2.0f, 30.0f) << points;
    EXPECT_FLOAT_EQ((v[0].y + v[3].y) / 2.0f, 20.0f) << points;
  }
}

TEST_F(SingleObjectDrawTest, AStaticTextDrawsItsBackgroundThenItsShadowThenItsText) {
  if (HasFatalFailure()) return;
  // Picture 0: the text, an opaque white right half of 16 x 8 texels; picture 1: a blue background.
  fixtures::Picture text = Solid(16, 8, 0x00000000);
  // Only the right half is opaque; the left half has alpha 0 and lets the background through.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 8; x < 16; ++x) text.pixels[y * 16 + x] = 0xFFFFFFFF;
  AddPictures({{u"text.png", text}, {u"back.png", Solid(16, 8, 0xFF0000FF)}});
  for (const bool shadow : {false, true}) {
    // The 16 texels cover 16 pixels, so the text's white half lies at x 28 to 36. The shadow is
    // shifted 4 to the left, to 24 to 32: x 26 shows it, x 32 has the text above it, and x 22 is
    // reached by neither.
    DS_StaticText item;
    item.appearance.texture.value.links = {DS_ImageFileLink(u"text.png", 1), DS_ImageFileLink(u"back.png", 1)};
    item.quad.SetRect(16.0f, 8.0f, D3DXVECTOR3(28.0f, 24.0f, 0.0f));  // x 20 to 36, y 20 to 28
    item.rotationSpeed.SetValue(0);
    item.shadowOn.value = shadow ? 1 : 0;
    // Red is the low byte of this value, while the frame's pixels hold it in the high one of the
    // three, so the check below expects 0xFF0000.
    item.shadowColour.value = 0x0000FF;  // red
    item.shadowDistance.value = 4;       // a quarter of the picture along the direction 0
    DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
    object->AdvanceTime(0.0f);
    const Image image = Frame({object});
    SCOPED_TRACE(shadow);
    EXPECT_EQ(image.at(32, 24) & 0xFFFFFF, 0xFFFFFFu);                       // the text over the background
    EXPECT_EQ(image.at(22, 24) & 0xFFFFFF, 0x0000FFu);                       // the background alone
    EXPECT_EQ(image.at(26, 24) & 0xFFFFFF, shadow ? 0xFF0000u : 0x0000FFu);  // the shadow, 4 texels off
    EXPECT_EQ(image.at(40, 24) & 0xFFFFFF, 0u);                              // outside the quad
  }
}

TEST_F(SingleObjectDrawTest, AStaticTextWithoutItsEffectDrawsNothing) {
  if (HasFatalFailure()) return;
  AddPictures({{u"back.png", Solid(16, 8, 0xFF0000FF)}});
  DS_StaticText item;
  // Both links name the blue picture, so a background or text drawn without the effect would show
  // as blue.
  item.appearance.texture.value.links = {DS_ImageFileLink(u"back.png", 1), DS_ImageFileLink(u"back.png", 1)};
  item.quad.SetRect(16.0f, 8.0f, D3DXVECTOR3(28.0f, 24.0f, 0.0f));
  item.rotationSpeed.SetValue(0);
  DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
  // The effect is taken from the controller of the finished object, before its first AdvanceTime.
  // The object must then draw nothing instead of falling back to the plain picture.
  static_cast<QVK_ParticleSystemMech&>(*object).controller->appearance.effect.Reset();
  object->AdvanceTime(0.0f);
  EXPECT_EQ(Frame({object}).at(28, 24) & 0xFFFFFF, 0u);  // not the blue picture
}

}  // namespace
