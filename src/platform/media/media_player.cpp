/*
 * Plays the audio of a media file through a mixer buffer that is treated as two halves. Source
 * demuxes, decodes and resamples on demand; RefillHalf pulls frames from it into one half while
 * the other plays, driven by the feeder thread in Feed, which wakes on the buffer's position
 * events. Byte counts tie it together: soundBytes_ is the real sound written so far, and
 * PlayedBytes less playedBase_ is what has been played since the last Prefill. The feeder must be
 * joined before the source, the buffer or the callback is replaced, so Close, SeekToStart and
 * SetNotify stop it first.
 */
#include "platform/media/media_player.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace platform::media {
namespace {

constexpr int kChannels = 2;
constexpr uint32_t kFrameBytes = kChannels * sizeof(int16_t);
// Decoding errors in a row after which a stream counts as ended.
constexpr int kMaxErrorsInARow = 64;

}  // namespace

// One opened file: its demuxer, the decoder of its best audio stream and the resampler to stereo 16-bit
// samples at the mixer's rate.
class MediaPlayer::Source {
 public:
  // Also cleans up after an Open that failed half way: these FFmpeg calls accept members that are
  // still null.
  ~Source() {
    swr_free(&resampler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  static std::unique_ptr<Source> Open(const std::filesystem::path& path, uint32_t rate) {
    // A static initialiser, so the process-wide log level is set once, on the first call.
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    // Only regular files: a device or a pipe would never end or never answer.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    auto source = std::unique_ptr<Source>(new Source());
    if (avformat_open_input(&source->format_, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    if (avformat_find_stream_info(source->format_, nullptr) < 0) return nullptr;
    const AVCodec* decoder = nullptr;
    // Picks the stream and its decoder together; a file without audio gives a negative index and
    // is refused.
    source->stream_ = av_find_best_stream(source->format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (source->stream_ < 0 || !decoder) return nullptr;
    const AVStream* stream = source->format_->streams[source->stream_];
    source->codec_ = avcodec_alloc_context3(decoder);
    if (!source->codec_ || avcodec_parameters_to_context(source->codec_, stream->codecpar) < 0 ||
        avcodec_open2(source->codec_, decoder, nullptr) < 0)
      return nullptr;
    if (source->codec_->sample_rate <= 0 || source->codec_->ch_layout.nb_channels <= 0) return nullptr;
    source->rate_ = rate;
    if (!source->MakeResampler()) return nullptr;
    source->packet_ = av_packet_alloc();
    source->frame_ = av_frame_alloc();
    if (!source->packet_ || !source->frame_) return nullptr;
    if (source->format_->duration != AV_NOPTS_VALUE && source->format_->duration > 0) {
      // The container's duration is in AV_TIME_BASE units and is preferred over the stream's own.
      // The quotient in brackets is formed first, so kUnitsPerSecond has to be a whole multiple of
      // AV_TIME_BASE.
      source->duration_ = source->format_->duration * (kUnitsPerSecond / AV_TIME_BASE);
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      source->duration_ = av_rescale_q(stream->duration, stream->time_base, AVRational{1, kUnitsPerSecond});
    }
    return source;
  }

  int64_t Duration() const { return duration_; }

  // Up to `frames` frames into `out`; fewer only once the stream has ended.
  size_t Read(int16_t* out, size_t frames) {
    while (Available() < frames && !drained_) DecodeMore();
    const size_t n = std::min(frames, Available());
    std::memcpy(out, pending_.data() + pendingAt_, n * kFrameBytes);
    // pendingAt_ counts single samples and n counts frames, hence the factor.
    pendingAt_ += n * kChannels;
    if (pendingAt_ == pending_.size()) pending_.clear(), pendingAt_ = 0;
    return n;
  }

  bool SeekToStart() {
    // Stream -1 makes the target 0 count in AV_TIME_BASE units. If that seek fails, the second one
    // accepts any position at or before 0.
    if (av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format_, -1, std::numeric_limits<int64_t>::min(), 0, 0, 0) < 0)
      return false;
    // The decoder has to forget its old frames and its end-of-stream state, or it would take no
    // more packets. The resampler is rebuilt because it may still hold samples from before the
    // seek.
    avcodec_flush_buffers(codec_);
    swr_free(&resampler_);
    pending_.clear();
    pendingAt_ = 0;
    drained_ = inputEnded_ = false;
    errors_ = 0;
    return MakeResampler();
  }

 private:
  Source() = default;

  size_t Available() const { return (pending_.size() - pendingAt_) / kChannels; }

  bool MakeResampler() {
    AVChannelLayout in{};
    // Some files give only a channel count; the default layout for that count stands in.
    if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&in, codec_->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&in, &codec_->ch_layout) < 0) {
      return false;
    }
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    const int channels = in.nb_channels;
    const int made = swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, static_cast<int>(rate_), &in,
                                         codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (made < 0) return false;
    // A mono sound goes to both sides at its full level, as a mono sound buffer plays: the resampler's
    // own mix would lower it by 3 dB.
    static constexpr double kMonoToBothSides[2] = {1.0, 1.0};
    // The matrix must be set before swr_init, which fixes the mix.
    if (channels == 1 && swr_set_matrix(resampler_, kMonoToBothSides, 1) < 0) return false;
    return swr_init(resampler_) >= 0;
  }

  // Appends what the resampler makes of `input` (null: what it still holds).
  void Convert(const uint8_t** input, int inputFrames) {
    // An upper bound that includes samples held back earlier. pending_ grows by that much and is
    // then cut to what was really made; a failed conversion adds nothing.
    const int room = swr_get_out_samples(resampler_, inputFrames);
    if (room <= 0) return;
    const size_t old = pending_.size();
    pending_.resize(old + static_cast<size_t>(room) * kChannels);
    uint8_t* out = reinterpret_cast<uint8_t*>(pending_.data() + old);
    const int made = swr_convert(resampler_, &out, room, input, inputFrames);
    pending_.resize(old + static_cast<size_t>(std::max(made, 0)) * kChannels);
  }

  // Takes one step: converts a finished frame, or else feeds the decoder one packet. Read repeats
  // it until it has enough frames or drained_ is set.
  void DecodeMore() {
    const int received = avcodec_receive_frame(codec_, frame_);
    if (received == 0) {
      errors_ = 0;
      Convert(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
      av_frame_unref(frame_);
      return;
    }
    if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && inputEnded_)) {
      // The decoder is empty, so the resampler's remaining samples are fetched before the stream
      // is marked as drained.
      Convert(nullptr, 0);
      drained_ = true;
      return;
    }
    if (received != AVERROR(EAGAIN)) {
      // Only a decoded frame resets the count, so the 65th error without one in between ends the
      // stream.
      if (++errors_ > kMaxErrorsInARow) drained_ = true;
      return;
    }
    if (av_read_frame(format_, packet_) < 0) {
      // A null packet tells the decoder to give out the frames it still holds. Any read failure
      // counts as the end of input.
      avcodec_send_packet(codec_, nullptr);
      inputEnded_ = true;
      return;
    }
    if (packet_->stream_index == stream_) {
      const int sent = avcodec_send_packet(codec_, packet_);
      if (sent < 0 && sent != AVERROR(EAGAIN) && ++errors_ > kMaxErrorsInARow) drained_ = true;
    }
    av_packet_unref(packet_);
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  uint32_t rate_ = 0;
  int64_t duration_ = 0;
  std::vector<int16_t> pending_;
  size_t pendingAt_ = 0;
  bool inputEnded_ = false;
  bool drained_ = false;
  int errors_ = 0;
};

MediaPlayer::MediaPlayer(std::shared_ptr<sound::Mixer> mixer)
    : mixer_(std::move(mixer)),
      halfPlayed_{std::make_shared<sound::Event>(), std::make_shared<sound::Event>()},
      wake_(std::make_shared<sound::Event>()) {}

MediaPlayer::~MediaPlayer() {
  Close();
}

void MediaPlayer::SetNotify(std::function<void(long)> notify) {
  // The feeder calls notify_ without a lock, so it is joined before the function is replaced. The
  // callback runs on that thread and must not call back into anything that joins it, such as Close
  // or SeekToStart.
  StopFeeder();
  notify_ = std::move(notify);
  if (state_ == MediaState::kRunning && source_) StartFeeder();
}

bool MediaPlayer::Open(const std::filesystem::path& path) {
  Close();
  if (!mixer_) return false;
  std::unique_ptr<Source> source = Source::Open(path, mixer_->Rate());
  if (!source) return false;
  // Half a second of sound in each half of the buffer.
  half_ = mixer_->Rate() / 2 * kFrameBytes;
  // At 44100 Hz a half is 22050 * 4 = 88200 bytes. The events sit on the last byte of each half,
  // 88199 and 176399, so each one reports a half that has just been played and may be refilled.
  buffer_ = mixer_->CreateBuffer(sound::PcmFormat(kChannels, mixer_->Rate()), 2 * half_);
  if (!buffer_ ||
      !buffer_->SetNotificationPositions({{half_ - 1, halfPlayed_[0]}, {2 * half_ - 1, halfPlayed_[1]}})) {
    buffer_.reset();
    return false;
  }
  buffer_->SetVolume(volume_);
  buffer_->SetPan(balance_);
  source_ = std::move(source);
  duration_ = source_->Duration();
  Prefill();
  if (soundBytes_ == 0) {  // nothing decodes
    Close();
    return false;
  }
  return true;
}

void MediaPlayer::Close() {
  // The feeder uses both the buffer and the source, so it has to be gone before they are released.
  StopFeeder();
  state_ = MediaState::kStopped;
  buffer_.reset();
  source_.reset();
  duration_ = 0;
  ended_ = finished_ = false;
  soundBytes_ = 0;
}

bool MediaPlayer::Run() {
  if (!source_) return false;
  if (state_ == MediaState::kRunning) return true;
  state_ = MediaState::kRunning;
  if (!finished_) buffer_->Play(true);
  StartFeeder();
  return true;
}

void MediaPlayer::Stop() {
  // The feeder stays alive and waits; a later Run finds it joinable and does not start a second
  // one.
  if (buffer_) buffer_->Stop();
  state_ = MediaState::kStopped;
}

bool MediaPlayer::SeekToStart() {
  if (!source_) return false;
  // Reaching the end leaves state_ at running, so rewinding a finished sound plays it again at
  // once, while a stopped one stays stopped.
  const bool running = state_ == MediaState::kRunning;
  StopFeeder();
  buffer_->Stop();
  if (!source_->SeekToStart()) {
    Close();
    return false;
  }
  Prefill();
  if (running) {
    buffer_->Play(true);
    StartFeeder();
  }
  return true;
}

void MediaPlayer::GetPositions(int64_t* current, int64_t* stop) const {
  const uint64_t rate = mixer_ ? mixer_->Rate() : 1;
  const uint64_t sound = soundBytes_;
  uint64_t played = buffer_ ? buffer_->PlayedBytes() - playedBase_ : 0;
  // After the end the buffer goes on into silence, which must not count as played sound.
  if (ended_) played = std::min(played, sound);
  // Multiplies before dividing to keep fractions of a second: 88200 bytes at 44100 Hz are 22050
  // frames, or half of kUnitsPerSecond.
  const int64_t end = static_cast<int64_t>(sound / kFrameBytes * kUnitsPerSecond / rate);
  const int64_t now = static_cast<int64_t>(played / kFrameBytes * kUnitsPerSecond / rate);
  if (finished_) {
    *stop = duration_ > 0 ? duration_ : end;
    *current = *stop;
    return;
  }
  *stop = duration_ > 0 ? duration_ : std::numeric_limits<int64_t>::max();
  *current = std::min(now, *stop);
}

void MediaPlayer::SetVolume(long millibels) {
  volume_ = std::clamp(millibels, sound::kVolumeMin, sound::kVolumeMax);
  if (buffer_) buffer_->SetVolume(volume_);
}

void MediaPlayer::SetBalance(long balance) {
  balance_ = std::clamp(balance, sound::kPanLeft, sound::kPanRight);
  if (buffer_) buffer_->SetPan(balance_);
}

void MediaPlayer::Prefill() {
  // Has to come first, since RefillHalf writes only silence while ended_ is set. The feeder must
  // not be running here.
  ended_ = finished_ = false;
  soundBytes_ = 0;
  RefillHalf(0);
  RefillHalf(half_);
  buffer_->SetCurrentPosition(0);
  // PlayedBytes is taken as a running total, so its value at the start is kept and subtracted
  // later.
  playedBase_ = buffer_->PlayedBytes();
}

void MediaPlayer::StartFeeder() {
  if (feeder_.joinable() || !buffer_) return;
  quit_ = false;
  // Signals left from before a rewind would refill a half that is about to play.
  for (const auto& event : halfPlayed_) event->Reset();
  wake_->Reset();
  feeder_ = std::thread([this] { Feed(); });
}

void MediaPlayer::StopFeeder() {
  if (!feeder_.joinable()) return;
  // Set before the event, so that the woken thread sees it.
  quit_ = true;
  wake_->Set();
  feeder_.join();
}

void MediaPlayer::Feed() {
  sound::Event* events[3] = {halfPlayed_[0].get(), halfPlayed_[1].get(), wake_.get()};
  const uint64_t bytesPerSecond = static_cast<uint64_t>(mixer_->Rate()) * kFrameBytes;
  while (!quit_) {
    int timeoutMs = -1;
    if (ended_ && !finished_) {
      const uint64_t played = buffer_->PlayedBytes() - playedBase_;
      const uint64_t sound = soundBytes_;
      if (played >= sound) {
        buffer_->Stop();
        finished_ = true;
        if (notify_) notify_(kEventComplete);
        continue;
      }
      // Sleeps until the last real sample is due; the added 1 makes up for rounding down. With
      // 17640 bytes left at 44100 Hz, that is 100 + 1 ms.
      timeoutMs = static_cast<int>((sound - played) * 1000 / bytesPerSecond) + 1;
    }
    const int which = sound::Event::WaitAny(events, 3, timeoutMs);
    if (quit_) break;
    if (which == 0 || which == 1) RefillHalf(static_cast<uint32_t>(which) * half_);
  }
}

void MediaPlayer::RefillHalf(uint32_t base) {
  const size_t frames = half_ / kFrameBytes;
  // Starts as silence, so a short read leaves the rest of the half quiet, and refills after the
  // end wipe out old sound.
  std::vector<int16_t> samples(frames * kChannels, 0);
  size_t got = 0;
  if (!ended_) {
    got = source_->Read(samples.data(), frames);
    // A sound that exactly fills a half is noticed only at the next refill, which gets 0 frames.
    if (got < frames) ended_ = true;
  }
  uint8_t *first, *second;
  uint32_t firstBytes, secondBytes;
  if (buffer_->Lock(base, half_, &first, &firstBytes, &second, &secondBytes)) {
    std::memcpy(first, samples.data(), firstBytes);
    // The locked range may come back in two pieces; the second continues where the first left off.
    if (second) std::memcpy(second, reinterpret_cast<const uint8_t*>(samples.data()) + firstBytes, secondBytes);
    buffer_->Unlock();
  }
  // Counts decoded frames only, not the padding, so Feed can tell when the real sound is over.
  soundBytes_ += got * kFrameBytes;
}

}  // namespace platform::media
