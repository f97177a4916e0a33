/*
 * Renders the layer texture through an animated effect that the light owns. Reading a record sets
 * up that effect or replaces it, preparation part 1 loads it, and each advance refreshes it before
 * moving it on. The border step then hands over the layer texture, renders, and draws the borders
 * last, over the result.
 */
#include "lights/underwater_light.h"

#include "core/archive.h"
#include "core/param_read.h"
#include "lights/light_common.h"
#include "render/render_context.h"

void FakeUndervater::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version == 1) {
    ReadAndNotify(archive, effect->speed);
    effect->speed.SetValue(effect->speed.value / 2);
  } else if (version >= 2) {
    qvk_string name;
    uint32_t effectVersion = 0;
    if (archive.ReadClassHeader(name, effectVersion)) {
      // The record is read into a new object, so an unreadable class header leaves the existing
      // effect in place.
      auto read = std::make_unique<DS_UnderwaterFX>();
      read->ReadBody(archive, effectVersion);
      effect = std::move(read);
    }
  }
  ReadLightBaseRecord(archive, *this);
}

bool FakeUndervater::AppendScreenRect(ScreenRectList& list) {
  return AppendViewportRect(list);
}

bool FakeUndervater::PreparePart(int part) {
  if (part == 0) return DS_2D_Light::PreparePart(0);
  if (part != 1) return false;
  effect->heldBy = u"FakeUndervater";
  effect->LoadEffect(nullptr);
  return true;
}

void FakeUndervater::Advance(float t) {
  camera.Advance(t);
  effect->RefreshEffect();
  effect->Advance(t);
}

void FakeUndervater::DrawBorders(int) {
  layerTexture = *SelectTarget(false);
  effect->Render(*this);
  // The effect lets go of the layer target, so that a device reset finds no default-pool texture held.
  if (ID3DXEffect* shader = effect->Effect()) shader->SetTexture("Background", nullptr);
  if (DS_RenderContext* context = CurrentRenderContext()) context->DrawBorderQuads();
}
