#pragma once
// DS_ButterflyConstructor: butterflies flying about inside the item's area. Each is a textured body mesh
// and a pair of blended wings; AC_Butterfly steers it with eased heading, bank, vertical and forward
// speed, keeps it inside the area, decides anew four times per unit of motion time and beats the wings
// through two AC_ButterflyWing controllers.
//
// Record "DS_ButterflyConstructor", version 2 (the caller has read the class name and version): body
// texture link, body mesh link (wide path, i64 id each), u32 first and second parameter raws; v >= 2:
// f32 wing scale; then a "DS_3D_Obj_Ctrl" record.
#include <list>
#include <memory>
#include <vector>

#include "core/scaled_param.h"
#include "objects/meshes/object_array.h"

class DS_ButterflyConstructor : public DS_3D_Obj_Ctrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_ButterflyConstructor";
  // The class's own media in "common_res.dll": body picture, body mesh, wing mesh.
  static constexpr int32_t kBodyImageId = 6;
  static constexpr int32_t kBodyMeshId = 68;
  static constexpr int32_t kWingMeshId = 69;

  DS_ButterflyConstructor();
  DS_ButterflyConstructor(const DS_ButterflyConstructor& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_3D_Obj_Ctrl> Clone() const override {
    return std::make_unique<DS_ButterflyConstructor>(*this);
  }

  // Piece 0 the body, piece 1 the wings (blended).
  void LoadMeshes(std::vector<DS_MeshPartSet>& pieces) override;
  // The body's and the wings' textures.
  void NotePictures() const override;
  void FillInstances(std::list<std::unique_ptr<MeshInstance>>& instances,
                     std::vector<DS_MeshPartSet>& pieces) override;
  // A root steered by an AC_Butterfly, with its two wings as children.
  std::unique_ptr<MeshInstance> BuildAnimatedParts() override;

  DS_ImageFileLink bodyTexture;
  DS_MeshFile bodyMesh;
  UINTSclaleTo<float> first{1.0f, 0.0f, 50}, second{1.0f, 0.0f, 50};  // kept, not used by the flight
  float wingScale = 1.0f;
};

class AC_ButterflyWing : public DS_AnimationBase {
 public:
  AC_ButterflyWing();
  // world = local x the wing's matrix; the node's flag = the cull flag.
  void Update(TransformNode& node) override;

  D3DXMATRIX matrix;
  uint8_t cull = 1;
};

class AC_Butterfly : public DS_AnimationBase {
 public:
  // A value that moves towards its target at its rate (the rate's sign points towards the target).
  struct Eased {
    float current, target, rate;
    // Retargets, keeping the rate's magnitude and pointing it towards the new target.
    void Aim(float newTarget);
    void Step(float motionStep);
  };

  // At a random point of the item's area with a random heading.
  explicit AC_Butterfly(DS_ButterflyConstructor* item);
  void Update(TransformNode& node) override;
  // Each eased value one step towards its target.
  void EaseTowardTargets();
  // Turns back into the area: up or down by mode, and towards heading 0 or -180 at full speed.
  void Steer();

  DS_ButterflyConstructor* item;
  std::shared_ptr<AC_ButterflyWing> wing1 = std::make_shared<AC_ButterflyWing>();
  std::shared_ptr<AC_ButterflyWing> wing2 = std::make_shared<AC_ButterflyWing>();
  float wingAngle = 0.0f, wingRate = 100.0f, upperLimit = 55.0f, lowerLimit = -55.0f;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  Eased vertical{50.0f, 50.0f, 250.0f};
  Eased heading{0.0f, 0.0f, 350.0f};
  Eased bank{0.0f, 0.0f, 50.0f};
  Eased forward{50.0f, 50.0f, 350.0f};
  int mode = 0, previousMode = 0;
  float lastDecision = 0.0f;
};
