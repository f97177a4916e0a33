// The records of the drawing nodes: the picture node at the versions that change its layout, its
// variants, the line, trace and stripe-line nodes through the archive writer, and a record of each of
// these families written out by hand byte for byte. Also which of these classes the registry holds.
#include "archive_writer/records_nodes.h"
#include "drawing_fixture.h"
#include "particles/nodes/line_node.h"
#include "particles/nodes/picture_node.h"
#include "particles/nodes/stripe_line_node.h"
#include "particles/nodes/trace_node.h"
#include "particles/sources/point_physics.h"
#include "record_fixture.h"
#include "tree_fixture.h"

namespace {

using namespace tree_testing;
using archive_test::Bytes;
using archive_test::Cat;
using archive_test::Le;
using archive_test::U16le;
using drawing_testing::TestCurves;
using drawing_testing::TestTraceLine;
using record_testing::Header;
using record_testing::With;
using record_testing::WStr;
namespace aw = archive_writer;

// The reader is registered under this name and the trace records carry it in their class header,
// so both sides must use the same constant.
constexpr char16_t kTraceLineClass[] = u"NodeRecordsTestTraceLine";

class NodeRecordsTest : public TreeTest {
 protected:
  // This static function hides the one of TreeTest, so the base setup has to be called by hand. It
  // runs once, before the first test of the suite, and the trace-line reader is in place for all
  // of them.
  static void SetUpTestSuite() {
    TreeTest::SetUpTestSuite();
    RegisterReader<TestTraceLine>(kTraceLineClass);
  }
};

// A picture record whose every field differs from its default.
aw::PictureNodeRecord ChangedPicture(uint32_t version) {
  // The fields are filled in the same way for every version; the version alone decides which of
  // them reach the archive. A test can therefore tell a field that was read from one that kept its
  // default.
  aw::PictureNodeRecord r;
  r.version = version;
  r.effect = {u"fx.dll", 9};
  r.texture.className = u"QVK_ResIDTex";
  r.texture.links.links = {{u"common_res.dll", 228}};
  r.texture.links.columns = 2;
  r.frameSpeed = 250;
  r.direction = 1;
  r.size = 32;
  r.flipVertical = 1;
  r.flipHorizontal = 1;
  r.colour = 0x00112233;
  // Stored as transparency in percent, but turned round on reading: 20 gives an opacity of 255 *
  // 0.8 = 204.
  r.transparency = 20;
  r.additive = 1;
  // After the option's own tag, switch and name come a second tag (2), blend mode 1, 2 blur
  // passes, the colour, brightness 50 and blur strength 30. Brightness is scaled by 1/50, so 50
  // reads back as 1.0.
  r.options.glow = {{1, 1, u"g"}, 2, 1, 2, 0x0000FF00, 50, 30};
  r.options.radial = {{1, 1, u"r"}, 1, 80, 1, 0x00FF0000, 40, {u"QVK_SoftCircleTex", aw::SoftCircleFields{}, {}}};
  // Strength 40, colour, 3 passes, amount 70 (read back as 0.7), a distance of 20 without jitter,
  // and angle 45.
  r.options.shadow = {1, 1, {1, 1, u"s"}, 40, 0x00123456, 3, 70, {{}, 20, 0}, 45};
  r.rotation = {30, 10, {3, u"turn", u"", false}};
  // Zero is the changed value here, as for visible below: both default to 1.
  r.atlasLoop = 0;
  r.childrenOnTop = 1;
  r.visible = 0;
  aw::PointGroupRecord group;
  group.countPerParent = 4;
  // Nested objects are given as writers which put out their own class header and fields when the
  // record gets to them. The field can thus hold any physics class.
  r.emitter.physics = With(group, &aw::WritePointGroup);
  r.emitter.node.name = u"pictures";
  aw::EmitterNodeRecord child;
  // One child is enough to check the child list and the link back to its parent.
  r.emitter.node.children = {With(child, &aw::WriteEmitterNode)};
  return r;
}

// The list holds the versions at which a field appears: 4 glow, 5 additive, 6 the plain colour, 7
// radial glow, 9 shadow, 11 rotation and atlas loop, 12 children on top, 13 visible. Version 10 is
// expected to give the same as 9. Whatever a version lacks must keep its default, which is the
// second value in the conditional expectations.
TEST_F(NodeRecordsTest, PictureRecordsOfEveryLayout) {
  for (const uint32_t version : {1u, 4u, 5u, 6u, 7u, 9u, 10u, 11u, 12u, 13u}) {
    SCOPED_TRACE(version);
    auto node = ReadBack<QVK_PtclSys_Node>(With(ChangedPicture(version), &aw::WritePictureNode));
    // The object is made from the class name in the record and comes back as the base type, so the
    // cast also checks that the right class was created. ASSERT ends the test here, before a null
    // pointer is used.
    auto* picture = dynamic_cast<QVK_PtclSysNode_Picture*>(node.get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->effectFile.path, u"fx.dll");
    EXPECT_EQ(picture->effectFile.id, 9);
    ASSERT_NE(dynamic_cast<QVK_ResIDTex*>(picture->texture.value.Get()), nullptr);
    EXPECT_EQ(picture->texture.value->columns, 2u);
    EXPECT_EQ(picture->texture.speed.value, 250u);
    EXPECT_EQ(picture->texture.direction.value, 1);
    EXPECT_EQ(picture->size.value, 32u);
    EXPECT_EQ(picture->flipVertical.value, 1);
    EXPECT_EQ(picture->flipHorizontal.value, 1);
    // Below version 6 the colour is an old list, read and dropped.
    EXPECT_EQ(picture->colour.value, version >= 6 ? 0x00112233u : 0x00FFFFFFu);
    // 20 percent transparency leaves 255 * 0.8 = 204; without the field the picture is fully
    // opaque at 255.
    EXPECT_EQ(picture->colour.opacity.result, version >= 6 ? 204 : 255);
    EXPECT_EQ(picture->additive.value, version >= 5 ? 1 : 0);

    const QVK_PtclSysOptions& o = picture->options;
    // Each option block starts at its own version, so a version 7 record has glow and radial glow
    // but must still show the shadow defaults.
    const bool glow = version >= 4, radial = version >= 7, shadow = version >= 9;
    EXPECT_EQ(o.glow.enabled.value, glow ? 1 : 0);
    EXPECT_EQ(o.glow.blendMode.value, glow ? 1 : 3);
    EXPECT_EQ(o.glow.blurPasses.value, glow ? 2 : 1);
    EXPECT_EQ(o.glow.colour.value, glow ? 0x0000FF00u : 0x0000FFFFu);
    EXPECT_FLOAT_EQ(o.glow.brightness.result, glow ? 1.0f : 2.0f);
    EXPECT_EQ(o.glow.blur.strength.value, glow ? 30u : 50u);
    EXPECT_EQ(o.radialGlow.enabled.value, radial ? 1 : 0);
    EXPECT_FLOAT_EQ(o.radialGlow.size.result, radial ? 0.8f : 0.5f);
    EXPECT_EQ(o.radialGlow.additive.value, radial ? 1 : 0);
    EXPECT_EQ(o.radialGlow.colour.value, radial ? 0x00FF0000u : 0x00FFFFFFu);
    EXPECT_EQ(o.radialGlow.colour.opacity.value, radial ? 40u : 0u);
    // Checked without a condition because the default texture of the radial glow is a soft circle
    // too.
    EXPECT_NE(dynamic_cast<QVK_SoftCircleTex*>(o.radialGlow.texture.value.Get()), nullptr);
    EXPECT_EQ(o.shadow.enabled.value, shadow ? 1 : 0);
    EXPECT_EQ(o.shadow.blur.strength.value, shadow ? 40u : 50u);
    EXPECT_EQ(o.shadow.colour.value, shadow ? 0x00123456u : 0u);
    EXPECT_EQ(o.shadow.blurPasses.value, shadow ? 3 : 0);
    EXPECT_FLOAT_EQ(o.shadow.amount.result, shadow ? 0.7f : 0.5f);
    EXPECT_EQ(o.shadow.distance.value.value, shadow ? 20u : 10u);
    EXPECT_EQ(o.shadow.angle.value, shadow ? 45u : 315u);

    // The angle, its jitter and the effect's name arrive together at version 11, so all three
    // switch at the same point.
    EXPECT_EQ(picture->rotation.angle->value.value, version >= 11 ? 30u : 0u);
    EXPECT_EQ(picture->rotation.angle->jitter.value, version >= 11 ? 10u : 0u);
    EXPECT_EQ(picture->rotation.name, version >= 11 ? u"turn" : u"");
    EXPECT_EQ(picture->atlasLoop.value, version >= 11 ? 0 : 1);
    EXPECT_EQ(picture->childrenOnTop.value, version >= 12 ? 1 : 0);
    EXPECT_EQ(picture->visible.value, version >= 13 ? 0 : 1);

    // The emitter part comes last in the record. If an older layout were read with one field too
    // many or too few, the physics, the name and the children would be out of step, so these
    // checks guard all the fields before them at each version.
    auto* group = dynamic_cast<QVK_PtclSysPhys_ConstPntGroup*>(picture->physics.Get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->countPerParent.value, 4u);
    EXPECT_EQ(picture->name, u"pictures");
    ASSERT_EQ(picture->children.value.size(), 1u);
    // Reading a child must also set its parent pointer to the picture that holds it.
    EXPECT_EQ(picture->children.value[0]->parent, picture);
  }
}

// Explode and 2DText carry a full picture record under their own class name. Blank carries the
// emitter part alone, although it is a picture in code, so its picture fields can only have their
// defaults.
TEST_F(NodeRecordsTest, VariantsReadThePictureRecordOrTheEmitters) {
  const aw::PictureNodeRecord changed = ChangedPicture(13);
  for (const char16_t* name : {u"QVK_PtclSysNodePic_Explode", u"QVK_PtclSysNodePic_2DText"}) {
    // The name is copied character by character into a narrow string for the trace; this loses
    // nothing, as the class names are plain ASCII.
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)).c_str());
    // The variant writer takes the class name besides the record, so a lambda passes both.
    auto node = ReadBack<QVK_PtclSys_Node>([&](ArchiveWriter& w) { aw::WritePictureVariant(w, name, changed); });
    auto* picture = dynamic_cast<QVK_PtclSysNode_Picture*>(node.get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->size.value, 32u);
    EXPECT_EQ(picture->name, u"pictures");
  }
  auto node = ReadBack<QVK_PtclSys_Node>(With(changed.emitter, &aw::WriteBlankNode));
  auto* blank = dynamic_cast<QVK_PtclSysNode_Blank*>(node.get());
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->name, u"pictures");
  EXPECT_EQ(blank->size.value, 0u);  // the picture's fields keep their defaults
  EXPECT_EQ(blank->visible.value, 1);
  // The changed record has effect id 9, but that belongs to the picture part, which is not written
  // here.
  EXPECT_EQ(blank->effectFile.id, kPictureEffectId);
}

