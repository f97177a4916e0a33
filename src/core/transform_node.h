#pragma once
// A node of a transform hierarchy: the first part of the drawable records (mesh nodes and parts,
// draw records). World matrices flow from parent to children; an optional controller computes the
// node's own matrix each frame in place of its local matrix.
#include <cstdint>
#include <list>
#include <memory>

#include "platform/math/d3dx_math.h"

struct TransformNode;

// The controller interface of transform nodes (animation controllers derive from it).
class DS_AnimationBase {
 public:
  virtual ~DS_AnimationBase() = default;
  // Writes node.world for the current frame from node.local and the controller's own state.
  virtual void Update(TransformNode& node) = 0;
};

struct TransformNode {
  D3DXMATRIX world = Identity();
  D3DXMATRIX local = Identity();
  // Bounding sphere, kept for the owners (the node's own operations never read it).
  float boundingRadius = 0.0f;
  D3DXVECTOR3 boundingCenter{0.0f, 0.0f, 0.0f};
  // Owned by the node. A copy of the node shares it, and it is destroyed with the last node that
  // holds it (a copied node must not delete its original's controller).
  std::shared_ptr<DS_AnimationBase> controller;
  int32_t flag = 1;
  // Child nodes, not owned.
  std::list<TransformNode*> children;

  // world = (controller's matrix, else local) x parent when a parent is given; then every child in
  // list order with this node's world matrix as its parent.
  void UpdateWorld(const D3DXMATRIX* parent = nullptr);

 private:
  static D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }
};
