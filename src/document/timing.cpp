/*
 * Turns a slide's clock into a visibility state and a fade factor for each kind of time line, and
 * restores time lines from archive records. A timing member picks a line by its kind index, and
 * NotifyListeners fills that kind's slot on first use. Each frame Advance stores the result that
 * the getters then read, so it has to run before them. A depended line in mode 0 stores nothing:
 * its getters ask another object's line, or the answer kept for it, through the two lookups held
 * here. In a record, a kind's own fields come first and the base record closes it.
 */
#include "document/timing.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/class_registry.h"
#include "platform/sys/crt_rand.h"

namespace {

constexpr char16_t kContinuesName[] = u"QVK_ContinuesTimeLine";
constexpr char16_t kRandomName[] = u"QVK_RandomTimeLine";
constexpr char16_t kManualName[] = u"QVK_ManualTimeLine";
constexpr char16_t kDependedName[] = u"QVK_DependedTimeLine";
// The position in this table is the kind index, so its order must match the switch in
// CreateDefaultTimeLine and the slots of QVK_SmartTiming.
constexpr const char16_t* kKindNames[QVK_SmartTiming::kKindCount] = {kContinuesName, kRandomName, kManualName,
                                                                     kDependedName};

// Reads an unsigned raw value and stores it (announced) only when it differs.
void ReadAnnounced(DS_IOF_Archive& archive, MediaParamTB<unsigned int>& param) {
  // Starts from the present value, so a read that leaves raw untouched changes nothing.
  unsigned int raw = param.value;
  archive.stream->ReadUInt(raw);
  param.SetValue(raw);
}

// Seconds as hundredths for a raw duration parameter: truncated, negative and non-numbers as 0.
unsigned int Hundredths(float seconds) {
  const float raw = seconds * 100.0f;
  // Written as a negated comparison so that a NaN, which fails every comparison, also ends up as
  // 0.
  if (!(raw > 0.0f)) return 0;
  // Converting a float of 2^32 or more to a 32-bit unsigned is undefined. 4294967040 is the
  // largest float below that limit, so larger values stop there. An ordinary 0.5 s becomes 50.
  if (raw >= 4294967040.0f) return 4294967040u;
  return static_cast<unsigned int>(raw);
}

TimingLookup timingLookup = nullptr;
KeptAnswerLookup keptAnswerLookup = nullptr;

}  // namespace

// ---- QVK_Timing ---------------------------------------------------------------------------------

float QVK_Timing::Advance(float clock) {
  // The scaled step is dropped here: this kind returns the caller's clock, whereas the random and
  // manual lines return their own time.
  StepClock(clock);
  return clock;
}

// State, alpha and the speed factor stay as they are; kinds with more state call this first and
// then reset their own.
void QVK_Timing::Reset() {
  speed.localTime = 0.0f;
  speed.lastClock = 0.0f;
}

void QVK_Timing::ReadBaseRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  // Both values are discarded, but the header must still be consumed so that the stream stands
  // after the whole record.
  archive.ReadClassHeader(name, version);
}

void QVK_ContinuesTimeLine::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadBaseRecord(archive);
}

// ---- Random cycles --------------------------------------------------------------------------------

RandomCycleParams::RandomCycleParams() {
  fadeIn.SetValue(50);
  fadeOut.SetValue(50);
}

// The order of these reads is the stored layout, shared by the random and depended records, so it
// cannot be rearranged.
void RandomCycleParams::Read(DS_IOF_Archive& archive) {
  ReadAnnounced(archive, hiddenMin);
  ReadAnnounced(archive, hiddenMax);
  ReadAnnounced(archive, shownMin);
  ReadAnnounced(archive, shownMax);
  ReadAnnounced(archive, fadeIn);
  ReadAnnounced(archive, fadeOut);
}

