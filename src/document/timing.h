#pragma once
// Time lines: when a scene item is visible. A time line is a small state machine stepped with the
// slide's clock every frame; it answers the state the item is in (shown, hidden, fading in, fading
// out) and its fade factor (alpha). Four kinds exist: always shown (QVK_ContinuesTimeLine), a random
// cycle of fade-in, show, fade-out and pause (QVK_RandomTimeLine), a looping period with authored
// intervals (QVK_ManualTimeLine) and one that follows another scene object (QVK_DependedTimeLine).
// QVK_SmartTiming, the timing member of every scene item, selects the kind by an index and keeps
// one time line per kind once it has been used.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/iof_item.h"
#include "core/media_callback.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "platform/sys/guid.h"

class DS_IOF_Archive;
class QVK_SmartTiming;

class QVK_Timing : public DS_IOF_Item {
 public:
  enum State : int { kShown = 0, kHidden = 1, kFadingIn = 2, kFadingOut = 3 };

  QVK_Timing() = default;
  ~QVK_Timing() override = default;

  // Called once the slide's render objects exist; nothing in the base.
  virtual void ResolveLinks() {}
  // Steps the time line to the slide-local `clock` (seconds). The base steps its own clock (see
  // StepClock) and returns the clock it was given.
  virtual float Advance(float clock);
  // Back to the start: local time 0 and last clock 0, so the next step is min(clock, 0.2) x speed.
  virtual void Reset();
  virtual float GetAlpha() const { return ReadsAsShown() ? 1.0f : alpha; }
  // The elapsed fraction of the current shown period; 0 when not shown.
  virtual float GetPhase() const { return 0.0f; }
  // Seconds of one cycle; 0 when the line has none.
  virtual float GetCycleLength() const { return 0.0f; }
  virtual int GetState() const { return ReadsAsShown() ? kShown : state; }
  // An operation that no kind gives a meaning.
  virtual void Unused10(int, int, int) {}
  virtual void SetPeriod(int period) {}
  virtual void AttachToOwner(QVK_SmartTiming* owner) {}

  // While a slide that shows next is gone through ahead of its first frame to note what it will draw (nothing
  // drawn, started or stepped), the time lines of its items that hide them at that frame read, one scope at a
  // time, as shown with alpha 1, so that what those items draw once their time lines show them is noted too.
  // The scope marks the lines it names and unmarks them when it ends: outside a walk a read costs one flag.
  // Scopes do not nest; only the GL thread reads the lines.
  class ReadAsShownScope {
   public:
    explicit ReadAsShownScope(const std::vector<const QVK_Timing*>& lines) : lines_(lines) { Mark(true); }
    ~ReadAsShownScope() { Mark(false); }
    ReadAsShownScope(const ReadAsShownScope&) = delete;
    ReadAsShownScope& operator=(const ReadAsShownScope&) = delete;

   private:
    void Mark(bool on) const {
      for (const QVK_Timing* line : lines_) {
        if (line) line->readAsShown_ = on;
      }
    }
    const std::vector<const QVK_Timing*>& lines_;
  };
  // Whether a ReadAsShownScope names this line.
  bool ReadsAsShown() const { return readAsShown_; }

  // The time line's own clock: the time since the last reset, in steps of at most 0.2 s x speed.
  float LocalTime() const { return speed.localTime; }

  int state = kShown;
  float alpha = 1.0f;
  // The speed factor and the clock it scales (first step after construction: 0).
  MediaSpeedParam speed;

 protected:
  // Set while a ReadAsShownScope names this line.
  mutable bool readAsShown_ = false;

  // The clock step every kind takes: a clock that went back counts as no time, the step is at most
  // 0.2 s, scaled by the speed, and added to the local time. Returns the scaled step.
  float StepClock(float clock) { return speed.Tick(clock); }
  // Reads the "QVK_Timing" record that ends every kind's record; its name and version are ignored.
  static void ReadBaseRecord(DS_IOF_Archive& archive);
};

// Always shown with alpha 1.
class QVK_ContinuesTimeLine : public QVK_Timing {
 public:
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

// The durations shared by the random and the depended time lines, in hundredths of a second.
struct RandomCycleParams {
  RandomCycleParams();
  // Hidden and shown ranges (the depended kind uses them as its delay and hold ranges).
  MediaParamT<unsigned int> hiddenMin{100}, hiddenMax{100}, shownMin{100}, shownMax{100};
  TimeParam fadeIn, fadeOut;  // raw 50 each (0.5 s)

