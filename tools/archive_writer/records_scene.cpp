/*
 * Writes scene items, the camera and the slide renderer as runs of values in a fixed order; a
 * class name and version open each whole record. The version passed in decides which fields
 * follow, so the reader must apply the same order and conditions. The Body functions leave out the
 * header so that another record can end with the same fields. Nested records go out at their own
 * default versions, not at the outer one.
 */
#include "archive_writer/records_scene.h"

namespace archive_writer {

void WriteTimeLineControl(ArchiveWriter& w, const TimeLineControlRecord& record, uint32_t version) {
  w.ClassHeader(u"DS_TimeLineControl", version);
  w.Int(record.kind).Int(record.timeMode);
  w.UInt(record.hiddenMin).UInt(record.hiddenMax).UInt(record.shownMin).UInt(record.shownMax);
  w.UInt(record.fadeIn).UInt(record.fadeOut);
  w.ULong(static_cast<uint32_t>(record.intervals.size()));
  for (const auto& interval : record.intervals) {
    for (const float value : interval) w.Float(value);
  }
  if (version >= 2) w.UInt(record.period);
}

void WriteRenderObjData(ArchiveWriter& w, const RenderObjDataRecord& record, uint32_t version) {
  w.ClassHeader(u"QVK_RenderObjData", version);
  w.Guid(record.guid);
  WriteSmartTiming(w, record.timing);
  if (version >= 2) w.Int(record.restart);
}

void WriteItemBaseBody(ArchiveWriter& w, const ItemBaseRecord& record, uint32_t version) {
  w.WString(record.name);
  if (version >= 3) w.UInt(record.depth);
  // Versions 0 and 1 stop at the name, 2 adds the old timing, 3 puts the depth before it, and 4
  // replaces the old timing with the render data.
  if (version == 2 || version == 3) WriteTimeLineControl(w, record.oldTiming);
  if (version >= 4) WriteRenderObjData(w, record.data);
}

void WriteItemBase(ArchiveWriter& w, const ItemBaseRecord& record, uint32_t version) {
  w.ClassHeader(u"DS_ABObj_Constructor", version);
  WriteItemBaseBody(w, record, version);
}

void WriteCamera(ArchiveWriter& w, const CameraRecord& record, uint32_t version) {
  w.ClassHeader(u"DSM_Camera", version);
  if (version >= 3) {
    w.Int(record.mode);
    w.UInt(record.viewWidth).UInt(record.viewHeight);
    w.ULong(static_cast<uint32_t>(record.path.size()));
    for (const CameraPointRecord& point : record.path) {
      w.Int(point.version).Float(point.x).Float(point.y).Float(point.z).Float(point.time);
      // The point's own version decides this, not the camera's, so one path can mix points with
      // and without a zoom.
      if (point.version > 0) w.UInt(point.zoom);
    }
  } else {
    w.Int(record.mode);  // the camera-on value
  }
  w.UInt(record.zoom).UInt(record.speed);
  if (version >= 2) WriteFileLink(w, record.imageLink);
}

void WriteSlideRendererBody(ArchiveWriter& w, const SlideRendererRecord& record, uint32_t version) {
  if (version >= 2) WriteFileLink(w, record.background);
  if (version >= 3) WriteCamera(w, record.camera);
}

void WriteSlideRenderer(ArchiveWriter& w, const SlideRendererRecord& record, uint32_t version) {
  w.ClassHeader(u"DS_2D_Light", version);
  WriteSlideRendererBody(w, record, version);
}

}  // namespace archive_writer
