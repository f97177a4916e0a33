/*
 * Fills the picture with copies of one mesh that drift in a set direction, sway and tumble, and
 * come back at the opposite edge once out of sight. A running object owns a private copy of the
 * item; its mesh is loaded first, then one node per copy is built, whose controller points at that
 * item's motion settings. Advance sets a clock shared by all such objects and updates the nodes;
 * Draw then issues one call per copy with fixed-function state. Positions are in picture units
 * with y growing downwards.
 */
#include "objects/meshes/falling.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "document/doc_res_manager.h"
#include "document/resource_cache.h"
#include "document/slide_renderer.h"
#include "platform/sys/crt_rand.h"
#include "render/context_slots.h"
#include "render/device_values.h"
#include "render/render_context.h"

namespace {

constexpr float kRadians = 0.017453292f;

}  // namespace

// Stores the drift axis and the one 90 degrees further, so the per-frame code needs no
// trigonometry for them. The sine is negated for a y that grows downwards: 270 degrees gives main
// (0, 1), straight down, and side (1, 0). Writing direction alone would leave both vectors stale.
void LeafFallParams::SetDirection(int degrees) {
  direction = degrees;
  const float a = static_cast<float>(degrees) * kRadians;
  const float b = (static_cast<float>(degrees) + 90.0f) * kRadians;
  main = D3DXVECTOR4(std::cos(a), -std::sin(a), 0.0f, 0.0f);
  side = D3DXVECTOR4(std::cos(b), -std::sin(b), 0.0f, 0.0f);
}

// ---- DS_3D_in_2D_array_Constructor -------------------------------------------------------------------------

DS_3D_in_2D_array_Constructor::DS_3D_in_2D_array_Constructor() {
  light.ambient.value = 210;
  light.firstAngle.value = 35;
  light.secondAngle.value = 164;
  light.intensity.SetValue(100);
}

DS_3D_in_2D_array_Constructor::DS_3D_in_2D_array_Constructor(const DS_3D_in_2D_array_Constructor&) = default;

void DS_3D_in_2D_array_Constructor::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  qvk_string objectName;
  in.ReadWString(objectName);
  in.ReadUInt(instanceCount.value);
  in.ReadFileBlob(meshData);
  if (version >= 2) {
    ReadImageFileLink(archive, textureLink);
    in.ReadInt(lighting.value);
    light.Read(archive);
    in.ReadULong(colour.value);
  } else {
    // Version 1 stores the texture as a file blob, of which only the module name and resource id
    // are kept; lighting, light and colour stay at their defaults.
    FileBlob texture;
    in.ReadFileBlob(texture);
    textureLink.path = texture.moduleName;
    textureLink.id = texture.resourceId;
  }
  in.ReadUInt(motion.size.value);
  in.ReadUInt(motion.speed.value);
  in.ReadUInt(motion.sway.value);
  in.ReadUInt(motion.swayFrequency.value);
  in.ReadUInt(motion.spin.value);
  uint32_t direction = 0;
  in.ReadUInt(direction);
  motion.SetDirection(static_cast<int>(direction));
  qvk_string name;
  uint32_t baseVersion = 0;
  if (archive.ReadClassHeader(name, baseVersion)) ReadBase(archive, baseVersion);
}

void DS_3D_in_2D_array_Constructor::NotePictures() const {
  NoteLinkTexturesAhead(textureLink);
}

std::unique_ptr<DS_ABObj> DS_3D_in_2D_array_Constructor::CreateRenderObj() {
  auto copy = std::make_unique<DS_3D_in_2D_array_Constructor>(*this);
  auto object = std::make_unique<DS_3D_in_2D_array>(std::move(copy));
  DS_3D_in_2D_array_Constructor& running = object->Item();
  if (DS_DocResManager* document = CurrentDocument()) {
    const std::u16string className = RecordClassName(typeid(running));
    object->mesh.texture = platform::ComPtr<IDirect3DBaseTexture9>(
        document->GetLinkTextures(running.textureLink, className).CurrentTexture());
    object->mesh.SetBuffers(document->ResourceCache().GetMesh(running.meshData, DS_MeshPart::kStride));
    // The mesh its record stores: bytes the project file no longer holds give none, and a line.
    if (object->mesh.vertexCount == 0)
      document->ReportLostOwnBytes(className, "mesh", running.meshData.data, running.meshData.name);
  }
  // Comes after the mesh is set, because each copy takes its centre and radius from it.
  object->BuildInstances();
  return object;
}

// ---- DS_SreamAnim, DS_LeafFallAnim ---------------------------------------------------------------------------

