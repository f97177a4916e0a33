/*
 * Refreshes world matrices depth first; a node's must be final before its children use it.
 */
#include "core/transform_node.h"

void TransformNode::UpdateWorld(const D3DXMATRIX* parent) {
  if (controller)
    controller->Update(*this);
  else
    world = local;
  if (parent) D3DXMatrixMultiply(&world, &world, parent);
  for (TransformNode* child : children) child->UpdateWorld(&world);
}
