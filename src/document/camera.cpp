/*
 * Turns slide time into an eased pan and zoom over the canvas and hands the result to the current
 * render context. ApplyView should run before the motion starts, because it records the canvas
 * size from which positions are worked out, and that size starts at 0. Advance keeps the camera
 * time, asks NextTarget for a new move once the current one has ended, and interpolates between
 * the two stored ends. Random mode zooms by shrinking the visible area in ApplyView, path mode by
 * scaling the matrix in Advance.
 */
#include "document/camera.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/control_points.h"
#include "platform/sys/crt_rand.h"
#include "render/context_slots.h"
#include "render/render_context.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kMaxStep = 0.2f;
// Smallest stored camera point: version, position and time.
constexpr uint32_t kMinCameraPointBytes = 20;

}  // namespace

DSM_Camera::DSM_Camera() = default;

float DSM_Camera::RandomZoom() const {
  // Both callers divide by this factor, so 0 percent has to become 1 here.
  return zoomPercent.value == 0 ? 1.0f : zoomPercent.result;
}

void DSM_Camera::Read(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  if (version >= 3) {
    ReadAndNotify(archive, mode);
    ReadAndNotify(archive, viewWidth);
    ReadAndNotify(archive, viewHeight);
    ReadBoundedPoints(archive, path.points, kMinCameraPointBytes,
                      [&archive](DX_CamPathPnt& point) { point.ReadRecord(archive); });
  } else {
    int32_t cameraOn = 0;
    in.ReadInt(cameraOn);
    // Old records can only choose off or random. After a failed read the mode stays as it was
    // instead of turning off.
    if (!in.Failed()) mode.SetValue(cameraOn != 0 ? kRandom : kOff);
  }
  ReadAndNotify(archive, zoomPercent);
  ReadAndNotify(archive, speedPercent);
  if (version >= 2) ReadImageFileLink(archive, imageLink);
}

void DSM_Camera::CopySettingsFrom(const DSM_Camera& other) {
  mode.SetValue(other.mode.value);
  viewWidth.SetValue(other.viewWidth.value);
  viewHeight.SetValue(other.viewHeight.value);
  path.points = other.path.points;
  zoomPercent.SetValue(other.zoomPercent.value);
  speedPercent.SetValue(other.speedPercent.value);
  imageLink = other.imageLink;
  // The motion state goes along with the points because pathPosition is an index into them. The
  // enabled flag is not copied.
  lastStep = other.lastStep;
  totalTime = other.totalTime;
  lastClock = other.lastClock;
  startPosition = other.startPosition;
  targetPosition = other.targetPosition;
  startZoom = other.startZoom;
  targetZoom = other.targetZoom;
  startTime = other.startTime;
  endTime = other.endTime;
  canvasWidthSeen = other.canvasWidthSeen;
  canvasHeightSeen = other.canvasHeightSeen;
  pathPosition = other.pathPosition;
  forward = other.forward;
}

void DSM_Camera::ApplyView(const QuadCorners& quad, const DS_ImageInfo& image, int fitMode, int flag) {
  canvasWidthSeen = image.width;
  canvasHeightSeen = image.height;
  float width = static_cast<float>(image.width);
  float height = static_cast<float>(image.height);
  if (enabled.value != 0 && fitMode != DS_RenderContext::kDirect) {
    if (mode.value == kRandom) {
      const float zoom = RandomZoom();
      width = std::trunc(width / zoom);
      height = std::trunc(height / zoom);
      // A canvas that the zoom would shrink to nothing still shows one pixel.
      if (image.width != 0) width = std::max(width, 1.0f);
      if (image.height != 0) height = std::max(height, 1.0f);
    } else if (mode.value == kPath && viewWidth.value != 0 && viewHeight.value != 0) {
      // A view size never set (0) shows the whole canvas.
      width = static_cast<float>(viewWidth.value);
      height = static_cast<float>(viewHeight.value);
    }
  }
  if (DS_RenderContext* context = CurrentRenderContext())
    context->FitView(quad, image, width, height, fitMode, flag);
}

