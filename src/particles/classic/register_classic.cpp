/*
 * Ties the class name found in a stored record to the C++ type that reads it, one entry for each
 * classic particle system. The types come from the included headers, and this single function
 * hands them to the class registry.
 */
#include "particles/classic/register_classic.h"

#include "core/class_registry.h"
#include "particles/classic/brownian.h"
#include "particles/classic/burst_fountain_smoke.h"
#include "particles/classic/field_system.h"
#include "particles/classic/particle_path.h"
#include "particles/classic/path_lines.h"
#include "particles/classic/rain_on_glass.h"
#include "particles/classic/rays_of_light.h"
#include "particles/classic/shooting_line.h"
#include "particles/classic/splash_spray_smoke.h"
#include "particles/classic/stream_smoke_vortex.h"
#include "particles/classic/through_space.h"
#include "particles/classic/waving_line.h"

// The names are part of the stored format and are kept letter for letter, odd spellings such as
// "QVK_FontainPtclSys" included; a changed string would no longer match existing records. A new
// system needs its header above and an entry here.
void RegisterClassicParticleSystems() {
  RegisterReader<QVK_BurstPtclSys>(u"QVK_BurstPtclSys");
  RegisterReader<QVK_FontainPtclSys>(u"QVK_FontainPtclSys");
  RegisterReader<DS_PtclFire>(u"DS_PtclFire");
  RegisterReader<DS_WaterJet>(u"DS_WaterJet");
  RegisterReader<DS_LightBeams>(u"DS_LightBeams");
  RegisterReader<DS_PtclSmoke>(u"DS_PtclSmoke");
  RegisterReader<DS_PtclFireStream>(u"DS_PtclFireStream");
  RegisterReader<QVK_SplashPtclSys>(u"QVK_SplashPtclSys");
  RegisterReader<QVK_SprayPtclSys>(u"QVK_SprayPtclSys");
  RegisterReader<DS_PtclFog>(u"DS_PtclFog");
  RegisterReader<DS_BokehLights>(u"DS_BokehLights");
  RegisterReader<DS_PtclSmoke3>(u"DS_PtclSmoke3");
  RegisterReader<DS_Shimmer>(u"DS_Shimmer");
  RegisterReader<DS_StreamPtclSys>(u"DS_StreamPtclSys");
  RegisterReader<DS_PtclSmoke2>(u"DS_PtclSmoke2");
  RegisterReader<QVK_VortexPtclSys>(u"QVK_VortexPtclSys");
  RegisterReader<DS_RainOnGlass>(u"DS_RainOnGlass");
  RegisterReader<DS_RayOfLight>(u"DS_RayOfLight");
  RegisterReader<QVK_GrovingLine>(u"QVK_GrovingLine");
  RegisterReader<QVK_SlidingLine>(u"QVK_SlidingLine");
  RegisterReader<QVK_WavingLine>(u"QVK_WavingLine");
  RegisterReader<QVK_FieldPtclSys>(u"QVK_FieldPtclSys");
  RegisterReader<QVK_BrownAnimation>(u"QVK_BrownAnimation");
  RegisterReader<QVK_Firefly>(u"QVK_Firefly");
  RegisterReader<QVK_ThroughSpaceCtrl>(u"QVK_ThroughSpaceCtrl");
  RegisterReader<QVK_ShootingLine>(u"QVK_ShootingLine");
  // Needs an entry of its own although it derives from QVK_ShootingLine, because its record puts a
  // further class header in front of the whole shooting line record.
  RegisterReader<QVK_Tears>(u"QVK_Tears");
  RegisterReader<QVK_ParticlePath>(u"QVK_ParticlePath");
  RegisterReader<QVK_ParticleTrace>(u"QVK_ParticleTrace");
}
