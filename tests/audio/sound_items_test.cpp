// Sound items: their records (hand-written bytes, then every version through the writer), their volume laws,
// the WAV item playing the document's bytes through a mixer of the test, and the MP3 item's files and
// playback.
#include "audio/sound_items.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "archive_writer/records_audio.h"
#include "audio/register_classes.h"
#include "core/archive.h"
#include "core/hand_bytes.h"
#include "document/doc_res_manager.h"
#include "document/register_classes.h"
#include "platform/sound/device.h"
#include "platform/sound/sound_fixtures.h"
#include "render/context_slots.h"
#include "sound_writer/sound_writer.h"

namespace {

using namespace archive_writer;
using sound_testing::Tone;
using sound_testing::ToneLevel;

// Bytes as the archive stores them.
class Stored : public archive_test::HandBytesOf<Stored> {};

using archive_test::kSentinel;

// Reads one scene item by class name, then checks that the sentinel follows it.
template <class T>
std::unique_ptr<T> ReadItem(const std::vector<uint8_t>& bytes) {
  RegisterDocumentClasses();
  RegisterAudioClasses();
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  DS_IOF_Archive archive(&buffer);
  std::unique_ptr<T> item = archive.ReadSceneObject<T>();
  uint32_t sentinel = 0;
  archive.stream->ReadULong(sentinel);
  EXPECT_EQ(sentinel, kSentinel);
  EXPECT_FALSE(buffer.Failed());
  return item;
}

TEST(SoundItemRecords, HandWrittenWaveItemOfAnOldTimingRecord) {
  // "DS_WAV_Constructor" v1: link "s.wav" id 7; "DS_Sound_Ctrl" v2: volume 80, balance 30, timing kind 1
  // hidden 3 to 7 s; "DS_ABObj_Constructor" v1: the name "beep".
  const std::vector<uint8_t> bytes = Stored()
                                         .Text(u"DS_WAV_Constructor")
                                         .U32(1)
                                         .Text(u"s.wav")
                                         .I64(7)
                                         .Text(u"DS_Sound_Ctrl")
                                         .U32(2)
                                         .U32(80)
                                         .U32(30)
                                         .U32(1)
                                         .U32(3)
                                         .U32(7)
                                         .Text(u"DS_ABObj_Constructor")
                                         .U32(1)
                                         .Text(u"beep")
                                         .U32(kSentinel)
                                         .Get();
  auto item = ReadItem<DS_WAV_Constructor>(bytes);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->link.path, u"s.wav");
  EXPECT_EQ(item->link.id, 7);
  EXPECT_EQ(item->volume.value, 80u);
  EXPECT_EQ(item->balance.value, 30u);
  EXPECT_EQ(item->name, u"beep");
  EXPECT_EQ(item->timing.KindIndex(), 1);
  auto* line = dynamic_cast<QVK_RandomTimeLine*>(item->timing.Current());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->params.hiddenMin.value, 300u);
  EXPECT_EQ(line->params.hiddenMax.value, 700u);
  EXPECT_EQ(item->timing.flags & 1u, 1u);
}

TEST(SoundItemRecords, HandWrittenMp3Item) {
  // "DS_MP3_Constructor" v1: blob of 3 bytes named "m.mp3"; "DS_Sound_Ctrl" v3: volume 100, balance 50;
  // "DS_ABObj_Constructor" v0: the name "tune".
  const std::vector<uint8_t> bytes = Stored()
                                         .Text(u"DS_MP3_Constructor")
                                         .U32(1)
                                         .U32(3)
                                         .Raw({1, 2, 3})
                                         .Text(u"m.mp3")
                                         .Text(u"DS_Sound_Ctrl")
                                         .U32(3)
                                         .U32(100)
                                         .U32(50)
                                         .Text(u"DS_ABObj_Constructor")
                                         .U32(0)
                                         .Text(u"tune")
                                         .U32(kSentinel)
                                         .Get();
  auto item = ReadItem<DS_MP3_Constructor>(bytes);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->file.name, u"m.mp3");
  EXPECT_EQ(item->file.data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(item->volume.value, 100u);
  EXPECT_EQ(item->balance.value, 50u);
  EXPECT_EQ(item->name, u"tune");
  EXPECT_EQ(item->length, 0);
}

