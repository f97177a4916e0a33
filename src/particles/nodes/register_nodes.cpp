/*
 * Fills the class registries with a reader for each scene item and node kind that a record may
 * name directly. Reading looks a class up by the name stored in the archive, and a child node
 * whose name is not registered is dropped from its parent, so this has to run before any such
 * archive is read.
 */
#include "particles/nodes/register_nodes.h"

#include "core/class_registry.h"
#include "particles/nodes/group_object.h"
#include "particles/nodes/line_node.h"
#include "particles/nodes/picture_node.h"
#include "particles/nodes/ptcl_node.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/nodes/stripe_line_node.h"
#include "particles/nodes/trace_node.h"

void RegisterParticleKernelClasses() {
  // The strings are the names stored in records: renaming a C++ class must leave its string as it
  // is, or existing archives no longer find their reader.
  RegisterReaderObject(StaticReader<QVK_PtclSysReader>(), {u"QVK_PtclSys_Constructor"});
  RegisterReaderObject(StaticReader<QVK_PtclSysBuilderReader>(), {u"QVK_PtclSys_Builder"});
  RegisterReaderObject(StaticReader<QVK_GroupReader>(), {u"QVK_Group_Constructor"});
  RegisterReader<QVK_PtclSysNode_Root>(u"QVK_PtclSysNode_Root");
  RegisterReader<QVK_PtclSysNode_Emitter>(u"QVK_PtclSysNode_Emitter");
  RegisterReader<QVK_PtclSysNode_Track>(u"QVK_PtclSysNode_Track");
  RegisterReader<QVK_GroupNode>(u"QVK_GroupNode");
  // The drawing nodes. The texture-dynamic picture and the stripe-line base are only ever base records.
  RegisterReader<QVK_PtclSysNode_Picture>(u"QVK_PtclSysNode_Picture");
  RegisterReader<QVK_PtclSysNode_Blank>(u"QVK_PtclSysNode_Blank");
  RegisterReader<QVK_PtclSysNodePic_Explode>(u"QVK_PtclSysNodePic_Explode");
  RegisterReader<QVK_PtclSysNodePic_2DText>(u"QVK_PtclSysNodePic_2DText");
  RegisterReader<QVK_PtclSysNode_Line>(u"QVK_PtclSysNode_Line");
  RegisterReader<QVK_PtclSysNode_Trace>(u"QVK_PtclSysNode_Trace");
  RegisterReader<QVK_PtclSysNode_FractalLine>(u"QVK_PtclSysNode_FractalLine");
  RegisterReader<QVK_PtclSysNode_RandomLine>(u"QVK_PtclSysNode_RandomLine");
  RegisterReader<QVK_PtclSysNode_PerlinLine>(u"QVK_PtclSysNode_PerlinLine");
}
