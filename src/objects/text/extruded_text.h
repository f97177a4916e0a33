#pragma once
// The extruded 3D text QVK_3DTex: a text made into a mesh when the project was authored and stored whole
// in the record (vertices, 16-bit indices, one attribute per face: each letter is the subset of its
// number, from 1), with the text's region and one region per letter, all in the mesh's units. It is
// drawn lit by one directional light, with depth, and animated twice: the whole text turns, swings or
// pulses about its centre, and each letter in turn hops, flips, waves, rocks, grows or shrinks, the line
// of letters optionally bent along an arc. Its render object is QVK_TextObj.
//
// Record "QVK_3DTex" (version 2; the caller has read the class name and version):
//   position (three floats); u32 depth; the light bundle; i32 rotation axis; i32 text animation kind;
//   u32 text amplitude; u32 text speed; i32 letter animation kind; i32 letter loop; u32 letter amplitude;
//   u32 letter speed percent; u32 letter delay (ms); u32 letter period; the mesh: u32 face count F, u32
//   vertex count V, u32 mesh options, u32 vertex format, u32 bytes per vertex S, then V x S vertex
//   bytes, F x 3 u16 indices, F u32 attributes; the text region (four corners x, y, z); u32 letter count
//   n and n letter regions; v >= 2: u32 arc angle (degrees) and i32 arc side; then a "QVK_Text" record.
//
// A mesh whose byte counts run past the end of the data fails the archive (the project is refused). A
// mesh that is there but cannot be drawn (no faces or vertices, a vertex size other than its format's,
// more vertices than 16-bit indices reach, an index past the vertices) is skipped: the text draws
// nothing. The stored options' 32-bit-index flag is ignored (the record always holds 16-bit indices),
// and the mesh is kept in the managed pool whatever pool the options name, so that it outlives a device
// reset.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/media_quad.h"
#include "core/scaled_param.h"
#include "core/text_params.h"
#include "objects/text/flat_text.h"
#include "platform/mesh/d3dx_mesh.h"

// The mesh as the record stores it, checked.
struct StoredTextMesh {
  uint32_t faceCount = 0, vertexCount = 0, options = 0, fvf = 0, stride = 0;
  std::vector<uint8_t> vertices;     // vertexCount x stride bytes
  std::vector<uint16_t> indices;     // three per face
  std::vector<uint32_t> attributes;  // one per face

  // Reads the sizes and the three blocks. Sizes the remaining data cannot hold fail the stream before
  // anything is allocated; false when the stream failed.
  bool Read(DS_IOF_Archive& archive);
  // True when the mesh can be made and drawn (see the file comment).
  bool Drawable() const;
  // The device mesh of these data: managed buffers filled from the blocks, the subsets by attribute.
  // Null without a device or when the data are not drawable.
  platform::ComPtr<ID3DXMesh> Create(IDirect3DDevice9* device) const;
};

class QVK_3DTex : public QVK_Text {
 public:
  static constexpr char16_t kClassName[] = u"QVK_3DTex";

  // Rotation axes.
  static constexpr int kAxisX = 0, kAxisY = 1, kAxisZ = 2;
  // Text animation kinds: turning one way or the other, swinging, pulsing.
  static constexpr int kTurn = 1, kTurnBack = 2, kSwing = 3, kPulse = 4;
  // Letter animation kinds.
  static constexpr int kHop = 1, kFlip = 2, kWave = 3, kRock = 4, kGrow = 5, kShrink = 6;

  // Depth 0.004 x raw + 0.001, the light at 90 and 90 degrees, speeds 1 (text) and 100 percent (letters).
  QVK_3DTex();
  // Every parameter copied; the stored mesh and the device mesh shared; the matrices, regions and
  // letter matrices copied.
  QVK_3DTex(const QVK_3DTex& other);
  ~QVK_3DTex() override = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // Both clocks and their last values to 0.
  void Reset() override;
  // Makes the device mesh from the stored one when there is none yet (the record is read with or
  // without a device; the mesh is made for the copy that plays).
  void Attach() override;
  // The letters one subset each, lit, with a depth buffer of the target's size cleared to 1.
  void Render(DS_2D_Light& renderer) override;
  // The placement, the text animation and every letter's matrix for clock `t`.
  void Advance(float t) override;
  std::unique_ptr<QVK_Text> Clone() const override { return std::make_unique<QVK_3DTex>(*this); }

  // Scaling by the font size, the half turn about x that turns the mesh's y-up into the scene's y-down,
  // and the move that puts the text region's centre at the position.
  D3DXMATRIX Placement() const;
  // The text animation for the text clock at `clock` (degrees or a scale about the text's centre).
  D3DXMATRIX TextAnimation(const D3DXMATRIX& placement, float clock) const;
  // The phase of letter `i` at letter clock `clock`: 1 at rest, falling to -1 over one cycle.
  float LetterPhase(int i, float clock) const;
  // Letter `i`'s own animation at phase `p`, then the arc's bend when there is one.
  D3DXMATRIX LetterMatrix(int i, float p) const;
  // The light's direction from the two angles (degrees): (cos b, cos a sin b, the rest up to unit length).
  D3DXVECTOR3 LightDirection() const;

  MediaParamT<D3DXVECTOR3> position;
  UINTSclaleTo<float> depth;
  LightParams light;
  MediaParamT<int> rotationAxis;
  MediaParamT<int> textKind;
  UINTSclaleTo<float> textAmplitude;
  UINTSclaleTo<float> textSpeed;
  float textLastStep = 0.0f, textClock = 0.0f, textLastClock = 0.0f;
  MediaParamT<int> letterKind;
  MediaParamT<int> letterLoop;
  MediaParamT<unsigned int> letterAmplitude;
  UINTSclaleTo<float> letterSpeed;
  float letterLastStep = 0.0f, letterClock = 0.0f, letterLastClock = 0.0f;
  UINTSclaleTo<float> letterDelay;
  UINTSclaleTo<float> letterPeriod;
  UINTSclaleTo<float> arcAngle;
  MediaParamT<int> arcSide;

  std::shared_ptr<const StoredTextMesh> storedMesh;  // null when the record's mesh cannot be drawn
  platform::ComPtr<ID3DXMesh> mesh;
  D3DXMATRIX placement;
  D3DXMATRIX textMatrix;
  MediaQuad region;  // A, B, C, D; A and D opposite
  std::vector<MediaQuad> letterRegions;
  std::vector<D3DXMATRIX> letterMatrices;
};