uint32_t DrawHundredths(uint32_t min, uint32_t max) {
  // A reversed or single-value range gives min and takes no number from the generator.
  if (max <= min) return min;
  const uint64_t span = uint64_t{max} - min + 1;  // up to 2^32: computed wide so it never wraps to 0
  // For 100 to 300 the span is 201, so a random number of 500 leaves 98 and gives 198, that is
  // 1.98 s.
  return min + static_cast<uint32_t>(static_cast<uint64_t>(platform::Rand()) % span);
}

QVK_RandomTimeLine::QVK_RandomTimeLine() {
  Reset();
}

void QVK_RandomTimeLine::DrawShownDuration() {
  shownDuration = static_cast<float>(DrawHundredths(params.shownMin.value, params.shownMax.value)) * 0.01f;
}

// Hidden with a switch time of 0 means the first step past 0 starts the fade-in at once, without a
// hidden pause before it.
void QVK_RandomTimeLine::Reset() {
  QVK_Timing::Reset();
  switchTime = 0.0f;
  slope = 0.0f;
  state = kHidden;
  DrawShownDuration();
}

// Each transition adds to the previous switch time instead of to the present time, so a late frame
// does not shift the cycle. With fades of 0.5 s and shown and hidden times of 1 s, the switches
// fall at 0, 0.5, 1.5, 2 and 3 s.
float QVK_RandomTimeLine::Advance(float clock) {
  StepClock(clock);
  const float local = speed.localTime;
  const float fadeInSeconds = params.fadeIn.result;
  const float fadeOutSeconds = params.fadeOut.result;
  // One transition per due state; the shown and hidden phases may follow on at once when they take
  // no time, so a step makes at most two transitions.
  if (switchTime < local) {
    switch (state) {
      case kFadingIn:
        state = kShown;
        alpha = 1.0f;
        slope = 0.0f;
        switchTime += shownDuration;
        // If the shown phase is already over too, control goes on into the fade-out within the
        // same step.
        if (switchTime > local) break;
        [[fallthrough]];
      case kShown:
        state = kFadingOut;
        alpha = 1.0f;
        switchTime += fadeOutSeconds;
        // A fade of no length gets slope 0, which avoids the division and leaves alpha at its
        // final value below: 1 for a fade-in, 0 for a fade-out.
        slope = fadeOutSeconds != 0.0f ? 1.0f / fadeOutSeconds : 0.0f;
        break;
      case kFadingOut:
        state = kHidden;
        alpha = 0.0f;
        slope = 0.0f;
        switchTime += static_cast<float>(DrawHundredths(params.hiddenMin.value, params.hiddenMax.value)) * 0.01f;
        // The next shown duration is drawn on entering the pause, so it is settled before the
        // shown phase adds it to the switch time.
        DrawShownDuration();
        if (switchTime > local) break;
        [[fallthrough]];
      case kHidden:
      default:
        state = kFadingIn;
        alpha = 0.0f;
        switchTime += fadeInSeconds;
        slope = fadeInSeconds != 0.0f ? 1.0f / fadeInSeconds : 0.0f;
        break;
    }
  }
  if (state == kFadingIn) {
    // The switch time is the end of the fade, so the bracket is the time left. With 0.125 s left
    // of a 0.5 s fade, alpha is 0.75 here and 0.25 when fading out.
    alpha = 1.0f - (switchTime - local) * slope;
  } else if (state == kFadingOut) {
    alpha = (switchTime - local) * slope;
  }
  return local;
}

float QVK_RandomTimeLine::GetPhase() const {
  if (state != kShown || !(shownDuration > 0.0f)) return 0.0f;
  // While shown, the switch time marks the end of the phase: 0.25 s left of 1 s gives 0.75.
  return 1.0f - (switchTime - speed.localTime) / shownDuration;
}

float QVK_RandomTimeLine::GetCycleLength() const {
  // The hidden pause is not counted: two fades of 0.5 s and 1 s shown give 2 s.
  return params.fadeOut.result + params.fadeIn.result + shownDuration;
}

