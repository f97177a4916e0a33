// The mixer: the volume and pan law, mixing and resampling a tone, the end of a buffer that plays once, and
// the notification positions of a looping buffer.
#include "platform/sound/sound.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/sound/sound_fixtures.h"

namespace {

using namespace platform::sound;
using sound_testing::Tone;
using sound_testing::ToneLevel;

// Makes a buffer exactly as large as the samples, two bytes each, and fills it. The lock names no
// range and passes true as its last argument, and only the first region is copied, so the helper
// relies on that region spanning the whole buffer.
std::shared_ptr<SoundBuffer> BufferOf(Mixer& mixer, const std::vector<int16_t>& samples, uint32_t rate,
                                      uint16_t channels) {
  auto buffer = mixer.CreateBuffer(PcmFormat(channels, rate), static_cast<uint32_t>(samples.size() * 2));
  uint8_t *first, *second;
  uint32_t firstBytes, secondBytes;
  EXPECT_TRUE(buffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, true));
  std::memcpy(first, samples.data(), firstBytes);
  buffer->Unlock();
  return buffer;
}

// Renders interleaved stereo: frame n has its left sample at 2n and its right at 2n + 1. Each call
// moves the playing buffers on, so successive pulls continue where the last one ended.
std::vector<float> Pull(Mixer& mixer, size_t frames) {
  std::vector<float> out(2 * frames);
  mixer.Render(out.data(), frames);
  return out;
}

