/*
 * Reads values with their jitter from an archive, creating shared objects only when a handle is
 * empty, and draws the random sign that each RandomSignParam holds.
 */
#include "core/jitter_param.h"

#include "core/param_read.h"
#include "platform/sys/crt_rand.h"

namespace {

float DrawSign() {
  return (platform::Rand() % 2 == 0) ? 1.0f : -1.0f;
}

template <class Pair, class Held>
void ReadSharedPair(DS_IOF_Archive& archive, DS_SafePtr<Held>& handle) {
  // A pair already held keeps its type and scaling, even when a plain JitterPair is read through
  // the angle form; Pair matters only for an empty handle.
  if (!handle) handle = DS_SafePtr<Held>(new Pair);
  ReadJitterPair(archive, *handle);
}

}  // namespace

RandomSignParam::RandomSignParam() : param(new MediaParamT<int>), sign(DrawSign()) {}

// Each copy consumes one rand() draw, which shifts the sequence for later draws.
RandomSignParam::RandomSignParam(const RandomSignParam& other) : param(other.param), sign(DrawSign()) {}

// Assignment shares the other's parameter but draws nothing and leaves this object's sign as it
// was.
RandomSignParam& RandomSignParam::operator=(const RandomSignParam& other) {
  param = other.param;
  return *this;
}

void ReadJitterParam(DS_IOF_Archive& archive, QVK_JitterParam& param) {
  ReadAndNotify(archive, param);
  param.NotifyListeners(nullptr);
  ReadAndNotify(archive, param.jitter);
  param.jitter.NotifyListeners(nullptr);
}

void ReadJitterPair(DS_IOF_Archive& archive, JitterPair& pair) {
  ReadAndNotify(archive, pair.value);
  ReadAndNotify(archive, pair.jitter);
}

void ReadJitterPair(DS_IOF_Archive& archive, DS_SafePtr<JitterPair>& pair) {
  ReadSharedPair<JitterPair>(archive, pair);
}

void ReadAngleJitterPair(DS_IOF_Archive& archive, DS_SafePtr<JitterPair>& pair) {
  ReadSharedPair<AngleJitterPair>(archive, pair);
}

void ReadAngleJitterPair(DS_IOF_Archive& archive, DS_SafePtr<AngleJitterPair>& pair) {
  ReadSharedPair<AngleJitterPair>(archive, pair);
}

void ReadSharedIntParam(DS_IOF_Archive& archive, DS_SafePtr<MediaParamT<int>>& param) {
  if (!param) param = DS_SafePtr<MediaParamT<int>>(new MediaParamT<int>);
  archive.stream->ReadInt(param->value);
}