void QVK_RandomTimeLine::AttachToOwner(QVK_SmartTiming* owner) {
  if (owner == nullptr) return;
  // The shown duration already drawn is kept; the new range counts from the next draw. Equal shown
  // bounds make those draws constant, and the hidden range is left alone.
  params.fadeIn.SetValue(Hundredths(owner->fadeIn));
  params.fadeOut.SetValue(Hundredths(owner->fadeOut));
  const unsigned int shown = Hundredths(owner->shown);
  params.shownMin.SetValue(shown);
  params.shownMax.SetValue(shown);
}

void QVK_RandomTimeLine::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  params.Read(archive);
  ReadBaseRecord(archive);
}

// ---- Manual intervals -------------------------------------------------------------------------------

QVK_ManualTimeLine::QVK_ManualTimeLine() {
  period.SetValue(1000);
  Reset();
}

// The intervals and the period survive a reset; only the position and the answers go back.
void QVK_ManualTimeLine::Reset() {
  QVK_Timing::Reset();
  state = kHidden;
  alpha = 0.0f;
  currentLength = 0.0f;
  cycleTime = 0.0f;
}

bool QVK_ManualTimeLine::InsertInterval(const Interval& interval) {
  // A NaN would break the ordering that the binary search relies on, so such an interval is
  // refused before the search.
  if (!std::isfinite(interval.start) || !std::isfinite(interval.end) || !std::isfinite(interval.fadeInEnd) ||
      !std::isfinite(interval.fadeOutStart))
    return false;
  // a orders before b when a ends before b starts; intervals that overlap or touch are equivalent,
  // and an interval equivalent to one already held is dropped.
  // The held intervals are ordered and apart, so their ends rise: the place is found by halving.
  const auto at = std::partition_point(intervals.begin(), intervals.end(),
                                       [&](const Interval& held) { return held.end < interval.start; });
  // With 1 to 2 and 5 to 6 held, 3 to 4 goes between them, while 2 to 3 is refused because it
  // touches the first.
  if (at != intervals.end() && !(interval.end < at->start)) return false;
  intervals.insert(at, interval);
  return true;
}

// The pointer leads into the vector, so it must not be kept across an insert.
const QVK_ManualTimeLine::Interval* QVK_ManualTimeLine::IntervalAt(float t) const {
  const auto at =
      std::partition_point(intervals.begin(), intervals.end(), [t](const Interval& held) { return held.end < t; });
  return at != intervals.end() ? &*at : nullptr;
}

float QVK_ManualTimeLine::Advance(float clock) {
  // The cycle position is kept apart from the local time, which does not wrap. With a 10 s period,
  // a position of 9.95 and a step of 0.1 lead to 0.05.
  const float step = StepClock(clock);
  const double periodSeconds = static_cast<double>(period.result);
  // A period of 0 would make the position undefined: the line then runs on without wrapping.
  cycleTime = periodSeconds > 0.0
                  ? static_cast<float>(std::fmod(static_cast<double>(cycleTime) + step, periodSeconds))
                  : cycleTime + step;
  const float t = cycleTime;
  const Interval* interval = IntervalAt(t);
  // An interval more than 3 s ahead counts as none. One starting at 5 s is still hidden at 2 s,
  // but its length is already reported from then on.
  if (interval == nullptr || interval->start > t + 3.0f) {
    state = kHidden;
    alpha = 0.0f;
    currentLength = 0.0f;
    return t;
  }
  currentLength = interval->end - interval->start;
  if (interval->start > t || t > interval->end) {
    state = kHidden;
    alpha = 0.0f;
  } else if (interval->fadeInEnd > t) {
    state = kFadingIn;
    // Here start <= t < fadeInEnd, so the divisor is above 0. For a fade-in from 2 to 3 s, t =
    // 2.25 gives 0.25.
    alpha = (t - interval->start) / (interval->fadeInEnd - interval->start);
  } else if (interval->fadeOutStart > t) {
    state = kShown;
    alpha = 1.0f;
  } else {
    state = kFadingOut;
    const float length = interval->end - interval->fadeOutStart;
    alpha = length > 0.0f ? 1.0f - (t - interval->fadeOutStart) / length : 0.0f;  // a fade of no length ends at 0
  }
  return t;
}

