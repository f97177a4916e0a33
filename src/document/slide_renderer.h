#pragma once
// The slide renderer DS_2D_Light, base of the 2D lights. It owns the slide's background image (whose
// size in pixels is the canvas: the coordinate space of every object of the slide), the camera, a
// render-target set for off-screen passes and a stack of saved views. Every frame it draws the
// background, runs the per-object loop (Composite) that lets shader effects read the scene drawn so
// far, and offers the drawing services that content objects call with the renderer as their draw
// context.
//
// Layer passes: when objects of the slide need the scene drawn so far, the slide opens an off-screen
// pass (BeginRender) before the background is drawn. The canvas then maps directly onto the current
// target of the set, so the layer textures hold the whole canvas in canvas units. An object that
// samples the layer ends it (EndLayer): the last capture returns to the screen, earlier ones continue
// on the other target of the pair. Objects that paint over the layer drawn so far (QueryMode2) get
// the objects in front of them isolated on a cleared target (Composite).
//
// No object can spoil its slide: a capture hands the object the scene as its layer texture and a target
// to draw the result on, which the object is trusted to fill. The renderer keeps the target handed last,
// with the device's mark of what was drawn there and the view it was handed with, and holds the object's
// draws on it to the canvas (what would land in the letterbox bands around it neither shows nor counts); when
// the object's next capture or the end of its turn finds that nothing was drawn there since (no draw with
// colour writes on rasterised anything on the canvas, and nothing was copied there: a clear alone leaves it
// unwritten), the renderer draws the scene into it itself, unchanged, with that view (the object drew
// nothing). Captures an object announced (NeedsBackground) and did not take are ended for it in the same way
// once its turn is over, so the pass always returns to the screen with everything drawn so far.
//
// State flags: 1 a layer is open, 2 a capture was handed to the drawing object, 4 a blur surface is
// capturing, 8 premultiplied drawing pending, 0x10 draw premultiplied. With 1 or 2 the services that
// honour the flags replace the target (source one, destination zero); with 0x10 the source blend is
// one.
//
// Coverage: the player writes red, green and blue only, but a layer that isolates objects (flag 1) or
// that a drawing object was handed to draw into (flag 2) starts cleared to transparent black, and the
// object that paints over it reads its alpha as the objects' coverage. While such a layer is the bound
// target, alpha is written too, accumulated as coverage (source one, destination inverse source alpha)
// whatever blending the colours use; targets of the objects' own (glows, masks) drawn meanwhile are not
// touched by it.
//
// Record (the writer stores "DS_2D_Light" version 3), the part every light kind's record ends with:
//   v >= 2: background image link (path, i64 id); v >= 3: a "DSM_Camera" object record, read into a
//   camera whose settings the renderer's own camera then takes over.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/iof_item.h"
#include "core/media_callback.h"
#include "document/camera.h"
#include "document/doc_res_manager.h"
#include "document/file_link.h"
#include "document/scene_item.h"
#include "platform/device/vertex_formats.h"
#include "platform/effect/effect.h"
#include "render/draw_record.h"
#include "render/dynamic_mesh_chunk.h"
#include "render/mesh_node.h"
#include "render/quad_corners.h"
#include "render/render_target_set.h"
#include "render/scene_view.h"
#include "render/texture_repeat.h"

class DS_IOF_Archive;
// Drawables of later subsystems, drawn through the services of the same names.
class DS_MeshPartSet;
class DS_SpriteArrayObj;
class WrapDrawable;

class DS_ABRender : public DS_IOF_Item {};

class DS_2D_Light : public DS_ABRender {
 public:
  static constexpr int kLayerOpen = 0x1;
  static constexpr int kCaptureHanded = 0x2;
  static constexpr int kBlurCapturing = 0x4;
  static constexpr int kPremultiplyPending = 0x8;
  static constexpr int kPremultiplied = 0x10;

  // Background link "common_res.dll" image 5, a camera with its defaults, no buffers or textures.
  DS_2D_Light();
  DS_2D_Light(const DS_2D_Light&) = delete;
  DS_2D_Light& operator=(const DS_2D_Light&) = delete;
  ~DS_2D_Light() override;

  // --- Views ---
  // Saves the fit mode, the view quad and the lock, then shows the canvas in a w x h view, locked.
  virtual void PushView(uint32_t width, uint32_t height, int fitMode);
  // Restores what the last PushView saved; with nothing saved it leaves the view as it is.
  virtual void PopView();

