/*
 * Draws a text as a solid, lit mesh whose letters are separate subsets, each moving on its own.
 * ReadBody checks the stored mesh and keeps it in memory; Attach turns it into a device mesh;
 * Advance computes the matrices from two clocks, one for the whole text and one for the letters;
 * Render only applies them. A vertex passes through its letter's matrix, then the placement, then
 * the text animation. Letter movement is therefore worked out in mesh units, text movement in
 * scene units. The letter regions and letter matrices must stay equal in number.
 */
#include "objects/text/extruded_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"
#include "geometry/shape.h"
#include "render/device_values.h"
#include "render/render_context.h"

namespace {

constexpr float kArcRadians = 0.017453292f;  // per degree of the arc

// The corners by their letters: A and D are opposite.
constexpr int kCornerA = 0, kCornerD = 3;

D3DXVECTOR3 CentreOf(const MediaQuad& quad, float z) {
  const D3DXVECTOR3& a = quad.corners[kCornerA].value;
  const D3DXVECTOR3& d = quad.corners[kCornerD].value;
  return {(a.x + d.x) / 2.0f, (a.y + d.y) / 2.0f, z};
}

// Translation(-pivot) x m x Translation(pivot): m about the pivot.
D3DXMATRIX About(const D3DXVECTOR3& pivot, const D3DXMATRIX& m) {
  // The left factor acts first. With a pivot at x = 10 and a scaling by 2, x = 12 becomes 2, then
  // 4, then 14, while 10 stays at 10.
  return TranslationMatrix(-pivot.x, -pivot.y, -pivot.z) * m * TranslationMatrix(pivot.x, pivot.y, pivot.z);
}

// The fractional part with the sign of its argument.
float Frac(float f) {
  float whole = 0.0f;
  // modf cuts towards zero, so 1.25 gives 0.25 and -1.25 gives -0.25.
  return std::modf(f, &whole);
}

// last := min(last, t); the step min(t - last, 0.2) x speed; last := t.
float Step(float& last, float t, float speed) {
  // A clock that has been set back yields a step of 0 instead of a negative one. The cap keeps a
  // long pause from making the text jump: from 1.0 to 4.0 at speed 50 the step is 0.2 x 50 = 10,
  // not 150.
  last = std::min(last, t);
  const float dt = std::min(t - last, 0.2f) * speed;
  last = t;
  return dt;
}

}  // namespace

// ---- The stored mesh -------------------------------------------------------------------------------------

bool StoredTextMesh::Read(DS_IOF_Archive& archive) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadULong(faceCount);
  in.ReadULong(vertexCount);
  in.ReadULong(options);
  in.ReadULong(fvf);
  in.ReadULong(stride);
  // The products are taken in 64 bits, because two 32-bit counts could wrap to a small size that
  // passes the check. A face takes 6 bytes for three 16-bit indices and 4 for its attribute.
  const uint64_t vertexBytes = uint64_t{vertexCount} * stride;
  const uint64_t faceBytes = uint64_t{faceCount} * (6 + 4);
  // The blocks must be there before anything is sized by them.
  const bool fits = vertexBytes <= UINT32_MAX && faceBytes <= UINT32_MAX;
  if (in.Failed() || !fits || !in.Require(vertexBytes + faceBytes)) {
    // Failing the stream also tells the caller that what follows cannot be read, and the zero
    // counts keep Drawable false.
    in.SetFailed();
    faceCount = vertexCount = 0;
    return false;
  }
  vertices.resize(static_cast<size_t>(vertexBytes));
  in.ReadBytes(static_cast<uint32_t>(vertexBytes), vertices.data());
  // Little-endian in the record as in memory.
  indices.resize(size_t{faceCount} * 3);
  // This 32-bit product cannot overflow, since ten bytes per face were found to fit above.
  in.ReadBytes(faceCount * 6, indices.data());
  attributes.resize(faceCount);
  in.ReadBytes(faceCount * 4, attributes.data());
  return !in.Failed();
}

// Create copies the blocks without further checks, so their sizes must agree with the mesh D3DX
// will make. The stride has to equal the size that the vertex format implies, and an index has to
// name an existing vertex. Indices are 16 bits wide, hence the vertex limit.
bool StoredTextMesh::Drawable() const {
  if (faceCount == 0 || vertexCount == 0 || vertexCount > 0xFFFF) return false;
  if ((fvf & D3DFVF_POSITION_MASK) == 0 || stride != D3DXGetFVFVertexSize(fvf)) return false;
  if (indices.size() != size_t{faceCount} * 3 || attributes.size() != faceCount) return false;
  return std::all_of(indices.begin(), indices.end(), [this](uint16_t index) { return index < vertexCount; });
}

