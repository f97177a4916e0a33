// The slide camera: its record in every version, its clock, the random drift with the C runtime's
// sequence, the path walked back and forth, the matrix and offsets it writes, how much of the canvas
// it shows, and moves that would divide by zero.
#include <gtest/gtest.h>

#include <cmath>

#include "archive_writer/records_scene.h"
#include "document/camera.h"
#include "geometry/control_points.h"
#include "platform/sys/crt_rand.h"
#include "render/context_slots.h"
#include "render/device_values.h"
#include "render/render_context.h"
#include "scene_fixture.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::CameraPointRecord;
using archive_writer::CameraRecord;
using scene_testing::ReadArchive;

// Gives each test a render context of its own, made current because the camera writes its matrix,
// offsets and view size there, and a back buffer of 800 x 600. The helpers feed records to a
// camera or place it at the start of a path.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.sceneView = std::make_unique<DS_SceneView>();
    SetCurrentRenderContext(&context_);
    BackBufferWidth = 800;
    BackBufferHeight = 600;
  }
  void TearDown() override {
    // context_ dies with the fixture, so the global pointer must not keep its address.
    SetCurrentRenderContext(nullptr);
    BackBufferWidth = BackBufferHeight = 0;
  }

  // Returns false when the archive ran into an error, as with a point count larger than the data.
  static bool Read(DSM_Camera& camera, const std::vector<uint8_t>& bytes, uint32_t version) {
    return ReadArchive(bytes, [&](DS_IOF_Archive& archive) { camera.Read(archive, version); });
  }
  static bool Read(DSM_Camera& camera, const CameraRecord& record, uint32_t version) {
    ArchiveWriter w;
    archive_writer::WriteCamera(w, record, version);
    std::vector<uint8_t> bytes = w.TakeData();
    // the reader takes the body: skip the class name and version the writer put first
    ArchiveWriter header;
    // A header written alone has the same length as the one in front of the record, which gives
    // the number of bytes to skip.
    header.ClassHeader(u"DSM_Camera", version);
    return Read(camera, std::vector<uint8_t>(bytes.begin() + static_cast<long>(header.Size()), bytes.end()),
                version);
  }
  // A camera on `path` in path mode, enabled and at rest, having seen a canvas of w x h.
  static void StartPath(DSM_Camera& camera, const std::vector<std::array<float, 4>>& path, uint32_t w = 1000,
                        uint32_t h = 500) {
    camera.mode.SetValue(DSM_Camera::kPath);
    // Each element holds x, y, the duration in seconds and the zoom in percent.
    for (const auto& p : path) {
      DX_CamPathPnt* point = camera.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(p[0], p[1], 0.0f)), nullptr);
      point->duration.SetValue(p[2]);
      point->zoom.SetValue(static_cast<unsigned>(p[3]));
    }
    camera.canvasWidthSeen = w;
    camera.canvasHeightSeen = h;
    camera.enabled.SetValue(1);
    // Comes last, because the resting position is taken from the mode, the path and the canvas
    // size set above.
    camera.PutAtRest();
  }

  DS_RenderContext context_;
};

