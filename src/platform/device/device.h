// A device with Direct3D 9's interface and behaviour, drawing with OpenGL 4.5 core.
//
// Conventions kept from Direct3D 9 so that callers' arithmetic carries over unchanged:
// - render targets and the window have their origin at the top left; texture row 0 is the top row;
// - clip-space depth runs 0..1; matrices are row-major and multiply row vectors (p' = p * M);
// - pixel centres sit at integer coordinates: a pre-transformed (XYZRHW) vertex at (x, y) addresses the centre of
//   pixel (x, y), and a quad from (-0.5, -0.5) to (w - 0.5, h - 0.5) covers exactly w x h pixels;
// - vertex colours are 32-bit ARGB (D3DCOLOR);
// - setting render target 0 resets the viewport (and scissor rectangle) to the whole target;
// - Clear ignores the colour-write mask, the depth-write state and blending; it honours the viewport and, when
//   enabled, the scissor rectangle.
// States are cached: the setters only record, and draws apply what changed.
// The work done ahead of the frames that need it (translations, links and first draws made later, draws on a
// worker's context, draw states noted ahead) is the device's warm-up service, handed out beside this interface
// (platform/device/warm_up.h).
//
// Device loss: the host (the frame loop) calls NotifyLost on resize, full-screen changes or a forced loss. From
// then on draws do nothing, Present returns D3DERR_DEVICELOST and TestCooperativeLevel D3DERR_DEVICENOTRESET,
// until Reset succeeds. Reset fails with D3DERR_INVALIDCALL (and a line on stderr naming what is still alive)
// while any DEFAULT-pool resource exists or a reference to the back buffer or automatic depth-stencil surface is
// still held; the device then stays lost. A successful Reset restores every state to its default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/device/com.h"
#include "platform/device/d3d9_types.h"
#include "platform/device/resources.h"
#include "platform/device/shader_program.h"

namespace platform {

class GlContext;

// GL objects alive at one moment, by kind: what leak checks compare.
struct GlObjectCounts {
  int64_t textures = 0, buffers = 0, framebuffers = 0, renderbuffers = 0, samplers = 0, vertexArrays = 0;
  int64_t programs = 0, shaders = 0, syncs = 0;
  bool operator==(const GlObjectCounts&) const = default;
};

// The memory a device's objects hold at one moment: GL storage by what it serves, the CPU copies the device
// keeps beside it, and the programs linked. On a software rasteriser GL storage is the process's own memory.
struct DeviceMemory {
  uint64_t targetBytes = 0;        // render targets and depth-stencil surfaces (textures or not), the back buffer
  uint64_t spareTargetBytes = 0;   // storage of render-target textures let go, kept for the next of the same shape
  int64_t spareTargets = 0;        // the GL textures that storage is
  uint64_t sparePictureBytes = 0;  // storage of large managed textures let go, kept for the next of the same shape
  int64_t sparePictures = 0;       // the GL textures that storage is
  uint64_t textureBytes = 0;       // every other texture
  uint64_t bufferBytes = 0;        // vertex and index buffers and the device's own stream ring
  uint64_t cpuBytes = 0;           // system-memory surfaces and textures, managed buffers' copies, locks' staging
  int64_t programs = 0;            // GL programs linked, the device's fixed-function ones included
};

// How large the device lets render targets be. The device stands in for the graphics card and reports what
// the card can fill: a software rasteriser fills a target of three times the back buffer's size at a fraction
// of the frame rate a target of the back buffer's size allows, so there it makes none larger than the back
// buffer, and callers that try large targets first (the slide renderer's 3x, 2x, 1x) get the back buffer's
// size.
enum class RenderTargetLimit {
  kAuto,        // kBackBuffer when GL's renderer is a software rasteriser, else kNone
  kNone,        // any size a texture may have (a graphics card)
  kBackBuffer,  // each side no longer than the back buffer's, or than kSmallTargetSide where that is longer
};

// How large the device lets any texture be, the maximum its caps report (MaxTextureWidth, MaxTextureHeight). On
// a software rasteriser the render targets are the back buffer's size, so texels beyond kSoftwareTextureSide
// add nothing to a frame short of a large camera zoom, while each costs memory and upload time: there the
// device reports that side, as many cards did; the texture loader makes its textures fit.
enum class TextureSizeLimit {
  kAuto,      // kSoftware when GL's renderer is a software rasteriser, else kNone
  kNone,      // GL's own maximum (a graphics card)
  kSoftware,  // each side no longer than kSoftwareTextureSide (nor than GL's maximum)
};

// Whether draws made ahead (WarmUpService::HandDrawAhead) go to a worker drawing on a context of its own, where
// the windowing side can make one. The worker's draw spares the device's own only through the driver's shader
// cache on disk, so where the environment turns Mesa's off (MESA_SHADER_CACHE_DISABLE, or its older name
// MESA_GLSL_CACHE_DISABLE, true) it would only delay the device's draws.
enum class DrawAheadWorkerUse {
  kAuto,  // kOn unless the environment turns the driver's shader cache off
  kOn,
  kOff,
};

// The parts of the warm-up service (warm_up.h) besides the draw-ahead worker, each on unless turned off: a
// benchmark turns one off to measure what it spares the frames.
struct WarmUpParts {
  bool translationWorker = true;  // effect sources translated ahead on a thread of the service's
  bool laterFirstDraws = true;  // programs of slides built behind the show linked and first-drawn a step at a time
  bool pictureStorage = true;   // large pictures' storage made on a thread of the service's (a software rasteriser)
};

struct DeviceOptions {
  RenderTargetLimit renderTargets = RenderTargetLimit::kAuto;
  TextureSizeLimit textures = TextureSizeLimit::kAuto;
  DrawAheadWorkerUse drawAheadWorker = DrawAheadWorkerUse::kAuto;
  WarmUpParts warmUp;
};

class Device {
 public:
  // Under RenderTargetLimit::kBackBuffer a render target may still be this long on each side, so that the
  // small fixed-size targets (glow and per-picture targets of 512 x 512) are made in a small window too.
  static constexpr uint32_t kSmallTargetSide = 512;
  // The longest texture side under TextureSizeLimit::kSoftware.
  static constexpr uint32_t kSoftwareTextureSide = 4096;

