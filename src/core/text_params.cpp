/*
 * Moves text, font, glyph and light settings between their records and an archive stream. The
 * stream has no field tags, so a read and its matching write must keep the same order and widths.
 * Reads branch on the stored version and leave the version member alone, so a later write emits
 * the current layout. Fields filled straight through value tell no listener, while those passed to
 * the notifying helpers do.
 */
#include "core/text_params.h"

#include "core/archive.h"
#include "core/param_read.h"

namespace {

// A wide string assigned by the reader rule (a zero length leaves the current text).
void ReadTextAndNotify(DS_IOF_Archive& archive, MediaParamT<qvk_string>& param) {
  // Reading into a copy keeps the old value in place until SetValue, which compares the two;
  // filling param.value directly would hide the change from it.
  qvk_string text = param.value;
  archive.stream->ReadWString(text);
  param.SetValue(text);
}

// Smallest stored glyph: entry version, code and four floats.
constexpr uint32_t kMinGlyphBytes = 4 + 4 + 16;

}  // namespace

void ReadFontData(DS_IOF_Archive& archive, FontData& font) {
  archive.stream->ReadInt(font.height);
  // The weight is signed in memory but unsigned in the record; the casts cancel out, so -1 is
  // written as 4294967295 and comes back as -1.
  uint32_t weight = static_cast<uint32_t>(font.weight);
  archive.stream->ReadUInt(weight);
  font.weight = static_cast<int>(weight);
  archive.stream->ReadInt(font.italic);
  archive.stream->ReadWString(font.face);
}

void WriteFontData(DS_IOF_Archive& archive, const FontData& font) {
  archive.stream->WriteInt(font.height);
  archive.stream->WriteUInt(static_cast<uint32_t>(font.weight));
  archive.stream->WriteInt(font.italic);
  archive.stream->WriteWString(font.face);
}

void TextFontParams::Read(DS_IOF_Archive& archive) {
  ReadVersionInt(archive);
  archive.stream->ReadWString(face.value);
  archive.stream->ReadUInt(size.value);
  archive.stream->ReadInt(style1.value);
  archive.stream->ReadInt(style2.value);
  archive.stream->ReadULong(colour.value);
  ReadAndNotify(archive, colour.opacity);
}

void TextFontParams::Write(DS_IOF_Archive& archive) const {
  archive.stream->WriteInt(version);
  archive.stream->WriteWString(face.value);
  archive.stream->WriteUInt(size.value);
  archive.stream->WriteInt(style1.value);
  archive.stream->WriteInt(style2.value);
  WriteSmartCOLORREF(archive, colour);
}

void TextParams::Read(DS_IOF_Archive& archive) {
  const int stored = ReadVersionInt(archive);
  ReadTextAndNotify(archive, text);
  font.Read(archive);
  ReadAndNotify(archive, verticalAlignment);
  ReadAndNotify(archive, horizontalAlignment);
  // A version 1 record ends before this int, so reading it there would consume the owner's next
  // field; third keeps its current value.
  if (stored > 1) ReadAndNotify(archive, third);
}

void TextParams::Write(DS_IOF_Archive& archive) const {
  archive.stream->WriteInt(version);
  archive.stream->WriteWString(text.value);
  font.Write(archive);
  archive.stream->WriteInt(verticalAlignment.value);
  archive.stream->WriteInt(horizontalAlignment.value);
  archive.stream->WriteInt(third.value);
}

// This record has no version of its own, so nothing here can tell an older layout from a newer
// one.
void TextColorParams::Read(DS_IOF_Archive& archive) {
  archive.stream->ReadInt(enabled.value);
  ReadSmartCOLORREF(archive, colour);
  archive.stream->ReadUInt(amount.value);
}

void TextColorParams::Write(DS_IOF_Archive& archive) const {
  archive.stream->WriteInt(enabled.value);
  WriteSmartCOLORREF(archive, colour);
  archive.stream->WriteUInt(amount.value);
}

void TextGlyphLayout::Read(DS_IOF_Archive& archive) {
  const int stored = ReadVersionInt(archive);
  for (float& v : origin) archive.stream->ReadFloat(v);
  glyphs.clear();
  // The minimum is 24 bytes because a version 1 entry has no flag.
  ReadCountedInto(archive, glyphs, kMinGlyphBytes, [&archive] {
    TextGlyph glyph;
    int entryVersion = 0;
    archive.stream->ReadInt(entryVersion);
    archive.stream->ReadUInt(glyph.code);
    for (float& v : glyph.placement) archive.stream->ReadFloat(v);
    // The entry version stays local: a version 1 glyph gets flag false and is written back as
    // version 2 with the flag.
    if (entryVersion > 1) archive.stream->ReadBool(glyph.flag);
    return glyph;
  });
  archive.stream->ReadFloat(lineValues[0]);
  if (stored > 1) archive.stream->ReadFloat(lineValues[1]);
  if (stored > 2) archive.stream->ReadFloat(lineValues[2]);
}

void TextGlyphLayout::Write(DS_IOF_Archive& archive) const {
  archive.stream->WriteInt(version);
  for (float v : origin) archive.stream->WriteFloat(v);
  archive.stream->WriteULong(static_cast<uint32_t>(glyphs.size()));
  for (const TextGlyph& glyph : glyphs) {
    archive.stream->WriteInt(glyph.entryVersion);
    archive.stream->WriteUInt(glyph.code);
    for (float v : glyph.placement) archive.stream->WriteFloat(v);
    archive.stream->WriteBool(glyph.flag);
  }
  // All three values are written, so version must stay above 2 for Read to consume them all.
  for (float v : lineValues) archive.stream->WriteFloat(v);
}

void LightParams::Read(DS_IOF_Archive& archive) {
  const int stored = ReadVersionInt(archive);
  archive.stream->ReadUInt(ambient.value);
  archive.stream->ReadUInt(firstAngle.value);
  archive.stream->ReadUInt(secondAngle.value);
  // A version 1 record leaves the intensity as it was.
  if (stored > 1) ReadAndNotify(archive, intensity);
}

void LightParams::Write(DS_IOF_Archive& archive) const {
  archive.stream->WriteInt(version);
  archive.stream->WriteUInt(ambient.value);
  archive.stream->WriteUInt(firstAngle.value);
  archive.stream->WriteUInt(secondAngle.value);
  archive.stream->WriteUInt(intensity.value);
}
