#pragma once
// Record writers of the project envelope, the document root, its slides and its playlist entries,
// each the mirror of its reader field by field. Records that other packages own (slide renderers,
// scene items, the resource manager) are handed in as callbacks that write a whole object record.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "core/byte_blob.h"

namespace archive_writer {

// Writes one whole object record (class name, version, fields, base records).
using RecordWriter = std::function<void(ArchiveWriter&)>;

inline constexpr char16_t kProjectVersion[] = u"QTZ v 5.0.0";

struct SlideContainerRecord {
  std::u16string className = u"DS_SlideContainer";
  uint32_t version = 6;
  int32_t mode = 0;  // from version 5
  // Seconds; versions 4 and earlier store them as whole seconds (truncated here).
  float fadeIn = 1.0f, fadeOut = 1.0f, show = 10.0f;
  int32_t setting = 0;
  std::u16string name;
  uint32_t storedPeriod = 1000;  // versions 3 to 5, as stored (version 3 readers multiply it by 100)
  RecordWriter renderer;         // none: a "DS_2D_Light" record of version 1 (no fields)
  std::vector<RecordWriter> items;
  std::vector<RecordWriter> secondItems;  // from version 2
};

void WriteSlideContainer(ArchiveWriter& w, const SlideContainerRecord& record);

struct AudioFileRecord {
  uint32_t version = 3;
  std::u16string label;
  ByteBlob file;                      // its name is the stored path
  uint32_t volume = 100;              // from version 2: percent
  float first = 0.0f, second = 0.0f;  // from version 3
};

void WriteAudioFile(ArchiveWriter& w, const AudioFileRecord& record);

struct SlideShowRecord {
  std::u16string className = u"DS_SlideShow_Light";
  uint32_t version = 2;
  std::vector<SlideContainerRecord> slides;
  std::vector<AudioFileRecord> audio;
  int32_t setting = 1;  // from version 2
};

void WriteSlideShow(ArchiveWriter& w, const SlideShowRecord& record);

struct ProjectRecord {
  std::u16string versionString = kProjectVersion;
  uint32_t reserved = 0;
  SlideShowRecord root;
  RecordWriter manager;  // none: an empty "DS_DocResManager" record of version 1
};

// The envelope: version string, reserved value, root record, resource-manager record.
void WriteProject(ArchiveWriter& w, const ProjectRecord& record);
std::vector<uint8_t> MakeProject(const ProjectRecord& record);

}  // namespace archive_writer
