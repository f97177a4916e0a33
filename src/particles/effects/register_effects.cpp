/*
 * Ties class names to the code that reads them, for motion laws, particle effects and typing
 * effects. Laws and typing effects go through RegisterReader, while particle effects go through
 * RegisterParticleEffect. The calls do not use one another's results; what matters is that each
 * type is paired with its own name.
 */
#include "particles/effects/register_effects.h"

#include "core/class_registry.h"
#include "particles/effects/angle_effects.h"
#include "particles/effects/clock_effects.h"
#include "particles/effects/look_effects.h"
#include "particles/effects/motion_effects.h"
#include "particles/effects/motion_law.h"
#include "particles/effects/moving_laws.h"
#include "particles/effects/multiplicator_effects.h"
#include "particles/effects/typing_effects.h"
#include "particles/effects/wave_effects.h"

// The compiler does not compare the string with the template argument, so a mismatch still builds.
// A new class needs its header included above and a line in the group that fits its base.
void RegisterParticleEffectsClasses() {
  // Motion laws.
  RegisterReader<QVK_PtclSysMLaw_Kinematic>(u"QVK_PtclSysMLaw_Kinematic");
  RegisterReader<QVK_PtclSysMLaw_Vector>(u"QVK_PtclSysMLaw_Vector");
  RegisterReader<QVK_PtclSysMLaw_Normal>(u"QVK_PtclSysMLaw_Normal");
  RegisterReader<QVK_PtclSysMLaw_Radial>(u"QVK_PtclSysMLaw_Radial");
  RegisterReader<QVK_PtclSysMLaw_VelocityField>(u"QVK_PtclSysMLaw_VelocityField");
  RegisterReader<QVK_PtclSysMLaw_Loop>(u"QVK_PtclSysMLaw_Loop");
  RegisterReader<QVK_PtclSysMLaw_Spiral>(u"QVK_PtclSysMLaw_Spiral");
  // This name departs from the QVK_PtclSysMLaw_ prefix of the other laws and is spelled with a
  // single n; the string has to match the class name letter for letter.
  RegisterReader<QVK_PtclSysMLCentred_Tunel>(u"QVK_PtclSysMLCentred_Tunel");

  // Particle effects: each reads as its per-particle instance.
  RegisterParticleEffect<QVK_OrientationInMotion>(u"QVK_OrientationInMotion");
  RegisterParticleEffect<QVK_PtclSysEffect_AlignToSource>(u"QVK_PtclSysEffect_AlignToSource");
  RegisterParticleEffect<QVK_PtclSysEffect_NailToSource>(u"QVK_PtclSysEffect_NailToSource");
  RegisterParticleEffect<QVK_PtclSysEffect_ForceGravitation>(u"QVK_PtclSysEffect_ForceGravitation");
  RegisterParticleEffect<QVK_PtclSysEffect_ForceDrag>(u"QVK_PtclSysEffect_ForceDrag");
  RegisterParticleEffect<QVK_PtclSysEffect_Pulsation>(u"QVK_PtclSysEffect_Pulsation");
  RegisterParticleEffect<QVK_PtclSysEffect_Swinging>(u"QVK_PtclSysEffect_Swinging");
  RegisterParticleEffect<QVK_PtclSysEffect_Vibration>(u"QVK_PtclSysEffect_Vibration");
  RegisterParticleEffect<QVK_PtclSysEffect_Deformation>(u"QVK_PtclSysEffect_Deformation");
  RegisterParticleEffect<QVK_PtclSysEffect_Stretch>(u"QVK_PtclSysEffect_Stretch");
  RegisterParticleEffect<QVK_PtclSysEffect_AngleBase>(u"QVK_PtclSysEffect_AngleBase");
  RegisterParticleEffect<QVK_PtclSysEffect_AngleDyn>(u"QVK_PtclSysEffect_AngleDyn");
  RegisterParticleEffect<QVK_PtclSysEffect_Spin>(u"QVK_PtclSysEffect_Spin");
  RegisterParticleEffect<QVK_PtclSysEffect_ColorD>(u"QVK_PtclSysEffect_ColorD");
  RegisterParticleEffect<QVK_PtclSysEffect_ColorV>(u"QVK_PtclSysEffect_ColorV");
  // Some effects carry the shorter QVK_PtclSysEff_ prefix, so a name cannot be derived from its
  // neighbours.
  RegisterParticleEffect<QVK_PtclSysEff_ColorGradient>(u"QVK_PtclSysEff_ColorGradient");
  RegisterParticleEffect<QVK_PtclSysEffect_BgTex>(u"QVK_PtclSysEffect_BgTex");
  RegisterParticleEffect<QVK_PtclSysEffect_ScrollTex>(u"QVK_PtclSysEffect_ScrollTex");
  // The base QVK_PtclSysEff_Multiplicator has no entry: it is abstract, and its record is read
  // from inside the records of this class and the next two.
  RegisterParticleEffect<QVK_PtclSysEff_VariatorMF>(u"QVK_PtclSysEff_VariatorMF");
  RegisterParticleEffect<QVK_PtclSysEff_Graph>(u"QVK_PtclSysEff_Graph");
  RegisterParticleEffect<QVK_PtclSysEff_Gradient>(u"QVK_PtclSysEff_Gradient");
  RegisterParticleEffect<QVK_PtclSysEffect_ClockTime>(u"QVK_PtclSysEffect_ClockTime");
  RegisterParticleEffect<QVK_PtclSysEffect_ClockHand>(u"QVK_PtclSysEffect_ClockHand");
  // Registered as an effect despite its name; it does not belong with the laws at the top.
  RegisterParticleEffect<QVK_PtclSysEffect_MotionLaw>(u"QVK_PtclSysEffect_MotionLaw");

  // Typing effects of particle text.
  RegisterReader<QVK_PtclSys_TxtTypeEffect_Fade>(u"QVK_PtclSys_TxtTypeEffect_Fade");
  // Typing effects derive from QVK_PtclSys_TextEffect and have no CreateInstance, hence the plain
  // reader. Their bases QVK_PtclSys_TxtTypeEffect and QVK_PtclSys_TxtTypeEffectSmooth are abstract
  // and get no entry.
  RegisterReader<QVK_PtclSys_TxtTypeEffect_Slide>(u"QVK_PtclSys_TxtTypeEffect_Slide");
  RegisterReader<QVK_PtclSys_TxtTypeEffect_Fly>(u"QVK_PtclSys_TxtTypeEffect_Fly");
  RegisterReader<QVK_PtclSys_TxtTypeEffect_Zoom>(u"QVK_PtclSys_TxtTypeEffect_Zoom");
}
