// The RIFF/WAVE reader on a table of good and broken files written out byte by byte.
#include "platform/sound/riff_wave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::sound::ReadRiffWave;

// A file written out piece by piece: four-character ids, little-endian numbers, filler bytes.
class Bytes {
 public:
  // Copies exactly four characters and drops the terminator, so a shorter id would read past its
  // literal; this is why "fmt " and "AVI " carry their trailing space.
  Bytes& Id(const char* id) {
    bytes_.insert(bytes_.end(), id, id + 4);
    return *this;
  }
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& U16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  // The default 0xAB differs from the zero used for pad bytes, so a data start that is off by a
  // pad byte shows up in the first byte.
  Bytes& Fill(size_t n, uint8_t value = 0xAB) {
    bytes_.insert(bytes_.end(), n, value);
    return *this;
  }
  // A PCM format block: tag, channels, rate, byte rate, block align, bits.
  Bytes& Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    // Sixteen bytes in all. For 2 channels at 44100 Hz and 16 bits the byte rate is 176400 and the
    // block align 4.
    return U16(1).U16(channels).U32(rate).U32(rate * channels * bits / 8).U16(channels * bits / 8).U16(bits);
  }
  const std::vector<uint8_t>& Get() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The defaults let a rejected file be written as {false}; the other fields are compared only when
// a wave is found.
struct Expect {
  bool found;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t cbSize = 0;
  size_t dataBytes = 0;
  uint8_t firstDataByte = 0;
};

