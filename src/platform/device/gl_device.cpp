/*
 * Carries out a Direct3D 9 style device on an OpenGL 4.5 context. Setters keep the state in
 * Direct3D's own terms and mark what changed, by dirty bits or by serial numbers that cached
 * values are compared with, so that GL work waits until it is needed. Clears, copies and presents
 * go through small wrappers that mirror GL's state in gl_ and skip calls that would change
 * nothing; where they disturb state that belongs to draws they set the dirty bit that restores it.
 * While the warm-up service records, such calls note what they would need and leave GL alone. Once
 * the device is lost, work is dropped until a Reset finds no default-pool object alive.
 */
#include "platform/device/gl_device.h"

#include "platform/device/gl_api.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/device/gl_warm_up.h"
#include "platform/device/present_count.h"
#include "platform/math/d3dx_math.h"
#include "platform/sys/heap.h"

namespace platform {

// Asks GL for its texture limit, so a context must be current on the calling thread. The rest are
// fixed values; Init narrows the two texture sizes afterwards to the limit it chose for this
// device.
void Device::QueryCaps(D3DCAPS9* caps) {
  GLint maxTexture = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  *caps = D3DCAPS9{};
  caps->DeviceType = D3DDEVTYPE_HAL;
  caps->TextureOpCaps =
      D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE |
      D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED |
      D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH | D3DTEXOPCAPS_BLENDDIFFUSEALPHA |
      D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHAPM |
      D3DTEXOPCAPS_BLENDCURRENTALPHA | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA |
      D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA | D3DTEXOPCAPS_BUMPENVMAP |
      D3DTEXOPCAPS_BUMPENVMAPLUMINANCE | D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_LERP;
  caps->MaxTextureBlendStages = kD3DTextureStageCount;
  caps->MaxSimultaneousTextures = kD3DTextureStageCount;
  caps->MaxTextureWidth = caps->MaxTextureHeight = static_cast<DWORD>(maxTexture);
  caps->MaxStreams = 1;
  caps->MaxPrimitiveCount = 0xFFFFF;
  caps->MaxVertexIndex = 0xFFFFFF;
  caps->NumSimultaneousRTs = 4;
  caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
  caps->MaxActiveLights = 8;
  caps->MaxUserClipPlanes = 6;
}

// Answers for surfaces and textures alone; the adapter, device type and display format take no
// part in the answer.
HRESULT Device::CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE type,
                                  D3DFORMAT format) {
  const gl::FormatInfo* info = gl::FindFormat(format);
  if (!info || (type != D3DRTYPE_SURFACE && type != D3DRTYPE_TEXTURE)) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget) return D3DERR_NOTAVAILABLE;
  // The two sides must agree both ways: a depth format asked for without depth usage is refused,
  // and so is a colour format asked for with it.
  if (((usage & D3DUSAGE_DEPTHSTENCIL) != 0) != info->depthStencil) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

GlObjectCounts Device::LiveGlObjects() {
  return gl::LiveObjectCounts();
}

Device::DrawStateStats Device::NewDrawStates() {
  return gl::DrawStates();
}

namespace {
// Atomic, so that a thread other than the presenting one can read it. Relaxed order is enough,
// because no other data is published through the count.
std::atomic<uint64_t> presentCount{0};

// Whether the environment turns Mesa's shader cache on disk off.
bool ShaderCacheTurnedOff() {
  // Either variable can turn the cache off. One that is unset or holds another value, such as "0",
  // does not end the search, so the second is still looked at.
  for (const char* name : {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    std::string lower(value);
    // Lower-casing lets "TRUE" and "Yes" match. The cast to unsigned char matters because
    // std::tolower is undefined for negative values, which a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "y") return true;
  }
  return false;
}

}  // namespace

DeviceWorkCounts DeviceWork() {
  return gl::WorkDone();
}

uint64_t PresentCount() {
  return presentCount.load(std::memory_order_relaxed);
}

// Builds the device and starts it on the given context, which the device keeps by reference and
// which must therefore outlive it. When Init fails the half-started device is destroyed here and
// its message stays in *error.
std::unique_ptr<Device> Device::Create(GlContext& context, const D3DPRESENT_PARAMETERS& params, std::string* error,
                                       const DeviceOptions& options) {
  SetHeapPolicy();
  auto device = std::make_unique<gl::GlDevice>(context);
  if (!device->Init(params, options, error)) return nullptr;
  return device;
}

// Looks for known names anywhere in the renderer string, ignoring case, so "LLVMpipe (256 bits)"
// matches through "llvmpipe". Init bases the automatic target limit, the texture size limit and
// the storage worker on the answer.
bool Device::IsSoftwareRasteriser(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  for (const char* name : {"llvmpipe", "softpipe", "swiftshader", "software rasterizer", "swrast", "lavapipe"}) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

namespace gl {
namespace {

// Direct3D passes float render states as the float's bits in a DWORD, so 1.0f is stored as
// 0x3F800000. Copying the bytes avoids both a numeric conversion, which would store 1, and an
// aliasing violation.
DWORD FloatBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

D3DMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// Writes the values a new or reset device starts with. Everything is zeroed first, so a state not
// named below starts at 0, and float states go in as bits through FloatBits.
void SetDefaultRenderStates(DWORD* rs, bool hasDepthBuffer) {
  std::fill(rs, rs + kD3DRenderStateCount, 0u);
  // Depth testing starts on only when the device made its own depth surface, so the surfaces must
  // exist before the defaults are set.
  rs[D3DRS_ZENABLE] = hasDepthBuffer ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_LASTPIXEL] = 1;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGEND] = FloatBits(1.f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = 1;
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_COLORVERTEX] = 1;
  rs[D3DRS_LOCALVIEWER] = 1;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_POINTSIZE] = FloatBits(1.f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_DEBUGMONITORTOKEN] = 0;
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.f);
  // The low four bits enable red, green, blue and alpha, so 0xF writes the whole pixel on each of
  // the four targets.
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
      rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONDEGREE] = 3;  // cubic
  rs[D3DRS_NORMALDEGREE] = 1;    // linear
  rs[D3DRS_MINTESSELLATIONLEVEL] = rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.f);
  rs[D3DRS_ADAPTIVETESS_W] = FloatBits(1.f);
  rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
}

// Stage 0 starts by multiplying the texture with the incoming colour and later stages start
// disabled, so one stage is active by default. Each stage reads the coordinate set of its own
// number.
void SetDefaultStageStates(DWORD (*ts)[kD3DTextureStageStateCount]) {
  for (uint32_t stage = 0; stage < kD3DTextureStageCount; ++stage) {
    DWORD* s = ts[stage];
    std::fill(s, s + kD3DTextureStageStateCount, 0u);
    s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    s[D3DTSS_TEXCOORDINDEX] = stage;
    s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
}

void SetDefaultSamplerStates(DWORD (*ss)[kD3DSamplerStateCount]) {
  for (uint32_t unit = 0; unit < kD3DSamplerCount; ++unit) {
    DWORD* s = ss[unit];
    std::fill(s, s + kD3DSamplerStateCount, 0u);
    s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    s[D3DSAMP_MAXANISOTROPY] = 1;
  }
}

// An unchecked cast: nothing tests that the object really is a T, so the interface pointers passed
// in must have come from this implementation. A null pointer stays null, which callers rely on
// when they unbind.
template <class T, class U>
T* Downcast(U* object) {
  return static_cast<T*>(object);
}

}  // namespace

// --- GlProgram --------------------------------------------------------------------------------------------------

GlProgram::GlProgram(GlDevice* device, uint32_t handle, bool fixedFunctionVertex)
    : ShaderProgram(handle), device_(device), fixedFunctionVertex_(fixedFunctionVertex) {
  // Registering lets the device drop the GL program when the device goes first, and lets it forget
  // cached pointers when the program goes first.
  device_->TrackProgram(this);
}

// A null device_ means DropGl has already run, from the device's destructor, and nothing is left
// to undo; the device may no longer exist by then.
GlProgram::~GlProgram() {
  if (device_) {
    // Must come before DropGl: untracking looks up cached draw states by the handle, which DropGl
    // sets to 0.
    device_->UntrackProgram(this);
    DropGl();
  }
}

// Deletes the GL program and cuts the link to the device, leaving an object that its remaining
// holders can still release. A second call finds handle 0 and deletes nothing.
void GlProgram::DropGl() {
  if (handle_) glDeleteProgram(handle_);
  handle_ = 0;
  device_ = nullptr;
}

// After DropGl the handle is 0 and the answer is -1, the location that GL's uniform calls silently
// ignore.
int GlProgram::UniformLocation(const char* name) const {
  return handle_ ? glGetUniformLocation(handle_, name) : -1;
}

