/*
 * Builds an analogue clock from one mesh drawn with two textures and keeps its hands on the local
 * time. The root controller derives the rectangle and the placement from the item's centre and
 * size on every update; each hand controller asks the installed time reader and turns its own
 * node. That reader is one process-wide pointer, shared by all clocks, and is never null.
 */
#include "objects/meshes/clock.h"

#include "core/archive.h"
#include "document/pictures_ahead.h"

namespace {

bool ReadCrtLocalTime(std::tm& out) {
  const std::time_t now = std::time(nullptr);
  // localtime_r writes into the caller's struct, not into a shared static one, and a null result
  // becomes false.
  return localtime_r(&now, &out) != nullptr;
}

LocalTimeReader localTimeReader = &ReadCrtLocalTime;

constexpr int32_t kClockMeshId = 70;
constexpr int32_t kFaceImageId = 71;
constexpr int32_t kHandsImageId = 72;

}  // namespace

void SetLocalTimeReader(LocalTimeReader reader) {
  localTimeReader = reader != nullptr ? reader : &ReadCrtLocalTime;
}

// ---- DS_ClockConstructor ---------------------------------------------------------------------------------

DS_ClockConstructor::DS_ClockConstructor() : handsLink(u"common_res.dll", kHandsImageId) {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  rectangle.extra1.value = static_cast<int>(fit.imageWidth / 2);
  rectangle.extra2.value = static_cast<int>(fit.imageHeight / 2);
  meshLink = DS_MeshFile(u"common_res.dll", kClockMeshId);
  textureLink = DS_ImageFileLink(u"common_res.dll", kFaceImageId);
  size.value = 400;
}

DS_ClockConstructor::DS_ClockConstructor(const DS_ClockConstructor&) = default;

void DS_ClockConstructor::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadMediaRectangle(archive, rectangle);
  ReadImageFileLink(archive, handsLink);
  ReadObjectRecord(archive);
}

void DS_ClockConstructor::NotePictures() const {
  NoteLinkTexturesAhead(textureLink);
  NoteLinkTexturesAhead(handsLink);
}

void DS_ClockConstructor::LoadMeshes(std::vector<DS_MeshPartSet>& pieces) {
  pieces.resize(2);
  const DS_MeshFile ownMesh(u"common_res.dll", kClockMeshId);
  pieces[0].part.Load(meshLink, textureLink, ownMesh, DS_ImageFileLink(u"common_res.dll", kFaceImageId),
                      kClassName);
  pieces[1].part.Load(meshLink, handsLink, ownMesh, DS_ImageFileLink(u"common_res.dll", kHandsImageId),
                      kClassName);
  pieces[0].part.alpha = pieces[1].part.alpha = 1;
}

void DS_ClockConstructor::FillInstances(std::list<std::unique_ptr<MeshInstance>>& instances,
                                        std::vector<DS_MeshPartSet>& pieces) {
  DrawRootsAndChildren(instances, pieces);
}

std::unique_ptr<MeshInstance> DS_ClockConstructor::BuildAnimatedParts() {
  auto instance = std::make_unique<MeshInstance>();
  TransformNode& root = instance->AddNode();
  D3DXMATRIX a, b;
  D3DXMatrixScaling(&a, 0.01f, 0.01f, 0.01f);
  // A quarter turn about x lays the mesh's x-z plane into the slide: +z becomes -y, which is up,
  // since y grows downwards.
  D3DXMatrixRotationX(&b, 1.5707964f);
  D3DXMatrixMultiply(&root.local, &a, &b);
  root.controller = std::make_shared<AC_Static>(this);
  struct Hand {
    bool hour;
    float length, offset;
  };
  for (const Hand& hand : {Hand{true, 0.3f, 10.0f}, Hand{false, 0.38f, 13.0f}}) {
    TransformNode& node = instance->AddNode(&root);
    // Scaled before it is shifted, so the offset is not shortened with the hand: z = 50 lands at
    // 0.3 x 50 + 10 = 25 on the hour hand and at 32 on the minute hand.
    D3DXMatrixScaling(&a, 0.01f, 1.0f, hand.length);
    D3DXMatrixTranslation(&b, 0.0f, 0.0f, hand.offset);
    D3DXMatrixMultiply(&node.local, &a, &b);
    node.controller = std::make_shared<AC_ClockArrow>(hand.hour);
  }
  return instance;
}

QuadCorners DS_ClockConstructor::GetArea() {
  QuadCorners corners;
  const auto f = [](int v) { return static_cast<float>(v); };
  corners.c[0].x = f(rectangle.left.value), corners.c[0].y = f(rectangle.bottom.value);
  corners.c[1].x = f(rectangle.left.value), corners.c[1].y = f(rectangle.top.value);
  corners.c[2].x = f(rectangle.right.value), corners.c[2].y = f(rectangle.bottom.value);
  corners.c[3].x = f(rectangle.right.value), corners.c[3].y = f(rectangle.top.value);
  return corners;
}

// ---- AC_Static, AC_ClockArrow -----------------------------------------------------------------------------

AC_Static::AC_Static(DS_ClockConstructor* owner) : item(owner) {
  Refresh();
}

void AC_Static::Refresh() {
  const unsigned int v = item->size.value;
  // Halved as an integer: size 401 gives sides 400 apart, while the mesh is scaled by 401.
  const int half = static_cast<int>(v / 2);
  MediaRectangle& r = item->rectangle;
  const int cx = r.extra1.value, cy = r.extra2.value;
  r.left.value = cx - half;
  r.right.value = cx + half;
  r.top.value = cy - half;
  r.bottom.value = cy + half;
  const auto s = static_cast<float>(v);
  D3DXMatrixScaling(&scale, s, s, s);
  D3DXMatrixTranslation(&translation, static_cast<float>(cx), static_cast<float>(cy), 0.0f);
}

void AC_Static::Update(TransformNode& node) {
  Refresh();
  D3DXMatrixMultiply(&node.world, &scale, &node.local);
  // The translation comes last, so the centre is not scaled; D3DXMatrixMultiply allows its output
  // to be one of its inputs.
  D3DXMatrixMultiply(&node.world, &node.world, &translation);
}

float AC_ClockArrow::Angle(bool hourHand, const std::tm& time) {
  // The hour hand creeps with the minutes: 15:30 gives (3 + 0.5) x 30 = 105 degrees. The minute
  // hand creeps with the seconds: 30 minutes 30 seconds give 183.
  if (hourHand) return (static_cast<float>(time.tm_hour % 12) + static_cast<float>(time.tm_min) / 60.0f) * 30.0f;
  return (static_cast<float>(time.tm_min) + static_cast<float>(time.tm_sec) / 60.0f) * 6.0f;
}

void AC_ClockArrow::Update(TransformNode& node) {
  std::tm time{};
  if (localTimeReader(time)) angle = Angle(hour, time);
  D3DXMATRIX turn;
  // Positive angles carry +z towards +x, which is clockwise on the slide. Turning after the local
  // matrix swings the hand about the root's origin instead of its own middle.
  D3DXMatrixRotationY(&turn, angle * 6.2831855f / 360.0f);
  D3DXMatrixMultiply(&node.world, &node.local, &turn);
}
