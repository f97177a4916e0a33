/*
 * Fills the class registry with the kernel's particle system, group and node readers, keyed by
 * UTF-16 name strings; the first three go in as objects from StaticReader, the four node classes
 * by type alone.
 */
#include "particles/kernel/register_classes.h"

#include "core/class_registry.h"
#include "particles/kernel/group_object.h"
#include "particles/kernel/ptcl_node.h"
#include "particles/kernel/ptcl_system.h"

void RegisterParticleKernelClasses() {
  RegisterReaderObject(StaticReader<QVK_PtclSysReader>(), {u"QVK_PtclSys_Constructor"});
  RegisterReaderObject(StaticReader<QVK_PtclSysBuilderReader>(), {u"QVK_PtclSys_Builder"});
  RegisterReaderObject(StaticReader<QVK_GroupReader>(), {u"QVK_Group_Constructor"});
  RegisterReader<QVK_PtclSysNode_Root>(u"QVK_PtclSysNode_Root");
  RegisterReader<QVK_PtclSysNode_Emitter>(u"QVK_PtclSysNode_Emitter");
  RegisterReader<QVK_PtclSysNode_Track>(u"QVK_PtclSysNode_Track");
  RegisterReader<QVK_GroupNode>(u"QVK_GroupNode");
}
