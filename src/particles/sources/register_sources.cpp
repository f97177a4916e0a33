/*
 * Pairs the class names stored in archives with readers for the particle geometries, the emitters
 * and the physics of the node-tree systems. The strings are part of the stored format, so renaming
 * a C++ class must leave its string as it is. Registration has to run before an archive holding
 * any of these classes is read.
 */
#include "particles/sources/register_sources.h"

#include "core/class_registry.h"
#include "particles/sources/emitters.h"
#include "particles/sources/emitting_physics.h"
#include "particles/sources/exploding_physics.h"
#include "particles/sources/geometry.h"
#include "particles/sources/lattice_physics.h"
#include "particles/sources/line_physics.h"
#include "particles/sources/nest_physics.h"
#include "particles/sources/point_physics.h"
#include "particles/sources/text_physics.h"
#include "particles/sources/track_physics.h"

void RegisterParticleSourcesClasses() {
  // The particle geometries of the particle trees.
  RegisterReader<QVK_PSSource_Group>(u"QVK_PSSource_Group");
  RegisterReader<QVK_PSGeometry_Point>(u"QVK_PSGeometry_Point");
  RegisterReader<QVK_PSGeometry_Trace>(u"QVK_PSGeometry_Trace");
  RegisterReader<QVK_PSGeometry_Swarm>(u"QVK_PSGeometry_Swarm");
  RegisterReader<QVK_PSGeomEmit_Point>(u"QVK_PSGeomEmit_Point");
  RegisterReader<QVK_PSGeomEmit_Circular>(u"QVK_PSGeomEmit_Circular");
  RegisterReader<QVK_PSGeomEmit_Sector>(u"QVK_PSGeomEmit_Sector");
  RegisterReader<QVK_PSGeomEmit_Rect>(u"QVK_PSGeomEmit_Rect");
  RegisterReader<QVK_PSGeomEmit_Field>(u"QVK_PSGeomEmit_Field");
  RegisterReader<QVK_PSGeomEmit_Stream>(u"QVK_PSGeomEmit_Stream");
  RegisterReader<QVK_PSGeomEmit_Line>(u"QVK_PSGeomEmit_Line");
  RegisterReader<QVK_PSGeomEmit_Path>(u"QVK_PSGeomEmit_Path");
  // The line physics of trace and stripe-line nodes and particle-tree curves.
  RegisterReader<QVK_PtclSysPhys_TraceLine>(u"QVK_PtclSysPhys_TraceLine");
  // QVK_PtclSysPhys_Curves has pure virtual methods and cannot be created from a record, so only
  // concrete kinds are named here.
  RegisterReader<QVK_PtclSysPhys_LineCurv>(u"QVK_PtclSysPhys_LineCurv");
  RegisterReader<QVK_PtclSysPhys_FractalCurv>(u"QVK_PtclSysPhys_FractalCurv");
  RegisterReader<QVK_PtclSysPhys_RandomCurv>(u"QVK_PtclSysPhys_RandomCurv");
  RegisterReader<QVK_PtclSysPhys_PerlinCurv>(u"QVK_PtclSysPhys_PerlinCurv");
  RegisterReader<QVK_PtclSysPhys_SourceFig>(u"QVK_PtclSysPhys_SourceFig");
  RegisterReader<QVK_PtclSysPhys_Lattice>(u"QVK_PtclSysPhys_Lattice");
  RegisterReader<QVK_PtclSysPhys_RootPnt>(u"QVK_PtclSysPhys_RootPnt");
  // Older archives store the point group under its former name.
  RegisterReader<QVK_PtclSysPhys_ConstPntGroup>({u"QVK_PtclSysPhys_ConstPntGroup", u"QVK_PtclSysPhys_PntCloud"});
  // The LifeEndless record nested inside this one is read by ReadLifeEndlessRecord, header
  // included, and so takes no entry of its own in this list.
  RegisterReader<QVK_PtclSysPhys_FixedSpots>(u"QVK_PtclSysPhys_FixedSpots");
  RegisterReader<QVK_PtclSysPhys_Swarm>(u"QVK_PtclSysPhys_Swarm");
  RegisterReader<QVK_PtclSysPhys_Flow>(u"QVK_PtclSysPhys_Flow");
  RegisterReader<QVK_PtclSysPhys_Track>(u"QVK_PtclSysPhys_Track");
  RegisterReader<QVK_PtclSysPhys_TrackPerspective>(u"QVK_PtclSysPhys_TrackPerspective");
  RegisterReader<QVK_PtclSysPhys_Text>(u"QVK_PtclSysPhys_Text");
  // A crawling-text record holds a whole text record after its own fields. It needs a separate
  // name because the fields to expect first depend on it.
  RegisterReader<QVK_PtclSysPhys_CrawlingText>(u"QVK_PtclSysPhys_CrawlingText");
  RegisterReader<QVK_PtclSysPhys_ExplodingPic>(u"QVK_PtclSysPhys_ExplodingPic");
}