// Version 1 ends its own fields after the segments; version 2 adds mode and texture scale. In both
// the picture record comes next, and the size check at the end shows that the reader found its
// start.
TEST_F(NodeRecordsTest, LineRecords) {
  for (const uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    aw::LineNodeRecord record;
    record.version = version;
    record.anchor = 50;
    aw::SegmentRecord wide;
    wide.settingA = 3;
    wide.settingB = -2;
    wide.length = 40;
    // Factor and jitter are percentages taken off the whole: 20 gives 0.8 and 10 gives 0.9. The
    // width below differs, since its 60 stays 60.0 and only its jitter of 30 is turned into 0.7.
    wide.alpha = {{}, 20, 10};
    wide.width = {{}, 60, 30};
    // A default segment followed by a changed one: finding the changed values at index 1 shows
    // that the order is kept and that the first segment was read to its exact end.
    record.segments = {aw::SegmentRecord{}, wide};
    record.mode = 2;
    record.textureScale = 300;
    record.picture = ChangedPicture(13);
    auto node = ReadBack<QVK_PtclSys_Node>(With(record, &aw::WriteLineNode));
    auto* line = dynamic_cast<QVK_PtclSysNode_Line*>(node.get());
    ASSERT_NE(line, nullptr);
    // The sign changes on reading: raw 50 becomes -0.5.
    EXPECT_FLOAT_EQ(line->anchor.result, -0.5f);
    ASSERT_EQ(line->segments.ItemCount(), 2);
    // After reading, the first segment is the current one, not the last one added.
    EXPECT_EQ(line->segments.current, 0);
    const QVK_StraightWidehtLine& second = *line->segments.items[1];
    EXPECT_EQ(second.value, 40u);
    EXPECT_EQ(second.settingA, 3);
    EXPECT_EQ(second.settingB, -2);
    EXPECT_FLOAT_EQ(second.alpha.value.result, 0.8f);
    EXPECT_FLOAT_EQ(second.alpha.jitter.result, 0.9f);
    EXPECT_FLOAT_EQ(second.width.value.result, 60.0f);
    EXPECT_FLOAT_EQ(second.width.jitter.result, 0.7f);
    EXPECT_EQ(line->mode.value, version >= 2 ? 2 : 0);
    // Raw 300 gives 4.0; a version 1 record has no such field and leaves the default of 2.0.
    EXPECT_FLOAT_EQ(line->textureScale.result, version >= 2 ? 4.0f : 2.0f);
    EXPECT_EQ(line->size.value, 32u);  // the picture record follows
  }
}

