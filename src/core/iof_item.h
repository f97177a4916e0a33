#pragma once
// DS_IOF_Item: root of every serialisable class. An object stores itself as an object record:
//   class name (wide archive string, exactly as registered), u32 version of this class's part,
//   the class's own fields for that version, then the record of its base class (its name, version,
//   fields, base record, ...) down to the root of its family.
// Readers are the classes' `ReadBody (archive, version)` operations, reached by class name through the
// registries of core/class_registry.h.
class DS_IOF_Archive;

class DS_IOF_Item {
 public:
  virtual ~DS_IOF_Item() = default;

  // Writes the object record. The player has no writing stream, so nothing it does reaches a file;
  // classes that offer a record writer (for the archive writer of the tools) override this and return
  // true. Returns false when the class writes nothing.
  virtual bool Write(DS_IOF_Archive& archive) const { return false; }
};

// Base of every engine item: node-tree and particle-tree nodes, particle geometries and sources,
// physics, motion laws, particle effects and text typing effects. They share one registry.
class QVK_IOF_Item : public DS_IOF_Item {
 public:
  using RegistryFamilyRoot = QVK_IOF_Item;
};
