#include "sprites/generators/texture_generator.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/archive.h"
#include "document/held_pass.h"
#include "document/slide_renderer.h"
#include "platform/device/write_count.h"
#include "render/context_slots.h"
#include "render/device_values.h"
#include "render/empty_draws.h"
#include "render/render_context.h"
#include "render/render_target_set.h"
#include "render/scissor_scope.h"
#include "sprites/generators/particles_obj.h"

namespace {

void ClearTarget(D3DCOLOR colour) {
  if (IDirect3DDevice9* device = CurrentDevice()) device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

}  // namespace

bool CopySceneToTarget(DS_2D_Light& renderer, ID3DXEffect* effect) {
  if (effect == nullptr) return false;
  const char* current = effect->GetCurrentTechnique();
  const std::string composition = current != nullptr ? current : "";
  // An effect without the technique (a project's own) keeps its whole composition.
  if (FAILED(effect->SetTechnique("CopyScene"))) return false;
  renderer.DrawMesh(renderer.GetMeshNode(), effect);
  effect->SetTechnique(composition.c_str());
  return true;
}

namespace {

// The pixels of the viewport `bounds` holds whose filtered samples of a maskWidth x maskHeight mask, mapped onto
// the canvas by the node (world-view-projection `m`), can reach the mask's pixels `r`; false when not known.
bool ReachedPixels(const RECT& r, float w, float h, float canvasWidth, float canvasHeight, const D3DXMATRIX& m,
                   PixelBounds& bounds) {
  // A pixel's filtered sample reaches one texel beyond the texel under its centre.
  const D3DXVECTOR3 low((static_cast<float>(r.left) - 1.0f) / w * canvasWidth,
                        (static_cast<float>(r.top) - 1.0f) / h * canvasHeight, 0.0f);
  const D3DXVECTOR3 high((static_cast<float>(r.right) + 1.0f) / w * canvasWidth,
                         (static_cast<float>(r.bottom) + 1.0f) / h * canvasHeight, 0.0f);
  return bounds.Add(m, low, high);
}

}  // namespace

bool EffectHasTechnique(ID3DXEffect* effect, const char* name) {
  if (effect == nullptr || name == nullptr) return false;
  for (UINT i = 0; i < effect->GetTechniqueCount(); ++i) {
    const char* technique = effect->GetTechniqueName(i);
    if (technique != nullptr && std::strcmp(technique, name) == 0) return true;
  }
  return false;
}

void DrawComposition(DS_2D_Light& renderer, ID3DXEffect* effect, const RECT* mask, uint32_t maskWidth,
                     uint32_t maskHeight, const TiledRects* maskParts) {
  DS_MeshNode& node = renderer.GetMeshNode();
  IDirect3DDevice9* device = CurrentDevice();
  const DS_RenderContext* context = CurrentRenderContext();
  const float canvasWidth = static_cast<float>(renderer.GetTargetWidth());
  const float canvasHeight = static_cast<float>(renderer.GetTargetHeight());
  PixelBounds bounds;
  bool known = mask != nullptr && KeepsTargetWhereTransparent(device) && context != nullptr && maskWidth > 0 &&
               maskHeight > 0 && canvasWidth > 0.0f && canvasHeight > 0.0f &&
               SUCCEEDED(device->GetViewport(&bounds.viewport));
  if (known) {
    // Nothing was drawn into the mask: the composition changes no pixel. While the device records a frame gone
    // through ahead (no sprites made yet), the draw notes the states the composition will draw with.
    if (mask->left >= mask->right || mask->top >= mask->bottom) {
      if (!SkipsEmptyDraw(true, device)) renderer.DrawMesh(node, effect);
      return;
    }
    // The node maps the mask's texture coordinates 0..1 onto the canvas.
    const float w = static_cast<float>(maskWidth), h = static_cast<float>(maskHeight);
    D3DXMATRIX m;
    context->GetWorldViewProjection(&m, node.world);
    known = ReachedPixels(*mask, w, h, canvasWidth, canvasHeight, m, bounds);
    if (known && maskParts != nullptr && maskParts->Count() > 0) {
      // Part by part: the target's pixels each part reaches, gathered into disjoint rectangles.
      static thread_local TiledRects reached;
      const D3DVIEWPORT9& v = bounds.viewport;
      reached.Reset({static_cast<LONG>(v.X), static_cast<LONG>(v.Y), static_cast<LONG>(v.X + v.Width),
                     static_cast<LONG>(v.Y + v.Height)});
      bool parted = true;
      for (size_t i = 0; i < maskParts->Count() && parted; ++i) {
        PixelBounds part;
        part.viewport = v;
        parted = ReachedPixels(maskParts->Rects()[i], w, h, canvasWidth, canvasHeight, m, part);
        if (parted) reached.Add(part.Rect(2));
      }
      if (parted && reached.Finish()) {
        for (size_t i = 0; i < reached.Count(); ++i) {
          const ScissorScope held(device, &reached.Rects()[i]);
          if (!held.Empty()) renderer.DrawMesh(node, effect);
        }
        return;
      }
    }
  }
  if (!known) {
    renderer.DrawMesh(node, effect);
    return;
  }
  const RECT covered = bounds.Rect(2);
  const ScissorScope held(device, &covered);
  if (!held.Empty()) renderer.DrawMesh(node, effect);
}

DS_TexParticleGenerator::DS_TexParticleGenerator() : maskGuid(platform::NewGuid()) {}

DS_TexParticleGenerator::DS_TexParticleGenerator(const DS_TexParticleGenerator& other)
    : DS_ParticleGenerator(other),
      images(other.images),
      effectLink(other.effectLink),
      primaryColour(other.primaryColour),
      secondaryColour(other.secondaryColour),
      blendMode(other.blendMode),
      flipVertical(other.flipVertical),
      flipHorizontal(other.flipHorizontal),
      imagePackages(other.imagePackages),
      textures(other.textures),
      effect(other.effect),
      effectBlendMode(other.effectBlendMode),
      targets(other.targets),
      maskGuid(other.maskGuid),
      maskName(other.maskName),
      maskFlag(other.maskFlag),
      renderObject(other.renderObject) {}

PreviewImage DS_TexParticleGenerator::GetPreviewImage() {
  if (images.empty()) return {nullptr, 0, 0, 1.0f};
  return {&images.front(), static_cast<uint32_t>(imagePackages), 0, 1.0f};
}

void DS_TexParticleGenerator::NotePictures() const {
  for (const DS_ImageFileLink& link : images) {
    if (imagePackages == 0)
      NoteLinkTexturesAhead(link);
    else
      NoteTextureListAhead(link);
  }
}

void DS_TexParticleGenerator::AttachRenderObj(DS_ParticlesObj* object) {
  renderObject = object;
  DS_DocResManager* document = CurrentDocument();
  std::vector<LinkTextures> loaded;
  loaded.reserve(images.size());
  for (const DS_ImageFileLink& link : images) {
    if (document == nullptr)
      loaded.emplace_back();
    else
      loaded.push_back(imagePackages == 0 ? document->GetLinkTextures(link, RecordClassName(typeid(*this)))
                                          : document->GetTextureList(link));
  }
  textures = std::move(loaded);
  const bool namesEffect = !effectLink.path.empty() || effectLink.id != 0;
  effect = document != nullptr && namesEffect ? document->GetEffect(effectLink, EffectAsked()) : EffectRef();
  effectBlendMode = blendMode.value;
}

void DS_TexParticleGenerator::RefreshEffect() {
  if (blendMode.value == effectBlendMode) return;
  effectBlendMode = blendMode.value;
  DS_DocResManager* document = CurrentDocument();
  const bool namesEffect = !effectLink.path.empty() || effectLink.id != 0;
  effect = document != nullptr && namesEffect ? document->GetEffect(effectLink, EffectAsked()) : EffectRef();
}

EffectRequest DS_TexParticleGenerator::EffectAsked() const {
  EffectRequest request = OwnEffect();
  request.objectClass = RecordClassName(typeid(*this));
  return request;
}

const char* DS_TexParticleGenerator::CompositionTechnique() const {
  static constexpr const char* kByMode[] = {"CommonTex", "Blend_ScreenTex", "Blend_ColorDodgeTex", "Blend_SumTex"};
  return blendMode.value >= 0 && blendMode.value < 4 ? kByMode[blendMode.value] : nullptr;
}

void DS_TexParticleGenerator::DrawStraight(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  if (object == nullptr || object->LayerCount() == 0) return;
  IDirect3DTexture9* image = ImageTexture(0);
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetTexture(0, image);
  if (effect) {
    // The effect is shared with every other user of its source, so its current technique is whatever
    // they chose last: the straight draw chooses its own.
    effect->SetTechnique("Sprites");
    effect->SetTexture("Texture1", image);
  }
  object->DrawLayer(renderer, 0, effect.Get());
}

RenderTargetSet* SharedTargets(const GUID& use, uint32_t w, uint32_t h) {
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return nullptr;
  RenderTargetSet& set = document->GetRenderTargetByGuid(use);
  // Asked again at its size, a set made would be cleared, three targets' worth for every object attached.
  if (!set.Made() || set.width != w || set.height != h) set.Resize(w, h);
  return &set;
}

RenderTargetSet* MaskTargets() {
  // A key no picture of a document is stored under (a set of that key would only be filled from it once).
  static constexpr GUID kMasks{0x6D61736B, 0x7461, 0x7267, {0x65, 0x74, 0x73, 0x2D, 0x61, 0x6C, 0x6C, 0x00}};
  return SharedTargets(kMasks, BackBufferWidth, BackBufferHeight);
}

void DS_TexParticleGenerator::PrepareRenderTarget() {
  targets = MaskTargets();
}

void DS_TexParticleGenerator::ClearMask(MaskMemo& memo, D3DCOLOR colour) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  SurfaceRef target;
  device->GetRenderTarget(0, &target);
  const bool known = DS_ParticlesObj::boundPasses && target && target.Get() == memo.target &&
                     platform::RenderTargetWriteCount(target.Get()) == memo.writes;
  const RECT written = memo.written;
  const size_t partCount = memo.partCount;
  memo.target = nullptr;
  memo.writes = 0;
  memo.written = RECT{};
  memo.partCount = 0;
  if (!known) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    return;
  }
  // Nothing else wrote there since: outside the pixels the last draw wrote the target holds the colour.
  if (written.left >= written.right || written.top >= written.bottom) return;
  if (partCount == 0) {
    const D3DRECT rect{written.left, written.top, written.right, written.bottom};
    device->Clear(1, &rect, D3DCLEAR_TARGET, colour, 1.0f, 0);
    return;
  }
  std::array<D3DRECT, TiledRects::kMaxRects> rects;
  for (size_t i = 0; i < partCount; ++i) {
    const RECT& part = memo.parts[i];
    rects[i] = {part.left, part.top, part.right, part.bottom};
  }
  device->Clear(static_cast<DWORD>(partCount), rects.data(), D3DCLEAR_TARGET, colour, 1.0f, 0);
}