TEST_F(NodeRecordsTest, TraceRecord) {
  aw::TraceNodeRecord record;
  // The test's trace line has no fields, so a class header is its complete record.
  record.traceLine = [](ArchiveWriter& w) { w.ClassHeader(kTraceLineClass, 1); };
  record.traceColour = 0x00FF8040;
  record.option = {1, 1, u"trails"};
  record.picture = ChangedPicture(13);
  auto node = ReadBack<QVK_PtclSys_Node>(With(record, &aw::WriteTraceNode));
  auto* trace = dynamic_cast<QVK_PtclSysNode_Trace*>(node.get());
  ASSERT_NE(trace, nullptr);
  EXPECT_NE(dynamic_cast<TestTraceLine*>(trace->traceLine.Get()), nullptr);
  EXPECT_EQ(trace->traceColour.value, 0x00FF8040u);
  EXPECT_TRUE(trace->IsEnabled());
  // The node inherits a name from both its option and its node base, and a plain name would be
  // ambiguous. The two values differ, so a mix-up between the bases would show.
  EXPECT_EQ(trace->QVK_PtclSys_Option::name, u"trails");
  EXPECT_EQ(trace->mode.value, 1);
  EXPECT_EQ(trace->size.value, 32u);
  EXPECT_EQ(trace->QVK_PtclSys_Node::name, u"pictures");

  // A new trace node draws the module's trail picture.
  QVK_PtclSysNode_Trace fresh;
  // No archive is involved here: the texture and its single link come from the constructor.
  ASSERT_NE(dynamic_cast<QVK_ResIDTex*>(fresh.texture.value.Get()), nullptr);
  ASSERT_EQ(fresh.texture.value->links.size(), 1u);
  EXPECT_EQ(fresh.texture.value->links[0].path, u"common_res.dll");
  EXPECT_EQ(fresh.texture.value->links[0].id, kTraceImageId);
}

