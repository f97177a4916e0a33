/*
 * Turns stored centres, directions and tilts into shader parameters. Reading fills the raw fields,
 * LoadEffect settles the centre and derives the lines from it, and the Set methods upload the
 * results. The centre, line and perspective readers all end in ReadFields, so a record read
 * through them marks its centre as given. The lines and the direction vector are cached: after a
 * change to what they are computed from, they stay as they were until UpdateLine or
 * UpdateDirection runs again.
 */
#include "fx/geometry_bases.h"

#include <cmath>
#include <cstdint>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "document/slide_renderer.h"
#include "render/context_slots.h"
#include "render/render_context.h"

namespace {

constexpr float kPi = 3.1415927f;

float Radians(float degrees) {
  return degrees * kPi / 180.0f;
}

// The normalised line through (pu, pv) and (qu, qv) of texture space: (a, b, c) with a·u + b·v + c
// the signed distance from it. Two equal points give the zero line.
D3DXVECTOR3 LineThrough(float pu, float pv, float qu, float qv) {
  // The cross product of the two points in homogeneous form. For (0.5, 0.5) and (1, 0.5) it gives
  // (0, 0.5, -0.25), and dividing by the length 0.5 leaves (0, 1, -0.5), the line v = 0.5.
  const float a = pv - qv, b = qu - pu, c = pu * qv - pv * qu;
  const float length = std::sqrt(a * a + b * b);
  // Written as a negation so that a NaN length also ends here; a test for length <= 0 would let it
  // through.
  if (!(length > 0.0f)) return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  return D3DXVECTOR3(a / length, b / length, c / length);
}

D3DXVECTOR4 Normalised2(float x, float y) {
  const float length = std::sqrt(x * x + y * y);
  if (!(length > 0.0f)) return D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
  return D3DXVECTOR4(x / length, y / length, 0.0f, 0.0f);
}

}  // namespace

// ---- DS_CentralBased -------------------------------------------------------------------------------------

void DS_CentralBased::PlaceAtSceneCentre() {
  // Setting both flags keeps a later LoadEffect from centring again and overwriting a centre that
  // was moved since. A 1920 x 1080 scene gives (960, 540, 0). Listeners are told last, when the
  // new value is already in place.
  const DS_SceneFit& fit = GetCurrentSceneFit();
  keepGuid = 1;
  hasGeometry = true;
  centre.value =
      D3DXVECTOR3(static_cast<float>(fit.imageWidth) * 0.5f, static_cast<float>(fit.imageHeight) * 0.5f, 0.0f);
  centre.NotifyListeners(nullptr);
}

void DS_CentralBased::LoadEffect(IDirect3DTexture9* mask) {
  // Items read from projects always keep their GUID, so the flag alone would never centre an effect
  // whose record carries no centre: such an effect is centred too.
  if (keepGuid == 0 || !hasGeometry) PlaceAtSceneCentre();
  DS_FX_Constructor::LoadEffect(mask);
}

void DS_CentralBased::LoadCentredWithGrid(IDirect3DTexture9* mask) {
  // The qualified call bypasses virtual dispatch, so a derived LoadEffect can call this helper
  // without being entered again.
  DS_CentralBased::LoadEffect(mask);
  grid.BuildGrid(2, 2);
  UpdateQuad();
}

bool DS_CentralBased::ReadFields(DS_IOF_Archive& archive) {
  archive.stream->ReadFloat(centre.value.x);
  archive.stream->ReadFloat(centre.value.y);
  archive.stream->ReadFloat(centre.value.z);
  // Set after the three floats; without it LoadEffect would replace the centre just read with the
  // scene's middle.
  hasGeometry = true;
  return ReadFxRecord(archive);
}

bool DS_CentralBased::ReadCentralRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  return ReadFields(archive);
}

void DS_CentralBased::SetCenterParam(DS_2D_Light& renderer) {
  // Runs before the effect is tested, so the common step happens even when there is no effect to
  // receive "Center".
  SetCommonParams(renderer);
  if (!effect) return;
  const D3DXVECTOR3 o = QueryFlag36() ? groupOffset : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  // With no offset, a centre of (960, 540) in a 1920 x 1080 viewport becomes (0.5, 0.5).
  const D3DXVECTOR4 c((centre.value.x + o.x) / ViewportWidth(), (centre.value.y + o.y) / ViewportHeight(), 0.0f,
                      0.0f);
  effect->SetVector("Center", &c);
}

