/*
 * Writes file links, textures and the document's resource tables, putting a 32-bit count before
 * each variable-length list. File links serve both as values and as the keys of the tables. Most
 * functions append to the caller's writer, while the two Make functions fill a writer of their own
 * and return its bytes. Where a layout has versions, the number is passed as an argument and later
 * versions only append fields.
 */
#include "archive_writer/records_resources.h"

namespace archive_writer {

void WriteFileLink(ArchiveWriter& w, const LinkRecord& link) {
  w.WString(link.path).Int64(link.id);
}

void WriteNamedFileLink(ArchiveWriter& w, const NamedFileLinkRecord& record, uint32_t version) {
  w.WString(record.name).ULong(static_cast<uint32_t>(record.links.size()));
  for (const LinkRecord& link : record.links) WriteFileLink(w, link);
  // The version sits after the links, not at the front. Each step includes the earlier ones:
  // version 2 writes the columns, rows and second link, then stops.
  w.ULong(version);
  if (version >= 1) w.ULong(record.columns).ULong(record.rows);
  if (version >= 2) WriteFileLink(w, record.second);
  if (version >= 3) w.Bool(record.premultiplied);
  if (version >= 4) w.Float(record.origin[0]).Float(record.origin[1]).Float(record.origin[2]);
  if (version >= 5) w.Int(record.atlasMode);
}

namespace {

void WriteFileTable(ArchiveWriter& w, const std::vector<FileTableEntry>& table) {
  w.ULong(static_cast<uint32_t>(table.size()));
  for (const FileTableEntry& entry : table) {
    WriteFileLink(w, entry.key);
    w.ULong(static_cast<uint32_t>(entry.blobs.size()));
    for (const FileBlob& blob : entry.blobs) w.Blob(blob);
  }
}

// Each frame starts with the int 1, then its byte count, bytes and duration. A three-byte frame
// gives 1, 3, the bytes, then the float.
void WriteFrames(ArchiveWriter& w, const std::vector<ImageFrameRecord>& frames) {
  w.ULong(static_cast<uint32_t>(frames.size()));
  for (const ImageFrameRecord& frame : frames)
    w.Int(1).ULong(static_cast<uint32_t>(frame.bytes.size())).Bytes(frame.bytes).Float(frame.duration);
}

}  // namespace

// Sections are cumulative, and each early return ends the record. Version 2 stops after the second
// file table, so any GUID images or image frames in the record are left out. The version must
// equal the one in the class header, which WriteDocResManager ensures by passing it to both.
void WriteDocResManagerBody(ArchiveWriter& w, const DocResManagerRecord& record, uint32_t version) {
  WriteFileTable(w, record.tableA);
  w.ULong(static_cast<uint32_t>(record.durations.size()));
  for (const DurationEntry& entry : record.durations) {
    WriteFileLink(w, entry.key);
    w.ULong(static_cast<uint32_t>(entry.durations.size()));
    for (const float duration : entry.durations) w.Float(duration);
  }
  if (version < 2) return;
  WriteFileTable(w, record.tableB);
  if (version < 3) return;
  w.ULong(static_cast<uint32_t>(record.guidImages.size()));
  for (const GuidImageEntry& image : record.guidImages)
    w.Guid(image.guid).WString(image.name).UChar(image.flag).Blob(image.bytes);
  if (version < 4) return;
  w.ULong(static_cast<uint32_t>(record.images.size()));
  for (const ImageTableEntry& entry : record.images) {
    WriteFileLink(w, entry.key);
    WriteFrames(w, entry.frames);
  }
}

void WriteDocResManager(ArchiveWriter& w, const DocResManagerRecord& record, uint32_t version) {
  w.ClassHeader(u"DS_DocResManager", version);
  WriteDocResManagerBody(w, record, version);
}

std::vector<uint8_t> MakeImagePackage(const std::vector<ImageFrameRecord>& frames) {
  ArchiveWriter w;
  w.Raw({':', 'Q', 'V', 'K', ':'}).WString(u"IMG");
  // The frame list has the same layout as an entry's frames in the version 4 image table.
  WriteFrames(w, frames);
  return w.TakeData();
}

std::vector<uint8_t> MakeTextureListResource(const std::vector<float>& durations,
                                             const std::vector<FileBlob>& blobs) {
  ArchiveWriter w;
  w.ULong(static_cast<uint32_t>(durations.size()));
  for (const float duration : durations) w.Float(duration);
  // The blobs have their own count, so the two lists may differ in length.
  w.ULong(static_cast<uint32_t>(blobs.size()));
  for (const FileBlob& blob : blobs) w.Blob(blob);
  return w.TakeData();
}

namespace {

// Visitor with one overload for each kind of fields. A new alternative in the variant needs an
// overload here, or std::visit won't compile.
struct OwnFieldsWriter {
  ArchiveWriter& w;
  void operator()(std::monostate) const {}
  void operator()(const SoftCircleFields& f) const { w.UInt(f.first).UInt(f.second).Int(f.third); }
  void operator()(const PolygonFields& f) const {
    w.UInt(f.first).UInt(f.second).UInt(f.scaledRaw).Int(f.fourth).Int(f.fifth);
  }
  void operator()(const TextFields& f) const {
    w.WString(f.text);
    // The literal 1 separates the text from the font fields and is written whatever the record
    // holds.
    w.Int(1).WString(f.face).UInt(f.size).Int(f.style1).Int(f.style2).ULong(f.colour).UInt(f.transparency);
    w.Int(f.colourEnabled).ULong(f.layerColour).UInt(f.layerTransparency).UInt(f.layerAmount);
  }
};

}  // namespace

// The class name isn't checked against the fields held, so the caller must set a matching pair.
// With std::monostate the base header follows the first header directly.
void WriteTextureSource(ArchiveWriter& w, const TextureSourceRecord& record) {
  w.ClassHeader(record.className, 1);
  std::visit(OwnFieldsWriter{w}, record.fields);
  w.ClassHeader(u"QVK_TextureSRC", 1);
  WriteNamedFileLink(w, record.links);
}

void WriteAlerterTextureSource(ArchiveWriter& w, const TextureSourceRecord& source, uint32_t speedRaw,
                               int32_t direction) {
  WriteTextureSource(w, source);
  w.UInt(speedRaw).Int(direction);
}

}  // namespace archive_writer
