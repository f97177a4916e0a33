#include "audio/sound_items.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>

#include "core/archive.h"
#include "core/class_registry.h"
#include "document/audio_file.h"
#include "document/doc_res_manager.h"
#include "document/timing.h"
#include "platform/sound/device.h"
#include "platform/sound/riff_wave.h"

namespace {

using platform::media::MediaState;
namespace sound = platform::sound;

constexpr uint32_t kTimingFlagsOfPreparedWave = 0x2 | 0x4 | 0x8;
constexpr uint32_t kTimingFlagOfWaveReader = 0x1;
constexpr uint16_t kPreviewImageId = 2016;
// Names tried before an item gives up on a temporary file. Every name the folder's files have is given out
// by TakeSoundItemName, so a name is taken on disk only where something else wrote into the folder.
constexpr int kMaxNameTries = 16;

std::shared_ptr<sound::Mixer>& InstalledSceneMixer() {
  static std::shared_ptr<sound::Mixer> mixer;
  return mixer;
}

long ClampMillibels(double value, long low, long high) {
  if (!(value > static_cast<double>(low))) return low;
  if (value > static_cast<double>(high)) return high;
  return static_cast<long>(value);
}

}  // namespace

// ---- DS_Sound_Ctrl -------------------------------------------------------------------------------------

int DS_Sound_Ctrl::ConfigureTimeLine(QVK_Timing* timeLine) {
  auto* random = dynamic_cast<QVK_RandomTimeLine*>(timeLine);
  if (!random) return 0;
  const auto shown = static_cast<unsigned int>(std::max(length, 0));
  random->params.shownMax.Assign(shown);
  random->params.shownMin.Assign(shown);
  random->params.fadeOut.SetValue(0);
  random->params.fadeIn.SetValue(0);
  return 0;
}

PreviewImage DS_Sound_Ctrl::GetPreviewImage() {
  static const DS_ImageFileLink link(u"common_res.dll", kPreviewImageId);
  return PreviewImage{&link, 0, 0, 1.0f};
}

std::unique_ptr<DS_ABObj> DS_Sound_Ctrl::CreateRenderObj() {
  std::unique_ptr<DS_Sound_Ctrl> copy = Clone();
  DS_Sound_Ctrl& item = *copy;
  auto object = std::make_unique<DS_Sound>(std::move(copy));
  item.Prepare();
  return object;
}

void DS_Sound_Ctrl::ReadSoundRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (!archive.ReadClassHeader(name, version)) return;
  unsigned int raw = volume.value;
  archive.stream->ReadUInt(raw);
  volume.Assign(raw);
  raw = balance.value;
  archive.stream->ReadUInt(raw);
  balance.Assign(raw);
  int kind = 0;
  uint32_t minHidden = 0, maxHidden = 0;
  if (version < 3) {
    archive.stream->ReadInt(kind);
    archive.stream->ReadUInt(minHidden);
    archive.stream->ReadUInt(maxHidden);
  }
  uint32_t baseVersion = 0;
  if (archive.ReadClassHeader(name, baseVersion)) ReadBase(archive, baseVersion);
  if (version >= 3 || archive.stream->Failed()) return;
  // The old records kept the timing in the item: the kind selects its time line.
  timing.SetValue(kind);
  if (kind == 0) {
    timing.SetTimeLine(std::make_unique<QVK_ContinuesTimeLine>());
  } else if (kind == 1) {
    std::unique_ptr<QVK_Timing> line = CreateObjectByName<QVK_Timing>(u"QVK_RandomTimeLine");
    if (auto* random = dynamic_cast<QVK_RandomTimeLine*>(line.get())) {
      auto hundredths = [](uint32_t seconds) { return seconds > UINT_MAX / 100 ? UINT_MAX : seconds * 100; };
      random->params.hiddenMin.Assign(hundredths(minHidden));
      random->params.hiddenMax.Assign(hundredths(maxHidden));
      timing.SetTimeLine(std::move(line));
    }
  }
}

int DS_Sound_Ctrl::TimeLineState() const {
  return timing.CurrentState();
}

void DS_Sound_Ctrl::SetLength(int hundredths) {
  length = hundredths;
  timing.fadeIn = 0.0f;
  timing.shown = static_cast<float>(hundredths) * 0.01f;
  timing.fadeOut = 0.0f;
}

// ---- DS_MP3_Constructor --------------------------------------------------------------------------------

DS_MP3_Constructor::DS_MP3_Constructor(const DS_MP3_Constructor& other)
    : DS_Sound_Ctrl(other), file(other.file), soundPath(other.soundPath), sharedCopy(other.sharedCopy) {}

