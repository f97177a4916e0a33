#pragma once
// Record writers of the time lines and of the timing member of scene items, each the mirror of its
// reader field by field. Values are the raw stored ones (hundredths of a second for durations).
#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "platform/sys/guid.h"

namespace archive_writer {

struct ContinuesTimeLineRecord {};

// Hidden and shown ranges and the two fades, as the random and depended kinds store them.
struct RandomCycleRecord {
  uint32_t hiddenMin = 100, hiddenMax = 100, shownMin = 100, shownMax = 100;
  uint32_t fadeIn = 50, fadeOut = 50;
};

struct RandomTimeLineRecord {
  RandomCycleRecord cycle;
};

struct ManualTimeLineRecord {
  uint32_t period = 1000;
  // start, end, fade-in end, fade-out start (seconds)
  std::vector<std::array<float, 4>> intervals;
};

struct DependedTimeLineRecord {
  uint32_t version = 2;  // version 1 stores the GUID only
  GUID watched{};
  int32_t mode = 0;
  RandomCycleRecord cycle{0, 0, 100, 100, 50, 50};  // delay range, hold range, fades
};

using TimeLineRecord =
    std::variant<ContinuesTimeLineRecord, RandomTimeLineRecord, ManualTimeLineRecord, DependedTimeLineRecord>;

// A whole time-line object record: class name, version, own fields, then the "QVK_Timing" record.
void WriteTimeLine(ArchiveWriter& w, const TimeLineRecord& record);

struct SmartTimingRecord {
  int32_t kind = 0;
  int32_t timeMode = 0;
  uint32_t flags = 0;
  TimeLineRecord timeLine;
};

// The fields of a "QVK_SmartTiming" record after its name and version.
void WriteSmartTimingBody(ArchiveWriter& w, const SmartTimingRecord& record);
// The whole record: "QVK_SmartTiming", version 1, then the body.
void WriteSmartTiming(ArchiveWriter& w, const SmartTimingRecord& record);

}  // namespace archive_writer
