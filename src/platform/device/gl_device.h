// Internal: the OpenGL implementation of platform::Device.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/device/device.h"
#include "platform/device/fixed_function.h"
#include "platform/device/gl_context.h"
#include "platform/device/gl_objects.h"
#include "platform/device/gl_target_pool.h"
#include "platform/device/work_count.h"

namespace platform::gl {

class GlDevice;
class GlWarmUp;

// Seconds on the steady clock.
double SteadySeconds();
// The counts Device::NewDrawStates answers (GL thread).
Device::DrawStateStats& DrawStates();
// The counts DeviceWork answers (GL thread).
DeviceWorkCounts& WorkDone();

class GlProgram final : public ShaderProgram {
 public:
  GlProgram(GlDevice* device, uint32_t handle, bool fixedFunctionVertex);
  ~GlProgram() override;
  int UniformLocation(const char* name) const override;
  bool UsesFixedFunctionVertex() const override { return fixedFunctionVertex_; }
  // The device is going away first: delete the GL program now.
  void DropGl();

  // Locations of the uniforms the device sets (-1 when the program has none of them).
  struct Locations {
    int halfPixel = -1, worldViewProj = -1, viewportRect = -1, vertexFlags = -1, texIndex = -1;
    int material = -1, materialSource = -1, ambient = -1;
    int textureFactor = -1, stageConstant = -1, alphaTest = -1;
    int worldView = -1, view = -1, texMode = -1, texMatrix = -1;
    int lightOn = -1, lightDir = -1, lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, power = -1;
    int bumpEnv = -1, bumpLuminance = -1, clipPlane = -1;
  } loc;
  // Serial numbers of the values last uploaded, per uniform group (see GlDevice::Serials).
  uint64_t halfPixelSerial = 0, transformSerial = 0, vertexSerial = 0, pixelSerial = 0, alphaSerial = 0;
  // The stages' text as linked, and the units of the sampler uniforms (read at the first draw made ahead): what
  // the warming worker links its own copy from.
  std::shared_ptr<const std::string> vertexSource, pixelSource;
  std::shared_ptr<const std::vector<std::pair<std::string, int32_t>>> samplerUnits;
  // The texture units the program samples, bit per unit (read with samplerUnits).
  uint32_t sampledUnits = 0;
  // With the device's vertex stage: the variant it was linked with, the inputs its pixel stage declares and the
  // stages whose coordinates those read.
  uint32_t vertexVariant = 0;
  uint32_t stagesRead = 0;
  PixelInputs pixelInputs;
  // A program made by CreateShaderProgram with the device's vertex stage: its copies linked with the other vertex
  // variants its draws needed (see GlDevice::VariantFor). Each copy takes the caller's uniform values from
  // this program before it draws: `fromPrimary` lists them (the locations here and in the copy, the GL type).
  struct UniformCopy {
    int from = -1, to = -1;
    uint32_t type = 0;
  };
  std::vector<std::unique_ptr<GlProgram>> variants;
  std::vector<UniformCopy> fromPrimary;

 private:
  GlDevice* device_;
  bool fixedFunctionVertex_;
};

// The stream ring's first and largest sizes.
inline constexpr uint32_t kStreamRingStart = 1u << 20;
inline constexpr uint32_t kStreamRingMax = 8u << 20;

// Persistently mapped ring of vertex and index memory for the user-pointer draws. It starts small and moves to a
// buffer twice the size, up to its largest, when a block does not fit in a segment or the next segment is still
// being read: a show that streams little never pays for zeroing and mapping the largest ring.
class StreamRing {
 public:
  void Create(uint32_t size, uint32_t maxSize);
  void Destroy();
  // Copies `size` bytes into the ring (aligned to `alignment`); returns the offset. 0xFFFFFFFF when the data does
  // not fit in one segment of the largest ring.
  uint32_t Push(const void* data, uint32_t size, uint32_t alignment);
  // Copies two blocks into one stretch of a segment (the second aligned to `secondAlignment` after the first), so
  // that one draw reading both never spans a segment the ring may fence before the draw. Returns the offset of
  // the first block and sets `secondOffset`; 0xFFFFFFFF when they do not fit in one segment.
  uint32_t PushPair(const void* first, uint32_t firstSize, uint32_t firstAlignment, const void* second,
                    uint32_t secondSize, uint32_t secondAlignment, uint32_t* secondOffset);
  uint32_t buffer() const { return buffer_; }
  uint32_t size() const { return size_; }
  // True once after the ring has moved to a new buffer: bindings of the old one (whose name GL may hand out
  // again) must be made anew.
  bool TakeMoved() { return std::exchange(moved_, false); }

