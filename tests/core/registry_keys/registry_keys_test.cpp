// Which of the class-name keys that archives may hold are registered. Each subsystem registers its
// classes through one function declared in <folder>/register_classes.h (the particle library's parts in
// particles/<part>/register_<part>.h as well); those that exist are called here. Keys of subsystems not built yet may be missing, but a registered key that archives never hold
// (a misspelt class name, a key in the wrong registry) fails.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "core/class_registry.h"

#if __has_include("geometry/register_classes.h")
#include "geometry/register_classes.h"
#define TESSAROLL_HAS_GEOMETRY_CLASSES 1
#endif
#if __has_include("render/register_classes.h")
#include "render/register_classes.h"
#define TESSAROLL_HAS_RENDER_CLASSES 1
#endif
#if __has_include("document/register_classes.h")
#include "document/register_classes.h"
#define TESSAROLL_HAS_DOCUMENT_CLASSES 1
#endif
#if __has_include("particles/nodes/register_nodes.h")
#include "particles/nodes/register_nodes.h"
#define TESSAROLL_HAS_PARTICLE_KERNEL_CLASSES 1
#endif
#if __has_include("particles/sources/register_sources.h")
#include "particles/sources/register_sources.h"
#define TESSAROLL_HAS_PARTICLE_SOURCES_CLASSES 1
#endif
#if __has_include("particles/effects/register_effects.h")
#include "particles/effects/register_effects.h"
#define TESSAROLL_HAS_PARTICLE_EFFECTS_CLASSES 1
#endif
#if __has_include("particles/trees/register_trees.h")
#include "particles/trees/register_trees.h"
#define TESSAROLL_HAS_PARTICLE_TREE_CLASSES 1
#endif
// The particle library's joint registration (the classic systems among them) and the chrono
// controllers' registration, as the program calls them at start-up.
#if __has_include("particles/register_classes.h")
#include "particles/register_classes.h"
#define TESSAROLL_HAS_PARTICLE_CLASSES 1
#endif
#if __has_include("render/time_context.h")
#include "render/time_context.h"
#define TESSAROLL_HAS_CHRONO_CLASSES 1
#endif
#if __has_include("fx/register_classes.h")
#include "fx/register_classes.h"
#define TESSAROLL_HAS_FX_CLASSES 1
#endif
#if __has_include("lights/register_classes.h")
#include "lights/register_classes.h"
#define TESSAROLL_HAS_LIGHTS_CLASSES 1
#endif
#if __has_include("sprites/register_classes.h")
#include "sprites/register_classes.h"
#define TESSAROLL_HAS_SPRITES_CLASSES 1
#endif
#if __has_include("objects/register_classes.h")
#include "objects/register_classes.h"
#define TESSAROLL_HAS_OBJECTS_CLASSES 1
#endif
#if __has_include("audio/register_classes.h")
#include "audio/register_classes.h"
#define TESSAROLL_HAS_AUDIO_CLASSES 1
#endif

namespace {

void RegisterEverySubsystem() {
#ifdef TESSAROLL_HAS_GEOMETRY_CLASSES
  RegisterGeometryClasses();
#endif
#ifdef TESSAROLL_HAS_RENDER_CLASSES
  RegisterRenderClasses();
#endif
#ifdef TESSAROLL_HAS_DOCUMENT_CLASSES
  RegisterDocumentClasses();
#endif
#ifdef TESSAROLL_HAS_PARTICLE_KERNEL_CLASSES
  RegisterParticleKernelClasses();
#endif
#ifdef TESSAROLL_HAS_PARTICLE_SOURCES_CLASSES
  RegisterParticleSourcesClasses();
#endif
#ifdef TESSAROLL_HAS_PARTICLE_EFFECTS_CLASSES
  RegisterParticleEffectsClasses();
#endif
#ifdef TESSAROLL_HAS_PARTICLE_TREE_CLASSES
  RegisterParticleTreeClasses();
#endif
#ifdef TESSAROLL_HAS_PARTICLE_CLASSES
  RegisterParticleClasses();
#endif
#ifdef TESSAROLL_HAS_CHRONO_CLASSES
  RegisterChronoClasses();
#endif
#ifdef TESSAROLL_HAS_FX_CLASSES
  RegisterFxClasses();
#endif
#ifdef TESSAROLL_HAS_LIGHTS_CLASSES
  RegisterLightsClasses();
#endif
#ifdef TESSAROLL_HAS_SPRITES_CLASSES
  RegisterSpritesClasses();
#endif
#ifdef TESSAROLL_HAS_OBJECTS_CLASSES
  RegisterObjectsClasses();
#endif
#ifdef TESSAROLL_HAS_AUDIO_CLASSES
  RegisterAudioClasses();
#endif
}

// registry name -> keys, from the list.
std::map<std::string, std::set<std::string>> ExpectedKeys() {
  std::ifstream in(TESSAROLL_SOURCE_DIR "/tests/data/registry_keys.txt");
  std::map<std::string, std::set<std::string>> keys;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) keys[line.substr(0, tab)].insert(line.substr(tab + 1));
  }
  return keys;
}

TEST(RegistryKeys, EveryRegisteredKeyIsOneThatArchivesHold) {
  const auto expected = ExpectedKeys();
  size_t listed = 0;
  for (const auto& [registry, keys] : expected) listed += keys.size();
  ASSERT_EQ(listed, 234u) << "the key list itself is incomplete";

  RegisterEverySubsystem();
  size_t registered = 0;
  for (const RegistryListing& listing : ListRegistries()) {
    const auto it = expected.find(listing.registry);
    ASSERT_NE(it, expected.end()) << listing.registry;
    for (const qvk_string& key : listing.keys) {
      EXPECT_TRUE(it->second.contains(platform::Utf8FromUtf16(key)))
          << listing.registry << " holds \"" << platform::Utf8FromUtf16(key) << "\", which no archive uses";
    }
    registered += listing.keys.size();
    std::cout << listing.registry << ": " << listing.keys.size() << " of " << it->second.size() << " registered\n";
  }
  std::cout << "Registered keys: " << registered << " of " << listed << "\n";
}

}  // namespace
