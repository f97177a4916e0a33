// The OpenGL device's warm-up service (see warm_up.h and gl_warm_up.h): its threads, the queue of links and
// first draws made later, the draws handed to the worker's context, the draw states noted ahead, and the picture
// storage made ahead.
#include "platform/device/gl_warm_up.h"

#include "platform/device/gl_api.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform {

WarmUpService& WarmUpOf(Device& device) {
  return static_cast<gl::GlDevice&>(device).WarmUp();
}

namespace gl {

// --- The translation worker -----------------------------------------------------------------------------------

void TranslationWorker::Queue(std::string key, std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!queued_.insert(std::move(key)).second) return;
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) {
      stop_ = false;
      thread_ = std::thread([this] { Run(); });
    }
  }
  wake_.notify_all();
}

size_t TranslationWorker::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size() + (busy_ ? 1 : 0);
}

void TranslationWorker::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return (jobs_.empty() && !busy_) || !thread_.joinable(); });
}

void TranslationWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    jobs_.clear();
    queued_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  idle_.notify_all();
}

void TranslationWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

// --- Life -----------------------------------------------------------------------------------------------------

GlWarmUp::GlWarmUp(GlDevice& device, GlContext& context) : device_(device), context_(context) {}

GlWarmUp::~GlWarmUp() {
  Stop();
}

void GlWarmUp::Start() {
  running_ = true;
}

void GlWarmUp::Stop() {
  running_ = false;
  translations_.Stop();
  if (storageWorker_) {
    storageWorker_->Stop();
    TakeMadeStorage();
    storageWorker_ = nullptr;
  }
  if (worker_) {
    drawnBefore_ += worker_->DrawnCount();
    worker_ = nullptr;
  }
  for (WarmUpItem* item : queue_) MarkQueued(*item, false);
  queue_.clear();
  if (recording_) RecordDrawStates(false);
  DropNoted();
}

void GlWarmUp::QueueTranslation(std::string key, std::function<void()> job) {
  if (running_ && parts_.translationWorker) translations_.Queue(std::move(key), std::move(job));
}

// --- The step -------------------------------------------------------------------------------------------------

bool GlWarmUp::Step(const std::function<bool()>& enough) {
  TakeMadeStorage();
  if (!running_ || device_.lost_) return false;
  // A noted set of states drawn (or a clear made) is the step's work for the frame: each is a compile; so is new
  // storage for a target the noted frame drew into (pages faulted in and cleared).
  if (DrawNotedState()) return false;
  return WarmQueued(enough);
}

void GlWarmUp::WaitForDrawsAhead(const std::function<bool()>& enough) {
  if (!worker_) return;
  while (!enough() && !worker_->WaitForHanded(std::chrono::milliseconds(1))) {
  }
}

void GlWarmUp::Queue(WarmUpItem& item) {
  if (!running_ || item.IsWarmUpQueued()) return;
  queue_.push_back(&item);
  MarkQueued(item, true);
}

void GlWarmUp::Forget(WarmUpItem& item) {
  if (!item.IsWarmUpQueued()) return;
  queue_.erase(std::remove(queue_.begin(), queue_.end(), &item), queue_.end());
  MarkQueued(item, false);
}

bool GlWarmUp::WarmQueued(const std::function<bool()>& enough) {
  // Items whose steps left all wait for the worker are passed over until a later step.
  size_t next = 0;
  while (next < queue_.size()) {
    if (device_.lost_) return false;  // the queue waits for the reset
    WarmUpItem& item = *queue_[next];
    switch (item.WarmStep()) {
      case WarmUpItem::Step::kWaiting: ++next; break;
      case WarmUpItem::Step::kDone:
        MarkQueued(item, false);
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(next));
        break;
      case WarmUpItem::Step::kDid:
        if (enough()) return false;
        break;
    }
  }
  return queue_.empty();
}

// --- Draws made ahead on the worker's context -----------------------------------------------------------------

