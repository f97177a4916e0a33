#pragma once
// Sound items: scene items that play a sound while their time line shows them. DS_Sound_Ctrl is their
// base (volume and balance in percent, the sound's length); DS_MP3_Constructor plays a compressed file
// through a media player of its own, DS_WAV_Constructor plays WAV data of the document from a buffer of the
// shared mixer. Their render object DS_Sound draws nothing: it hands the slide's time to its copy of the
// item and stops it when the slide stops.
//
// Records (the class name and version of each have been read by the caller):
//   DS_MP3_Constructor (version 1): byte blob (u32 count, bytes, wide name = the stored path), then a
//     "DS_Sound_Ctrl" record.
//   DS_WAV_Constructor (version 1): file link (wide path, i64 id), then a "DS_Sound_Ctrl" record.
//   DS_Sound_Ctrl (version 3): u32 volume percent, u32 balance percent (both stored silently);
//     versions 1 and 2 only: i32 timing kind, u32 minimum hidden, u32 maximum hidden (seconds); then a
//     "DS_ABObj_Constructor" record. Below version 3 the timing kind then selects the time line: 0 a new
//     continuous one, 1 a new random one hidden from the minimum to the maximum (x 100, hundredths of a
//     second), other kinds that kind's line.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "core/byte_blob.h"
#include "core/media_param.h"
#include "document/file_link.h"
#include "document/render_object.h"
#include "document/scene_item.h"
#include "platform/media/media_player.h"
#include "platform/sound/sound.h"

class DS_IOF_Archive;

class DS_Sound_Ctrl : public DS_ABObj_Constructor {
 public:
  DS_Sound_Ctrl() = default;
  DS_Sound_Ctrl(const DS_Sound_Ctrl& other) = default;
  ~DS_Sound_Ctrl() override = default;

  // Loads the sound and fits the item's timing to its length.
  virtual void Prepare() = 0;
  virtual void Stop() = 0;
  // The per-frame step while the item's render object plays: starts, repeats or stops the sound by the
  // item's time line.
  virtual void UpdatePlayback(float time) = 0;
  virtual std::unique_ptr<DS_Sound_Ctrl> Clone() const = 0;

  // Fits a random time line to the sound: shown exactly its length (stored silently), no fades.
  int ConfigureTimeLine(QVK_Timing* timeLine) override;
  // The sound item's picture: resource 2016 of "common_res.dll".
  PreviewImage GetPreviewImage() override;
  // A DS_Sound around a prepared copy of the item.
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;

  // Reads a "DS_Sound_Ctrl" record: class name, version, fields, base record.
  void ReadSoundRecord(DS_IOF_Archive& archive);

  // The state of the item's time line (shown 0, hidden 1, fading in 2, fading out 3); shown when it has none.
  int TimeLineState() const;

  MediaParamT<unsigned int> volume{100};
  MediaParamT<unsigned int> balance{50};
  int length = 0;  // hundredths of a second, 0 until prepared

 protected:
  // The length in hundredths; the timing's three durations become 0, the length in seconds and 0.
  void SetLength(int hundredths);
};

class DS_MP3_Constructor : public DS_Sound_Ctrl {
 public:
  DS_MP3_Constructor() = default;
  // The copy starts without a player; a copy of a prepared item plays its file (and holds its shared copy).
  DS_MP3_Constructor(const DS_MP3_Constructor& other);
  // Stops the sound and lets go of its file (the last item holding a copy removes it).
  ~DS_MP3_Constructor() override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // A player, opened on the sound and measured; the player is left stopped at the start. Embedded bytes are
  // played from a copy in the sound items' folder that every item holding the same bytes shares (the item's
  // own bytes then go); without them the file at the stored path is played where it is. Every step that
  // fails leaves the item silent.
  void Prepare() override;
  void Stop() override;
  // Restarts the sound from its start whenever the player has stopped while the time line shows the item
  // (with the item's volume and balance), and stops it once it has played out or the item is hidden. The
  // player's state is answered at once: the frame never waits for it.
  void UpdatePlayback(float time) override;
  std::unique_ptr<DS_Sound_Ctrl> Clone() const override;

  // Stop, remove and re-add the source, rewind, run: the sound from its start.
  void RestartFromOutputPin();

  // Media-player volume and balance of the item's percentages (hundredths of a decibel).
  long PlayerVolume() const;
  long PlayerBalance() const;

