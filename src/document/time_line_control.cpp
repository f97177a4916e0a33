#include "document/time_line_control.h"

#include <memory>

#include "core/archive.h"

namespace {

constexpr uint32_t kIntervalBytes = 16;

}  // namespace

void DS_TimeLineControl::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadInt(kind);
  in.ReadInt(timeMode);
  in.ReadUInt(hiddenMin);
  in.ReadUInt(hiddenMax);
  in.ReadUInt(shownMin);
  in.ReadUInt(shownMax);
  in.ReadUInt(fadeIn);
  in.ReadUInt(fadeOut);

  // The intervals go through a manual line's own ordered set, so that the same equivalence rule
  // drops the same intervals.
  QVK_ManualTimeLine set;
  const uint32_t count = ReadCount(archive, kIntervalBytes);
  for (uint32_t i = 0; i < count && !in.Failed(); ++i) {
    QVK_ManualTimeLine::Interval interval{};
    in.ReadFloat(interval.start);
    in.ReadFloat(interval.end);
    in.ReadFloat(interval.fadeInEnd);
    in.ReadFloat(interval.fadeOutStart);
    // Intervals past those a line keeps are read and let go, as a manual time line's own record does.
    if (!in.Failed() && i < QVK_ManualTimeLine::kMaxIntervals) set.InsertInterval(interval);
  }
  intervals = set.Intervals();
  if (version >= 2) in.ReadUInt(period);
}

void DS_TimeLineControl::ApplyTo(QVK_SmartTiming& timing) const {
  // The kind index first (silently), so that the new line lands in the slot of its own kind.
  timing.Assign(kind);
  switch (kind) {
    case 0: timing.SetTimeLine(CreateDefaultTimeLine(0)); break;
    case 1: {
      auto line = std::make_unique<QVK_RandomTimeLine>();
      RandomCycleParams& params = line->params;
      params.hiddenMin.SetValue(hiddenMin);
      params.hiddenMax.SetValue(hiddenMax);
      params.shownMin.SetValue(shownMin);
      params.shownMax.SetValue(shownMax);
      params.fadeIn.SetValue(fadeIn);
      params.fadeOut.SetValue(fadeOut);
      timing.SetTimeLine(std::move(line));
      break;
    }
    case 2: {
      auto line = std::make_unique<QVK_ManualTimeLine>();
      for (const auto& interval : intervals) line->InsertInterval(interval);
      line->SetPeriod(static_cast<int>(period));
      timing.SetTimeLine(std::move(line));
      break;
    }
    default: break;  // an unknown kind keeps the present time line
  }
  timing.timeMode.SetValue(timeMode);
}
