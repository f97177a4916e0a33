/*
 * Makes sound for tests and measures what comes back. Samples are interleaved 16-bit values: Tone
 * generates them, EncodeFile cuts them into encoder frames and sends them through a resampler, an
 * encoder and a muxer into a file, and ToneLevel tells how strong one frequency is in decoded or
 * mixed output. Failures are reported through return values, so a test can skip or fail when an
 * encoder is not available.
 */
#include "platform/sound/sound_fixtures.h"

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace sound_testing {

std::vector<int16_t> Tone(uint32_t rate, uint16_t channels, double seconds, double frequency, double amplitude) {
  // Rounded, since a product that falls just below a whole number would otherwise lose a frame.
  // The amplitude must stay within 1 for the samples to fit in 16 bits.
  const size_t frames = static_cast<size_t>(std::llround(seconds * rate));
  std::vector<int16_t> samples(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const double value = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
    for (uint16_t c = 0; c < channels; ++c)
      samples[i * channels + c] = static_cast<int16_t>(std::lround(value * 32767.0));
  }
  return samples;
}

namespace {

// Goertzel's recurrence, one frequency bin without a full transform. Over whole cycles a sine of
// amplitude 0.5 in 1000 frames has magnitude 250, and 2 * 250 / 1000 gives 0.5 back.
template <class Sample>
double Goertzel(const Sample* samples, size_t frames, size_t stride, double frequency, double rate, double scale) {
  if (frames == 0) return 0.0;
  const double w = 2.0 * std::numbers::pi * frequency / rate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    const double s0 = static_cast<double>(samples[i * stride]) * scale + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // Rounding can take a power near zero slightly negative, which would make the root NaN.
  return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(frames);
}

}  // namespace

double ToneLevel(const float* samples, size_t frames, size_t stride, double frequency, double rate) {
  return Goertzel(samples, frames, stride, frequency, rate, 1.0);
}

// Measures the first channel; the stride must not be zero.
double ToneLevel(const std::vector<int16_t>& samples, size_t stride, double frequency, double rate) {
  return Goertzel(samples.data(), samples.size() / stride, stride, frequency, rate, 1.0 / 32768.0);
}

bool EncodeFile(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate,
                uint16_t channels, const char* format, const char* codecName) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
  if (!codec || !codec->sample_fmts) return false;
  AVFormatContext* output = nullptr;
  if (avformat_alloc_output_context2(&output, nullptr, format, path.c_str()) < 0) return false;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVStream* stream = avformat_new_stream(output, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwrContext* resampler = nullptr;
  // From here on failures only clear this flag, so that every path reaches the cleanup at the end.
  bool ok = context && stream && frame && packet;
  if (ok) {
    context->sample_rate = static_cast<int>(rate);
    av_channel_layout_default(&context->ch_layout, channels);
    context->sample_fmt = codec->sample_fmts[0];
    context->bit_rate = 128000;
    context->time_base = AVRational{1, static_cast<int>(rate)};
    // Has to be set before the encoder is opened, because that is when it decides where its
    // headers go.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(context, codec, nullptr) >= 0 &&
         avcodec_parameters_from_context(stream->codecpar, context) >= 0;
  }
  if (ok) {
    stream->time_base = context->time_base;
    // Rate and layout are equal on both sides: only the sample format changes, so each block
    // yields as many samples as it takes in.
    ok = swr_alloc_set_opts2(&resampler, &context->ch_layout, context->sample_fmt, context->sample_rate,
                             &context->ch_layout, AV_SAMPLE_FMT_S16, context->sample_rate, 0, nullptr) >= 0 &&
         swr_init(resampler) >= 0 && avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(output, nullptr) >= 0;
  }
  // Writes out the packets that are ready. Writing the header may have changed the stream's time
  // base, hence the rescaling.
  auto drain = [&] {
    while (avcodec_receive_packet(context, packet) == 0) {
      av_packet_rescale_ts(packet, context->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(output, packet) < 0) ok = false;
    }
  };
  const size_t frames = samples.size() / channels;
  // Encoders without a fixed frame size report 0 and get blocks of 1024.
  const size_t frameSize = context && context->frame_size > 0 ? static_cast<size_t>(context->frame_size) : 1024;
  const bool smallLast = codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  std::vector<int16_t> block;
  for (size_t at = 0; ok && at < frames; at += frameSize) {
    const size_t n = std::min(frameSize, frames - at);
    block.assign(samples.begin() + static_cast<ptrdiff_t>(at * channels),
                 samples.begin() + static_cast<ptrdiff_t>((at + n) * channels));
    // With a frame size of 1152 and 2000 frames, the second block holds 848; an encoder that
    // cannot take a short last frame gets 304 frames of silence added.
    const size_t count = smallLast ? n : frameSize;
    block.resize(count * channels, 0);
    // Unref also resets the fields, so they are all set again before the buffer is allocated from
    // them.
    av_frame_unref(frame);
    frame->nb_samples = static_cast<int>(count);
    frame->format = context->sample_fmt;
    frame->sample_rate = context->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    frame->pts = static_cast<int64_t>(at);
    ok = av_frame_get_buffer(frame, 0) >= 0;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(block.data());
    ok = ok && swr_convert(resampler, frame->data, frame->nb_samples, &in, frame->nb_samples) >= 0 &&
         avcodec_send_frame(context, frame) >= 0;
    drain();
  }
  if (ok) {
    // A null frame tells the encoder that the input is over and releases the packets it held back,
    // which must be written before the trailer.
    avcodec_send_frame(context, nullptr);
    drain();
    ok = av_write_trailer(output) >= 0;
  }
  if (output && output->pb) avio_closep(&output->pb);
  swr_free(&resampler);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  avformat_free_context(output);
  return ok;
}

bool EncodeMp3(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate,
               uint16_t channels) {
  // The second attempt starts the same file over.
  return EncodeFile(path, samples, rate, channels, "mp3", "libmp3lame") ||
         EncodeFile(path, samples, rate, channels, "mp3", "mp2");
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaroll-sound-test-XXXXXX").string();
  // mkdtemp fills in the X's in place. On failure the path stays empty and the destructor removes
  // nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  // The overload with an error code reports failure without throwing a filesystem error out of the
  // destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, error);
}

}  // namespace sound_testing