void DSM_Camera::Advance(float t) {
  if (t < lastClock) lastClock = t;  // a restarted slide counts as no time
  const float elapsed = t - lastClock;
  lastClock = t;
  // After a stall of 3 seconds the camera moves on by 0.2 seconds times the speed; the rest is
  // dropped, since lastClock is already t.
  lastStep = speedPercent.result * std::min(elapsed, kMaxStep);
  totalTime += lastStep;

  bool cameraOn = false;
  float x = 0.0f, y = 0.0f, zoom = 1.0f;
  if (mode.value != kOff && enabled.value == 1) {
    // At most one move starts per frame, and it starts at the current time: an end at 5.0 noticed
    // at 5.1 gives a start of 5.1.
    if (totalTime >= endTime) NextTarget(totalTime);
    // A move that takes no time is over at once.
    const float duration = endTime - startTime;
    // A quarter of the way through the time, m is about 0.15; halfway it is 0.5.
    const float m = duration > 0.0f ? (1.0f - std::cos(kPi * (totalTime - startTime) / duration)) / 2.0f : 1.0f;
    x = startPosition.x + (targetPosition.x - startPosition.x) * m;
    y = startPosition.y + (targetPosition.y - startPosition.y) * m;
    if (mode.value == kPath && path.GetPointCount() >= 2) zoom = startZoom + (targetZoom - startZoom) * m;
    cameraOn = true;
  }

  DS_RenderContext* context = CurrentRenderContext();
  if (context == nullptr) return;
  context->cameraOn = cameraOn;
  D3DXMATRIX toOrigin, scaling, toCentre;
  // The camera position lands in the middle of the view at any zoom. With x 400, zoom 2 and a view
  // 800 wide, canvas point 500 goes to (500 - 400) * 2 + 400 = 600.
  D3DXMatrixTranslation(&toOrigin, -x, -y, 0.0f);
  D3DXMatrixScaling(&scaling, zoom, zoom, 1.0f);
  D3DXMatrixTranslation(&toCentre, context->viewWidth * 0.5f, context->viewHeight * 0.5f, 0.0f);
  D3DXMatrixMultiply(&context->cameraMatrix, &toOrigin, &scaling);
  D3DXMatrixMultiply(&context->cameraMatrix, &context->cameraMatrix, &toCentre);
  context->cameraOffsetX = static_cast<float>(canvasWidthSeen) * 0.5f - x;
  context->cameraOffsetY = static_cast<float>(canvasHeightSeen) * 0.5f - y;
}

namespace {
// A stored move time that is not a number counts as no time, so the path moves on instead of waiting for ever.
float MoveTime(float stored) {
  return std::isnan(stored) ? 0.0f : stored;
}
}  // namespace

void DSM_Camera::NextTarget(float t) {
  // The new move starts at the old target, so a call in mid-move makes the camera jump there.
  startPosition = targetPosition;
  startZoom = targetZoom;
  startTime = t;
  if (mode.value == kRandom) {
    if (platform::Rand() % 2 == 0) {
      endTime = t + 0.5f;  // a hold in place
      return;
    }
    const float z = RandomZoom();
    // Keeps the view inside the canvas when zoomed in. For zoom 1.25 and width 1000 the margin is
    // -0.2, so draws from 0 to 1 give centres from 600 to 400; the view is 800 wide and just
    // reaches the edges.
    const float margin = (1.0f - z) / z;
    const float ux = platform::RandUnit();
    targetPosition.x = ((2.0f * ux - 1.0f) * margin + 1.0f) * static_cast<float>(canvasWidthSeen) * 0.5f;
    const float uy = platform::RandUnit();
    targetPosition.y = ((2.0f * uy - 1.0f) * margin + 1.0f) * static_cast<float>(canvasHeightSeen) * 0.5f;
    endTime = 2.0f * platform::RandUnit() + 5.0f + t;
  } else if (mode.value == kPath) {
    const int count = path.GetPointCount();
    // endTime stays in the past, so Advance sees no duration and rests on the target.
    if (pathPosition >= count || count < 2) return;
    float duration;
    if (forward) {
      // The stretch between points i and i + 1 takes point i's duration both ways, hence the read
      // before the step here and after it when going back.
      duration = MoveTime(path.GetPoint(pathPosition)->duration.value);
      ++pathPosition;
    } else {
      --pathPosition;
      duration = MoveTime(path.GetPoint(pathPosition)->duration.value);
    }
    endTime = t + duration;
    if (pathPosition >= count) {
      // Turns round at the last point: with three points the targets run 1, 2, 1, 0, 1.
      forward = false;
      pathPosition = count - 2;
      endTime = t + MoveTime(path.GetPoint(pathPosition)->duration.value);
    }
    // Tested after the turn, because with two points the turn itself leads to point 0.
    if (pathPosition == 0) forward = true;
    const DX_CamPathPnt* target = path.GetPoint(pathPosition);
    targetPosition = target->value;
    targetZoom = static_cast<float>(target->zoom.value) * 0.01f;
  }
}

void DSM_Camera::SetCanvasSize(uint32_t width, uint32_t height) {
  // Sets the view size only, not the canvas size seen. A width of 1001 gives 800; a width of 1
  // gives 0, which ApplyView takes as not set.
  viewWidth.SetValue(static_cast<unsigned int>(0.8f * static_cast<float>(width)));
  viewHeight.SetValue(static_cast<unsigned int>(0.8f * static_cast<float>(height)));
}

void DSM_Camera::PutAtRest() {
  const D3DXVECTOR3 centre(static_cast<float>(canvasWidthSeen) * 0.5f, static_cast<float>(canvasHeightSeen) * 0.5f,
                           0.0f);
  startPosition = targetPosition = centre;
  startZoom = targetZoom = 1.0f;
  // totalTime runs on, so an end of 0 makes the next Advance with the camera on start a move at
  // once.
  startTime = endTime = 0.0f;
  pathPosition = 0;
  forward = true;
  if (mode.value == kPath && path.GetPointCount() > 0) {
    const DX_CamPathPnt* first = path.GetPoint(0);
    startPosition = targetPosition = first->value;
    startZoom = targetZoom = static_cast<float>(first->zoom.value) * 0.01f;
  }
}