platform::ComPtr<ID3DXMesh> StoredTextMesh::Create(IDirect3DDevice9* device) const {
  platform::ComPtr<ID3DXMesh> made;
  if (device == nullptr || !Drawable()) return made;
  ID3DXMesh* created = nullptr;
  // Managed buffers are restored by Direct3D after a device reset, so the mesh need not be built
  // again for that.
  if (FAILED(D3DXCreateMeshFVF(faceCount, vertexCount, D3DXMESH_MANAGED, fvf, device, &created))) return made;
  made = platform::ComPtr<ID3DXMesh>::Adopt(created);
  void* bytes = nullptr;
  // A failed lock gives back an empty pointer, so a half-filled mesh never reaches Render.
  if (FAILED(made->LockVertexBuffer(0, &bytes))) return {};
  std::memcpy(bytes, vertices.data(), vertices.size());
  made->UnlockVertexBuffer();
  if (FAILED(made->LockIndexBuffer(0, &bytes))) return {};
  std::memcpy(bytes, indices.data(), indices.size() * sizeof(uint16_t));
  made->UnlockIndexBuffer();
  DWORD* ids = nullptr;
  if (FAILED(made->LockAttributeBuffer(0, &ids))) return {};
  std::copy(attributes.begin(), attributes.end(), ids);
  made->UnlockAttributeBuffer();
  return made;
}

// ---- QVK_3DTex ---------------------------------------------------------------------------------------------

QVK_3DTex::QVK_3DTex() {
  depth.Configure(0.004f, 0.001f, 0);
  textAmplitude.Configure(1.0f, 0.0f, 0);
  textSpeed.Configure(1.0f, 0.0f, 1);
  letterSpeed.Configure(0.01f, 0.0f, 100);
  letterDelay.Configure(0.001f, 0.0f, 0);
  letterPeriod.Configure(0.2f, 0.0f, 0);
  arcAngle.Configure(1.0f, 0.0f, 0);
  light.ambient.value = 0;
  D3DXMatrixIdentity(&placement);
  D3DXMatrixIdentity(&textMatrix);
}

QVK_3DTex::QVK_3DTex(const QVK_3DTex&) = default;

void QVK_3DTex::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadFloat(position.value.x);
  in.ReadFloat(position.value.y);
  in.ReadFloat(position.value.z);
  ReadAndNotify(archive, depth);
  light.Read(archive);
  in.ReadInt(rotationAxis.value);
  in.ReadInt(textKind.value);
  ReadAndNotify(archive, textAmplitude);
  ReadAndNotify(archive, textSpeed);
  in.ReadInt(letterKind.value);
  in.ReadInt(letterLoop.value);
  in.ReadUInt(letterAmplitude.value);
  ReadAndNotify(archive, letterSpeed);
  ReadAndNotify(archive, letterDelay);
  ReadAndNotify(archive, letterPeriod);

  auto stored = std::make_shared<StoredTextMesh>();
  const bool read = stored->Read(archive);
  // Dropping the device mesh makes the next Attach build one from the new data.
  mesh.Reset();
  storedMesh.reset();
  if (!read) return;
  // A mesh that was read whole but cannot be drawn is left out while reading goes on, so the
  // remaining fields are still taken from their right places. Render then finds no mesh and draws
  // nothing.
  if (stored->Drawable()) storedMesh = std::move(stored);

  ReadMediaQuad(archive, region);
  // Each letter region is twelve floats.
  const uint32_t n = ReadCount(archive, 48);
  letterRegions.assign(n, MediaQuad());
  for (MediaQuad& letter : letterRegions) ReadMediaQuad(archive, letter);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  letterMatrices.assign(n, identity);
  if (version >= 2) {
    ReadAndNotify(archive, arcAngle);
    in.ReadInt(arcSide.value);
  } else {
    // Version 1 records hold no arc; angle 0 keeps the letters in a straight line.
    arcAngle.SetValue(0);
    arcSide.value = 0;
  }
  ReadTextRecord(archive);
}

void QVK_3DTex::Reset() {
  textClock = textLastClock = 0.0f;
  letterClock = letterLastClock = 0.0f;
}

void QVK_3DTex::Attach() {
  // An existing mesh is kept. If there is no device yet, `mesh` stays empty and a later Attach
  // tries again.
  if (!mesh && storedMesh) mesh = storedMesh->Create(CurrentDevice());
}