 private:
  static constexpr uint32_t kSegments = 4;
  uint32_t buffer_ = 0;
  uint8_t* mapped_ = nullptr;
  uint32_t size_ = 0;
  uint32_t maxSize_ = 0;
  uint32_t head_ = 0;
  uint32_t segment_ = 0;
  bool moved_ = false;
  void* fences_[kSegments] = {};

  // Room for `size` bytes aligned to `alignment`, moving to the next segment when this one is full; 0xFFFFFFFF
  // when `size` exceeds a segment of the largest ring.
  uint32_t Allocate(uint32_t size, uint32_t alignment);
  // Moves to a buffer at least twice as large whose segments hold `size` bytes; false at the largest size.
  bool Grow(uint32_t size);
};

class GlDevice final : public Device {
 public:
  GlDevice(GlContext& context);
  ~GlDevice() override;
  bool Init(const D3DPRESENT_PARAMETERS& params, const DeviceOptions& options, std::string* error);

  // --- Device ---
  HRESULT TestCooperativeLevel() override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  void NotifyLost() override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  const D3DPRESENT_PARAMETERS& PresentParameters() const override { return params_; }
  RenderTargetLimit renderTargetLimit() const override { return targetLimit_; }
  DeviceMemory MemoryInUse() const override;

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        Texture** texture, void* sharedHandle) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, VertexBuffer** buffer,
                             void* sharedHandle) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IndexBuffer** buffer,
                            void* sharedHandle) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                             DWORD multiSampleQuality, BOOL lockable, Surface** surface,
                             void* sharedHandle) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD multiSampleQuality, BOOL discard, Surface** surface,
                                    void* sharedHandle) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, Surface** surface,
                                      void* sharedHandle) override;

  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, Surface** surface) override;
  HRESULT SetRenderTarget(DWORD index, Surface* surface) override;
  HRESULT GetRenderTarget(DWORD index, Surface** surface) override;
  HRESULT SetDepthStencilSurface(Surface* surface) override;
  HRESULT GetDepthStencilSurface(Surface** surface) override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT StretchRect(Surface* source, const RECT* sourceRect, Surface* dest, const RECT* destRect,
                      D3DTEXTUREFILTERTYPE filter) override;
  HRESULT GetRenderTargetData(Surface* renderTarget, Surface* destSurface) override;
  HRESULT ColorFill(Surface* surface, const RECT* rect, D3DCOLOR color) override;

  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetTexture(DWORD sampler, BaseTexture* texture) override;
  HRESULT GetTexture(DWORD sampler, BaseTexture** texture) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetClipPlane(DWORD index, const float* plane) override;
  HRESULT GetClipPlane(DWORD index, float* plane) override;

  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT SetStreamSource(UINT stream, VertexBuffer* buffer, UINT offsetInBytes, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, VertexBuffer** buffer, UINT* offsetInBytes, UINT* stride) override;
  HRESULT SetIndices(IndexBuffer* buffer) override;
  HRESULT GetIndices(IndexBuffer** buffer) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                          UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                 const void* indexData, D3DFORMAT indexFormat, const void* vertexData,
                                 UINT stride) override;

  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, void* destWindow,
                  const void* dirtyRegion) override;

  std::unique_ptr<ShaderProgram> CreateShaderProgram(const std::string& vertexGlsl, const std::string& pixelGlsl,
                                                     std::string* errors) override;
  void SetShaderProgram(ShaderProgram* program) override;
  ShaderProgram* GetShaderProgram() const override { return program_; }

  // The device's warm-up service (see warm_up.h).
  GlWarmUp& WarmUp() { return *warmUp_; }

  // --- Used by the device's objects ---
  void Track(DeviceObjectBase* object) { objects_.insert(object); }
  void Untrack(DeviceObjectBase* object) { objects_.erase(object); }
  void TrackProgram(GlProgram* program) { programs_.insert(program); }
  void UntrackProgram(GlProgram* program);
  // A GL texture is about to be deleted: forget framebuffers and bindings that use it.
  void ForgetTexture(uint32_t glName);
  // A GL buffer is about to be deleted: forget vertex-array bindings that use it.
  void ForgetBuffer(uint32_t glName);
  // A surface is going (or losing its GL side): the open run of draws ends if it is one of its targets, and it
  // stops being the coverage target.
  void ForgetSurface(GlSurface* surface);
  // Ends the open run of draws when `surface` is one of its targets, so that its query can be read.
  void EndDrawRunOf(const GlSurface* surface);
  // While `target` is render target 0, draws write its alpha as coverage (see SetAlphaCoverageTarget); null: none.
  void SetCoverageTarget(GlSurface* target) { coverageTarget_ = target; }
  // While `target` is render target 0, draws are held to `rect` (see SetDrawClip); a null `rect` ends the hold of
  // `target`, when it is the target held.
  void SetDrawClip(GlSurface* target, const RECT* rect);
  uint32_t maxTextureSize() const { return maxTextureSize_; }
  // The storage of render-target textures let go, for the next target of the same shape (see gl_target_pool.h).
  TargetStoragePool& TargetStorage() { return targetStorage_; }
  // The storage of large managed textures let go, for the next picture of the same shape: a show of photographs
  // lets go of one slide's picture as it makes the next one's, mostly of one size, and making the storage of a
  // 4096 x 4096 picture anew took a software rasteriser 0.5-0.7 s of one frame on a virtual machine (every page
  // faulted in and cleared), against a clear of pages already held.
  TargetStoragePool& PictureStorage() { return pictureStorage_; }
  // What PictureStorage keeps at most: the storage of one picture of 4096 x 4096 with its levels, or of two of one
  // level in two shapes (one spare a shape: a show that alternates two shapes reuses both, and a show of one shape
  // keeps one spare, whatever it showed before); and the least a texture's storage takes for it to be kept (a
  // smaller one is made anew in a few milliseconds).
  static constexpr uint64_t kSparePictureBytes = uint64_t{128} << 20;
  static constexpr uint64_t kMinSparePictureBytes = uint64_t{4} << 20;

 private:
  struct Fbo {
    uint32_t name = 0;
    uint32_t color[4] = {};
    uint32_t colorLevel[4] = {};
    uint32_t depth = 0;
    bool depthHasStencil = false;
  };
  struct Vao {
    uint32_t name = 0;
    uint32_t vertexSize = 0;
    uint32_t buffer = 0;
    uint32_t offset = 0;
    uint32_t stride = 0;
    uint32_t elementBuffer = 0;
    bool streaming = false;  // see BindVertexBuffer
  };
  struct SamplerKey {
    uint32_t modes = 0;  // address u, v, w, filters, anisotropy, max mip level
    uint32_t border = 0;
    uint32_t lodBias = 0;
    bool operator==(const SamplerKey&) const = default;
  };
  // What a software driver compiles a draw's code for: the program, the vertex layout, blending, the colour
  // mask, the targets' formats, the depth and stencil tests, culling, clip distances, and per unit the program
  // samples the texture's format, kind and shape and the sampler's modes. A draw whose key the device has not
  // drawn before is where the driver compiles (see DrawStateStats).
  struct DrawStateKey {
    static constexpr size_t kWords = 32 + 3 * kD3DSamplerCount;
    uint32_t words[kWords] = {};
    bool operator==(const DrawStateKey&) const = default;
  };
  struct DrawStateKeyHash {
    size_t operator()(const DrawStateKey& k) const {
      uint64_t h = 0xCBF29CE484222325ull;
      for (uint32_t w : k.words) h = (h ^ w) * 0x100000001B3ull;
      return static_cast<size_t>(h);
    }
  };
  // Every Direct3D state of the device, with references to what it binds.
  struct StateCopy {
    DWORD renderStates[kD3DRenderStateCount] = {};
    DWORD stageStates[kD3DTextureStageCount][kD3DTextureStageStateCount] = {};
    DWORD samplerStates[kD3DSamplerCount][kD3DSamplerStateCount] = {};
    D3DMATRIX world{}, view{}, projection{};
    D3DMATRIX textureTransforms[kD3DTextureStageCount] = {};
    D3DMATERIAL9 material{};
    D3DLIGHT9 lights[8] = {};
    bool lightEnabled[8] = {};
    float clipPlanes[6][4] = {};
    D3DVIEWPORT9 viewport{};
    RECT scissorRect{};
    ComPtr<GlSurface> renderTargets[4];
    ComPtr<GlSurface> depthStencil;
    ComPtr<GlTexture> textures[kD3DSamplerCount];
    DWORD fvf = 0;
    ComPtr<GlVertexBuffer> stream;
    uint32_t streamOffset = 0, streamStride = 0;
    ComPtr<GlIndexBuffer> indices;
    GlProgram* program = nullptr;
  };
  struct SamplerKeyHash {
    size_t operator()(const SamplerKey& k) const {
      return (size_t{k.modes} * 0x9E3779B97F4A7C15ull) ^ (size_t{k.border} << 7) ^ k.lodBias;
    }
  };
  // What GL currently has, so that only changes reach it.
  struct GlShadow {
    uint32_t framebuffer = 0xFFFFFFFF;
    uint32_t program = 0xFFFFFFFF;
    uint32_t vao = 0xFFFFFFFF;
    int viewport[4] = {-1, -1, -1, -1};
    float depthRange[2] = {-1.f, -1.f};
    bool scissorTest = false;
    int scissor[4] = {-1, -1, -1, -1};
    bool blend = false;
    uint32_t blendFunc[4] = {};
    uint32_t blendEquation[2] = {};
    DWORD blendColor = 0;
    uint8_t colorMask[4] = {0xF, 0xF, 0xF, 0xF};
    bool depthTest = false;
    uint32_t depthFunc = 0;
    bool depthMask = true;
    bool stencilTest = false;
    uint32_t stencilFunc[2][3] = {};  // per face: func, ref, mask
    uint32_t stencilOp[2][3] = {};
    uint32_t stencilWriteMask = 0xFFFFFFFF;
    bool cull = false;
    uint32_t cullFace = 0;
    uint32_t polygonMode = 0;
    bool polygonOffset = false;
    float polygonOffsetValues[2] = {0.f, 0.f};
    uint32_t textures[kD3DSamplerCount] = {};
    uint32_t samplers[kD3DSamplerCount] = {};
    uint32_t clipDistances = 0;  // GL_CLIP_DISTANCEi enabled, bit i
  };
  enum DirtyBit : uint32_t {
    kDirtyFramebuffer = 1u << 0,
    kDirtyViewport = 1u << 1,
    kDirtyScissor = 1u << 2,
    kDirtyBlend = 1u << 3,
    kDirtyDepth = 1u << 4,
    kDirtyStencil = 1u << 5,
    kDirtyRaster = 1u << 6,
    kDirtyColorMask = 1u << 7,
    kDirtyPixelKey = 1u << 8,
    kDirtyAll = 0x1FF,
  };
  // Monotonic serials per uniform group: a program whose stored serial differs uploads the group again.
  struct Serials {
    uint64_t halfPixel = 1, transform = 1, vertex = 1, pixel = 1, alpha = 1;
    uint64_t next = 2;
    void Bump(uint64_t& s) { s = next++; }
  };

  void CreateSwapChainSurfaces();
  void ResetStates();
  // Every state to be sent to GL again at the next draw, and the serials of what the programs read bumped.
  void MarkEveryStateChanged();
  void ReleaseStateReferences();
  bool IsValidTarget(uint32_t width, uint32_t height, const RECT& rect) const;
  // Whether the render-target limit lets a target of width x height be made.
  bool TargetFits(uint32_t width, uint32_t height) const;
  void TargetSize(uint32_t* width, uint32_t* height) const;
  void ResetViewportToTarget();

  // Draw-time application.
  bool PrepareDraw(DWORD fvf);
  // The draw about to be made goes into the open run of draws when its colour targets open to writes are the
  // run's, else into a new run (none when no target takes colour); each such target counts a write.
  void NoteDrawRun();
  void EndDrawRun();
  // Whether a draw now writes colour to a target (a frame's draw then counts in a run's occlusion query).
  bool WritesColour() const;
  // With the coverage target bound: the caller's alpha states are kept in `caller` and the coverage states put in
  // their place (true); RestoreCoverageStates puts the caller's back.
  bool OverrideCoverageStates(DWORD* caller);
  void RestoreCoverageStates(const DWORD* caller);
  void ApplyFramebuffer();
  void ApplyViewport();
  void ApplyScissor();
  void ApplyBlend();
  void ApplyDepth();
  void ApplyStencil();
  void ApplyRaster();
  void ApplyColorMask();
  GlProgram* SelectProgram(DWORD fvf);
  // The copy of `program` (made by CreateShaderProgram) whose vertex stage is the variant a draw of `fvf` vertices
  // needs now, linked at its first use, with the caller's uniform values copied into it; `program` itself when it
  // brings its own vertex stage or was linked with that variant.
  GlProgram* VariantFor(GlProgram* program, DWORD fvf);
  void ApplyUniforms(GlProgram* program, DWORD fvf);
  // Uniform groups of the fixed-function extras, uploaded only to programs that declare them.
  void ApplyCameraUniforms(GlProgram* program);
  void ApplyTexGenAndLightUniforms(GlProgram* program);
  void ApplyBumpUniforms(GlProgram* program);
  void ApplyClipPlaneUniforms(GlProgram* program);
  // Enables the GL clip distances of the planes that clip `program`'s draws of `fvf` vertices.
  void ApplyClipDistances(const GlProgram* program, DWORD fvf);
  void ApplyTextures();
  Vao& VaoFor(DWORD fvf);
  void BindVertexBuffer(Vao& vao, uint32_t buffer, uint32_t offset, uint32_t stride);
  void BindElementBuffer(Vao& vao, uint32_t buffer);
  uint32_t SamplerFor(uint32_t unit);
  // The units `program`'s sampler uniforms name (read once per program).
  const std::vector<std::pair<std::string, int32_t>>& SamplerUnits(GlProgram* program);
  // The key of a draw of `fvf` vertices with `program` and the states applied now.
  // With no program (a fixed-function one not linked yet), `pseudoProgram` stands in for its name.
  // `counted`: whether the draw counts in an occlusion query (a software driver compiles other code for it then).
  void MakeDrawStateKey(GlProgram* program, DWORD fvf, bool counted, DrawStateKey* key,
                        uint32_t pseudoProgram = 0);
  // Copies the device's states to `copy`, or puts them back from it (everything marked for applying anew).
  void SaveStates(StateCopy* copy) const;
  void RestoreStates(const StateCopy& copy);
  // The regions a clear with these rectangles covers: the viewport, within the scissor rectangle when scissoring
  // is on, then each rectangle given; the empty ones left out.
  void ClearRegions(DWORD count, const D3DRECT* rects, std::vector<RECT>* regions) const;
  // A clear of a region short of the whole target is made by the driver with a draw, whose code it compiles the
  // first time for the formats of what it clears (whatever the region or the targets' sizes): their key.
  uint64_t PartialClearKey(DWORD flags) const;
  // The fixed-function program for the stage states set now, and its key.
  PixelStageKey FixedProgramKey(DWORD fvf) const;
  // Counts a draw whose key is new and the time its GL call took (from `start`, seconds on the steady clock).
  void NoteNewDrawState(double start);
  // With TESSAROLL_DRAW_STATE_LOG set: prints what a new draw state drew with and its time (see the definition).
  void LogNewDrawState(const GlProgram& program, double seconds, const char* folder) const;
  const float* WorldViewProj();

  // GL state through the shadow.
  void GlBindFramebuffer(uint32_t name);
  void GlScissor(bool enabled, const RECT& rect);
  void GlColorMaskAll(uint8_t mask);
  void GlDepthMask(bool enabled);
  void GlStencilWriteMask(uint32_t mask);
  void GlUseProgram(uint32_t name);
  uint32_t FramebufferFor(const GpuImage* colors, uint32_t colorCount, const GpuImage* depth);
  HRESULT ClearImage(const GpuImage& image, const RECT* rect, D3DCOLOR color);

  std::unique_ptr<GlProgram> LinkProgram(const std::string& vertex, const std::string& pixel, bool ffVertex,
                                         std::string* errors);
  void InitProgram(GlProgram& program);

  GlContext& context_;
  D3DPRESENT_PARAMETERS params_{};
  bool lost_ = false;
  bool inScene_ = false;
  uint32_t maxTextureSize_ = 0;  // GL's: render targets and surfaces
  uint32_t textureSide_ = 0;     // what the caps report: every other texture
  D3DCAPS9 caps_{};
  RenderTargetLimit targetLimit_ = RenderTargetLimit::kNone;

  std::unordered_set<DeviceObjectBase*> objects_;
  std::unordered_set<GlProgram*> programs_;
  ComPtr<GlSurface> backBuffer_;
  ComPtr<GlSurface> autoDepthStencil_;

  // Direct3D state.
  DWORD renderStates_[kD3DRenderStateCount] = {};
  DWORD stageStates_[kD3DTextureStageCount][kD3DTextureStageStateCount] = {};
  DWORD samplerStates_[kD3DSamplerCount][kD3DSamplerStateCount] = {};
  D3DMATRIX world_{}, view_{}, projection_{};
  D3DMATRIX textureTransforms_[kD3DTextureStageCount] = {};
  D3DMATERIAL9 material_{};
  static constexpr uint32_t kLightCount = 8;
  D3DLIGHT9 lights_[kLightCount] = {};
  bool lightEnabled_[kLightCount] = {};
  static constexpr uint32_t kClipPlaneCount = 6;
  float clipPlanes_[kClipPlaneCount][4] = {};
  D3DVIEWPORT9 viewport_{};
  RECT scissorRect_{};
  ComPtr<GlSurface> renderTargets_[4];
  ComPtr<GlSurface> depthStencil_;
  ComPtr<GlTexture> textures_[kD3DSamplerCount];
  DWORD fvf_ = 0;
  ComPtr<GlVertexBuffer> stream_;
  uint32_t streamOffset_ = 0;
  uint32_t streamStride_ = 0;
  ComPtr<GlIndexBuffer> indices_;
  GlProgram* program_ = nullptr;

  // Change tracking.
  uint32_t dirty_ = kDirtyAll;
  uint32_t dirtyTextures_ = 0xFFFF;
  uint32_t dirtySamplers_ = 0xFFFF;
  Serials serials_;
  float worldViewProj_[16] = {};
  uint64_t worldViewProjSerial_ = 0;

  // GL objects and caches.
  GlShadow gl_;
  uint32_t blackTexture_ = 0;
  StreamRing ring_;
  std::vector<Fbo> fbos_;
  std::unordered_map<DWORD, Vao> vaos_;
  std::unordered_map<SamplerKey, uint32_t, SamplerKeyHash> samplers_;
  // Draw keys drawn so far; the draw under way has a new one when newDrawStateStart_ is not negative.
  std::unordered_set<DrawStateKey, DrawStateKeyHash> drawStates_;
  DrawStateKey drawKey_;
  double newDrawStateStart_ = -1.0;
  GlProgram* newDrawStateProgram_ = nullptr;  // the program of that draw
  // The keys of the clears of regions short of their targets made so far (see PartialClearKey).
  std::unordered_set<uint64_t> partialClears_;
  std::vector<RECT> clearRegions_;  // Clear's own, kept to spare an allocation a call
  std::unordered_map<PixelStageKey, std::unique_ptr<GlProgram>, PixelStageKeyHash> fixedPrograms_;
  PixelStageKey pixelKey_;
  GlProgram* fixedProgram_ = nullptr;
  bool fixedSpecular_ = false;  // whether fixedProgram_ adds the specular colour

  // The open run of draws and the colour targets it spans; frames presented so far; the coverage target.
  std::shared_ptr<DrawQuery> drawRun_;
  const GlSurface* drawRunTargets_[4] = {};
  // The query a draw made ahead (a noted set of states drawn) counts in, open for that draw alone.
  std::unique_ptr<DrawQuery> aheadQuery_;
  uint64_t frameSerial_ = 0;
  GlSurface* coverageTarget_ = nullptr;
  // The target whose draws are held to clipRect_, within the caller's scissor rectangle.
  GlSurface* clipTarget_ = nullptr;
  RECT clipRect_{};
  // The drawable size at which both of the window's buffers were last given a frame (see Present).
  uint32_t windowBuffersWidth_ = 0, windowBuffersHeight_ = 0;

  // Spare storage holds as many bytes as kSpareTargetScreens targets of the back buffer's size: a slide's layers
  // and the first of the next slide's.
  static constexpr uint32_t kSpareTargetScreens = 4;
  TargetStoragePool targetStorage_;
  TargetStoragePool pictureStorage_{kSparePictureLabel, true};

  // The warm-up service, which reaches into the device for what it notes, puts back and copies.
  friend class GlWarmUp;
  std::unique_ptr<GlWarmUp> warmUp_;
};

}  // namespace platform::gl