  // Reads the six values (hidden min, hidden max, shown min, shown max, fade-in, fade-out), each
  // stored and announced only when it differs.
  void Read(DS_IOF_Archive& archive);
};

// A value drawn from [min, max] hundredths: min + rand() % (max - min + 1) when max > min, else min.
uint32_t DrawHundredths(uint32_t min, uint32_t max);

class QVK_RandomTimeLine : public QVK_Timing {
 public:
  QVK_RandomTimeLine();
  float Advance(float clock) override;
  // Clock, local time, switch time and slope to 0, hidden, a new shown duration drawn; alpha kept.
  void Reset() override;
  float GetPhase() const override;
  float GetCycleLength() const override;
  // Takes the owner's fade-in, fade-out and shown durations (seconds) as its own.
  void AttachToOwner(QVK_SmartTiming* owner) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  RandomCycleParams params;
  float switchTime = 0.0f;     // local time at which the next transition is due
  float slope = 0.0f;          // 1 / duration of the running fade; 0 when none
  float shownDuration = 0.0f;  // seconds, drawn for the next shown phase

 private:
  void DrawShownDuration();
};

class QVK_ManualTimeLine : public QVK_Timing {
 public:
  // Start, end, fade-in end and fade-out start, in seconds of the period.
  struct Interval {
    float start, end, fadeInEnd, fadeOutStart;
  };
  // The most intervals a line keeps from its record; those past them are read and let go. A line shows its
  // item some times in a period: ten thousand is one every few frames of a minute's period, while a stored
  // count of hundreds of thousands (a few megabytes) is a list to search and to insert into one by one.
  static constexpr uint32_t kMaxIntervals = 10000;

  QVK_ManualTimeLine();
  float Advance(float clock) override;
  void Reset() override;
  float GetPhase() const override;
  float GetCycleLength() const override { return currentLength; }
  // Stores the raw period (hundredths) and announces it when it changes.
  void SetPeriod(int value) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // Adds an interval unless it overlaps or touches one already held (or is not finite); true when
  // added. The intervals stay ordered by time.
  bool InsertInterval(const Interval& interval);
  const std::vector<Interval>& Intervals() const { return intervals; }

  TimeParam period;  // raw 1000 (10 s)
  float currentLength = 0.0f;
  float cycleTime = 0.0f;

 private:
  // The first interval whose end is not below t, or null.
  const Interval* IntervalAt(float t) const;

  std::vector<Interval> intervals;
};

// What a time line answers of its item: its state and alpha.
struct TimeLineAnswer {
  int state = QVK_Timing::kHidden;
  float alpha = 0.0f;
};

// A time line that follows another scene object. It binds to the live render object that carries the watched
// GUID; while no live object carries it (its slide let go, or never built), it answers what the playing document
// kept for that GUID (see SetKeptAnswerLookup), so that an object on another slide is followed as it last stood.
class QVK_DependedTimeLine : public QVK_Timing {
 public:
  QVK_DependedTimeLine();
  ~QVK_DependedTimeLine() override;
  // Binds to the timing of the render object that carries the watched GUID.
  void ResolveLinks() override;
  float Advance(float clock) override;
  float GetAlpha() const override;
  int GetState() const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The timing member this line watches, or null (unbound, or the watched object has gone).
  QVK_SmartTiming* WatchedTiming() const;

  MediaParamT<GUID> watched;
  MediaParamT<int> mode{0};  // 0 follows the watched object, 1 plays its own triggered run
  RandomCycleParams params;  // delay range 0..0, hold range 100..100, fades 0.5 s
  float runStart = 0.0f, fadeInEnd = 0.0f, holdEnd = 0.0f, fadeOutEnd = 0.0f;
  float now = 0.0f;
  int previousWatchedState = kHidden;
  bool running = false;