TEST(RiffWave, GoodAndBrokenFiles) {
  struct Case {
    const char* what;
    // Held by value: each chain ends in a reference to a temporary, which is copied here before
    // that temporary goes away.
    Bytes bytes;
    Expect expect;
  };
  std::vector<Case> cases;
  // The RIFF size counts everything after itself: 4 for the form id, 24 for the format chunk, 8
  // for the data header and 4 samples bytes, 40 in all.
  cases.push_back(
      {"plain mono PCM, 16-byte format",
       Bytes().Id("RIFF").U32(36 + 4).Id("WAVE").Id("fmt ").U32(16).Pcm(1, 22050, 16).Id("data").U32(4).Fill(4),
       {true, 1, 22050, 0, 4, 0xAB}});
  // LIST states 3 bytes but takes 12 with its header and pad byte. A reader that skipped only the
  // stated size would look for the next header one byte early and miss the data.
  cases.push_back({"18-byte format with its extra size, an odd chunk and its pad byte before the data",
                   Bytes()
                       .Id("RIFF")
                       .U32(4 + 26 + 12 + 8 + 2)
                       .Id("WAVE")
                       .Id("fmt ")
                       .U32(18)
                       .Pcm(2, 44100, 16)
                       .U16(0)
                       .Id("LIST")
                       .U32(3)
                       .Fill(3)
                       .Fill(1, 0)
                       .Id("data")
                       .U32(2)
                       .Fill(2, 0x11),
                   {true, 2, 44100, 0, 2, 0x11}});
  // The data chunk has to be remembered until the format turns up, rather than the search ending
  // at the first one.
  cases.push_back({"data before the format",
                   Bytes()
                       .Id("RIFF")
                       .U32(4 + 12 + 24)
                       .Id("WAVE")
                       .Id("data")
                       .U32(4)
                       .Fill(4, 0x22)
                       .Id("fmt ")
                       .U32(16)
                       .Pcm(1, 8000, 8),
                   {true, 1, 8000, 0, 4, 0x22}});
  // Both sizes are close to the 32-bit limit, so adding an offset to them in 32 bits would wrap.
  // Only the 6 bytes present count.
  cases.push_back({"a data size beyond the end of the file ends with the file",
                   Bytes()
                       .Id("RIFF")
                       .U32(0xFFFFFFF0)
                       .Id("WAVE")
                       .Id("fmt ")
                       .U32(16)
                       .Pcm(1, 8000, 16)
                       .Id("data")
                       .U32(0xFFFFFFF0)
                       .Fill(6),
                   {true, 1, 8000, 0, 6, 0xAB}});
  // All 100 data bytes are in the file, but the RIFF size of 38 leaves room for just 2 after the
  // form id, the 24-byte format chunk and the data header.
  cases.push_back({"a RIFF size shorter than the file bounds its chunks",
                   Bytes()
                       .Id("RIFF")
                       .U32(4 + 24 + 8 + 2)
                       .Id("WAVE")
                       .Id("fmt ")
                       .U32(16)
                       .Pcm(1, 8000, 16)
                       .Id("data")
                       .U32(100)
                       .Fill(100),
                   {true, 1, 8000, 0, 2, 0xAB}});
  // Read as an extra size, the "da" of the next chunk id would give 0x6164, or 24932, instead of
  // 0.
  cases.push_back({"the block after a 16-byte format is not taken for its extra size",
                   Bytes()
                       .Id("RIFF")
                       .U32(4 + 24 + 12)
                       .Id("WAVE")
                       .Id("fmt ")
                       .U32(16)
                       .Pcm(1, 8000, 16)
                       .Id("data")
                       .U32(4)
                       .Fill(4),
                   {true, 1, 8000, 0, 4, 0xAB}});
  // The leading chunk takes 10 bytes with its pad byte, so the form starts at offset 10 and
  // top-level chunks need the same even alignment as inner ones.
  cases.push_back({"a form after another top-level chunk",
                   Bytes()
                       .Id("JUNK")
                       .U32(1)
                       .Fill(1)
                       .Fill(1, 0)
                       .Id("RIFF")
                       .U32(4 + 24 + 10)
                       .Id("WAVE")
                       .Id("fmt ")
                       .U32(16)
                       .Pcm(1, 8000, 16)
                       .Id("data")
                       .U32(2)
                       .Fill(2),
                   {true, 1, 8000, 0, 2, 0xAB}});
  // Judging whether a format is playable is left to the caller; the reader only reports it.
  cases.push_back(
      {"zero channels and rate are read as stored",
       Bytes().Id("RIFF").U32(4 + 24 + 10).Id("WAVE").Id("fmt ").U32(16).Pcm(0, 0, 16).Id("data").U32(2).Fill(2),
       {true, 0, 0, 0, 2, 0xAB}});
  // The stated 14 bytes end just before the bits field, the last two of those Pcm writes.
  cases.push_back({"a format block shorter than 16 bytes",
                   Bytes()
                       .Id("RIFF")
                       .U32(4 + 22 + 10)
                       .Id("WAVE")
                       .Id("fmt ")
                       .U32(14)
                       .Pcm(1, 8000, 16)
                       .Id("data")
                       .U32(2)
                       .Fill(2),
                   {false}});
  // The data chunk is complete, but the format states 16 bytes and only 4 follow, so there is
  // nothing to describe the data with.
  cases.push_back(
      {"a format chunk cut by the end of the file",
       Bytes().Id("RIFF").U32(4 + 10 + 24).Id("WAVE").Id("data").U32(2).Fill(2).Id("fmt ").U32(16).U16(1).U16(1),
       {false}});
  cases.push_back(
      {"no data chunk", Bytes().Id("RIFF").U32(4 + 24).Id("WAVE").Id("fmt ").U32(16).Pcm(1, 8000, 16), {false}});
  // In 32 bits, 0xFFFFFFFF plus its pad byte wraps to 0, and the walk would land on the valid
  // format chunk right behind and wrongly succeed.
  cases.push_back({"a chunk whose size jumps past everything",
                   Bytes()
                       .Id("RIFF")
                       .U32(100)
                       .Id("WAVE")
                       .Id("JUNK")
                       .U32(0xFFFFFFFF)
                       .Id("fmt ")
                       .U32(16)
                       .Pcm(1, 8000, 16)
                       .Id("data")
                       .U32(2)
                       .Fill(2),
                   {false}});
  // All but the form id matches a file that is accepted, so that id alone must cause the refusal.
  cases.push_back({"not a WAVE form",
                   Bytes()
                       .Id("RIFF")
                       .U32(4 + 24 + 10)
                       .Id("AVI ")
                       .Id("fmt ")
                       .U32(16)
                       .Pcm(1, 8000, 16)
                       .Id("data")
                       .U32(2)
                       .Fill(2),
                   {false}});
  // Eight bytes: the RIFF size promises a form id that is not there.
  cases.push_back({"a header cut short", Bytes().Id("RIFF").U32(4), {false}});
  cases.push_back({"nothing", Bytes(), {false}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto wave = ReadRiffWave(c.bytes.Get());
    // A mismatch ends the whole test, not just this case, so the cases after it do not run.
    ASSERT_EQ(wave.has_value(), c.expect.found);
    if (!wave) continue;
    EXPECT_EQ(wave->format.channels, c.expect.channels);
    EXPECT_EQ(wave->format.samplesPerSec, c.expect.rate);
    EXPECT_EQ(wave->format.cbSize, c.expect.cbSize);
    // Must stop on a mismatch, since the next line reads the first byte; each case that expects a
    // wave has at least 2 data bytes.
    ASSERT_EQ(wave->data.size(), c.expect.dataBytes);
    EXPECT_EQ(wave->data[0], c.expect.firstDataByte);
    // The data must be a view into the input, not a copy, so its start and end both have to lie
    // within the case's own buffer.
    EXPECT_GE(wave->data.data(), c.bytes.Get().data());
    EXPECT_LE(wave->data.data() + wave->data.size(), c.bytes.Get().data() + c.bytes.Get().size());
  }
}

}  // namespace
