/*
 * Shows a stored text picture as a single sprite, either still, scrolling or acting as a link to a
 * slide. Reading a record fills in the settings and the picture's GUID, LoadEffect turns that GUID
 * into a texture, UpdateParticle sets the sprite's place, size and colour, and SetEffectParams
 * binds the texture and draws. The scrolling form moves its phases inside UpdateParticle and hands
 * them to the effect when it draws, so the update has to come before the draw. The link form
 * leaves the drawing alone and adds a hit test for hovering and clicking.
 */
#include "objects/text/text_constructors.h"

#include <cmath>
#include <utility>

#include "core/archive.h"
#include "core/class_registry.h"
#include "document/go_to_slide.h"
#include "document/pictures_ahead.h"
#include "document/slide_renderer.h"
#include "document/timing.h"
#include "platform/window/window.h"
#include "render/context_slots.h"

// --- DS_StaticTextConstructor ---

DS_StaticTextConstructor::DS_StaticTextConstructor() {
  // This is not the colour the sprite is drawn with; UpdateParticle takes that from spriteColour.
  colour.opacity.SetValue(0);
}

DS_StaticTextConstructor::DS_StaticTextConstructor(const DS_StaticTextConstructor&) = default;

void DS_StaticTextConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadTextRecord(archive, version);
}

void DS_StaticTextConstructor::ReadTextRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) ReadTextRecord(archive, version);
}

void DS_StaticTextConstructor::ReadTextRecord(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadInt(integerA.value);
  archive.stream->ReadInt(integerB.value);
  archive.stream->ReadWString(text.value);
  ReadFontData(archive, font.value);
  if (version == 3) {
    ReadGuid(archive, pictureGuid);
    archive.stream->ReadWString(pictureName);
    // Starting from the present flag means that a read which leaves the variable untouched also
    // leaves the flag's meaning as it was.
    bool stored = flag != 0;
    archive.stream->ReadBool(stored);
    flag = stored ? 1 : 0;
  }
  // These stay 0 for any version but 1, and they have to be read here because they are stored
  // ahead of the base record.
  uint32_t fadeIn = 0, fadeOut = 0, shown = 0, hidden = 0;
  if (version == 1) {
    archive.stream->ReadUInt(fadeIn);
    archive.stream->ReadUInt(fadeOut);
    archive.stream->ReadUInt(shown);
    archive.stream->ReadUInt(hidden);
  }
  qvk_string name;
  uint32_t baseVersion = 0;
  if (archive.ReadClassHeader(name, baseVersion)) ReadStatRecord(archive, baseVersion);
  if (version != 1 || shown == 0 || archive.stream->Failed()) return;
  // The time line is installed after the base record has been read, so nothing in that record can
  // replace it.
  std::unique_ptr<QVK_Timing> line = CreateObjectByName<QVK_Timing>(u"QVK_RandomTimeLine");
  if (auto* random = dynamic_cast<QVK_RandomTimeLine*>(line.get())) {
    // Dividing by 10 turns milliseconds into hundredths of a second and drops the remainder, so
    // 1234 becomes 123. Minimum and maximum get the same value, which leaves the random line a
    // single duration to pick.
    random->params.hiddenMin.SetValue(hidden / 10);
    random->params.hiddenMax.SetValue(hidden / 10);
    random->params.shownMin.SetValue(shown / 10);
    random->params.shownMax.SetValue(shown / 10);
    random->params.fadeIn.SetValue(fadeIn / 10);
    random->params.fadeOut.SetValue(fadeOut / 10);
    timing.SetTimeLine(std::move(line));
  }
}

void DS_StaticTextConstructor::NotePictures() const {
  if (keepGuid != 0) NoteGuidImageAhead(pictureGuid);
}

// An item without a keepGuid gets a new GUID, an empty picture name and a set flag before the
// lookup, so the texture is looked up under the new GUID. Without a current document the picture
// stays as it was.
void DS_StaticTextConstructor::LoadEffect() {
  const bool placed = keepGuid != 0;
  if (!placed) {
    pictureGuid = platform::NewGuid();
    pictureName.clear();
    flag = 1;
  }
  DS_StatBaseFXCtrl::LoadEffect();
  if (DS_DocResManager* document = CurrentDocument())
    picture = TextureRef(document->GetTextureByGuid(pictureGuid));
}