// --- Life cycle -------------------------------------------------------------------------------------------------

GlDevice::GlDevice(GlContext& context) : context_(context), warmUp_(std::make_unique<GlWarmUp>(*this, context)) {}

// Takes the device down in dependency order: the draw run and the worker threads, then bound
// references, then the objects others still hold, and last the GL names the device owns itself.
// The context must still be current throughout.
GlDevice::~GlDevice() {
  EndDrawRun();
  // The service first: its threads end and what it noted (which holds the device's objects) goes.
  warmUp_->Stop();
  ReleaseStateReferences();
  backBuffer_ = nullptr;
  autoDepthStencil_ = nullptr;
  // Objects still held elsewhere lose their GL side now, while the context exists.
  for (DeviceObjectBase* object : std::vector<DeviceObjectBase*>(objects_.begin(), objects_.end())) {
    object->DetachFromDevice();
  }
  objects_.clear();
  targetStorage_.Clear();
  pictureStorage_.Clear();
  fixedPrograms_.clear();
  // Programs may outlive the device. DropGl clears their device pointer, so a later release does
  // not reach back into freed memory.
  for (GlProgram* program : std::vector<GlProgram*>(programs_.begin(), programs_.end())) program->DropGl();
  programs_.clear();
  for (Fbo& fbo : fbos_) glDeleteFramebuffers(1, &fbo.name);
  for (auto& [fvf, vao] : vaos_) glDeleteVertexArrays(1, &vao.name);
  for (auto& [key, sampler] : samplers_) glDeleteSamplers(1, &sampler);
  // Still 0 when Init gave up before making the texture, since Create destroys a device whose
  // start failed.
  if (blackTexture_) glDeleteTextures(1, &blackTexture_);
  ring_.Destroy();
}

// Lets each tracked object add its own share, then adds what no object accounts for: the spare
// target and picture storage, the streaming ring and the number of live programs.
DeviceMemory GlDevice::MemoryInUse() const {
  DeviceMemory memory;
  for (const DeviceObjectBase* object : objects_) object->AddMemory(memory);
  memory.spareTargetBytes = targetStorage_.bytes();
  memory.spareTargets = static_cast<int64_t>(targetStorage_.count());
  memory.sparePictureBytes = pictureStorage_.bytes();
  memory.sparePictures = static_cast<int64_t>(pictureStorage_.count());
  memory.bufferBytes += ring_.size();
  memory.programs = static_cast<int64_t>(programs_.size());
  return memory;
}

