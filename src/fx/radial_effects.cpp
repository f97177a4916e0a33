#include "fx/radial_effects.h"

#include "core/archive.h"
#include "core/param_read.h"

DS_ExpandFX::DS_ExpandFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 102);
  speed.Configure(0.02f, 0.0f, 50);
}

void DS_ExpandFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, forward);
  ReadAndNotify(archive, backward);
  archive.stream->ReadInt(waveKind.value);
  if (version < 2) waveKind.value += 2;
  ReadCentralRecord(archive);
}

DS_RadialWaveFX::DS_RadialWaveFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 103);
  speed.SetValue(50);
}

void DS_RadialWaveFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) {
    ReadAndNotify(archive, amplitude);
    ReadAndNotify(archive, wavelength);
    ReadAndNotify(archive, aspect);
    archive.stream->ReadInt(reverse.value);
  }
  ReadCentralRecord(archive);
}

DS_RotationFX::DS_RotationFX() {
  speed.Configure(0.005f, 0.0f, speed.value);
  timing.timeMode.Assign(2);
}

void DS_RotationFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, ellipseRatio);
  archive.stream->ReadUInt(axisAngle.value);
  archive.stream->ReadInt(reverse.value);
  if (version >= 2) {
    archive.stream->ReadInt(fixedAngle.value);
    ReadAndNotify(archive, startAngle);
  }
  ReadCentralRecord(archive);
}

DS_BendFX::DS_BendFX() {
  speed.Configure(0.02f, 0.0f, speed.value);
}

void DS_BendFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, forward);
  ReadAndNotify(archive, backward);
  ReadAndNotify(archive, bend);
  archive.stream->ReadInt(waveKind.value);
  if (version < 2) waveKind.value += 3;
  ReadCentralRecord(archive);
}