  // --- Drawing services ---
  virtual void DrawIndexedMesh(DS_MeshNode& node, ID3DXEffect* effect);
  virtual void DrawMesh(DrawRecord& node, ID3DXEffect* effect);
  // DrawMesh's passes over `triangles` pre-transformed vertices (a triangle list) in place of the node's own
  // quad: the node's transforms set and the flag blending honoured as DrawMesh does them. For a pass held to
  // some rectangles of the target whose pixels read what the node's quad gives them there.
  void DrawMeshOver(DrawRecord& node, ID3DXEffect* effect, const ScreenTexturedVertex* vertices, UINT count);
  // The chunk's quads from `firstQuad`, `quadCount` of them, their picture in sampler 0 wrapping along the axes of
  // `repeat` (reading it clamped or as the effect says otherwise).
  virtual void DrawQuads(DynamicMeshChunk& chunk, ID3DXEffect* effect, int firstQuad, int quadCount,
                         TextureRepeat repeat = TextureRepeat::kNone);
  virtual void DrawIndexedColoredMesh(DynamicMeshChunk& chunk, ID3DXEffect* effect);
  // The piece at every node of the set's list (the node's world, culling counter-clockwise for nodes
  // whose flag is set, else clockwise); a piece with its alpha flag blended, then once more at every
  // node with the opposite culling, so that both faces show. Culling none and blending off after.
  // A piece without buffers draws nothing.
  virtual void DrawMeshPart(DS_MeshPartSet& parts);
  // The services of sprite arrays and wrapped drawables come with those kinds; the base draws nothing.
  // The sprites' batch with its image's current frame (texture x diffuse, no culling, blended; an
  // additive blend for blend mode 1 without a second texture), then the second texture over it.
  virtual void DrawSpriteArray(DS_SpriteArrayObj& sprites);
  // As DrawMeshPart with texture stage 0 modulating the texture by the diffuse colour.
  virtual void DrawMeshPartFixed(DS_MeshPartSet& parts);
  // Lets the drawable update itself with `value`, then draws its indexed grid with its texture and
  // sampler 0 repeating the texture (wrap addressing), blended, without culling or depth test.
  // Afterwards blending is off, stage 0's texture transform disabled and sampler 0 clamps.
  virtual void DrawWithWrap(WrapDrawable& drawable, float value);
  // Ends the layer for an object that samples the scene drawn so far; see the class comment. With keep
  // clear the new target starts with the scene behind the object (the parked picture when a layer is
  // open, else the whole scene drawn so far) and the object draws over it; with keep set it starts
  // cleared and the object replaces it, else the renderer gives the scene back.
  virtual void EndLayer(int& captures, bool keep);
  // EndLayer(captures, false) for an object whose next draw covers the whole canvas (GetMeshNode) with
  // opaque colours made from the layer texture: the scene is not copied onto the new target first, as that
  // draw would hide every pixel of it.
  void EndLayerForReplace(int& captures);
  // EndLayer(captures, true) for an object whose next draw covers the whole canvas (GetMeshNode) with colours
  // that replace the target's, blending off: inside the off-screen pass, where the canvas fills the new
  // target, that target is cleared only where the canvas may not reach (EndLayer clears it whole, and the
  // draw would cover the rest).
  void EndLayerToFill(int& captures);
  // For a draw that tests depth: binds a depth buffer of render target 0's own size (the layer
  // targets' while a pass is open, else one the renderer keeps for other targets, made again when
  // their size changes), each made on first use and released with the device objects. EndDepth puts
  // back the depth-stencil surface bound before. False when no depth buffer can be had.
  virtual bool BeginDepth();
  virtual void EndDepth();
  // The chunk's first primitiveCount primitives through every pass of `technique`. With `lit` (the chunk a
  // list of quads, two triangles each), the quads outside its runs are wholly transparent out of the effect
  // (alpha 0 at every pixel): a pass whose states make such a draw keep the target (ZeroAlphaKeepsTarget)
  // draws only the runs, in their order.
  virtual void DrawWithTechnique(DynamicMeshChunk& chunk, ID3DXEffect* effect, const char* technique,
                                 int primitiveCount, const QuadRuns* lit = nullptr);
  virtual void DrawNode(DrawRecord& node, ID3DXEffect* effect) { DrawMesh(node, effect); }
  virtual bool HasLayerTexture() { return true; }
  // The layer the object being drawn may sample: the scene drawn behind it.
  virtual TextureRef* GetLayerTexture() { return std::addressof(layerTexture); }
  // The quad that covers the canvas (the whole target in a pass).
  virtual DS_MeshNode& GetMeshNode() { return imageQuad; }
  virtual uint32_t GetTargetWidth() { return imageInfo.width; }
  virtual uint32_t GetTargetHeight() { return imageInfo.height; }

