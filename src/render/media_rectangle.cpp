/*
 * Tests a window point by moving the point, not the edges, through two matrices, and reads the six
 * stored integers straight into the parameters' values.
 */
#include "render/media_rectangle.h"

#include "core/archive.h"
#include "render/render_context.h"

bool MediaRectangle::HitTest(float x, float y) const {
  D3DXVECTOR4 point(x, y, 0.0f, 1.0f);
  if (const DS_RenderContext* context = CurrentRenderContext()) {
    D3DXVECTOR4 view;
    D3DXVec4Transform(&view, &point, &context->screenToView);
    D3DXVec4Transform(&point, &view, &context->spareMatrix);
  }
  // The edges must be in order: with left above right, or top above bottom, no point hits.
  return static_cast<float>(left.value) <= point.x && point.x <= static_cast<float>(right.value) &&
         static_cast<float>(top.value) <= point.y && point.y <= static_cast<float>(bottom.value);
}

void ReadMediaRectangle(DS_IOF_Archive& archive, MediaRectangle& rect) {
  int* const fields[] = {&rect.left.value,   &rect.right.value,  &rect.top.value,
                         &rect.bottom.value, &rect.extra1.value, &rect.extra2.value};
  for (int* field : fields) archive.stream->ReadInt(*field);
}
