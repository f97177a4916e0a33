#include "render/render_context.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Transforms a point of the view area (z 0) by a matrix, row-vector convention.
D3DXVECTOR3 Apply(const D3DXMATRIX& m, float x, float y) {
  const D3DXVECTOR3 p(x, y, 0.0f);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

bool Finite(const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

class RenderContextTest : public testing::Test {
 protected:
  void SetUp() override {
    BackBufferWidth = 460;
    BackBufferHeight = 215;
    context.sceneView = std::make_unique<DS_SceneView>();
  }
  void TearDown() override { BackBufferWidth = BackBufferHeight = 0; }

  DS_RenderContext context;
};

struct FitCase {
  int fit;
  float width, height, left, top;  // the view area placed in the 460 x 215 screen
};

class FitCanvasTest : public RenderContextTest, public testing::WithParamInterface<FitCase> {};

TEST_P(FitCanvasTest, PlacesTheViewAreaByTheFitMode) {
  const FitCase& k = GetParam();
  context.FitCanvas({0.0f, 0.0f, 460.0f, 215.0f}, 1000.0f, 500.0f, k.fit);
  EXPECT_EQ(context.fitMode, k.fit);
  EXPECT_EQ(context.viewWidth, 1000.0f);
  EXPECT_EQ(context.screenWidth, 460.0f);
  const D3DXVECTOR3 origin = Apply(context.viewToScreen, 0.0f, 0.0f);
  const D3DXVECTOR3 far = Apply(context.viewToScreen, 1000.0f, 500.0f);
  EXPECT_NEAR(origin.x, k.left, 1e-3f);
  EXPECT_NEAR(origin.y, k.top, 1e-3f);
  EXPECT_NEAR(far.x - origin.x, k.width, 1e-3f);
  EXPECT_NEAR(far.y - origin.y, k.height, 1e-3f);
  // Screen to view undoes it; the far corner is the screen's right and bottom edge in view units.
  const D3DXVECTOR3 back = Apply(context.screenToView, far.x, far.y);
  EXPECT_NEAR(back.x, 1000.0f, 1e-2f);
  EXPECT_NEAR(back.y, 500.0f, 1e-2f);
  EXPECT_NEAR(context.farCornerX, 1000.0f / k.width * (460.0f - k.left), 1e-2f);
  EXPECT_NEAR(context.farCornerY, 500.0f / k.height * (215.0f - k.top), 1e-2f);
}

INSTANTIATE_TEST_SUITE_P(Modes, FitCanvasTest,
                         testing::Values(FitCase{1, 430.0f, 215.0f, 15.0f, 0.0f},   // fit inside: side bands
                                         FitCase{2, 460.0f, 230.0f, 0.0f, -7.5f},   // fill: overflows
                                         FitCase{3, 460.0f, 215.0f, 0.0f, 0.0f},    // direct: stretched
                                         FitCase{0, 460.0f, 215.0f, 0.0f, 0.0f}));  // other: stretched

TEST_F(RenderContextTest, ScreenRectangleOffsetMovesViewAndMirror) {
  context.FitCanvas({10.0f, 20.0f, 460.0f, 215.0f}, 1000.0f, 500.0f, 1);
  const D3DXVECTOR3 origin = Apply(context.viewToScreen, 0.0f, 0.0f);
  EXPECT_NEAR(origin.x, 25.0f, 1e-4f);
  EXPECT_NEAR(origin.y, 20.0f, 1e-4f);
  const D3DXVECTOR3 mirrored = Apply(context.viewToScreenMirrored, 0.0f, 0.0f);
  EXPECT_NEAR(mirrored.x, 5.0f, 1e-4f);
  EXPECT_NEAR(mirrored.y, -20.0f, 1e-4f);
  // The projection spans the target in pixels, y down.
  const D3DXVECTOR3 corner = Apply(context.projection, 460.0f, 215.0f);
  EXPECT_NEAR(corner.x, 1.0f, 1e-6f);
  EXPECT_NEAR(corner.y, -1.0f, 1e-6f);
}

TEST_F(RenderContextTest, WorldTransformByFitModeCameraAndParallax) {
  D3DXMATRIX m, scene, camera, parallax;
  D3DXMatrixTranslation(&m, 1.0f, 2.0f, 0.0f);
  D3DXMatrixScaling(&scene, 2.0f, 2.0f, 1.0f);
  D3DXMatrixScaling(&camera, 3.0f, 3.0f, 1.0f);
  D3DXMatrixTranslation(&parallax, 100.0f, 0.0f, 0.0f);
  context.sceneMatrix = scene;
  context.cameraMatrix = camera;
  context.parallaxMatrix = parallax;

  // Camera off: the scene matrix; the parallax is not applied, whatever its value.
  D3DXVECTOR3 p = Apply(context.WorldTransform(m), 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(p.x, 2.0f);
  EXPECT_FLOAT_EQ(p.y, 4.0f);
  // Camera on: the camera matrix, then the parallax.
  context.cameraOn = true;
  p = Apply(context.WorldTransform(m), 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(p.x, 103.0f);
  EXPECT_FLOAT_EQ(p.y, 6.0f);
  // Direct fit: the matrix as it is.
  context.fitMode = DS_RenderContext::kDirect;
  p = Apply(context.WorldTransform(m), 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.y, 2.0f);

  // World x view to screen x projection.
  context.fitMode = 1;
  context.FitCanvas({0.0f, 0.0f, 460.0f, 215.0f}, 1000.0f, 500.0f, 1);
  D3DXMATRIX wvp, expected, tmp;
  context.GetWorldViewProjection(&wvp, m);
  const D3DXMATRIX world = context.WorldTransform(m);
  D3DXMatrixMultiply(&tmp, &world, &context.viewToScreen);
  D3DXMatrixMultiply(&expected, &tmp, &context.projection);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(wvp.m[r][c], expected.m[r][c]);
}

struct SceneCase {
  int fitType;
  float b, c;
};

class SceneViewTest : public RenderContextTest, public testing::WithParamInterface<SceneCase> {};

// A 1000 x 500 picture in a 460 x 215 area: fitted at x 15..445, y 0..215.
TEST_P(SceneViewTest, FactorsByFitType) {
  const SceneCase& k = GetParam();
  DS_SceneView view;
  DS_ImageInfo image;
  image.width = 1000;
  image.height = 500;
  view.Update(460.0f, 215.0f, image, k.fitType, 1);
  EXPECT_EQ(view.fittedRect.left, 15);
  EXPECT_EQ(view.fittedRect.top, 0);
  EXPECT_EQ(view.fittedRect.right, 445);
  EXPECT_EQ(view.fittedRect.bottom, 215);
  EXPECT_FLOAT_EQ(view.imageScale, 500.0f / 215.0f);
  EXPECT_FLOAT_EQ(view.xRatio, 460.0f / 430.0f);
  EXPECT_FLOAT_EQ(view.yRatio, 1.0f);
  EXPECT_FLOAT_EQ(view.xFactor, 1.0f / k.b);
  EXPECT_FLOAT_EQ(view.yFactor, 1.0f / k.c);
  EXPECT_FLOAT_EQ(view.xOffset, (1.0f - k.b) * 0.5f * 1000.0f / k.b);
  EXPECT_FLOAT_EQ(view.yOffset, (1.0f - k.c) * 0.5f * 500.0f / k.c);
  // Image to view: image pixels onto the fitted rectangle.
  const D3DXVECTOR3 corner = Apply(view.imageToView, 1000.0f, 500.0f);
  EXPECT_NEAR(corner.x, 445.0f, 1e-3f);
  EXPECT_NEAR(corner.y, 215.0f, 1e-3f);
  // The fit zoom: translation by the offsets, then scaling by (B, C).
  const D3DXVECTOR3 zoomed = Apply(view.fitZoom, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(zoomed.x, view.xOffset * k.b);
  EXPECT_FLOAT_EQ(zoomed.y, view.yOffset * k.c);
}

INSTANTIATE_TEST_SUITE_P(Types, SceneViewTest,
                         testing::Values(SceneCase{0, 460.0f / 430.0f, 1.0f}, SceneCase{3, 460.0f / 430.0f, 1.0f},
                                         SceneCase{2, 460.0f / 430.0f, 460.0f / 430.0f},
                                         SceneCase{1, 1.0f, 1.0f}));

TEST_F(RenderContextTest, SceneViewInBackBufferPixels) {
  // Flag 0: the fitted rectangle in back-buffer pixels (an area of 230 x 107.5 units on 460 x 215).
  DS_SceneView view;
  DS_ImageInfo image;
  image.width = 200;
  image.height = 100;
  view.Update(230.0f, 107.5f, image, 0, 0);
  EXPECT_EQ(view.fittedRect.left, 15);
  EXPECT_EQ(view.fittedRect.right, 445);
  EXPECT_EQ(view.fittedRect.bottom, 215);
  EXPECT_FLOAT_EQ(view.xRatio, 460.0f / 430.0f);
  const D3DXVECTOR3 corner = Apply(view.imageToView, 200.0f, 100.0f);
  EXPECT_NEAR(corner.x, 222.5f, 1e-3f);  // in area units again
  EXPECT_NEAR(corner.y, 107.5f, 1e-3f);
}

TEST_F(RenderContextTest, MissingPictureFitsAsTheTargetSize) {
  QuadCorners quad;
  quad.SetBackBufferRect();
  const DS_ImageInfo none;
  context.FitView(quad, none, 0.0f, 0.0f, 1, 0);
  EXPECT_EQ(context.canvasWidth, 460.0f);
  EXPECT_EQ(context.canvasHeight, 215.0f);
  EXPECT_EQ(context.viewWidth, 460.0f);
  for (const D3DXMATRIX* m : {&context.viewToScreen, &context.screenToView, &context.projection,
                              &context.sceneView->imageToView, &context.sceneView->fitZoom})
    EXPECT_TRUE(Finite(*m));
  EXPECT_TRUE(std::isfinite(context.sceneView->xFactor));
  EXPECT_TRUE(std::isfinite(context.sceneView->xOffset));
  const D3DXVECTOR3 far = Apply(context.viewToScreen, 460.0f, 215.0f);
  EXPECT_NEAR(far.x, 460.0f, 1e-3f);
  EXPECT_NEAR(far.y, 215.0f, 1e-3f);
}

TEST_F(RenderContextTest, FitViewTakesTheQuadAsScreenAndThePictureAsCanvas) {
  QuadCorners quad;
  quad.SetBackBufferRect();
  DS_ImageInfo image;
  image.width = 1000;
  image.height = 500;
  context.FitView(quad, image, 800.0f, 400.0f, 1, 0);
  EXPECT_EQ(context.screenWidth, 460.0f);
  EXPECT_EQ(context.screenHeight, 215.0f);
  EXPECT_EQ(context.viewWidth, 800.0f);
  EXPECT_EQ(context.canvasWidth, 1000.0f);
  EXPECT_EQ(context.canvasHeight, 500.0f);
  // The viewport is the canvas: neither the camera's view nor the screen rectangle.
  EXPECT_EQ(context.Viewport().width, 1000.0f);
  EXPECT_EQ(context.Viewport().height, 500.0f);
  EXPECT_EQ(context.sceneView->imageWidth, 1000u);
  EXPECT_EQ(context.sceneView->fitType, 1);
}

}  // namespace
