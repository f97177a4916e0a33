/*
 * Keeps a parameter's graph and the watch on it in step, and stores the groups built around such a
 * parameter. Construction, copying, assignment and SetGraph each attach the watch again, because
 * it belongs to the parameter and not to the shared graph.
 */
#include "geometry/graph_param.h"

#include "core/archive.h"
#include "core/param_read.h"

QVK_CustomGraph::QVK_CustomGraph() : MediaParamT<GraphHandle>(GraphHandle::WithEmptyBlock()) {
  graphWatch.Attach(this, &QVK_CustomGraph::NotifyListeners, nullptr);
  SetGraph(GraphHandle(new QVK_VGraph_Const));
}

QVK_CustomGraph::QVK_CustomGraph(const QVK_CustomGraph& other) : MediaParamT<GraphHandle>(other) {
  WatchGraph();
}

QVK_CustomGraph& QVK_CustomGraph::operator=(const QVK_CustomGraph& other) {
  if (this != &other) {
    Assign(other.value);
    // WatchGraph looks at the held value, so it has to follow the assignment.
    WatchGraph();
  }
  return *this;
}

void QVK_CustomGraph::SetGraph(const GraphHandle& graph) {
  if (!graph) return;
  // Attached before SetValue, so listeners called by it find the watch already on the new graph.
  graphWatch.Attach(this, &QVK_CustomGraph::NotifyListeners, graph->GetChangeParam());
  SetValue(graph);
}

void QVK_CustomGraph::WatchGraph() {
  graphWatch.Attach(this, &QVK_CustomGraph::NotifyListeners, value ? value->GetChangeParam() : nullptr);
}

void ReadCustomGraph(DS_IOF_Archive& archive, JitterGraphPrm& group) {
  if (std::unique_ptr<QVK_VGraph> graph = archive.ReadObject<QVK_VGraph>())
    group.graph.SetGraph(QVK_CustomGraph::GraphHandle(std::move(graph)));
  ReadJitterPair(archive, group);
}

void WriteCustomGraph(DS_IOF_Archive& archive, const JitterGraphPrm& group) {
  group.graph.Graph().Write(archive);
  archive.stream->WriteUInt(group.value.value);
  archive.stream->WriteUInt(group.jitter.value);
}

void ReadLoopParams(DS_IOF_Archive& archive, LoopParams& group) {
  const int version = ReadVersionInt(archive);
  ReadCustomGraph(archive, group.path);
  ReadAndNotify(archive, group.angle);
  // A version 1 record ends after the angle; reading on would consume bytes of whatever follows,
  // so mode keeps its current value.
  if (version > 1) archive.stream->ReadInt(group.mode.value);
}

void WriteLoopParams(DS_IOF_Archive& archive, const LoopParams& group) {
  archive.stream->WriteInt(2);
  WriteCustomGraph(archive, group.path);
  archive.stream->WriteUInt(group.angle.value);
  archive.stream->WriteInt(group.mode.value);
}
