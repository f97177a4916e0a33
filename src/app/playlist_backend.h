#pragma once
// What the player's playlist control needs of the audio back ends: a media graph that plays any format
// and reports when a track completes, a FLAC and an Ogg Vorbis player with a sound buffer whose volume
// can be set, and a stop that ends whatever plays. Every back end reports the end of its track as a
// completion event. The sounding back end is AudioPlaylistBackend (audio_backend.h); the silent one here
// plays nothing.
#include "platform/sys/strings.h"

class PlaylistBackend {
 public:
  virtual ~PlaylistBackend() = default;

  // Creates the media graph, whose completion events reach the main loop as application events.
  // False, silently, when there is none: the player then plays no media-graph audio.
  virtual bool CreateGraph() = 0;
  virtual bool HasGraph() const = 0;
  // Stops the graph and ends and releases the sound buffer. Safe when nothing plays.
  virtual void StopAudioPlayback() = 0;
  virtual bool PlayFlacFile(const qvk_string& path) = 0;
  virtual bool PlayOggFile(const qvk_string& path) = 0;
  // Adds the file to the graph as its source and plays it from the start; false when that fails.
  virtual bool PlayThroughGraph(const qvk_string& path) = 0;
  // The graph's plain fallback: renders the file and runs the graph; false when that fails too.
  virtual bool RenderFileAndRun(const qvk_string& path) = 0;
  // Graph volume, in hundredths of a decibel (-10000 silence .. 0).
  virtual void SetGraphVolume(long volume) = 0;
  // The sound buffer of the FLAC or Ogg Vorbis player, when one plays.
  virtual bool HasBuffer() const = 0;
  virtual void SetBufferVolume(long volume) = 0;
  // Takes one event of the graph; false when none could be taken.
  virtual bool GetEvent(long* code) = 0;
};

// No audio at all: no graph, no buffer, nothing plays.
class SilentPlaylistBackend final : public PlaylistBackend {
 public:
  bool CreateGraph() override { return false; }
  bool HasGraph() const override { return false; }
  void StopAudioPlayback() override {}
  bool PlayFlacFile(const qvk_string&) override { return false; }
  bool PlayOggFile(const qvk_string&) override { return false; }
  bool PlayThroughGraph(const qvk_string&) override { return false; }
  bool RenderFileAndRun(const qvk_string&) override { return false; }
  void SetGraphVolume(long) override {}
  bool HasBuffer() const override { return false; }
  void SetBufferVolume(long) override {}
  bool GetEvent(long*) override { return false; }
};
