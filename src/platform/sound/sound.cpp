/*
 * Mixes PCM buffers into one stereo float stream. A Mixer and its buffers share one MixerState,
 * whose mutex guards the play list and the buffers' cursors, gains and marks. Play enters a buffer
 * in the list; Stop, the end of a one-shot pass or destruction takes it out. Render walks the list
 * under that mutex, gathers the notification targets the cursors passed, and signals them after
 * releasing it. Events use a separate process-wide lock and condition.
 */
#include "platform/sound/sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace platform::sound {

// Held by shared_ptr from the Mixer and each buffer, so a buffer that outlives its Mixer can still
// lock the mutex and leave the list.
struct MixerState {
  explicit MixerState(uint32_t mixRate) : rate(mixRate) {}

  // The caller holds the mutex. A buffer that is not listed is left alone, which the destructor
  // relies on for stopped buffers.
  void Remove(SoundBuffer* buffer) {
    const auto it = std::find(playing.begin(), playing.end(), buffer);
    if (it != playing.end()) playing.erase(it);
  }

  std::mutex mutex;
  const uint32_t rate;
  // These pointers keep nothing alive; they stay valid because ~SoundBuffer removes its own entry.
  std::vector<SoundBuffer*> playing;  // guarded by mutex
};

namespace {

// Every event shares one lock and one condition, so that a wait can watch several events at once.
std::mutex& EventMutex() {
  static std::mutex mutex;
  return mutex;
}
std::condition_variable& EventCondition() {
  static std::condition_variable condition;
  return condition;
}

long Clamp(long value, long low, long high) {
  return std::min(std::max(value, low), high);
}

// Scales to -1..1: 16-bit -32768 gives -1.0 and 16384 gives 0.5, while 8-bit samples are centred
// on 128, so 192 gives 0.5. The caller keeps frame and channel within the buffer.
float SampleAt(const SoundBuffer& buffer, const uint8_t* bytes, uint32_t frame, int channel) {
  const WaveFormat& f = buffer.Format();
  const size_t at = static_cast<size_t>(frame) * f.blockAlign;
  if (f.bitsPerSample == 16) {
    int16_t value;
    std::memcpy(&value, bytes + at + 2 * static_cast<size_t>(channel), sizeof value);
    return static_cast<float>(value) * (1.0f / 32768.0f);
  }
  return static_cast<float>(static_cast<int>(bytes[at + static_cast<size_t>(channel)]) - 128) * (1.0f / 128.0f);
}

}  // namespace

// Two channels of 16 bits at 44100 Hz give a block align of 4 and 176400 bytes per second.
WaveFormat PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormat format;
  format.formatTag = kFormatPcm;
  format.channels = channels;
  format.samplesPerSec = rate;
  format.bitsPerSample = bits;
  format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  format.avgBytesPerSec = format.blockAlign * rate;
  return format;
}

// The block align check also keeps it nonzero, which the SoundBuffer constructor needs because it
// divides by it.
bool IsPlayableFormat(const WaveFormat& f) {
  return f.formatTag == kFormatPcm && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         (f.channels == 1 || f.channels == 2) && f.samplesPerSec >= kMinRate && f.samplesPerSec <= kMaxRate &&
         f.blockAlign == f.channels * f.bitsPerSample / 8;
}

// Hundredths of a decibel divided by 100 and then by 20 give the exponent: -600 becomes 10^-0.3,
// about 0.501. The lower bound returns a true 0 where the formula would still give 0.00001.
float GainFromMillibels(long millibels) {
  if (millibels <= kVolumeMin) return 0.0f;
  if (millibels >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, static_cast<double>(millibels) / 2000.0));
}

// Only the side away from the pan is attenuated: 600 gives left about 0.501 and right 1.
void PanGains(long pan, float* left, float* right) {
  pan = Clamp(pan, kPanLeft, kPanRight);
  *left = pan > 0 ? GainFromMillibels(-pan) : 1.0f;
  *right = pan < 0 ? GainFromMillibels(pan) : 1.0f;
}

