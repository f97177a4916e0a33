#pragma once
// DS_RenderContext: the per-thread render context. It keeps how the canvas (the slide's background
// image, in its own pixel units) is fitted into the screen rectangle, the camera and parallax values,
// the four black bands that mask what lies outside the canvas, and the scene view. Content code reads
// the canvas size, camera offsets, scene view and fit mode, and sets its transforms through
// SetWorldTransform or GetWorldViewProjection.
#include <array>
#include <memory>

#include "core/transform_node.h"
#include "platform/math/d3dx_math.h"
#include "render/context_slots.h"
#include "render/draw_record.h"
#include "render/quad_corners.h"
#include "render/scene_view.h"

class DS_RenderContext {
 public:
  // Fit modes.
  static constexpr int kFitInside = 1;
  static constexpr int kFill = 2;
  static constexpr int kDirect = 3;  // the world matrix is used as it is; other values stretch

  // Every matrix the identity, every size 0, fit inside, camera off, no scene view (the creator makes
  // one and stores it).
  DS_RenderContext();
  DS_RenderContext(const DS_RenderContext&) = delete;
  DS_RenderContext& operator=(const DS_RenderContext&) = delete;

  // Fits the picture `image` shown as a view of `w` x `h` units into the rectangle of `quad`
  // (corner 0 x, corner 1 y, corner 3 x - corner 0 x, corner 2 y - corner 1 y), then updates the
  // scene view. A picture or a view with no size is fitted as if it were the current target's size,
  // so the matrices stay finite when a background could not be loaded.
  void FitView(const QuadCorners& quad, const DS_ImageInfo& image, float w, float h, int fit, int flag);
  // Places a view area of W x H units in `screen` by the fit mode and rebuilds the projection, the
  // view-to-screen matrices and the border bands.
  void FitCanvas(const RectF& screen, float viewW, float viewH, int fit);

  // World = M in the direct fit mode; otherwise M x (camera matrix when the camera is on, else the
  // scene matrix), then x the parallax matrix when the camera is on. Sets it as the device's world
  // transform.
  void SetWorldTransform(const D3DXMATRIX& m);
  void SetWorldTransform(const TransformNode& node) { SetWorldTransform(node.world); }
  // The world SetWorldTransform would set, x view to screen x projection.
  void GetWorldViewProjection(D3DXMATRIX* out, const D3DXMATRIX& m) const;
  D3DXMATRIX WorldTransform(const D3DXMATRIX& m) const;

  // Draws the border bands with their vertex colours (black once the renderer prepared them): those that
  // reach into the device's viewport (BandsOnScreen).
  void DrawBorderQuads();
  // Top, left, bottom, right: whether each band covers part of the device's viewport, through the scene,
  // view-to-screen and projection matrices. None does when the view fills the screen.
  std::array<bool, 4> BandsOnScreen() const;

  // The viewport is the canvas: the slide's background picture in its own pixels, the coordinate
  // space of every scene object, whatever part of it the camera shows (the view size) and wherever
  // it is fitted on the screen (the screen size). Everything sized or laid out "to the viewport"
  // (blur and glow targets, default positions and areas of new objects, screen rectangles, texture
  // coordinates projected onto the background) reads it here.
  struct Size {
    float width = 0.0f;
    float height = 0.0f;
  };
  Size Viewport() const { return {canvasWidth, canvasHeight}; }

  D3DXMATRIX projection;            // orthographic over the current target in pixels, y down
  D3DXMATRIX viewToScreen;          // view-area units onto the fitted screen rectangle; every draw's view
  D3DXMATRIX viewToScreenMirrored;  // the same scaling, with the rectangle origin's translation turned
  D3DXMATRIX screenToView;          // inverse of view to screen
  D3DXMATRIX sceneMatrix;           // world base while the camera is off
  D3DXMATRIX spareMatrix;
  D3DXMATRIX cameraMatrix;    // written by the camera every frame
  D3DXMATRIX parallaxMatrix;  // applied after the world while the camera is on
  float cameraOffsetX = 0.0f, cameraOffsetY = 0.0f, cameraOffsetZ = 0.0f;
  float viewWidth = 0.0f, viewHeight = 0.0f;
  float canvasWidth = 0.0f, canvasHeight = 0.0f;
  float screenWidth = 0.0f, screenHeight = 0.0f;
  float farCornerX = 0.0f, farCornerY = 0.0f;
  bool cameraOn = false;
  DrawRecord borders[4];  // top, left, bottom, right bands around the view area
  int fitMode = kFitInside;
  std::unique_ptr<DS_SceneView> sceneView;
};