DS_MP3_Constructor::~DS_MP3_Constructor() {
  // The player lets go of the file before the copy may be removed.
  player.reset();
}

void DS_MP3_Constructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadByteBlob(file);
  ReadSoundRecord(archive);
}

void DS_MP3_Constructor::Prepare() {
  player = std::make_unique<platform::media::MediaPlayer>(audio::SceneSoundMixer());
  if (soundPath.empty() && !file.Empty()) {
    // Items of one sound share one copy: a hundred items of a file of 20 MB once wrote 2 GB before the first
    // frame. The prepared item keeps no bytes of its own beside it. Bytes that lie in the project file are read
    // for the copy.
    if (const std::optional<SharedBytes> bytes = file.data.Load())
      sharedCopy = audio::ShareSoundItemFile(file.name, bytes->Span());
    else
      document::ReportNotExtracted("sound item", file.name, "silent", StoredBytes::kLostReason);
    if (sharedCopy) {
      soundPath = *sharedCopy;
      file.data = {};
    }
  } else if (soundPath.empty()) {
    // A file on disk is read where it is, as the playlist reads its tracks: nothing to copy.
    soundPath = platform::PathFromWide(file.name);
  }
  // Opening leaves the player stopped at the start, where running it and stopping it again would leave it
  // too; it is not run in between, which could sound for a moment at full volume.
  if (!soundPath.empty()) player->Open(soundPath);
  const int64_t seconds = player->GetDuration() / platform::media::kUnitsPerSecond;
  SetLength(static_cast<int>(std::min<int64_t>(seconds, INT_MAX / 100) * 100));
  player->Stop();
}

void DS_MP3_Constructor::Stop() {
  if (player) player->Stop();
}

void DS_MP3_Constructor::RestartFromOutputPin() {
  if (!player || !player->HasSource()) return;
  player->Stop();
  player->SeekToStart();
  player->Run();
}

void DS_MP3_Constructor::UpdatePlayback(float) {
  if (!player) return;
  if (player->GetState() == MediaState::kStopped && TimeLineState() == QVK_Timing::kShown) {
    RestartFromOutputPin();
    player->SetVolume(PlayerVolume());
    player->SetBalance(PlayerBalance());
  }
  int64_t current = 0, stop = 0;
  player->GetPositions(&current, &stop);
  if (current < stop && TimeLineState() != QVK_Timing::kHidden) return;
  player->Stop();
}

std::unique_ptr<DS_Sound_Ctrl> DS_MP3_Constructor::Clone() const {
  return std::make_unique<DS_MP3_Constructor>(*this);
}

long DS_MP3_Constructor::PlayerVolume() const {
  return ClampMillibels((static_cast<double>(volume.value) * 100.0 - 10000.0) * 0.4, sound::kVolumeMin, 0);
}

long DS_MP3_Constructor::PlayerBalance() const {
  return ClampMillibels((static_cast<double>(balance.value) * 200.0 - 10000.0) * 0.4, sound::kPanLeft,
                        sound::kPanRight);
}

// ---- DS_WAV_Constructor --------------------------------------------------------------------------------

DS_WAV_Constructor::DS_WAV_Constructor() {
  timing.flags |= kTimingFlagOfWaveReader;
}

void DS_WAV_Constructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadFileLink(archive, link);
  ReadSoundRecord(archive);
}

bool DS_WAV_Constructor::LoadWave() {
  DS_DocResManager* document = CurrentDocument();
  if (!document) return false;
  const std::optional<SharedBytes> stored = document->LoadFileBytes(link);
  if (!stored) {
    if (document->BytesLost(link))
      document->ReportLostBytes(
          platform::Utf8FromUtf16(RecordClassName(typeid(*this))) + ": sound " + DS_DocResManager::LinkText(link),
          "it is not played");
    return false;
  }
  const std::optional<sound::RiffWave> wave = sound::ReadRiffWave(stored->Span());
  if (!wave) return false;
  const double size = static_cast<double>(wave->data.size());
  const uint32_t rate = wave->format.avgBytesPerSec;
  SetLength(rate == 0 ? 0 : static_cast<int>(std::min(std::floor(size * 100.0 / rate + 0.5), double{INT_MAX})));
  std::shared_ptr<sound::Mixer> mixer = audio::SceneSoundMixer();
  if (!mixer) return false;
  const size_t bytes = std::min<size_t>(wave->data.size(), sound::kMaxBufferBytes);
  std::shared_ptr<sound::SoundBuffer> made = audio::ShareSceneSound(*mixer, wave->format, wave->data.first(bytes));
  if (!made) return false;
  buffer = std::move(made);
  return true;
}

