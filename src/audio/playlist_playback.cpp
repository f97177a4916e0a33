/*
 * Starts, feeds and stops the playlist's tracks, through a sound buffer or the media graph, and
 * reports their ends through one completion queue. A start takes the queue's current stamp and
 * hands it to whatever will report the end. Stopping moves the stamp on, so late reports no longer
 * match. The FLAC worker owns its feed and shares only the buffer, the two events, running_ and
 * the queue with the main thread, which joins it before releasing the buffer and the events.
 */
#include "audio/playlist_playback.h"

#include <cstring>

#include "platform/sound/device.h"

namespace audio {
namespace {

using platform::sound::Event;
using platform::sound::Notify;
using platform::sound::SoundBuffer;

// Queues the completion of a track when a buffer that plays once reaches its end.
class PostCompletion final : public Notify {
 public:
  // Shares ownership of the queue, so the queue exists for as long as a buffer may still signal.
  PostCompletion(std::shared_ptr<CompletionQueue> queue, uint64_t track)
      : queue_(std::move(queue)), track_(track) {}
  void Signal() override { queue_->Post(track_, kEventComplete); }

 private:
  std::shared_ptr<CompletionQueue> queue_;
  uint64_t track_;
};

}  // namespace

// ---- Completion events ---------------------------------------------------------------------------------

uint64_t CompletionQueue::Track() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return track_;
}

// Clearing and stamping under one lock leaves no gap in which the old track could queue another
// event.
uint64_t CompletionQueue::NextTrack() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
  return ++track_;
}

void CompletionQueue::Post(uint64_t track, long code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (track != track_) return;
    events_.push_back(code);
  }
  // Called after the lock is released, so the callback may itself call Take. A new track can start
  // in between, so a notified caller may still find the queue empty.
  if (notify_) notify_();
}

bool CompletionQueue::Take(long* code) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.empty()) return false;
  *code = events_.front();
  events_.pop_front();
  return true;
}

// ---- Playback ------------------------------------------------------------------------------------------

PlaylistPlayback::PlaylistPlayback(std::function<void()> notify, MixerSource mixer)
    : mixerSource_(mixer ? std::move(mixer) : MixerSource(&platform::sound::DefaultMixer)),
      completions_(std::make_shared<CompletionQueue>(std::move(notify))) {}

PlaylistPlayback::~PlaylistPlayback() {
  StopAudioPlayback();
  graph_.reset();
}

// A failed open leaves sound_ null, so the next call tries again.
std::shared_ptr<platform::sound::Mixer> PlaylistPlayback::OpenSound() {
  if (!sound_) sound_ = mixerSource_();
  return sound_;
}

bool PlaylistPlayback::CreateGraph() {
  std::shared_ptr<platform::sound::Mixer> mixer = mixerSource_();
  if (!mixer) return false;
  graph_ = std::make_unique<platform::media::MediaPlayer>(std::move(mixer));
  return true;
}

bool PlaylistPlayback::PlayOggFile(const qvk_string& path) {
  const DecodedSound sound = DecodeOggFile(platform::PathFromWide(path), platform::sound::kMaxBufferBytes);
  const size_t frames = sound.Frames();
  if (frames == 0) return false;
  sound_ = mixerSource_();  // a new device handle for every Ogg track
  if (!sound_) return false;
  const platform::sound::WaveFormat format =
      platform::sound::PcmFormat(static_cast<uint16_t>(sound.channels), sound.rate);
  std::shared_ptr<SoundBuffer> buffer =
      sound_->CreateBuffer(format, static_cast<uint32_t>(frames * format.blockAlign));
  if (!buffer) {
    sound_.reset();
    return false;
  }
  uint8_t *first, *second;
  uint32_t firstBytes, secondBytes;
  if (buffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, true)) {
    std::memcpy(first, sound.samples.data(), firstBytes);
    buffer->Unlock();
  }
  // Set before Play, so that even a very short sound cannot end unreported.
  buffer->SetNotificationPositions(
      {{platform::sound::kOffsetStop, std::make_shared<PostCompletion>(completions_, completions_->Track())}});
  buffer_ = std::move(buffer);
  buffer_->Play(false);
  return true;
}

