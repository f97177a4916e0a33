#pragma once
// Sound buffers and the mixer that plays them: the stand-in for the buffers of the Windows sound API.
//
// A Mixer mixes every playing SoundBuffer into one stream of interleaved stereo floats at its own rate
// (48 kHz by default). Whoever consumes that stream pulls it with Render: the audio device's thread
// (device.h), or a test or benchmark directly. A buffer holds PCM in the format it was created with (8-bit
// unsigned or 16-bit signed, one or two channels, any rate from 100 Hz to 200 kHz) and is read by a play
// cursor that the mixer moves at the buffer's own rate, resampled to the mixer's by cubic interpolation.
//
// As with the buffers this layer replaces:
//   - a buffer plays once (stopping at its end) or loops; Stop pauses at the cursor;
//   - volume is an attenuation in hundredths of a decibel (0 full, -10000 silence) and pan attenuates one
//     side by as much (negative: the right side, positive: the left);
//   - Lock hands out the storage itself as one or two regions (two when the range wraps past the end);
//     the writer fills only what the cursor is not playing, which the notification positions tell it;
//   - notification positions signal their target when the cursor passes the byte offset (the cursor moves
//     from at or before the offset's frame to beyond it); kOffsetStop signals when a buffer that plays once
//     reaches its end. Targets are signalled on the rendering thread after the mix, outside every lock.
// Every operation may be called from any thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::sound {

inline constexpr long kVolumeMin = -10000;  // silence
inline constexpr long kVolumeMax = 0;
inline constexpr long kPanLeft = -10000;
inline constexpr long kPanRight = 10000;
inline constexpr uint32_t kMinRate = 100;
inline constexpr uint32_t kMaxRate = 200000;
inline constexpr uint32_t kMinBufferBytes = 4;
inline constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;
inline constexpr uint32_t kOffsetStop = 0xFFFFFFFF;
inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint32_t kDefaultMixRate = 48000;

// Status bits of GetStatus.
inline constexpr uint32_t kStatusPlaying = 0x1;
inline constexpr uint32_t kStatusLooping = 0x4;

// The PCM format of a buffer, field for field the wave format block of RIFF files.
struct WaveFormat {
  uint16_t formatTag = kFormatPcm;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t cbSize = 0;

  bool operator==(const WaveFormat&) const = default;
};

// PCM of `channels` channels at `rate` with `bits` bits per sample; block align and byte rate follow.
WaveFormat PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits = 16);
// Whether a buffer can hold this format: PCM, 8 or 16 bits, one or two channels, a rate within
// kMinRate..kMaxRate and a block align of channels x bits / 8.
bool IsPlayableFormat(const WaveFormat& format);

// The linear gain of an attenuation in hundredths of a decibel: 10^(mB / 2000); 0 at kVolumeMin and below,
// 1 at 0 and above.
float GainFromMillibels(long millibels);
// The gains of the left and right side for a pan (clamped to kPanLeft..kPanRight).
void PanGains(long pan, float* left, float* right);

// What a notification position signals.
class Notify {
 public:
  virtual ~Notify() = default;
  // Called on the rendering thread; must return quickly and must not call back into the buffer.
  virtual void Signal() = 0;
};

// An auto-reset event: Set wakes one wait (or the next), which resets it.
class Event final : public Notify {
 public:
  void Signal() override { Set(); }
  void Set();
  void Reset();
  // Waits until one of `events` is set, resets it and returns its index; -1 after `timeoutMs` (a negative
  // time-out waits without end). The first set event in the list wins.
  static int WaitAny(Event* const* events, size_t count, int timeoutMs);

 private:
  bool set_ = false;
};

struct NotifyPosition {
  uint32_t offset = 0;  // a byte offset within the buffer, or kOffsetStop
  std::shared_ptr<Notify> target;
};

class Mixer;
struct MixerState;

class SoundBuffer {
 public:
  ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  const WaveFormat& Format() const { return format_; }
  uint32_t Bytes() const { return bytes_; }

