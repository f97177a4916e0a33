#include "fx/line_effects.h"

#include "core/archive.h"
#include "core/param_read.h"

DS_PerspectiveFX::DS_PerspectiveFX() {
  speed.Configure(0.02f, 0.0f, speed.value);
}

void DS_PerspectiveFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, forward);
  ReadAndNotify(archive, gain);
  int third = 0;
  archive.stream->ReadInt(third);
  if (version >= 3) ReadAndNotify(archive, backward);
  if (version >= 2) {
    waveKind.value = third;
  } else {
    // An old one-way swing becomes a sine swing to one side.
    backward.SetValue(forward.value);
    waveKind.value = 3;
    if (third == 0) backward.SetValue(0);
    if (third == 1) forward.SetValue(0);
  }
  ReadLineBody(archive);
}

DS_TurnFX::DS_TurnFX() {
  speed.Configure(0.02f, 0.0f, 50);
}

void DS_TurnFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) {
    ReadAndNotify(archive, backwardRange);
    ReadAndNotify(archive, forwardRange);
    archive.stream->ReadInt(waveKind.value);
  }
  ReadPerspectiveBody(archive);
}

DS_StretchFX::DS_StretchFX() {
  speed.Configure(0.05f, 0.0f, speed.value);
}

void DS_StretchFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadInt(waveKind.value);
  ReadAndNotify(archive, forward);
  ReadAndNotify(archive, backward);
  ReadLineBody(archive);
}

DS_CausticFX::DS_CausticFX() {
  speed.Configure(0.01f, 0.0f, 100);
}

void DS_CausticFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, brightness);
  ReadAndNotify(archive, scaleX);
  ReadAndNotify(archive, scaleY);
  archive.stream->ReadULong(blendColour.value);
  archive.stream->ReadInt(blendMode.value);
  archive.stream->ReadInt(layerMode.value);
  ReadAndNotify(archive, power);
  if (version >= 2) {
    ReadPerspectiveBody(archive);
  } else {
    ReadLineBody(archive);
  }
}
