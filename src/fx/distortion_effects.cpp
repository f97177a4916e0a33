#include "fx/distortion_effects.h"

#include "core/archive.h"
#include "core/param_read.h"

DS_VardakLinear::DS_VardakLinear() {
  speed.Configure(0.1f, 0.0f, speed.value);
  amount.Configure(0.002f, 0.0f, amount.value);
}

void DS_VardakLinear::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) {
    ReadAndNotify(archive, tilt);
    ReadAndNotify(archive, factor);
    archive.stream->ReadUInt(lineDirection.value);
    lineDirection.Update();
    archive.stream->ReadFloat(pivot.value.x);
    archive.stream->ReadFloat(pivot.value.y);
    archive.stream->ReadFloat(pivot.value.z);
    hasPivot = true;
  }
  ReadDirectionBody(archive);
}

DS_VardakRadial::DS_VardakRadial() {
  speed.Configure(0.1f, 0.0f, speed.value);
}

void DS_VardakRadial::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, amplitude);
  if (version >= 2) {
    archive.stream->ReadInt(orientation.value);
  } else {
    orientation.value = 0;
  }
  ReadCentralRecord(archive);
}

DS_VardakVortical::DS_VardakVortical() {
  speed.Configure(0.1f, 0.0f, speed.value);
}

void DS_VardakVortical::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, deformation);
  archive.stream->ReadUInt(ellipseAngle.value);
  archive.stream->ReadInt(reverse.value);
  ReadAndNotify(archive, amplitude);
  ReadCentralRecord(archive);
}

DS_HeatDistortion::DS_HeatDistortion() {
  riseSpeed.Configure(0.001f, 0.0f, riseSpeed.value);
}

void DS_HeatDistortion::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, riseSpeed);
  ReadAndNotify(archive, strength);
  ReadAndNotify(archive, bumpScale);
  if (version >= 3) {
    ReadPerspectiveBody(archive);
  } else {
    // No geometry in these versions: the effect is centred on the scene when it is loaded.
    ReadFxRecord(archive);
  }
}

DS_BumpFX::DS_BumpFX() {
  animationSpeed.Configure(0.02f, 0.0f, 50);
}

void DS_BumpFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadInt(animationKind.value);
  archive.stream->ReadInt(waveKind.value);
  ReadAndNotify(archive, amount);
  ReadImageFileLink(archive, bumpImage);
  ReadAndNotify(archive, elevation);
  ReadAndNotify(archive, azimuth);
  ReadAndNotify(archive, animationSpeed);
  ReadFxRecord(archive);
}
