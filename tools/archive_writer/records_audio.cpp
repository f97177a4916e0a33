/*
 * Appends sound item records: an MP3 or WAV record holds its media first, then the shared sound
 * record, which in turn ends in the item base record.
 */
#include "archive_writer/records_audio.h"

namespace archive_writer {

void WriteSoundCtrl(ArchiveWriter& w, const SoundCtrlRecord& record) {
  w.ClassHeader(u"DS_Sound_Ctrl", record.version);
  w.UInt(record.volume).UInt(record.balance);
  // From version 3 these fields are gone and the item base follows the balance directly.
  if (record.version < 3) w.Int(record.timingKind).UInt(record.minHidden).UInt(record.maxHidden);
  WriteItemBase(w, record.base, record.baseVersion);
}

void WriteMp3Item(ArchiveWriter& w, const Mp3ItemRecord& record) {
  w.ClassHeader(u"DS_MP3_Constructor", 1);
  w.Blob(record.file);
  WriteSoundCtrl(w, record.sound);
}

void WriteWavItem(ArchiveWriter& w, const WavItemRecord& record) {
  w.ClassHeader(u"DS_WAV_Constructor", 1);
  WriteFileLink(w, record.link);
  WriteSoundCtrl(w, record.sound);
}

}  // namespace archive_writer
