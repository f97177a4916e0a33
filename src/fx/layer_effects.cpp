#include "fx/layer_effects.h"

#include "core/archive.h"
#include "core/param_read.h"

// ---- DS_PatternBrush -------------------------------------------------------------------------------------

DS_PatternBrush::DS_PatternBrush() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 78);
  speed.Configure(0.02f, 0.0f, 50);
}

void DS_PatternBrush::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadPatternBody(archive);
}

void DS_PatternBrush::ReadPatternBody(DS_IOF_Archive& archive) {
  ReadImageFileLink(archive, pattern);
  archive.stream->ReadInt(flipVertical.value);
  archive.stream->ReadInt(flipHorizontal.value);
  archive.stream->ReadUInt(rotation.value);
  ReadAndNotify(archive, size);
  ReadAndNotify(archive, offsetX);
  ReadAndNotify(archive, offsetY);
  ReadFxRecord(archive);
}

void DS_PatternBrushC::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  ReadPatternBody(archive);
}

// ---- DS_BackgroundCopy -----------------------------------------------------------------------------------

DS_BackgroundCopy::DS_BackgroundCopy() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 75);
}

void DS_BackgroundCopy::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadMediaRectangle(archive, placement);
  archive.stream->ReadInt(addOneToV.value);
  archive.stream->ReadInt(addOneToU.value);
  if (version >= 2) ReadGuid(archive, source.value);
  ReadFxRecord(archive);
}

// ---- DS_EraseLayerFX -------------------------------------------------------------------------------------

DS_EraseLayerFX::DS_EraseLayerFX() {
  mode.Assign(2);
}

void DS_EraseLayerFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadInt(invert.value);
  ReadFxRecord(archive);
}
