#pragma once
// Record writers of file links, the document resource manager, image packages, texture-list resources
// and texture sources, each the mirror of its reader field by field.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "core/byte_blob.h"
#include "platform/sys/guid.h"

namespace archive_writer {

struct LinkRecord {
  std::u16string path;
  int64_t id = 0;
};

// The link value record: path, then the 64-bit id.
void WriteFileLink(ArchiveWriter& w, const LinkRecord& link);

struct NamedFileLinkRecord {
  std::u16string name;
  std::vector<LinkRecord> links;
  uint32_t columns = 1, rows = 1;
  LinkRecord second;
  bool premultiplied = false;
  float origin[3] = {0.0f, 0.0f, 0.0f};
  int32_t atlasMode = -1;
};

// The named-file-link record of `version` (0 to 5): the fields that version carries.
void WriteNamedFileLink(ArchiveWriter& w, const NamedFileLinkRecord& record, uint32_t version = 5);

// --- the document resource manager ---

struct FileTableEntry {
  LinkRecord key;
  std::vector<FileBlob> blobs;
};

struct DurationEntry {
  LinkRecord key;
  std::vector<float> durations;
};

struct GuidImageEntry {
  GUID guid{};
  std::u16string name;
  uint8_t flag = 0;
  ByteBlob bytes;
};

struct ImageFrameRecord {
  std::vector<uint8_t> bytes;
  float duration = 0.0f;
};

struct ImageTableEntry {
  LinkRecord key;
  std::vector<ImageFrameRecord> frames;
};

struct DocResManagerRecord {
  std::vector<FileTableEntry> tableA;
  std::vector<DurationEntry> durations;
  std::vector<FileTableEntry> tableB;
  std::vector<GuidImageEntry> guidImages;
  std::vector<ImageTableEntry> images;
};

// The record body of `version` (1 to 4): the tables that version carries.
void WriteDocResManagerBody(ArchiveWriter& w, const DocResManagerRecord& record, uint32_t version = 4);
// The whole record: "DS_DocResManager", version, body.
void WriteDocResManager(ArchiveWriter& w, const DocResManagerRecord& record, uint32_t version = 4);

// An image package: ":QVK:", "IMG", the frame count and the frames.
std::vector<uint8_t> MakeImagePackage(const std::vector<ImageFrameRecord>& frames);
// A texture-list resource: u32 k, k f32 durations, u32 n, n FileBlob records.
std::vector<uint8_t> MakeTextureListResource(const std::vector<float>& durations,
                                             const std::vector<FileBlob>& blobs);

// --- texture sources ---

struct SoftCircleFields {
  uint32_t first = 0, second = 0;
  int32_t third = 0;
};
struct PolygonFields {
  uint32_t first = 0, second = 0, scaledRaw = 0;
  int32_t fourth = 0, fifth = 0;
};
// The text kind's own fields: the text, then the font and colour records as raw values.
struct TextFields {
  std::u16string text;
  std::u16string face = u"Arial";
  uint32_t size = 0;
  int32_t style1 = 0, style2 = 0;
  uint32_t colour = 0x00FFFFFF, transparency = 0;
  int32_t colourEnabled = 0;
  uint32_t layerColour = 0x00FFFFFF, layerTransparency = 0, layerAmount = 0;
};
// Kinds without own fields are named by their class alone.
using TextureSourceFields = std::variant<std::monostate, SoftCircleFields, PolygonFields, TextFields>;

struct TextureSourceRecord {
  std::u16string className = u"QVK_ImgFileTex";
  TextureSourceFields fields;
  NamedFileLinkRecord links;
};

// A whole texture-source object record.
void WriteTextureSource(ArchiveWriter& w, const TextureSourceRecord& record);

// The part of an owner's record that a texture-source parameter reads.
void WriteAlerterTextureSource(ArchiveWriter& w, const TextureSourceRecord& source, uint32_t speedRaw = 100,
                               int32_t direction = 0);

}  // namespace archive_writer
