/*
 * Writes a rectangle as six ints, left and right before top and bottom, and a quad as twelve
 * floats, with no header or count.
 */
#include "archive_writer/records_render.h"

namespace archive_writer {

void WriteMediaRectangle(ArchiveWriter& w, const MediaRectangleRecord& rect) {
  w.Int(rect.left).Int(rect.right).Int(rect.top).Int(rect.bottom).Int(rect.extra1).Int(rect.extra2);
}

void WriteMediaQuad(ArchiveWriter& w, const std::array<std::array<float, 3>, 4>& corners) {
  for (const auto& corner : corners) w.Float(corner[0]).Float(corner[1]).Float(corner[2]);
}

}  // namespace archive_writer