// ---- DS_LineBased ----------------------------------------------------------------------------------------

void DS_LineBased::LoadEffect(IDirect3DTexture9* mask) {
  // Must come first: it may move the centre, and both lines pass through it.
  DS_CentralBased::LoadEffect(mask);
  UpdateLine();
}

void DS_LineBased::LoadLineWithGrid(IDirect3DTexture9* mask) {
  DS_LineBased::LoadEffect(mask);
  grid.BuildGrid(2, 2);
  UpdateQuad();
}

bool DS_LineBased::ReadLineBody(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  archive.stream->ReadUInt(direction.value);
  // The value was written directly, so the vectors that UpdateLine and SetLineParams use are
  // refreshed here.
  direction.Update();
  return ReadFields(archive);
}

void DS_LineBased::UpdateLine() {
  D3DXVECTOR3 p = centre.value;
  // The group offset counts here only with a non-zero mode as well, a condition SetCenterParam
  // does not have.
  if (mode.value != 0 && QueryFlag36()) p += groupOffset;
  const float w = ViewportWidth(), h = ViewportHeight();
  const float pu = p.x / w, pv = p.y / h;
  const float dx = direction.direction.x, dy = direction.direction.y;
  // The second point is one direction step away in pixels, with y subtracted because v grows
  // downwards. For the centre (960, 540), direction (0, 1) and a 1920 x 1080 viewport the result
  // is (1, 0, -0.5), the vertical line u = 0.5. Scaling by width and height separately means ln
  // and lt need not be at right angles in texture space.
  ln = LineThrough(pu, pv, (p.x + dx) / w, (p.y - dy) / h);
  const float qx = direction.perpendicular.x, qy = direction.perpendicular.y;
  lt = LineThrough(pu, pv, (p.x + qx) / w, (p.y - qy) / h);
}

void DS_LineBased::SetLineParams(DS_2D_Light& renderer) {
  SetCenterParam(renderer);
  if (!effect) return;
  const float w = ViewportWidth(), h = ViewportHeight();
  effect->SetFloatArray("Ln", &ln.x, 3);
  effect->SetFloatArray("Lt", &lt.x, 3);
  // Normalised after the division, since unequal width and height change the length: (0.707,
  // 0.707) at 1920 x 1080 becomes about (0.490, -0.872).
  const D3DXVECTOR4 t = Normalised2(direction.perpendicular.x / w, -direction.perpendicular.y / h);
  const D3DXVECTOR4 n = Normalised2(direction.direction.x / w, -direction.direction.y / h);
  effect->SetFloatArray("t", &t.x, 2);
  effect->SetFloatArray("n", &n.x, 2);
}

// ---- DS_PerspectiveBased ---------------------------------------------------------------------------------

DS_PerspectiveBased::DS_PerspectiveBased() {
  direction.SetValue(90);
}

bool DS_PerspectiveBased::ReadPerspectiveBody(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  // Tilt and k1 go through their parameters because SetPerspectiveParams uses their computed
  // results. The record holds no k2, which keeps the value it had.
  ReadAndNotify(archive, tilt);
  ReadAndNotify(archive, k1);
  archive.stream->ReadUInt(direction.value);
  direction.Update();
  return ReadFields(archive);
}

