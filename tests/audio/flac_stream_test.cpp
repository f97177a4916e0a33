// The FLAC stream buffer, refilled half by half as the worker does: its contents, read back half after half,
// are the file's samples followed by silence.
#include "audio/flac_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/sound/sound_fixtures.h"
#include "sound_writer/sound_writer.h"

namespace {

using namespace platform::sound;

std::vector<int16_t> ReadHalf(SoundBuffer& buffer, uint32_t base, uint32_t half) {
  uint8_t *first, *second;
  uint32_t firstBytes, secondBytes;
  EXPECT_TRUE(buffer.Lock(base, half, &first, &firstBytes, &second, &secondBytes));
  std::vector<int16_t> samples(half / 2);
  std::memcpy(samples.data(), first, firstBytes);
  buffer.Unlock();
  return samples;
}

TEST(FlacStream, TheHalvesInTurnHoldTheWholeStreamThenSilence) {
  struct Case {
    uint32_t rate;
    uint16_t channels;
    double seconds;
  };
  // Blocks of 800 frames at 8000 Hz and of 256 at 2000 Hz; a stream shorter than one half; one that ends in
  // the second lap.
  const Case cases[] = {{8000, 1, 2.35}, {2000, 2, 0.4}, {22050, 2, 3.2}};
  sound_testing::ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.seconds << " s");
    const std::vector<int16_t> samples = sound_testing::Tone(c.rate, c.channels, c.seconds, 123.0);
    const auto path = folder / "stream.flac";
    ASSERT_TRUE(sound_testing::WriteBytes(path, sound_writer::FlacFile(samples, c.rate, c.channels)));
    auto decoder = audio::FlacReader::Open(path);
    ASSERT_NE(decoder, nullptr);
    Mixer mixer(c.rate);
    const uint32_t half = c.rate * c.channels * 2;
    auto buffer = mixer.CreateBuffer(PcmFormat(c.channels, c.rate), 2 * half);
    audio::FlacFeed feed(std::move(decoder), buffer, half);
    std::vector<int16_t> streamed;
    for (int lap = 0; lap < 3; ++lap) {
      for (uint32_t base : {0u, half}) {
        feed.RefillHalf(base);
        const std::vector<int16_t> part = ReadHalf(*buffer, base, half);
        streamed.insert(streamed.end(), part.begin(), part.end());
      }
    }
    EXPECT_TRUE(feed.Ended());
    EXPECT_EQ(feed.SoundBytes(), samples.size() * 2);
    ASSERT_GE(streamed.size(), samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), streamed.begin()));
    EXPECT_TRUE(std::all_of(streamed.begin() + static_cast<ptrdiff_t>(samples.size()), streamed.end(),
                            [](int16_t s) { return s == 0; }));
  }
}

}  // namespace