float QVK_ManualTimeLine::GetPhase() const {
  if (state != kShown) return 0.0f;
  const Interval* interval = IntervalAt(cycleTime);
  if (interval == nullptr) return 0.0f;
  const float length = interval->fadeOutStart - interval->fadeInEnd;
  // With full visibility from 3 to 5 s, a position of 3.5 gives 1 - 1.5 / 2 = 0.25.
  return length > 0.0f ? 1.0f - (interval->fadeOutStart - cycleTime) / length : 0.0f;
}

void QVK_ManualTimeLine::SetPeriod(int value) {
  period.SetValue(static_cast<unsigned int>(value));
}

void QVK_ManualTimeLine::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAnnounced(archive, period);
  const uint32_t count = ReadCount(archive, 4 * sizeof(float));
  for (uint32_t i = 0; i < count && !archive.stream->Failed(); ++i) {
    Interval interval{};
    archive.stream->ReadFloat(interval.start);
    archive.stream->ReadFloat(interval.end);
    archive.stream->ReadFloat(interval.fadeInEnd);
    archive.stream->ReadFloat(interval.fadeOutStart);
    // Surplus intervals are still consumed because the base record follows them. The limit counts
    // intervals read, including those refused as overlapping.
    if (!archive.stream->Failed() && i < kMaxIntervals) InsertInterval(interval);
  }
  ReadBaseRecord(archive);
}

// ---- Depended ----------------------------------------------------------------------------------

QVK_DependedTimeLine::QVK_DependedTimeLine() {
  params.hiddenMin.SetValue(0);
  params.hiddenMax.SetValue(0);
  // A change announced by the watched GUID runs Bind again; a silent Assign does not.
  watchedListener.Attach(this, &QVK_DependedTimeLine::Bind, &watched);
}

QVK_DependedTimeLine::~QVK_DependedTimeLine() {
  // The destructor body runs before the members go, so the listener lets go while the line is
  // still whole.
  watchedListener.Detach();
}

void QVK_DependedTimeLine::Bind() {
  QVK_SmartTiming* timing = timingLookup != nullptr ? timingLookup(watched.value) : nullptr;
  // Only a weak handle is held, so a watched timing member that is destroyed later reads as null.
  watchedTiming = timing != nullptr ? timing->WeakHandle() : std::weak_ptr<QVK_SmartTiming* const>();
  running = false;
  // Taken as hidden so that, in mode 1, an object that is already visible at binding starts a run
  // on the next step.
  previousWatchedState = kHidden;
}

void QVK_DependedTimeLine::ResolveLinks() {
  Bind();
}

QVK_SmartTiming* QVK_DependedTimeLine::WatchedTiming() const {
  const auto handle = watchedTiming.lock();
  // The locked handle keeps only the stored pointer alive, not the timing member, so the result is
  // for immediate use.
  return handle ? *handle : nullptr;
}

bool QVK_DependedTimeLine::Follows() const {
  return WatchedTiming() != nullptr || (keptAnswerLookup != nullptr && keptAnswerLookup(watched.value) != nullptr);
}

template <class Answer>
Answer QVK_DependedTimeLine::Watched(Answer none, Answer (QVK_Timing::*ask)() const,
                                     Answer TimeLineAnswer::*kept) const {
  if (const QVK_SmartTiming* timing = WatchedTiming()) {
    const QVK_Timing* line = timing->Current();
    // A live object without a line gives `none`, not the kept answer. If A and B watch each other,
    // A asks B, B asks A, and A, already asking, ends the chain here.
    if (line == nullptr || asking) return none;
    asking = true;
    const Answer answer = (line->*ask)();
    asking = false;
    return answer;
  }
  const TimeLineAnswer* answer = keptAnswerLookup != nullptr ? keptAnswerLookup(watched.value) : nullptr;
  return answer != nullptr ? answer->*kept : none;
}

