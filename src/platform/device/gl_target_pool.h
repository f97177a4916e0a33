// Internal: the storage of render-target textures let go, kept for the next target of the same shape.
//
// A software rasteriser's texture storage is the process's own memory, zeroed when it is made: every page of a new
// target is faulted in and cleared then, which on a virtual machine costs about 25 ms for a target of 1920 x 1080.
// Targets come and go all the time in a show (a slide's layers go when it ends and the next slide's are made, the
// walk through the next slide makes its renderer's targets and lets them go), mostly of the back buffer's size,
// so the storage of one is kept for the next of its shape, up to a capacity, instead of being given back to the
// system and taken again. A texture taken from here still holds what its last target left: the taker clears it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace platform::gl {

// The GL labels of a texture kept here: what a GL debugger or trace shows, and how a test tells it from a texture
// in use. The device keeps one pool for render targets and one for pictures (managed textures).
inline constexpr char kSpareStorageLabel[] = "spare render-target storage";
inline constexpr char kSparePictureLabel[] = "spare picture storage";

class TargetStoragePool {
 public:
  // What a texture's storage must match to serve a target.
  struct Shape {
    uint32_t internalFormat = 0;
    uint32_t width = 0, height = 0, levels = 0;
    bool operator==(const Shape&) const = default;
  };

  // `label` names the textures kept (one of the labels above). With `onePerShape`, a texture given while one of
  // its shape is kept replaces it (the older is deleted): pictures are made one at a time, so a second of a shape
  // would only wait, holding memory that a show had once and no longer needs.
  explicit TargetStoragePool(const char* label = kSpareStorageLabel, bool onePerShape = false)
      : label_(label), onePerShape_(onePerShape) {}
  // The storage still kept is deleted by Clear, on the GL thread, before the context goes.
  ~TargetStoragePool() = default;
  TargetStoragePool(const TargetStoragePool&) = delete;
  TargetStoragePool& operator=(const TargetStoragePool&) = delete;

  // A GL texture of `shape`, the one given last, or 0 when none is kept.
  uint32_t Take(const Shape& shape);
  // A picture of `shape` is being made (a pool of one per shape): each texture kept of another shape has been
  // passed over once more, and one passed over by kPassesKept pictures in a row goes. The show has moved on from
  // its shape (a run of photographs after a few of another size), so its storage would be held for nothing; a
  // show that alternates shapes takes each spare before it is passed over that often.
  void PassOver(const Shape& shape);
  static constexpr uint32_t kPassesKept = 3;
  // Whether one of `shape` is kept.
  bool Holds(const Shape& shape) const;
  // Keeps `name` (a texture of `shape`, `bytes` large, that nothing refers to any more) for a later Take; the
  // textures given longest ago are deleted while more than the capacity is kept, this one too when it alone is
  // larger.
  void Give(uint32_t name, const Shape& shape, uint64_t bytes);
  // Deletes what is kept beyond `bytes` and keeps no more than that from now on.
  void SetCapacity(uint64_t bytes);
  // Deletes every texture kept.
  void Clear();

  uint64_t bytes() const { return bytes_; }
  size_t count() const { return kept_.size(); }

 private:
  struct Kept {
    uint32_t name = 0;
    Shape shape;
    uint64_t bytes = 0;
    uint32_t passedOver = 0;  // pictures of other shapes made since it was given (PassOver)
  };
  void Trim();

  const char* label_;
  bool onePerShape_ = false;
  std::deque<Kept> kept_;  // the one given longest ago first
  uint64_t bytes_ = 0;
  uint64_t capacity_ = 0;
};

}  // namespace platform::gl