TEST_F(CameraTest, RecordOfEveryVersion) {
  CameraRecord record;
  record.mode = 5;  // versions 1 and 2 read it as camera on
  record.viewWidth = 640;
  record.viewHeight = 360;
  // Each point begins with its own version, followed by x, y, z, seconds and zoom. The middle one
  // has version 0, so its 999 must never reach the camera.
  record.path = {{1, 10, 20, 0, 2.0f, 150}, {0, 30, 40, 0, 3.0f, 999}, {1, 50, 60, 0, 4.0f, 80}};
  record.zoom = 150;
  record.speed = 100;
  record.imageLink = {u"pictures.dll", 17};

  for (uint32_t version : {1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    DSM_Camera camera;
    ASSERT_TRUE(Read(camera, record, version));
    EXPECT_EQ(camera.zoomPercent.value, 150u);
    EXPECT_FLOAT_EQ(camera.zoomPercent.result, 1.5f);
    // The speed factor is the percentage divided by 50: 100 gives 2, and 50 gives the plain pace
    // of 1.
    EXPECT_FLOAT_EQ(camera.speedPercent.result, 2.0f);
    // Before version 3 the record has neither path nor view size, and a nonzero mode means the
    // random drift.
    if (version < 3) {
      EXPECT_EQ(camera.mode.value, DSM_Camera::kRandom);
      EXPECT_EQ(camera.path.GetPointCount(), 0);
      EXPECT_EQ(camera.viewWidth.value, 0u);
    } else {
      // Version 3 keeps the mode number just as stored.
      EXPECT_EQ(camera.mode.value, 5);
      EXPECT_EQ(camera.viewWidth.value, 640u);
      EXPECT_EQ(camera.viewHeight.value, 360u);
      ASSERT_EQ(camera.path.GetPointCount(), 3);
      EXPECT_EQ(camera.path.GetPoint(0)->zoom.value, 150u);
      EXPECT_EQ(camera.path.GetPoint(1)->zoom.value, 100u);  // a version-0 point stores no zoom
      EXPECT_FLOAT_EQ(camera.path.GetPoint(2)->duration.value, 4.0f);
      EXPECT_FLOAT_EQ(camera.path.GetPoint(2)->value.y, 60.0f);
    }
    if (version >= 2) {
      EXPECT_EQ(camera.imageLink.path, u"pictures.dll");
      EXPECT_EQ(camera.imageLink.id, 17);
    } else {
      // Version 1 stores no link, so the camera's own default remains.
      EXPECT_EQ(camera.imageLink.path, u"common_res.dll");
      EXPECT_EQ(camera.imageLink.id, 6);
    }
  }
}

TEST_F(CameraTest, HandWrittenVersion3Record) {
  const std::vector<uint8_t> bytes = {
      2,    0,    0,    0,                                                // mode: path
      100,  0,    0,    0,    50,  0, 0,   0,                             // view 100 x 50
      1,    0,    0,    0,                                                // one point
      1,    0,    0,    0,                                                // its version
      0,    0,    0x80, 0x3F, 0,   0, 0,   0x40, 0,   0, 0,   0,          // position (1, 2, 0)
      0,    0,    0x40, 0x40,                                             // time 3 s
      200,  0,    0,    0,                                                // zoom 200 %
      100,  0,    0,    0,                                                // zoom percent
      50,   0,    0,    0,                                                // speed percent
      0xFF, 0xFE, 0xFF, 5,    'm', 0, '.', 0,    'd', 0, 'l', 0, 'l', 0,  // image link "m.dll"
      3,    0,    0,    0,    0,   0, 0,   0,                             // id 3
  };
  DSM_Camera camera;
  camera.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(9, 9, 9)), nullptr);  // emptied by the read
  ASSERT_TRUE(Read(camera, bytes, 3));
  EXPECT_EQ(camera.mode.value, DSM_Camera::kPath);
  ASSERT_EQ(camera.path.GetPointCount(), 1);
  EXPECT_FLOAT_EQ(camera.path.GetPoint(0)->value.x, 1.0f);
  EXPECT_FLOAT_EQ(camera.path.GetPoint(0)->duration.value, 3.0f);
  EXPECT_EQ(camera.path.GetPoint(0)->zoom.value, 200u);
  EXPECT_EQ(camera.zoomPercent.value, 100u);
  EXPECT_EQ(camera.imageLink.path, u"m.dll");
  EXPECT_EQ(camera.imageLink.id, 3);
  // A point count the data cannot hold stops the read.
  std::vector<uint8_t> broken(bytes.begin(), bytes.begin() + 12);
  // The first twelve bytes hold the mode and both view sides, so these four are read as the point
  // count.
  broken.insert(broken.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  DSM_Camera other;
  EXPECT_FALSE(Read(other, broken, 3));
  EXPECT_EQ(other.path.GetPointCount(), 0);
}

TEST_F(CameraTest, ClockStepsAtMostAFifthOfASecondTimesTheSpeed) {
  DSM_Camera camera;
  camera.Advance(0.0f);
  // Five seconds have passed, but a step is cut to 0.2 s, so a long pause does not make the camera
  // jump.
  camera.Advance(5.0f);
  EXPECT_FLOAT_EQ(camera.totalTime, 0.2f);
  camera.speedPercent.SetValue(100);  // twice the default pace
  // 0.1 s since the last call, times speed 2, gives a step of 0.2 s.
  camera.Advance(5.1f);
  EXPECT_NEAR(camera.lastStep, 0.2f, 1e-5f);
  // The clock went backwards from 5.1 to 1.0; the step becomes 0 rather than negative and the
  // total stays at 0.4.
  camera.Advance(1.0f);  // the slide started again: no time
  EXPECT_FLOAT_EQ(camera.lastStep, 0.0f);
  EXPECT_NEAR(camera.totalTime, 0.4f, 1e-6f);
}