TEST(SoundItemRecords, EveryVersionAndTimingKindThroughTheWriter) {
  struct Case {
    uint32_t version;
    int32_t kind;
    int expectedKind;
    bool random;
  };
  const Case cases[] = {{3, 1, 0, false}, {2, 0, 0, false}, {2, 1, 1, true}, {1, 1, 1, true}, {1, 2, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ", kind " << c.kind);
    WavItemRecord record;
    record.link = {u"x.wav", -3};
    record.sound.version = c.version;
    record.sound.volume = 20;
    record.sound.balance = 90;
    record.sound.timingKind = c.kind;
    record.sound.minHidden = 1;
    record.sound.maxHidden = 2;
    record.sound.base.name = u"w";
    ArchiveWriter w;
    WriteWavItem(w, record);
    w.ULong(kSentinel);
    auto item = ReadItem<DS_WAV_Constructor>(w.TakeData());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->link.id, -3);
    EXPECT_EQ(item->volume.value, 20u);
    EXPECT_EQ(item->balance.value, 90u);
    EXPECT_EQ(item->timing.KindIndex(), c.expectedKind);
    auto* random = dynamic_cast<QVK_RandomTimeLine*>(item->timing.Current());
    EXPECT_EQ(random != nullptr, c.random);
    if (random) {
      EXPECT_EQ(random->params.hiddenMax.value, 200u);
    }
  }
}

TEST(SoundItems, VolumeAndBalanceLaws) {
  struct Case {
    unsigned volume, balance;
    long mp3Volume, mp3Balance, wavVolume, wavPan;
  };
  const Case cases[] = {
      {100, 50, 0, 0, 0, 0},          {0, 0, -4000, -4000, -5000, -5000},   {50, 100, -2000, 4000, -2500, 5000},
      {250, 250, 0, 10000, 0, 10000}, {75, 25, -1000, -2000, -1250, -2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.balance);
    DS_MP3_Constructor mp3;
    DS_WAV_Constructor wav;
    mp3.volume.value = wav.volume.value = c.volume;
    mp3.balance.value = wav.balance.value = c.balance;
    EXPECT_EQ(mp3.PlayerVolume(), c.mp3Volume);
    EXPECT_EQ(mp3.PlayerBalance(), c.mp3Balance);
    EXPECT_EQ(wav.BufferVolume(), c.wavVolume);
    EXPECT_EQ(wav.BufferPan(), c.wavPan);
  }
}

// A document whose file table holds the WAV bytes under ("sounds\beep.wav", 0), made current, and a mixer
// of the test for scene sounds.
class WaveItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mixer_ = std::make_shared<platform::sound::Mixer>(44100);
    audio::SetSceneSoundMixer(mixer_);
    SetWave(sound_writer::WavFile(Tone(44100, 1, 1.0, 500.0), 44100, 1));
  }
  void TearDown() override {
    audio::SetSceneSoundMixer(nullptr);
    SetCurrentDocumentSlot(nullptr);
  }

  void SetWave(std::vector<uint8_t> wave) {
    DocResManagerRecord record;
    FileBlob blob;
    blob.name = u"beep.wav";
    blob.data = std::move(wave);
    record.tableB.push_back({{u"sounds\\beep.wav", 0}, {blob}});
    ArchiveWriter w;
    WriteDocResManagerBody(w, record, 2);
    const std::vector<uint8_t> bytes = w.TakeData();
    ResourceBuffer buffer;
    buffer.SetMemory(bytes);
    DS_IOF_Archive archive(&buffer);
    document_ = std::make_unique<DS_DocResManager>();
    document_->Read(archive, 2);
    SetCurrentDocumentSlot(document_.get());
  }

  std::unique_ptr<DS_WAV_Constructor> Item() {
    auto item = std::make_unique<DS_WAV_Constructor>();
    item->link.path = u"sounds\\beep.wav";
    return item;
  }

  std::vector<float> Pull(size_t frames) {
    std::vector<float> out(2 * frames);
    mixer_->Render(out.data(), frames);
    return out;
  }

  std::shared_ptr<platform::sound::Mixer> mixer_;
  std::unique_ptr<DS_DocResManager> document_;
};