void DS_WAV_Constructor::Prepare() {
  if (!buffer) LoadWave();
  if (buffer) {
    buffer->SetVolume(BufferVolume());
    buffer->SetPan(BufferPan());
  }
  timing.flags |= kTimingFlagsOfPreparedWave;
}

void DS_WAV_Constructor::Stop() {
  if (buffer) buffer->Stop();
}

void DS_WAV_Constructor::UpdatePlayback(float) {
  if (!buffer) return;
  const uint32_t status = buffer->GetStatus();
  if (!(status & sound::kStatusPlaying)) {
    if (TimeLineState() != QVK_Timing::kShown) return;
    buffer->SetCurrentPosition(0);
    buffer->Play(timing.KindIndex() == 0);
  } else if (TimeLineState() == QVK_Timing::kHidden && (status & sound::kStatusLooping)) {
    buffer->Stop();
  }
}

std::unique_ptr<DS_Sound_Ctrl> DS_WAV_Constructor::Clone() const {
  return std::make_unique<DS_WAV_Constructor>(*this);
}

PreviewImage DS_WAV_Constructor::GetPreviewImage(bool play) {
  if (play) {
    if (!buffer) Prepare();
    if (buffer) {
      buffer->SetCurrentPosition(0);
      buffer->Play(false);
    }
  }
  return DS_Sound_Ctrl::GetPreviewImage();
}

long DS_WAV_Constructor::BufferVolume() const {
  return ClampMillibels(static_cast<double>(volume.value) * 50.0 - 5000.0, sound::kVolumeMin, 0);
}

long DS_WAV_Constructor::BufferPan() const {
  return ClampMillibels(static_cast<double>(balance.value) * 100.0 - 5000.0, sound::kPanLeft, sound::kPanRight);
}

// ---- DS_Sound ------------------------------------------------------------------------------------------

DS_Sound::DS_Sound(std::unique_ptr<DS_Sound_Ctrl> soundItem) : DS_ABObj(std::move(soundItem)) {}

void DS_Sound::SetActive(int flag) {
  if (flag == 0) Item().Stop();
  play = static_cast<uint8_t>(flag != 0);
  QVK_RenderObj::SetActive(flag);
}

void DS_Sound::Advance(float total) {
  if (play) Item().UpdatePlayback(total);
}

// ---- Process-wide --------------------------------------------------------------------------------------

namespace audio {

std::shared_ptr<sound::Mixer> SceneSoundMixer() {
  if (const auto& installed = InstalledSceneMixer()) return installed;
  return sound::DefaultMixer();
}

void SetSceneSoundMixer(std::shared_ptr<sound::Mixer> mixer) {
  InstalledSceneMixer() = std::move(mixer);
}

namespace {

const document::PrivateFolder& SoundItemFolder() {
  static const document::PrivateFolder folder("tessaroll-sounds-XXXXXX");
  return folder;
}

// The names given to the sound items' files, for the life of the process. A shared copy's name is given back
// when its file goes (ShareSoundItemFile): a slide's items are prepared again each time the slide is built, and
// their names would otherwise pile up a set a visit.
std::mutex& SoundItemNamesMutex() {
  static std::mutex mutex;
  return mutex;
}
document::UniqueNames& SoundItemNames() {
  static document::UniqueNames names;
  return names;
}
qvk_string TakeSoundItemName(std::u16string_view name) {
  const std::lock_guard lock(SoundItemNamesMutex());
  return SoundItemNames().Take(name);
}
void ReleaseSoundItemName(const qvk_string& name) {
  const std::lock_guard lock(SoundItemNamesMutex());
  SoundItemNames().Release(name);
}

// Why no file of the sound items' folder could be written for `storedPath` (see WriteFileOrSay).
std::string TryWriteSoundItemFile(std::u16string_view storedPath, std::span<const uint8_t> bytes,
                                  std::filesystem::path& path, qvk_string& given) {
  const document::PrivateFolder& folder = SoundItemFolder();
  if (!folder.Problem().empty()) return folder.Problem();
  const qvk_string name = document::SafeExtractName(storedPath);
  for (int tries = 0; tries < kMaxNameTries; ++tries) {
    given = TakeSoundItemName(name);
    path = folder.Path() / platform::PathFromWide(given);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      const int error = errno;
      ReleaseSoundItemName(given);  // no file has it
      return document::NotWritten(path, error);
    }
    const bool written = document::WriteAllBytes(fd, bytes);
    const int error = errno;
    close(fd);
    if (written) return {};
    std::error_code ignored;
    if (std::filesystem::remove(path, ignored)) ReleaseSoundItemName(given);
    return document::NotWritten(path, error);
  }
  return document::NotWritten(path, EEXIST);
}

// Writes `bytes` to a new file of the sound items' folder: its path and the name it took (`given`). Where none
// could be written, one line says so and nothing of the shared temporary folder is named in its place: the item
// stays silent.
std::filesystem::path WriteFileOrSay(std::u16string_view storedPath, std::span<const uint8_t> bytes,
                                     qvk_string& given) {
  std::filesystem::path path;
  const std::string problem = TryWriteSoundItemFile(storedPath, bytes, path, given);
  if (problem.empty()) return path;
  document::ReportNotExtracted("sound item", storedPath, "silent", problem);
  return {};
}

}  // namespace