uint64_t GlWarmUp::HandDrawAhead(DWORD fvf) {
  GlDevice& d = device_;
  if (!running_ || d.lost_ || !workerWanted_) return 0;
  if (!worker_) {
    std::unique_ptr<GlWorkerContext> workerContext = context_.CreateWorkerContext();
    workerWanted_ = workerContext != nullptr;
    if (!workerContext) return 0;
    worker_ = std::make_unique<DrawAheadWorker>(std::move(workerContext));
  }
  GlProgram* program = d.SelectProgram(fvf);
  if (!program || !program->Handle() || !program->vertexSource) return 0;
  DrawAheadItem item;
  item.vertexSource = program->vertexSource;
  item.pixelSource = program->pixelSource;
  d.SamplerUnits(program);
  item.samplerUnits = program->samplerUnits;
  item.fvf = fvf;
  GlSurface* target = d.renderTargets_[0].Get();
  item.targetFormat = target && target->format() ? target->format()->internalFormat : GL_RGBA8;
  item.blend = d.renderStates_[D3DRS_ALPHABLENDENABLE] != 0;
  if (item.blend) DescribeBlend(d.renderStates_, item.blendFunc, item.blendEquation);
  item.colorMask = static_cast<uint8_t>(d.renderStates_[D3DRS_COLORWRITEENABLE] & 0xF);
  // Every unit up to the last the program samples: an unset unit reads the device's 1x1 black texture.
  uint32_t units = 0;
  for (const auto& [name, unit] : *program->samplerUnits) {
    if (unit >= 0 && static_cast<uint32_t>(unit) < kD3DSamplerCount) units = std::max<uint32_t>(units, unit + 1);
  }
  item.textures.resize(units);
  static constexpr int32_t kPlain[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  for (uint32_t unit = 0; unit < units; ++unit) {
    DrawAheadTexture& t = item.textures[unit];
    const GlTexture* texture = d.textures_[unit].Get();
    if (texture && texture->format() && !texture->format()->depthStencil) {
      t.width = texture->width();
      t.height = texture->height();
      t.levels = std::max<uint32_t>(texture->levels(), 1);
      t.internalFormat = texture->format()->internalFormat;
      std::copy(texture->format()->swizzle, texture->format()->swizzle + 4, t.swizzle);
    } else if (texture) {
      return 0;  // a depth texture is sampled with a comparison the worker does not copy
    } else {
      t.internalFormat = GL_RGBA8;
      std::copy(kPlain, kPlain + 4, t.swizzle);
    }
    t.sampler = DescribeSampler(d.samplerStates_[unit]);
  }
  return worker_->Hand(std::move(item));
}

// --- Picture storage made ahead -------------------------------------------------------------------------------

uint64_t GlWarmUp::MakePictureStorageAhead(UINT width, UINT height, UINT levels, D3DFORMAT format) {
  const FormatInfo* info = FindFormat(format);
  if (!running_ || !storageWorkerWanted_ || info == nullptr || info->depthStencil || width == 0 || height == 0 ||
      levels == 0)
    return 0;
  const uint64_t bytes = ChainBytes(*info, width, height, levels);
  if (bytes < GlDevice::kMinSparePictureBytes || bytes > GlDevice::kSparePictureBytes) return 0;
  TakeMadeStorage();
  const TargetStoragePool::Shape shape{info->internalFormat, width, height, levels};
  if (device_.PictureStorage().Holds(shape)) return 0;
  if (!storageWorker_) {
    std::unique_ptr<GlWorkerContext> context = context_.CreateSharingWorkerContext();
    storageWorkerWanted_ = context != nullptr;
    if (!context) return 0;
    storageWorker_ = std::make_unique<StorageWorker>(std::move(context));
  }
  return storageWorker_->Ask(shape, bytes);
}

bool GlWarmUp::WaitForPictureStorage(uint64_t ticket, std::chrono::milliseconds limit) {
  if (ticket == 0 || !storageWorker_) return true;
  const bool made = storageWorker_->WaitFor(ticket, limit);
  TakeMadeStorage();
  return made;
}

void GlWarmUp::TakeMadeStorage() {
  if (!storageWorker_) return;
  for (const StorageWorker::Made& made : storageWorker_->TakeMade()) {
    // The device's own from here: counted as its textures are, deleted by its spare storage.
    ++LiveObjectCounts().textures;
    device_.PictureStorage().Give(made.name, made.shape, made.bytes);
  }
}

// --- Draw states noted ahead ----------------------------------------------------------------------------------

void GlWarmUp::RecordDrawStates(bool on) {
  if (on == recording_ || (on && !running_)) return;
  if (on) {
    recordedFrom_ = std::make_unique<GlDevice::StateCopy>();
    device_.SaveStates(recordedFrom_.get());
    recording_ = true;
    return;
  }
  recording_ = false;
  device_.RestoreStates(*recordedFrom_);
  recordedFrom_.reset();
}

void GlWarmUp::NoteDraw() {
  if (recording_) device_.PrepareDraw(device_.fvf_);
}

void GlWarmUp::NoteDrawState(DWORD fvf) {
  GlDevice& d = device_;
  NoteBoundStorageWanted(true);
  // What draws into a target may clear part of it too once it runs (a glow or blur chain clears the part of its
  // targets it uses), which a first frame gone through ahead need not show: a clear of the colour of the
  // targets drawn into is noted with the draw.
  NotePartialClear(D3DCLEAR_TARGET);
  GlProgram* program = d.program_ ? d.VariantFor(d.program_, fvf) : nullptr;
  uint32_t pseudo = 0;
  if (!program) {
    const PixelStageKey fixedKey = d.FixedProgramKey(fvf);
    const auto it = d.fixedPrograms_.find(fixedKey);
    if (it != d.fixedPrograms_.end()) {
      program = it->second.get();
    } else {
      pseudo = 0x80000000u | static_cast<uint32_t>(PixelStageKeyHash()(fixedKey));
    }
  }
  if (program && !program->Handle()) return;
  // The clip distances the draw would enable are part of its key.
  if (program) d.ApplyClipDistances(program, fvf);
  GlDevice::DrawStateKey key;
  // The frame's draw will count in its run's occlusion query when it writes colour (see NoteDrawRun).
  d.MakeDrawStateKey(program, fvf, d.WritesColour(), &key, pseudo);
  if ((program && d.drawStates_.count(key) != 0) || !notedKeys_.insert(key).second) return;
  NotedDraw draw;
  draw.state = std::make_unique<GlDevice::StateCopy>();
  d.SaveStates(draw.state.get());
  draw.state->stream = nullptr;
  draw.state->indices = nullptr;
  draw.key = key;
  noted_.push_back(std::move(draw));
}

void GlWarmUp::NotePartialClear(DWORD flags) {
  GlDevice& d = device_;
  const uint64_t key = d.PartialClearKey(flags);
  if (d.partialClears_.count(key) != 0) return;
  for (const NotedClear& noted : notedClears_) {
    if (noted.key == key) return;
  }
  NotedClear noted;
  for (int i = 0; i < 4; ++i) {
    if (d.renderTargets_[i] && (flags & D3DCLEAR_TARGET)) noted.colors[i] = d.renderTargets_[i]->format()->format;
  }
  if (d.depthStencil_ && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
    noted.depthFormat = d.depthStencil_->format()->format;
  }
  noted.flags = flags;
  noted.key = key;
  notedClears_.push_back(noted);
}

void GlWarmUp::DropNoted() {
  storageWanted_.clear();
  noted_.clear();
  notedKeys_.clear();
  notedClears_.clear();
}

void GlWarmUp::ForgetProgram(const GlProgram* program) {
  std::erase_if(noted_, [&](const NotedDraw& draw) {
    const bool gone = draw.state->program == program || draw.key.words[0] == program->Handle();
    if (gone) notedKeys_.erase(draw.key);
    return gone;
  });
}

void GlWarmUp::MakeNotedClear() {
  GlDevice& d = device_;
  const NotedClear noted = notedClears_.front();
  notedClears_.pop_front();
  if (d.partialClears_.count(noted.key) != 0) return;
  // On targets of the device's own, so that no pixel of the caller's changes; the states are put back after.
  constexpr UINT kSide = 4;
  GlDevice::StateCopy saved;
  d.SaveStates(&saved);
  ComPtr<Surface> colors[4], depth;
  bool made = true;
  for (DWORD i = 0; i < 4 && made; ++i) {
    if (noted.colors[i] == D3DFMT_UNKNOWN) continue;
    made = SUCCEEDED(d.CreateRenderTarget(kSide, kSide, noted.colors[i], D3DMULTISAMPLE_NONE, 0, FALSE, &colors[i],
                                          nullptr)) &&
           SUCCEEDED(d.SetRenderTarget(i, colors[i].Get()));
  }
  if (made && noted.depthFormat != D3DFMT_UNKNOWN) {
    made = SUCCEEDED(d.CreateDepthStencilSurface(kSide, kSide, noted.depthFormat, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                 &depth, nullptr)) &&
           SUCCEEDED(d.SetDepthStencilSurface(depth.Get()));
  } else if (made) {
    d.SetDepthStencilSurface(nullptr);
  }
  if (made) {
    const D3DVIEWPORT9 whole{0, 0, kSide, kSide, 0.f, 1.f};
    d.SetViewport(&whole);
    d.SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    const D3DRECT corner{0, 0, 1, 1};
    d.Clear(1, &corner, noted.flags, 0, 1.f, 0);
  }
  d.RestoreStates(saved);
}

void GlWarmUp::NoteStorageWanted(const GlTexture* texture) {
  if (texture == nullptr || !texture->StorageDeferred()) return;
  for (const ComPtr<GlTexture>& wanted : storageWanted_) {
    if (wanted.Get() == texture) return;
  }
  storageWanted_.emplace_back(const_cast<GlTexture*>(texture));
}

void GlWarmUp::NoteBoundStorageWanted(bool sampled) {
  for (const ComPtr<GlSurface>& target : device_.renderTargets_) {
    if (target) NoteStorageWanted(target->container());
  }
  if (!sampled) return;
  for (const ComPtr<GlTexture>& texture : device_.textures_) NoteStorageWanted(texture.Get());
}

bool GlWarmUp::GiveWantedStorage() {
  while (!storageWanted_.empty()) {
    const ComPtr<GlTexture> texture = std::move(storageWanted_.front());
    storageWanted_.pop_front();
    if (texture && texture->MakeStorage()) return true;
  }
  return false;
}

bool GlWarmUp::GiveStorage(const GlDevice::StateCopy& state) {
  for (const ComPtr<GlSurface>& target : state.renderTargets) {
    if (target && target->container() && target->container()->MakeStorage()) return true;
  }
  for (const ComPtr<GlTexture>& texture : state.textures) {
    if (texture && texture->MakeStorage()) return true;
  }
  return false;
}

bool GlWarmUp::DrawNotedState() {
  GlDevice& d = device_;
  if (d.lost_ || recording_) return false;
  // The storage of the targets the frame gone through draws into first, new storage a call.
  if (GiveWantedStorage()) return true;
  // The clears noted come first, one a call.
  while (!notedClears_.empty()) {
    const bool madeSince = d.partialClears_.count(notedClears_.front().key) != 0;
    MakeNotedClear();
    if (!madeSince) return true;
  }
  if (noted_.empty()) return false;
  // With a worker, each noted draw goes to it first (the device's own draw then loads what it compiled from the
  // driver's cache); handing one links its fixed-function program here when it has none yet, so one such a call.
  GlDevice::StateCopy saved;
  bool savedValid = false;
  if (workerWanted_ && running_) {
    for (NotedDraw& draw : noted_) {
      if (draw.handed) continue;
      if (!savedValid) {
        d.SaveStates(&saved);
        savedValid = true;
      }
      d.RestoreStates(*draw.state);
      const size_t linked = d.fixedPrograms_.size();
      draw.ticket = HandDrawAhead(d.fvf_);
      draw.handed = true;
      if (d.fixedPrograms_.size() != linked) break;
    }
    if (savedValid) d.RestoreStates(saved);
  }
  for (auto it = noted_.begin(); it != noted_.end();) {
    // With a worker, a draw not handed yet (the handing above stopped at a program it linked) waits for its turn:
    // drawn here now, it would compile on this thread while the worker compiles too.
    if ((it->handed && !IsDrawAheadDone(it->ticket)) || (workerWanted_ && running_ && !it->handed)) {
      ++it;
      continue;
    }
    // Its targets' first storage is a step of its own: new storage is faulted in and cleared a page at a time,
    // tens of milliseconds for a target of the screen's size on a software rasteriser.
    if (GiveStorage(*it->state)) return true;
    NotedDraw draw = std::move(*it);
    it = noted_.erase(it);
    notedKeys_.erase(draw.key);
    if (!savedValid) {
      d.SaveStates(&saved);
      savedValid = true;
    }
    d.RestoreStates(*draw.state);
    // Three equal vertices of the noted format: a triangle of no area. Positions in the middle of the target
    // (pre-transformed vertices with a reciprocal w of 1), every other field 0.5.
    const uint32_t stride = std::max<uint32_t>(d.VaoFor(d.fvf_).vertexSize, 4);
    float vertices[3 * 32];
    std::fill(std::begin(vertices), std::end(vertices), 0.5f);
    if ((d.fvf_ & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) {
      for (uint32_t v = 0; v < 3; ++v) vertices[v * stride / 4 + 3] = 1.f;
    }
    const uint64_t before = DrawStates().count;
    replaying_ = true;
    if (stride <= sizeof vertices / 3) d.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, stride);
    replaying_ = false;
    d.aheadQuery_.reset();
    d.RestoreStates(saved);
    if (DrawStates().count != before) return true;
  }
  return false;
}

}  // namespace gl
}  // namespace platform