  // Makes a device drawing into `context`'s default framebuffer, with a back buffer of the parameters' size (0
  // takes the drawable's size) and, when asked, an automatic depth-stencil surface. The context must be current.
  // Returns nullptr and fills `error` when the context lacks what the device needs.
  static std::unique_ptr<Device> Create(GlContext& context, const D3DPRESENT_PARAMETERS& params,
                                        std::string* error, const DeviceOptions& options = {});
  // Whether GL's renderer string names a software rasteriser (llvmpipe, softpipe, SwiftShader, the classic
  // software rasteriser, lavapipe under zink).
  static bool IsSoftwareRasteriser(std::string_view renderer);
  virtual ~Device() = default;

  // What a device made on the current context can do (the context must be current).
  static void QueryCaps(D3DCAPS9* caps);
  // Whether `format` can serve as `type` with `usage` (D3DUSAGE_RENDERTARGET, D3DUSAGE_DEPTHSTENCIL or 0):
  // D3D_OK, or D3DERR_NOTAVAILABLE. The adapter arguments are accepted as Direct3D takes them and not used.
  static HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                                   D3DRESOURCETYPE type, D3DFORMAT format);
  // The GL objects that the devices of this process hold now (every device, and what outlived one).
  static GlObjectCounts LiveGlObjects();
  // Draws of this process's devices with a set of states (program, vertex layout, blending, colour mask, target
  // formats, depth and stencil tests, textures' formats and shapes, samplers, whether an occlusion query counts
  // the draw) no draw of the device had before: where a software GL driver compiles code. `seconds` is the time
  // their GL calls took, `fixedFunction` the count of them that drew with one of the device's fixed-function
  // programs.
  struct DrawStateStats {
    uint64_t count = 0, fixedFunction = 0;
    double seconds = 0.0;
  };
  static DrawStateStats NewDrawStates();

  // --- Life cycle ---
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
  // Marks the device lost (the host saw a resize, a full-screen change, or a test asked for it).
  virtual void NotifyLost() = 0;
  // What this device can do: QueryCaps's answer, with the texture side its TextureSizeLimit allows. Textures
  // longer on a side are refused with D3DERR_INVALIDCALL; render targets, depth-stencil textures and surfaces
  // may take GL's own maximum (the render-target limit governs them).
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual const D3DPRESENT_PARAMETERS& PresentParameters() const = 0;
  // The limit in force: kNone or kBackBuffer (kAuto is settled when the device is made). Under kBackBuffer,
  // render-target textures and surfaces longer on a side than max(back buffer's side, kSmallTargetSide) are
  // refused with D3DERR_OUTOFVIDEOMEMORY, as a card without the memory for them would.
  virtual RenderTargetLimit renderTargetLimit() const = 0;
  // What the device's objects hold now (storage a render target has not needed yet is not counted).
  virtual DeviceMemory MemoryInUse() const = 0;

