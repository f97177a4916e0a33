// The drawing nodes without a device: which records each kind takes (the same sequence counted,
// built and drawn), the steps a picture gives its particles, the line node's segment list and clip
// modes, the trace node's switch, the stripe lines' mapping and cuts, and the options' choices.
#include <cmath>
#include <cstring>
#include <functional>

#include "document/slide_renderer.h"
#include "drawing_fixture.h"
#include "particles/kernel/transforms.h"
#include "particles/nodes/line_node.h"
#include "particles/nodes/picture_node.h"
#include "particles/nodes/stripe_line_node.h"
#include "particles/nodes/trace_node.h"
#include "particles/sources/emitting_physics.h"
#include "particles/sources/point_physics.h"
#include "particles/sources/track_physics.h"
#include "platform/sys/crt_rand.h"
#include "tree_fixture.h"

namespace {

using namespace tree_testing;
using drawing_testing::AddChild;
using drawing_testing::MakeObject;
using drawing_testing::TestCurves;
using drawing_testing::TestTraceLine;

class DrawingNodesTest : public TreeTest {};

// A picture child with `records` of its own plus (with `radial`) a halo record.
QVK_PtclSysNode_Picture* Picture(QVK_PtclSys_Node& parent, bool radial = false, int onTop = 0) {
  auto* node = AddChild(parent, new QVK_PtclSysNode_Picture());
  node->options.radialGlow.enabled.value = radial ? 1 : 0;
  node->childrenOnTop.value = onTop;
  return node;
}

TEST_F(DrawingNodesTest, EveryKindCountsBuildsAndDrawsTheSameRecords) {
  struct Case {
    const char* tree;
    std::function<void(QVK_PtclSysNode_Root&)> build;
    int records;
  };
  const Case cases[] = {
      {"picture", [](auto& root) { Picture(root); }, 1},
      {"picture with a halo and two children on top",
       [](auto& root) {
         auto* p = Picture(root, true, 1);
         Picture(*p);
         Picture(*p, true);
       },
       2 + 1 + 2},
      {"children neither beneath nor on top are not counted",
       [](auto& root) { Picture(*Picture(root, true, 2), true); }, 2},
      {"an invisible picture takes only its children's",
       [](auto& root) {
         auto* p = Picture(root, true, 2);
         p->visible.value = 0;
         Picture(*p);
       },
       1},
      {"blank: only the children",
       [](auto& root) {
         auto* b = AddChild(root, new QVK_PtclSysNode_Blank());
         Picture(*b, true);
       },
       2},
      {"2D text with a halo and a child",
       [](auto& root) {
         auto* t = AddChild(root, new QVK_PtclSysNodePic_2DText());
         t->options.radialGlow.enabled.value = 1;
         Picture(*t);
       },
       3},
      {"line with children on top and a halo",
       [](auto& root) {
         auto* l = AddChild(root, new QVK_PtclSysNode_Line());
         l->childrenOnTop.value = 1;
         l->options.radialGlow.enabled.value = 1;
         Picture(*l);
       },
       3},
      {"line without segments: nothing of its subtree",
       [](auto& root) {
         auto* l = AddChild(root, new QVK_PtclSysNode_Line());
         l->segments.items.clear();
         Picture(*l);
       },
       0},
      {"tracing trace with a halo and a child",
       [](auto& root) {
         auto* t = AddChild(root, new QVK_PtclSysNode_Trace());
         t->traceLine = DS_SafePtr<QVK_PtclSysPhys_TraceLine>(new TestTraceLine());
         t->enabled.value = 1;
         t->options.radialGlow.enabled.value = 1;
         Picture(*t);
       },
       3},
      {"trace switched off: nothing of its subtree",
       [](auto& root) {
         auto* t = AddChild(root, new QVK_PtclSysNode_Trace());
         Picture(*t);
       },
       0},
      {"fractal line with a halo and a child",
       [](auto& root) {
         auto* s = AddChild(root, new QVK_PtclSysNode_FractalLine());
         s->linePhysics = DS_SafePtr<QVK_PtclSysPhys_Curves>(new TestCurves());
         s->options.radialGlow.enabled.value = 1;
         Picture(*s);
       },
       3},
  };
  DS_2D_Light renderer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    QVK_PtclSys_Constructor system;
    c.build(*system.root);
    auto object = MakeObject(system);
    object->Advance(0.1f);
    object->Advance(0.2f);
    EXPECT_EQ(object->drawRecords.size(), static_cast<size_t>(c.records));
    int built = 0, drawn = 0, captures = 0;
    system.root->BuildGeometry(*object, built);
    system.root->Draw(*object, drawn, renderer, captures);
    EXPECT_EQ(built, c.records);
    EXPECT_EQ(drawn, c.records);
  }
}