TEST_F(WaveItemTest, TheLengthComesFromTheDataSizeAndByteRate) {
  struct Case {
    std::vector<uint8_t> wave;
    int length;
    bool sounds;
    bool parsed = true;
  };
  const std::vector<int16_t> twoSeconds(88200 / 2, 0);
  std::vector<uint8_t> noRate = sound_writer::WavFile(twoSeconds, 22050, 1);
  std::fill(noRate.begin() + 28, noRate.begin() + 32, 0);  // byte rate 0
  std::vector<uint8_t> noChannels = sound_writer::WavFile(twoSeconds, 22050, 1);
  noChannels[22] = 0;
  std::vector<uint8_t> lying = sound_writer::WavFile(twoSeconds, 22050, 1);
  lying[40] = lying[41] = lying[42] = lying[43] = 0xFF;  // data size 4 GB
  const std::vector<Case> cases = {
      {sound_writer::WavFile(twoSeconds, 22050, 1), 200, true},
      {sound_writer::WavFile(std::vector<int16_t>(1001, 0), 44100, 1), 2, true},
      {noRate, 0, true},
      {noChannels, 200, false},
      {lying, 200, true},
      {{1, 2, 3}, 0, false, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    SetWave(cases[i].wave);
    auto item = Item();
    item->Prepare();
    EXPECT_EQ(item->length, cases[i].length);
    if (cases[i].parsed) {
      EXPECT_FLOAT_EQ(item->timing.shown, cases[i].length * 0.01f);
    }
    EXPECT_EQ(item->buffer != nullptr, cases[i].sounds);
    EXPECT_EQ(item->timing.flags & 0xFu, 0xFu);
  }
}

TEST_F(WaveItemTest, LoopsUnderAContinuousTimeLineAndStopsWithItsSlide) {
  auto item = Item();
  item->volume.value = 80;  // -1000: 0.3162
  std::unique_ptr<DS_ABObj> object = item->CreateRenderObj();
  auto& sound = static_cast<DS_Sound&>(*object);
  EXPECT_EQ(sound.GetKind(), 1);
  sound.Advance(0.0f);
  Pull(44100 + 22050);  // past its end: it loops
  const std::vector<float> out = Pull(22050);
  EXPECT_NEAR(ToneLevel(out.data(), 22050, 2, 500.0, 44100.0), 0.5 * 0.3162, 0.01);
  sound.SetActive(0);
  EXPECT_EQ(Pull(100)[0], 0.0f);
  sound.Advance(1.0f);  // not played while the slide is stopped
  EXPECT_EQ(mixer_->PlayingCount(), 0u);
}

TEST_F(WaveItemTest, UnderAnotherTimeLineItPlaysOncePerShowing) {
  auto item = Item();
  auto line = std::make_unique<QVK_Timing>();
  QVK_Timing* timeLine = line.get();
  item->timing.SetValue(1);
  item->timing.SetTimeLine(std::move(line));
  std::unique_ptr<DS_ABObj> object = item->CreateRenderObj();
  auto& sound = static_cast<DS_Sound&>(*object);
  timeLine->state = QVK_Timing::kHidden;
  sound.Advance(0.0f);
  EXPECT_EQ(mixer_->PlayingCount(), 0u);
  timeLine->state = QVK_Timing::kShown;
  sound.Advance(0.1f);
  EXPECT_EQ(mixer_->PlayingCount(), 1u);
  timeLine->state = QVK_Timing::kHidden;
  sound.Advance(0.2f);  // a sound played once runs on when hidden
  EXPECT_EQ(mixer_->PlayingCount(), 1u);
  Pull(44100);
  sound.Advance(1.2f);
  EXPECT_EQ(mixer_->PlayingCount(), 0u);  // and ends with its data
}

// The samples a buffer plays (its storage).
const uint8_t* Samples(platform::sound::SoundBuffer& buffer) {
  uint8_t *first = nullptr, *second = nullptr;
  uint32_t firstBytes = 0, secondBytes = 0;
  if (!buffer.Lock(0, 0, &first, &firstBytes, &second, &secondBytes, true)) return nullptr;
  buffer.Unlock();
  return first;
}

// Items of one sound, as a slide of many holds them: each plays its own buffer (stopping one leaves the other
// playing), and the buffers share one copy of the samples; another sound has its own. Each item once copied the
// samples into a buffer of its own.
TEST_F(WaveItemTest, ItemsOfOneSoundShareItsSamplesAndPlayEachOnItsOwn) {
  auto item = Item();
  std::unique_ptr<DS_ABObj> first = item->CreateRenderObj();
  std::unique_ptr<DS_ABObj> second = Item()->CreateRenderObj();
  auto& a = static_cast<DS_Sound&>(*first);
  auto& b = static_cast<DS_Sound&>(*second);
  auto buffer = [](DS_Sound& sound) { return static_cast<DS_WAV_Constructor&>(sound.Item()).buffer; };
  ASSERT_TRUE(buffer(a) && buffer(b));
  EXPECT_NE(buffer(a), buffer(b));
  EXPECT_EQ(Samples(*buffer(a)), Samples(*buffer(b)));
  a.Advance(0.0f);
  b.Advance(0.0f);
  EXPECT_EQ(mixer_->PlayingCount(), 2u);
  a.SetActive(0);
  EXPECT_EQ(mixer_->PlayingCount(), 1u);
  EXPECT_EQ(buffer(b)->GetStatus() & platform::sound::kStatusPlaying, platform::sound::kStatusPlaying);
  // The first item's buffer gone, the sound is still shared with the one that lives.
  first.reset();
  std::unique_ptr<DS_ABObj> third = Item()->CreateRenderObj();
  EXPECT_EQ(Samples(*buffer(static_cast<DS_Sound&>(*third))), Samples(*buffer(b)));
  SetWave(sound_writer::WavFile(Tone(44100, 1, 1.0, 700.0), 44100, 1));
  std::unique_ptr<DS_ABObj> other = Item()->CreateRenderObj();
  EXPECT_NE(Samples(*buffer(static_cast<DS_Sound&>(*other))), Samples(*buffer(b)));
}

class Mp3ItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_testing::EncodeMp3(folder_ / "tune.mp3", Tone(44100, 2, 1.6, 700.0), 44100, 2));
  }
  void TearDown() override { audio::SetSceneSoundMixer(nullptr); }

  std::unique_ptr<DS_MP3_Constructor> Item(bool embedded) {
    auto item = std::make_unique<DS_MP3_Constructor>();
    item->file.name = platform::WideFromPath(folder_ / "tune.mp3");
    if (embedded) {
      item->file.name = u"C:\\music\\tune.mp3";
      item->file.data = sound_testing::ReadBytes(folder_ / "tune.mp3");
    }
    return item;
  }

  sound_testing::ScratchFolder folder_;
};