TEST_F(CameraTest, RandomDriftDrawsItsTargetsInOrder) {
  DSM_Camera camera;
  camera.mode.SetValue(DSM_Camera::kRandom);
  camera.canvasWidthSeen = 1200;
  camera.canvasHeightSeen = 600;
  camera.PutAtRest();
  // Expected coordinate for a draw r at the default zoom of 1.2. The draw is spread over -1 to 1
  // and scaled so that the target stays within a sixth of the half side around the centre: with
  // 600 that is 700 down to 500 as r grows. For r = 18467 it gives about 587.3.
  const auto target = [](int r, double halfSide) {
    const double u = r / 32767.0;
    return ((2.0 * u - 1.0) * (1.0 - 1.2) / 1.2 + 1.0) * halfSide;
  };
  platform::SRand(1);  // 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, ...
  // The first draw decides between move and hold: 41 is odd, so the camera moves. The next three
  // give x, y and a duration of 5 to 7 s, here about 6.6 s. Taking them in another order would
  // change each later target.
  camera.NextTarget(0.0f);
  EXPECT_NEAR(camera.targetPosition.x, target(18467, 600), 1e-3);
  EXPECT_NEAR(camera.targetPosition.y, target(6334, 300), 1e-3);
  EXPECT_NEAR(camera.endTime, 2.0 * 26500 / 32767.0 + 5.0, 1e-5);
  EXPECT_FLOAT_EQ(camera.startPosition.x, 600.0f);  // from the rest at the centre

  // 19169 is odd, so this is a move again; its duration of about 6.8 s counts from the start time
  // 10.
  camera.NextTarget(10.0f);
  EXPECT_NEAR(camera.targetPosition.x, target(15724, 600), 1e-3);
  EXPECT_NEAR(camera.targetPosition.y, target(11478, 300), 1e-3);
  EXPECT_NEAR(camera.endTime, 2.0 * 29358 / 32767.0 + 15.0, 1e-4);

  const D3DXVECTOR3 held = camera.targetPosition;
  // A hold lasts half a second, takes no further draws for a position, and makes the start equal
  // to the target so that the easing stands still.
  camera.NextTarget(20.0f);  // 26962 is even: a hold
  EXPECT_FLOAT_EQ(camera.endTime, 20.5f);
  EXPECT_EQ(camera.targetPosition, held);
  EXPECT_EQ(camera.startPosition, held);
}

TEST_F(CameraTest, RandomDriftAtZoom100StaysAtTheCentre) {
  DSM_Camera camera;
  camera.mode.SetValue(DSM_Camera::kRandom);
  // At zoom 1 the factor (1 - zoom) / zoom is 0, so whatever is drawn, the target is the centre of
  // the canvas: 1000 / 2 and 500 / 2.
  camera.zoomPercent.SetValue(100);
  camera.canvasWidthSeen = 1000;
  camera.canvasHeightSeen = 500;
  platform::SRand(1);
  // With this seed the first calls include both moves and a hold, so both must keep the centre.
  for (int i = 0; i < 8; ++i) {
    camera.NextTarget(static_cast<float>(i) * 10.0f);
    EXPECT_EQ(camera.targetPosition.x, 500.0f);
    EXPECT_EQ(camera.targetPosition.y, 250.0f);
  }
}

