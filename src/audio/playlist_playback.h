#pragma once
// The back ends of the document's background playlist, one track at a time:
//   - FLAC files stream through a two-second looping buffer, refilled half by half by a worker thread
//     (PlayFlacFile, FlacStreamThreadProc, StopFlacStream);
//   - Ogg Vorbis files are decoded whole into one buffer that plays once (PlayOggFile);
//   - every other file plays through the media player, the playlist's one media graph (AddSourceFilter and
//     PlayAudioThroughDirectShow, with RenderFileAndRun as the plain fallback);
//   - StopAudioPlayback ends whatever plays before the next track starts.
// Every back end ends a track in silence and then queues the completion event (kEventComplete), which the
// caller takes with GetEvent after being told through its notification function. A track that cannot be
// decoded fails to start (false), and the caller moves on. Volumes are attenuations in hundredths of a
// decibel; the caller applies one law to the media graph and the buffers alike.
//
// All operations run on one thread (the main loop's); the worker and the mixer's thread only signal.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/flac_stream.h"
#include "platform/media/media_player.h"
#include "platform/sound/sound.h"
#include "platform/sys/strings.h"

namespace audio {

inline constexpr long kEventComplete = platform::media::kEventComplete;

// Completion events of the playlist's tracks, each stamped with the track it belongs to: an event of a
// track that has been stopped since is dropped, so that it never advances the list a second time.
class CompletionQueue {
 public:
  explicit CompletionQueue(std::function<void()> notify) : notify_(std::move(notify)) {}

  uint64_t Track() const;
  // A new track: the events still queued are dropped. Returns its stamp.
  uint64_t NextTrack();
  // Queues `code` for `track` (dropped when that is no longer the current track) and notifies.
  void Post(uint64_t track, long code);
  bool Take(long* code);

 private:
  mutable std::mutex mutex_;
  std::function<void()> notify_;
  uint64_t track_ = 0;
  std::deque<long> events_;
};

class PlaylistPlayback {
 public:
  using MixerSource = std::function<std::shared_ptr<platform::sound::Mixer>()>;

  // `notify` is called (from any thread) whenever an event has been queued. `mixer` gives the sound device
  // (the process's default device unless given).
  explicit PlaylistPlayback(std::function<void()> notify = {}, MixerSource mixer = {});
  // Stops whatever plays.
  ~PlaylistPlayback();
  PlaylistPlayback(const PlaylistPlayback&) = delete;
  PlaylistPlayback& operator=(const PlaylistPlayback&) = delete;

  // The media graph; false (and no graph) when no sound device opens.
  bool CreateGraph();
  bool HasGraph() const { return graph_ != nullptr; }

  bool PlayFlacFile(const qvk_string& path);
  bool PlayOggFile(const qvk_string& path);
  // Makes the file the graph's source, freeing the previous one; false when it holds no sound that decodes.
  bool AddSourceFilter(const qvk_string& path);
  // Plays the graph's source from its start; false when it has none.
  bool PlayAudioThroughDirectShow(bool hasSource);
  // The graph's plain fallback: the file as its source, played; false when that fails too.
  bool RenderFileAndRun(const qvk_string& path);

  void StopFlacStream();
  void StopAudioPlayback();

  void SetGraphVolume(long millibels);
  bool HasBuffer() const { return buffer_ != nullptr; }
  void SetBufferVolume(long millibels);
  bool GetEvent(long* code) { return completions_->Take(code); }

  // The playlist's sound buffer (Ogg or FLAC), for tests; null when none plays.
  const std::shared_ptr<platform::sound::SoundBuffer>& Buffer() const { return buffer_; }
  platform::media::MediaPlayer* Graph() const { return graph_.get(); }

 private:
  // Streams the rest of the FLAC track: refills the half the cursor has left, and once the stream has ended and
  // played out, stops the buffer and queues the completion.
  void FlacStreamThreadProc(std::unique_ptr<FlacFeed> feed, uint64_t track);
  std::shared_ptr<platform::sound::Mixer> OpenSound();

  MixerSource mixerSource_;
  std::shared_ptr<CompletionQueue> completions_;
  std::shared_ptr<platform::sound::Mixer> sound_;  // the playlist's sound device while a buffer plays
  std::shared_ptr<platform::sound::SoundBuffer> buffer_;
  std::shared_ptr<platform::sound::Event> events_[2];
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::unique_ptr<platform::media::MediaPlayer> graph_;
};

}  // namespace audio