 private:
  void Bind();
  // Whether the line has something to follow: a live watched object, or an answer kept for its GUID.
  bool Follows() const;
  // The watched object's answer through `ask` (its live line's; the answer kept for its GUID without a live
  // object; `none` without either, or while this line is already asking, as lines watching each other in a ring
  // would ask without end).
  template <class Answer>
  Answer Watched(Answer none, Answer (QVK_Timing::*ask)() const, Answer TimeLineAnswer::*kept) const;

  SmartCalbackCtrl<QVK_DependedTimeLine> watchedListener;
  std::weak_ptr<QVK_SmartTiming* const> watchedTiming;
  // Set while this line asks its watched line, so that lines watching each other in a ring answer
  // hidden instead of recursing without end.
  mutable bool asking = false;
};

// The timing member of every scene item. Its parameter value is the kind index: 0 continuous,
// 1 random, 2 manual, 3 depended. Setting the index makes the time line of that kind current,
// creating it on first use, so switching back and forth keeps each kind's settings.
class QVK_SmartTiming : public DS_IOF_Item, public MediaParamT<int> {
 public:
  static constexpr int kKindCount = 4;
  static constexpr uint32_t kNoAlphaScaling = 0x20;  // flags bit: time mode 2 ignores the alpha

  // Kind 0 with a new continuous time line.
  QVK_SmartTiming();
  // Shares the other member's time lines (handles), with its kind, time mode, flags and durations.
  QVK_SmartTiming(const QVK_SmartTiming& other);
  QVK_SmartTiming& operator=(const QVK_SmartTiming&) = delete;
  ~QVK_SmartTiming() override;

  // Makes the slot of the kind index current, creating that kind's time line if the slot is empty,
  // then tells the listeners. An index outside 0..3 is kept as the value but uses kind 0's slot.
  void NotifyListeners(MediaControl* sender) override;

  // Makes `timeLine` current and stores it in the slot of the selected kind.
  void SetTimeLine(std::unique_ptr<QVK_Timing> timeLine);
  // Stores the shared time line in the random slot, and makes it current when kind 1 is selected.
  void SetRandomTimeLine(DS_SafePtr<QVK_Timing> timeLine);
  // Reads the fields after the record's name and version: kind index (stored silently), time mode,
  // flags, then the current time line's object record, which is reset. A time line of an unknown
  // class is replaced by a default one of the selected kind.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  int KindIndex() const { return value; }
  QVK_Timing* Current() const { return current.Get(); }
  // The current time line's alpha and state: 1 and shown without one.
  float CurrentAlpha() const { return current ? current->GetAlpha() : 1.0f; }
  int CurrentState() const { return current ? current->GetState() : QVK_Timing::kShown; }
  // The slot that the kind index selects (kind 0's for an index outside 0..3).
  int SlotIndex() const;

  // A handle that expires when this member is destroyed, for lines that watch it.
  std::weak_ptr<QVK_SmartTiming* const> WeakHandle() const { return self; }

  MediaParamT<int> timeMode{0};  // 2: the render object's time runs at the alpha's rate
  DS_SafePtr<QVK_Timing> current;
  std::array<DS_SafePtr<QVK_Timing>, kKindCount> slots;
  uint32_t flags = 0;
  // Durations (seconds) handed to a random time line created for kind 1.
  float fadeIn = 0.5f, shown = 1.0f, fadeOut = 0.5f;

 private:
  std::shared_ptr<QVK_SmartTiming* const> self = std::make_shared<QVK_SmartTiming* const>(this);
};

// A new default time line of kind 0..3 (continuous for any other index): the class registered under
// the kind's name, else the kind built directly.
std::unique_ptr<QVK_Timing> CreateDefaultTimeLine(int kind);

// Finds the timing member of the live render object carrying `guid`; null when none. The render
// objects install it (until then nothing is found).
using TimingLookup = QVK_SmartTiming* (*)(const GUID& guid);
void SetTimingLookup(TimingLookup lookup);

// Finds what the playing document kept for the object carrying `guid`, which time lines follow while no live
// object carries it: its time line's answer when its slide last showed, or as read if it never showed. Null when
// the document kept nothing for it. The playing document installs it (until then nothing is found).
using KeptAnswerLookup = const TimeLineAnswer* (*)(const GUID& guid);
void SetKeptAnswerLookup(KeptAnswerLookup lookup);

// Registers the four time lines in the timing registry.
void RegisterTimingClasses();
