/*
 * Builds small node trees on the stack and checks how UpdateWorld turns local matrices into world
 * matrices: a node's controller, if it has one, first writes world from local, then the parent's
 * world is multiplied in, and the children follow. A test controller logs its calls and counts its
 * destructions, which also shows that copied nodes share one controller.
 */
#include "core/transform_node.h"

#include <gtest/gtest.h>

#include <string>

namespace {

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

// Writes world = local x scale and records the order in which nodes were visited.
class ScalingController : public DS_AnimationBase {
 public:
  ScalingController(std::string* log, char name, int* destroyed) : log_(log), name_(name), destroyed_(destroyed) {}
  // The count lives outside the controller, so a test can still read it once the last owner is
  // gone; the log and the counter must outlive the nodes holding this controller.
  ~ScalingController() override { ++*destroyed_; }
  void Update(TransformNode& node) override {
    *log_ += name_;
    D3DXMATRIX s;
    D3DXMatrixScaling(&s, 2, 2, 2);
    // Vectors multiply from the left, so the scale acts after the local move: left's (0, 1, 0)
    // becomes (0, 2, 0) before the parent's world is applied.
    node.world = node.local * s;
  }

 private:
  std::string* log_;
  char name_;
  int* destroyed_;
};

TEST(TransformNode, StartsAsIdentityWithFlagOne) {
  const TransformNode node;
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  EXPECT_EQ(node.world, id);
  EXPECT_EQ(node.local, id);
  EXPECT_EQ(node.flag, 1);
  EXPECT_EQ(node.boundingRadius, 0.0f);
  EXPECT_EQ(node.controller, nullptr);
  EXPECT_TRUE(node.children.empty());
}

TEST(TransformNode, UpdateWorldComposesDownThreeLevelsInChildOrder) {
  std::string log;
  int destroyed = 0;
  TransformNode root, left, right, leaf;
  root.local = Translation(1, 0, 0);
  left.local = Translation(0, 1, 0);
  left.controller = std::make_shared<ScalingController>(&log, 'L', &destroyed);
  right.local = Translation(0, 0, 1);
  right.controller = std::make_shared<ScalingController>(&log, 'R', &destroyed);
  leaf.local = Translation(0, 0, 3);
  leaf.controller = std::make_shared<ScalingController>(&log, 'F', &destroyed);
  root.children = {&left, &right};
  left.children = {&leaf};

  const D3DXMATRIX parent = Translation(0, 0, 10);
  root.UpdateWorld(&parent);
  EXPECT_EQ(log, "LFR") << "depth first, children in list order";

  const D3DXVECTOR3 origin(0, 0, 0);
  D3DXVECTOR3 p;
  EXPECT_EQ(*D3DXVec3TransformCoord(&p, &origin, &root.world), D3DXVECTOR3(1, 0, 10));
  // left: (T(0,1,0) x S2) x root.world
  EXPECT_EQ(*D3DXVec3TransformCoord(&p, &origin, &left.world), D3DXVECTOR3(1, 2, 10));
  // leaf: (T(0,0,3) x S2) x left.world: (0, 0, 6) scaled again by left's 2, then moved.
  EXPECT_EQ(*D3DXVec3TransformCoord(&p, &origin, &leaf.world), D3DXVECTOR3(1, 2, 22));
  // right: (0, 0, 1) doubled to (0, 0, 2), then moved by root.world's (1, 0, 10); the scale of its
  // sibling left plays no part.
  EXPECT_EQ(*D3DXVec3TransformCoord(&p, &origin, &right.world), D3DXVECTOR3(1, 0, 12));

  // Without a parent the root's world is its local matrix (a stale world is overwritten).
  root.world = Translation(9, 9, 9);
  root.children.clear();
  root.UpdateWorld();
  EXPECT_EQ(root.world, root.local);
}

TEST(TransformNode, CopiesShareTheControllerAndFreeItOnce) {
  std::string log;
  int destroyed = 0;
  {
    // On the heap, so that the original can be destroyed while its copy lives on.
    auto original = std::make_unique<TransformNode>();
    original->controller = std::make_shared<ScalingController>(&log, 'C', &destroyed);
    TransformNode copy = *original;
    EXPECT_EQ(copy.controller, original->controller);
    original.reset();
    EXPECT_EQ(destroyed, 0) << "the copy still uses the controller";
    copy.UpdateWorld();
    EXPECT_EQ(log, "C");
  }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