TEST_F(DrawingNodesTest, APictureParticleGetsAgeRotationAtlasAndItsPlace) {
  QVK_PtclSys_Constructor system;
  QVK_PtclSysNode_Root& root = *system.root;
  auto* picture = Picture(root);
  picture->rotation.angle->value.SetValue(90);
  auto* source = new QVK_ImgFileTex();
  source->columns = 4;
  source->rows = 2;
  picture->texture.Assign(DS_SafePtr<QVK_TextureSRC>(source));
  picture->texture.images.resize(1);  // a loaded picture (its frames do not matter here)

  struct Case {
    int atlasMode;
    bool animates;
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.atlasMode);
    source->atlasMode.value = c.atlasMode;
    ParticleHandle particle = NewChildParticle(root.physics->particles.front());
    particle->position = D3DXVECTOR3(3.0f, 4.0f, 0.0f);
    const size_t before = particle->transforms.size();
    const uint32_t state = platform::RandState();
    picture->AttachTransforms(particle);
    // The copy's phase is drawn first, then the column, then the row.
    const uint32_t after = platform::RandState();
    platform::SetRandState(state);
    platform::Rand();
    const float column = static_cast<float>(platform::Rand() % 4);
    const float row = static_cast<float>(platform::Rand() % 2);
    platform::SetRandState(after);
    // After the emitter's chain (runner, kinematic): inherited age, the rotation, the animation.
    const auto& steps = particle->transforms;
    ASSERT_EQ(steps.size(), before + 4 + (c.animates ? 1 : 0));
    EXPECT_NE(dynamic_cast<PtclTr_InheritAge*>(steps[before + 2].Get()), nullptr);
    EXPECT_NE(dynamic_cast<QVK_PtclSysEffect<QVK_PtclSysEffect_Rotation>*>(steps[before + 3].Get()), nullptr);
    if (c.animates) {
      EXPECT_NE(dynamic_cast<PtclTr_TexAtlasAnimation*>(steps.back().Get()), nullptr);
    }
    // Mode 1 picks a fixed cell.
    EXPECT_EQ(particle->atlasIndex[0], c.atlasMode == 1 ? column : 0.0f);
    EXPECT_EQ(particle->atlasIndex[2], c.atlasMode == 1 ? row : 0.0f);
    EXPECT_TRUE(particle->HasFlag(QVK_Particle::kParentRelative));
    const D3DXMATRIX world = particle->ComputeWorldMatrix();
    EXPECT_EQ(0, std::memcmp(&particle->background, &world, sizeof world));

    // Stepped, the rotation of 90 degrees turns the particle by -90 about z.
    particle->Update(0.0f);
    D3DXVECTOR3 x(1.0f, 0.0f, 0.0f), turned;
    D3DXVec3TransformNormal(&turned, &x, &particle->rotation);
    EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.y, -1.0f, 1e-6f);
  }
}