void DS_StaticTextConstructor::UpdateParticle(SpriteInstance& sprite) {
  sprite.centre = position.value;
  sprite.halfWidth = PictureWidth() * 0.5f;
  sprite.halfHeight = PictureHeight() * 0.5f;
  const uint32_t rgb = spriteColour.value;
  const auto alpha = static_cast<uint32_t>(
      static_cast<int>(static_cast<float>(transparency.result) * sprite.opacityFactor) & 0xFF);
  // The stored colour has red in its low byte and the sprite wants alpha, red, green, blue from
  // the top, so red and blue change places. With an opacity result of 200 and a factor of 0.5,
  // alpha is 100, and 0x332211 becomes 0x64112233.
  sprite.colour = (alpha << 24) | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

bool DS_StaticTextConstructor::SetEffectParams(DS_2D_Light& renderer, DynamicMeshChunk& sprites) {
  if (IDirect3DDevice9* device = CurrentDevice()) {
    // Texture and vertex colour are multiplied in both colour and alpha, which is how the tint and
    // fade packed by UpdateParticle reach the picture.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  effect->SetTechnique("CommonVretexColor");
  effect->SetTexture("Texture1", picture.Get());
  renderer.DrawIndexedColoredMesh(sprites, effect.Get());
  return false;
}

// --- DS_ScrollingTextConstructor ---

void DS_ScrollingTextConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(period.value);
  archive.stream->ReadInt(direction.value);
  // Older records hold no divisors, so the members keep their earlier values and the next read
  // begins at the text record.
  if (version >= 2) {
    archive.stream->ReadFloat(verticalDivisor);
    archive.stream->ReadFloat(horizontalDivisor);
  }
  ReadTextRecord(archive);
}

// Moves the phase of the chosen axis by dt / period, so a phase grows or falls by 1 in one period:
// a dt of 0.5 with a period of 10 adds 0.05. While hidden, both phases are held at 0, so the text
// starts afresh when it is shown again.
void DS_ScrollingTextConstructor::ScrollStep(float dt, bool hidden) {
  const float t = static_cast<float>(period.value);
  // A period of 0 does not scroll (a step of dt / 0 would make the phases infinite).
  const float step = t > 0.0f ? dt / t : 0.0f;
  if (hidden) {
    uPhase = vPhase = 0.0f;
  } else {
    switch (direction.value) {
      case 0: uPhase += step; break;
      case 1: uPhase -= step; break;
      case 2: vPhase += step; break;
      case 3: vPhase -= step; break;
      default: break;
    }
  }
  // Only the fraction of the phase counts. Going up, the window runs from -1 to 2 (phase 1.25
  // gives 3 * 0.25 - 1 = -0.25); going down, it runs from 1 to -2 (phase -0.5 gives -0.5). A
  // fraction of exactly 0 takes the second branch and gives 1.
  const auto window = [](float phase) {
    const float f = phase - std::trunc(phase);
    return f > 0.0f ? 3.0f * f - 1.0f : 3.0f * f + 1.0f;
  };
  if (direction.value == 0 || direction.value == 1) {
    vWindow = 0.0f;
    uWindow = window(uPhase);
  } else if (direction.value == 2 || direction.value == 3) {
    uWindow = 0.0f;
    vWindow = window(vPhase);
  }
}

void DS_ScrollingTextConstructor::UpdateParticle(SpriteInstance& sprite) {
  DS_StaticTextConstructor::UpdateParticle(sprite);
  // Each call moves the scroll on by motionStep, so updating the sprite twice in a frame would
  // scroll it twice as far.
  ScrollStep(motionStep, timing.CurrentState() == QVK_Timing::kHidden);
  // A divisor of 0 (version-1 records store none) counts as 1: the whole picture.
  const float vDivisor = verticalDivisor != 0.0f ? verticalDivisor : 1.0f;
  const float uDivisor = horizontalDivisor != 0.0f ? horizontalDivisor : 1.0f;
  sprite.vStart = 0.0f;
  sprite.vEnd = PictureHeight() / vDivisor;
  sprite.uStart = 0.0f;
  sprite.uEnd = PictureWidth() / uDivisor;
}

bool DS_ScrollingTextConstructor::SetEffectParams(DS_2D_Light& renderer, DynamicMeshChunk& sprites) {
  effect->SetTechnique("ScrollText");
  effect->SetTexture("Texture1", picture.Get());
  // The order is fixed by the effect's float4: both windows first, then both phases.
  const float window[4] = {uWindow, vWindow, uPhase, vPhase};
  effect->SetFloatArray("ScrollWindow", window, 4);
  renderer.DrawIndexedColoredMesh(sprites, effect.Get());
  return false;
}

// --- DS_TextLinkConstructor ---

void DS_TextLinkConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(targetSlide.value);
  ReadTextRecord(archive);
}

bool DS_TextLinkConstructor::HitTest(float x, float y) {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  const D3DXVECTOR3 scene = MapWindowToScene(x * fit.xScale, y * fit.yScale, 0.0f);
  // The halves are whole numbers, so a width of 101 gives 50, and a link at x = 400 is hit from
  // 350 to 450, edges included.
  const auto halfW = static_cast<float>(width.value >> 1), halfH = static_cast<float>(height.value >> 1);
  return std::fabs(scene.x - position.value.x) <= halfW && std::fabs(scene.y - position.value.y) <= halfH;
}

int DS_TextLinkConstructor::OnMouseHover(int x, int y) {
  if (timing.CurrentState() == QVK_Timing::kHidden || !HitTest(static_cast<float>(x), static_cast<float>(y)))
    return 0;
  platform::SetPointerCursor(platform::CursorShape::kHand);
  return 1;
}

void DS_TextLinkConstructor::OnClick(int x, int y) {
  if (timing.CurrentState() == QVK_Timing::kHidden) return;
  if (HitTest(static_cast<float>(x), static_cast<float>(y))) GoToSlide(static_cast<int>(targetSlide.value));
}