float QVK_DependedTimeLine::Advance(float clock) {
  // In mode 0 there is nothing to step, since the getters ask the watched line directly.
  if (mode.value != 1 || !Follows()) return clock;
  now = clock;
  if (running && clock > fadeOutEnd) running = false;
  const int watchedState = Watched(static_cast<int>(kHidden), &QVK_Timing::GetState, &TimeLineAnswer::state);
  // A run starts only when the watched object goes from hidden to any other state. One that
  // appears during a run does not restart it, and must hide and reappear to start another.
  if (!running && watchedState != kHidden && previousWatchedState == kHidden) {
    running = true;
    const float delay = static_cast<float>(DrawHundredths(params.hiddenMin.value, params.hiddenMax.value));
    // All four times are fixed at the start. At clock 10 with no delay, 0.5 s fades and a 1 s
    // hold, they are 10, 10.5, 11.5 and 12.
    runStart = clock + delay * 0.01f;
    fadeInEnd = runStart + params.fadeIn.result;
    const float hold = static_cast<float>(DrawHundredths(params.shownMin.value, params.shownMax.value));
    holdEnd = fadeInEnd + hold * 0.01f;
    fadeOutEnd = holdEnd + params.fadeOut.result;
  }
  previousWatchedState = watchedState;
  return clock;
}

float QVK_DependedTimeLine::GetAlpha() const {
  if (ReadsAsShown()) return 1.0f;
  if (mode.value == 0) return Watched(0.0f, &QVK_Timing::GetAlpha, &TimeLineAnswer::alpha);
  if (!Follows()) return 0.0f;
  const float n = now;
  // Tested from the latest time to the earliest, so each division below has a span above 0. With a
  // hold ending at 11.5 and a fade-out ending at 12, a clock of 11.75 gives 0.5.
  if (n > fadeOutEnd) return 0.0f;
  if (n > holdEnd) return 1.0f - (n - holdEnd) / (fadeOutEnd - holdEnd);
  if (n > fadeInEnd) return 1.0f;
  if (n > runStart) return (n - runStart) / (fadeInEnd - runStart);
  return 0.0f;
}

int QVK_DependedTimeLine::GetState() const {
  if (ReadsAsShown()) return kShown;
  if (mode.value == 0) return Watched(static_cast<int>(kHidden), &QVK_Timing::GetState, &TimeLineAnswer::state);
  if (!Follows()) return kHidden;
  const float n = now;
  // These comparisons mirror those in GetAlpha; change both together, or state and alpha will
  // disagree.
  if (n > fadeOutEnd) return kHidden;
  if (n > holdEnd) return kFadingOut;
  if (n > fadeInEnd) return kShown;
  if (n > runStart) return kFadingIn;
  return kHidden;
}

void QVK_DependedTimeLine::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  GUID guid = watched.value;
  ReadGuid(archive, guid);
  watched.Assign(guid);  // stored without binding: the slide binds once its objects exist
  // A version 1 record holds only the GUID before the base record, so mode and durations keep
  // their present values.
  if (version >= 2) {
    int modeValue = mode.value;
    archive.stream->ReadInt(modeValue);
    mode.SetValue(modeValue);
    params.Read(archive);
  }
  ReadBaseRecord(archive);
}

// ---- QVK_SmartTiming -------------------------------------------------------------------------------

std::unique_ptr<QVK_Timing> CreateDefaultTimeLine(int kind) {
  // The index is brought into range before it is used on the name table.
  if (kind < 0 || kind >= QVK_SmartTiming::kKindCount) kind = 0;
  if (auto line = CreateObjectByName<QVK_Timing>(std::u16string_view(kKindNames[kind]))) return line;
  switch (kind) {
    case 1: return std::make_unique<QVK_RandomTimeLine>();
    case 2: return std::make_unique<QVK_ManualTimeLine>();
    case 3: return std::make_unique<QVK_DependedTimeLine>();
    default: return std::make_unique<QVK_ContinuesTimeLine>();
  }
}

