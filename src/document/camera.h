#pragma once
// DSM_Camera: the camera of a slide renderer. It pans (and on a path also zooms) over the slide's
// canvas on its own clock: in random mode it drifts between random points near the centre of the
// canvas, holding still now and then; in path mode it travels along its camera points and back. Each
// move eases with a half cosine. Every frame it writes the camera matrix, the camera offsets and the
// camera-on flag into the thread's render context, and whenever the renderer fits its view it
// decides how much of the canvas is visible.
//
// Record (the writer stores "DSM_Camera" version 3):
//   v3: i32 mode | v1-2: i32 camera on (mode 1 when not 0, else 0);
//   v3: u32 view width, u32 view height;
//   v3: u32 n, then n camera point records (i32 version, position, f32 time, version > 0: u32 zoom);
//   u32 zoom percent; u32 speed percent; v >= 2: image link (path, i64 id).
//   Parameters are assigned and announced only when they differ; the path is emptied first.
#include <cstdint>

#include "core/iof_item.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "document/file_link.h"
#include "geometry/curve.h"
#include "platform/math/d3dx_math.h"
#include "render/quad_corners.h"
#include "render/scene_view.h"

class DS_IOF_Archive;

class DSM_Camera : public DS_IOF_Item {
 public:
  static constexpr int kOff = 0;
  static constexpr int kRandom = 1;
  static constexpr int kPath = 2;

  DSM_Camera();
  DSM_Camera(const DSM_Camera&) = delete;
  DSM_Camera& operator=(const DSM_Camera&) = delete;
  ~DSM_Camera() override = default;

  // The record body after the class name and version.
  void Read(DS_IOF_Archive& archive, uint32_t version);
  // Takes over another camera's settings (mode, view size, path points, zoom and speed, image link)
  // and its motion state.
  void CopySettingsFrom(const DSM_Camera& other);

  // Fits the view of `image` into `quad`: the whole canvas, or while the camera is enabled and the
  // fit mode is not 3, the canvas divided by the zoom (random mode) or the view size (path mode).
  void ApplyView(const QuadCorners& quad, const DS_ImageInfo& image, int fitMode, int flag);
  // The frame step with the slide-local time t (see the class comment).
  void Advance(float t);
  // Starts the next move at camera time t.
  void NextTarget(float t);
  // View size = 80 % of the canvas, truncated.
  void SetCanvasSize(uint32_t width, uint32_t height);
  // The camera at rest: both ends of the move at the canvas centre it last saw (or at the first path
  // point in path mode), zoom 1 (or that point's), move times 0, forward from the first point.
  void PutAtRest();

  MediaParamT<int> mode{kOff};
  UINTSclaleTo<float> zoomPercent{0.01f, 0.0f, 120};
  UINTSclaleTo<float> speedPercent{0.02f, 0.0f, 50};
  float lastStep = 0.0f, totalTime = 0.0f, lastClock = 0.0f;
  MediaParamTB<int> enabled{0};
  DS_ImageFileLink imageLink{u"common_res.dll", 6};
  MediaParamT<unsigned int> viewWidth{0}, viewHeight{0};
  CameraPath path;
  D3DXVECTOR3 startPosition{0.0f, 0.0f, 0.0f}, targetPosition{0.0f, 0.0f, 0.0f};
  float startZoom = 1.0f, targetZoom = 1.0f;
  float startTime = 0.0f, endTime = 0.0f;
  uint32_t canvasWidthSeen = 0, canvasHeightSeen = 0;
  int pathPosition = 0;  // index of the point the current move goes to
  bool forward = true;

 private:
  // The zoom factor of random mode; a zoom of 0 percent counts as 100.
  float RandomZoom() const;
};
