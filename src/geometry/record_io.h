#pragma once
// Small pieces of the geometry records: three-float vectors and record headers.
#include <cstdint>

#include "core/archive.h"
#include "platform/math/d3dx_math.h"

// Reads three floats into `v`; components the stream cannot deliver keep their value.
inline void ReadVector3(DS_IOF_Archive& archive, D3DXVECTOR3& v) {
  archive.stream->ReadFloat(v.x);
  archive.stream->ReadFloat(v.y);
  archive.stream->ReadFloat(v.z);
}

inline void WriteVector3(DS_IOF_Archive& archive, const D3DXVECTOR3& v) {
  archive.stream->WriteFloat(v.x);
  archive.stream->WriteFloat(v.y);
  archive.stream->WriteFloat(v.z);
}

// A record header: the class name and the version.
inline void WriteRecordHeader(DS_IOF_Archive& archive, const char16_t* className, uint32_t version) {
  archive.stream->WriteWString(className);
  archive.stream->WriteULong(version);
}

// Reads a record header whose content changes nothing (the headers of base records) and returns
// the version.
inline uint32_t SkipRecordHeader(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  return version;
}