// ---- Events --------------------------------------------------------------------------------------------

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(EventMutex());
    set_ = true;
  }
  // The condition is shared by all events, so waking a single thread could pick one that waits for
  // other events and leave the right one asleep.
  EventCondition().notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(EventMutex());
  set_ = false;
}

// Null entries are skipped, and a time-out of 0 only polls. The predicate runs with the lock held
// and is checked once more at the time-out, so an event set by then is still found.
int Event::WaitAny(Event* const* events, size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(EventMutex());
  int found = -1;
  auto ready = [&] {
    for (size_t i = 0; i < count; ++i) {
      if (events[i] && events[i]->set_) {
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  };
  if (timeoutMs < 0) {
    EventCondition().wait(lock, ready);
  } else if (!EventCondition().wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return -1;
  }
  // Reset under the same lock that found it set, so one Set releases no second waiter.
  events[found]->set_ = false;
  return found;
}

// ---- Buffers -------------------------------------------------------------------------------------------

SoundBuffer::SoundBuffer(std::shared_ptr<MixerState> mixer, const WaveFormat& format, uint32_t bytes,
                         std::shared_ptr<int16_t[]> storage)
    : mixer_(std::move(mixer)),
      format_(format),
      bytes_(bytes),
      frames_(bytes / format.blockAlign),
      storage_(std::move(storage)) {
  // Widened to 64 bits before the shift. 44100 Hz in a 48000 Hz mixer gives 0.91875 frames per
  // output frame, stored as 3946001203.
  step_ = (static_cast<uint64_t>(format.samplesPerSec) << 32) / mixer_->rate;
}

// Taking the lock waits for a mix pass in progress, so Render cannot be left reading a destroyed
// buffer.
SoundBuffer::~SoundBuffer() {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  mixer_->Remove(this);
}

bool SoundBuffer::Lock(uint32_t offset, uint32_t bytes, uint8_t** first, uint32_t* firstBytes, uint8_t** second,
                       uint32_t* secondBytes, bool entire) {
  *first = *second = nullptr;
  *firstBytes = *secondBytes = 0;
  if (entire) {
    offset = 0;
    bytes = bytes_;
  }
  if (offset >= bytes_ || bytes > bytes_) return false;
  uint8_t* base = reinterpret_cast<uint8_t*>(storage_.get());
  *first = base + offset;
  *firstBytes = std::min(bytes, bytes_ - offset);
  // In a 100-byte buffer, 50 bytes from offset 80 give 20 bytes in the first region and 30 from
  // the start in the second.
  if (*firstBytes < bytes) {
    *second = base;
    *secondBytes = bytes - *firstBytes;
  }
  return true;
}

void SoundBuffer::Unlock() {
  // Taking the mixer's lock orders the writes before the mixer's next pass.
  std::lock_guard<std::mutex> lock(mixer_->mutex);
}

void SoundBuffer::Play(bool looping) {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  looping_ = looping;
  // The looping flag is already stored here, so a playing buffer takes the change without being
  // listed twice.
  if (playing_ || frames_ == 0) return;
  playing_ = true;
  // Marks behind the cursor are skipped without a signal; one on the cursor's own frame stays
  // pending.
  nextMark_ = 0;
  while (nextMark_ < marks_.size() && marks_[nextMark_].frame < frame_) ++nextMark_;
  mixer_->playing.push_back(this);
}

// Frame and fraction are kept, so Play resumes exactly there. Stop targets are not signalled here,
// only when Render reaches the end.
void SoundBuffer::Stop() {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  if (!playing_) return;
  playing_ = false;
  mixer_->Remove(this);
}

uint32_t SoundBuffer::GetStatus() const {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  if (!playing_) return 0;
  return kStatusPlaying | (looping_ ? kStatusLooping : 0);
}

bool SoundBuffer::SetCurrentPosition(uint32_t offset) {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  if (offset >= bytes_) return false;
  // Bytes after the last whole frame map to that frame: with 7 bytes and a block align of 4,
  // offset 5 gives frame 0, not 1.
  frame_ = std::min(offset / format_.blockAlign, frames_ > 0 ? frames_ - 1 : 0);
  fraction_ = 0;
  nextMark_ = 0;
  while (nextMark_ < marks_.size() && marks_[nextMark_].frame < frame_) ++nextMark_;
  return true;
}

uint32_t SoundBuffer::GetCurrentPosition() const {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  return frame_ * format_.blockAlign;
}

uint64_t SoundBuffer::PlayedBytes() const {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  return played_ * format_.blockAlign;
}

// Both gains are computed here so that Render only multiplies. Volume -600 with pan 600 gives left
// about 0.251 and right about 0.501.
void SoundBuffer::SetVolume(long millibels) {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  volume_ = Clamp(millibels, kVolumeMin, kVolumeMax);
  float left, right;
  PanGains(pan_, &left, &right);
  const float gain = GainFromMillibels(volume_);
  gainLeft_ = gain * left;
  gainRight_ = gain * right;
}

long SoundBuffer::GetVolume() const {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  return volume_;
}

void SoundBuffer::SetPan(long pan) {
  {
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    pan_ = Clamp(pan, kPanLeft, kPanRight);
  }
  // Recomputes the gains with the new pan. The lock is released first because both calls take it
  // and the mutex is not recursive.
  SetVolume(GetVolume());
}

long SoundBuffer::GetPan() const {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  return pan_;
}

bool SoundBuffer::SetNotificationPositions(std::vector<NotifyPosition> positions) {
  std::vector<Mark> marks;
  std::vector<std::shared_ptr<Notify>> stops;
  for (NotifyPosition& p : positions) {
    if (p.offset == kOffsetStop) {
      stops.push_back(std::move(p.target));
    } else if (p.offset < bytes_) {
      marks.push_back({p.offset / format_.blockAlign, std::move(p.target)});
    } else {
      return false;
    }
  }
  // Render walks the marks front to back with one index, so they must be in frame order; marks on
  // the same frame keep the caller's order.
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.frame < b.frame; });
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  if (playing_) return false;
  marks_ = std::move(marks);
  stopTargets_ = std::move(stops);
  // Play sets the index from the cursor before the marks are next used.
  nextMark_ = 0;
  return true;
}