float DS_SreamAnim::animationClock = 0.0f;

DS_SreamAnim::DS_SreamAnim(const LeafFallParams* motion) : params(motion) {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  const float x = platform::RandUnit() * static_cast<float>(fit.imageWidth);
  const float y = platform::RandUnit() * static_cast<float>(fit.imageHeight);
  placement = TranslationMatrix(x, y, 0.0f);
  sway = platform::RandUnit() * 2.0f - 1.0f;
  speedFactor = platform::RandUnit() * 0.059999995f + 0.07f;
}

void DS_SreamAnim::Update(TransformNode&) {
  const float t = animationClock;
  // The cap of 0.2 keeps a jump of the clock from throwing copies across the picture; the absolute
  // value lets them drift on when the clock runs back.
  step = std::min(std::fabs(t - lastClock), 0.2f);
  lastClock = t;
  const DS_SceneFit& fit = GetCurrentSceneFit();
  const float r = static_cast<float>(params->size.value) / 2.0f;
  const float w = static_cast<float>(fit.imageWidth), h = static_cast<float>(fit.imageHeight);
  const float sideways = static_cast<float>(params->sway.value) * 0.02f * sway;
  const float v = static_cast<float>(params->speed.value) * speedFactor * step * 50.0f;
  const float dx = (params->main.x + params->side.x * sideways) * v;
  const float dy = (params->main.y + params->side.y * sideways) * v;
  float& x = placement._41;
  float& y = placement._42;
  // An edge counts only for a copy moving towards it, so one just placed at -r is not thrown back.
  // With size 100 and height 600, y beyond 650 restarts at -50 with a new x; that frame adds no
  // movement.
  if (dy > 0.0f && y > h + r) {
    x = platform::RandUnit() * w;
    y = -r;
  } else if (dy < 0.0f && y < -r) {
    x = platform::RandUnit() * w;
    y = h + r;
  } else if (dx > 0.0f && x > w + r) {
    x = -r;
    y = platform::RandUnit() * h;
  } else if (dx < 0.0f && x < -r) {
    x = w + r;
    y = platform::RandUnit() * h;
  } else {
    x += dx;
    y += dy;
  }
  const unsigned int frequency = params->swayFrequency.value;
  // Zero frequency is tested first, since it is a divisor, and keeps the sway fixed. Speed 50 and
  // frequency 50 give 5 x elapsed > 2, a chance every 0.4 units of time; about half of those
  // chances keep the old sway.
  if (frequency != 0 && static_cast<float>(params->speed.value) * (t - lastSwayChange) * 0.1f >
                            100.0f / static_cast<float>(frequency)) {
    lastSwayChange = t;
    if (platform::Rand() & 1) sway = platform::RandUnit() * 2.0f - 1.0f;
  }
}

DS_LeafFallAnim::DS_LeafFallAnim(const LeafFallParams* motion) : DS_SreamAnim(motion) {
  for (Turn* turn : {&tumbleX, &tumbleY, &tumbleZ}) {
    const float sign = (platform::Rand() & 1) ? -1.0f : 1.0f;
    turn->rate = turn->angle = (platform::RandUnit() * 3.0f + 7.0f) * sign;
  }
  for (Turn* turn : {&orbit, &swing}) {
    // m is 0 in half the cases and 1 or -1 in a quarter each, so about half the copies have no
    // orbit, and likewise for the swing.
    const int p = platform::Rand() & 1;
    const int q = platform::Rand() & 1;
    const int m = q == 1 ? -p : p;
    turn->rate = turn->angle = (platform::RandUnit() * 4.0f + 3.0f) * static_cast<float>(m);
  }
}

void DS_LeafFallAnim::Update(TransformNode& node) {
  // Must run first: it sets the step and the placement used below.
  DS_SreamAnim::Update(node);
  // Scales the bounding sphere to a diameter of size; a radius of 0 gives scale 0 instead of a
  // division by zero.
  const float s =
      node.boundingRadius > 0.0f ? static_cast<float>(params->size.value) / 2.0f / node.boundingRadius : 0.0f;
  const float tumble = step * static_cast<float>(params->spin.value) * 0.4f;
  const float turn = step * static_cast<float>(params->sway.value) * 0.4f;
  for (Turn* t : {&tumbleX, &tumbleY, &tumbleZ}) t->angle += t->rate * tumble;
  for (Turn* t : {&orbit, &swing}) t->angle += t->rate * turn;
  // Factors apply left to right: size, tumbling about the copy's own centre, then a push of 50
  // along z that the orbit turns into a circle, the swing, and the position last. The 50 follows
  // the scale, so it does not depend on size.
  const D3DXMATRIX m = ScalingMatrix(s, s, s) * RotationXDegrees(tumbleX.angle) * RotationZDegrees(tumbleZ.angle) *
                       RotationYDegrees(tumbleY.angle) *
                       (TranslationMatrix(0.0f, 0.0f, 50.0f) * RotationYDegrees(orbit.angle)) *
                       RotationXDegrees(swing.angle) * placement;
  node.world = node.local * m;
}