// A picture node copies its parent's age onto particles whose physics keeps no age of its own; a physics
// that counts in the age (a figure source's lifetime, a track's passes) keeps counting there.
TEST_F(DrawingNodesTest, APicturesParticlesKeepTheAgeTheirPhysicsCounts) {
  // A figure source straight in a picture: 10 particles a second that live a second each.
  {
    QVK_PtclSys_Constructor system;
    auto* picture = Picture(*system.root);
    auto* source = new QVK_PtclSysPhys_SourceFig();
    source->shape.SetObject(new QVK_VGeom2D_Rect());
    source->emissionRate.SetValue(10);
    source->emissionRate.ApplyChrono(1.0f);
    picture->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(source);
    auto object = MakeObject(system);
    for (int frame = 1; frame <= 60; ++frame) object->Advance(0.05f * static_cast<float>(frame));
    EXPECT_GE(source->particles.size(), 9u);
    EXPECT_LE(source->particles.size(), 11u);
    for (const ParticleHandle& particle : source->particles) EXPECT_LT(particle->normalisedAge, 1.0f);
  }
  // A track straight in a picture: 100 units at 50 a second, back and forth; halfway back after 3 s.
  {
    QVK_PtclSys_Constructor system;
    auto* picture = Picture(*system.root);
    auto* track = new QVK_PtclSysPhys_Track();
    auto* segment = new QVK_VGeom2D_LineSegment();
    segment->BuildFromTwoPoints(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(100.0f, 0.0f, 0.0f));
    track->SetTrack(DS_SafePtr<QVK_VGeom2D_Curve>(segment));
    picture->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(track);
    auto object = MakeObject(system);
    for (int frame = 1; frame <= 60; ++frame) object->Advance(0.05f * static_cast<float>(frame));
    ASSERT_EQ(track->particles.size(), 1u);
    EXPECT_NEAR(track->particles.front()->position.x, 50.0f, 3.0f);
  }
  // A point group takes its parent's age at every step.
  {
    QVK_PtclSys_Constructor system;
    auto* picture = Picture(*system.root);
    auto object = MakeObject(system);
    ASSERT_EQ(picture->physics->particles.size(), 1u);
    system.root->physics->particles.front()->normalisedAge = 0.7f;
    object->Advance(0.05f);
    EXPECT_FLOAT_EQ(picture->physics->particles.front()->normalisedAge, 0.7f);
  }
}

