#pragma once
// DS_3D_in_2D_array_Constructor: many copies of one lit, textured mesh (leaves, petals, flakes) drifting
// across the slide. Each copy travels along the set direction with a random sideways sway, tumbles
// about three axes, swings on a small orbit and re-enters at the opposite edge when it has left the
// scene. The render object DS_3D_in_2D_array holds one mesh piece whose node's children are the copies,
// each driven by a DS_LeafFallAnim (a DS_SreamAnim that also tumbles).
//
// Record "DS_3D_in_2D_array_Constructor", version 2 (the caller has read the class name and version):
//   object name (wide string); u32 instance count; the mesh as a file blob; v >= 2: texture link (wide
//   path, i64 id), i32 lighting flag, light bundle, u32 colour; v 1: a file blob whose module name and
//   id become the texture link; u32 size, speed, sway, sway frequency, spin; u32 direction (degrees);
//   then a "DS_ABObj_Constructor" record.
#include <cstdint>
#include <list>
#include <memory>

#include "core/byte_blob.h"
#include "core/colour_param.h"
#include "core/text_params.h"
#include "core/transform_node.h"
#include "document/file_link.h"
#include "document/mesh_part.h"
#include "document/render_object.h"
#include "document/scene_item.h"

struct LeafFallParams {
  // The direction's unit vectors from its angle: main = (cos a, -sin a), side = main turned by 90.
  void SetDirection(int degrees);

  MediaParamT<unsigned int> size{0};
  int direction = 0;
  D3DXVECTOR4 main{1.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 side{0.0f, -1.0f, 0.0f, 0.0f};
  MediaParamT<unsigned int> speed{50};
  MediaParamT<unsigned int> sway{0};
  MediaParamT<unsigned int> swayFrequency{0};
  MediaParamT<unsigned int> spin{100};
};

class DS_3D_in_2D_array_Constructor : public DS_ABObj_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_3D_in_2D_array_Constructor";
  // The most copies of the mesh an array keeps: each copy is drawn on its own, so a stored count of
  // millions (a list node and a draw each) keeps this many; a fall of leaves is some dozens.
  static constexpr unsigned int kMaxInstances = 1000;

  DS_3D_in_2D_array_Constructor();
  DS_3D_in_2D_array_Constructor(const DS_3D_in_2D_array_Constructor& other);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // A DS_3D_in_2D_array on a copy: the mesh and texture loaded, the copies built.
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;
  // The mesh's texture.
  void NotePictures() const override;

  FileBlob meshData;
  DS_ImageFileLink textureLink;
  MediaParamT<unsigned int> instanceCount{0};
  LeafFallParams motion;
  MediaParamT<int> lighting{0};
  LightParams light;
  SmartCOLORREF colour{0xFFFFFF};
};

class DS_SreamAnim : public DS_AnimationBase {
 public:
  // The clock every copy reads: the render object sets it to its time before it updates its copies.
  static float animationClock;

  // At a random point of the scene with a random sway and speed factor.
  explicit DS_SreamAnim(const LeafFallParams* params);
  // Moves the placement along the direction with the sway, re-entering at the opposite edge; writes no
  // matrix.
  void Update(TransformNode& node) override;

  D3DXMATRIX placement;
  float sway = 0.0f;
  float lastSwayChange = 0.0f;
  float speedFactor = 0.1f;
  float lastClock = 0.0f;
  float step = 0.0f;
  const LeafFallParams* params;
};

class DS_LeafFallAnim : public DS_SreamAnim {
 public:
  struct Turn {
    float rate = 0.0f, angle = 0.0f;
  };
  // Tumble rates of 7 to 10 degrees with random signs; orbit and swing rates of 3 to 7 degrees or 0.
  explicit DS_LeafFallAnim(const LeafFallParams* params);
  // The travel, then world = local x the scaled, tumbled, swung copy at its placement. A copy whose
  // mesh has no extent (radius 0) is scaled to nothing.
  void Update(TransformNode& node) override;

  Turn tumbleX, tumbleY, tumbleZ, orbit, swing;
};

class DS_3D_in_2D_array : public DS_ABObj {
 public:
  explicit DS_3D_in_2D_array(std::unique_ptr<DS_3D_in_2D_array_Constructor> item);
  ~DS_3D_in_2D_array() override;

  DS_3D_in_2D_array_Constructor& Item() { return static_cast<DS_3D_in_2D_array_Constructor&>(*item); }
  // Copies appended up to the instance count (centred on the mesh's bounding sphere), or the first ones
  // removed.
  void BuildInstances();
  void Advance(float total) override;
  // The light and material when lighting is on, then every copy, culled clockwise, blended.
  void Draw(DS_2D_Light& renderer) override;

  DS_MeshPart mesh;
  TransformNode root;
  std::list<TransformNode> copies;
};
