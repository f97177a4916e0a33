#include "sprites/generators/texture_generator.h"

#include "core/archive.h"
#include "document/slide_renderer.h"
#include "render/device_values.h"
#include "render/render_target_set.h"
#include "sprites/generators/particles_obj.h"

namespace {

void ClearTarget(D3DCOLOR colour) {
  if (IDirect3DDevice9* device = CurrentDevice()) device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

}  // namespace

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
      targets(other.targets),
      maskGuid(other.maskGuid),
      maskName(other.maskName),
      maskFlag(other.maskFlag),
      renderObject(other.renderObject) {}

PreviewImage DS_TexParticleGenerator::GetPreviewImage() {
  if (images.empty()) return {nullptr, 0, 0, 1.0f};
  return {&images.front(), static_cast<uint32_t>(imagePackages), 0, 1.0f};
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
      loaded.push_back(imagePackages == 0 ? document->GetLinkTextures(link) : document->GetTextureList(link));
  }
  textures = std::move(loaded);
  const bool namesEffect = !effectLink.path.empty() || effectLink.id != 0;
  effect = document != nullptr && namesEffect ? document->GetEffect(effectLink, OwnEffect()) : EffectRef();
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
  renderer.DrawQuads(object->layers[0], effect.Get(), 0, static_cast<int>(object->SpriteCount(0)));
}

void DS_TexParticleGenerator::PrepareRenderTarget() {
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return;
  targets = &document->GetRenderTargetByGuid(maskGuid);
  targets->Resize(BackBufferWidth, BackBufferHeight);
}

void DS_TexParticleGenerator::DrawMasked(DS_2D_Light& renderer, DS_ParticlesObj* object,
                                         IDirect3DTexture9* texture) {
  if (object == nullptr || object->LayerCount() == 0) return;
  const int count = static_cast<int>(object->SpriteCount(0));
  if (effect && targets != nullptr) {
    effect->SetTechnique("BlendMask");
    targets->BeginRender();
    renderer.PushView(targets->width, targets->height, 3);
    ClearTarget(0x00000000);
    effect->SetTexture("Texture1", texture);
    renderer.DrawQuads(object->layers[0], effect.Get(), 0, count);
    targets->EndRender(false);
    renderer.PopView();
    ComposeMask(renderer);
    return;
  }
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetTexture(0, texture);
  renderer.DrawQuads(object->layers[0], nullptr, 0, count);
}

void DS_TexParticleGenerator::DrawJoinedLayers(int lastLayer, DS_2D_Light& renderer, DS_ParticlesObj* object) {
  if (!effect || targets == nullptr || object == nullptr) return;
  effect->SetTechnique("JoinMask");
  targets->BeginRender();
  renderer.PushView(targets->width, targets->height, 3);
  ClearTarget(0x00FFFFFF);
  for (int i = 0; i <= lastLayer && static_cast<size_t>(i) < object->LayerCount(); ++i) {
    // A layer whose image is missing is left out rather than drawn untextured.
    IDirect3DTexture9* texture = ImageTexture(static_cast<size_t>(i));
    if (texture == nullptr) continue;
    effect->SetTexture("Texture1", texture);
    renderer.DrawQuads(object->layers[static_cast<size_t>(i)], effect.Get(), 0,
                       static_cast<int>(object->SpriteCount(static_cast<size_t>(i))));
  }
  targets->EndRender(false);
  renderer.PopView();
}

void DS_TexParticleGenerator::ComposeMask(DS_2D_Light& renderer) {
  if (!effect || targets == nullptr) return;
  IDirect3DTexture9* mask = targets->Current();
  TextureRef* scene = renderer.GetLayerTexture();
  IDirect3DTexture9* behind = scene != nullptr ? scene->Get() : nullptr;
  switch (blendMode.value) {
    case 0:
      effect->SetTechnique("CommonTex");
      effect->SetTexture("Texture1", mask);
      break;
    case 1:
      effect->SetTechnique("Blend_ScreenTex");
      effect->SetTexture("Texture1", behind);
      effect->SetTexture("Texture2", mask);
      break;
    case 2:
      effect->SetTechnique("Blend_ColorDodgeTex");
      effect->SetTexture("Texture1", behind);
      effect->SetTexture("Texture2", mask);
      break;
    case 3:
      effect->SetTechnique("Blend_SumTex");
      effect->SetTexture("Texture1", mask);
      break;
    default: break;
  }
  renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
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