void DS_TexParticleGenerator::NoteMask(MaskMemo& memo, const RECT* written, const TiledRects* parts) {
  IDirect3DDevice9* device = CurrentDevice();
  memo.target = nullptr;
  memo.writes = 0;
  memo.written = RECT{};
  memo.partCount = 0;
  if (device == nullptr || written == nullptr) return;
  SurfaceRef target;
  device->GetRenderTarget(0, &target);
  if (!target) return;
  memo.target = target.Get();
  memo.writes = platform::RenderTargetWriteCount(target.Get());
  memo.written = *written;
  if (parts != nullptr && parts->Count() > 0) {
    std::copy(parts->Rects(), parts->Rects() + parts->Count(), memo.parts.begin());
    memo.partCount = parts->Count();
  }
}

void DS_TexParticleGenerator::DrawMasked(DS_2D_Light& renderer, DS_ParticlesObj* object,
                                         IDirect3DTexture9* texture) {
  if (object == nullptr || object->LayerCount() == 0) return;
  // Without the mask's targets (none the device gives) the sprites draw straight, unmasked.
  if (effect && targets != nullptr && targets->Made()) {
    effect->SetTechnique("BlendMask");
    targets->BeginRender();
    renderer.PushView(targets->width, targets->height, 3);
    MaskMemo& memo = targets->CurrentMemo();
    ClearMask(memo, 0x00000000);
    effect->SetTexture("Texture1", texture);
    object->DrawLayer(renderer, 0, effect.Get());
    RECT covered{};
    const bool known = object->CoveredPixels(0, 1, 1, covered);
    const bool parted = known && object->CoveredTiles(0, 1, 1, maskParts) && maskParts.Finish();
    if (!parted) maskParts.Reset(RECT{});
    NoteMask(memo, known ? &covered : nullptr, &maskParts);
    const bool bounded = DS_ParticlesObj::boundPasses && known;
    targets->EndRender(false);
    renderer.PopView();
    ComposeMask(renderer, bounded ? &covered : nullptr, &maskParts);
    return;
  }
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetTexture(0, texture);
  object->DrawLayer(renderer, 0, nullptr);
}

