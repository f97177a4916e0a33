#include "fx/light_effects.h"

#include "core/archive.h"
#include "core/param_read.h"

namespace {

void ReadPoint(DS_IOF_Archive& archive, D3DXVECTOR3& point) {
  archive.stream->ReadFloat(point.x);
  archive.stream->ReadFloat(point.y);
  archive.stream->ReadFloat(point.z);
}

}  // namespace

DS_LightFX::DS_LightFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 76);
  speed.SetValue(40);
  timing.flags |= 0x1;
}

void DS_LightFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, strength);
  archive.stream->ReadInt(flicker.value);
  ReadFxRecord(archive);
}

void DS_LightFX_II::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadLightBody(archive, version);
}

void DS_LightFX_II::ReadLightBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, strength);
  archive.stream->ReadInt(flicker.value);
  archive.stream->ReadInt(blend.value);
  archive.stream->ReadULong(colour.value);
  if (version >= 3) archive.stream->ReadInt(modeSelector.value);
  ReadFxRecord(archive);
  if (version < 2) {
    effectLink = DS_HLSLEffectFile(kCommonResModule, 190);
    if (blend.value == 3) blend.value = 4;
  }
}

DS_LightWaveFX::DS_LightWaveFX() {
  speed.Configure(0.02f, 0.0f, speed.value);
}

void DS_LightWaveFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadPoint(archive, pointA.value);
  ReadPoint(archive, pointB.value);
  archive.stream->ReadUInt(waveWidth.value);
  if (version >= 2) archive.stream->ReadInt(oneWay.value);
  qvk_string name;
  uint32_t lightVersion = 0;
  archive.ReadClassHeader(name, lightVersion);
  ReadLightBody(archive, lightVersion);
}
