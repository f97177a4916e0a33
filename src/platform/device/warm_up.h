// The device's warm-up service: the work done ahead of a slide, so that the frames that show it, and the one that
// switches to it above all, compile as little as they can. A software GL driver compiles code inside the first
// draw with each new set of states (a tenth of a second or more each), and turning an effect's HLSL into GLSL is
// CPU work of the same order; the service does that work in the player's spare time and on threads of its own:
// - the translation worker: a thread that runs the effect runtime's translations queued ahead of their effects;
// - links and first draws made later: programs made while a deferral is open (a slide built behind the show) are
//   linked and drawn once each, a step at a time, by the service's step rather than at once;
// - the draw-ahead worker: a thread with a GL context of its own that makes the same first draws from a copy of
//   their states, so that where the driver keeps compiled code on disk the device's own draw only loads it;
// - draw states noted ahead: while it records, the device notes the sets of states a frame would draw with for
//   the first time instead of drawing, and the service's step draws them one a frame;
// - the storage worker: a thread with a GL context sharing the device's objects that makes a large picture's new
//   texture storage, where a software rasteriser's costs the thread making it most of a second.
// The device owns the service and hands it out beside the Direct3D-shaped interface (WarmUpOf). It starts with
// the device; Stop (which the device calls first when it goes) joins its threads and drops what is queued, so
// that nothing the service reads goes before it stops. All of it but the threads belongs to the GL thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/device/d3d9_types.h"

namespace platform {

class Device;

// Work queued for the service's step that links and first-draws programs a step at a time (an effect made or
// readied while a deferral was open). The service keeps whether it is queued, so that an item can ask without
// reaching the service, and a service that stops lets go of every item.
class WarmUpItem {
 public:
  enum class Step {
    kDid,      // one step made (a link, or a first draw)
    kWaiting,  // what is left waits for the draw-ahead worker (or for the item's own drawing to end)
    kDone,     // nothing left: the service lets the item go
  };
  // One step of the item's work, never waiting for a thread.
  virtual Step WarmStep() = 0;
  bool IsWarmUpQueued() const { return warmUpQueued_; }

 protected:
  WarmUpItem() = default;
  ~WarmUpItem() = default;
  WarmUpItem(const WarmUpItem&) = delete;
  WarmUpItem& operator=(const WarmUpItem&) = delete;

 private:
  friend class WarmUpService;
  bool warmUpQueued_ = false;
};

class WarmUpService {
 public:
  virtual ~WarmUpService() = default;

  // --- Life ---
  // A service takes work from Start (the device starts it when it is made). Stop waits for the translation under
  // way and the draw under way on the worker's context, drops everything queued (translations, items, draws
  // handed and states noted), ends both threads and lets every item go; until the next Start, whatever is asked
  // of it is done the plain way (no translation ahead, programs readied at once, no draws handed or noted).
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool Running() const = 0;

  // --- The step of a frame's spare time ---
  // Draws one set of states noted ahead (or makes one clear noted), and with that ends; with none drawable now,
  // goes through the queued items a step at a time until `enough` answers true after one (items whose steps left
  // wait for the draw-ahead worker are passed over until a later step). True when no item is left queued. Nothing
  // is done while the device is lost: the queue waits for its reset.
  virtual bool Step(const std::function<bool()>& enough) = 0;
  // Waits for the draw-ahead worker to make every draw handed to it, a millisecond at a time while `enough`
  // answers false.
  virtual void WaitForDrawsAhead(const std::function<bool()>& enough) = 0;

  // --- The translation worker ---
  // Queues `job` for the worker thread, which runs the jobs in the order queued; a job whose `key` was queued
  // before is dropped (each source is translated once). Nothing while the service is stopped or its options turn
  // the worker off.
  virtual void QueueTranslation(std::string key, std::function<void()> job) = 0;
  // Jobs queued and not yet run (the one under way included).
  virtual size_t PendingTranslations() const = 0;
  // Waits until the worker has run every job queued so far.
  virtual void FinishTranslations() = 0;

  // --- Links and first draws made later ---
  // While a Deferral lives (on the GL thread), the programs that effects make or ready are not linked and drawn
  // at once: their effects queue here (Queue), and the step links and draws them, a step at a time.
  class Deferral {
   public:
    explicit Deferral(WarmUpService& service) : service_(service) { service_.OpenDeferral(); }
    ~Deferral() { service_.CloseDeferral(); }
    Deferral(const Deferral&) = delete;
    Deferral& operator=(const Deferral&) = delete;

