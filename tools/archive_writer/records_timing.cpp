/*
 * Writes a time line and the smart timing record that wraps it. WriteTimeLine picks the header and
 * fields from the alternative the variant holds, then ends every kind with the same base record.
 * WriteSmartTiming adds a header and leaves the rest to its body function, which finishes with the
 * time line.
 */
#include "archive_writer/records_timing.h"

#include <type_traits>

namespace archive_writer {
namespace {

void WriteTimingBase(ArchiveWriter& w) {
  w.ClassHeader(u"QVK_Timing", 1);
}

void WriteCycle(ArchiveWriter& w, const RandomCycleRecord& cycle) {
  w.UInt(cycle.hiddenMin).UInt(cycle.hiddenMax).UInt(cycle.shownMin).UInt(cycle.shownMax);
  w.UInt(cycle.fadeIn).UInt(cycle.fadeOut);
}

}  // namespace

void WriteTimeLine(ArchiveWriter& w, const TimeLineRecord& record) {
  std::visit(
      [&w](const auto& line) {
        using Line = std::decay_t<decltype(line)>;
        if constexpr (std::is_same_v<Line, ContinuesTimeLineRecord>) {
          w.ClassHeader(u"QVK_ContinuesTimeLine", 1);
        } else if constexpr (std::is_same_v<Line, RandomTimeLineRecord>) {
          w.ClassHeader(u"QVK_RandomTimeLine", 1);
          WriteCycle(w, line.cycle);
        } else if constexpr (std::is_same_v<Line, ManualTimeLineRecord>) {
          w.ClassHeader(u"QVK_ManualTimeLine", 1);
          w.UInt(line.period).ULong(static_cast<uint32_t>(line.intervals.size()));
          for (const auto& interval : line.intervals)
            for (float value : interval) w.Float(value);
        } else {
          // This branch takes any alternative not tested above, so a new kind needs its own test
          // before it.
          w.ClassHeader(u"QVK_DependedTimeLine", line.version);
          w.Guid(line.watched);
          if (line.version >= 2) {
            w.Int(line.mode);
            WriteCycle(w, line.cycle);
          }
        }
      },
      record);
  WriteTimingBase(w);
}

void WriteSmartTimingBody(ArchiveWriter& w, const SmartTimingRecord& record) {
  // The kind is written as given, not derived from the time line, so the caller must keep the two
  // in step: the demo pairs 1 with a random line and 2 with a manual one.
  w.Int(record.kind).Int(record.timeMode).ULong(record.flags);
  WriteTimeLine(w, record.timeLine);
}

void WriteSmartTiming(ArchiveWriter& w, const SmartTimingRecord& record) {
  w.ClassHeader(u"QVK_SmartTiming", 1);
  WriteSmartTimingBody(w, record);
}

}  // namespace archive_writer
