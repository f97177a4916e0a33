#pragma once
// Class registries: one per family of base classes, each mapping a class name to the reader object
// that builds an object of that class (ReadNew: default object, then its record body for a version;
// CreateDefault: the default object only).
//
// Families and their roots (a root's registry holds every class of its family):
//   scene objects       DS_ABObj_Constructor   (GetSceneObjectRegistry)
//   engine items        QVK_IOF_Item           (GetEngineItemRegistry; reads cast to the class asked for)
//   geometries          QVK_VGeom2D            (GetGeometryRegistry)
//   chrono controllers  QVK_ChronoCtrl         (GetChronoCtrlRegistry)
//   graphs              QVK_VGraph             (GetGraphRegistry)
//   texture sources     QVK_TextureSRC         (GetTextureSourceRegistry)
//   timings             QVK_Timing             (GetTimingRegistry)
//   lights              DS_2D_Light            (GetLightRegistry)
//   slide containers    DS_SlideContainer      (GetSlideContainerRegistry)
//   figures             QVK_VFigure            (GetFigureRegistry)
//   gradients           QVK_VGradient          (GetGradientRegistry)
// A class belongs to the family whose root it derives from. Another family (a test's, or a later
// subsystem's) is declared by giving its root the member `using RegistryFamilyRoot = Root;`.
//
// Registration is explicit: each subsystem has one function, called at start-up, that registers its
// classes (RegisterReader<T>(u"ClassName")). Keys compare exactly, UTF-16 unit by unit. Registering a
// class again under a key it already holds changes nothing (the first registration stays).
// The function is declared in <folder>/register_classes.h as `void Register<Name>Classes();`, Name
// being Geometry, Document, Particle, Fx, Lights, Sprites, Objects or Audio; render's is
// RegisterChronoClasses in render/time_context.h. Each calls the functions of its own parts (the particle
// library's in particles/<part>/register_<part>.h, the document's slides and timing among others), and the
// program calls each at start-up (the registry-key check in tests/core calls each that exists).
//
// A registered class T needs a default constructor that gives every field its default, and
// `void ReadBody(DS_IOF_Archive&, uint32_t version)`, which reads T's own fields and its base record.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/iof_item.h"
#include "core/string_helpers.h"
#include "platform/sys/strings.h"

// Family roots owned by later subsystems; core only names them.
class DS_ABObj_Constructor;
class QVK_VGeom2D;
class QVK_ChronoCtrl;
class QVK_VGraph;
class QVK_TextureSRC;
class QVK_Timing;
class DS_2D_Light;
class DS_SlideContainer;
class QVK_VFigure;
class QVK_VGradient;

// The reader object of a family: one static object per registered class, with no state but its type.
template <class Root>
class IOF_Virtual_ReaderII {
 public:
  using FamilyRoot = Root;
  virtual ~IOF_Virtual_ReaderII() = default;
  // A new object of the reader's class with its record body read for `version` (the class name and
  // the version have been consumed already).
  virtual std::unique_ptr<Root> ReadNew(DS_IOF_Archive& archive, uint32_t version) const = 0;
  // A new default object of the reader's class.
  virtual std::unique_ptr<Root> CreateDefault() const = 0;
};

template <class T, class Root>
class IOF_Virtual_ReaderT_II : public IOF_Virtual_ReaderII<Root> {
 public:
  std::unique_ptr<Root> ReadNew(DS_IOF_Archive& archive, uint32_t version) const override {
    auto object = std::make_unique<T>();  // freed if reading throws
    object->ReadBody(archive, version);
    return object;
  }
  std::unique_ptr<Root> CreateDefault() const override { return std::make_unique<T>(); }
};

// The reader of a particle effect: the object it makes is the effect T joined with its per-particle step
// interface, Joined<T> (the particle kernel's QVK_PtclSysEffect<T>), an engine item. The kernel instantiates
// it when it registers its effects; the joined class reads as T does.
template <class T, template <class> class Joined>
class IOF_Effect_ReaderT : public IOF_Virtual_ReaderT_II<Joined<T>, QVK_IOF_Item> {};