TEST_F(DrawingNodesTest, TheQuadCentreFollowsThePicturesOrigin) {
  // 4 columns and 2 rows of a 256-pixel-wide picture, origin (8, -4) pixels, size 64: the centre is
  // (4 x 8, 2 x -4) x 64 / 256 = (8, -2); projected, (8, -4) x 64 / 256 = (2, -1).
  QVK_PtclSysNode_Picture picture;
  auto* source = new QVK_ImgFileTex();
  source->columns = 4;
  source->rows = 2;
  source->origin.value = D3DXVECTOR3(8.0f, -4.0f, 0.0f);
  picture.texture.Assign(DS_SafePtr<QVK_TextureSRC>(source));
  picture.texture.images.resize(1);
  picture.texture.images[0].imageWidth = 256;
  picture.texture.images[0].uScale = 0.5f;
  picture.size.value = 64;
  const PictureQuadLayout layout = picture.Layout();
  EXPECT_EQ(layout.centre, D3DXVECTOR3(8.0f, -2.0f, 0.0f));
  EXPECT_EQ(layout.projectedCentre, D3DXVECTOR3(2.0f, -1.0f, 0.0f));
  EXPECT_FLOAT_EQ(layout.du, 0.125f);
  EXPECT_FLOAT_EQ(layout.dv, 0.5f);
  // A picture without width leaves the quad on the particle.
  picture.texture.images[0].imageWidth = 0;
  EXPECT_EQ(picture.Layout().centre, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

TEST_F(DrawingNodesTest, AFragmentShowsItsPieceOfThePicture) {
  QVK_PtclSysNodePic_Explode node;
  node.size.value = 100;
  node.quadAxisY.y = 0.5f;
  ParticleHandle fragment(new QVK_Particle(D3DXVECTOR3(0.25f, -0.1f, 0.0f)));
  fragment->size = 0.2f;
  node.AttachTransforms(fragment);
  EXPECT_NEAR(fragment->textureRect[0], 0.65f, 1e-6f);
  EXPECT_NEAR(fragment->textureRect[1], 0.85f, 1e-6f);
  EXPECT_NEAR(fragment->textureRect[2], 0.3f, 1e-6f);
  EXPECT_NEAR(fragment->textureRect[3], 0.5f, 1e-6f);
  EXPECT_NEAR(fragment->position.x, 25.0f, 1e-5f);
  EXPECT_NEAR(fragment->position.y, -5.0f, 1e-5f);
}

TEST_F(DrawingNodesTest, SegmentListCommands) {
  QVK_PtclSysNode_Line line;
  auto& list = line.segments;
  ASSERT_EQ(list.ItemCount(), 1);
  EXPECT_EQ(list.current, 0);
  EXPECT_EQ(list.ItemName(3), u"Segment 04");
  EXPECT_EQ(list.ItemName(0), u"Segment 01");

  const auto first = list.items[0];
  list.PerformAction(-1, nullptr);  // add after the current one
  list.items[1]->value = 7;
  list.PerformAction(0, nullptr);
  list.PerformAction(-1, nullptr);
  ASSERT_EQ(list.ItemCount(), 3);
  EXPECT_EQ(list.items[0], first);
  EXPECT_EQ(list.items[1]->value, 100u);  // the new one went right after the first
  EXPECT_EQ(list.items[2]->value, 7u);

  list.RemoveItem(7);
  list.RemoveItem(-1);
  EXPECT_EQ(list.ItemCount(), 3);
  list.RemoveItem(1);
  EXPECT_EQ(list.ItemCount(), 2);
  EXPECT_EQ(list.items[1]->value, 7u);

  // A list with no current item appends and makes its first item current.
  list.current = -1;
  list.AddItem();
  EXPECT_EQ(list.ItemCount(), 3);
  EXPECT_EQ(list.current, 0);
}

TEST_F(DrawingNodesTest, LineModesCutAndSlideTheBand) {
  QVK_PtclSysNode_Line line;
  line.segments.items[0]->AppendSegmentRecords(line.records, line.totalLength);
  ASSERT_EQ(line.records.size(), 2u);
  ASSERT_EQ(line.totalLength, 100.0f);
  struct Case {
    int mode;
    float s;
    std::vector<std::pair<float, float>> xv;  // position x and texture v of each record
  };
  const Case cases[] = {
      {0, 0.5f, {{0, 0}, {100, 100}}},   {1, 0.5f, {{0, 0}, {50, 50}}},
      {1, 1.5f, {{50, 50}, {100, 100}}}, {1, 2.5f, {}},
      {2, 0.5f, {{0, 50}, {50, 100}}},   {2, 1.5f, {{50, 0}, {100, 50}}},
      {7, 0.5f, {{0, 0}, {100, 100}}},
  };
  LineSegmentRecords out;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.s);
    line.mode.value = c.mode;
    line.ClipRecords(c.s, out);
    ASSERT_EQ(out.size(), c.xv.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_NEAR(out[i].position.x, c.xv[i].first, 1e-4f) << i;
      EXPECT_NEAR(out[i].v, c.xv[i].second, 1e-4f) << i;
      EXPECT_EQ(out[i].width, 25.0f) << i;
    }
  }
}