TEST(SoundLaw, MillibelsAndPanToGains) {
  struct Case {
    long volume, pan;
    float left, right;
  };
  // Both values are hundredths of a decibel, so -2000 is -20 dB, a gain of 0.1. A negative pan
  // lowers the right side and a positive one the left. Volumes above 0 stay at full gain, -10000
  // and below are silent, and a pan of 20000 acts as hard right.
  const Case cases[] = {
      {0, 0, 1.0f, 1.0f},          {-2000, 0, 0.1f, 0.1f}, {-6000, 0, 0.001f, 0.001f}, {-10000, 0, 0.0f, 0.0f},
      {-12000, 0, 0.0f, 0.0f},     {500, 0, 1.0f, 1.0f},   {0, -2000, 1.0f, 0.1f},     {0, 4000, 0.01f, 1.0f},
      {-2000, -10000, 0.1f, 0.0f}, {0, 20000, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
    float left, right;
    PanGains(c.pan, &left, &right);
    EXPECT_NEAR(GainFromMillibels(c.volume) * left, c.left, 1e-5f);
    EXPECT_NEAR(GainFromMillibels(c.volume) * right, c.right, 1e-5f);
  }
}

TEST(Mixer, ResamplesATonePlayedAtTheBuffersVolumeAndPan) {
  // A 1 kHz tone at half scale in mono at 22050 Hz and in stereo at 44100 Hz, mixed at 48 kHz.
  struct Case {
    uint32_t rate;
    uint16_t channels;
    long volume, pan;
    double left, right;
  };
  // The expected levels are the tone's 0.5 times the gains: a volume of -2000 gives 0.5 * 0.1 =
  // 0.05 on both sides, and a pan of 2000 gives that on the left alone.
  const Case cases[] = {
      {22050, 1, 0, 0, 0.5, 0.5},
      {44100, 2, -2000, 0, 0.05, 0.05},
      {22050, 1, 0, 2000, 0.05, 0.5},
      {8000, 2, 0, -10000, 0.5, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.volume << ", " << c.pan);
    Mixer mixer(48000);
    auto buffer = BufferOf(mixer, Tone(c.rate, c.channels, 0.5, 1000.0), c.rate, c.channels);
    buffer->SetVolume(c.volume);
    buffer->SetPan(c.pan);
    buffer->Play(true);
    // 9600 frames at 48 kHz are 0.2 s, which is 200 whole periods of the 1 kHz tone.
    const std::vector<float> out = Pull(mixer, 9600);
    EXPECT_NEAR(ToneLevel(out.data(), 9600, 2, 1000.0, 48000.0), c.left, 0.02);
    // Starting one sample later with the same stride of 2 measures the right channel.
    EXPECT_NEAR(ToneLevel(out.data() + 1, 9600, 2, 1000.0, 48000.0), c.right, 0.02);
    EXPECT_LT(ToneLevel(out.data(), 9600, 2, 3000.0, 48000.0), 0.01);  // no image of the resampling
  }
}

TEST(Mixer, TwoBuffersAddAndTheSumIsClipped) {
  Mixer mixer(8000);
  // Each buffer alone is at 20000 / 32768, about 0.61, so the two add up to about 1.22, beyond
  // full scale.
  auto a = BufferOf(mixer, std::vector<int16_t>(800, 20000), 8000, 1);
  auto b = BufferOf(mixer, std::vector<int16_t>(800, 20000), 8000, 1);
  a->Play(true);
  b->Play(true);
  const std::vector<float> out = Pull(mixer, 10);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  b->SetVolume(-10000);
  const std::vector<float> half = Pull(mixer, 10);
  EXPECT_NEAR(half[0], 20000.0f / 32768.0f, 1e-6f);
}

TEST(Mixer, ABufferPlayedOnceStopsAtItsEndAndSignalsIt) {
  Mixer mixer(8000);
  // The 1000 frames take 2000 bytes, and 16384 / 32768 is 0.5. Buffer and mixer share one rate, so
  // each output frame matches one source frame.
  auto buffer = BufferOf(mixer, std::vector<int16_t>(1000, 16384), 8000, 1);
  auto stopped = std::make_shared<Event>();
  // The positions are set before Play, since a playing buffer refuses them.
  ASSERT_TRUE(buffer->SetNotificationPositions({{kOffsetStop, stopped}}));
  buffer->Play(false);
  EXPECT_EQ(buffer->GetStatus(), kStatusPlaying);
  // Pulling 500 frames more than the buffer holds puts its end inside one render: frame 999 is the
  // last with sound, the rest is silence, and the played bytes stop at 2000.
  const std::vector<float> out = Pull(mixer, 1500);
  EXPECT_FLOAT_EQ(out[2 * 999], 0.5f);
  EXPECT_FLOAT_EQ(out[2 * 1000], 0.0f);
  EXPECT_EQ(buffer->GetStatus(), 0u);
  EXPECT_EQ(buffer->PlayedBytes(), 2000u);
  Event* events[] = {stopped.get()};
  EXPECT_EQ(Event::WaitAny(events, 1, 0), 0);
  EXPECT_EQ(Event::WaitAny(events, 1, 0), -1);  // auto-reset, signalled once
  EXPECT_EQ(mixer.PlayingCount(), 0u);
  // Played again from the start after a rewind.
  buffer->SetCurrentPosition(0);
  buffer->Play(false);
  EXPECT_FLOAT_EQ(Pull(mixer, 1)[0], 0.5f);
}

TEST(Mixer, NotificationPositionsSignalAsTheCursorPassesThemEachLap) {
  Mixer mixer(8000);
  auto buffer = mixer.CreateBuffer(PcmFormat(1, 8000), 2000);  // two halves of 500 frames
  auto first = std::make_shared<Event>(), second = std::make_shared<Event>();
  // Bytes 999 and 1999 are the last of each half. After 499 frames the cursor is at byte 998, and
  // one frame more takes it to 1000, past the first position.
  ASSERT_TRUE(buffer->SetNotificationPositions({{999, first}, {1999, second}}));
  Event* events[] = {first.get(), second.get()};
  buffer->Play(true);
  EXPECT_FALSE(buffer->SetNotificationPositions({}));  // not while playing
  Pull(mixer, 499);
  EXPECT_EQ(Event::WaitAny(events, 2, 0), -1);  // on the last frame of the half: not passed yet
  Pull(mixer, 1);
  EXPECT_EQ(Event::WaitAny(events, 2, 0), 0);
  Pull(mixer, 500);
  EXPECT_EQ(Event::WaitAny(events, 2, 0), 1);
  // The cursor wraps to 0 after 1000 frames, while the played bytes below go on counting across
  // laps: 2000 frames of two bytes are 4000.
  EXPECT_EQ(buffer->GetCurrentPosition(), 0u);
  Pull(mixer, 1000);  // a second lap
  // The single pull passed both positions, so both events are set. Each wait reports the lowest
  // signalled index and resets that event, which lets the next one report the other.
  EXPECT_EQ(Event::WaitAny(events, 2, 0), 0);
  EXPECT_EQ(Event::WaitAny(events, 2, 0), 1);
  EXPECT_EQ(buffer->PlayedBytes(), 4000u);
}

TEST(SoundBuffer, LockHandsOutOneOrTwoRegionsAndRefusesWhatDoesNotFit) {
  Mixer mixer;
  auto buffer = mixer.CreateBuffer(PcmFormat(2, 44100), 1000);
  uint8_t *first, *second;
  uint32_t firstBytes, secondBytes;
  // The 300 bytes from offset 900 run past the end of 1000, so they split into 100 up to the end
  // and 200 from the start. The second region therefore begins 900 bytes before the first.
  ASSERT_TRUE(buffer->Lock(900, 300, &first, &firstBytes, &second, &secondBytes));
  EXPECT_EQ(firstBytes, 100u);
  EXPECT_EQ(secondBytes, 200u);
  EXPECT_EQ(first - second, 900);
  ASSERT_TRUE(buffer->Lock(0, 1000, &first, &firstBytes, &second, &secondBytes));
  EXPECT_EQ(firstBytes, 1000u);
  EXPECT_EQ(second, nullptr);
  // An offset equal to the size is already out of range, and a length may not exceed the buffer. A
  // refused lock leaves the first pointer null.
  EXPECT_FALSE(buffer->Lock(1000, 4, &first, &firstBytes, &second, &secondBytes));
  EXPECT_FALSE(buffer->Lock(0, 1001, &first, &firstBytes, &second, &secondBytes));
  EXPECT_EQ(first, nullptr);
  // Formats and sizes a buffer cannot take.
  EXPECT_EQ(mixer.CreateBuffer(PcmFormat(3, 44100), 1200), nullptr);
  EXPECT_EQ(mixer.CreateBuffer(PcmFormat(2, 44100, 24), 1200), nullptr);
  EXPECT_EQ(mixer.CreateBuffer(PcmFormat(2, 0), 1200), nullptr);
  // Two bytes are less than one stereo frame of 16-bit samples, which takes four.
  EXPECT_EQ(mixer.CreateBuffer(PcmFormat(2, 44100), 2), nullptr);
  EXPECT_EQ(mixer.CreateBuffer(PcmFormat(2, 44100), kMaxBufferBytes + 1), nullptr);
}

TEST(Mixer, EightBitSamplesAreCentredOn128) {
  Mixer mixer(8000);
  auto buffer = mixer.CreateBuffer(PcmFormat(1, 8000, 8), 4);
  uint8_t *first, *second;
  uint32_t firstBytes, secondBytes;
  ASSERT_TRUE(buffer->Lock(0, 4, &first, &firstBytes, &second, &secondBytes));
  // A sample s becomes (s - 128) / 128, so 192 gives 0.5, 64 gives -0.5 and 0 gives -1.
  const uint8_t samples[] = {128, 192, 64, 0};
  std::memcpy(first, samples, 4);
  buffer->Unlock();
  buffer->Play(false);
  const std::vector<float> out = Pull(mixer, 4);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[2], 0.5f);
  EXPECT_FLOAT_EQ(out[4], -0.5f);
  EXPECT_FLOAT_EQ(out[6], -1.0f);
}

}  // namespace