// ---- Mixer ---------------------------------------------------------------------------------------------

Mixer::Mixer(uint32_t rate) : state_(std::make_shared<MixerState>(rate)) {
  // Also the limit per pass: Render adds targets only while this capacity lasts, so the vector
  // does not reallocate during a mix.
  fired_.reserve(64);
}

Mixer::~Mixer() = default;

uint32_t Mixer::Rate() const {
  return state_->rate;
}

std::shared_ptr<SoundBuffer> Mixer::CreateBuffer(const WaveFormat& format, uint32_t bytes) {
  if (!IsPlayableFormat(format) || bytes < kMinBufferBytes || bytes > kMaxBufferBytes) return nullptr;
  // An odd size is rounded up to whole 16-bit units: 5 bytes take 3 units.
  return std::shared_ptr<SoundBuffer>(
      new SoundBuffer(state_, format, bytes, std::shared_ptr<int16_t[]>(new int16_t[(bytes + 1) / 2]())));
}

std::shared_ptr<SoundBuffer> Mixer::DuplicateBuffer(const SoundBuffer& original) {
  if (original.mixer_ != state_) return nullptr;
  return std::shared_ptr<SoundBuffer>(
      new SoundBuffer(state_, original.format_, original.bytes_, original.storage_));
}

size_t Mixer::PlayingCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->playing.size();
}

