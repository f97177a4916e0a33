#pragma once
// Parameters that hold a graph: QVK_CustomGraph (a shared graph object, never empty), the
// value-jitter-graph group JitterGraphPrm, and the loop group built on it.
#include "core/angle_param.h"
#include "core/jitter_param.h"
#include "core/media_callback.h"
#include "core/safe_ptr.h"
#include "geometry/graph.h"

class DS_IOF_Archive;

class QVK_CustomGraph : public MediaParamT<DS_SafePtr<QVK_VGraph>> {
 public:
  using GraphHandle = DS_SafePtr<QVK_VGraph>;

  // Holds a new constant graph; nobody but the undo control is told.
  QVK_CustomGraph();
  // Shares the other parameter's graph object, with an undo control and a watch of its own.
  QVK_CustomGraph(const QVK_CustomGraph& other);
  QVK_CustomGraph& operator=(const QVK_CustomGraph& other);

  // Installs `graph`: the watch moves to the new graph's change parameter, then the value is set
  // with the null sender (listeners told unless it is the object already held). A handle without
  // an object is ignored, so the parameter always holds a graph.
  void SetGraph(const GraphHandle& graph);

  QVK_VGraph& Graph() const { return *value; }

  // Forwards an edit that the graph announces to this parameter's listeners, with its sender.
  QVK_SmartCalbackCtrl<QVK_CustomGraph> graphWatch;

 private:
  void WatchGraph();
};

// A jitter pair with a graph: the value in use is value × (j + r × (1 − j)) × graph(x), for a
// per-particle weight r in [0, 1] (0 for lifetimes, a fresh rand()/32767 for curve factors).
class JitterGraphPrm : public JitterPair {
 public:
  float At(float weight, float x, unsigned int* hint) const {
    return JitterPair::At(weight) * graph.Graph().ValueAt(x, hint);
  }
  float At(float weight, float x) const { return JitterPair::At(weight) * graph.Graph().ValueAt(x); }

  // Declared last: destroyed before the pair's jitter and value members.
  QVK_CustomGraph graph;
};

// The graph record (class name, version, fields; read through the graph registry), then the value
// raw and the jitter raw, each assigned by the reader rule. A graph class the registry does not
// know leaves the current graph in place (its record's body is not skipped: there is no length).
void ReadCustomGraph(DS_IOF_Archive& archive, JitterGraphPrm& group);
void WriteCustomGraph(DS_IOF_Archive& archive, const JitterGraphPrm& group);

// The loop group of the fixed-spot physics and the loop motion law.
struct LoopParams {
  LoopParams() { path.value.Configure(0.0001f, 0.0f, 100); }

  JitterGraphPrm path;
  QVK_SmartAngle angle;
  MediaParamT<int> mode;
};

// Version int; the JitterGraphPrm record; the angle's degrees (notify); from version 2 the int
// (stored silently).
void ReadLoopParams(DS_IOF_Archive& archive, LoopParams& group);
// Writes version 2.
void WriteLoopParams(DS_IOF_Archive& archive, const LoopParams& group);