// Checks the GL version, settles the limits, puts GL into a known state, then makes the surfaces
// and sets the default states. The order matters: the warm-up service is configured before it
// starts, and the default states bind the surfaces. On false the device is not usable.
bool GlDevice::Init(const D3DPRESENT_PARAMETERS& params, const DeviceOptions& options, std::string* error) {
  // Returns false so that a failure can be reported and returned in one expression. The message is
  // dropped when the caller passed no string.
  const auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  // Epoxy reports the version as ten times the major number plus the minor one, so 4.5 reads as 45
  // and 4.6 passes as 46.
  if (epoxy_gl_version() < 45) return fail("OpenGL 4.5 is required");
  GLint maxTexture = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  maxTextureSize_ = static_cast<uint32_t>(maxTexture);
  // glGetString gives null when it fails, so the pointer is tested before it is searched; an
  // unknown renderer counts as hardware.
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const bool software = renderer != nullptr && IsSoftwareRasteriser(renderer);
  targetLimit_ = options.renderTargets;
  // Left on automatic, the worker is wanted only while Mesa's disk cache is not turned off by the
  // environment; an explicit "on" is followed either way.
  warmUp_->WantWorker(options.drawAheadWorker == DrawAheadWorkerUse::kOn ||
                      (options.drawAheadWorker == DrawAheadWorkerUse::kAuto && !ShaderCacheTurnedOff()));
  warmUp_->SetParts(options.warmUp);
  warmUp_->WantStorageWorker(software && options.warmUp.pictureStorage);
  warmUp_->Start();
  // An explicit limit from the options stands. Only automatic is resolved here, so TargetFits
  // later sees a settled choice.
  if (targetLimit_ == RenderTargetLimit::kAuto) {
    targetLimit_ = software ? RenderTargetLimit::kBackBuffer : RenderTargetLimit::kNone;
  }
  // Render targets keep GL's maximum, so that a screen wider than the texture side still has targets of its
  // size; the target limit governs them.
  const bool smallTextures =
      options.textures == TextureSizeLimit::kSoftware || (options.textures == TextureSizeLimit::kAuto && software);
  // The lower of GL's own maximum and the software limit, so the device does not promise more than
  // GL can make.
  textureSide_ = smallTextures ? std::min(maxTextureSize_, kSoftwareTextureSide) : maxTextureSize_;
  QueryCaps(&caps_);
  // Replaces what QueryCaps wrote from GL's maximum, so the size a program reads is the one
  // CreateTexture enforces for plain textures.
  caps_.MaxTextureWidth = caps_.MaxTextureHeight = textureSide_;

  // Direct3D's conventions: top-left origin in render targets, clip depth 0..1.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Rows are moved tightly packed. With GL's default of 4, a row of three one-byte pixels would be
  // taken as 4 bytes and the following rows would shift; GetRenderTargetData relies on the pack
  // setting when it writes into locked memory.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glDisable(GL_DITHER);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CW);  // Direct3D's front faces are clockwise on screen
  // The mirror has to start equal to what GL was just told. If it differed, a wrapper such as
  // GlScissor would skip a call that GL still needs.
  gl_.scissorTest = gl_.blend = gl_.depthTest = gl_.stencilTest = gl_.cull = false;
  // Vertex inputs a format lacks read these values: white diffuse, black specular.
  glVertexAttrib4f(2, 1.f, 1.f, 1.f, 1.f);
  glVertexAttrib4f(11, 0.f, 0.f, 0.f, 0.f);

  // What an effect's sampler reads when no texture is set: opaque black.
  glCreateTextures(GL_TEXTURE_2D, 1, &blackTexture_);
  glTextureStorage2D(blackTexture_, 1, GL_RGBA8, 1, 1);
  const uint8_t black[4] = {0, 0, 0, 255};
  glTextureSubImage2D(blackTexture_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, black);
  ring_.Create(kStreamRingStart, kStreamRingMax);

  // Kept as a copy because the next call fills in missing sizes and formats, and Reset hands the
  // completed values back to its caller.
  params_ = params;
  CreateSwapChainSurfaces();
  GpuImage backBufferImage;
  // Having a surface object is not enough: asking for its GPU image shows whether there is GL
  // storage behind it.
  if (!backBuffer_ || !backBuffer_->GetGpuImage(&backBufferImage)) {
    return fail("the back buffer could not be created");
  }
  // Comes after the surfaces, because it binds them, takes the viewport from the back buffer and
  // enables depth testing by whether a depth surface exists.
  ResetStates();
  context_.SetSwapInterval(params_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  // Picks up an error that an earlier call left in GL, so a start that failed quietly is reported
  // instead of showing up in a later, unrelated check.
  return glGetError() == GL_NO_ERROR || fail("OpenGL reported an error while the device started");
}

// Settles the open fields of params_ and makes the back buffer and, if asked for, a depth surface
// of the same size. Shared by Init and Reset, which both read the completed params_ afterwards.
void GlDevice::CreateSwapChainSurfaces() {
  uint32_t width = params_.BackBufferWidth, height = params_.BackBufferHeight;
  // Width and height are filled in separately: a request of 0 x 600 on an 800 x 500 window gives
  // 800 x 600. A window with no area still gives at least one pixel, since empty storage cannot be
  // made.
  if (width == 0 || height == 0) {
    uint32_t drawableWidth = 0, drawableHeight = 0;
    context_.DrawableSize(&drawableWidth, &drawableHeight);
    if (width == 0) width = std::max(drawableWidth, 1u);
    if (height == 0) height = std::max(drawableHeight, 1u);
  }
  params_.BackBufferWidth = width;
  params_.BackBufferHeight = height;
  // Two formats are supported for the back buffer; whatever else was asked for becomes X8R8G8B8,
  // and params_ says so.
  if (params_.BackBufferFormat != D3DFMT_A8R8G8B8) params_.BackBufferFormat = D3DFMT_X8R8G8B8;
  params_.BackBufferCount = std::max(params_.BackBufferCount, 1u);
  // Room for a number of screens at 4 bytes a pixel; one 1920 x 1080 screen is 8,294,400 bytes.
  // The first factor is widened so that the whole product is worked out in 64 bits.
  targetStorage_.SetCapacity(uint64_t{kSpareTargetScreens} * width * height * 4);
  pictureStorage_.SetCapacity(kSparePictureBytes);
  // The device holds a single reference of its own to this surface, which is what Reset's test for
  // more than one reference counts on.
  backBuffer_ = ComPtr<GlSurface>::Adopt(new GlSurface(this, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                                       FindFormat(params_.BackBufferFormat), width, height, false,
                                                       false, "back buffer"));
  autoDepthStencil_ = nullptr;
  if (params_.EnableAutoDepthStencil) {
    const FormatInfo* format = FindFormat(params_.AutoDepthStencilFormat);
    // An unknown format, or one that is not a depth format, falls back to D24S8 rather than
    // failing the start.
    if (!format || !format->depthStencil) format = FindFormat(D3DFMT_D24S8);
    autoDepthStencil_ =
        ComPtr<GlSurface>::Adopt(new GlSurface(this, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, format, width, height,
                                               false, false, "depth-stencil surface"));
  }
}

// Lets go of each bound object without marking anything changed, so a caller that goes on using
// the device must mark the state itself, as ResetStates does. After a refused Reset the bindings
// stay empty.
void GlDevice::ReleaseStateReferences() {
  for (auto& target : renderTargets_) target = nullptr;
  depthStencil_ = nullptr;
  for (auto& texture : textures_) texture = nullptr;
  stream_ = nullptr;
  indices_ = nullptr;
  program_ = nullptr;
}

// Puts the device into Direct3D's starting state. It needs the swap-chain surfaces in place and
// ends by marking everything changed, so that nothing cached from before is taken as current.
void GlDevice::ResetStates() {
  SetDefaultRenderStates(renderStates_, autoDepthStencil_ != nullptr);
  SetDefaultStageStates(stageStates_);
  SetDefaultSamplerStates(samplerStates_);
  world_ = view_ = projection_ = Identity();
  for (auto& m : textureTransforms_) m = Identity();
  material_ = D3DMATERIAL9{};
  for (uint32_t i = 0; i < kLightCount; ++i) {
    lights_[i] = D3DLIGHT9{};
    lightEnabled_[i] = false;
  }
  for (auto& plane : clipPlanes_) std::fill(std::begin(plane), std::end(plane), 0.0f);
  // Bindings are dropped before the default targets are bound; done the other way round, this
  // would drop those too.
  ReleaseStateReferences();
  renderTargets_[0] = backBuffer_;
  depthStencil_ = autoDepthStencil_;
  fvf_ = 0;
  streamOffset_ = streamStride_ = 0;
  // Reads the size of target 0, so the back buffer has to be bound already.
  ResetViewportToTarget();
  MarkEveryStateChanged();
}

// Sets the dirty bits, one bit per unit for textures and samplers, and moves the serials on, so
// that values cached under an older serial are worked out again.
void GlDevice::MarkEveryStateChanged() {
  dirty_ = kDirtyAll;
  dirtyTextures_ = dirtySamplers_ = 0xFFFF;
  serials_.Bump(serials_.transform);
  serials_.Bump(serials_.vertex);
  serials_.Bump(serials_.pixel);
  serials_.Bump(serials_.alpha);
}

// Gives 0 x 0 when no first target is bound, as after a refused Reset; SetViewport then turns down
// the viewports it is given.
void GlDevice::TargetSize(uint32_t* width, uint32_t* height) const {
  const GlSurface* target = renderTargets_[0].Get();
  *width = target ? target->width() : 0;
  *height = target ? target->height() : 0;
}

// Covers the whole of target 0 with depth range 0 to 1. The scissor rectangle is reset along with
// it, whether or not the scissor test is on.
void GlDevice::ResetViewportToTarget() {
  uint32_t width, height;
  TargetSize(&width, &height);
  viewport_ = D3DVIEWPORT9{0, 0, width, height, 0.f, 1.f};
  scissorRect_ = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  dirty_ |= kDirtyViewport | kDirtyScissor;
  serials_.Bump(serials_.halfPixel);
}

// A lost device reports that it can be reset straight away; there is no separate stage of waiting.
// Present reports the loss itself.
HRESULT GlDevice::TestCooperativeLevel() {
  return lost_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

// Ends the draw run and drops recorded work at once, and leaves the bound state alone: Reset is
// the one to release that.
void GlDevice::NotifyLost() {
  lost_ = true;
  EndDrawRun();
  // Noted draws hold their targets and textures, which a reset needs gone.
  warmUp_->DropNoted();
}

// Refuses while an object that must be gone is alive, otherwise rebuilds the surfaces and default
// states and ends the loss. The caller's parameters are overwritten with the values really used. A
// refusal leaves the device lost with its bindings empty, and Reset may be tried again.
HRESULT GlDevice::Reset(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  EndDrawRun();
  warmUp_->DropNoted();
  // Reset drops every state reference, then requires that nothing of the DEFAULT pool is alive.
  ReleaseStateReferences();
  // Counted by kind, so the message tells what to look for, for example "1 back buffer reference,
  // 1 depth-stencil surface reference". The map keeps the kinds in alphabetical order.
  std::map<std::string, int> alive;
  for (const DeviceObjectBase* object : objects_) {
    if (object->countsForReset()) ++alive[object->KindName()];
  }
  // The bindings were released above, so one reference is the device's own and a higher count
  // means that someone outside still holds the surface.
  if (backBuffer_ && backBuffer_->refs() > 1) ++alive["back buffer reference"];
  if (autoDepthStencil_ && autoDepthStencil_->refs() > 1) ++alive["depth-stencil surface reference"];
  if (!alive.empty()) {
    std::string list;
    for (const auto& [kind, count] : alive) {
      list += (list.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    }
    std::fprintf(stderr, "Device reset refused: default-pool objects are still alive (%s)\n", list.c_str());
    // Clears and presents stay off until a later Reset succeeds.
    lost_ = true;
    return D3DERR_INVALIDCALL;
  }
  // The check above showed that the device is the last holder, so the old surfaces go here, before
  // the new ones ask for memory.
  backBuffer_ = nullptr;
  autoDepthStencil_ = nullptr;
  // A reset starts without spare storage, as a new device does (the screen may change size, its targets with it).
  targetStorage_.Clear();
  pictureStorage_.Clear();
  params_ = *params;
  CreateSwapChainSurfaces();
  *params = params_;
  ResetStates();
  context_.SetSwapInterval(params_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  lost_ = false;
  // A scene left open across the loss is forgotten; otherwise the next BeginScene would be
  // refused.
  inScene_ = false;
  return D3D_OK;
}

// Applies when targets are limited to the back buffer. Each side is compared on its own with the
// larger of the back buffer's side and kSmallTargetSide, so a small window still leaves room for
// modest targets.
bool GlDevice::TargetFits(uint32_t width, uint32_t height) const {
  if (targetLimit_ != RenderTargetLimit::kBackBuffer) return true;
  return width <= std::max(params_.BackBufferWidth, kSmallTargetSide) &&
         height <= std::max(params_.BackBufferHeight, kSmallTargetSide);
}

HRESULT GlDevice::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = caps_;
  return D3D_OK;
}

// --- Resources --------------------------------------------------------------------------------------------------

HRESULT GlDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                Texture** texture, void* sharedHandle) {
  // Sharing between devices is not supported, so a shared handle is refused outright, before
  // *texture is touched.
  if (!texture || sharedHandle) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const FormatInfo* info = FindFormat(format);
  if (!info || width == 0 || height == 0 || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  const bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
  const bool depthStencil = (usage & D3DUSAGE_DEPTHSTENCIL) != 0;
  // Targets and depth textures may use GL's full size, while plain textures obey the possibly
  // smaller limit reported in the caps.
  const uint32_t longest = renderTarget || depthStencil ? maxTextureSize_ : textureSide_;
  if (width > longest || height > longest) return D3DERR_INVALIDCALL;
  // Targets, depth textures and dynamic textures belong to the default pool; asking for them
  // elsewhere is an error.
  if ((renderTarget || depthStencil || (usage & D3DUSAGE_DYNAMIC)) && pool != D3DPOOL_DEFAULT) {
    return D3DERR_INVALIDCALL;
  }
  if ((renderTarget && !info->renderTarget) || (depthStencil != info->depthStencil)) return D3DERR_INVALIDCALL;
  if (renderTarget && !TargetFits(width, height)) return D3DERR_OUTOFVIDEOMEMORY;
  const uint32_t fullChain = FullChainLevels(width, height);
  // Zero levels asks for the full chain down to 1 x 1: a 256 x 64 texture gets 9 levels, and
  // asking for 10 is refused.
  if (levels == 0) levels = fullChain;
  if (levels > fullChain) return D3DERR_INVALIDCALL;
  auto* created = new GlTexture(this, width, height, levels, usage, info, pool);
  // Textures in system or scratch memory are not drawn from, so lacking GL storage is a failure
  // for the other pools only. The texture is let go through Release, as it is reference counted.
  if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH && !created->HasGlStorage()) {
    created->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *texture = created;
  return D3D_OK;
}

HRESULT GlDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, VertexBuffer** buffer,
                                     void* sharedHandle) {
  if (!buffer || sharedHandle) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  *buffer = new GlVertexBuffer(this, length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT GlDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IndexBuffer** buffer,
                                    void* sharedHandle) {
  if (!buffer || sharedHandle) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // Indices come in 16 or 32 bits; other formats are refused here, so the buffer can rely on one
  // of the two.
  if (length == 0 || pool > D3DPOOL_SCRATCH || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) {
    return D3DERR_INVALIDCALL;
  }
  *buffer = new GlIndexBuffer(this, length, usage, format, pool);
  return D3D_OK;
}

HRESULT GlDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD,
                                     BOOL lockable, Surface** surface, void* sharedHandle) {
  if (!surface || sharedHandle) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo* info = FindFormat(format);
  if (!info || !info->renderTarget || width == 0 || height == 0 || width > maxTextureSize_ ||
      height > maxTextureSize_) {
    return D3DERR_INVALIDCALL;
  }
  // A target over the limit is reported as lack of video memory, not as a bad call, so a program
  // can answer by trying a smaller one.
  if (!TargetFits(width, height)) return D3DERR_OUTOFVIDEOMEMORY;
  auto* created = new GlSurface(this, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, info, width, height, lockable != 0,
                                true, "render target");
  GpuImage image;
  // Asking for the GPU image brings a storage failure out at creation, where the caller expects
  // it, instead of at the first draw.
  if (!created->GetGpuImage(&image)) {
    created->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *surface = created;
  return D3D_OK;
}

// The sample settings and the discard flag are accepted and not used. Whether the surface can be
// locked follows from its format, D16_LOCKABLE or D32F_LOCKABLE, since the call has no argument
// for it.
HRESULT GlDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD,
                                            BOOL, Surface** surface, void* sharedHandle) {
  if (!surface || sharedHandle) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo* info = FindFormat(format);
  if (!info || !info->depthStencil || width == 0 || height == 0 || width > maxTextureSize_ ||
      height > maxTextureSize_) {
    return D3DERR_INVALIDCALL;
  }
  auto* created = new GlSurface(this, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, info, width, height,
                                format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE, true,
                                "depth-stencil surface");
  GpuImage image;
  if (!created->GetGpuImage(&image)) {
    created->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *surface = created;
  return D3D_OK;
}

HRESULT GlDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              Surface** surface, void* sharedHandle) {
  if (!surface || sharedHandle) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo* info = FindFormat(format);
  // The managed pool is refused, as are depth formats; default, system and scratch memory remain.
  if (!info || info->depthStencil || width == 0 || height == 0 || pool == D3DPOOL_MANAGED ||
      pool > D3DPOOL_SCRATCH || width > maxTextureSize_ || height > maxTextureSize_) {
    return D3DERR_INVALIDCALL;
  }
  // Off-screen plain surfaces lock whatever their pool.
  *surface =
      new GlSurface(this, pool, 0, info, width, height, true, pool == D3DPOOL_DEFAULT, "off-screen surface");
  return D3D_OK;
}

// Removes what the device remembers about a program that is going away. The program must still
// have its handle, which identifies its entries among the draw states.
void GlDevice::UntrackProgram(GlProgram* program) {
  programs_.erase(program);
  // GL hands the program's name out again: a program made later under it has drawn nothing yet.
  std::erase_if(drawStates_, [&](const DrawStateKey& key) { return key.words[0] == program->Handle(); });
  warmUp_->ForgetProgram(program);
  // These pointers are compared by identity, so one left behind could match a new program made at
  // the same address.
  if (program_ == program) program_ = nullptr;
  if (fixedProgram_ == program) fixedProgram_ = nullptr;
  if (newDrawStateProgram_ == program) newDrawStateProgram_ = nullptr;
}

// Called for a GL texture that is going away. GL may hand the same name to a new texture, so
// cached framebuffers and bindings under the old name must not survive. An Fbo uses 0 for an empty
// slot, so the name given must not be 0.
void GlDevice::ForgetTexture(uint32_t glName) {
  for (size_t i = 0; i < fbos_.size();) {
    const Fbo& fbo = fbos_[i];
    if (fbo.depth == glName ||
        std::find(std::begin(fbo.color), std::end(fbo.color), glName) != std::end(fbo.color)) {
      if (gl_.framebuffer == fbo.name) {
        // A value no framebuffer has, so the next GlBindFramebuffer sees a difference and makes
        // the call even if GL reuses the deleted name.
        gl_.framebuffer = 0xFFFFFFFF;
        dirty_ |= kDirtyFramebuffer;
      }
      // Has to run before the slot is overwritten, because fbo refers to that slot.
      glDeleteFramebuffers(1, &fbo.name);
      // The last entry fills the gap, as order does not matter here. The index stays put so that
      // the moved entry is examined in the next round.
      fbos_[i] = fbos_.back();
      fbos_.pop_back();
    } else {
      ++i;
    }
  }
  for (uint32_t unit = 0; unit < kD3DSamplerCount; ++unit) {
    if (gl_.textures[unit] == glName) {
      gl_.textures[unit] = 0xFFFFFFFF;
      // The unit must be bound again before it is next used, since its remembered name no longer
      // holds.
      dirtyTextures_ |= 1u << unit;
    }
  }
}

// Vertex arrays remember which buffers they were last given. Replacing a dead name with an
// impossible one forces the buffer to be attached again even if GL hands out the same name later.
void GlDevice::ForgetBuffer(uint32_t glName) {
  for (auto& [fvf, vao] : vaos_) {
    if (vao.buffer == glName) vao.buffer = 0xFFFFFFFF;
    if (vao.elementBuffer == glName) vao.elementBuffer = 0xFFFFFFFF;
  }
}

// --- Targets ----------------------------------------------------------------------------------------------------

HRESULT GlDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, Surface** surface) {
  // There is one swap chain with one buffer to give out, whatever BackBufferCount says. The caller
  // gets its own reference and must release it, or Reset will be refused.
  if (!surface || swapChain != 0 || index != 0 || !backBuffer_) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *surface = backBuffer_.Get();
  return D3D_OK;
}

HRESULT GlDevice::SetRenderTarget(DWORD index, Surface* surface) {
  // Targets 1 to 3 can be unbound with null, but target 0 has to be there: the viewport and the
  // clear regions take their size from it.
  if (index >= 4 || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
  auto* target = Downcast<GlSurface>(surface);
  // Bound, a target waiting for its storage still waits: a draw or clear into it gives it storage.
  if (target && (!(target->usage() & D3DUSAGE_RENDERTARGET) || !target->HasGpuImage())) return D3DERR_INVALIDCALL;
  renderTargets_[index] = ComPtr<GlSurface>(target);
  dirty_ |= kDirtyFramebuffer | kDirtyColorMask;
  // Setting the first target resets the viewport and scissor rectangle to the whole target.
  if (index == 0) ResetViewportToTarget();
  return D3D_OK;
}

HRESULT GlDevice::GetRenderTarget(DWORD index, Surface** surface) {
  if (!surface || index >= 4) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (!renderTargets_[index]) return D3DERR_NOTFOUND;
  renderTargets_[index]->AddRef();
  *surface = renderTargets_[index].Get();
  return D3D_OK;
}

HRESULT GlDevice::SetDepthStencilSurface(Surface* surface) {
  auto* depth = Downcast<GlSurface>(surface);
  // Null unbinds the depth surface. A surface given must be of a depth format and able to have a
  // GPU image.
  if (depth && (!depth->format()->depthStencil || !depth->HasGpuImage())) return D3DERR_INVALIDCALL;
  depthStencil_ = ComPtr<GlSurface>(depth);
  // The depth bias is scaled by the surface's depth resolution, so the raster state follows it too.
  dirty_ |= kDirtyFramebuffer | kDirtyDepth | kDirtyStencil | kDirtyRaster;
  return D3D_OK;
}

HRESULT GlDevice::GetDepthStencilSurface(Surface** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (!depthStencil_) return D3DERR_NOTFOUND;
  depthStencil_->AddRef();
  *surface = depthStencil_.Get();
  return D3D_OK;
}

// Finds the framebuffer with exactly these attachments or makes one, so repeated target changes
// cost a search instead of new GL objects. Entries stay until one of their textures is forgotten
// or the device ends. The result is not bound here.
uint32_t GlDevice::FramebufferFor(const GpuImage* colors, uint32_t colorCount, const GpuImage* depth) {
  Fbo key;
  for (uint32_t i = 0; i < colorCount; ++i) {
    key.color[i] = colors[i].texture;
    key.colorLevel[i] = colors[i].level;
  }
  if (depth) {
    key.depth = depth->texture;
    key.depthHasStencil = depth->format->hasStencil;
  }
  // The stencil flag is left out of the comparison because it follows from the depth texture,
  // whose name is compared.
  for (const Fbo& fbo : fbos_) {
    if (std::equal(std::begin(fbo.color), std::end(fbo.color), std::begin(key.color)) &&
        std::equal(std::begin(fbo.colorLevel), std::end(fbo.colorLevel), std::begin(key.colorLevel)) &&
        fbo.depth == key.depth) {
      return fbo.name;
    }
  }
  glCreateFramebuffers(1, &key.name);
  // Draw buffer i goes to attachment i, and empty slots stay GL_NONE. With targets in slots 0 and
  // 2 the list is attachment 0, none, attachment 2, none, so shader output 2 still reaches target
  // 2.
  GLenum drawBuffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
  for (uint32_t i = 0; i < 4; ++i) {
    if (key.color[i]) {
      glNamedFramebufferTexture(key.name, GL_COLOR_ATTACHMENT0 + i, key.color[i],
                                static_cast<GLint>(key.colorLevel[i]));
      drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
    }
  }
  glNamedFramebufferDrawBuffers(key.name, 4, drawBuffers);
  // With no first colour image, as in a depth copy, there is nothing to read colour from, and the
  // read buffer is turned off.
  glNamedFramebufferReadBuffer(key.name, key.color[0] ? GL_COLOR_ATTACHMENT0 : GL_NONE);
  if (key.depth) {
    // A format with stencil is attached to both points at once; attached as depth alone, its
    // stencil part could be neither tested nor cleared.
    glNamedFramebufferTexture(key.name, key.depthHasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                              key.depth, 0);
  }
  fbos_.push_back(key);
  return key.name;
}

// Binds for drawing and reading together. The mirror must be true for the skip to be right, so
// code that binds directly, as Present does, has to put the binding back.
void GlDevice::GlBindFramebuffer(uint32_t name) {
  if (gl_.framebuffer != name) {
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    gl_.framebuffer = name;
    ++WorkDone().targetSwitches;
  }
}

void GlDevice::GlScissor(bool enabled, const RECT& rect) {
  if (enabled != gl_.scissorTest) {
    enabled ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    gl_.scissorTest = enabled;
  }
  // GL takes a corner and a size where Direct3D gives two corners: {10, 20, 110, 70} becomes 10,
  // 20, 100, 50.
  const int box[4] = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  // The box is sent only while the test is on. Otherwise the mirror keeps the box GL really has,
  // so enabling the test later still compares with the truth.
  if (enabled && !std::equal(box, box + 4, gl_.scissor)) {
    glScissor(box[0], box[1], box[2], box[3]);
    std::copy(box, box + 4, gl_.scissor);
  }
}

void GlDevice::GlColorMaskAll(uint8_t mask) {
  for (uint32_t i = 0; i < 4; ++i) {
    if (gl_.colorMask[i] != mask) {
      // Bits 0 to 3 stand for red, green, blue and alpha, so mask 0x1 writes red alone.
      glColorMaski(i, mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
      gl_.colorMask[i] = mask;
    }
  }
  // Marked even when nothing changed here: the mask belongs to the clear or copy, and the next
  // draw has to bring back its own.
  dirty_ |= kDirtyColorMask;
}

void GlDevice::GlDepthMask(bool enabled) {
  if (gl_.depthMask != enabled) {
    glDepthMask(enabled ? GL_TRUE : GL_FALSE);
    gl_.depthMask = enabled;
  }
  // The next draw settles the depth mask again from its render states, since this value served a
  // clear or copy.
  dirty_ |= kDirtyDepth;
}

void GlDevice::GlStencilWriteMask(uint32_t mask) {
  if (gl_.stencilWriteMask != mask) {
    glStencilMask(mask);
    gl_.stencilWriteMask = mask;
  }
  dirty_ |= kDirtyStencil;
}

void GlDevice::GlUseProgram(uint32_t name) {
  if (gl_.program != name) {
    glUseProgram(name);
    gl_.program = name;
  }
}

// Checks the call, works out the regions, then clears them with GL's scissor as the limit.
// Argument errors are reported even on a lost device or while recording; after that a lost device
// accepts the call and does nothing.
HRESULT GlDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (count > 0 && !rects) return D3DERR_INVALIDCALL;
  const bool clearDepth = (flags & D3DCLEAR_ZBUFFER) != 0;
  const bool clearStencil = (flags & D3DCLEAR_STENCIL) != 0;
  if ((clearDepth || clearStencil) && !depthStencil_) return D3DERR_INVALIDCALL;
  if (clearStencil && !depthStencil_->format()->hasStencil) return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;
  // Each clear of a region short of the whole target is made by the driver with a draw, whose code it compiles
  // the first time for the formats of what it clears: noted while recording (to be made ahead on targets of the
  // device's own), and known once made.
  std::vector<RECT>& regions = clearRegions_;
  // The vector is a member so that its memory is kept between clears; it has to be emptied first
  // because ClearRegions appends.
  regions.clear();
  ClearRegions(count, rects, &regions);
  const GlSurface* first = renderTargets_[0] ? renderTargets_[0].Get() : depthStencil_.Get();
  // Starts false when there is neither a target nor a depth surface, and then the short-circuit in
  // the loop keeps the null pointer from being used.
  bool whole = first != nullptr;
  for (const RECT& r : regions) {
    whole = whole && r.left <= 0 && r.top <= 0 && r.right >= static_cast<LONG>(first->width()) &&
            r.bottom >= static_cast<LONG>(first->height());
  }
  const bool partial = !regions.empty() && !whole;
  // While recording no GL call is made: the clear is noted for later and the targets' storage is
  // asked for.
  if (warmUp_->recording()) {
    if (partial) warmUp_->NotePartialClear(flags);
    if (flags & D3DCLEAR_TARGET) warmUp_->NoteBoundStorageWanted(false);
    return D3D_OK;
  }
  if (partial) partialClears_.insert(PartialClearKey(flags));
  ApplyFramebuffer();
  // Clear writes every channel whatever the write masks say.
  if (flags & D3DCLEAR_TARGET) GlColorMaskAll(0xF);
  if (clearDepth) GlDepthMask(true);
  if (clearStencil) GlStencilWriteMask(0xFFFFFFFF);
  // D3DCOLOR holds alpha in the top byte, then red, green and blue, while GL wants red first:
  // 0x80FF0000 becomes 1, 0, 0 and about 0.5.
  const float rgba[4] = {((color >> 16) & 0xFF) / 255.f, ((color >> 8) & 0xFF) / 255.f, (color & 0xFF) / 255.f,
                         ((color >> 24) & 0xFF) / 255.f};
  const float depth = std::clamp(z, 0.f, 1.f);
  // The stencil buffer has 8 bits, so the higher bits of the argument are dropped.
  const GLint stencilValue = static_cast<GLint>(stencil & 0xFF);
  for (const RECT& r : regions) {
    // GL's clears obey the scissor box, which is how one clear is held to its region.
    GlScissor(true, r);
    ++WorkDone().clears;
    if (flags & D3DCLEAR_TARGET) {
      for (GLint target = 0; target < 4; ++target) {
        if (!renderTargets_[target]) continue;
        glClearBufferfv(GL_COLOR, target, rgba);
        renderTargets_[target]->NoteWritten();
      }
    }
    // Depth and stencil share one image, so when both are wanted a single call clears them
    // together.
    if (clearDepth && clearStencil) {
      glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencilValue);
    } else if (clearDepth) {
      glClearBufferfv(GL_DEPTH, 0, &depth);
    } else if (clearStencil) {
      glClearBufferiv(GL_STENCIL, 0, &stencilValue);
    }
  }
  // The box of the last region is still set in GL; the next draw must put its own back.
  dirty_ |= kDirtyScissor;
  return D3D_OK;
}

// Cuts the viewport with the scissor rectangle if that is on, then with each given rectangle.
// Viewport 0,0-800,600 and scissor 100,100-900,500 leave 100,100-800,500; a rectangle 0,0-200,200
// then leaves 100,100-200,200.
void GlDevice::ClearRegions(DWORD count, const D3DRECT* rects, std::vector<RECT>* regions) const {
  RECT region{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
              static_cast<LONG>(viewport_.X + viewport_.Width), static_cast<LONG>(viewport_.Y + viewport_.Height)};
  if (renderStates_[D3DRS_SCISSORTESTENABLE]) {
    region.left = std::max(region.left, scissorRect_.left);
    region.top = std::max(region.top, scissorRect_.top);
    region.right = std::min(region.right, scissorRect_.right);
    region.bottom = std::min(region.bottom, scissorRect_.bottom);
  }
  // Without rectangles the loop still runs once, for the region itself.
  const DWORD passes = count > 0 ? count : 1;
  for (DWORD i = 0; i < passes; ++i) {
    RECT r = region;
    if (count > 0) {
      r.left = std::max<LONG>(r.left, rects[i].x1);
      r.top = std::max<LONG>(r.top, rects[i].y1);
      r.right = std::min<LONG>(r.right, rects[i].x2);
      r.bottom = std::min<LONG>(r.bottom, rects[i].y2);
    }
    // Empty results are left out, so the list can end up empty, and Clear then touches nothing.
    if (r.left < r.right && r.top < r.bottom) regions->push_back(r);
  }
}

// Hashes what a partial clear depends on: the target formats, the depth format and which parts are
// cleared. Colour, depth value and rectangle are left out, so clears differing in these alone
// share a key.
uint64_t GlDevice::PartialClearKey(DWORD flags) const {
  uint64_t h = 0xCBF29CE484222325ull;
  const auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  for (const ComPtr<GlSurface>& target : renderTargets_) {
    // An absent or uncleared target still mixes in a 0, so that the same format in slot 0 and in
    // slot 1 gives different keys.
    mix(target && (flags & D3DCLEAR_TARGET) ? target->format()->internalFormat : 0);
  }
  const bool depth = depthStencil_ && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));
  mix(depth ? depthStencil_->format()->internalFormat : 0);
  mix(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));
  return h;
}

