// Internal: the OpenGL device's warm-up service (see warm_up.h). It reaches into the device it belongs to: the
// states it notes and puts back, the keys of the sets of states drawn, the programs it copies for the worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/device/gl_device.h"
#include "platform/device/gl_storage_worker.h"
#include "platform/device/gl_warmer.h"
#include "platform/device/warm_up.h"

namespace platform::gl {

// A thread that runs queued jobs one after another in the order queued, each key once; started at the first job.
class TranslationWorker {
 public:
  TranslationWorker() = default;
  ~TranslationWorker() { Stop(); }
  TranslationWorker(const TranslationWorker&) = delete;
  TranslationWorker& operator=(const TranslationWorker&) = delete;

  void Queue(std::string key, std::function<void()> job);
  size_t Pending() const;
  void Finish();
  // Drops the jobs not started, waits for the one under way and ends the thread; the keys queued are forgotten.
  void Stop();

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  std::unordered_set<std::string> queued_;  // every key queued so far: each job is run once
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

class GlWarmUp final : public WarmUpService {
 public:
  // The service of `device`, whose draw-ahead worker draws on a context that `context` makes.
  GlWarmUp(GlDevice& device, GlContext& context);
  ~GlWarmUp() override;

  void Start() override;
  void Stop() override;
  bool Running() const override { return running_; }
  bool Step(const std::function<bool()>& enough) override;
  void WaitForDrawsAhead(const std::function<bool()>& enough) override;

  void QueueTranslation(std::string key, std::function<void()> job) override;
  size_t PendingTranslations() const override { return translations_.Pending(); }
  void FinishTranslations() override { translations_.Finish(); }

  bool Defers() const override { return running_ && parts_.laterFirstDraws && deferrals_ > 0; }
  void Queue(WarmUpItem& item) override;
  void Forget(WarmUpItem& item) override;
  size_t QueuedCount() const override { return queue_.size(); }
  void CountFirstDraws(uint64_t count) override { firstDraws_ += count; }
  uint64_t FirstDrawCount() const override { return firstDraws_; }

  uint64_t HandDrawAhead(DWORD fvf) override;
  bool IsDrawAheadDone(uint64_t ticket) const override { return !worker_ || worker_->IsDone(ticket); }
  uint64_t DrawsMadeByWorker() const override { return drawnBefore_ + (worker_ ? worker_->DrawnCount() : 0); }

  void RecordDrawStates(bool on) override;
  bool RecordsDrawStates() const override { return recording_; }
  void NoteDraw() override;
  bool DrawNotedState() override;
  size_t NotedDrawStateCount() const override { return noted_.size(); }

  uint64_t MakePictureStorageAhead(UINT width, UINT height, UINT levels, D3DFORMAT format) override;
  bool WaitForPictureStorage(uint64_t ticket, std::chrono::milliseconds limit) override;
  bool IsPictureStorageDone(uint64_t ticket) const override {
    return ticket == 0 || !storageWorker_ || storageWorker_->IsDone(ticket);
  }

  // --- For the device ---
  // Whether draws made ahead go to the worker (the device's options; see DrawAheadWorkerUse).
  void WantWorker(bool wanted) { workerWanted_ = wanted; }
  // Which of the other parts run (the device's options).
  void SetParts(const WarmUpParts& parts) { parts_ = parts; }
  // Whether large pictures' storage is made on the storage worker (a software rasteriser's device).
  void WantStorageWorker(bool wanted) { storageWorkerWanted_ = wanted; }
  // While recording, the device's draws, clears and copies reach no target: draws come here instead.
  bool recording() const { return recording_; }
  // A noted set of states is being drawn (a draw that writes no pixel).
  bool replaying() const { return replaying_; }
  // Notes a draw of `fvf` vertices made while recording, unless its states were drawn or noted before.
  void NoteDrawState(DWORD fvf);
  // Notes a clear of a region short of the targets bound now (its key unless made or noted before).
  void NotePartialClear(DWORD flags);
  // Notes that `texture` (a render target whose storage waits for its first use, else nothing is noted) is drawn
  // into or read by the frame gone through: its storage is made ahead, a step each.
  void NoteStorageWanted(const GlTexture* texture);
  // The same for the colour targets bound now, with the textures set when `sampled`.
  void NoteBoundStorageWanted(bool sampled);
  // Drops every noted state and clear (the device is lost or reset: they hold its targets and textures).
  void DropNoted();
  // A program goes: the states noted with it go too.
  void ForgetProgram(const GlProgram* program);

 private:
  // A draw noted while recording: its states, the key it was noted under, and its ticket on the worker.
  struct NotedDraw {
    std::unique_ptr<GlDevice::StateCopy> state;
    GlDevice::DrawStateKey key;
    bool handed = false;
    uint64_t ticket = 0;
  };
  // A clear noted while recording that the driver makes by drawing: by what it clears.
  struct NotedClear {
    D3DFORMAT colors[4] = {};
    D3DFORMAT depthFormat = D3DFMT_UNKNOWN;
    DWORD flags = 0;
    uint64_t key = 0;
  };

  void OpenDeferral() override { ++deferrals_; }
  void CloseDeferral() override { --deferrals_; }
  // The queued items a step at a time until `enough`; true when none has a step to make now.
  bool WarmQueued(const std::function<bool()>& enough);
  // Makes the first noted clear again on small targets of the device's own of the same formats.
  void MakeNotedClear();
  // Gives the targets and textures of `state` that have none yet their storage, up to the first that takes new
  // storage rather than spare storage; true when one did.
  bool GiveStorage(const GlDevice::StateCopy& state);
  // Gives the textures noted as wanting storage theirs, up to the first that takes new storage; true when one did.
  bool GiveWantedStorage();
  // Takes the textures the storage worker made into the device's spare picture storage.
  void TakeMadeStorage();

  GlDevice& device_;
  GlContext& context_;
  bool running_ = false;
  WarmUpParts parts_;

  TranslationWorker translations_;

  int deferrals_ = 0;
  std::deque<WarmUpItem*> queue_;
  uint64_t firstDraws_ = 0;

  // The draw-ahead worker, started at the first draw handed to it; none when the options say so or the windowing
  // side cannot make its context. Draws made by workers stopped before count on.
  bool workerWanted_ = false;
  std::unique_ptr<DrawAheadWorker> worker_;
  uint64_t drawnBefore_ = 0;

  // The storage worker, started at the first storage asked of it; none when the device is a graphics card or the
  // windowing side cannot make a context sharing the device's objects.
  bool storageWorkerWanted_ = false;
  std::unique_ptr<StorageWorker> storageWorker_;

  // Recording: the states to put back at its end, the draws and clears noted and their keys; replaying while
  // DrawNotedState draws one.
  bool recording_ = false, replaying_ = false;
  std::unique_ptr<GlDevice::StateCopy> recordedFrom_;
  std::deque<NotedDraw> noted_;
  std::unordered_set<GlDevice::DrawStateKey, GlDevice::DrawStateKeyHash> notedKeys_;
  std::deque<NotedClear> notedClears_;
  // Targets drawn into or read while recording that had no storage, in the order noted. Held until their storage
  // is made: one that its owner let go meanwhile gives it to the device's spare storage, where the target made
  // again in its place (a slide's layers are made again when it starts) finds it.
  std::deque<ComPtr<GlTexture>> storageWanted_;
};

}  // namespace platform::gl
