#pragma once
// Record writers of the sound items, each the mirror of its reader field by field.
#include <cstdint>

#include "archive_writer/archive_writer.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "core/byte_blob.h"

namespace archive_writer {

struct SoundCtrlRecord {
  uint32_t version = 3;
  uint32_t volume = 100, balance = 50;
  int32_t timingKind = 0;                 // versions 1 and 2
  uint32_t minHidden = 0, maxHidden = 0;  // versions 1 and 2: seconds
  ItemBaseRecord base;
  uint32_t baseVersion = 4;
};

// "DS_Sound_Ctrl", its version, the fields it carries, then the "DS_ABObj_Constructor" record.
void WriteSoundCtrl(ArchiveWriter& w, const SoundCtrlRecord& record);

struct Mp3ItemRecord {
  ByteBlob file;  // its name is the stored path
  SoundCtrlRecord sound;
};

// "DS_MP3_Constructor", version 1, the byte blob, then the "DS_Sound_Ctrl" record.
void WriteMp3Item(ArchiveWriter& w, const Mp3ItemRecord& record);

struct WavItemRecord {
  LinkRecord link;
  SoundCtrlRecord sound;
};

// "DS_WAV_Constructor", version 1, the file link, then the "DS_Sound_Ctrl" record.
void WriteWavItem(ArchiveWriter& w, const WavItemRecord& record);

}  // namespace archive_writer