void DS_TexParticleGenerator::DrawJoinedLayers(int lastLayer, DS_2D_Light& renderer, DS_ParticlesObj* object) {
  if (!effect || targets == nullptr || !targets->Made() || object == nullptr) return;
  effect->SetTechnique("JoinMask");
  targets->BeginRender();
  renderer.PushView(targets->width, targets->height, 3);
  ClearTarget(0x00FFFFFF);
  for (int i = 0; i <= lastLayer && static_cast<size_t>(i) < object->LayerCount(); ++i) {
    // A layer whose image is missing is left out rather than drawn untextured.
    IDirect3DTexture9* texture = ImageTexture(static_cast<size_t>(i));
    if (texture == nullptr) continue;
    effect->SetTexture("Texture1", texture);
    object->DrawLayer(renderer, static_cast<size_t>(i), effect.Get());
  }
  targets->EndRender(false);
  renderer.PopView();
}

void DS_TexParticleGenerator::ComposeMask(DS_2D_Light& renderer, const RECT* covered, const TiledRects* parts) {
  if (!effect || targets == nullptr || !targets->Made()) return;
  IDirect3DTexture9* mask = targets->Current();
  TextureRef* scene = renderer.GetLayerTexture();
  IDirect3DTexture9* behind = scene != nullptr ? scene->Get() : nullptr;
  if (const char* technique = CompositionTechnique()) effect->SetTechnique(technique);
  switch (blendMode.value) {
    case 0:
    case 3: effect->SetTexture("Texture1", mask); break;
    case 1:
    case 2:
      effect->SetTexture("Texture1", behind);
      effect->SetTexture("Texture2", mask);
      break;
    default: break;
  }
  // Our plain and sum compositions leave every pixel whose mask samples are transparent black as it was, so
  // they are drawn only where the mask's sprites can reach, unless the renderer's flags change their blending
  // (a layer open replaces the target); screen and colour dodge replace the target anyway. A project's effect
  // may give anything where the mask is transparent black.
  const bool blendsOver = (blendMode.value == 0 || blendMode.value == 3) && LinksOwnEffect(effectLink) &&
                          (renderer.flags & kFlagsThatChangeBlending) == 0;
  DrawComposition(renderer, effect.Get(), blendsOver ? covered : nullptr, targets->width, targets->height, parts);
}

IDirect3DTexture9* DS_TexParticleGenerator::ImageTexture(size_t i) const {
  return i < textures.size() ? textures[i].CurrentTexture() : nullptr;
}

void DS_TexParticleGenerator::ReadTexGenerator(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadImageFileLinkVector(archive, images);
  ReadFileLink(archive, effectLink);
  ReadSmartCOLORREF(archive, primaryColour);
  ReadSmartCOLORREF(archive, secondaryColour);
  in.ReadInt(blendMode.value);
  if (version >= 2) {
    in.ReadInt(flipVertical.value);
    in.ReadInt(flipHorizontal.value);
  }
  if (version >= 3) in.ReadInt(imagePackages);
  ReadGeneratorRecord(archive);
}

void DS_TexParticleGenerator::ReadTexGeneratorRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) ReadTexGenerator(archive, version);
}
