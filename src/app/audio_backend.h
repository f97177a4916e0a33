#pragma once
// The playlist back end that sounds: the audio subsystem's playback through the machine's audio device.
// Its completion events reach the main loop as application events.
#include "app/playlist_backend.h"
#include "audio/playlist_playback.h"

class AudioPlaylistBackend final : public PlaylistBackend {
 public:
  AudioPlaylistBackend();

  bool CreateGraph() override { return playback_.CreateGraph(); }
  bool HasGraph() const override { return playback_.HasGraph(); }
  void StopAudioPlayback() override { playback_.StopAudioPlayback(); }
  bool PlayFlacFile(const qvk_string& path) override { return playback_.PlayFlacFile(path); }
  bool PlayOggFile(const qvk_string& path) override { return playback_.PlayOggFile(path); }
  bool PlayThroughGraph(const qvk_string& path) override {
    return playback_.PlayAudioThroughDirectShow(playback_.AddSourceFilter(path));
  }
  bool RenderFileAndRun(const qvk_string& path) override { return playback_.RenderFileAndRun(path); }
  void SetGraphVolume(long volume) override { playback_.SetGraphVolume(volume); }
  bool HasBuffer() const override { return playback_.HasBuffer(); }
  void SetBufferVolume(long volume) override { playback_.SetBufferVolume(volume); }
  bool GetEvent(long* code) override { return playback_.GetEvent(code); }

 private:
  audio::PlaylistPlayback playback_;
};