// The body reads its line physics into the object the node already holds. The test therefore reads
// the class header itself, builds the node, puts its own curves in, and only then calls ReadBody.
// ReadObject would leave no room for that step.
TEST_F(NodeRecordsTest, StripeLineRecordsAreReadByTheNodesOwnPhysics) {
  for (const uint32_t version : {1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    aw::StripeLineNodeRecord record;
    // The curves' record is a class header and one number, the 9 that has to turn up in the count
    // of the test's curves.
    record.linePhysics = [](ArchiveWriter& w) { w.ClassHeader(u"QVK_PtclSysPhys_FractalCurv", 1).UInt(9); };
    record.version = version;
    record.clipMode = 1;
    record.mapMode = 2;
    record.picture = ChangedPicture(13);
    ArchiveWriter w;
    aw::WriteStripeLineNode(w, record);
    archive_test::ArchiveOver over(w.TakeData(), archive_test::SourceKind::Memory);
    qvk_string name;
    uint32_t nodeVersion = 0;
    // ReadBody starts after the header, so the name and version must be taken from the archive
    // first; the version is then passed on.
    over.archive().ReadClassHeader(name, nodeVersion);
    QVK_PtclSysNode_FractalLine node;
    auto* curves = new TestCurves();
    // The node holds the curves through its pointer, and the raw pointer is kept beside it to look
    // at the count after reading. It must not be used once the node has let go of the object.
    node.linePhysics = DS_SafePtr<QVK_PtclSysPhys_Curves>(curves);
    node.ReadBody(over.archive(), nodeVersion);
    EXPECT_FALSE(over.stream().Failed());
    // Both checks are needed: reading too much makes the stream fail, while reading too little
    // leaves bytes behind without a failure.
    EXPECT_EQ(over.buffer().Remaining(), 0u);
    EXPECT_EQ(curves->count, 9u);
    // Clip mode came with version 2 and map mode with version 3; an older record leaves them at 0.
    EXPECT_EQ(node.clipMode.value, version >= 2 ? 1 : 0);
    EXPECT_EQ(node.mapMode.value, version >= 3 ? 2 : 0);
    EXPECT_EQ(node.size.value, 32u);
  }
}

// The record itself is complete. What differs from the test above is that ReadObject creates the
// node and reads it in one go, so nobody supplies the curves; the failure has to be reported by
// the stream.
TEST_F(NodeRecordsTest, AStripeLineWithoutItsPhysicsFailsTheArchive) {
  aw::StripeLineNodeRecord record;
  record.className = u"QVK_PtclSysNode_PerlinLine";
  record.linePhysics = [](ArchiveWriter& w) { w.ClassHeader(u"QVK_PtclSysPhys_PerlinCurv", 1).UInt(9); };
  auto over = Archive(With(record, &aw::WriteStripeLineNode));
  over->archive().ReadObject<QVK_PtclSys_Node>();
  EXPECT_TRUE(over->stream().Failed());
}

// An archive names its classes by string, so a class that is missing from the registry cannot be
// created from a record. The names here must match those in the archives exactly.
TEST_F(NodeRecordsTest, TheDrawingNodesAreRegistered) {
  for (const char16_t* key :
       {u"QVK_PtclSysNode_Picture", u"QVK_PtclSysNode_Line", u"QVK_PtclSysNode_FractalLine",
        u"QVK_PtclSysNode_RandomLine", u"QVK_PtclSysNode_PerlinLine", u"QVK_PtclSysNode_Trace",
        u"QVK_PtclSysNode_Blank", u"QVK_PtclSysNodePic_Explode", u"QVK_PtclSysNodePic_2DText"}) {
    EXPECT_TRUE(CreateObjectByName<QVK_PtclSys_Node>(key))
        << std::string(key, key + std::char_traits<char16_t>::length(key));
  }
  // Base records only.
  EXPECT_FALSE(CreateObjectByName<QVK_PtclSys_Node>(u"QVK_PtclSysNodePic_TexDynamic"));
  // These two names do occur in archives, but nested inside the record of a derived node, as in
  // the line and stripe-line records written out below, so nothing has to be created from them.
  EXPECT_FALSE(CreateObjectByName<QVK_PtclSys_Node>(u"QVK_PtclSysNode_StripeLine"));
}

// --- written out by hand ---

// A picture record of version 13 written out by hand, every field set.
Bytes HandWrittenPicture() {
  // These bytes do not come from the record writers, so an error made alike in writer and reader
  // would still show. Each class writes its own header and fields, followed by the header and
  // fields of its base. The integer types count: a link id takes 8 bytes, the other numbers 4, and
  // a wrong width would shift everything after it.
  return Cat({
      Header(u"QVK_PtclSysNode_Picture", 13),  //
      WStr(u"common_res.dll"),
      Le(int64_t{306}),  // effect link
      Header(u"QVK_ImgFileTex", 1),
      Header(u"QVK_TextureSRC", 1),  // texture source:
      WStr(u"a.png"),
      Le(uint32_t{1}),
      WStr(u"a.png"),
      Le(int64_t{3}),  //   one image link
      Le(uint32_t{1}),
      Le(uint32_t{2}),
      Le(uint32_t{1}),  //   link version 1: 2 x 1 cells
      Le(uint32_t{250}),
      Le(int32_t{1}),  //   frame speed, direction
      Le(uint32_t{48}),
      Le(int32_t{1}),
      Le(int32_t{0}),  // size, flips
      Le(uint32_t{0x00336699}),
      Le(uint32_t{10}),  // colour, transparency
      Le(int32_t{1}),    // additive
      Le(int32_t{1}),
      Le(int32_t{1}),  // options flag, set tag
      Le(int32_t{1}),
      Le(int32_t{1}),
      WStr(u"Outer Glow"),
      Le(int32_t{2}),  // glow: on, tag 2
      Le(int32_t{2}),
      Le(int32_t{0}),
      Le(uint32_t{0xFF}),  //   colour dodge, no passes, red
      Le(uint32_t{150}),
      Le(uint32_t{20}),  //   brightness, strength
      Le(int32_t{1}),
      Le(int32_t{0}),
      WStr(u"Radial Glow"),
      Le(int32_t{1}),  // radial glow: off
      Le(uint32_t{40}),
      Le(int32_t{1}),
      Le(uint32_t{0xFFFFFF}),
      Le(uint32_t{50}),  //   size, additive, colour
      Header(u"QVK_SoftCircleTex", 1),
      Le(uint32_t{1}),
      Le(uint32_t{2}),  //   its soft circle
      Le(int32_t{3}),
      Header(u"QVK_TextureSRC", 1),  //
      WStr(u""),
      Le(uint32_t{0}),
      Le(uint32_t{0}),  //   no links, version 0
      Le(int32_t{1}),
      Le(int32_t{1}),
      Le(int32_t{1}),
      Le(int32_t{1}),  // shadow: tags, on
      WStr(u"Shadow"),
      Le(uint32_t{60}),
      Le(uint32_t{0x00102030}),  //   strength, colour
      Le(int32_t{2}),
      Le(uint32_t{40}),  //   passes, amount
      Header(u"QVK_VGraph_Const", 1),
      Header(u"QVK_VGraph", 1),  //   distance graph,
      Le(uint32_t{12}),
      Le(uint32_t{0}),
      Le(uint32_t{90}),  //   value, jitter; angle
      Header(u"QVK_PtclSysEffect_Rotation", 1),
      Le(uint32_t{45}),  // rotation 45,
      Le(uint32_t{5}),
      Header(u"QVK_ParticlSystem_Effect", 3),
      WStr(u"spin"),  //   jitter 5; its base
      WStr(u""),
      Bytes{0},  //
      Le(int32_t{0}),
      Le(int32_t{1}),
      Le(int32_t{1}),                         // atlas loop, on top, visible
      Header(u"QVK_PtclSysNode_Emitter", 1),  // the emitter:
      Header(u"QVK_PtclSysPhys_ConstPntGroup", 1),
      Le(uint32_t{2}),  //   two per parent
      Header(u"QVK_PtclSysPhys_Points", 1),
      Header(u"QVK_PtclSys_Physics", 1),  //
      Header(u"QVK_PtclSys_Node", 1),
      WStr(u"pics"),
      Le(uint32_t{0}),  //   no children
  });
}

TEST_F(NodeRecordsTest, HandWrittenPictureRecord) {
  const Bytes bytes = HandWrittenPicture();
  archive_test::ArchiveOver over(bytes, archive_test::SourceKind::Memory);
  std::unique_ptr<QVK_PtclSys_Node> node = over.archive().ReadObject<QVK_PtclSys_Node>();
  // With every field of version 13 present, the reader must end exactly on the last byte.
  EXPECT_FALSE(over.stream().Failed());
  EXPECT_EQ(over.buffer().Remaining(), 0u);
  auto* picture = dynamic_cast<QVK_PtclSysNode_Picture*>(node.get());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->effectFile.id, 306);
  ASSERT_NE(picture->texture.value, nullptr);
  EXPECT_EQ(picture->texture.value->links[0].id, 3);
  EXPECT_EQ(picture->texture.value->columns, 2u);
  EXPECT_EQ(picture->texture.speed.value, 250u);
  EXPECT_EQ(picture->size.value, 48u);
  EXPECT_EQ(picture->flipVertical.value, 1);
  EXPECT_EQ(picture->colour.value, 0x00336699u);
  // The raw value remains the transparency of 10 as stored; the opacity worked out from it is a
  // separate result.
  EXPECT_EQ(picture->colour.opacity.value, 10u);
  EXPECT_EQ(picture->additive.value, 1);
  EXPECT_TRUE(picture->options.glow.IsEnabled());
  EXPECT_EQ(picture->options.glow.blendMode.value, 2);
  // 150 / 50 = 3.0, the same scale as in the round trip above.
  EXPECT_FLOAT_EQ(picture->options.glow.brightness.result, 3.0f);
  EXPECT_EQ(picture->options.glow.blur.strength.value, 20u);
  // An option that is off still has all its fields in the record, so size 40 is read as 0.4 and
  // the texture is created as well.
  EXPECT_FALSE(picture->options.radialGlow.IsEnabled());
  EXPECT_FLOAT_EQ(picture->options.radialGlow.size.result, 0.4f);
  auto* circle = dynamic_cast<QVK_SoftCircleTex*>(picture->options.radialGlow.texture.value.Get());
  ASSERT_NE(circle, nullptr);
  // The last of the circle's three numbers 1, 2, 3. Its texture base follows with an empty path
  // and no links, which must be accepted.
  EXPECT_EQ(circle->thirdValue.value, 3);
  EXPECT_TRUE(picture->options.shadow.IsEnabled());
  EXPECT_EQ(picture->options.shadow.colour.value, 0x00102030u);
  EXPECT_EQ(picture->options.shadow.distance.value.value, 12u);
  EXPECT_EQ(picture->options.shadow.angle.value, 90u);
  EXPECT_EQ(picture->rotation.angle->value.value, 45u);
  EXPECT_EQ(picture->rotation.name, u"spin");
  EXPECT_EQ(picture->atlasLoop.value, 0);
  EXPECT_EQ(picture->childrenOnTop.value, 1);
  // The name sits in the innermost base record, just before the child count, so it is right only
  // if all the nested headers were read in turn.
  EXPECT_EQ(picture->name, u"pics");
}