size_t FilesIn(const std::filesystem::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Items of one sound, as a slide of many holds them: the items naming a file on disk play it where it is, and
// those embedding one sound's bytes share one copy in the sound items' folder, which goes with the last of them.
// Each once wrote a copy of its own.
TEST_F(Mp3ItemTest, PreparedItemsOfOneSoundPlayOneFile) {
  audio::SetSceneSoundMixer(std::make_shared<platform::sound::Mixer>());
  const std::filesystem::path& folder = audio::SoundItemTempFolder();
  ASSERT_FALSE(folder.empty());
  const size_t before = FilesIn(folder);
  auto stored = Item(false);
  auto embedded = Item(true);
  auto otherBytes = Item(true);
  std::vector<uint8_t> other(otherBytes->file.data.Held().begin(), otherBytes->file.data.Held().end());
  other.back() ^= 1;
  otherBytes->file.data = other;
  const std::vector<DS_MP3_Constructor*> items = {stored.get(),   stored.get(),   embedded.get(),
                                                  embedded.get(), embedded.get(), otherBytes.get()};
  std::vector<std::unique_ptr<DS_ABObj>> objects;
  for (DS_MP3_Constructor* item : items) objects.push_back(item->CreateRenderObj());
  auto prepared = [&objects](size_t i) -> DS_MP3_Constructor& {
    return static_cast<DS_MP3_Constructor&>(*objects[i]->item);
  };
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(prepared(i).length, 100);  // whole seconds
    EXPECT_FLOAT_EQ(prepared(i).timing.shown, 1.0f);
    EXPECT_EQ(prepared(i).player->GetState(), platform::media::MediaState::kStopped);
    EXPECT_TRUE(prepared(i).file.Empty());  // a prepared copy keeps no bytes beside its file
  }
  EXPECT_EQ(prepared(0).soundPath, folder_ / "tune.mp3");
  EXPECT_EQ(prepared(1).soundPath, folder_ / "tune.mp3");
  const std::filesystem::path shared = prepared(2).soundPath;
  EXPECT_EQ(shared.parent_path(), folder);
  EXPECT_EQ(shared.extension(), ".mp3");
  EXPECT_EQ(prepared(3).soundPath, shared);
  EXPECT_EQ(prepared(4).soundPath, shared);
  EXPECT_NE(prepared(5).soundPath, shared);
  EXPECT_EQ(sound_testing::ReadBytes(shared), embedded->file.data);
  // One file for each content: the embedded sound and its changed copy.
  EXPECT_EQ(FilesIn(folder), before + 2);
  objects[2].reset();
  objects[3].reset();
  EXPECT_TRUE(std::filesystem::exists(shared));  // one item still holds it
  objects[4].reset();
  EXPECT_FALSE(std::filesystem::exists(shared));
  objects.clear();
  EXPECT_EQ(FilesIn(folder), before);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "tune.mp3"));  // the stored file is the user's
  EXPECT_EQ(stored->player, nullptr);                          // the item read from the project is never prepared
}