void DS_PerspectiveBased::SetPerspectiveParams(DS_2D_Light& renderer) {
  if (!effect) return;
  const float a = tilt.result;
  const float cosA = std::cos(a);
  // sin a / k1, kept away from 0 so that an upright plane (tilt 0, the default) or a factor of 0
  // passes large finite terms rather than infinities whose difference is not a number.
  float sPrime = k1.result != 0.0f ? std::sin(a) / k1.result : std::sin(a);
  // signbit keeps the side of zero, even for -0.0, and the negated test catches NaN too.
  if (!(std::fabs(sPrime) >= 1e-6f)) sPrime = std::signbit(sPrime) ? -1e-6f : 1e-6f;
  const float k2Term = k2.result * cosA / sPrime;
  // The last two terms share cosA / sPrime in the ratio k2 to 1 - k2. With k1 1 and k2 0.8, a tilt
  // of 60 degrees gives about (0.5, 0.866, 0.462, 0.115), and tilt 0 gives (1, 1e-6, 8e5, 2e5).
  const D3DXVECTOR4 perspective(cosA, sPrime, k2Term, cosA / sPrime - k2Term);
  effect->SetVector("Perspective", &perspective);

  const float w = TargetWidth(renderer), h = TargetHeight(renderer);
  const float cu = centre.value.x / w, cv = centre.value.y / h;
  const float r = Radians(static_cast<float>(direction.value));
  const float c = std::cos(r), s = std::sin(r);
  // For row vectors (u, v, 1): the third row moves the centre to the origin, and the upper 2 x 2
  // block turns around it.
  const D3DXMATRIX toLine(c, s, 0, 0, -s, c, 0, 0, -cu * c + cv * s, -cu * s - cv * c, 1, 0, 0, 0, 0, 1);
  effect->SetMatrix("r_matrix2", &toLine);
  const D3DXMATRIX back(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  D3DXMATRIX scaling, backScaled, toPixels;
  D3DXMatrixScaling(&scaling, w, h, 1.0f);
  D3DXMatrixMultiply(&backScaled, &back, &scaling);
  // Applied left to right. The rotation in back cancels the one in toLine but the shift stays, so
  // (u, v, 1) ends as ((u - cu) * w, (v - cv) * h, 1), the pixel offset from the centre.
  D3DXMatrixMultiply(&toPixels, &toLine, &backScaled);
  effect->SetMatrix("r_matrix5", &toPixels);
  SetWorldViewProj(renderer);
}

// ---- DS_DirectionBased -----------------------------------------------------------------------------------

DS_DirectionBased::DS_DirectionBased() {
  callbacks_.Connect(this, &DS_DirectionBased::UpdateDirection, directionDegrees);
  UpdateDirection();
}

DS_DirectionBased::DS_DirectionBased(const DS_DirectionBased& other)
    : DS_FX_Constructor(other),
      amount(other.amount),
      directionDegrees(other.directionDegrees),
      directionVector(other.directionVector) {
  // callbacks_ is absent from the initialiser list, so the copy starts with an empty set and has
  // to connect itself. The vector is then recomputed because ReadDirectionBody stores a direction
  // without updating it.
  callbacks_.Connect(this, &DS_DirectionBased::UpdateDirection, directionDegrees);
  UpdateDirection();
}

bool DS_DirectionBased::ReadDirectionBody(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  ReadAndNotify(archive, amount);
  archive.stream->ReadUInt(directionDegrees.value);
  return ReadFxRecord(archive);
}

void DS_DirectionBased::UpdateDirection() {
  D3DXMATRIX rotation;
  // Converted to float before the subtraction, so a direction above 360 gives a negative angle
  // instead of a wrapped unsigned one: 450 gives -90, the same vector as the 270 that comes from
  // 90.
  D3DXMatrixRotationZ(&rotation, Radians(360.0f - static_cast<float>(directionDegrees.value)));
  const D3DXVECTOR4 unit(1.0f, 0.0f, 0.0f, 0.0f);
  D3DXVec4Transform(&directionVector, &unit, &rotation);
}

// ---- rotation about a point --------------------------------------------------------------------------------

void SetRotationMatrices(DS_2D_Light& renderer, ID3DXEffect* effect, int angleDegrees, float pointX,
                         float pointY) {
  if (effect == nullptr) return;
  // Summed in 64 bits: a stored direction near 2^31 degrees would overflow an int.
  const float theta = Radians(static_cast<float>(int64_t{angleDegrees} + 90));
  const float c = std::cos(theta), s = std::sin(theta);
  const float pu = pointX / TargetWidth(renderer), pv = pointY / TargetHeight(renderer);
  const D3DXMATRIX into(c, s, 0, 0, -s, c, 0, 0, -pu * c + pv * s, -pu * s - pv * c, 1, 0, 0, 0, 0, 1);
  // Undoes `into` by turning back first and then adding the point. With angle 0 and the point at
  // (0.5, 0.5), `into` takes (1, 0.5) to (0, 0.5), and this matrix returns it to (1, 0.5).
  const D3DXMATRIX back(c, -s, 0, 0, s, c, 0, 0, pu, pv, 1, 0, 0, 0, 0, 1);
  effect->SetMatrix("r_matrix2", &into);
  effect->SetMatrix("r_matrix5", &back);
}
