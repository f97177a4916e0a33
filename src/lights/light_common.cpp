/*
 * Shared light helpers: reading the trailing base record, reinterpreting a float as state bits,
 * and reporting the viewport as a screen rectangle.
 */
#include "lights/light_common.h"

#include <cstring>

#include "core/archive.h"
#include "render/render_context.h"

DWORD FloatBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

bool AppendViewportRect(ScreenRectList& list) {
  ScreenRect rect;
  if (const DS_RenderContext* context = CurrentRenderContext()) {
    const DS_RenderContext::Size viewport = context->Viewport();
    rect.width = static_cast<int32_t>(viewport.width);
    rect.height = static_cast<int32_t>(viewport.height);
  }
  list.push_back(rect);
  return true;
}

void ReadLightBaseRecord(DS_IOF_Archive& archive, DS_2D_Light& light) {
  qvk_string name;
  uint32_t version = 0;
  // The qualified call picks the base reader whatever the light's own class is.
  if (archive.ReadClassHeader(name, version)) light.DS_2D_Light::ReadBody(archive, version);
}