// ---- DS_3D_in_2D_array -------------------------------------------------------------------------------------

DS_3D_in_2D_array::DS_3D_in_2D_array(std::unique_ptr<DS_3D_in_2D_array_Constructor> owned)
    : DS_ABObj(std::move(owned)) {}

DS_3D_in_2D_array::~DS_3D_in_2D_array() {
  root.children.clear();
  copies.clear();
}

void DS_3D_in_2D_array::BuildInstances() {
  const unsigned int n = std::min(Item().instanceCount.value, DS_3D_in_2D_array_Constructor::kMaxInstances);
  // Raising the count keeps the present copies where they are; lowering it drops the oldest. The
  // child list is rebuilt in both cases, as its plain pointers may refer to dropped copies.
  while (copies.size() < n) {
    TransformNode& copy = copies.emplace_back();
    copy.boundingRadius = mesh.boundingRadius;
    copy.boundingCenter = mesh.boundingCenter;
    D3DXMatrixTranslation(&copy.local, -mesh.boundingCenter.x, -mesh.boundingCenter.y, -mesh.boundingCenter.z);
    copy.controller = std::make_shared<DS_LeafFallAnim>(&Item().motion);
  }
  while (copies.size() > n) copies.pop_front();
  root.children.clear();
  for (TransformNode& copy : copies) root.children.push_back(&copy);
}

void DS_3D_in_2D_array::Advance(float total) {
  DS_SreamAnim::animationClock = total;
  root.UpdateWorld();
}

void DS_3D_in_2D_array::Draw(DS_2D_Light&) {
  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  if (device == nullptr || context == nullptr) return;
  DS_3D_in_2D_array_Constructor& it = Item();
  // A mesh that did not load, or one without extent, draws nothing.
  const bool drawable =
      mesh.vb && mesh.ib && mesh.indexedPrimCount > 0 && mesh.boundingRadius > 0.0f && !copies.empty();
  if (!drawable) return;
  if (it.lighting.value != 0) {
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // The size scale in the world matrix also stretches the normals; without this the lighting
    // would change with size.
    device->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    device->SetRenderState(D3DRS_DITHERENABLE, 1);
    device->SetRenderState(D3DRS_SPECULARENABLE, 1);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    device->SetRenderState(D3DRS_AMBIENT, (it.light.ambient.value & 0xFF) * 0x01010101u);
    const uint32_t c = it.colour.value;
    // Red sits in the lowest byte, the reverse of a D3DCOLOR: 0x000000FF is pure red.
    const float red = static_cast<float>(c & 0xFF), green = static_cast<float>((c >> 8) & 0xFF),
                blue = static_cast<float>((c >> 16) & 0xFF);
    const float intensity = it.light.intensity.result;
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {red * intensity / 255.0f, green * intensity / 255.0f, blue * intensity / 255.0f, 0.0f};
    const float first = static_cast<float>(it.light.firstAngle.value) * kRadians;
    const float second = static_cast<float>(it.light.secondAngle.value) * kRadians;
    const float lx = std::cos(second), ly = std::cos(first) * std::sin(second);
    // z completes a unit vector and is never negative; max catches a rounding slip below zero.
    // Angles 35 and 164 give about (-0.96, 0.23, 0.16).
    light.Direction = {lx, ly, std::sqrt(std::max(1.0f - lx * lx - ly * ly, 0.0f))};
    device->SetLight(0, &light);
    device->LightEnable(0, 1);
    D3DMATERIAL9 material;
    material.Diffuse = material.Ambient = {red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f};
    device->SetMaterial(&material);
  }
  device->SetTransform(D3DTS_VIEW, &context->viewToScreen);
  device->SetTransform(D3DTS_PROJECTION, &context->projection);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  mesh.Bind();
  for (TransformNode& copy : copies) {
    context->SetWorldTransform(copy.world);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(mesh.primType), 0, 0,
                                 static_cast<UINT>(mesh.vertexCount), 0, static_cast<UINT>(mesh.indexedPrimCount));
  }
  // These are fixed values, not the ones found on entry: culling, blending, lighting and depth
  // testing are all off afterwards.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
}