// Clears part of one image through a framebuffer of its own, without touching the bound targets.
// Depth and compressed images are refused, as is a rectangle that ResolveRect does not accept.
HRESULT GlDevice::ClearImage(const GpuImage& image, const RECT* rect, D3DCOLOR color) {
  RECT r;
  if (!ResolveRect(rect, image.width, image.height, &r) || image.format->depthStencil ||
      IsCompressed(*image.format)) {
    return D3DERR_INVALIDCALL;
  }
  GlBindFramebuffer(FramebufferFor(&image, 1, nullptr));
  // GL now has the image's framebuffer bound and its rectangle as the scissor, so both must be set
  // again before the next draw.
  dirty_ |= kDirtyFramebuffer | kDirtyScissor;
  GlColorMaskAll(0xF);
  GlScissor(true, r);
  const float rgba[4] = {((color >> 16) & 0xFF) / 255.f, ((color >> 8) & 0xFF) / 255.f, (color & 0xFF) / 255.f,
                         ((color >> 24) & 0xFF) / 255.f};
  glClearBufferfv(GL_COLOR, 0, rgba);
  ++WorkDone().clears;
  return D3D_OK;
}

HRESULT GlDevice::ColorFill(Surface* surface, const RECT* rect, D3DCOLOR color) {
  auto* target = Downcast<GlSurface>(surface);
  if (!target || target->pool() != D3DPOOL_DEFAULT || !target->HasGpuImage()) return D3DERR_INVALIDCALL;
  // Recording comes after the argument check, so bad calls still fail, and asks for storage for
  // the surface's container in place of filling it.
  if (warmUp_->recording()) {
    warmUp_->NoteStorageWanted(target->container());
    return D3D_OK;
  }
  if (lost_) return D3D_OK;
  GpuImage image;
  if (!target->GetGpuImage(&image)) return D3DERR_INVALIDCALL;
  target->NoteWritten();
  return ClearImage(image, rect, color);
}

