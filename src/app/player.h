#pragma once
// DS_Player: the single player object. It creates the device through the frame loop with its own
// callbacks, loads the project (a project file, else the demo project embedded in the program),
// starts the document and its playlist, and applies the volume. Afterwards it is the target of every
// frame-loop callback and of the media graph's completion events, which advance the playlist.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/playlist_backend.h"
#include "document/doc_res_manager.h"
#include "document/resource_cache.h"
#include "document/slide_show.h"
#include "platform/framework/framework.h"
#include "platform/window/window.h"
#include "render/render_context.h"
#include "render/time_context.h"

class DS_Player {
 public:
  // The program's project resource ("DDS" 107).
  static constexpr int kEmbeddedProjectId = 107;
  // The media graph's completion event.
  static constexpr long kEventComplete = 1;
  // The player of the thread whose main contexts these are; `backend` plays the playlist (not owned).
  DS_Player(DS_RenderContext& mainRenderContext, DS_TimeContext& mainTimeContext, PlaylistBackend& backend);
  ~DS_Player();
  DS_Player(const DS_Player&) = delete;
  DS_Player& operator=(const DS_Player&) = delete;

  // Starts everything on `window`: the device (windowed unless `path` names an existing file), the
  // project (the file, else the embedded one), the play mode, the volume, and shows the window.
  // 1 on success, 0 when the device could not be made. Loader exceptions leave it unchanged.
  int Open(platform::Window& window, const qvk_string* path);
  bool InitDevice(platform::Window& window, bool windowed);
  // Replaces the document by the program's project resource `id` and starts it.
  void LoadEmbeddedProject(int id);
  // Builds the slide that shows first (the frames after the first build the others), queues the resource
  // module's effects for translation, extracts the playlist's files and starts its first track. With `rehearse`
  // (and rehearseFirstFrame), the slide is built with a stand-in for a picture it shows that still decodes on its
  // worker, its first frame is drawn once unshown meanwhile (its programs compile while the worker decodes), then
  // the picture takes the stand-in's place. False, with nothing started, when the picture came out of other sizes
  // than its header said (a damaged file): the slide was built for the wrong picture, and the caller loads the
  // project again.
  bool StartDocument(bool rehearse = false);
  // Switch for tests: rehearse the first frame while the first slide's picture decodes (on by default).
  static inline bool rehearseFirstFrame = true;
  // Switch for tests: go through the next slide's first frame unshown and draw its new sets of states ahead
  // (on by default).
  static inline bool rehearseNextSlide = true;
  // Switch for tests: build the slides after the first in the frames' spare time (on by default); without it each
  // slide is built whole on the frame that switches to it.
  static inline bool buildAhead = true;
  void OnMediaEvent(long code);
  void ApplyVolume(int volume, bool muted);
  void FrameMove(double time);
  void OnDeviceLost();
  void OnDeviceReset();
  // Deletes the document and its resource manager while the device still exists (end of the program).
  void Shutdown();

  // The playlist's volume for `volume` with the current track's factor (hundredths of a decibel): silence
  // when muted, else 40 x (trunc(volume x factor) - 100), kept within -10000..0. It is the one law of every
  // back end: the media graph and the sound buffers of FLAC and Ogg Vorbis tracks alike.
  long GraphVolume(int volume, bool muted) const;
  // The other law the buffers of the back ends were once given: silence when muted, else volume x 50 -
  // 5000, kept within -10000..0. The playlist no longer uses it.
  static long BufferVolume(int volume, bool muted);

  platform::Framework& Framework() { return framework_; }
  DS_SlideShow_Light* Document() const { return document_.get(); }
  // The document's resource manager: the thread's current document.
  DS_DocResManager* DocumentResources() const { return documentResources_.get(); }
  // Set when a reset asked for the window to be drawn again; the main loop paints and clears it.
  bool TakeRepaintRequest();

  int fitMode = 1;
  qvk_string storedProjectPath;  // a path to reload after a reset; nothing stores one
  int embeddedId = 0;
  bool muted = true;
  int volume = 0;
  float trackVolumeFactor = 1.0f;
  size_t playlistPosition = 0;

 private:
  void RehearseFirstFrame();
  void SetDocument(std::unique_ptr<DS_SlideShow_Light> document);
  void SetPlayModeOnSlides(int mode);
  // Starts the playlist entry at the position and moves the position on; an entry that does not start is
  // passed over for the next, once round the list at most.
  void PlayNextTrack();
  // False when no back end could start the entry.
  bool StartTrack(const DS_AudioFile& entry);
  // Gives the back end now playing the volume (graph or buffer).
  void SetTrackVolume(long volume);
  platform::FrameworkCallbacks Callbacks();

  DS_RenderContext& mainRenderContext_;
  DS_TimeContext& mainTimeContext_;
  PlaylistBackend& backend_;
  platform::Window* window_ = nullptr;
  std::unique_ptr<DS_ResourceCache> resourceCache_;
  // The document's resource manager, the thread's current document (CurrentDocumentSlot points to it);
  // declared before the document, whose objects still reach it while they are destroyed.
  std::unique_ptr<DS_DocResManager> documentResources_;
  std::unique_ptr<DS_SlideShow_Light> document_;
  bool repaintRequested_ = false;
  // Declared last so that it is destroyed first: destroying the device runs the lost and destroyed
  // callbacks, which still look at the members above.
  platform::Framework framework_;
};

// Whether a device with these capabilities can play projects: bump-environment-map texture operations,
// A8R8G8B8 render targets and V8U8 textures.
bool IsDeviceAcceptable(const D3DCAPS9& caps, D3DFORMAT adapterFormat);