const std::filesystem::path& SoundItemTempFolder() {
  return SoundItemFolder().Path();
}

std::filesystem::path WriteSoundItemTempFile(std::u16string_view storedPath, std::span<const uint8_t> bytes) {
  qvk_string given;
  return WriteFileOrSay(storedPath, bytes, given);
}

std::shared_ptr<sound::SoundBuffer> ShareSceneSound(sound::Mixer& mixer, const sound::WaveFormat& format,
                                                    std::span<const uint8_t> samples) {
  struct Held {
    sound::WaveFormat format;
    std::weak_ptr<sound::SoundBuffer> buffer;
  };
  static std::mutex mutex;
  // A live buffer of each sound made, by the hash of its samples; one no item holds any more is dropped when
  // its hash is looked up again.
  static std::unordered_multimap<size_t, Held> made;
  const std::lock_guard lock(mutex);
  const size_t hash = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()));
  const auto holds = [&samples](sound::SoundBuffer& buffer) {
    uint8_t *first, *second;
    uint32_t firstBytes, secondBytes;
    if (buffer.Bytes() != samples.size() || !buffer.Lock(0, 0, &first, &firstBytes, &second, &secondBytes, true))
      return false;
    const bool same = std::memcmp(first, samples.data(), samples.size()) == 0;
    buffer.Unlock();
    return same;
  };
  auto [first, last] = made.equal_range(hash);
  for (auto it = first; it != last;) {
    std::shared_ptr<sound::SoundBuffer> held = it->second.buffer.lock();
    if (!held) {
      it = made.erase(it);
      continue;
    }
    std::shared_ptr<sound::SoundBuffer> duplicate =
        it->second.format == format && holds(*held) ? mixer.DuplicateBuffer(*held) : nullptr;
    if (duplicate) {
      // The newest holder keeps the samples findable after the older ones go.
      it->second.buffer = duplicate;
      return duplicate;
    }
    ++it;
  }
  std::shared_ptr<sound::SoundBuffer> buffer = mixer.CreateBuffer(format, static_cast<uint32_t>(samples.size()));
  if (!buffer) return nullptr;
  uint8_t *to, *second;
  uint32_t toBytes, secondBytes;
  if (buffer->Lock(0, 0, &to, &toBytes, &second, &secondBytes, true)) {
    std::memcpy(to, samples.data(), toBytes);
    buffer->Unlock();
  }
  made.emplace(hash, Held{format, buffer});
  return buffer;
}

std::shared_ptr<const std::filesystem::path> ShareSoundItemFile(std::u16string_view storedPath,
                                                                std::span<const uint8_t> bytes) {
  struct Held {
    document::StoredBytesKey key;
    std::weak_ptr<const std::filesystem::path> file;
  };
  static std::mutex mutex;
  // The copies made, by the hash of their bytes; one that every holder let go is dropped when its hash is
  // looked up again, so the list holds at most one entry for each content the process made a copy of.
  static std::unordered_multimap<size_t, Held> copies;
  const std::lock_guard lock(mutex);
  const document::StoredBytesKey key = document::StoredBytesKey::Of(storedPath, bytes);
  auto [first, last] = copies.equal_range(key.hash);
  for (auto it = first; it != last;) {
    std::shared_ptr<const std::filesystem::path> held = it->second.file.lock();
    if (!held) {
      it = copies.erase(it);
    } else if (it->second.key == key && document::FileHoldsBytes(*held, bytes)) {
      return held;
    } else {
      ++it;
    }
  }
  qvk_string given;
  const std::filesystem::path written = WriteFileOrSay(storedPath, bytes, given);
  if (written.empty()) return nullptr;
  // The file goes with its last holder, and its name is free again (a file that could not be removed keeps it).
  std::shared_ptr<const std::filesystem::path> file(
      new std::filesystem::path(written), [given](const std::filesystem::path* path) {
        std::error_code error;
        if (std::filesystem::remove(*path, error) || !std::filesystem::exists(*path, error))
          ReleaseSoundItemName(given);
        delete path;
      });
  copies.emplace(key.hash, Held{key, file});
  return file;
}

}  // namespace audio