// Copies between two surfaces, scaling if the rectangles differ in size. The checks come first, so
// a wrong call fails alike when recording, lost or running; then both images are fetched and GL
// copies between framebuffers made for them.
HRESULT GlDevice::StretchRect(Surface* source, const RECT* sourceRect, Surface* dest, const RECT* destRect,
                              D3DTEXTUREFILTERTYPE filter) {
  auto* src = Downcast<GlSurface>(source);
  auto* dst = Downcast<GlSurface>(dest);
  if (!src || !dst || !src->HasGpuImage() || !dst->HasGpuImage()) return D3DERR_INVALIDCALL;
  // The destination must be something GL can draw into, so plain surfaces and ordinary textures
  // serve as sources only.
  if (!(dst->usage() & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))) return D3DERR_INVALIDCALL;
  const FormatInfo& fromFormat = *src->format();
  const FormatInfo& toFormat = *dst->format();
  if (IsCompressed(fromFormat) || IsCompressed(toFormat)) return D3DERR_INVALIDCALL;
  RECT s, d;
  if (!ResolveRect(sourceRect, src->width(), src->height(), &s) ||
      !ResolveRect(destRect, dst->width(), dst->height(), &d)) {
    return D3DERR_INVALIDCALL;
  }
  const bool depth = fromFormat.depthStencil;
  if (depth != toFormat.depthStencil) return D3DERR_INVALIDCALL;
  // Depth copies are whole-surface copies between surfaces of one size and format.
  if (depth && (sourceRect || destRect || src->width() != dst->width() || src->height() != dst->height() ||
                fromFormat.format != toFormat.format)) {
    return D3DERR_INVALIDCALL;
  }
  // A surface is one level of one texture, and no other surface is that level.
  if (src == dst && s.left < d.right && d.left < s.right && s.top < d.bottom && d.top < s.bottom) {
    return D3DERR_INVALIDCALL;
  }
  if (warmUp_->recording()) {
    warmUp_->NoteStorageWanted(src->container());
    warmUp_->NoteStorageWanted(dst->container());
    return D3D_OK;
  }
  if (lost_) return D3D_OK;
  GpuImage from, to;
  if (!src->GetGpuImage(&from) || !dst->GetGpuImage(&to)) return D3DERR_INVALIDCALL;
  // A depth image goes in the depth slot of a framebuffer that has no colour, and a colour image
  // in slot 0.
  const uint32_t read = depth ? FramebufferFor(nullptr, 0, &from) : FramebufferFor(&from, 1, nullptr);
  const uint32_t draw = depth ? FramebufferFor(nullptr, 0, &to) : FramebufferFor(&to, 1, nullptr);
  // Copies ignore the scissor rectangle and the write masks.
  GlScissor(false, RECT{});
  dirty_ |= kDirtyScissor;
  GLbitfield mask = GL_COLOR_BUFFER_BIT;
  if (depth) {
    GlDepthMask(true);
    GlStencilWriteMask(0xFFFFFFFF);
    // Stencil is copied along when the format has it; naming it for a format without stencil would
    // ask for something that is not there.
    mask = GL_DEPTH_BUFFER_BIT | (from.format->hasStencil && to.format->hasStencil ? GL_STENCIL_BUFFER_BIT : 0);
  } else {
    GlColorMaskAll(0xF);
  }
  // GL refuses linear filtering for depth and stencil, so those use nearest whatever the caller
  // asked for.
  const GLenum glFilter = (filter == D3DTEXF_NONE || filter == D3DTEXF_POINT || depth) ? GL_NEAREST : GL_LINEAR;
  // The copy names its two framebuffers, so the draw binding and its mirror stay as they were.
  glBlitNamedFramebuffer(read, draw, s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, mask,
                         glFilter);
  dst->NoteCopiedInto();
  return D3D_OK;
}

