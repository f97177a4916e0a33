#pragma once
// How record readers assign a stored value to a parameter: read the raw value, and only when it
// differs from the current one store it and tell every listener (null sender). A value the stream
// cannot deliver (end of data) leaves the parameter as it was and tells no one.
//
// Fields that a record stores silently are read straight into `param.value`.
#include "core/archive.h"
#include "core/media_param.h"

inline void ReadAndNotify(DS_IOF_Archive& archive, MediaParamTB<unsigned int>& param) {
  unsigned int raw = param.value;
  archive.stream->ReadUInt(raw);
  param.SetValue(raw);
}

inline void ReadAndNotify(DS_IOF_Archive& archive, MediaParamTB<int>& param) {
  int raw = param.value;
  archive.stream->ReadInt(raw);
  param.SetValue(raw);
}

inline void ReadAndNotify(DS_IOF_Archive& archive, MediaParamTB<float>& param) {
  float raw = param.value;
  archive.stream->ReadFloat(raw);
  param.SetValue(raw);
}

// The version of a class header whose name a reader does not compare.
inline uint32_t ReadHeaderVersion(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  return version;
}

// A record's leading version int, which most readers keep only in a local.
inline int ReadVersionInt(DS_IOF_Archive& archive) {
  int version = 0;
  archive.stream->ReadInt(version);
  return version;
}
