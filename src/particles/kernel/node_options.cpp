/*
 * Reads, prepares and draws the decorations of a picture node. The set reads its three blocks in a
 * fixed order, and preparation then resolves effects, blur targets and the halo picture from the
 * current document and render context. The glow and the shadow share a blur base, which blurs a
 * capture and draws the result through one effect. The radial glow instead writes one quad per
 * particle into a mesh chunk and draws it directly. Preparation has to follow reading, because it
 * uses the enabled flag and the texture source that were read.
 */
#include "particles/kernel/node_options.h"

#include <algorithm>

#include "core/archive.h"
#include "core/class_registry.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"
#include "particles/kernel/quad_writer.h"
#include "render/context_slots.h"
#include "render/dynamic_mesh_chunk.h"
#include "render/render_context.h"

namespace {

// D3DX_FILTER_NONE: halo pictures are loaded as they are.
constexpr DWORD kUnfiltered = 1;

void ReadColorref(DS_IOF_Archive& archive, MediaParamT<uint32_t>& colour) {
  // Starts from the current value, so the colour stays as it is if the read leaves `raw` alone.
  uint32_t raw = colour.value;
  archive.stream->ReadULong(raw);
  colour.SetValue(raw);
}

// The effect of "common_res.dll" with `id` from the current document; null without one.
EffectRef ModuleEffect(int32_t id) {
  DS_DocResManager* document = CurrentDocument();
  return document != nullptr ? document->GetEffect(DS_HLSLEffectFile(u"common_res.dll", id)) : EffectRef();
}

uint32_t RoundedChannel(float c) {
  if (c >= 1.0f) return 255;
  // Written as a negation so that NaN also gives 0 instead of reaching the integer cast. Further
  // down, 0.5 becomes 127.5 + 0.5, which is 128.
  if (!(c > 0.0f)) return 0;
  return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

}  // namespace

D3DCOLOR PackRoundedColour(float r, float g, float b, float a) {
  return (RoundedChannel(a) << 24) | (RoundedChannel(r) << 16) | (RoundedChannel(g) << 8) | RoundedChannel(b);
}

// ---- option base ----------------------------------------------------------------------------------------

void QVK_PtclSys_Option::ReadOptionPart(DS_IOF_Archive& archive) {
  ReadVersionInt(archive);  // the option tag
  ReadAndNotify(archive, enabled);
  archive.stream->ReadWString(name);
}

void QVK_PtclSysOption_Blur::PrepareBlur() {
  if (IsEnabled()) {
    if (const DS_RenderContext* context = CurrentRenderContext()) {
      const DS_RenderContext::Size viewport = context->Viewport();
      // A negative float has no defined conversion to an unsigned integer, so anything not above 0
      // becomes 0, and the check below then makes no targets. Without a current context the
      // earlier base size stays in force.
      blur.baseWidth = viewport.width > 0.0f ? static_cast<uint32_t>(viewport.width) : 0;
      blur.baseHeight = viewport.height > 0.0f ? static_cast<uint32_t>(viewport.height) : 0;
    }
    if (blur.baseWidth != 0 && blur.baseHeight != 0) {
      blur.UpdateTargetSize();
      blur.CreateTargets();
    }
  }
  // Resolved even for a disabled option, unlike the targets. It is null when no document is
  // current, and BlurAndCompose then draws nothing.
  blurEffect = ModuleEffect(kBlurEffectId);
  blur.effect = blurEffect.Get();
}

void QVK_PtclSysOption_Blur::BlurAndCompose(DS_2D_Light& renderer, int passes, uint32_t colour, float brightness,
                                            const char* technique, bool background, PixelCells* held) {
  if (held != nullptr) {
    blur.Blur(renderer, passes, *held);
  } else {
    blur.Blur(renderer, passes);
  }
  ID3DXEffect* effect = blurEffect.Get();
  if (effect == nullptr) return;
  effect->SetTexture("GlowTexture", blur.targetA.Get());
  // A COLORREF holds red in its lowest byte, so the glow's default 0x0000FFFF gives red 1, green
  // 1, blue 0: yellow.
  const float rgb[3] = {static_cast<float>(colour & 0xFF) / 255.0f,
                        static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                        static_cast<float>((colour >> 16) & 0xFF) / 255.0f};
  effect->SetFloatArray("GlowColor", rgb, 3);
  effect->SetFloat("GlowBrightness", brightness);
  if (background) {
    const TextureRef* layer = renderer.GetLayerTexture();
    effect->SetTexture("Background", layer != nullptr ? layer->Get() : nullptr);
  }
  effect->SetTechnique(technique);
  renderer.DrawMesh(renderer.GetMeshNode(), effect);
}

// ---- outer glow -----------------------------------------------------------------------------------------

QVK_PtclSysOption_Glow::QVK_PtclSysOption_Glow() : QVK_PtclSysOption_Blur(u"Outer Glow") {
  brightness.Configure(0.02f, 0.0f, 100);
  // Stored directly: the surface makes no targets before it knows its size.
  blur.strength.value = 50;
}

void QVK_PtclSysOption_Glow::Read(DS_IOF_Archive& archive) {
  ReadOptionPart(archive);
  ReadVersionInt(archive);  // the glow tag
  ReadAndNotify(archive, blendMode);
  ReadAndNotify(archive, blurPasses);
  ReadColorref(archive, colour);
  ReadAndNotify(archive, brightness);
  archive.stream->ReadUInt(blur.strength.value);
}

const char* QVK_PtclSysOption_Glow::Technique(bool layerAvailable) const {
  // The three blend techniques need the layer as their background. Without one, mode 2 falls
  // through to the normal technique just as mode 0 or mode 7 does.
  if (layerAvailable) {
    switch (blendMode.value) {
      case 1: return "DrawGlowScreen";
      case 2: return "DrawGlowColorDodge";
      case 3: return "DrawGlowLinearDodge";
      default: break;
    }
  }
  return "DrawGlowNormal";
}

void QVK_PtclSysOption_Glow::Compose(DS_2D_Light& renderer, PixelCells* held) {
  // Asked once, so that the technique and the background flag agree. The range 1 to 3 below
  // repeats the cases of Technique and is repeated again in ComposeReplacesCanvas; a new blend
  // mode has to be added in all three places.
  const bool layer = renderer.HasLayerTexture();
  const char* technique = Technique(layer);
  BlurAndCompose(renderer, blurPasses.value, colour.value, brightness.result, technique,
                 layer && blendMode.value >= 1 && blendMode.value <= 3, held);
}

bool QVK_PtclSysOption_Glow::ComposeReplacesCanvas(DS_2D_Light& renderer) const {
  // The qualified call names the base class's own GetMeshNode, bypassing an override. The
  // comparison therefore holds only while the renderer hands out that same node as its canvas
  // quad.
  return blur.HasTargets() && blurEffect && renderer.HasLayerTexture() && blendMode.value >= 1 &&
         blendMode.value <= 3 && &renderer.GetMeshNode() == &renderer.DS_2D_Light::GetMeshNode();
}

// ---- radial glow ----------------------------------------------------------------------------------------

QVK_PtclSysOption_RadialGlow::QVK_PtclSysOption_RadialGlow() : QVK_PtclSys_Option(u"Radial Glow") {
  size.Configure(0.01f, 0.0f, 50);
  textureSource = DS_SafePtr<QVK_TextureSRC>(CreateObjectByName<QVK_TextureSRC>(u"QVK_SoftCircleTex"));
  texture.Assign(textureSource);
  // Connected after the default source is assigned, so that assignment cannot reach LoadTexture
  // through this connection.
  callbacks.Connect(this, &QVK_PtclSysOption_RadialGlow::LoadTexture, texture);
}

void QVK_PtclSysOption_RadialGlow::Read(DS_IOF_Archive& archive) {
  ReadOptionPart(archive);
  ReadVersionInt(archive);  // the radial tag
  ReadAndNotify(archive, size);
  ReadAndNotify(archive, additive);
  ReadSmartCOLORREF(archive, colour);
  // The source replaces the default; its frames are loaded at preparation, once the project's
  // document is current.
  textureSource = DS_SafePtr<QVK_TextureSRC>(archive.ReadObject<QVK_TextureSRC>());
  texture.Assign(textureSource);
  texture.NoteFrames(kUnfiltered);
}

void QVK_PtclSysOption_RadialGlow::Prepare() {
  effect = ModuleEffect(kRadialGlowEffectId);
  if (texture.value) LoadTexture();
}

void QVK_PtclSysOption_RadialGlow::LoadTexture() {
  texture.LoadFrames(kUnfiltered);
  texture.MarkTextures();
}

void QVK_PtclSysOption_RadialGlow::BuildGeometry(DynamicMeshChunk& chunk, const ParticleVector& particles,
                                                 float pictureSize) const {
  SizeQuadRecord(chunk, particles.size());
  // A quad is two triangles, hence half the primitive count. The loop indexes `particles` by the
  // locked quad count, so that count must not exceed the number of particles.
  QuadLock lock(chunk, static_cast<size_t>(chunk.primCount / 2));
  if (!lock) return;
  const size_t quads = lock.Quads();
  // A size of 0.5 on a picture 2 units wide gives a halo 1 unit wide, with half edges of 0.5.
  const float w = size.result * pictureSize;
  const float r = static_cast<float>(colour.value & 0xFF) / 255.0f;
  const float g = static_cast<float>((colour.value >> 8) & 0xFF) / 255.0f;
  const float b = static_cast<float>((colour.value >> 16) & 0xFF) / 255.0f;
  const float opacity = static_cast<float>(colour.opacity.result) / 255.0f;
  // These follow the order of `corners` below: u is 1 on the +x side and v is 1 on the +y side.
  // Reordering one without the other turns or mirrors the picture.
  static constexpr float kU[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  static constexpr float kV[4] = {1.0f, 0.0f, 1.0f, 0.0f};
  ParticleWorlds worlds;
  for (size_t i = 0; i < quads; ++i) {
    ParticleVertex32* out = lock.Quad(i);
    const QVK_Particle* particle = particles[i].Get();
    if (particle == nullptr) {
      // Four equal zero vertices make a quad without area, so nothing is drawn for an empty
      // handle, and quad i still belongs to particle i.
      std::fill(out, out + 4, ParticleVertex32{});
      continue;
    }
    const D3DXMATRIX world = worlds.World(*particle);
    D3DXVECTOR3 c, x, y;
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f), halfX(0.5f * w, 0.0f, 0.0f), halfY(0.0f, 0.5f * w, 0.0f);
    // The centre is transformed as a point and takes the translation; the half edges are
    // transformed as directions and do not. Adding them therefore gives the corners without
    // counting the translation twice.
    D3DXVec3TransformCoord(&c, &origin, &world);
    D3DXVec3TransformNormal(&x, &halfX, &world);
    D3DXVec3TransformNormal(&y, &halfY, &world);
    const D3DXVECTOR3 corners[4] = {c - x + y, c - x - y, c + x + y, c + x - y};
    // The chain is capped before the option's opacity is applied: a chain of 1.5 with opacity 0.4
    // gives 0.4, where capping afterwards would give 0.6.
    const float a = std::min(1.0f, worlds.ChainOpacity(*particle)) * opacity;
    const D3DCOLOR packed = PackRoundedColour(r, g, b, a);
    for (int k = 0; k < 4; ++k) {
      out[k] = ParticleVertex32{corners[k].x, corners[k].y, corners[k].z, packed, kU[k], kV[k], kU[k], kV[k]};
    }
  }
  KeepSlideFill(chunk, lock);
}

void QVK_PtclSysOption_RadialGlow::Draw(DynamicMeshChunk& chunk) {
  ID3DXEffect* halo = effect.Get();
  if (halo == nullptr) return;
  // Only the first image is used. An empty list sets a null texture, and the chunk is still drawn.
  IDirect3DTexture9* frame = texture.images.empty() ? nullptr : texture.images.front().CurrentFrame();
  halo->SetTexture("Texture0", frame);
  chunk.DrawEffect32(halo, Technique(), DynamicMeshChunk::Repeat::kNone);
}

// ---- shadow ---------------------------------------------------------------------------------------------

QVK_PtclSysOption_Shadow::QVK_PtclSysOption_Shadow() : QVK_PtclSysOption_Blur(u"Shadow") {
  amount.Configure(0.01f, 0.0f, 50);
  blur.strength.value = 50;
  distance.value.Configure(1.0f, 0.0f, 10);
}

void QVK_PtclSysOption_Shadow::Read(DS_IOF_Archive& archive) {
  // Here the two tags come before the option part, whereas the glow and radial blocks begin with
  // it.
  ReadVersionInt(archive);  // the shadow tag
  ReadVersionInt(archive);  // the blur tag
  ReadOptionPart(archive);
  archive.stream->ReadUInt(blur.strength.value);
  ReadColorref(archive, colour);
  ReadAndNotify(archive, blurPasses);
  ReadAndNotify(archive, amount);
  ReadCustomGraph(archive, distance);
  ReadAndNotify(archive, angle);
}

D3DXVECTOR3 QVK_PtclSysOption_Shadow::Offset() const {
  const float d = distance.At(0.0f, 0.0f);
  // A distance of 10 along the direction (0.6, 0.8, 0) gives the offset (6, 8, 0).
  return D3DXVECTOR3(d * angle.direction.x, d * angle.direction.y, d * angle.direction.z);
}

// ---- the set --------------------------------------------------------------------------------------------

void QVK_PtclSysOptions::Read(DS_IOF_Archive& archive) {
  ReadVersionInt(archive);  // the set's tag
  // The blocks carry no names to find them by, so each must consume exactly its own fields; one
  // value too few or too many shifts everything read after it.
  glow.Read(archive);
  radialGlow.Read(archive);
  shadow.Read(archive);
}

void QVK_PtclSysOptions::Prepare() {
  glow.Prepare();
  radialGlow.Prepare();
  shadow.Prepare();
}