  // --- Resources ---
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                Texture** texture, void* sharedHandle) = 0;
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, VertexBuffer** buffer,
                                     void* sharedHandle) = 0;
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IndexBuffer** buffer,
                                    void* sharedHandle) = 0;
  virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                     DWORD multiSampleQuality, BOOL lockable, Surface** surface,
                                     void* sharedHandle) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multiSample, DWORD multiSampleQuality,
                                            BOOL discard, Surface** surface, void* sharedHandle) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              Surface** surface, void* sharedHandle) = 0;

  // --- Targets and copies ---
  virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, Surface** surface) = 0;
  virtual HRESULT SetRenderTarget(DWORD index, Surface* surface) = 0;
  virtual HRESULT GetRenderTarget(DWORD index, Surface** surface) = 0;
  virtual HRESULT SetDepthStencilSurface(Surface* surface) = 0;
  virtual HRESULT GetDepthStencilSurface(Surface** surface) = 0;
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                        DWORD stencil) = 0;
  // Copies between render-target surfaces (render-target textures' levels, render targets, the back buffer),
  // scaling with the filter (NONE and POINT take the nearest texel, LINEAR interpolates).
  virtual HRESULT StretchRect(Surface* source, const RECT* sourceRect, Surface* dest, const RECT* destRect,
                              D3DTEXTUREFILTERTYPE filter) = 0;
  // Copies a render target into a system-memory surface of the same size and format.
  virtual HRESULT GetRenderTargetData(Surface* renderTarget, Surface* destSurface) = 0;
  virtual HRESULT ColorFill(Surface* surface, const RECT* rect, D3DCOLOR color) = 0;

  // --- States ---
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT SetScissorRect(const RECT* rect) = 0;
  virtual HRESULT GetScissorRect(RECT* rect) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetTexture(DWORD sampler, BaseTexture* texture) = 0;
  virtual HRESULT GetTexture(DWORD sampler, BaseTexture** texture) = 0;
  // The material of lit vertices. With no light enabled, lit colour = emissive + ambient state x ambient, alpha
  // from the diffuse source (each taken from the material or the vertex colours per the material-source states).
  virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
  // Lights 0..7. Lit vertices take the first enabled directional light: its ambient, diffuse (by the vertex
  // normal) and, when D3DRS_SPECULARENABLE is on, its specular highlight added after the texture stages.
  virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
  // User clip planes 0..5, each (a, b, c, d) in world space: drawing keeps the points where
  // a x + b y + c z + d >= 0 for every plane D3DRS_CLIPPLANEENABLE switches on (bit i, plane i). They clip what
  // the fixed-function vertex stage transforms; pre-transformed vertices and programs with their own vertex
  // stage are not clipped.
  virtual HRESULT SetClipPlane(DWORD index, const float* plane) = 0;
  virtual HRESULT GetClipPlane(DWORD index, float* plane) = 0;

  // --- Geometry ---
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT GetFVF(DWORD* fvf) = 0;
  virtual HRESULT SetStreamSource(UINT stream, VertexBuffer* buffer, UINT offsetInBytes, UINT stride) = 0;
  virtual HRESULT GetStreamSource(UINT stream, VertexBuffer** buffer, UINT* offsetInBytes, UINT* stride) = 0;
  virtual HRESULT SetIndices(IndexBuffer* buffer) = 0;
  virtual HRESULT GetIndices(IndexBuffer** buffer) = 0;
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                       UINT numVertices, UINT startIndex, UINT primitiveCount) = 0;
  // The user-pointer forms leave the stream source and indices unset afterwards, as in Direct3D 9.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                  UINT stride) = 0;
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                         UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                         const void* vertexData, UINT stride) = 0;

  // --- Frames ---
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // Shows the back buffer. The rectangles, window and region of Direct3D 9's signature must be null.
  virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, void* destWindow,
                          const void* dirtyRegion) = 0;

  // --- Shader hook for the effect runtime ---
  // Links a program from GLSL 4.50 stages. An empty vertex source links the pixel stage with the device's own
  // fixed-function vertex stage (world, view, projection; pre-transformed vertices; diffuse colour; texture
  // coordinates). Vertex attributes and the stage interface follow the device's locations (position 0,
  // normal 1, diffuse 2, texture coordinates 3..10, specular 11; outputs colour0 0, colour1 1, texture
  // coordinates 2..9, fog 10). Every vertex stage ends with `gl_Position.xy += ts_HalfPixel * gl_Position.w;`
  // (uniform vec2 ts_HalfPixel, set by the device per draw). Returns nullptr and fills `errors` on failure.
  virtual std::unique_ptr<ShaderProgram> CreateShaderProgram(const std::string& vertexGlsl,
                                                             const std::string& pixelGlsl,
                                                             std::string* errors) = 0;
  // Draws with `program` from now on; nullptr returns to the fixed-function pipeline. Not owned: the caller
  // keeps it alive while it is selected.
  virtual void SetShaderProgram(ShaderProgram* program) = 0;
  virtual ShaderProgram* GetShaderProgram() const = 0;
};

}  // namespace platform

// Direct3D 9's interface names, for code written against them.
using IDirect3DDevice9 = platform::Device;
using IDirect3DResource9 = platform::Resource;
using IDirect3DBaseTexture9 = platform::BaseTexture;
using IDirect3DTexture9 = platform::Texture;
using IDirect3DSurface9 = platform::Surface;
using IDirect3DVertexBuffer9 = platform::VertexBuffer;
using IDirect3DIndexBuffer9 = platform::IndexBuffer;
using LPDIRECT3DDEVICE9 = platform::Device*;
using LPDIRECT3DBASETEXTURE9 = platform::BaseTexture*;
using LPDIRECT3DTEXTURE9 = platform::Texture*;
using LPDIRECT3DSURFACE9 = platform::Surface*;
using LPDIRECT3DVERTEXBUFFER9 = platform::VertexBuffer*;
using LPDIRECT3DINDEXBUFFER9 = platform::IndexBuffer*;