// Reads a target back into system memory of the same size and format. There is no scaling or
// conversion, and the call waits for GL to finish drawing the image.
HRESULT GlDevice::GetRenderTargetData(Surface* renderTarget, Surface* destSurface) {
  auto* src = Downcast<GlSurface>(renderTarget);
  auto* dst = Downcast<GlSurface>(destSurface);
  GpuImage from;
  if (!src || !dst || !src->GetGpuImage(&from) || dst->pool() != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  if (!(src->usage() & D3DUSAGE_RENDERTARGET) || from.format->depthStencil) return D3DERR_INVALIDCALL;
  // Formats are compared by the address of their description, as FindFormat hands both surfaces
  // their entries.
  if (dst->width() != from.width || dst->height() != from.height || dst->format() != from.format) {
    return D3DERR_INVALIDCALL;
  }
  if (warmUp_->recording()) return D3D_OK;
  // The destination's memory through its lock: a plain surface's own bytes or a level of a texture's.
  D3DLOCKED_RECT locked;
  if (FAILED(dst->LockRect(&locked, nullptr, 0))) return D3DERR_INVALIDCALL;
  // The byte count passed limits what GL may write to the size of the level, and the pack
  // alignment of 1 set by Init keeps the rows tight.
  glGetTextureSubImage(from.texture, static_cast<GLint>(from.level), 0, 0, 0, static_cast<GLsizei>(from.width),
                       static_cast<GLsizei>(from.height), 1, from.format->clientFormat, from.format->clientType,
                       static_cast<GLsizei>(LevelBytes(*from.format, from.width, from.height)), locked.pBits);
  dst->UnlockRect();
  return D3D_OK;
}

// --- States -----------------------------------------------------------------------------------------------------

bool GlDevice::IsValidTarget(uint32_t width, uint32_t height, const RECT& rect) const {
  return rect.left >= 0 && rect.top >= 0 && rect.right <= static_cast<LONG>(width) &&
         rect.bottom <= static_cast<LONG>(height) && rect.left <= rect.right && rect.top <= rect.bottom;
}

HRESULT GlDevice::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  uint32_t width, height;
  TargetSize(&width, &height);
  const RECT r{static_cast<LONG>(viewport->X), static_cast<LONG>(viewport->Y),
               static_cast<LONG>(viewport->X + viewport->Width),
               static_cast<LONG>(viewport->Y + viewport->Height)};
  // The viewport must have an area and lie wholly inside target 0. A refused one leaves the old
  // viewport in force.
  if (viewport->Width == 0 || viewport->Height == 0 || !IsValidTarget(width, height, r)) return D3DERR_INVALIDCALL;
  viewport_ = *viewport;
  dirty_ |= kDirtyViewport;
  serials_.Bump(serials_.halfPixel);
  return D3D_OK;
}

