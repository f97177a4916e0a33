#pragma once
// Graphs: one-dimensional functions, normally over x in [0, 1], that animate a value (an effect's
// strength over a particle's life, a size over an age, a band's width along its line). The
// constant graph is 1 everywhere; every other kind is a list of (x, y) points evaluated by linear
// interpolation. The curve kinds (straight line, quadratic Bézier, gradient line) keep the control
// values they were drawn from, but are evaluated from their points alone.
//
// Lookups carry a search hint: a caller walking x upwards keeps one unsigned int, starting at 1,
// and passes it to every lookup, so the walk passes each segment once in total.
#include <cstdint>
#include <span>
#include <vector>

#include "core/iof_item.h"

class DS_IOF_Archive;
class MediaParam;

struct GraphPoint {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const GraphPoint&) const = default;
};

class QVK_VGraph : public DS_IOF_Item {
 public:
  // The hint a fresh walk starts with.
  static constexpr unsigned int kFirstHint = 1;

  // The parameter through which the graph would announce edits of its points: none for every kind.
  virtual MediaParam* GetChangeParam() { return nullptr; }
  virtual const char* GetClassName() const = 0;
  // The largest value the graph takes, never below 0.
  virtual float GetMaxValue() const = 0;
  // The value at x, continuing the search from `hint` (updated for the next, larger x).
  virtual float ValueAt(float x, unsigned int* hint) const = 0;
  // The point at `index`; false (and x, y untouched) when there is none.
  virtual bool GetGraphPoint(unsigned int index, float* x, float* y) const = 0;
  // Replaces the points with a copy of `points` (nothing for the constant graph).
  virtual void SetGraphPoints(const std::vector<GraphPoint>& points) {}

  // A single lookup with a fresh hint.
  float ValueAt(float x) const {
    unsigned int hint = kFirstHint;
    return ValueAt(x, &hint);
  }

 protected:
  // The family's root record: "QVK_VGraph", version 1, no fields (read and ignored).
  static void ReadRootRecord(DS_IOF_Archive& archive);
  static void WriteRootRecord(DS_IOF_Archive& archive);
};

class QVK_VGraph_Const : public QVK_VGraph {
 public:
  const char* GetClassName() const override { return "QVK_VGraph_Const"; }
  float GetMaxValue() const override { return 1.0f; }
  float ValueAt(float x, unsigned int* hint) const override { return 1.0f; }
  using QVK_VGraph::ValueAt;
  bool GetGraphPoint(unsigned int index, float* x, float* y) const override { return false; }

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

// A graph given by its points, in increasing x.
class QVK_VGraph_Line : public QVK_VGraph {
 public:
  const char* GetClassName() const override { return "QVK_VGraph_Line"; }
  float GetMaxValue() const override;
  // Interpolates on the segment that ends at the first point at or beyond x, searching from the
  // hint: x before the first point extrapolates the first segment, x beyond the last point gives 0,
  // segments of zero width are skipped, and a hint already past x's segment is not moved back (the
  // value then extrapolates the hint's segment). A hint of 0 counts as 1.
  float ValueAt(float x, unsigned int* hint) const override;
  using QVK_VGraph::ValueAt;
  bool GetGraphPoint(unsigned int index, float* x, float* y) const override;
  void SetGraphPoints(const std::vector<GraphPoint>& newPoints) override;

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  std::vector<GraphPoint> points;

 protected:
  // The point count (ReadULong) and each point's x and y (ReadFloat); replaces the points.
  void ReadPoints(DS_IOF_Archive& archive);
  void WritePoints(DS_IOF_Archive& archive) const;
  // A record of the point-list form: header `className`, version 1, the points, the root record.
  void WriteLineRecord(DS_IOF_Archive& archive, const char16_t* className) const;
  // The curve kinds: their control values, then a complete "QVK_VGraph_Line" record (whose header
  // is read and ignored).
  void ReadCurveRecord(DS_IOF_Archive& archive, std::span<float> control);
  void WriteCurveRecord(DS_IOF_Archive& archive, const char16_t* className, std::span<const float> control) const;
};

// A falling line from (0, 1) to (1, 0) by default; its record holds the points directly.
class QVK_VGraph_StraightLine : public QVK_VGraph_Line {
 public:
  QVK_VGraph_StraightLine() { points = {{0.0f, 1.0f}, {1.0f, 0.0f}}; }
  const char* GetClassName() const override { return "QVK_VGraph_StraightLine"; }

  bool Write(DS_IOF_Archive& archive) const override;
};

// Points computed from a quadratic Bézier; the three control points are carried, not used.
class QVK_VGraph_QBezier : public QVK_VGraph_Line {
 public:
  const char* GetClassName() const override { return "QVK_VGraph_QBezier"; }

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  float control[6] = {};
};

// Points computed from the authoring tool's gradient form; its four values are carried, not used.
class QVK_VGraph_GradientLine : public QVK_VGraph_Line {
 public:
  const char* GetClassName() const override { return "QVK_VGraph_GradientLine"; }

  bool Write(DS_IOF_Archive& archive) const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  float control[4] = {0.0f, 1.0f, 1.0f, 0.0f};
};

// Registers the five graph classes in the graph registry.
void RegisterGraphClasses();