  // The storage from `offset` for `bytes` bytes (with `entire`, the whole buffer): the first region up to
  // the end of the buffer, the rest from its start in the second (null and 0 when there is none). False,
  // with every region empty, when the range does not fit the buffer.
  bool Lock(uint32_t offset, uint32_t bytes, uint8_t** first, uint32_t* firstBytes, uint8_t** second,
            uint32_t* secondBytes, bool entire = false);
  // Ends a write: the mixer reads what was written from its next pass on.
  void Unlock();

  // Starts at the cursor, once or looping; a playing buffer only changes its looping.
  void Play(bool looping);
  // Pauses at the cursor.
  void Stop();
  uint32_t GetStatus() const;
  // Moves the cursor to the frame holding `offset`; false when the offset is outside the buffer.
  bool SetCurrentPosition(uint32_t offset);
  uint32_t GetCurrentPosition() const;
  // Bytes the cursor has moved over since the buffer was made (loops included); it never goes back.
  uint64_t PlayedBytes() const;

  // Attenuation in hundredths of a decibel, clamped to kVolumeMin..kVolumeMax.
  void SetVolume(long millibels);
  long GetVolume() const;
  // -10000 (left only) .. 10000 (right only), clamped.
  void SetPan(long pan);
  long GetPan() const;

  // Replaces the notification positions; false, with nothing changed, while the buffer plays or when an
  // offset is outside the buffer (other than kOffsetStop).
  bool SetNotificationPositions(std::vector<NotifyPosition> positions);

 private:
  friend class Mixer;
  friend struct MixerState;
  SoundBuffer(std::shared_ptr<MixerState> mixer, const WaveFormat& format, uint32_t bytes,
              std::shared_ptr<int16_t[]> storage);

  std::shared_ptr<MixerState> mixer_;
  const WaveFormat format_;
  const uint32_t bytes_;
  const uint32_t frames_;               // whole frames the buffer holds
  std::shared_ptr<int16_t[]> storage_;  // shared with the buffer's duplicates

  // Playback state, guarded by the mixer's lock.
  bool playing_ = false;
  bool looping_ = false;
  uint32_t frame_ = 0;     // the cursor's frame
  uint32_t fraction_ = 0;  // position between frame_ and the next, in 1/2^32
  uint64_t step_ = 0;      // frames per mixer frame, 32.32 fixed point
  uint64_t played_ = 0;    // frames moved over
  long volume_ = 0;
  long pan_ = 0;
  float gainLeft_ = 1.0f, gainRight_ = 1.0f;
  struct Mark {
    uint32_t frame;
    std::shared_ptr<Notify> target;
  };
  std::vector<Mark> marks_;  // by frame
  std::vector<std::shared_ptr<Notify>> stopTargets_;
  size_t nextMark_ = 0;  // the first mark the cursor has not passed
};

class Mixer {
 public:
  // A mixer of interleaved stereo floats at `rate` frames per second.
  explicit Mixer(uint32_t rate = kDefaultMixRate);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  uint32_t Rate() const;

  // A new silent, stopped buffer of `bytes` bytes (rounded down to whole frames when played); null when the
  // format is not playable or the size is outside kMinBufferBytes..kMaxBufferBytes.
  std::shared_ptr<SoundBuffer> CreateBuffer(const WaveFormat& format, uint32_t bytes);
  // A new stopped buffer of this mixer that shares `original`'s samples (a write to either shows in both) and
  // plays them with a cursor, volume and pan of its own; null when `original` belongs to another mixer.
  std::shared_ptr<SoundBuffer> DuplicateBuffer(const SoundBuffer& original);

  // Mixes the next `frames` frames of every playing buffer into `out` (2 x frames floats, overwritten,
  // each within -1..1), moves their cursors and then signals the positions they passed. One thread renders
  // at a time.
  void Render(float* out, size_t frames);

  // Buffers now playing.
  size_t PlayingCount() const;

 private:
  std::shared_ptr<MixerState> state_;
  std::mutex renderMutex_;
  std::vector<std::shared_ptr<Notify>> fired_;  // reused by every pass
};

}  // namespace platform::sound
