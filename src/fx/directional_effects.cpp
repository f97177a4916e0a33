#include "fx/directional_effects.h"

#include "core/archive.h"
#include "core/param_read.h"

// ---- DS_MoveFX -------------------------------------------------------------------------------------------

DS_MoveFX::DS_MoveFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 91);
  speed.Configure(0.02f, 0.0f, 50);
  amount.Configure(0.0002f, 0.0f, 50);
}

void DS_MoveFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadInt(waveKind.value);
  if (version >= 2) ReadAndNotify(archive, backward);
  ReadDirectionBody(archive);
  // Old records had one amount for both ways and counted the wave kinds from the sine.
  if (version < 2) {
    backward.scale = amount.scale;
    backward.offset = amount.offset;
    backward.value = amount.value;
    backward.NotifyListeners(nullptr);
  }
  if (version < 3) waveKind.value += 3;
}

// ---- DS_WaterfallFX --------------------------------------------------------------------------------------

DS_WaterfallFX::DS_WaterfallFX() {
  speed.Configure(0.02f, 0.0f, speed.value);
  amount.Configure(0.004f, 0.0f, amount.value);
}

void DS_WaterfallFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, layerOpacity);
  archive.stream->ReadUInt(layerCount.value);
  ReadAndNotify(archive, noiseAmount);
  ReadAndNotify(archive, spare);
  ReadAndNotify(archive, threshold);
  ReadImageFileLink(archive, noiseImage);
  archive.stream->ReadULong(baseColour.value);
  archive.stream->ReadInt(hide.value);
  ReadDirectionBody(archive);
}

// ---- DS_CloudFX ------------------------------------------------------------------------------------------

DS_CloudFX::DS_CloudFX() {
  zoom.Configure(0.008f, 0.0f, zoom.value);
  speed.Configure(0.001f, 0.0f, speed.value);
}

void DS_CloudFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadULong(colour1.value);
  archive.stream->ReadULong(colour2.value);
  ReadImageFileLink(archive, cloudImage);
  ReadImageFileLink(archive, secondImage);
  ReadAndNotify(archive, threshold);
  ReadAndNotify(archive, density);
  ReadAndNotify(archive, perspectiveS);
  ReadAndNotify(archive, perspectiveH);
  ReadAndNotify(archive, perspectiveV);
  archive.stream->ReadInt(perspectiveFlip.value);
  ReadAndNotify(archive, perspectiveFifth);
  ReadAndNotify(archive, perspectiveSixth);
  ReadDirectionBody(archive);
}