// The scene-object family's reader names.
using IOF_Virtual_Reader = IOF_Virtual_ReaderII<DS_ABObj_Constructor>;
template <class T>
using IOF_Virtual_ReaderT = IOF_Virtual_ReaderT_II<T, DS_ABObj_Constructor>;

template <class Reader>
class ClassRegistry {
 public:
  // Stores `reader` under `name` unless the name is taken; true when stored.
  bool Register(std::u16string_view name, const Reader& reader) {
    return readers_.try_emplace(qvk_string(name), &reader).second;
  }
  // The reader registered under exactly `name`, or null.
  const Reader* Find(std::u16string_view name) const {
    const auto it = readers_.find(name);
    return it == readers_.end() ? nullptr : it->second;
  }
  size_t Size() const { return readers_.size(); }
  std::vector<qvk_string> Keys() const {
    std::vector<qvk_string> keys;
    keys.reserve(readers_.size());
    for (const auto& entry : readers_) keys.push_back(entry.first);
    return keys;
  }

 private:
  std::map<qvk_string, const Reader*, std::less<>> readers_;
};

template <class Root>
using FamilyRegistryT = ClassRegistry<IOF_Virtual_ReaderII<Root>>;

// The registry of family `Root`, created empty on first use and alive until exit.
template <class Root>
FamilyRegistryT<Root>& FamilyRegistry() {
  static FamilyRegistryT<Root> registry;
  return registry;
}

inline FamilyRegistryT<DS_ABObj_Constructor>& GetSceneObjectRegistry() {
  return FamilyRegistry<DS_ABObj_Constructor>();
}
inline FamilyRegistryT<QVK_IOF_Item>& GetEngineItemRegistry() {
  return FamilyRegistry<QVK_IOF_Item>();
}
inline FamilyRegistryT<QVK_VGeom2D>& GetGeometryRegistry() {
  return FamilyRegistry<QVK_VGeom2D>();
}
inline FamilyRegistryT<QVK_ChronoCtrl>& GetChronoCtrlRegistry() {
  return FamilyRegistry<QVK_ChronoCtrl>();
}
inline FamilyRegistryT<QVK_VGraph>& GetGraphRegistry() {
  return FamilyRegistry<QVK_VGraph>();
}
inline FamilyRegistryT<QVK_TextureSRC>& GetTextureSourceRegistry() {
  return FamilyRegistry<QVK_TextureSRC>();
}
inline FamilyRegistryT<QVK_Timing>& GetTimingRegistry() {
  return FamilyRegistry<QVK_Timing>();
}
inline FamilyRegistryT<DS_2D_Light>& GetLightRegistry() {
  return FamilyRegistry<DS_2D_Light>();
}
inline FamilyRegistryT<DS_SlideContainer>& GetSlideContainerRegistry() {
  return FamilyRegistry<DS_SlideContainer>();
}
inline FamilyRegistryT<QVK_VFigure>& GetFigureRegistry() {
  return FamilyRegistry<QVK_VFigure>();
}
inline FamilyRegistryT<QVK_VGradient>& GetGradientRegistry() {
  return FamilyRegistry<QVK_VGradient>();
}

// The eleven registries by name, with their keys, for listings and checks.
struct RegistryListing {
  std::string registry;  // "SceneObjectRegistry", "EngineItemRegistry", ...
  std::vector<qvk_string> keys;
};
std::vector<RegistryListing> ListRegistries();

