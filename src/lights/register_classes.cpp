/*
 * Pairs each light's C++ type with a UTF-16 name; the two are spelled separately, so renaming a
 * type leaves its key unchanged.
 */
#include "lights/register_classes.h"

#include "core/class_registry.h"
#include "lights/light_kinds.h"

void RegisterLightsClasses() {
  RegisterReader<DS_FlameLight>(u"DS_FlameLight");
  RegisterReader<DS_GlassBallLight>(u"DS_GlassBallLight");
  RegisterReader<DS_MatrixCodeLight>(u"DS_MatrixCodeLight");
  RegisterReader<FakeUndervater>(u"FakeUndervater");
  RegisterReader<FakeLake2D>(u"FakeLake2D");
  RegisterReader<DS_WaterRingLight>(u"DS_WaterRingLight");
}
