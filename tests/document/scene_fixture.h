// A scene-item kind for the tests only (never in the player): it reads just the item base record,
// counts resets and answers the pointer; its render object draws what the test asks and answers the
// renderer's queries as set.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/archive.h"
#include "core/resource_buffer.h"
#include "document/render_object.h"
#include "document/scene_item.h"

namespace scene_testing {

class TestItem : public DS_ABObj_Constructor {
 public:
  TestItem() = default;
  TestItem(const TestItem&) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadBase(archive, version); }
  void Reset() override { ++resets; }
  int OnMouseHover(int, int) override { return hoverAnswer; }
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;

  int resets = 0;
  int hoverAnswer = 0;
};

class TestObject : public DS_ABObj {
 public:
  explicit TestObject(std::unique_ptr<DS_ABObj_Constructor> item) : DS_ABObj(std::move(item)) {}

  void Draw(DS_2D_Light& renderer) override {
    if (draw) draw(renderer);
  }
  int NeedsBackground() override { return needs; }
  bool QueryMode2() override { return paintsOver; }
  void Advance(float t) override { totals.push_back(t); }

  std::function<void(DS_2D_Light&)> draw;
  int needs = 0;
  bool paintsOver = false;
  std::vector<float> totals;
};

inline std::unique_ptr<DS_ABObj> TestItem::CreateRenderObj() {
  return std::make_unique<TestObject>(std::make_unique<TestItem>(*this));
}

// A render object of a new test item (with `guid`, kept) as a shared handle.
inline DS_SafePtr<DS_ABObj> MakeObject(const GUID& guid = GUID{}) {
  auto item = std::make_unique<TestItem>();
  item->guid = guid;
  return DS_SafePtr<DS_ABObj>(std::make_unique<TestObject>(std::move(item)));
}

inline TestObject& AsTest(const DS_SafePtr<DS_ABObj>& object) {
  return static_cast<TestObject&>(*object);
}

// Runs `read` over an archive of `bytes`; returns whether the stream is still good afterwards.
template <class Read>
bool ReadArchive(const std::vector<uint8_t>& bytes, Read&& read) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  DS_IOF_Archive archive(&buffer);
  read(archive);
  return !archive.stream->Failed();
}

// Reads one scene item and the sentinel after it; false when the archive failed.
inline bool ReadWithSentinel(const std::vector<uint8_t>& bytes, std::unique_ptr<DS_ABObj_Constructor>& item,
                             uint32_t& sentinel) {
  return ReadArchive(bytes, [&](DS_IOF_Archive& archive) {
    item = archive.ReadObject<DS_ABObj_Constructor>();
    archive.stream->ReadUInt(sentinel);
  });
}

}  // namespace scene_testing
