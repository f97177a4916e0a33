#pragma once
// A media player for one sound file at a time: the stand-in for a media graph of the Windows media API.
// FFmpeg finds the file's best audio stream and decodes it; the samples are resampled to the mixer's rate in
// stereo and streamed through a looping buffer of the shared mixer by a thread of the player's own, which
// refills each half of the buffer as the play cursor leaves it.
//
// As with the graph it replaces: Open (adding a file and building its decoder) leaves the player stopped at
// the start; Run plays from the position, Stop pauses there; SeekToStart rewinds; when everything decoded
// has been played the sound ends in silence, the positions report the end, the state stays running and the
// completion event (kEventComplete) is posted to the notification function. Opening another file frees the
// previous decoder first, so a player holds one decoder however many files it plays in turn. Queries never
// block: the state is answered at once.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/sound/sound.h"

namespace platform::media {

inline constexpr long kEventComplete = 1;
// Media time is counted in units of 100 ns.
inline constexpr int64_t kUnitsPerSecond = 10'000'000;

enum class MediaState { kStopped = 0, kPaused = 1, kRunning = 2 };

class MediaPlayer {
 public:
  // A player without a file, sounding through `mixer`.
  explicit MediaPlayer(std::shared_ptr<sound::Mixer> mixer);
  ~MediaPlayer();
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  // Where completion events go: called with the event code on the player's thread. None by default.
  void SetNotify(std::function<void(long code)> notify);

  // Makes `path` the player's source, stopped at its start, freeing the previous one. False, with no
  // source, when it is not a regular file or holds no audio stream that decodes (or there is no mixer).
  bool Open(const std::filesystem::path& path);
  // Drops the source.
  void Close();
  bool HasSource() const { return source_ != nullptr; }

  // Plays from the position; false without a source.
  bool Run();
  // Pauses at the position.
  void Stop();
  // Back to the start (playing on if the player runs); false without a source.
  bool SeekToStart();
  MediaState GetState() const { return state_.load(); }

  // The stream's duration in 100 ns units; 0 when the file does not tell.
  int64_t GetDuration() const { return duration_; }
  // The position played so far and the stop position (the duration; while it is unknown, the largest
  // value until the stream has ended, and the end then). Once the stream has played out both are equal.
  void GetPositions(int64_t* current, int64_t* stop) const;

  // Attenuation in hundredths of a decibel (kept for later files too).
  void SetVolume(long millibels);
  long GetVolume() const { return volume_; }
  // -10000 (left only) .. 10000 (right only).
  void SetBalance(long balance);
  long GetBalance() const { return balance_; }

 private:
  class Source;

  void Prefill();
  void StartFeeder();
  void StopFeeder();
  void Feed();
  // Fills the half at `base` from the decoder, zeros after the end; counts the bytes of sound.
  void RefillHalf(uint32_t base);

  std::shared_ptr<sound::Mixer> mixer_;
  std::function<void(long)> notify_;
  std::unique_ptr<Source> source_;
  std::shared_ptr<sound::SoundBuffer> buffer_;
  std::shared_ptr<sound::Event> halfPlayed_[2];
  std::shared_ptr<sound::Event> wake_;
  std::thread feeder_;
  std::atomic<bool> quit_{false};
  std::atomic<MediaState> state_{MediaState::kStopped};
  std::atomic<bool> ended_{false};     // the decoder has given everything
  std::atomic<bool> finished_{false};  // and it has been played
  std::atomic<uint64_t> soundBytes_{0};
  uint64_t playedBase_ = 0;  // the buffer's played bytes at the last rewind
  uint32_t half_ = 0;
  int64_t duration_ = 0;
  long volume_ = 0;
  long balance_ = 0;
};

}  // namespace platform::media
