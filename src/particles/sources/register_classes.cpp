#include "particles/sources/register_classes.h"

#include "core/class_registry.h"
#include "particles/sources/emitting_physics.h"
#include "particles/sources/exploding_physics.h"
#include "particles/sources/lattice_physics.h"
#include "particles/sources/nest_physics.h"
#include "particles/sources/point_physics.h"
#include "particles/sources/text_physics.h"
#include "particles/sources/track_physics.h"

void RegisterParticleSourcesClasses() {
  RegisterReader<QVK_PtclSysPhys_SourceFig>(u"QVK_PtclSysPhys_SourceFig");
  RegisterReader<QVK_PtclSysPhys_Lattice>(u"QVK_PtclSysPhys_Lattice");
  RegisterReader<QVK_PtclSysPhys_RootPnt>(u"QVK_PtclSysPhys_RootPnt");
  // Older archives store the point group under its former name.
  RegisterReader<QVK_PtclSysPhys_ConstPntGroup>({u"QVK_PtclSysPhys_ConstPntGroup", u"QVK_PtclSysPhys_PntCloud"});
  RegisterReader<QVK_PtclSysPhys_FixedSpots>(u"QVK_PtclSysPhys_FixedSpots");
  RegisterReader<QVK_PtclSysPhys_Swarm>(u"QVK_PtclSysPhys_Swarm");
  RegisterReader<QVK_PtclSysPhys_Flow>(u"QVK_PtclSysPhys_Flow");
  RegisterReader<QVK_PtclSysPhys_Track>(u"QVK_PtclSysPhys_Track");
  RegisterReader<QVK_PtclSysPhys_TrackPerspective>(u"QVK_PtclSysPhys_TrackPerspective");
  RegisterReader<QVK_PtclSysPhys_Text>(u"QVK_PtclSysPhys_Text");
  RegisterReader<QVK_PtclSysPhys_CrawlingText>(u"QVK_PtclSysPhys_CrawlingText");
  RegisterReader<QVK_PtclSysPhys_ExplodingPic>(u"QVK_PtclSysPhys_ExplodingPic");
}
