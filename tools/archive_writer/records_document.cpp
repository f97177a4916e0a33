/*
 * Appends a whole project, from the version string through slides and audio entries to the
 * resource manager record. WriteProject calls WriteSlideShow, which writes each slide and entry
 * behind a count, and callbacks fill in the renderer, items and manager. MakeProject runs this on
 * a fresh writer and returns the bytes.
 */
#include "archive_writer/records_document.h"

namespace archive_writer {
namespace {

void WriteCount(ArchiveWriter& w, size_t count) {
  w.ULong(static_cast<uint32_t>(count));
}

// Each callback must append exactly one whole record, because the count is written first; an empty
// one would throw when called.
void WriteRecords(ArchiveWriter& w, const std::vector<RecordWriter>& records) {
  WriteCount(w, records.size());
  for (const auto& record : records) record(w);
}

}  // namespace

void WriteSlideContainer(ArchiveWriter& w, const SlideContainerRecord& record) {
  const uint32_t v = record.version;
  w.ClassHeader(record.className, v);
  if (v >= 5) {
    w.Int(record.mode).Float(record.fadeIn).Float(record.fadeOut).Float(record.show);
  } else {
    // The casts drop the fraction, so 2.7 is stored as 2. Values must be above -1 and fit in 32
    // bits, as other conversions are undefined.
    w.UInt(static_cast<uint32_t>(record.fadeIn))
        .UInt(static_cast<uint32_t>(record.fadeOut))
        .UInt(static_cast<uint32_t>(record.show));
  }
  w.Int(record.setting).WString(record.name);
  if (v >= 3 && v <= 5) w.UInt(record.storedPeriod);
  if (record.renderer)
    record.renderer(w);
  else
    w.ClassHeader(u"DS_2D_Light", 1);
  WriteRecords(w, record.items);
  if (v >= 2) WriteRecords(w, record.secondItems);
}

void WriteAudioFile(ArchiveWriter& w, const AudioFileRecord& record) {
  w.ClassHeader(u"DS_AudioFile", record.version);
  w.WString(record.label).Blob(record.file);
  if (record.version >= 2) w.UInt(record.volume);
  if (record.version >= 3) w.Float(record.first).Float(record.second);
}

void WriteSlideShow(ArchiveWriter& w, const SlideShowRecord& record) {
  w.ClassHeader(record.className, record.version);
  WriteCount(w, record.slides.size());
  for (const auto& slide : record.slides) WriteSlideContainer(w, slide);
  WriteCount(w, record.audio.size());
  for (const auto& entry : record.audio) WriteAudioFile(w, entry);
  if (record.version >= 2) w.Int(record.setting);
}

void WriteProject(ArchiveWriter& w, const ProjectRecord& record) {
  w.WString(record.versionString).ULong(record.reserved);
  WriteSlideShow(w, record.root);
  if (record.manager)
    record.manager(w);
  else
    w.ClassHeader(u"DS_DocResManager", 1).ULong(0).ULong(0);  // empty file table and frame durations
}

std::vector<uint8_t> MakeProject(const ProjectRecord& record) {
  ArchiveWriter w;
  WriteProject(w, record);
  return w.TakeData();
}

}  // namespace archive_writer