// The items of a slide that the show lets go of and builds again are prepared again at each build: their copies
// go with them, and the next build writes them under the same names, one of them numbered (two sounds of one
// name), so that the names given out do not pile up a set a visit.
TEST_F(Mp3ItemTest, ItemsPreparedAgainAtEachBuildWriteTheirCopiesUnderTheSameNames) {
  audio::SetSceneSoundMixer(std::make_shared<platform::sound::Mixer>());
  const auto item = Item(true);
  const auto other = Item(true);
  std::vector<uint8_t> bytes(other->file.data.Held().begin(), other->file.data.Held().end());
  bytes.back() ^= 1;
  other->file.data = bytes;
  std::vector<std::vector<std::filesystem::path>> builds;
  for (int build = 0; build < 4; ++build) {
    std::vector<std::unique_ptr<DS_ABObj>> objects;
    objects.push_back(item->CreateRenderObj());
    objects.push_back(other->CreateRenderObj());
    builds.emplace_back();
    for (const auto& object : objects)
      builds.back().push_back(static_cast<DS_MP3_Constructor&>(*object->item).soundPath);
  }
  ASSERT_FALSE(builds[0][0].empty());
  EXPECT_NE(builds[0][0], builds[0][1]);
  for (const auto& build : builds) EXPECT_EQ(build, builds[0]);
  EXPECT_FALSE(std::filesystem::exists(builds[0][0]));
  EXPECT_FALSE(std::filesystem::exists(builds[0][1]));
}