bool PlaylistPlayback::PlayFlacFile(const qvk_string& path) {
  if (!OpenSound()) return false;
  StopFlacStream();
  if (path.empty()) return false;
  std::unique_ptr<FlacReader> decoder = FlacReader::Open(platform::PathFromWide(path));
  if (!decoder) return false;
  const platform::sound::WaveFormat format =
      platform::sound::PcmFormat(static_cast<uint16_t>(decoder->Channels()), decoder->SampleRate());
  // Two seconds, in two halves of one second.
  const uint64_t bytes = uint64_t{format.avgBytesPerSec} * 2;
  // At 44.1 kHz in 16-bit stereo this is 352800 bytes, each half 176400. The 64-bit product keeps
  // a high rate from wrapping before this test.
  if (bytes > platform::sound::kMaxBufferBytes) return false;
  const uint32_t half = static_cast<uint32_t>(bytes / 2);
  buffer_ = sound_->CreateBuffer(format, static_cast<uint32_t>(bytes));
  if (!buffer_) return false;
  events_[0] = std::make_shared<Event>();
  events_[1] = std::make_shared<Event>();
  // Each event marks the last byte of its half: event 0 fires as the cursor leaves the first half,
  // which can then be refilled while the second plays.
  if (!buffer_->SetNotificationPositions({{half - 1, events_[0]}, {2 * half - 1, events_[1]}})) {
    StopFlacStream();
    return false;
  }
  auto feed = std::make_unique<FlacFeed>(std::move(decoder), buffer_, half);
  // Both halves are filled before playback. running_ is still false here, so it is not passed; the
  // fill would stop at once.
  feed->RefillHalf(0);
  feed->RefillHalf(half);
  if (feed->SoundBytes() == 0) {  // nothing decodes
    StopFlacStream();
    return false;
  }
  buffer_->Play(true);
  if (worker_.joinable()) worker_.join();
  // Must be true before the thread starts, or the worker would leave its loop at the first test.
  running_.exchange(true);
  worker_ = std::thread(&PlaylistPlayback::FlacStreamThreadProc, this, std::move(feed), completions_->Track());
  return true;
}

// Holds plain pointers to the events, so they must not be released before this thread is joined.
void PlaylistPlayback::FlacStreamThreadProc(std::unique_ptr<FlacFeed> feed, uint64_t track) {
  Event* events[2] = {events_[0].get(), events_[1].get()};
  SoundBuffer& buffer = feed->Buffer();
  const uint64_t bytesPerSecond = buffer.Format().avgBytesPerSec;
  while (running_.load()) {
    int timeoutMs = -1;
    if (feed->Ended()) {
      const uint64_t played = buffer.PlayedBytes();
      if (played >= feed->SoundBytes()) {
        buffer.Stop();
        running_.exchange(false);
        completions_->Post(track, kEventComplete);
        break;
      }
      // The division rounds down, so 1 ms is added to avoid waking early: 88200 bytes left at
      // 176400 a second give 501 ms.
      timeoutMs = static_cast<int>((feed->SoundBytes() - played) * 1000 / bytesPerSecond) + 1;
    }
    const int which = Event::WaitAny(events, 2, timeoutMs);
    // StopFlacStream sets both events only to wake this wait, so the flag is tested before an
    // event is taken as a request to refill.
    if (!running_.load()) break;
    if (which == 0) feed->RefillHalf(0, &running_);
    if (which == 1) feed->RefillHalf(feed->Half(), &running_);
  }
  // The decoder closes with the feed.
}

// The order matters: the flag is cleared first, the events then wake the worker, and the join ends
// its use of both buffer and events before they go. An Ogg buffer is also stopped here, as it sits
// in the same buffer_.
void PlaylistPlayback::StopFlacStream() {
  running_.exchange(false);
  for (const auto& event : events_) {
    if (event) event->Set();
  }
  if (worker_.joinable()) worker_.join();
  if (buffer_) {
    buffer_->Stop();
    buffer_.reset();
  }
  events_[0].reset();
  events_[1].reset();
}

void PlaylistPlayback::StopAudioPlayback() {
  StopFlacStream();
  if (graph_) graph_->Close();
  sound_.reset();
  // Comes last, so that events queued while the back ends were stopping are dropped too.
  completions_->NextTrack();
}

bool PlaylistPlayback::AddSourceFilter(const qvk_string& path) {
  if (!graph_) return false;
  // The stamp is fixed here, so a file must be added after StopAudioPlayback, not before;
  // otherwise its completion would be dropped as stale.
  const uint64_t track = completions_->Track();
  std::shared_ptr<CompletionQueue> queue = completions_;
  graph_->SetNotify([queue, track](long code) { queue->Post(track, code); });
  return graph_->Open(platform::PathFromWide(path));
}

bool PlaylistPlayback::PlayAudioThroughDirectShow(bool hasSource) {
  if (!hasSource || !graph_ || !graph_->HasSource()) return false;
  graph_->Stop();
  if (!graph_->SeekToStart()) return false;
  return graph_->Run();
}

bool PlaylistPlayback::RenderFileAndRun(const qvk_string& path) {
  return AddSourceFilter(path) && graph_->Run();
}

void PlaylistPlayback::SetGraphVolume(long millibels) {
  if (graph_) graph_->SetVolume(millibels);
}

// The volume is not remembered: set while there is no buffer, it is lost, so it has to be set
// after a track has started.
void PlaylistPlayback::SetBufferVolume(long millibels) {
  if (buffer_) buffer_->SetVolume(millibels);
}

}  // namespace audio
