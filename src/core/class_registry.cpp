/*
 * Takes a snapshot of the keys of the eleven registries under fixed labels; a registry not used
 * before is created empty by the call, and classes registered afterwards do not appear in a list
 * already returned.
 */
#include "core/class_registry.h"

std::vector<RegistryListing> ListRegistries() {
  return {
      {"SceneObjectRegistry", GetSceneObjectRegistry().Keys()},
      {"EngineItemRegistry", GetEngineItemRegistry().Keys()},
      {"GeometryRegistry", GetGeometryRegistry().Keys()},
      {"ChronoCtrlRegistry", GetChronoCtrlRegistry().Keys()},
      {"GraphRegistry", GetGraphRegistry().Keys()},
      {"TextureSourceRegistry", GetTextureSourceRegistry().Keys()},
      {"TimingRegistry", GetTimingRegistry().Keys()},
      {"LightRegistry", GetLightRegistry().Keys()},
      {"SlideContainerRegistry", GetSlideContainerRegistry().Keys()},
      {"FigureRegistry", GetFigureRegistry().Keys()},
      {"GradientRegistry", GetGradientRegistry().Keys()},
  };
}