TEST_F(DrawingNodesTest, TheTraceSwitchStartsAndStopsTracing) {
  QVK_PtclSys_Constructor system;
  auto* emitter = AddChild(*system.root, new QVK_PtclSysNode_Emitter());
  auto* points = new QVK_PtclSysPhys_ConstPntGroup();
  points->countPerParent.value = 3;
  emitter->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(points);
  auto* trace = AddChild(*emitter, new QVK_PtclSysNode_Trace());
  auto* trails = new TestTraceLine();
  trace->traceLine = DS_SafePtr<QVK_PtclSysPhys_TraceLine>(trails);
  auto* glowing = Picture(*trace);
  glowing->options.glow.enabled.value = 1;
  auto object = MakeObject(system);

  // Off: nothing is counted or traced, and no glow asks for the background.
  object->Advance(0.1f);
  EXPECT_TRUE(object->drawRecords.empty());
  EXPECT_TRUE(trails->stripes.empty());
  EXPECT_EQ(trace->GetGlowPassCount(), 0);
  // Its particles carry the inherited age and nothing else.
  ASSERT_EQ(trace->physics->particles.size(), 3u);
  for (const ParticleHandle& particle : trace->physics->particles) {
    ASSERT_EQ(particle->transforms.size(), 1u);
    EXPECT_NE(dynamic_cast<PtclTr_InheritAge*>(particle->transforms[0].Get()), nullptr);
  }

  // On: the parent node's particles are traced at once.
  trace->enabled.SetValue(1);
  ASSERT_EQ(trails->stripes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(trails->stripes[i].particle, points->particles[i]);
  object->Advance(0.2f);
  EXPECT_EQ(object->drawRecords.size(), 2u);  // the trails and the child
  EXPECT_EQ(trails->stripes[0].points->particles.size(), 1u);

  // Off again: the trails and the node's particles go.
  trace->enabled.SetValue(0);
  EXPECT_TRUE(trails->stripes.empty());
  EXPECT_TRUE(trace->physics->particles.empty());
}

// Without a device no buffer can be made or locked: the bands are not written, and the records must not
// draw the counts they were sized for over buffers that hold nothing of this frame.
TEST_F(DrawingNodesTest, AFailedLockLeavesNothingToDraw) {
  QVK_PtclSys_Constructor system;
  auto* points = new QVK_PtclSysPhys_ConstPntGroup();
  points->countPerParent.value = 3;
  auto* line = AddChild(*system.root, new QVK_PtclSysNode_Line());
  line->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(points);
  auto* trace = AddChild(*system.root, new QVK_PtclSysNode_Trace());
  auto* trails = new TestTraceLine();
  trace->traceLine = DS_SafePtr<QVK_PtclSysPhys_TraceLine>(trails);
  trace->mode.value = 0;  // the simple bands
  trace->enabled.SetValue(1);
  auto object = MakeObject(system);
  for (const float t : {0.1f, 0.2f, 0.3f}) object->Advance(t);
  ASSERT_EQ(object->drawRecords.size(), 2u);
  ASSERT_FALSE(trails->stripes.empty());
  ASSERT_GE(trails->stripes[0].points->particles.size(), 2u);
  for (const DynamicMeshChunk& record : object->drawRecords) EXPECT_EQ(record.primCount, 0);
}

class StripeLineTest : public DrawingNodesTest {
 protected:
  // A fractal-line node under an emitter of one particle at (px, 0) with scale `scale`.
  QVK_PtclSysNode_FractalLine* Build(QVK_PtclSys_Constructor& system, D3DXVECTOR3 scale, float px = 10.0f) {
    auto* emitter = AddChild(*system.root, new QVK_PtclSysNode_Emitter());
    emitter->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(new QVK_PtclSysPhys_ConstPntGroup());
    auto* node = AddChild(*emitter, new QVK_PtclSysNode_FractalLine());
    curves_ = new TestCurves();
    node->linePhysics = DS_SafePtr<QVK_PtclSysPhys_Curves>(curves_);
    object_ = MakeObject(system);
    QVK_Particle& particle = *node->physics->particles.front();
    particle.position = D3DXVECTOR3(px, 0.0f, 0.0f);
    particle.SetFlag(QVK_Particle::kKeepScale);
    particle.scaleVector = scale;
    return node;
  }
  std::vector<float> Xs(const QVK_PtclSysNode_FractalLine& node) {
    std::vector<float> xs;
    if (node.lineCount == 1) {
      for (const auto& vertex : node.lines[0].vertices) xs.push_back(vertex.position.x);
    }
    return xs;
  }

  TestCurves* curves_ = nullptr;
  std::unique_ptr<QVK_PtclSys_Obj> object_;
};

TEST_F(StripeLineTest, StraightLinesAreScaledByTheSizeAndStretchedByTheParticle) {
  QVK_PtclSys_Constructor system;
  auto* node = Build(system, {2.0f, 3.0f, 1.0f});
  node->RebuildLines();
  // Size 100, stretched by scale x 2: points at x = 10 + 200 i / 3.
  const std::vector<float> xs = Xs(*node);
  ASSERT_EQ(xs.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(xs[i], 10.0f + 200.0f * static_cast<float>(i) / 3.0f, 1e-3f);
  // Widths follow the particle's scale y.
  EXPECT_FLOAT_EQ(node->lines[0].vertices[0].width, 12.0f);
}

TEST_F(StripeLineTest, ClipMode1ShowsTheLineUpToTheParticlesScale) {
  QVK_PtclSys_Constructor system;
  auto* node = Build(system, {0.5f, 1.0f, 1.0f});
  node->clipMode.value = 1;
  node->RebuildLines();
  const std::vector<float> xs = Xs(*node);
  ASSERT_EQ(xs.size(), 3u);  // 0, 1/3, and the cut at 1/2
  EXPECT_NEAR(xs[0], 10.0f, 1e-4f);
  EXPECT_NEAR(xs[1], 10.0f + 100.0f / 3.0f, 1e-3f);
  EXPECT_NEAR(xs[2], 60.0f, 1e-4f);

  // Every point below the visible range (from 2 on): an empty line.
  node->physics->particles.front()->scaleVector.x = 3.0f;
  node->RebuildLines();
  EXPECT_TRUE(Xs(*node).empty());
}

TEST_F(StripeLineTest, WithoutAParentShapeLinesStayStraightWhateverTheMapMode) {
  QVK_PtclSys_Constructor system;
  auto* node = Build(system, {1.0f, 1.0f, 1.0f});
  node->mapMode.value = 1;
  node->RebuildLines();
  const std::vector<float> xs = Xs(*node);
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_NEAR(xs[3], 110.0f, 1e-3f);
  for (const auto& vertex : node->lines[0].vertices) EXPECT_NEAR(vertex.position.y, 0.0f, 1e-4f);
}

TEST_F(StripeLineTest, LinesDieWithTheirParticles) {
  QVK_PtclSys_Constructor system;
  auto* node = Build(system, {1.0f, 1.0f, 1.0f});
  ASSERT_EQ(curves_->stripes.size(), 1u);
  node->parent->Reset();
  object_->Advance(0.1f);
  EXPECT_TRUE(curves_->stripes.empty());
  EXPECT_EQ(node->lineCount, 0u);
}

TEST(NodeOptionsTest, TechniquesAndCounts) {
  QVK_PtclSysOption_RadialGlow radial;
  const std::pair<int, const char*> radialCases[] = {
      {0, "BlendNormal_AlphaPM"}, {1, "BlendSum"}, {2, "BlendNormal_AlphaPM"}, {-1, "BlendNormal_AlphaPM"}};
  for (const auto& [additive, technique] : radialCases) {
    radial.additive.value = additive;
    EXPECT_STREQ(radial.Technique(), technique) << additive;
  }

  QVK_PtclSysOption_Glow glow;
  EXPECT_FALSE(glow.CountsForBackground());  // off by default
  glow.enabled.value = 1;
  const struct {
    int mode;
    bool layer;
    const char* technique;
    bool counts;
  } glowCases[] = {
      {0, true, "DrawGlowNormal", false},    {1, true, "DrawGlowScreen", true},
      {2, true, "DrawGlowColorDodge", true}, {3, true, "DrawGlowLinearDodge", true},
      {2, false, "DrawGlowNormal", true},    {4, true, "DrawGlowNormal", true},
      {-1, true, "DrawGlowNormal", false},
  };
  for (const auto& c : glowCases) {
    glow.blendMode.value = c.mode;
    EXPECT_STREQ(glow.Technique(c.layer), c.technique) << c.mode << " " << c.layer;
    EXPECT_EQ(glow.CountsForBackground(), c.counts) << c.mode;
  }
}

TEST(NodeOptionsTest, DefaultShadowFallsTenUnitsDownRight) {
  QVK_PtclSysOption_Shadow shadow;
  const D3DXVECTOR3 offset = shadow.Offset();
  EXPECT_NEAR(offset.x, 7.0710678f, 1e-4f);
  EXPECT_NEAR(offset.y, 7.0710678f, 1e-4f);
  EXPECT_FLOAT_EQ(shadow.amount.result, 0.5f);
  EXPECT_EQ(shadow.colour.value, 0u);
  // A jitter of 50 percent halves the distance (its factor at weight 0).
  shadow.distance.jitter.SetValue(50);
  EXPECT_NEAR(shadow.Offset().x, 3.5355339f, 1e-4f);
}

}  // namespace