  // --- Life cycle and frame ---
  // Makes what the renderer draws with, all of it: the parts of PreparePart in order.
  void Prepare();
  // Makes part `part` of it (parts from 0, in order), false when there is no such part. Part 0 makes the
  // background quad, loads the background and prepares the border bands; a renderer that makes more (maps,
  // meshes, textures of its own) makes it in the parts after, each of a few tens of milliseconds at most, so that
  // a slide built behind the show makes one a frame.
  virtual bool PreparePart(int part);
  // Waits at most `limit` for work that part `part` needs and an earlier part started on another thread: true
  // once the part can be made without waiting. A build behind the show waits only within its frame's spare time
  // and comes back to the part in a later frame; Prepare waits in the part itself.
  virtual bool WaitForPart(int /*part*/, std::chrono::milliseconds /*limit*/) { return true; }
  // Notes (NotePictureAhead and its kin) the pictures the parts after the first ask for (a light's maps, bump
  // pictures, glyphs, backdrop), which the slide makes ahead of those parts; the slide's own picture is not one.
  virtual void NotePictures() const {}
  // Device states of the slide, the document's device objects, and the layer targets at the largest
  // multiple of the back buffer that the device accepts.
  virtual void OnResetDevice();
  // The device states of OnResetDevice alone (the background's sampling, blending and stages).
  void SetDrawStates();
  // Loads the background again (the document's image for the link may have been replaced), the sizes the same.
  void ReloadBackground();
  virtual void OnLostDevice();
  // The slide stopped showing: its layer targets and depth buffers go with their memory (the next start
  // of the slide makes the targets again, their storage waiting for the first pass). Views and states stay.
  void ReleaseTargets();
  virtual void DrawBorders(int);
  // Clears the current target to opaque black and draws the background over the canvas.
  virtual void Render(int);
  virtual void Advance(float t) { camera.Advance(t); }
  // Takes `quad` as the view quad unless the view is locked, fits the view and publishes the scene
  // fit of the current document.
  virtual DS_SceneFit& UpdateView(const QuadCorners& quad);
  virtual void ApplyCamera(int fitMode);
  virtual int Query29(int, int, int) { return 0; }
  virtual int Query30() { return 0; }
  virtual bool Query31() { return false; }
  virtual bool Query32() { return true; }
  virtual bool IsCameraEnabled() { return camera.enabled.value == 1; }
  // A pre-transformed coloured quad blended over the target (the cross-fade); nothing for null.
  virtual void BeginBlend(DrawRecord* quad);
  virtual void SetAlphaBlend(TexturedDrawRecord& quad);
  // Draws the objects from the last to the first; see the class comment.
  virtual void Composite(RenderObjectList& objects, int captures);
  virtual bool AppendScreenRect(ScreenRectList&) { return false; }
  // Opens the off-screen pass: the current target of the set, the canvas mapped directly onto it.
  virtual void BeginRender();
  // Continues on the other target of the pair (cleared when asked); the slot of its texture.
  virtual TextureRef* FlipTarget(bool clear);
  // Ends the off-screen pass (the restored target cleared to 0x00FFFFFF when asked) and restores the
  // view; the slot of the texture just rendered.
  virtual TextureRef* SelectTarget(bool clear);
  // Sets the camera's enabled flag and puts it at rest; true when it was enabled before.
  virtual bool EnableCamera(int flag);
  // True for light kinds that need the scene off screen every frame.
  virtual bool NeedsSceneCapture() { return false; }
  // Whether drawing a frame moves the renderer on (a light that steps its animation as it draws): such a slide
  // is not gone through ahead of its show (see DS_SlideShow_Light::RehearseNextSlide).
  virtual bool DrawingMovesItOn() const { return false; }
  // Reloads the background, sizes the camera's view from it and updates the view.
  virtual void UpdateCamera();
  // The background texture, with a reference of its own.
  virtual TextureRef GetTargetTexture() { return imageInfo.texture; }

  // The record body after the class name and version.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // True while an off-screen pass is open (BeginRender bound a target of the set).
  bool PassOpen() const { return passOpen_; }

  int flags = 0;
  DS_ImageFileLink imageLink{u"common_res.dll", 5};
  DSM_Camera camera;
  DS_MeshNode imageQuad;
  DS_ImageInfo imageInfo;
  TextureRef layerTexture;
  SurfaceRef screenDepth;  // BeginDepth's buffer for targets other than the layer targets
  SurfaceRef savedDepth;   // what BeginDepth replaced
  int fitMode = 1;
  RenderTargetSet targets;
  MediaCallbackSet callbacks;
  QuadCorners viewQuad;
  int viewLocked = 0;
  std::vector<int> lockStack;
  std::vector<int> fitStack;
  std::vector<QuadCorners> viewStack;