QVK_SmartTiming::QVK_SmartTiming() {
  // Fills slot 0, so a new member has a current line from the start. The duration members are
  // already initialised by then, as AttachToOwner may read them.
  NotifyListeners(nullptr);
}

// The weak handle's source is left out on purpose: the copy makes its own, pointing to itself. A
// copied one would lead watchers of the copy to the original.
QVK_SmartTiming::QVK_SmartTiming(const QVK_SmartTiming& other)
    : DS_IOF_Item(other),
      MediaParamT<int>(other),
      timeMode(other.timeMode),
      current(other.current),
      slots(other.slots),
      flags(other.flags),
      fadeIn(other.fadeIn),
      shown(other.shown),
      fadeOut(other.fadeOut) {}

QVK_SmartTiming::~QVK_SmartTiming() = default;

int QVK_SmartTiming::SlotIndex() const {
  return value >= 0 && value < kKindCount ? value : 0;
}

void QVK_SmartTiming::NotifyListeners(MediaControl* sender) {
  const int slot = SlotIndex();
  // The line is switched before the base class tells the listeners, so they find the new one in
  // place.
  current = slots[slot];
  if (!current) {
    current = DS_SafePtr<QVK_Timing>(CreateDefaultTimeLine(slot));
    slots[slot] = current;
    current->AttachToOwner(this);
  }
  MediaParamT<int>::NotifyListeners(sender);
}

// Uses the slot of the present kind, so the kind index must be set first. The line is not attached
// to the owner, so it keeps its own durations, and no listener is told.
void QVK_SmartTiming::SetTimeLine(std::unique_ptr<QVK_Timing> timeLine) {
  current = DS_SafePtr<QVK_Timing>(std::move(timeLine));
  slots[SlotIndex()] = current;
}

void QVK_SmartTiming::SetRandomTimeLine(DS_SafePtr<QVK_Timing> timeLine) {
  // The slot takes its copy first, because the parameter is moved from on the next line.
  slots[1] = timeLine;
  if (value == 1) current = std::move(timeLine);
}

void QVK_SmartTiming::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  int kind = value;
  archive.stream->ReadInt(kind);
  // Assigned silently so that no default line is built just to be replaced by the one read below,
  // yet early enough for SetTimeLine to find the right slot.
  Assign(kind);
  int mode = timeMode.value;
  archive.stream->ReadInt(mode);
  timeMode.Assign(mode);
  archive.stream->ReadULong(flags);
  std::unique_ptr<QVK_Timing> line = archive.ReadObject<QVK_Timing>();
  // A time line of a class no registry holds: the frame needs a current line, so the selected kind
  // starts from its defaults.
  if (!line) line = CreateDefaultTimeLine(SlotIndex());
  SetTimeLine(std::move(line));
  // A random line drew its shown duration on construction, before its ranges were read; the reset
  // draws it again from the stored ones.
  current->Reset();
}

void SetTimingLookup(TimingLookup lookup) {
  // Lines already bound keep their handle; a new lookup counts from their next Bind.
  timingLookup = lookup;
}

void SetKeptAnswerLookup(KeptAnswerLookup lookup) {
  // Consulted at each question instead of being cached, so a change takes effect at once.
  keptAnswerLookup = lookup;
}

// These are the same names CreateDefaultTimeLine looks up, and it builds the kind directly when
// that lookup yields nothing.
void RegisterTimingClasses() {
  RegisterReader<QVK_ContinuesTimeLine>(kContinuesName);
  RegisterReader<QVK_RandomTimeLine>(kRandomName);
  RegisterReader<QVK_ManualTimeLine>(kManualName);
  RegisterReader<QVK_DependedTimeLine>(kDependedName);
}
