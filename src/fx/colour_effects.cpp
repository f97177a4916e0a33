#include "fx/colour_effects.h"

#include "core/archive.h"
#include "core/param_read.h"

// ---- DS_ColorShiftFX -------------------------------------------------------------------------------------

DS_ColorShiftFX::DS_ColorShiftFX() {
  speed.Configure(0.02f, 0.0f, 50);
}

void DS_ColorShiftFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadInt(waveKind.value);
  ReadAndNotify(archive, hueAmplitude);
  ReadAndNotify(archive, hueOffset);
  ReadAndNotify(archive, saturationChange);
  ReadAndNotify(archive, valueChange);
  ReadFxRecord(archive);
}

// ---- DS_SaturationWaveFX ---------------------------------------------------------------------------------

DS_SaturationWaveFX::DS_SaturationWaveFX() {
  speed.Configure(0.01f, 0.0f, 50);
}

void DS_SaturationWaveFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadSaturationBody(archive);
}

void DS_SaturationWaveFX::ReadSaturationBody(DS_IOF_Archive& archive) {
  archive.stream->ReadInt(waveKind.value);
  ReadAndNotify(archive, storedPercent);
  ReadAndNotify(archive, amount);
  archive.stream->ReadUInt(sweep.value);
  sweep.Update();
  archive.stream->ReadUInt(bandWidth.value);
  ReadFxRecord(archive);
}

// ---- DS_SaturationFX -------------------------------------------------------------------------------------

DS_SaturationFX::DS_SaturationFX() {
  bandWidth.Assign(0);
  speed.Configure(0.1f, 0.0f, speed.value);
}

void DS_SaturationFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  ReadSaturationBody(archive);
}

// ---- DS_DayToNight ---------------------------------------------------------------------------------------

void DS_DayToNight::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadULong(multiplyColour.value);
  archive.stream->ReadUInt(softLight.hue.value);
  archive.stream->ReadUInt(softLight.saturation.value);
  archive.stream->ReadUInt(softLight.brightness.value);
  for (float& channel : softLight.colour) archive.stream->ReadFloat(channel);
  ReadAndNotify(archive, desaturation);
  ReadFxRecord(archive);
}

std::unique_ptr<DS_FX_Constructor> DS_DayToNight::Clone() const {
  auto copy = std::make_unique<DS_DayToNight>(*this);
  copy->softLight.SetHSB(softLight.hue.value, softLight.saturation.value, softLight.brightness.value);
  return copy;
}