D3DXMATRIX QVK_3DTex::Placement() const {
  const float s = static_cast<float>(text.font.size.value);
  const D3DXVECTOR3 centre = CentreOf(region, 0.0f);
  // The half turn about x flips y and z, which is why the centre's y is added and its x
  // subtracted. With size 40 and centre (2, 0.5), the centre goes to (80, 20), then (80, -20), and
  // the shift by (-80, 20) lands it on `position`.
  return ScalingMatrix(s, s, s) * RotationXDegrees(180.0f) *
         TranslationMatrix(-centre.x * s + position.value.x, centre.y * s + position.value.y, position.value.z);
}

D3DXMATRIX QVK_3DTex::TextAnimation(const D3DXMATRIX& place, float clock) const {
  D3DXVECTOR3 q;
  // The pivot is the middle of the text at half its depth. It is taken through the placement
  // because the animation is applied after it, in scene coordinates.
  const D3DXVECTOR3 centre = CentreOf(region, -depth.result / 2.0f);
  D3DXVec3TransformCoord(&q, &centre, &place);
  D3DXVECTOR3 axis(0.0f, 0.0f, 0.0f);
  switch (rotationAxis.value) {
    case kAxisX: axis.x = 1.0f; break;
    case kAxisY: axis.y = 1.0f; break;
    case kAxisZ: axis.z = 1.0f; break;
    default: break;
  }
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const auto turn = [&](float degrees) {
    // An axis other than x, y or z turns about nothing.
    if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f) return identity;
    D3DXMATRIX r;
    D3DXMatrixRotationAxis(&r, &axis, D3DXToRadian(degrees));
    return About(q, r);
  };
  switch (textKind.value) {
    case kTurn: return turn(clock);
    case kTurnBack: return turn(-clock);
    // The amplitude is in degrees, and one full swing takes 20 pi, about 63, units of the text
    // clock.
    case kSwing: return turn(std::sin(0.1f * clock) * textAmplitude.result);
    case kPulse: {
      // Here the amplitude is a percentage: 20 lets the scale run between 0.8 and 1.2.
      const float k = 1.0f + std::sin(0.1f * clock) * textAmplitude.result * 0.01f;
      return About(q, ScalingMatrix(k, k, k));
    }
    default: return identity;
  }
}

float QVK_3DTex::LetterPhase(int i, float clock) const {
  float f = clock - static_cast<float>(i) * letterDelay.result;
  if (letterLoop.value == 1) {
    const float g = letterPeriod.result * letterSpeed.result;
    f = g == 0.0f ? 0.0f : Frac(f / g) * g;
    if (f > 1.0f || f < 0.0f) f = 0.0f;
  }
  return 1.0f - 2.0f * Frac(f);
}

D3DXMATRIX QVK_3DTex::LetterMatrix(int i, float p) const {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  if (i < 0 || static_cast<size_t>(i) >= letterRegions.size()) return m;
  const D3DXVECTOR3 l = CentreOf(letterRegions[static_cast<size_t>(i)], -depth.result / 2.0f);
  const D3DXVECTOR3& a = region.corners[kCornerA].value;
  const D3DXVECTOR3& d = region.corners[kCornerD].value;
  const float h = d.y - a.y;
  const float amplitude = static_cast<float>(letterAmplitude.value);
  // The movements start and end at the letter's rest pose, at p = 1 and p = -1, so a repeat shows
  // no jump. Hop peaks at p = 0; flip makes one full turn, from 0 to -360 degrees; wave goes to
  // both sides, at p = 0.5 and p = -0.5.
  switch (letterKind.value) {
    case kHop: m = TranslationMatrix(0.0f, h * 0.01f * amplitude * (1.0f - p * p), 0.0f); break;
    case kFlip: m = About(l, RotationYDegrees((p - 1.0f) * 180.0f)); break;
    case kWave: m = TranslationMatrix(0.0f, std::sin(p * geometry::kPi) * h * 0.01f * amplitude, 0.0f); break;
    case kRock: m = About(l, RotationYDegrees(std::sin(p * geometry::kPi) * amplitude * 0.9f)); break;
    case kGrow:
    case kShrink: {
      const float rate = letterKind.value == kGrow ? 0.005f : -0.005f;
      // The cosine term is 2 at p = 0, so amplitude 100 grows a letter to 1.5 times its size or
      // shrinks it to 0.5.
      const float k = (std::cos(p * geometry::kPi) + 1.0f) * amplitude * rate * 0.5f + 1.0f;
      m = About(l, ScalingMatrix(k, k, k));
      break;
    }
    default: break;
  }
  const float angle = arcAngle.result;
  const float w = d.x - a.x;
  // A text without width has no arc to bend along (the radius would be 0).
  if (angle == 0.0f || w == 0.0f) return m;
  // The radius makes the arc as long as the straight text: a width of 3.14 bent by 180 degrees
  // gives a radius of about 1. Its sign chooses the side to which the text bends.
  float r = w / (angle * kArcRadians);
  if (arcSide.value == 0) r = -r;
  const float x = (a.x + d.x) / 2.0f;
  const float theta = (l.x - x) / r;
  const D3DXVECTOR3 pivot(l.x, arcSide.value != 0 ? d.y : a.y, 0.0f);
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, -theta);
  // The letter's own movement comes first, so it is tilted along with the letter. Then the letter
  // turns about its point on the region's edge, and that point moves onto the arc. With r = 1 and
  // theta = 90 degrees, the point ends at x + 1 and 1 lower in y; the middle letter, theta 0, does
  // not move.
  return m * About(pivot, turn) *
         TranslationMatrix(std::sin(theta) * r + x - l.x, -(r - std::cos(theta) * r), 0.0f);
}