TEST_F(CameraTest, PathGoesToTheEndAndBack) {
  DSM_Camera camera;
  StartPath(camera, {{0, 0, 2, 100}, {100, 0, 3, 150}, {200, 0, 4, 120}});
  EXPECT_FLOAT_EQ(camera.targetPosition.x, 0.0f);
  // Each row: the move starting at `start` goes to point `to` and ends at `end`.
  const struct {
    float start;
    float toX;
    float end;
    float zoom;
  } moves[] = {{0, 100, 2, 1.5f}, {2, 200, 5, 1.2f}, {5, 100, 8, 1.5f}, {8, 0, 10, 1.0f}, {10, 100, 12, 1.5f}};
  for (const auto& move : moves) {
    SCOPED_TRACE(move.start);
    camera.NextTarget(move.start);
    EXPECT_FLOAT_EQ(camera.targetPosition.x, move.toX);
    // A stretch between two points takes the duration of the one with the lower index, in either
    // direction: 100 to 200 takes 3 s and so does the way back, and the last point's 4 s are never
    // used.
    EXPECT_FLOAT_EQ(camera.endTime, move.end);
    EXPECT_FLOAT_EQ(camera.targetZoom, move.zoom);
  }
}

TEST_F(CameraTest, EasingMatrixAndOffsets) {
  context_.viewWidth = 800;
  context_.viewHeight = 400;
  DSM_Camera camera;
  camera.speedPercent.SetValue(50);  // speed 1
  StartPath(camera, {{100, 100, 2, 100}, {300, 200, 2, 200}});
  // The first call only fixes the starting time, so the steps below add up to exactly 1 s.
  camera.Advance(0.0f);  // starts the move to the second point, 2 s long
  // Five calls are needed because a single Advance(1.0f) would count as 0.2 s only.
  for (int i = 1; i <= 5; ++i) camera.Advance(0.2f * static_cast<float>(i));  // camera time 1 s: halfway
  ASSERT_TRUE(context_.cameraOn);
  const D3DXVECTOR3 position(200.0f, 150.0f, 0.0f);  // m = (1 - cos(pi / 2)) / 2 = 0.5
  D3DXVECTOR3 onScreen;
  D3DXVec3TransformCoord(&onScreen, &position, &context_.cameraMatrix);
  // The camera's position lands in the middle of the 800 x 400 view.
  EXPECT_NEAR(onScreen.x, 400.0f, 1e-3f);
  EXPECT_NEAR(onScreen.y, 200.0f, 1e-3f);
  // The offsets are the centre of the 1000 x 500 canvas minus the camera's position: 300 and 100.
  EXPECT_NEAR(context_.cameraOffsetX, 500.0f - 200.0f, 1e-3f);
  EXPECT_NEAR(context_.cameraOffsetY, 250.0f - 150.0f, 1e-3f);
  // zoom 1.5 about the view centre: a point 10 units right of the camera lands 15 pixels right
  const D3DXVECTOR3 beside(210.0f, 150.0f, 0.0f);
  D3DXVec3TransformCoord(&onScreen, &beside, &context_.cameraMatrix);
  EXPECT_NEAR(onScreen.x, 415.0f, 1e-3f);

  camera.enabled.SetValue(0);
  camera.Advance(1.2f);
  EXPECT_FALSE(context_.cameraOn);
  // With the camera off nothing is subtracted, which leaves half the canvas width.
  EXPECT_FLOAT_EQ(context_.cameraOffsetX, 500.0f);
}