TEST_F(Mp3ItemTest, PlaysWhileShownAndStopsWhenHidden) {
  auto mixer = std::make_shared<platform::sound::Mixer>(48000);
  audio::SetSceneSoundMixer(mixer);
  auto item = Item(true);
  item->volume.value = 75;  // -1000
  auto line = std::make_unique<QVK_Timing>();
  QVK_Timing* timeLine = line.get();
  item->timing.SetTimeLine(std::move(line));
  std::unique_ptr<DS_ABObj> object = item->CreateRenderObj();
  auto& sound = static_cast<DS_Sound&>(*object);
  auto& copy = static_cast<DS_MP3_Constructor&>(sound.Item());
  std::vector<float> out(2 * 9600);
  sound.Advance(0.0f);
  EXPECT_EQ(copy.player->GetState(), platform::media::MediaState::kRunning);
  mixer->Render(out.data(), 9600);
  mixer->Render(out.data(), 9600);
  EXPECT_NEAR(ToneLevel(out.data(), 9600, 2, 700.0, 48000.0), 0.5 * 0.3162, 0.02);
  timeLine->state = QVK_Timing::kHidden;
  sound.Advance(0.4f);
  EXPECT_EQ(copy.player->GetState(), platform::media::MediaState::kStopped);
  sound.Advance(0.5f);  // hidden: not restarted
  EXPECT_EQ(copy.player->GetState(), platform::media::MediaState::kStopped);
  timeLine->state = QVK_Timing::kShown;
  sound.Advance(0.6f);  // shown again: from the start
  int64_t current = 1, stop = 0;
  copy.player->GetPositions(&current, &stop);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(copy.player->GetState(), platform::media::MediaState::kRunning);
}

// A mono MP3 item sounds at the level of the same tone from a WAV item: full level on both sides.
TEST_F(Mp3ItemTest, AMonoFileSoundsAtFullLevelOnBothSides) {
  ASSERT_TRUE(sound_testing::EncodeMp3(folder_ / "tune.mp3", Tone(44100, 1, 1.6, 700.0), 44100, 1));
  auto mixer = std::make_shared<platform::sound::Mixer>(48000);
  audio::SetSceneSoundMixer(mixer);
  auto item = Item(false);
  std::unique_ptr<DS_ABObj> object = item->CreateRenderObj();
  auto& sound = static_cast<DS_Sound&>(*object);
  sound.Advance(0.0f);
  std::vector<float> out(2 * 9600);
  mixer->Render(out.data(), 9600);
  mixer->Render(out.data(), 9600);
  EXPECT_NEAR(ToneLevel(out.data(), 9600, 2, 700.0, 48000.0), 0.5, 0.03);
  EXPECT_NEAR(ToneLevel(out.data() + 1, 9600, 2, 700.0, 48000.0), 0.5, 0.03);
}

TEST_F(Mp3ItemTest, RepeatsWhileShownOnTheDevice) {
  ASSERT_TRUE(sound_testing::EncodeMp3(folder_ / "tune.mp3", Tone(44100, 2, 0.4, 700.0), 44100, 2));
  auto item = Item(false);
  std::unique_ptr<DS_ABObj> object = item->CreateRenderObj();
  auto& copy = static_cast<DS_MP3_Constructor&>(*object->item);
  ASSERT_NE(copy.player->GetDuration(), 0);
  int restarts = 0;
  int64_t last = 0;
  const auto start = std::chrono::steady_clock::now();
  // At the device's pace: two minutes is a guard against a sound that stops, not a measure.
  while (restarts < 2 && std::chrono::steady_clock::now() - start < std::chrono::minutes(2)) {
    object->Advance(0.0f);
    int64_t current = 0, stop = 0;
    copy.player->GetPositions(&current, &stop);
    restarts += current < last;
    last = current;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(restarts, 2);
}

}  // namespace