HRESULT GlDevice::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = viewport_;
  return D3D_OK;
}

HRESULT GlDevice::SetScissorRect(const RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  // Stored without comparing it with the target; ClearRegions cuts it with the viewport when it is
  // used.
  scissorRect_ = *rect;
  dirty_ |= kDirtyScissor;
  return D3D_OK;
}

HRESULT GlDevice::GetScissorRect(RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = scissorRect_;
  return D3D_OK;
}

// World, view and projection share one serial, since they are used as a product. Texture matrices
// belong to the vertex data instead and return early, so changing one does not cause the product
// to be worked out again.
HRESULT GlDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  switch (state) {
    case D3DTS_WORLD: world_ = *matrix; break;
    case D3DTS_VIEW: view_ = *matrix; break;
    case D3DTS_PROJECTION: projection_ = *matrix; break;
    default:
      if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
        textureTransforms_[state - D3DTS_TEXTURE0] = *matrix;
        serials_.Bump(serials_.vertex);
        return D3D_OK;
      }
      // Further world matrices (vertex blending) are accepted and not used.
      return state > D3DTS_WORLD && state < D3DTS_WORLDMATRIX(256) ? D3D_OK : D3DERR_INVALIDCALL;
  }
  serials_.Bump(serials_.transform);
  return D3D_OK;
}

HRESULT GlDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  switch (state) {
    case D3DTS_WORLD: *matrix = world_; return D3D_OK;
    case D3DTS_VIEW: *matrix = view_; return D3D_OK;
    case D3DTS_PROJECTION: *matrix = projection_; return D3D_OK;
    default:
      if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
        *matrix = textureTransforms_[state - D3DTS_TEXTURE0];
        return D3D_OK;
      }
      *matrix = Identity();
      return state > D3DTS_WORLD && state < D3DTS_WORLDMATRIX(256) ? D3D_OK : D3DERR_INVALIDCALL;
  }
}

// Places the new matrix on the left: with Direct3D's row vectors it acts before the matrix already
// set. Storing through SetTransform keeps the serials right.
HRESULT GlDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  D3DMATRIX current;
  if (!matrix || FAILED(GetTransform(state, &current))) return D3DERR_INVALIDCALL;
  const D3DXMATRIX left(*matrix), right(current);
  D3DXMATRIX product;
  D3DXMatrixMultiply(&product, &left, &right);
  return SetTransform(state, &product);
}

// Returns the product of the three matrices, worked out again only when the transform serial has
// moved. The pointer refers to a member, so a later change of transform followed by another call
// overwrites what it shows.
const float* GlDevice::WorldViewProj() {
  if (worldViewProjSerial_ != serials_.transform) {
    const D3DXMATRIX world(world_), view(view_), projection(projection_);
    D3DXMATRIX worldView, worldViewProj;
    D3DXMatrixMultiply(&worldView, &world, &view);
    D3DXMatrixMultiply(&worldViewProj, &worldView, &projection);
    std::memcpy(worldViewProj_, worldViewProj.m, sizeof worldViewProj_);
    worldViewProjSerial_ = serials_.transform;
  }
  return worldViewProj_;
}

HRESULT GlDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state >= kD3DRenderStateCount) return D3DERR_INVALIDCALL;
  // Setting the same value again is common and costs nothing: no dirty bit is set and no serial
  // moves.
  if (renderStates_[state] == value) return D3D_OK;
  renderStates_[state] = value;
  switch (state) {
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC: dirty_ |= kDirtyDepth; break;
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA:
    case D3DRS_BLENDFACTOR: dirty_ |= kDirtyBlend; break;
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TWOSIDEDSTENCILMODE:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
    case D3DRS_CCW_STENCILFUNC: dirty_ |= kDirtyStencil; break;
    case D3DRS_CULLMODE:
    case D3DRS_FILLMODE:
    case D3DRS_DEPTHBIAS:
    case D3DRS_SLOPESCALEDEPTHBIAS: dirty_ |= kDirtyRaster; break;
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_COLORWRITEENABLE1:
    case D3DRS_COLORWRITEENABLE2:
    case D3DRS_COLORWRITEENABLE3: dirty_ |= kDirtyColorMask; break;
    case D3DRS_SCISSORTESTENABLE: dirty_ |= kDirtyScissor; break;
    // The specular flag is part of the pixel stage's key, so a different program may be needed,
    // not just another uniform value.
    case D3DRS_SPECULARENABLE: dirty_ |= kDirtyPixelKey; break;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAREF:
    case D3DRS_ALPHAFUNC: serials_.Bump(serials_.alpha); break;
    // The factor is a value fed to the existing program, so moving the serial is enough and no
    // other program has to be chosen.
    case D3DRS_TEXTUREFACTOR: serials_.Bump(serials_.pixel); break;
    case D3DRS_LIGHTING:
      // The vertex stage's variant follows it.
      dirty_ |= kDirtyPixelKey;
      serials_.Bump(serials_.vertex);
      break;
    case D3DRS_AMBIENT:
    case D3DRS_COLORVERTEX:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE: serials_.Bump(serials_.vertex); break;
    case D3DRS_CLIPPLANEENABLE:
      dirty_ |= kDirtyPixelKey;  // the vertex stage's variant follows it
      serials_.Bump(serials_.transform);
      break;
    // The value is stored, but nothing is marked. A state that begins to steer GL needs a case
    // above, or its changes will go unnoticed.
    default: break;
  }
  return D3D_OK;
}

HRESULT GlDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || state >= kD3DRenderStateCount) return D3DERR_INVALIDCALL;
  *value = renderStates_[state];
  return D3D_OK;
}

// Sorts stage states by their effect: those that shape the generated shader mark the key, and
// those that are plain numbers for it move a serial.
HRESULT GlDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kD3DTextureStageCount || type >= kD3DTextureStageStateCount) return D3DERR_INVALIDCALL;
  if (stageStates_[stage][type] == value) return D3D_OK;
  stageStates_[stage][type] = value;
  switch (type) {
    case D3DTSS_TEXCOORDINDEX:
    case D3DTSS_TEXTURETRANSFORMFLAGS:
      dirty_ |= kDirtyPixelKey;  // the vertex stage's variant follows them
      serials_.Bump(serials_.vertex);
      break;
    case D3DTSS_CONSTANT:
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    // These reach the shader as values, so changing a bump matrix does not lead to another
    // program.
    case D3DTSS_BUMPENVLOFFSET: serials_.Bump(serials_.pixel); break;
    // The remaining states, such as operations and arguments, can decide the generated code, so
    // the program is looked up again.
    default: dirty_ |= kDirtyPixelKey; break;
  }
  return D3D_OK;
}

HRESULT GlDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= kD3DTextureStageCount || type >= kD3DTextureStageStateCount) return D3DERR_INVALIDCALL;
  *value = stageStates_[stage][type];
  return D3D_OK;
}