  ByteBlob file;
  std::unique_ptr<platform::media::MediaPlayer> player;
  // The file the player plays: the shared copy of the embedded bytes, or the stored path's file.
  std::filesystem::path soundPath;
  std::shared_ptr<const std::filesystem::path> sharedCopy;
};

class DS_WAV_Constructor : public DS_Sound_Ctrl {
 public:
  // Timing flag bit 0x1 set.
  DS_WAV_Constructor();
  // The copy shares the sound buffer.
  DS_WAV_Constructor(const DS_WAV_Constructor& other) = default;
  ~DS_WAV_Constructor() override = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The WAV bytes the current document stores under the link (a ".dll" link: the module's resource), read as
  // RIFF/WAVE; the length from the data size and the byte rate; a buffer of the shared mixer holding the
  // samples, whose one copy every item of the same sound shares (audio::ShareSceneSound). False, with no
  // buffer, when the bytes or a playable PCM format are missing or there is no sound device.
  bool LoadWave();
  // Loads the sound when there is no buffer yet; with a buffer, sets its volume and pan from the item. Sets
  // timing flags 0x2, 0x4 and 0x8 in every case.
  void Prepare() override;
  void Stop() override;
  // Starts the sound from its start while the item is shown (looping under a continuous time line, else
  // once); a looping sound stops when the item is hidden, one that plays once runs to its end.
  void UpdatePlayback(float time) override;
  std::unique_ptr<DS_Sound_Ctrl> Clone() const override;
  // With `play`, prepares when there is no buffer and plays the sound once from its start; then the base's
  // picture. The base's form without `play` stays callable.
  using DS_Sound_Ctrl::GetPreviewImage;
  PreviewImage GetPreviewImage(bool play);

  // Buffer volume and pan of the item's percentages (hundredths of a decibel).
  long BufferVolume() const;
  long BufferPan() const;

  DS_FileLink3 link;
  std::shared_ptr<platform::sound::SoundBuffer> buffer;
};

class DS_Sound : public DS_ABObj {
 public:
  explicit DS_Sound(std::unique_ptr<DS_Sound_Ctrl> item);

  // 0 stops the item's sound; the flag says whether Advance plays.
  void SetActive(int flag) override;
  void Advance(float total) override;
  int GetKind() override { return 1; }

  DS_Sound_Ctrl& Item() { return static_cast<DS_Sound_Ctrl&>(*item); }

  uint8_t play = 1;
};

namespace audio {

// The sound device of scene sounds: the one installed with SetSceneSoundMixer, else the process's default
// device (null while there is none).
std::shared_ptr<platform::sound::Mixer> SceneSoundMixer();
// Installs the device of scene sounds (null: the default device again).
void SetSceneSoundMixer(std::shared_ptr<platform::sound::Mixer> mixer);

// The folder the sound items' temporary files go to: a directory of this process only (mode 0700), made
// under the system's temporary folder on first use and removed with its contents at exit.
const std::filesystem::path& SoundItemTempFolder();
// Writes `bytes` to a new file of that folder named after a stored path: its last component (either
// separator; an empty, "." or ".." component takes a fixed name), with a number added before the extension
// when a file of this process had that name before, so that no two writes share a file (the numbers go on
// where the name's last ones stopped: ten thousand items of one name cost ten thousand names, not fifty
// million tries). Empty when no file can be made (no private folder, a full disk), after a line on stderr that
// names the stored file and says why.
std::filesystem::path WriteSoundItemTempFile(std::u16string_view storedPath, std::span<const uint8_t> bytes);
// A stopped buffer of `mixer` holding `samples` of `format`, for a WAV item: while a buffer made for the same
// samples lives, a duplicate of it (sharing its samples, playing on its own), so that items of one sound hold
// one copy of it; else a new buffer the samples are copied into. Null when the mixer makes none.
std::shared_ptr<platform::sound::SoundBuffer> ShareSceneSound(platform::sound::Mixer& mixer,
                                                              const platform::sound::WaveFormat& format,
                                                              std::span<const uint8_t> samples);
// A file of that folder holding `bytes`, shared by every caller of the same bytes and extension while any holds
// it: one written before and still held, else a new one (WriteSoundItemTempFile). The last holder's release
// removes the file, and its name may be given again. Null when no file can be made.
std::shared_ptr<const std::filesystem::path> ShareSoundItemFile(std::u16string_view storedPath,
                                                                std::span<const uint8_t> bytes);

}  // namespace audio
