/*
 * Shapes one letter of a text from its typing progress p. Fade works on opacity alone; slide, fly
 * and zoom first run the shared opacity ramp, then move the letter through its translation offset
 * or turn and scale it through its effect matrix. These changes are multiplied or added onto what
 * the letter already holds, and they vanish at p = 1, where the letter stands in its normal place.
 * Each ReadBody takes its own fields in record order and ends with the shared duration record.
 */
#include "particles/effects/typing_effects.h"

#include "core/archive.h"
#include "core/param_read.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Moves the stream past a nested class header; the name is read just to get to the version.
uint32_t ReadHeaderVersion(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  return version;
}

// -1 while disappearing, +1 while appearing.
float TypingSign(int direction) {
  return direction == 1 ? -1.0f : 1.0f;
}

// m x T(-c) x M x T(c).
D3DXMATRIX AboutPivot(const D3DXVECTOR3& c, const D3DXMATRIX& m) {
  D3DXMATRIX to, back;
  D3DXMatrixTranslation(&to, -c.x, -c.y, -c.z);
  D3DXMatrixTranslation(&back, c.x, c.y, c.z);
  // A point at c goes to the origin, stays there under a turn or scale, and returns to c, so the
  // pivot itself does not move.
  return to * m * back;
}

}  // namespace

// Call it after the subclass's own fields, because the base records come last in the stream.
void QVK_PtclSys_TxtTypeEffect::ReadTypeEffectRecord(DS_IOF_Archive& archive) {
  ReadHeaderVersion(archive);
  ReadAndNotify(archive, duration);
  duration.NotifyListeners(nullptr);
  ReadHeaderVersion(archive);  // the TextEffect record has no fields
}

// --- fade ---

bool QVK_PtclSys_TxtTypeEffect_Fade::Apply(QVK_Particle& letter, float p, int) {
  // Direction is not needed: p already says how present the letter is, whether it is coming or
  // going.
  letter.opacity *= p;
  return true;
}

// --- the smooth ramp ---

QVK_PtclSys_TxtTypeEffectSmooth::QVK_PtclSys_TxtTypeEffectSmooth() {
  smoothFraction.Configure(0.01f, 0.0f, 50);
}

void QVK_PtclSys_TxtTypeEffectSmooth::Ramp(QVK_Particle& letter, float p) const {
  const float f = smoothFraction.result;
  // At the default fraction 0.5, p = 0.25 halves the opacity and anything above 0.5 leaves it
  // alone. The negated test also returns for a NaN p.
  if (!(p <= f)) return;
  // A ramp of no length is a switch: absent up to its end.
  letter.opacity *= f > 0.0f ? p / f : 0.0f;
}

// --- slide ---

QVK_PtclSys_TxtTypeEffect_Slide::QVK_PtclSys_TxtTypeEffect_Slide() : slideAngle(180) {}

bool QVK_PtclSys_TxtTypeEffect_Slide::Apply(QVK_Particle& letter, float p, int direction) {
  Ramp(letter, p);
  const D3DXVECTOR4& u = slideAngle.direction;
  // At distance 100 and p = 0, k is -100 while appearing and +100 while disappearing; both reach 0
  // at p = 1.
  const float k = static_cast<float>(slideDistance.value) * TypingSign(direction) * (p - 1.0f);
  letter.translationOffset += D3DXVECTOR3(u.x * k, u.y * k, u.z * k);
  return true;
}

void QVK_PtclSys_TxtTypeEffect_Slide::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, slideAngle);
  archive.stream->ReadUInt(slideDistance.value);
  // Later versions do not store the fraction, so it stays at the constructor's 0.5.
  if (version < 2) ReadAndNotify(archive, smoothFraction);
  ReadTypeEffectRecord(archive);
}

// --- fly ---

QVK_PtclSys_TxtTypeEffect_Fly::QVK_PtclSys_TxtTypeEffect_Fly() {
  flyAngle.SetValue(90);
  flySpread.SetValue(360);
  flyTurn.Configure(4.0f, 0.0f, 100);
}

