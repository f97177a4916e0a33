#pragma once
// DS_TimeLineControl: the timing record of scene items stored before the timing member existed
// (item records of versions 2 and 3). It is read whole and then converted into a time line of the
// item's timing member.
//
// Record body (the writer stores version 2), durations in hundredths of a second:
//   i32 kind (0 continuous, 1 random, 2 manual); i32 time mode; u32 hidden min, hidden max, shown
//   min, shown max (100 each); u32 fade-in (50); u32 fade-out (50); u32 n, then n intervals of four
//   f32 (start, end, fade-in end, fade-out start), an interval equivalent to one already read being
//   dropped; v >= 2: u32 period (1000).
#include <cstdint>
#include <vector>

#include "document/timing.h"

class DS_IOF_Archive;

struct DS_TimeLineControl {
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // Converts the record into `timing`: kind 0 a new continuous line, kind 1 a random line with the
  // record's ranges and fades, kind 2 a manual line with its intervals and period, any other kind
  // no new line (the present one stays). The kind index takes the record's kind silently, the time
  // mode takes its value with notification.
  void ApplyTo(QVK_SmartTiming& timing) const;

  int32_t kind = 0;
  int32_t timeMode = 0;
  uint32_t hiddenMin = 100, hiddenMax = 100, shownMin = 100, shownMax = 100;
  uint32_t fadeIn = 50, fadeOut = 50;
  std::vector<QVK_ManualTimeLine::Interval> intervals;  // ordered, no two equivalent
  uint32_t period = 1000;
};
