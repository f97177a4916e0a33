#pragma once
// The underwater light: the whole slide shown through an underwater effect.
#include <cstdint>
#include <memory>

#include "document/slide_renderer.h"
#include "fx/waves.h"

// The whole slide shown through an underwater effect of its own.
//   own fields: v1: u32 effect speed (then halved); v >= 2: a whole "DS_UnderwaterFX" record.
class FakeUndervater : public DS_2D_Light {
 public:
  static constexpr uint32_t kVersion = 2;
  FakeUndervater() = default;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  bool PreparePart(int part) override;
  void DrawBorders(int) override;
  void Advance(float t) override;
  bool AppendScreenRect(ScreenRectList& list) override;
  bool NeedsSceneCapture() override { return true; }

  std::unique_ptr<DS_UnderwaterFX> effect = std::make_unique<DS_UnderwaterFX>();
};
