#include "archive_writer/records_objects.h"

#include "archive_writer/records_render.h"

namespace archive_writer {

namespace {

void WriteColour(ArchiveWriter& w, const ColourRecord& colour) {
  w.ULong(colour.colour);
  w.UInt(colour.transparency);
}

void WriteTextColor(ArchiveWriter& w, const TextColorRecord& record) {
  w.Int(record.enabled);
  WriteColour(w, record.colour);
  w.UInt(record.amount);
}

}  // namespace

void WriteTextParams(ArchiveWriter& w, const TextParamsRecord& record) {
  w.Int(2);
  w.WString(record.text);
  w.Int(1);
  w.WString(record.face);
  w.UInt(record.size);
  w.Int(record.style1);
  w.Int(record.style2);
  WriteColour(w, record.colour);
  w.Int(record.verticalAlignment);
  w.Int(record.horizontalAlignment);
  w.Int(record.third);
}

void WriteFlatText(ArchiveWriter& w, const FlatTextRecord& record) {
  w.ClassHeader(u"QVK_2DTex", 1);
  WriteFileLink(w, record.effect);
  WriteMediaQuad(w, record.region);
  WriteTextColor(w, record.layer1);
  WriteTextColor(w, record.layer2);
  WriteTextColor(w, record.shadow);
  w.UInt(record.stored1);
  w.UInt(record.shadowDirection);
  WriteNamedFileLink(w, record.pictures);
  w.Int(record.fillByPicture);
  WriteNamedFileLink(w, record.fillPicture);
  w.UInt(record.fillScale);
  w.UInt(record.speed);
  WriteColour(w, record.colour1);
  WriteColour(w, record.colour2);
  w.UInt(record.stored2);
  w.UInt(record.stored3);
  w.Int(record.fadeIn);
  w.Int(record.fadeOut);
  WriteTimeLine(w, record.timeLine);
  w.ClassHeader(u"QVK_Text", 1);
  WriteTextParams(w, record.text);
  WriteItemBase(w, record.base);
}

}  // namespace archive_writer