bool QVK_PtclSys_TxtTypeEffect_Fly::Apply(QVK_Particle& letter, float p, int direction) {
  Ramp(letter, p);
  const float first = letter.weights[QVK_Particle::kSize];
  const float second = letter.weights[QVK_Particle::kOpacity];
  D3DXMATRIX heading;
  // D3DX takes radians, and the angle results go in unconverted, unlike flyTurn below. A second
  // weight of 0.5 gives the middle of the spread; at 90 degrees that turns the x axis into (0, -1,
  // 0).
  D3DXMatrixRotationZ(&heading, -(flyAngle.result + flySpread.result * (second - 0.5f)));
  D3DXVECTOR3 h;
  const D3DXVECTOR3 x(1.0f, 0.0f, 0.0f);
  D3DXVec3TransformCoord(&h, &x, &heading);
  letter.translationOffset += h * (static_cast<float>(flyDistance.value) * TypingSign(direction) * (p - 1.0f));

  float a = (1.0f - p) * flyTurn.result;
  // Mode 1 reverses the turn for all letters, mode 2 for those whose first weight is 0.5 or less.
  // At 400 degrees and p = 0.25, a is 300 before the sign.
  if (turnMode.value == 1 || (turnMode.value == 2 && !(first > 0.5f))) a = -a;
  // The same pivot as the zoom's with its default fractions 0.5 and 0.25.
  const D3DXVECTOR3 c(letter.scaleVector.x / 2.0f,
                      letter.shapeCoords.x - letter.position.y - letter.shapeCoords.y / 4.0f,
                      letter.scaleVector.z);
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, a * kDegreesToRadians);
  letter.effect = letter.effect * AboutPivot(c, turn);
  return true;
}

void QVK_PtclSys_TxtTypeEffect_Fly::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, flyAngle);
  ReadAndNotify(archive, flySpread);
  archive.stream->ReadUInt(flyDistance.value);
  ReadAndNotify(archive, flyTurn);
  archive.stream->ReadInt(turnMode.value);
  ReadTypeEffectRecord(archive);
}

// --- zoom ---

QVK_PtclSys_TxtTypeEffect_Zoom::QVK_PtclSys_TxtTypeEffect_Zoom() {
  zoomStart.Configure(0.01f, 0.0f, 10);
  pivotX.Configure(0.01f, 0.0f, 50);
  pivotY.Configure(0.01f, 0.0f, 25);
}

bool QVK_PtclSys_TxtTypeEffect_Zoom::Apply(QVK_Particle& letter, float p, int) {
  Ramp(letter, p);
  const float start = zoomStart.result;
  // From the start scale at p = 0 to 1 at p = 1: start 0.1 and p = 0.5 give 0.9 x 0.5 + 0.1 =
  // 0.55.
  const float k = (1.0f - start) * p + start;
  D3DXMATRIX scale;
  // An axis whose switch is not 1 keeps its size, so a letter can grow in width or height alone.
  D3DXMatrixScaling(&scale, zoomX.value == 1 ? k : 1.0f, zoomY.value == 1 ? k : 1.0f, 1.0f);
  const D3DXVECTOR3 c(pivotX.result * letter.scaleVector.x,
                      letter.shapeCoords.x - letter.position.y - pivotY.result * letter.shapeCoords.y,
                      letter.scaleVector.z);
  // The zoom is multiplied on the right, so it acts after whatever the effect matrix already does.
  letter.effect = letter.effect * AboutPivot(c, scale);
  return true;
}

void QVK_PtclSys_TxtTypeEffect_Zoom::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, zoomStart);
  ReadAndNotify(archive, pivotX);
  ReadAndNotify(archive, pivotY);
  archive.stream->ReadInt(zoomX.value);
  archive.stream->ReadInt(zoomY.value);
  ReadTypeEffectRecord(archive);
}
