#pragma once
// Record writers of the text, mesh and single-object scene items, each the mirror of its reader field
// by field.
#include <array>
#include <cstdint>
#include <string>

#include "archive_writer/archive_writer.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "archive_writer/records_timing.h"

namespace archive_writer {

struct ColourRecord {
  uint32_t colour = 0xFFFFFF;  // COLORREF
  uint32_t transparency = 0;   // percent
};

// The inline text-colour bundle: enabled, colour with its transparency, amount.
struct TextColorRecord {
  int32_t enabled = 0;
  ColourRecord colour;
  uint32_t amount = 0;
};

// The inline text bundle (version 2): text, font bundle (version 1), alignments.
struct TextParamsRecord {
  std::u16string text;
  std::u16string face = u"Arial";
  uint32_t size = 32;
  int32_t style1 = 0, style2 = 0;
  ColourRecord colour;
  int32_t verticalAlignment = 0, horizontalAlignment = 0, third = 0;
};
void WriteTextParams(ArchiveWriter& w, const TextParamsRecord& record);

struct FlatTextRecord {
  LinkRecord effect{u"common_res.dll", 199};
  // Corners A, B, C, D (A and D opposite).
  std::array<std::array<float, 3>, 4> region{};
  TextColorRecord layer1, layer2, shadow;
  uint32_t stored1 = 0;
  uint32_t shadowDirection = 0;  // degrees
  NamedFileLinkRecord pictures;  // text, text effect, background
  int32_t fillByPicture = 0;
  NamedFileLinkRecord fillPicture;
  uint32_t fillScale = 100, speed = 100;
  ColourRecord colour1, colour2;
  uint32_t stored2 = 0, stored3 = 0;
  int32_t fadeIn = 0, fadeOut = 0;
  TimeLineRecord timeLine = RandomTimeLineRecord{};
  TextParamsRecord text;
  ItemBaseRecord base;
};

// "QVK_2DTex", version 1, its fields, then "QVK_Text" version 1 with the text bundle and the
// "DS_ABObj_Constructor" record.
void WriteFlatText(ArchiveWriter& w, const FlatTextRecord& record);

}  // namespace archive_writer
