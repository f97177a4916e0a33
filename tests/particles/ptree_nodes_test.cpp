// The particle tree's nodes: the root's clock, reset and clones, the particle flow from stems to
// leaves, the leaf's sprite corners, stretch, texture coordinates, opacity and techniques, the trace
// node's trails, and the curve node's ribbons and profiles.
#include <cmath>

#include "core/math_helpers.h"
#include "particles/trees/curve_node.h"
#include "particles/trees/leaf.h"
#include "particles/trees/tree_node.h"
#include "ptree_fixture.h"

namespace {

using namespace ptree_testing;

class ParticleTreeNodes : public PtreeTest {};

// A new node of kind N in a tree handle, with a plain pointer to it.
template <class N>
std::pair<TreeNodeHandle, N*> MakeNode() {
  N* node = new N();
  return {TreeNodeHandle(node), node};
}

// A leaf whose point geometry gives every parent one full-size companion.
std::pair<TreeNodeHandle, QVK_PSTree_Leaf*> CompanionLeaf() {
  auto leaf = MakeNode<QVK_PSTree_Leaf>();
  leaf.second->geometry = DS_SafePtr<QVK_PtclSys_Geometry>(Visible<QVK_PSGeometry_Point>().release());
  leaf.second->size.value = 10;
  return leaf;
}

// A stem that emits `count` particles a second from each parent, with `child` below it.
TreeNodeHandle EmittingStem(unsigned int count, const TreeNodeHandle& child) {
  auto stem = MakeNode<QVK_PSTree_Stem>();
  auto emitter = Visible<QVK_PSGeomEmit_Sector>();
  emitter->count.value = count;
  emitter->lifetime.value = 100.0f;
  stem.second->geometry = DS_SafePtr<QVK_PtclSys_Geometry>(emitter.release());
  stem.second->children.value.push_back(child);
  return stem.first;
}

TEST_F(ParticleTreeNodes, RootClock) {
  const struct {
    unsigned int speed;
    std::vector<float> times, steps;
  } cases[] = {
      // The first step that is not 0 only starts the clock.
      {100, {0.0f, 0.05f, 0.1f, 0.15f}, {0.0f, 0.0f, 0.05f, 0.05f}},
      // A gap of a second advances by 0.2 s times the speed.
      {50, {0.0f, 0.05f, 1.05f}, {0.0f, 0.0f, 0.1f}},
      // Speed 0 never starts the clock.
      {0, {0.0f, 0.05f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      // The clock starts at time 0; time going back gives no step.
      {100, {0.5f, 0.6f, 0.2f, 0.3f}, {0.0f, 0.1f, 0.0f, 0.1f}},
  };
  for (const auto& c : cases) {
    QVK_PSTree_Root root;
    root.speed.SetValue(c.speed);
    for (size_t i = 0; i < c.times.size(); ++i) EXPECT_NEAR(root.Tick(c.times[i]), c.steps[i], 1e-6f) << i;
    if (c.speed == 0) {
      EXPECT_EQ(root.elapsed, 0.0f);
    }
  }
}

TEST_F(ParticleTreeNodes, ParticlesFlowFromStemsToLeaves) {
  QVK_PSTree_Root stored;
  stored.position.Assign(D3DXVECTOR3(200.0f, 100.0f, 0.0f));
  const auto [leafHandle, leaf] = CompanionLeaf();
  stored.children.value.push_back(EmittingStem(16, leafHandle));
  std::unique_ptr<DS_ABObj> object = stored.CreateRenderObj();
  auto& mesh = static_cast<QVK_PtclSys_Mesh&>(*object);
  QVK_PSTree_Root& root = *mesh.root;
  const QVK_PSTree_Node& stem = *root.children.value[0];
  // The first frames start the clock: nothing is emitted and the root particle does not age.
  mesh.Advance(0.0f);
  mesh.Advance(0.0625f);
  EXPECT_EQ(root.rootParticle->age, 0.0f);
  EXPECT_TRUE(stem.Particles().empty());
  EXPECT_EQ(mesh.records.size(), 1u);
  for (int frame = 2; frame <= 9; ++frame) mesh.Advance(0.0625f * static_cast<float>(frame));
  EXPECT_EQ(root.rootParticle->age, 0.5f);
  // Every stem particle was handed to the leaf at once and has its companion there.
  EXPECT_EQ(stem.Particles().size(), 8u);
  ASSERT_EQ(leaf->Particles().size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(leaf->Particles()[i]->parent, stem.Particles()[i]);
  // The root particle carries the root's values.
  root.size.SetValue(50);
  root.translucency.SetValue(25);
  mesh.Advance(0.6f);
  EXPECT_FLOAT_EQ(root.rootParticle->opacity, 0.75f);
  const D3DXMATRIX expected = ScalingAboutPoint(D3DXVECTOR3(200.0f, 100.0f, 0.0f), 0.5f, 0.5f, 0.5f);
  EXPECT_TRUE(root.rootParticle->scale == expected);

  // A second render object of the stored root shares the nodes and the root particle.
  std::unique_ptr<DS_ABObj> second = stored.CreateRenderObj();
  QVK_PSTree_Root& other = *static_cast<QVK_PtclSys_Mesh&>(*second).root;
  EXPECT_EQ(other.children.value[0].Get(), root.children.value[0].Get());
  EXPECT_EQ(other.rootParticle.Get(), root.rootParticle.Get());
  EXPECT_EQ(root.GetKind(), 8);
  EXPECT_EQ(QVK_PtclSysPreset().GetKind(), 3);
}

TEST_F(ParticleTreeNodes, ResetFlagDecidesWhetherARestartEmptiesTheTree) {
  for (const int flag : {0, 1}) {
    QVK_PSTree_Root stored;
    stored.resetFlag.value = flag;
    const auto [leafHandle, leaf] = CompanionLeaf();
    stored.children.value.push_back(EmittingStem(10, leafHandle));
    std::unique_ptr<DS_ABObj> object = stored.CreateRenderObj();
    auto& mesh = static_cast<QVK_PtclSys_Mesh&>(*object);
    for (int frame = 0; frame <= 10; ++frame) mesh.Advance(0.05f * static_cast<float>(frame));
    const QVK_PSTree_Node& stem = *mesh.root->children.value[0];
    const ParticleVector before = stem.Particles();
    ASSERT_FALSE(before.empty());
    mesh.root->Reset();
    if (flag == 0) {
      EXPECT_EQ(stem.Particles(), before);
      EXPECT_GT(mesh.root->rootParticle->age, 0.0f);
    } else {
      EXPECT_TRUE(stem.Particles().empty());
      EXPECT_TRUE(leaf->Particles().empty());
      EXPECT_EQ(mesh.root->rootParticle->age, 0.0f);
    }
  }
}

TEST_F(ParticleTreeNodes, InactiveObjectsAskForNoGlowPass) {
  QVK_PSTree_Root stored;
  const auto [leafHandle, leaf] = CompanionLeaf();
  leaf->drawMode.value = 2;
  stored.children.value.push_back(EmittingStem(10, leafHandle));
  std::unique_ptr<DS_ABObj> object = stored.CreateRenderObj();
  EXPECT_EQ(object->NeedsBackground(), 1);
  object->SetActive(0);
  EXPECT_EQ(object->NeedsBackground(), 0);
}

// A particle at `at` stepped once, with a colour, for the sprite writer.
ParticleHandle Sprite(D3DXVECTOR3 at) {
  ParticleHandle p(new QVK_Particle(at));
  p->Update(0.0f);
  p->colour = D3DXVECTOR3(255.0f, 128.0f, 0.0f);
  return p;
}

struct Box {
  float left, top, right, bottom;
};

Box BoxOf(const ParticleVertex24* v) {
  Box b{v[0].x, v[0].y, v[0].x, v[0].y};
  for (int i = 1; i < 4; ++i) {
    b.left = std::min(b.left, v[i].x);
    b.right = std::max(b.right, v[i].x);
    b.top = std::min(b.top, v[i].y);
    b.bottom = std::max(b.bottom, v[i].y);
  }
  return b;
}

TEST_F(ParticleTreeNodes, LeafSpriteCorners) {
  const struct {
    unsigned int pivotX, pivotY, stretch, direction;
    Box box;
  } cases[] = {
      {50, 50, 100, 0, {90.0f, 90.0f, 110.0f, 110.0f}},    // centred
      {0, 0, 100, 0, {100.0f, 100.0f, 120.0f, 120.0f}},    // at the image's left top corner
      {100, 100, 100, 0, {80.0f, 80.0f, 100.0f, 100.0f}},  // at its right bottom corner
      {50, 50, 200, 0, {80.0f, 90.0f, 120.0f, 110.0f}},    // twice as wide along x
      {50, 50, 200, 90, {90.0f, 80.0f, 110.0f, 120.0f}},   // twice as tall along y
  };
  for (const auto& c : cases) {
    QVK_PSTree_Leaf leaf;
    leaf.size.value = 20;
    leaf.pivotX.SetValue(c.pivotX);
    leaf.pivotY.SetValue(c.pivotY);
    leaf.stretch.value.SetValue(c.stretch);
    leaf.stretchDirection.SetValue(c.direction);
    ParticleVertex24 v[4];
    leaf.WriteSprites({Sprite(D3DXVECTOR3(100.0f, 100.0f, 0.0f))}, v);
    const Box b = BoxOf(v);
    EXPECT_NEAR(b.left, c.box.left, 1e-3f) << c.pivotX << " " << c.stretch << " " << c.direction;
    EXPECT_NEAR(b.top, c.box.top, 1e-3f) << c.pivotX << " " << c.stretch << " " << c.direction;
    EXPECT_NEAR(b.right, c.box.right, 1e-3f) << c.pivotX << " " << c.stretch << " " << c.direction;
    EXPECT_NEAR(b.bottom, c.box.bottom, 1e-3f) << c.pivotX << " " << c.stretch << " " << c.direction;
    // The first corner is the left bottom one.
    EXPECT_NEAR(v[0].x, b.left, 1e-3f);
    EXPECT_NEAR(v[0].y, b.bottom, 1e-3f);
    EXPECT_EQ(v[0].color, 0xFFFF8000u);
  }
}

TEST_F(ParticleTreeNodes, LeafTextureCoordinatesFlipInTheAtlasCell) {
  const struct {
    int flipH, flipV;
    float u0, v0, u3, v3;  // first and last corner, in a cell of a 4 x 2 atlas at (0.25, 0.5)
  } cases[] = {
      {0, 0, 0.25f, 1.0f, 0.5f, 0.5f},
      {1, 0, 0.5f, 1.0f, 0.25f, 0.5f},
      {0, 1, 0.25f, 0.5f, 0.5f, 1.0f},
      {1, 1, 0.5f, 0.5f, 0.25f, 1.0f},  // turned by 180 degrees
  };
  for (const auto& c : cases) {
    QVK_PSTree_Leaf leaf;
    leaf.size.value = 20;
    leaf.flipHorizontal.value = c.flipH;
    leaf.flipVertical.value = c.flipV;
    ParticleHandle p = Sprite(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    const float cell[4] = {0.25f, 0.5f, 0.25f, 0.5f};
    std::copy(cell, cell + 4, p->atlasCell);
    ParticleVertex24 v[4];
    leaf.WriteSprites({p}, v);
    EXPECT_FLOAT_EQ(v[0].u, c.u0);
    EXPECT_FLOAT_EQ(v[0].v, c.v0);
    EXPECT_FLOAT_EQ(v[3].u, c.u3);
    EXPECT_FLOAT_EQ(v[3].v, c.v3);
  }
}

TEST_F(ParticleTreeNodes, LeafStretchJitterAndOpacity) {
  QVK_PSTree_Leaf leaf;
  leaf.size.value = 10;
  leaf.stretch.jitter.SetValue(100);
  leaf.colours.opacity.SetValue(0);
  ParticleHandle parent = Sprite(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  ParticleHandle p(new QVK_Particle());
  p->parent = parent;
  p->Reset();
  p->Update(0.0f);
  p->opacity = 3.0f;
  float widest = 0.0f, narrowest = 100.0f;
  for (int frame = 0; frame < 200; ++frame) {
    ParticleVertex24 v[4];
    leaf.WriteSprites({p}, v);
    const Box b = BoxOf(v);
    widest = std::max(widest, b.right - b.left);
    narrowest = std::min(narrowest, b.right - b.left);
    // A chain multiplying the opacity above 1 draws the full byte, never more.
    EXPECT_EQ(v[0].color >> 24, 255u);
  }
  // Drawn anew each frame between 0 and the stretch value.
  EXPECT_LE(widest, 10.0f + 1e-3f);
  EXPECT_GT(widest, 9.0f);
  EXPECT_LT(narrowest, 1.0f);
  // An opacity swung below 0 is transparent.
  p->opacity = -0.5f;
  ParticleVertex24 v[4];
  leaf.WriteSprites({p}, v);
  EXPECT_EQ(v[0].color >> 24, 0u);
}

TEST_F(ParticleTreeNodes, LeafTechniques) {
  const struct {
    int blend;
    bool premultiplied;
    const char* technique;
  } cases[] = {{0, false, "BlendNormal"},
               {0, true, "BlendNormal_AlphaPM"},
               {1, false, "BlendSum"},
               {1, true, "BlendSum"},
               {7, false, "BlendNormal"}};
  for (const auto& c : cases) {
    QVK_PSTree_Leaf leaf;
    leaf.blendMode.value = c.blend;
    auto* source = new QVK_ImgFileTex();
    source->premultiplied = c.premultiplied;
    leaf.texture.SetValue(DS_SafePtr<QVK_TextureSRC>(source));
    EXPECT_STREQ(leaf.BlendTechnique(), c.technique) << c.blend << " " << c.premultiplied;
  }
  QVK_PSTree_Leaf leaf;
  for (const int mode : {0, 1, 2}) {
    leaf.drawMode.value = mode;
    EXPECT_EQ(leaf.GetGlowPassCount(), mode == 2 ? 1 : 0);
  }
}

TEST_F(ParticleTreeNodes, TraceNodeDrawsARibbonPerTrail) {
  QVK_PSTree_Trace trace;
  trace.size.value = 4;
  trace.pointLifetime.value = 10.0f;
  ParticleHandle moving = Sprite(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  ParticleHandle still = Sprite(D3DXVECTOR3(0.0f, 50.0f, 0.0f));
  moving->velocity = D3DXVECTOR3(20.0f, 0.0f, 0.0f);
  const ParticleVector parents = {moving, still};
  trace.ReceiveParticles(parents);
  for (int frame = 1; frame <= 6; ++frame) {
    moving->position.x = 2.0f * static_cast<float>(frame);
    moving->Update(0.0f);
    trace.Advance(0.1f, parents);
  }
  // The moving parent: the head follows it until it is 5 units from the point before, which then
  // stays; the still one: two points.
  ASSERT_EQ(trace.trails.size(), 2u);
  const ParticleVector& trail = trace.trails[moving];
  std::vector<float> xs;
  for (const ParticleHandle& p : trail) xs.push_back(p->position.x);
  EXPECT_EQ(xs, (std::vector<float>{0.0f, 4.0f, 8.0f, 12.0f}));
  EXPECT_EQ(trace.trails[still].size(), 2u);
  ASSERT_EQ(trace.TrailQuads(), 3 + 1);
  std::vector<ParticleVertex24> v(static_cast<size_t>(4 * trace.TrailQuads()));
  trace.WriteTrails(v.data());
  // Along the moving trail v grows by each point's distance over size x aspect (4 x 1), from 0.
  const size_t first = trace.trails.begin()->first == moving ? 0 : 1;
  const float expected[] = {1.0f, 2.0f, 3.0f};
  for (size_t q = 0; q < 3; ++q) {
    EXPECT_NEAR(v[4 * (first + q) + 0].v, expected[q], 1e-4f) << q;
    EXPECT_NEAR(v[4 * (first + q) + 1].v, q == 0 ? 0.0f : expected[q - 1], 1e-4f) << q;
    EXPECT_FLOAT_EQ(v[4 * (first + q) + 0].u, 1.0f);
    EXPECT_FLOAT_EQ(v[4 * (first + q) + 2].u, 0.0f);
  }

  // A dead parent's trail draws until its last point dies, then goes; a lifetime of 0 leaves no point.
  moving->SetFlag(QVK_Particle::kDead);
  trace.Advance(5.0f, {still});
  EXPECT_EQ(trace.trails.size(), 2u);
  trace.Advance(5.0f, {still});
  EXPECT_EQ(trace.trails.count(moving), 0u);
  trace.pointLifetime.value = 0.0f;
  trace.ClearParticles();
  trace.Advance(0.1f, {still});
  EXPECT_EQ(trace.TrailQuads(), 0);
}

// A curve node whose physics holds one straight line of `points` through `positions`.
struct CurveFixture {
  explicit CurveFixture(const std::vector<D3DXVECTOR3>& positions) {
    auto* line = new QVK_PtclSysPhys_LineCurv();
    node.physics = DS_SafePtr<QVK_PtclSys_Physics>(line);
    node.width.value = 10;
    node.middleLength.value = 1;
    node.pivotX.SetValue(0);
    curve = Sprite(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    auto points = DS_SafePtr<QVK_PtclSysPhys_Points>(new QVK_PtclSysPhys_Points());
    for (const D3DXVECTOR3& p : positions) points->particles.push_back(Sprite(p));
    line->AppendStripe(curve, points);
  }

  // Writes the ribbons; the vertex and triangle counts.
  std::pair<int64_t, int64_t> Write() {
    vertices.assign(4 * 64, ParticleVertex24{});
    indices.assign(3 * 5 * 64, 0);
    int64_t vertexCount = 0, triangleCount = 0;
    node.WriteCurves(vertices.data(), static_cast<int64_t>(vertices.size()),
                     IndexArray{indices.data(), static_cast<uint32_t>(indices.size())}, vertexCount,
                     triangleCount);
    return {vertexCount, triangleCount};
  }

  QVK_PSTree_Curve node;
  ParticleHandle curve;
  std::vector<ParticleVertex24> vertices;
  std::vector<uint32_t> indices;
};

TEST_F(ParticleTreeNodes, CurveRibbonCounts) {
  const struct {
    size_t points;
    int64_t vertices, triangles;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 8, 5}, {5, 20, 20}};
  for (const auto& c : cases) {
    std::vector<D3DXVECTOR3> positions;
    for (size_t i = 0; i < c.points; ++i) positions.emplace_back(0.25f * static_cast<float>(i), 0.0f, 0.0f);
    CurveFixture f(positions);
    EXPECT_EQ(f.Write(), std::make_pair(c.vertices, c.triangles)) << c.points;
    for (int64_t t = 0; t < 3 * c.triangles; ++t) EXPECT_LT(f.indices[static_cast<size_t>(t)], c.vertices);
  }
}

// Points that repeat give segments of no length: the ribbon keeps the last direction it had (across +x when
// it had none), so every corner stays finite and every point still gets its four vertices.
TEST_F(ParticleTreeNodes, RibbonsOverSegmentsOfNoLengthStayFinite) {
  const std::vector<std::vector<D3DXVECTOR3>> lines = {
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.0f}},
      {{0.3f, 0.3f, 0.0f}, {0.3f, 0.3f, 0.0f}, {0.3f, 0.3f, 0.0f}},
  };
  for (const auto& line : lines) {
    CurveFixture f(line);
    const auto [vertices, triangles] = f.Write();
    EXPECT_EQ(vertices, static_cast<int64_t>(4 * line.size())) << line.size();
    EXPECT_EQ(triangles, static_cast<int64_t>(5 * (line.size() - 1))) << line.size();
    for (int64_t v = 0; v < vertices; ++v) {
      const ParticleVertex24& vertex = f.vertices[static_cast<size_t>(v)];
      EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.u) &&
                  std::isfinite(vertex.v))
          << v;
    }
  }
  // All in one place: the half widths lie across +x, along y.
  CurveFixture still({{0.3f, 0.3f, 0.0f}, {0.3f, 0.3f, 0.0f}});
  still.Write();
  EXPECT_NEAR(std::fabs(still.vertices[0].y - still.vertices[1].y), 5.0f, 1e-4f);
  EXPECT_NEAR(still.vertices[0].x, still.vertices[1].x, 1e-4f);
}

TEST_F(ParticleTreeNodes, StraightRibbonsAreOffsetsAndTurnsFlipTheirSides) {
  CurveFixture straight({{0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
  straight.Write();
  // Every point: the mitre corner and the two normal corners at the half width on either side.
  for (int point = 0; point < 3; ++point) {
    const ParticleVertex24* v = &straight.vertices[static_cast<size_t>(4 * point)];
    EXPECT_NEAR(v[0].y - v[1].y, 5.0f, 1e-4f);
    EXPECT_NEAR(v[2].y - v[1].y, -5.0f, 1e-4f);
    EXPECT_NEAR(v[3].y - v[1].y, -5.0f, 1e-4f);
  }
  // A turn to the other side flips the middle point: its texture u runs the other way.
  CurveFixture left({{0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.0f}});
  CurveFixture right({{0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {1.0f, -0.5f, 0.0f}});
  left.Write();
  right.Write();
  EXPECT_NE(left.vertices[4].u, right.vertices[4].u);
  // The mitre lies on the inner side of the turn in both.
  EXPECT_GT(left.vertices[4].y, left.vertices[5].y);
  EXPECT_LT(right.vertices[4].y, right.vertices[5].y);
}

TEST_F(ParticleTreeNodes, CurveVisibleRange) {
  CurveFixture f(
      {{0.0f, 0.0f, 0.0f}, {0.25f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {0.75f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
  f.curve->lineBlock[2] = 0.5f;
  f.curve->lineBlock[3] = 1.0f;
  const auto [vertices, triangles] = f.Write();
  // Only the second half: three points from exactly half way.
  EXPECT_EQ(vertices, 12);
  EXPECT_EQ(triangles, 10);
  EXPECT_NEAR(f.vertices[1].x, 0.5f, 1e-5f);
  // A range inside one segment: both ends interpolated, one segment drawn.
  f.curve->lineBlock[2] = 0.3f;
  f.curve->lineBlock[3] = 0.6f;
  const auto [cutVertices, cutTriangles] = f.Write();
  EXPECT_EQ(cutVertices, 8);
  EXPECT_EQ(cutTriangles, 5);
  EXPECT_NEAR(f.vertices[1].x, 0.3f, 1e-5f);
  EXPECT_NEAR(f.vertices[5].x, 0.6f, 1e-5f);
}

// A line graph through two points.
DS_SafePtr<QVK_VGraph> Ramp(float from, float to) {
  DS_SafePtr<QVK_VGraph> graph(new QVK_VGraph_Line());
  graph->SetGraphPoints({{0.0f, from}, {1.0f, to}});
  return graph;
}

TEST_F(ParticleTreeNodes, ProfileAt) {
  const struct {
    unsigned int start, middle, end;
    float scale, s, factor;
  } cases[] = {
      {10, 20, 10, 1.0f, 0.125f, 0.75f},  // half way into the start section: its ramp 0.5 .. 1
      {10, 20, 10, 1.0f, 0.5f, 0.5f},     // the middle of the middle section: its ramp 0 .. 1
      {10, 20, 10, 1.0f, 0.875f, 0.5f},   // half way down the end section: its ramp 1 .. 0
      {0, 20, 10, 1.0f, 0.0f, 0.0f},      // no start section: the middle graph at once
      {10, 0, 10, 0.5f, 0.5f, 0.375f},    // sections overlapping: start 0.75 times end 0.5
      {0, 0, 0, 1.0f, 0.5f, 1.0f},        // no sections at all
      {10, 20, 0, 1.0f, 1.2f, 1.0f},      // past an end section of no length
  };
  for (const auto& c : cases) {
    QVK_PSTree_Curve node;
    node.startLength.value = c.start;
    node.middleLength.value = c.middle;
    node.endLength.value = c.end;
    ProfileGraphs graphs;
    graphs.start.SetGraph(Ramp(0.5f, 1.0f));
    graphs.middle.SetGraph(Ramp(0.0f, 1.0f));
    graphs.end.SetGraph(Ramp(1.0f, 0.0f));
    QVK_Particle curve;
    curve.Reset();
    curve.lineBlock[1] = c.scale;
    EXPECT_NEAR(node.ProfileAt(c.s, curve, graphs), c.factor, 1e-5f)
        << c.start << " " << c.middle << " " << c.end << " " << c.s;
  }
  // Constant graphs give the full width everywhere.
  QVK_PSTree_Curve node;
  node.startLength.value = 5;
  node.middleLength.value = 5;
  QVK_Particle curve;
  curve.Reset();
  for (const float s : {0.0f, 0.3f, 0.7f, 1.0f}) EXPECT_EQ(node.ProfileAt(s, curve, node.widthProfile), 1.0f);
}

TEST_F(ParticleTreeNodes, CurvesComeFromStemsAndRestartWithNewShapes) {
  QVK_PSTree_Root stored;
  const auto [curveHandle, curve] = MakeNode<QVK_PSTree_Curve>();
  curve->geometry = DS_SafePtr<QVK_PtclSys_Geometry>(Visible<QVK_PSGeometry_Point>().release());
  stored.children.value.push_back(curveHandle);
  const auto [belowHandle, below] = MakeNode<QVK_PSTree_Curve>();
  stored.children.value.push_back(EmittingStem(16, belowHandle));
  std::unique_ptr<DS_ABObj> object = stored.CreateRenderObj();
  auto& mesh = static_cast<QVK_PtclSys_Mesh&>(*object);
  for (int frame = 0; frame <= 5; ++frame) mesh.Advance(0.0625f * static_cast<float>(frame));
  // Directly below the root no curve is made; below the stem one per stem particle.
  EXPECT_TRUE(curve->Curves()->stripes.empty());
  ASSERT_EQ(below->Curves()->stripes.size(), 4u);
  std::vector<D3DXVECTOR3> colours;
  std::vector<const QVK_PtclSysPhys_Points*> shapes;
  for (const StripePair& stripe : below->Curves()->stripes) {
    colours.push_back(stripe.particle->colour);
    shapes.push_back(stripe.points.Get());
  }
  below->Restart();
  ASSERT_EQ(below->Curves()->stripes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(below->Curves()->stripes[i].particle->colour, colours[i]);
    EXPECT_NE(below->Curves()->stripes[i].points.Get(), shapes[i]);
  }
}

}  // namespace
