#pragma once
// DS_ClockConstructor: an analogue clock on the slide, a face and an hour and a minute hand drawn with
// one flat mesh (in the mesh's x-z plane, hands along +z) and two textures, the hands turned every
// frame to the computer's local time. AC_Static places and sizes the whole clock: its square
// rectangle follows the centre and the size; AC_ClockArrow turns one hand.
//
// Record "DS_ClockConstructor", version 1 (the caller has read the class name and version): the
// rectangle (six i32: left, right, top, bottom, centre x, centre y), the hands texture link (wide path,
// i64 id), then a "DS_3D_Obj_Ctrl" record.
#include <ctime>
#include <list>
#include <memory>
#include <vector>

#include "objects/meshes/object_array.h"
#include "render/media_rectangle.h"

// Reads the local time into `out`; false when it cannot be had.
using LocalTimeReader = bool (*)(std::tm& out);
// Installs the reader the hands use (the C runtime's local time when null).
void SetLocalTimeReader(LocalTimeReader reader);

class DS_ClockConstructor : public DS_3D_Obj_Ctrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_ClockConstructor";

  // Centre at the middle of the scene, the clock mesh and the face and hands textures of the module,
  // size 400.
  DS_ClockConstructor();
  DS_ClockConstructor(const DS_ClockConstructor& other);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_3D_Obj_Ctrl> Clone() const override { return std::make_unique<DS_ClockConstructor>(*this); }

  // Piece 0 the face, piece 1 the hands, both drawn blended.
  void LoadMeshes(std::vector<DS_MeshPartSet>& pieces) override;
  // The face's and the hands' textures.
  void NotePictures() const override;
  // Each instance's root draws the face; its two hand nodes draw the hands.
  void FillInstances(std::list<std::unique_ptr<MeshInstance>>& instances,
                     std::vector<DS_MeshPartSet>& pieces) override;
  // Root (scaled to 0.01 per mesh unit and turned into the slide plane) with the hour and the minute
  // hand as its children.
  std::unique_ptr<MeshInstance> BuildAnimatedParts() override;
  int QueryClock() override { return 1; }
  QuadCorners GetArea() override;
  bool HitTest(float x, float y) override { return rectangle.HitTest(x, y); }

  MediaRectangle rectangle;  // extra1, extra2: the centre
  DS_ImageFileLink handsLink;
};

class AC_Static : public DS_AnimationBase {
 public:
  explicit AC_Static(DS_ClockConstructor* item);
  // The rectangle's sides from the centre and the size (half the size, halved as an integer), then
  // world = scale x local x translation to the centre.
  void Update(TransformNode& node) override;
  void Refresh();

  DS_ClockConstructor* item;
  D3DXMATRIX scale, translation;
};

class AC_ClockArrow : public DS_AnimationBase {
 public:
  explicit AC_ClockArrow(bool hourHand) : hour(hourHand) {}
  // world = local x a turn about y by the hand's angle for the local time; a time that cannot be read
  // keeps the previous angle.
  void Update(TransformNode& node) override;
  // The hand's angle in degrees for a time of day.
  static float Angle(bool hourHand, const std::tm& time);

  bool hour;
  float angle = 0.0f;
};