HRESULT GlDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= kD3DSamplerCount || type >= kD3DSamplerStateCount) return D3DERR_INVALIDCALL;
  if (samplerStates_[sampler][type] != value) {
    samplerStates_[sampler][type] = value;
    // One bit per sampler, so that a change to one leaves the others' settings alone.
    dirtySamplers_ |= 1u << sampler;
  }
  return D3D_OK;
}

HRESULT GlDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!value || sampler >= kD3DSamplerCount || type >= kD3DSamplerStateCount) return D3DERR_INVALIDCALL;
  *value = samplerStates_[sampler][type];
  return D3D_OK;
}

HRESULT GlDevice::SetTexture(DWORD sampler, BaseTexture* texture) {
  if (sampler >= kD3DSamplerCount) return D3DERR_INVALIDCALL;
  auto* tex = Downcast<GlTexture>(texture);
  // Textures in system or scratch memory cannot be drawn from; Direct3D wants them copied to
  // another pool first.
  if (tex && (tex->pool() == D3DPOOL_SCRATCH || tex->pool() == D3DPOOL_SYSTEMMEM)) return D3DERR_INVALIDCALL;
  if (textures_[sampler].Get() == tex) return D3D_OK;
  const bool hadTexture = textures_[sampler] != nullptr;
  textures_[sampler] = ComPtr<GlTexture>(tex);
  dirtyTextures_ |= 1u << sampler;
  // The key holds whether a texture is bound, not which one. Replacing one texture by another on
  // stage 0 marks the unit alone; going from none to one marks the key as well.
  if (sampler < kD3DTextureStageCount && hadTexture != (tex != nullptr)) dirty_ |= kDirtyPixelKey;
  return D3D_OK;
}

HRESULT GlDevice::GetTexture(DWORD sampler, BaseTexture** texture) {
  if (!texture || sampler >= kD3DSamplerCount) return D3DERR_INVALIDCALL;
  *texture = textures_[sampler].Get();
  // The caller receives a reference of its own to release; an empty sampler gives null and still
  // succeeds.
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT GlDevice::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  material_ = *material;
  serials_.Bump(serials_.vertex);
  return D3D_OK;
}

HRESULT GlDevice::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = material_;
  return D3D_OK;
}

// Lights have a fixed number of places, so an index beyond kLightCount is refused. Setting a light
// does not switch it on; LightEnable does that.
HRESULT GlDevice::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light || index >= kLightCount) return D3DERR_INVALIDCALL;
  lights_[index] = *light;
  serials_.Bump(serials_.vertex);
  return D3D_OK;
}

HRESULT GlDevice::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!light || index >= kLightCount) return D3DERR_INVALIDCALL;
  *light = lights_[index];
  return D3D_OK;
}

HRESULT GlDevice::LightEnable(DWORD index, BOOL enable) {
  if (index >= kLightCount) return D3DERR_INVALIDCALL;
  lightEnabled_[index] = enable != FALSE;
  serials_.Bump(serials_.vertex);
  return D3D_OK;
}

HRESULT GlDevice::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable || index >= kLightCount) return D3DERR_INVALIDCALL;
  *enable = lightEnabled_[index] ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT GlDevice::SetClipPlane(DWORD index, const float* plane) {
  if (!plane || index >= kClipPlaneCount) return D3DERR_INVALIDCALL;
  std::copy(plane, plane + 4, clipPlanes_[index]);
  // Clip planes travel with the transforms and so share their serial, as does the state that
  // enables them.
  serials_.Bump(serials_.transform);
  return D3D_OK;
}

HRESULT GlDevice::GetClipPlane(DWORD index, float* plane) {
  if (!plane || index >= kClipPlaneCount) return D3DERR_INVALIDCALL;
  std::copy(clipPlanes_[index], clipPlanes_[index] + 4, plane);
  return D3D_OK;
}

HRESULT GlDevice::SetFVF(DWORD fvf) {
  if (fvf != fvf_) {
    fvf_ = fvf;
    dirty_ |= kDirtyPixelKey;  // the vertex stage's variant follows the position type
    serials_.Bump(serials_.vertex);
  }
  return D3D_OK;
}

HRESULT GlDevice::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = fvf_;
  return D3D_OK;
}

HRESULT GlDevice::SetStreamSource(UINT stream, VertexBuffer* buffer, UINT offsetInBytes, UINT stride) {
  // One vertex stream is supported, as the caps say.
  if (stream != 0) return D3DERR_INVALIDCALL;
  // The reference taken here keeps the buffer alive while it is bound, even if the program
  // releases it. Null unbinds.
  stream_ = ComPtr<GlVertexBuffer>(Downcast<GlVertexBuffer>(buffer));
  streamOffset_ = offsetInBytes;
  streamStride_ = stride;
  return D3D_OK;
}

HRESULT GlDevice::GetStreamSource(UINT stream, VertexBuffer** buffer, UINT* offsetInBytes, UINT* stride) {
  if (stream != 0 || !buffer || !offsetInBytes || !stride) return D3DERR_INVALIDCALL;
  *buffer = stream_.Get();
  if (*buffer) (*buffer)->AddRef();
  *offsetInBytes = streamOffset_;
  *stride = streamStride_;
  return D3D_OK;
}

HRESULT GlDevice::SetIndices(IndexBuffer* buffer) {
  indices_ = ComPtr<GlIndexBuffer>(Downcast<GlIndexBuffer>(buffer));
  return D3D_OK;
}

HRESULT GlDevice::GetIndices(IndexBuffer** buffer) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = indices_.Get();
  if (*buffer) (*buffer)->AddRef();
  return D3D_OK;
}

// --- Frames -----------------------------------------------------------------------------------------------------

HRESULT GlDevice::BeginScene() {
  // Scenes do not nest: a second begin is refused, and so is a present before the scene ends.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT GlDevice::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

// Copies the back buffer to the window and swaps. The back buffer keeps its contents, since it is
// a surface of the device's own and not the window's buffer. Partial presents and other windows
// are refused.
HRESULT GlDevice::Present(const RECT* sourceRect, const RECT* destRect, void* destWindow,
                          const void* dirtyRegion) {
  if (sourceRect || destRect || destWindow || dirtyRegion) return D3DERR_INVALIDCALL;
  if (lost_) return D3DERR_DEVICELOST;
  if (inScene_) return D3DERR_INVALIDCALL;
  // The frame's runs of draws are complete: their queries go to the driver with the frame.
  EndDrawRun();
  ++frameSerial_;
  GpuImage image;
  if (!backBuffer_->GetGpuImage(&image)) return D3DERR_DRIVERINTERNALERROR;
  uint32_t width = 0, height = 0;
  context_.DrawableSize(&width, &height);
  const uint32_t read = FramebufferFor(&image, 1, nullptr);
  // The copy to the window obeys the scissor test, so a test left on by a draw would cut the
  // frame.
  GlScissor(false, RECT{});
  GlColorMaskAll(0xF);
  // Software GL on X sees that a window has changed size (full screen) only when the window's own
  // framebuffer is given a viewport; without it the copy would be cut to the window's first size.
  // The device's own bindings and viewport are put back afterwards.
  GLint drawBinding = 0, readBinding = 0, viewport[4] = {};
  // The real bindings are read from GL and put back below, so the mirror in gl_ stays true
  // although the binds here go past the wrappers.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  dirty_ |= kDirtyScissor;
  // The window's row 0 is its bottom row: flip while copying.
  const bool sameSize = width == image.width && height == image.height;
  // The window has a front and a back buffer, and each swap draws into the one the last swap showed. Through a
  // software rasteriser each is first written (and read by the X server) at its first swap, which at 1920 x 1080
  // costs as much as four frames, so the second frame after the start or a resize would stall. The first
  // present at a drawable size therefore shows the frame twice, and both buffers hold it from the first frame on.
  const int swaps = width == windowBuffersWidth_ && height == windowBuffersHeight_ ? 1 : 2;
  for (int swap = 0; swap < swaps; ++swap) {
    // The destination runs from height down to 0, so the image's first row lands at the top of the
    // window. Filtering is linear only when the frame has to be scaled.
    glBlitNamedFramebuffer(read, 0, 0, 0, static_cast<GLint>(image.width), static_cast<GLint>(image.height), 0,
                           static_cast<GLint>(height), static_cast<GLint>(width), 0, GL_COLOR_BUFFER_BIT,
                           sameSize ? GL_NEAREST : GL_LINEAR);
    context_.SwapBuffers();
  }
  // Remembered after the swaps, so that one swap is enough until the drawable size changes.
  windowBuffersWidth_ = width;
  windowBuffersHeight_ = height;
  presentCount.fetch_add(1, std::memory_order_relaxed);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  return D3D_OK;
}

}  // namespace gl
}  // namespace platform