 protected:
  // Loads the background through the current document and writes the quad's positions.
  void LoadBackground();
  // View and projection of the render context on the device, and the world of `node`.
  void SetNodeTransforms(const TransformNode& node);
  // The source and destination blends that the state flags ask of the services that honour them.
  void ApplyFlagBlending();
  // Draws `draw` once per pass of `effect` (the flag blending applied in each pass when asked).
  void DrawPasses(ID3DXEffect* effect, bool honourFlags, const std::function<void()>& draw);
  // Draws the background quad with `texture` (position and one texture coordinate).
  void DrawImageQuad(IDirect3DTexture9* texture);
  // All three targets of the set exist.
  bool HasTargets() const;
  // DrawWithWrap's steps with sampler 0 set to `addressing` for the draw itself.
  void DrawWrapped(WrapDrawable& drawable, float value, DWORD addressing);
  // Where the canvas lies on a target: the background quad's world (no parallax: the canvas is not an object
  // at a depth), the view and projection, and the viewport.
  struct CanvasView {
    D3DXMATRIX world, view, projection;
    D3DVIEWPORT9 viewport{};
  };
  // The canvas as the render context and the device place it on the bound target now.
  CanvasView CurrentCanvasView() const;
  // The slide's own view of the canvas on the target bound now, whatever views an object pushed: the pass's
  // (the canvas over the whole layer target) while a pass is open, else the screen's, both as BeginRender
  // found and made them.
  const CanvasView& SlideCanvasView() const { return passOpen_ ? passView_ : screenView_; }
  // Remembers the render target that EndLayer has just handed over with `scene`, the picture that belongs
  // on it when the object draws nothing, and where the canvas lies on it.
  void RecordHandover(const TextureRef& scene);
  // When nothing was drawn onto the target handed last since it was handed, draws its scene into it
  // unchanged, as the canvas lay on it then; then forgets it.
  void SettleHandover();
  // Forgets the target handed last, and the hold of its draws to the canvas.
  void ForgetHandover();
  // `texture` over the whole canvas on the bound target, replacing what is there, the canvas placed as `view`
  // says.
  void CopyOverCanvas(IDirect3DTexture9* texture, const CanvasView& view);
  // Clears the bound target to `colour` where the canvas quad, drawn now, may not cover its pixels: the whole
  // target unless the quad maps onto the viewport as an upright rectangle, else the bands outside the pixels
  // it surely covers (one pixel in from its edges).
  void ClearOutsideCanvas(D3DCOLOR colour);
  // Makes the target bound now the device's coverage target while an off-screen layer of flag 1 or 2 is open,
  // none otherwise.
  void SyncLayerCoverage();

 private:
  // The target an object was handed last, the device's draw mark of it just after, its scene, and where the
  // canvas lay on it.
  struct Handover {
    SurfaceRef target;
    uint64_t mark = 0;
    TextureRef scene;
    CanvasView view;
  };

  bool passOpen_ = false;
  // The next EndLayer leaves out its copy of the scene (EndLayerForReplace).
  bool canvasReplaced_ = false;
  // The next EndLayer's new target in the pass is cleared only outside the canvas (EndLayerToFill).
  bool canvasFilled_ = false;
  // The layer texture is the picture parked behind an isolated layer (Composite), not the scene drawn so far.
  bool layerParked_ = false;
  Handover handover_;
  // Where BeginRender placed the canvas on the layer targets, and where it lay on the screen before.
  CanvasView passView_, screenView_;
  // The list Composite draws from, kept between frames so that a frame allocates none. A Composite
  // called from inside another (a container drawing its own objects) finds it taken and uses one of its
  // own.
  RenderObjectList drawScratch_;
};

// Registers the slide renderer in the light registry.
void RegisterSlideRendererClasses();

// True when a draw of alpha 0 leaves the target as it is under the device's states (colours blended by
// source alpha over the target, no depth or stencil written, no effect program set).
bool BlendKeepsTargetUnder(IDirect3DDevice9& device);
// True when pixels of alpha 0 out of the pixel stage leave the target as it is under the device's states,
// whatever their colour: blended with a source factor of source alpha and a destination factor of one or
// one minus source alpha, added or subtracted from the target, the alpha blended alike, no depth or stencil
// written.
bool ZeroAlphaKeepsTarget(IDirect3DDevice9& device);

// Draws the runs of `lit` (quads of six indices from the start of the bound index buffer) within the first
// `primitives` triangles of a triangle list over `vertices` vertices, one draw per run.
void DrawQuadRuns(IDirect3DDevice9& device, D3DPRIMITIVETYPE type, UINT vertices, UINT primitives,
                  const QuadRuns& lit);
