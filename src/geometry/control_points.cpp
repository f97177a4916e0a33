/*
 * Stores control points in an archive and reads them back, singly or as counted lists. Each reader
 * takes its fields in the order the matching writer puts them, so the two must change together.
 * List reading runs through ReadBoundedPoints.
 */
#include "geometry/control_points.h"

void DX_SmartPnt::Read(DS_IOF_Archive& archive) {
  D3DXVECTOR3 position = value;
  ReadVector3(archive, position);
  Assign(position);
}

void DX_SmartPnt::Write(DS_IOF_Archive& archive) const {
  WriteVector3(archive, value);
}

void DX_BSplinePnt::ReadRecord(DS_IOF_Archive& archive) {
  int32_t tag = 0;
  archive.stream->ReadInt(tag);
  Read(archive);
  ReadVector3(archive, outHandle.value);
  ReadVector3(archive, inHandle.value);
}

// A record is 4 bytes of tag plus three vectors of 12, the 40 of kBSplinePointRecordBytes; a new
// field changes that sum.
void DX_BSplinePnt::WriteRecord(DS_IOF_Archive& archive) const {
  archive.stream->WriteInt(1);
  Write(archive);
  WriteVector3(archive, outHandle.value);
  WriteVector3(archive, inHandle.value);
}

// The base constructor gets the bare position and leaves the handles zero, so both are assigned
// here.
QVK_CornerBSplinePnt::QVK_CornerBSplinePnt(const DX_BSplinePnt& point) : DX_BSplinePnt(point.value) {
  outHandle.Assign(point.outHandle.value);
  inHandle.Assign(point.inHandle.value);
}

void DX_CamPathPnt::ReadRecord(DS_IOF_Archive& archive) {
  int32_t version = 0;
  archive.stream->ReadInt(version);
  Read(archive);
  archive.stream->ReadFloat(duration.value);
  // A version 0 record ends at the duration; reading a zoom there would consume bytes of whatever
  // follows.
  if (version > 0) archive.stream->ReadUInt(zoom.value);
}

void DX_CamPathPnt::WriteRecord(DS_IOF_Archive& archive) const {
  archive.stream->WriteInt(1);
  Write(archive);
  archive.stream->WriteFloat(duration.value);
  archive.stream->WriteUInt(zoom.value);
}

void ReadBSplinePointVector(DS_IOF_Archive& archive, std::vector<DS_SafePtr<DX_BSplinePnt>>& points) {
  ReadBSplinePointRecords(archive, points);
}

void WriteBSplinePointVector(DS_IOF_Archive& archive, const std::vector<DS_SafePtr<DX_BSplinePnt>>& points) {
  WriteBSplinePointRecords(archive, points);
}

void ReadSmartPointVector(DS_IOF_Archive& archive, std::vector<DS_SafePtr<DX_SmartPnt>>& points) {
  ReadBoundedPoints(archive, points, kPlainPointBytes, [&archive](DX_SmartPnt& point) { point.Read(archive); });
}

void WriteSmartPointVector(DS_IOF_Archive& archive, const std::vector<DS_SafePtr<DX_SmartPnt>>& points) {
  // The count is not capped here: 10,001 points are all written, but reading keeps 10,000.
  archive.stream->WriteULong(static_cast<uint32_t>(points.size()));
  for (const DS_SafePtr<DX_SmartPnt>& point : points) point->Write(archive);
}