void Mixer::Render(float* out, size_t frames) {
  std::lock_guard<std::mutex> renderLock(renderMutex_);
  std::fill(out, out + 2 * frames, 0.0f);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (size_t v = 0; v < state_->playing.size();) {
      SoundBuffer& b = *state_->playing[v];
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(b.storage_.get());
      const bool stereo = b.format_.channels == 2;
      // Cannot wrap below zero, since Play does not list a buffer without frames.
      const uint32_t last = b.frames_ - 1;
      bool ended = false;
      auto fire = [this](const std::shared_ptr<Notify>& target) {
        if (fired_.size() < fired_.capacity()) fired_.push_back(target);
      };
      // Signals the positions the cursor has passed; at the end of a buffer that plays once, its stop
      // positions too (true then).
      auto passMarks = [&]() {
        while (b.nextMark_ < b.marks_.size() && b.frame_ > b.marks_[b.nextMark_].frame)
          fire(b.marks_[b.nextMark_++].target);
        if (b.frame_ <= last) return false;
        if (!b.looping_) {
          for (const auto& target : b.stopTargets_) fire(target);
          return true;
        }
        // A remainder, not one subtraction, because a large step can cross a short buffer more
        // than once: frame 9 of 4 becomes 1.
        b.frame_ %= b.frames_;
        b.nextMark_ = 0;
        while (b.nextMark_ < b.marks_.size() && b.frame_ > b.marks_[b.nextMark_].frame)
          fire(b.marks_[b.nextMark_++].target);
        return false;
      };
      for (size_t k = 0; k < frames && !ended; ++k) {
        // Runs before the samples are read, so the cursor is back within the buffer or the voice
        // has ended.
        if ((ended = passMarks())) break;
        // Cubic interpolation through the frames before and after the cursor (wrapping round a looping
        // buffer, held at the ends of one that plays once).
        const uint32_t f1 = b.frame_;
        const uint32_t f0 = f1 > 0 ? f1 - 1 : (b.looping_ ? last : 0);
        const uint32_t f2 = f1 < last ? f1 + 1 : (b.looping_ ? 0 : last);
        const uint32_t f3 = f2 < last ? f2 + 1 : (b.looping_ ? 0 : last);
        const float t = static_cast<float>(b.fraction_) * (1.0f / 4294967296.0f);
        auto interpolate = [&](int channel) {
          // On an exact frame the curve equals the sample itself; a buffer at the mixer's rate
          // therefore passes through without interpolation.
          if (b.fraction_ == 0) return SampleAt(b, bytes, f1, channel);
          const float p0 = SampleAt(b, bytes, f0, channel), p1 = SampleAt(b, bytes, f1, channel);
          const float p2 = SampleAt(b, bytes, f2, channel), p3 = SampleAt(b, bytes, f3, channel);
          // The curve meets p1 at t = 0 and p2 at t = 1. For samples 0, 0, 1, 1 and t = 0.5 it
          // gives 0.5.
          return p1 +
                 0.5f * t *
                     (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
        };
        const float left = interpolate(0);
        const float right = stereo ? interpolate(1) : left;
        out[2 * k] += left * b.gainLeft_;
        out[2 * k + 1] += right * b.gainRight_;
        // The sum needs 64 bits to keep the carry: fraction 0.75 plus step 0.5 moves one frame and
        // leaves 0.25.
        const uint64_t position = static_cast<uint64_t>(b.fraction_) + b.step_;
        const uint32_t advance = static_cast<uint32_t>(position >> 32);
        b.fraction_ = static_cast<uint32_t>(position);
        b.frame_ += advance;
        b.played_ += advance;
      }
      // Settles the last advance before the lock is released, so that GetCurrentPosition never
      // sees a cursor past the end.
      if (!ended) ended = passMarks();
      if (ended) {
        b.playing_ = false;
        b.frame_ = 0;
        b.fraction_ = 0;
        // The next buffer moves into slot v, so v is not advanced.
        state_->playing.erase(state_->playing.begin() + static_cast<ptrdiff_t>(v));
      } else {
        ++v;
      }
    }
  }
  // Limited only after all buffers are summed, as loud ones may cancel each other.
  for (size_t i = 0; i < 2 * frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
  // The references in fired_ keep targets alive even if their buffer is gone by now. renderMutex_
  // is still held, so a target must not call Render.
  for (const auto& target : fired_) target->Signal();
  fired_.clear();
}

}  // namespace platform::sound