// The line, trace and stripe-line records written out by hand, each ending in the picture record above.
TEST_F(NodeRecordsTest, HandWrittenLineTraceAndStripeLineRecords) {
  // A constant graph has no fields of its own, only its header and that of its base. The factor
  // and the jitter after it belong to the value that uses the graph.
  const Bytes constGraph = Cat({Header(u"QVK_VGraph_Const", 1), Header(u"QVK_VGraph", 1)});
  // Line and stripe-line nodes wrap the picture record in one more base header; the trace node
  // below holds the picture record directly.
  const Bytes texDynamic = Cat({Header(u"QVK_PtclSysNodePic_TexDynamic", 1), HandWrittenPicture()});
  {
    const Bytes bytes = Cat({
        Header(u"QVK_PtclSysNode_Line", 2),
        Le(uint32_t{50}),  // anchor raw
        Le(uint32_t{1}),   // one segment:
        Le(int32_t{-2}),
        Le(int32_t{3}),
        Le(uint32_t{40}),  //   settings B and A, length
        constGraph,
        Le(uint32_t{20}),
        Le(uint32_t{10}),  //   alpha: graph, factor, jitter
        constGraph,
        Le(uint32_t{60}),
        Le(uint32_t{30}),  //   width: graph, factor, jitter
        Le(int32_t{2}),
        Le(uint32_t{300}),  // mode, texture scale raw
        texDynamic,
    });
    archive_test::ArchiveOver over(bytes, archive_test::SourceKind::Memory);
    std::unique_ptr<QVK_PtclSys_Node> node = over.archive().ReadObject<QVK_PtclSys_Node>();
    EXPECT_FALSE(over.stream().Failed());
    EXPECT_EQ(over.buffer().Remaining(), 0u);
    auto* line = dynamic_cast<QVK_PtclSysNode_Line*>(node.get());
    ASSERT_NE(line, nullptr);
    EXPECT_FLOAT_EQ(line->anchor.result, -0.5f);
    ASSERT_EQ(line->segments.ItemCount(), 1);
    const QVK_StraightWidehtLine& segment = *line->segments.items[0];
    // Setting B is stored before setting A. The values -2 and 3 differ, so a swap would be
    // noticed.
    EXPECT_EQ(segment.settingB, -2);
    EXPECT_EQ(segment.settingA, 3);
    EXPECT_EQ(segment.value, 40u);
    EXPECT_FLOAT_EQ(segment.alpha.value.result, 0.8f);
    EXPECT_FLOAT_EQ(segment.alpha.jitter.result, 0.9f);
    EXPECT_FLOAT_EQ(segment.width.value.result, 60.0f);
    EXPECT_FLOAT_EQ(segment.width.jitter.result, 0.7f);
    EXPECT_EQ(line->mode.value, 2);
    EXPECT_FLOAT_EQ(line->textureScale.result, 4.0f);
    EXPECT_EQ(line->size.value, 48u);
    EXPECT_EQ(line->name, u"pics");
  }
  {
    const Bytes bytes = Cat({
        Header(u"QVK_PtclSysNode_Trace", 2),
        Header(kTraceLineClass, 1),  // the trace-line physics (no fields)
        Le(uint32_t{0x00FF8040}),    // trace colour
        Le(int32_t{1}),
        Le(int32_t{1}),
        WStr(u"trails"),  // option: tag, on, name
        HandWrittenPicture(),
    });
    // The trace-line class is found through the registration in SetUpTestSuite, so this record can
    // go through ReadObject like the line record.
    archive_test::ArchiveOver over(bytes, archive_test::SourceKind::Memory);
    std::unique_ptr<QVK_PtclSys_Node> node = over.archive().ReadObject<QVK_PtclSys_Node>();
    EXPECT_FALSE(over.stream().Failed());
    EXPECT_EQ(over.buffer().Remaining(), 0u);
    auto* trace = dynamic_cast<QVK_PtclSysNode_Trace*>(node.get());
    ASSERT_NE(trace, nullptr);
    EXPECT_NE(dynamic_cast<TestTraceLine*>(trace->traceLine.Get()), nullptr);
    EXPECT_EQ(trace->traceColour.value, 0x00FF8040u);
    EXPECT_TRUE(trace->IsEnabled());
    EXPECT_EQ(trace->QVK_PtclSys_Option::name, u"trails");
    EXPECT_EQ(trace->size.value, 48u);
  }
  {
    const Bytes bytes = Cat({
        Header(u"QVK_PtclSysNode_FractalLine", 1),
        Header(u"QVK_PtclSysPhys_FractalCurv", 1),
        Le(uint32_t{9}),  // the line physics and its field
        Header(u"QVK_PtclSysNode_StripeLine", 3),
        Le(int32_t{1}),
        Le(int32_t{2}),  // clip mode, map mode
        texDynamic,
    });
    archive_test::ArchiveOver over(bytes, archive_test::SourceKind::Memory);
    qvk_string name;
    uint32_t version = 0;
    over.archive().ReadClassHeader(name, version);
    EXPECT_EQ(name, u"QVK_PtclSysNode_FractalLine");
    QVK_PtclSysNode_FractalLine node;
    auto* curves = new TestCurves();
    node.linePhysics = DS_SafePtr<QVK_PtclSysPhys_Curves>(curves);
    // The version passed in is 1, from the outer header. Clip and map mode depend on the version 3
    // in the inner stripe-line header, which the body reads itself after the line physics.
    node.ReadBody(over.archive(), version);
    EXPECT_FALSE(over.stream().Failed());
    EXPECT_EQ(over.buffer().Remaining(), 0u);
    EXPECT_EQ(curves->count, 9u);
    EXPECT_EQ(node.clipMode.value, 1);
    EXPECT_EQ(node.mapMode.value, 2);
    // The size is read after the physics, both modes and the wrapped header, so 48 shows that each
    // of them took exactly its own bytes.
    EXPECT_EQ(node.size.value, 48u);
  }
}

}  // namespace
