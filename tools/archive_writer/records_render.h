#pragma once
// Record writers of the drawing core's parameter records: MediaRectangle and MediaQuad.
#include <array>
#include <cstdint>

#include "archive_writer/archive_writer.h"

namespace archive_writer {

struct MediaRectangleRecord {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  int32_t extra1 = 0, extra2 = 0;
};
void WriteMediaRectangle(ArchiveWriter& w, const MediaRectangleRecord& rect);

// x, y, z of corners 0 to 3.
void WriteMediaQuad(ArchiveWriter& w, const std::array<std::array<float, 3>, 4>& corners);

}  // namespace archive_writer