   private:
    WarmUpService& service_;
  };
  // Whether a Deferral is open and the service runs with links and first draws made later (the device's options).
  virtual bool Defers() const = 0;
  // Queues `item` (once); a stopped service leaves it unqueued.
  virtual void Queue(WarmUpItem& item) = 0;
  // Takes `item` out of the queue (an item that goes before its turn).
  virtual void Forget(WarmUpItem& item) = 0;
  // Items queued.
  virtual size_t QueuedCount() const = 0;
  // First draws of new programs made on the GL thread, at once or by the step: the items count theirs here.
  virtual void CountFirstDraws(uint64_t count) = 0;
  virtual uint64_t FirstDrawCount() const = 0;

  // --- Draws made ahead on the worker's context ---
  // Before a first draw, HandDrawAhead copies what a draw of `fvf` vertices with the device's states and program
  // set now would compile for (the program's text, the vertex layout, the textures' shapes, formats and
  // sampling, blending, the colour mask, the target's format) to the worker, which draws it on a context of its
  // own and thread; where the driver keeps compiled code in its shader cache on disk, the device's own draw then
  // loads it. Returns a ticket, or 0 when there is no worker (the device's options or the windowing side say
  // none, or the service is stopped): the caller then draws at once. Nothing of the device changes.
  virtual uint64_t HandDrawAhead(DWORD fvf) = 0;
  // Whether the worker has done the item of `ticket` (true for 0 too); never waits.
  virtual bool IsDrawAheadDone(uint64_t ticket) const = 0;
  // Items the worker has drawn on its context.
  virtual uint64_t DrawsMadeByWorker() const = 0;

  // --- Draw states noted ahead ---
  // A caller that knows what a later frame will draw goes through that frame's drawing while the device notes
  // instead of drawing: from RecordDrawStates(true) to RecordDrawStates(false) no draw, clear or copy reaches any
  // target or surface, and each draw whose set of states (program, vertex layout, blending, colour mask, target
  // formats, depth and stencil tests, culling, clip distances, the textures' formats and shapes, samplers, whether
  // an occlusion query will count it) the device has not drawn before is noted with those states; so is a clear
  // of a region short of its whole target (which the driver makes with a draw of its own), and such a clear of the
  // colour targets of each draw noted.
  // Every state of the device is as it was before once the recording ends; creating and filling resources works
  // as always.
  virtual void RecordDrawStates(bool on) = 0;
  virtual bool RecordsDrawStates() const = 0;
  // While recording: notes the set of states a draw made now with the vertex format set would have, though no
  // vertices are bound (a batch that fills only once its object runs). Nothing otherwise.
  virtual void NoteDraw() = 0;
  // Draws the first noted set of states once, with a triangle of no area on its target and its textures (no
  // pixel changes; the device's states are left as they were), counted in an occlusion query of its own where the
  // frame's draw will be counted in one, skipping sets drawn since they were noted; a noted clear first, made on
  // small targets of the device's own, and before that the storage of the render targets the noted frame drew
  // into, read or copied into that had none yet (one new storage a call, the device's spare storage taken where it
  // fits). True when it drew one or made new storage. With the draw-ahead worker, each set is handed to it
  // first and drawn here once the worker has done it. Noted states are dropped when the device is lost, and those
  // of a program when it goes.
  virtual bool DrawNotedState() = 0;
  // Noted sets of states not drawn yet (the clears left out).
  virtual size_t NotedDrawStateCount() const = 0;

  // --- Picture storage made ahead ---
  // Where new texture storage is the process's own memory (a software rasteriser: GL faults its pages in and clears
  // them as it makes it, most of a second for a large picture on a loaded machine), asks for the storage of a
  // managed texture of this shape to be made on a thread of the service's, whose GL context shares the device's
  // objects; once made it joins the device's spare picture storage, which the next managed texture of its shape
  // takes. Returns a ticket, or 0 when nothing was asked: the device keeps spare storage of that shape already,
  // the storage is too small or too large to be kept spare, the format is not one of the device's textures, the
  // device is a graphics card (whose new storage costs little), the service is stopped, or no such thread can be
  // had. Storage asked for and never taken stays spare, as a texture's let go does.
  virtual uint64_t MakePictureStorageAhead(UINT width, UINT height, UINT levels, D3DFORMAT format) = 0;
  // Waits at most `limit` for the storage of `ticket`: true once it is spare (or could not be made; at once for 0).
  virtual bool WaitForPictureStorage(uint64_t ticket, std::chrono::milliseconds limit) = 0;
  // Whether the storage of `ticket` is made (or could not be), never waiting, and without taking it: it joins the
  // spare storage at the next ask or wait. For watching the thread's pace.
  virtual bool IsPictureStorageDone(uint64_t ticket) const = 0;

 protected:
  virtual void OpenDeferral() = 0;
  virtual void CloseDeferral() = 0;
  // For implementations: what the item keeps of its place in the queue.
  static void MarkQueued(WarmUpItem& item, bool queued) { item.warmUpQueued_ = queued; }
};

// The warm-up service of `device`, which owns it.
WarmUpService& WarmUpOf(Device& device);

}  // namespace platform