namespace core::detail {

template <class T>
consteval auto FamilyRootTag() {
  // The named roots come first: a root that also derives from QVK_IOF_Item keeps its own family.
  if constexpr (std::is_base_of_v<DS_ABObj_Constructor, T>)
    return std::type_identity<DS_ABObj_Constructor>{};
  else if constexpr (std::is_base_of_v<QVK_VGeom2D, T>)
    return std::type_identity<QVK_VGeom2D>{};
  else if constexpr (std::is_base_of_v<QVK_ChronoCtrl, T>)
    return std::type_identity<QVK_ChronoCtrl>{};
  else if constexpr (std::is_base_of_v<QVK_VGraph, T>)
    return std::type_identity<QVK_VGraph>{};
  else if constexpr (std::is_base_of_v<QVK_TextureSRC, T>)
    return std::type_identity<QVK_TextureSRC>{};
  else if constexpr (std::is_base_of_v<QVK_Timing, T>)
    return std::type_identity<QVK_Timing>{};
  else if constexpr (std::is_base_of_v<DS_2D_Light, T>)
    return std::type_identity<DS_2D_Light>{};
  else if constexpr (std::is_base_of_v<DS_SlideContainer, T>)
    return std::type_identity<DS_SlideContainer>{};
  else if constexpr (std::is_base_of_v<QVK_VFigure, T>)
    return std::type_identity<QVK_VFigure>{};
  else if constexpr (std::is_base_of_v<QVK_VGradient, T>)
    return std::type_identity<QVK_VGradient>{};
  else if constexpr (requires { typename T::RegistryFamilyRoot; })
    return std::type_identity<typename T::RegistryFamilyRoot>{};
  else
    static_assert(sizeof(T) == 0, "T belongs to no registry family");
}

}  // namespace core::detail

// The family root whose registry holds class T.
template <class T>
using FamilyRootOf = typename decltype(core::detail::FamilyRootTag<T>())::type;

// The one reader object of a reader type.
template <class Reader>
const Reader& StaticReader() {
  static const Reader reader;
  return reader;
}

// Registers `reader` under each name in its family's registry.
template <class Reader>
void RegisterReaderObject(const Reader& reader, std::initializer_list<std::u16string_view> names) {
  auto& registry = FamilyRegistry<typename Reader::FamilyRoot>();
  for (const std::u16string_view name : names) registry.Register(name, reader);
}

// Registers class T's reader under each name (its class name, and any older name that archives may
// hold) in the registry of T's family.
template <class T>
void RegisterReader(std::initializer_list<std::u16string_view> names) {
  using Root = FamilyRootOf<T>;
  RegisterReaderObject(StaticReader<IOF_Virtual_ReaderT_II<T, Root>>(), names);
}
template <class T>
void RegisterReader(std::u16string_view name) {
  RegisterReader<T>({name});
}
// Registers the reader of particle effect T (made as Joined<T>) in the engine-item registry.
template <class T, template <class> class Joined>
void RegisterEffectReader(std::u16string_view name) {
  RegisterReaderObject(StaticReader<IOF_Effect_ReaderT<T, Joined>>(), {name});
}

// Casts an object of a family to the class asked for; an object of another class is destroyed and
// gives null.
template <class T, class Root>
std::unique_ptr<T> CheckedCast(std::unique_ptr<Root> object) {
  if constexpr (std::is_same_v<T, Root>) {
    return object;
  } else {
    T* cast = dynamic_cast<T*>(object.get());
    if (!cast) return nullptr;
    object.release();
    return std::unique_ptr<T>(cast);
  }
}

// A new default object of the class registered under `name` in T's family, cast to T; null for a
// name the registry does not hold or an object of another class.
template <class T>
std::unique_ptr<T> CreateObjectByName(std::u16string_view name) {
  using Root = FamilyRootOf<T>;
  const auto* reader = FamilyRegistry<Root>().Find(name);
  if (!reader) return nullptr;
  return CheckedCast<T, Root>(reader->CreateDefault());
}
// The same for a narrow class name, as callers write them in code ("QVK_SoftCircleTex").
template <class T>
std::unique_ptr<T> CreateObjectByName(std::string_view name) {
  return CreateObjectByName<T>(std::u16string_view(WideFromUtf8(name)));
}
template <class T>
std::unique_ptr<T> CreateObjectByName(const char* name) {
  return CreateObjectByName<T>(std::string_view(name));
}
template <class T>
std::unique_ptr<T> CreateObjectByName(const char16_t* name) {
  return CreateObjectByName<T>(std::u16string_view(name));
}