D3DXVECTOR3 QVK_3DTex::LightDirection() const {
  const float a = D3DXToRadian(static_cast<float>(light.firstAngle.value));
  const float b = D3DXToRadian(static_cast<float>(light.secondAngle.value));
  const float x = std::cos(b);
  const float y = std::cos(a) * std::sin(b);
  // Rounding can take 1 - x² - y² just below 0.
  return {x, y, std::sqrt(std::max(1.0f - x * x - y * y, 0.0f))};
}

void QVK_3DTex::Advance(float t) {
  // Needed first: the text animation below takes its pivot from this frame's placement.
  placement = Placement();
  if (textSpeed.value == 0) {
    // Speed 0 returns the text to its pose at clock 0; the letters go on, as they have their own
    // clock.
    textClock = textLastClock = 0.0f;
    textLastStep = 0.0f;
  } else {
    textLastStep = Step(textLastClock, t, textSpeed.result);
    textClock += textLastStep;
  }
  textMatrix = placement * TextAnimation(placement, textClock);
  letterLastStep = Step(letterLastClock, t, letterSpeed.result);
  letterClock += letterLastStep;
  for (size_t i = 0; i < letterMatrices.size(); ++i) {
    const int letter = static_cast<int>(i);
    letterMatrices[i] = LetterMatrix(letter, LetterPhase(letter, letterClock));
  }
}

void QVK_3DTex::Render(DS_2D_Light& renderer) {
  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  if (device == nullptr || context == nullptr || !mesh) return;
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTexture(0, nullptr);
  // The world matrix scales by the font size and would stretch the normals too; lighting needs
  // them at unit length.
  device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  // The multiplication copies the low byte into the four channels: 0x40 becomes 0x40404040, a
  // grey.
  device->SetRenderState(D3DRS_AMBIENT, (light.ambient.value & 0xFF) * 0x01010101u);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  D3DLIGHT9 sun;
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  const D3DXVECTOR3 direction = LightDirection();
  sun.Direction = {direction.x, direction.y, direction.z};
  device->SetLight(0, &sun);
  device->LightEnable(0, TRUE);
  const uint32_t c = text.font.colour.value;
  D3DMATERIAL9 material;
  // Red is the lowest byte of the colour: 0x0080FF gives red 1.0, green about 0.5 and blue 0.
  material.Diffuse =
      material.Ambient = {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                          static_cast<float>((c >> 16) & 0xFF) / 255.0f, 1.0f};
  device->SetMaterial(&material);
  device->SetTransform(D3DTS_VIEW, &context->viewToScreen);
  device->SetTransform(D3DTS_PROJECTION, &context->projection);
  // The depth buffer of the target drawn into, cleared to its far end (depth values run 0 to 1).
  const bool depthBound = renderer.BeginDepth();
  if (depthBound) device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  for (size_t i = 0; i < letterMatrices.size(); ++i) {
    context->SetWorldTransform(letterMatrices[i] * textMatrix);
    // Letter i is the subset with attribute i + 1; faces with attribute 0 are not drawn by this
    // loop.
    mesh->DrawSubset(static_cast<DWORD>(i + 1));
  }
  // Device states outlast this call, so lighting, culling and depth testing are switched off again
  // for whatever is drawn next.
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  if (depthBound) renderer.EndDepth();
}