TEST_F(CameraTest, MovesThatWouldDivideByZeroStayFinite) {
  struct Case {
    const char* what;
    int mode;
    unsigned zoomPercent;
    std::vector<std::array<float, 4>> path;
  };
  const Case cases[] = {
      {"path point of time 0", DSM_Camera::kPath, 120, {{0, 0, 0, 100}, {50, 50, 0, 100}}},
      {"one-point path", DSM_Camera::kPath, 120, {{40, 30, 1, 300}}},
      {"empty path", DSM_Camera::kPath, 120, {}},
      {"random drift at zoom 0", DSM_Camera::kRandom, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    context_.viewWidth = 800;
    context_.viewHeight = 400;
    DSM_Camera camera;
    camera.zoomPercent.SetValue(c.zoomPercent);
    StartPath(camera, c.path);
    // StartPath switches to path mode, so the mode of the case has to be set after it.
    camera.mode.SetValue(c.mode);
    platform::SRand(2);
    // The calls reach 11.8 s in steps that stay within the limit, so the camera chooses several
    // targets instead of only its first.
    for (int i = 0; i < 60; ++i) {
      camera.Advance(0.2f * static_cast<float>(i));
      for (int k = 0; k < 16; ++k) ASSERT_TRUE(std::isfinite(context_.cameraMatrix.m[k / 4][k % 4]));
      ASSERT_TRUE(std::isfinite(context_.cameraOffsetX) && std::isfinite(context_.cameraOffsetY));
    }
    DS_ImageInfo image;
    image.width = 1000;
    image.height = 500;
    // At zoom 0 the view would be the canvas divided by 0; it has to come out finite and at least
    // one pixel wide.
    camera.ApplyView(QuadCorners(), image, 1, 0);
    EXPECT_TRUE(std::isfinite(context_.viewWidth) && context_.viewWidth >= 1.0f);
  }
  // A one-point path rests on its point (at zoom 1: the zoom eases only between two points or more).
  DSM_Camera resting;
  StartPath(resting, {{40, 30, 1, 300}});
  for (int i = 0; i < 10; ++i) resting.Advance(0.2f * static_cast<float>(i));
  EXPECT_FLOAT_EQ(context_.cameraOffsetX, 500.0f - 40.0f);
  EXPECT_FLOAT_EQ(context_.cameraOffsetY, 250.0f - 30.0f);
  // The matrix scale is 1, so the point's 300 % has no effect here.
  EXPECT_FLOAT_EQ(context_.cameraMatrix._11, 1.0f);
}

TEST_F(CameraTest, APathPointWithoutANumberOfSecondsIsPassedAtOnce) {
  DSM_Camera camera;
  // Comparisons with NaN are false, so an end time computed from this duration would never count
  // as reached and the camera would stay at the first point.
  StartPath(camera, {{0, 0, std::nanf(""), 100}, {100, 0, 1, 100}, {200, 0, 1, 100}});
  for (int i = 0; i < 20; ++i) camera.Advance(0.2f * static_cast<float>(i));
  EXPECT_TRUE(std::isfinite(camera.endTime));
  EXPECT_GT(camera.targetPosition.x, 0.0f);  // the camera went on past the first point
}

TEST_F(CameraTest, ViewShowsTheCanvasDividedByZoomOrTheViewSize) {
  DS_ImageInfo image;
  image.width = 1000;
  image.height = 500;
  QuadCorners screen;
  screen.SetBackBufferRect();
  struct Case {
    const char* what;
    int enabled, mode, fit;
    float width, height;
  };
  const Case cases[] = {
      {"disabled", 0, DSM_Camera::kRandom, 1, 1000, 500},
      {"random zoom 1.2", 1, DSM_Camera::kRandom, 1, 833, 416},
      {"path view size", 1, DSM_Camera::kPath, 1, 640, 320},
      {"direct fit ignores the camera", 1, DSM_Camera::kPath, 3, 1000, 500},
      {"off", 1, DSM_Camera::kOff, 1, 1000, 500},
  };
  // The default zoom of 1.2 gives 1000 / 1.2 = 833.3 and 500 / 1.2 = 416.7, both cut to whole
  // pixels. Only path mode uses the 640 x 320 set below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DSM_Camera camera;
    camera.enabled.SetValue(c.enabled);
    camera.mode.SetValue(c.mode);
    camera.viewWidth.SetValue(640);
    camera.viewHeight.SetValue(320);
    camera.ApplyView(screen, image, c.fit, 0);
    EXPECT_FLOAT_EQ(context_.viewWidth, c.width);
    EXPECT_FLOAT_EQ(context_.viewHeight, c.height);
    EXPECT_FLOAT_EQ(context_.canvasWidth, 1000.0f);
    // The canvas size is remembered even when the camera does not shape the view.
    EXPECT_EQ(camera.canvasWidthSeen, 1000u);
  }
  DSM_Camera camera;
  int told = 0;
  MediaCallbackSet listeners;
  listeners.Connect([&] { ++told; }, camera.viewWidth);
  camera.SetCanvasSize(1001, 499);
  EXPECT_EQ(camera.viewWidth.value, 800u);  // trunc(0.8 x 1001)
  EXPECT_EQ(camera.viewHeight.value, 399u);
  // 0.8 x 1000 is again 800, so the width does not change and its listener is not told a second
  // time.
  camera.SetCanvasSize(1000, 499);
  EXPECT_EQ(told, 1);
}

}  // namespace
