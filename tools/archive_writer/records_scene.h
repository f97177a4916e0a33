#pragma once
// Record writers of scene items, the slide renderer and its camera, each the mirror of its reader
// field by field. Durations are the raw stored values (hundredths of a second) unless named seconds.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_timing.h"
#include "platform/sys/guid.h"

namespace archive_writer {

// The timing record of item records of versions 2 and 3.
struct TimeLineControlRecord {
  int32_t kind = 0;
  int32_t timeMode = 0;
  uint32_t hiddenMin = 100, hiddenMax = 100, shownMin = 100, shownMax = 100;
  uint32_t fadeIn = 50, fadeOut = 50;
  std::vector<std::array<float, 4>> intervals;  // start, end, fade-in end, fade-out start (seconds)
  uint32_t period = 1000;
};

// "DS_TimeLineControl", `version` (1 or 2), then the fields that version carries.
void WriteTimeLineControl(ArchiveWriter& w, const TimeLineControlRecord& record, uint32_t version = 2);

struct RenderObjDataRecord {
  GUID guid{};
  SmartTimingRecord timing;
  int32_t restart = 1;
};

// "QVK_RenderObjData", `version` (1 or 2), then the fields that version carries.
void WriteRenderObjData(ArchiveWriter& w, const RenderObjDataRecord& record, uint32_t version = 2);

struct ItemBaseRecord {
  std::u16string name;
  uint32_t depth = 100;
  TimeLineControlRecord oldTiming;  // versions 2 and 3
  RenderObjDataRecord data;         // versions 4 and later
};

// The body of the "DS_ABObj_Constructor" record of `version` (0 to 4), which every item kind's record
// ends with, without its class name and version.
void WriteItemBaseBody(ArchiveWriter& w, const ItemBaseRecord& record, uint32_t version = 4);
// The whole record: "DS_ABObj_Constructor", `version`, then the body.
void WriteItemBase(ArchiveWriter& w, const ItemBaseRecord& record, uint32_t version = 4);

struct CameraPointRecord {
  int32_t version = 1;  // 0 stores no zoom
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float time = 5.0f;  // seconds
  uint32_t zoom = 100;
};

struct CameraRecord {
  int32_t mode = 0;  // versions 1 and 2 store mode != 0 as the camera-on value
  uint32_t viewWidth = 0, viewHeight = 0;
  std::vector<CameraPointRecord> path;
  uint32_t zoom = 120;
  uint32_t speed = 50;
  LinkRecord imageLink{u"common_res.dll", 6};
};

// "DSM_Camera", `version` (1 to 3), then the fields that version carries.
void WriteCamera(ArchiveWriter& w, const CameraRecord& record, uint32_t version = 3);

struct SlideRendererRecord {
  LinkRecord background{u"common_res.dll", 5};
  CameraRecord camera;
};

// The body of the "DS_2D_Light" record of `version` (1 to 3), which every light kind's record ends
// with, without its class name and version.
void WriteSlideRendererBody(ArchiveWriter& w, const SlideRendererRecord& record, uint32_t version = 3);
// The whole record: "DS_2D_Light", `version`, then the body.
void WriteSlideRenderer(ArchiveWriter& w, const SlideRendererRecord& record, uint32_t version = 3);

}  // namespace archive_writer
