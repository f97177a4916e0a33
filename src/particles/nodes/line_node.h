#pragma once
// The line node: for every particle of its physics, a textured band made of straight pieces laid end to
// end along the particle's x axis and carried by its world matrix. Each piece (a segment of the node's
// list) has a length and a width and an alpha profile (graphs over the piece). The particle's scale x
// stretches the band (mode 0), reveals it from its start (mode 1: the band shows up to s x L, and from
// s = 1 on its start is eaten) or slides it through (mode 2: shifted by (s - 1) x L and cut to 0..L).
// Everything else is the picture node's: texture, effect, colour, options and children (the band is the
// node's own record).
//
// Record "QVK_PtclSysNode_Line" (version 2; 1 lacks mode and texture scale): u32 anchor raw; u32 segment
// count and per segment i32 setting B, i32 setting A, u32 length (stored directly), the alpha group and
// the width group (graph record, u32 value raw, u32 jitter raw); from 2 i32 mode (stored directly) and
// u32 texture scale raw; then the "QVK_PtclSysNodePic_TexDynamic" record. The list is emptied before the
// segments are read and its first item made current afterwards.
#include <cstdint>
#include <vector>

#include "core/list_param.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "geometry/graph_param.h"
#include "geometry/stripe_mesh.h"
#include "particles/nodes/picture_node.h"

// One segment: the piece length is the parameter's value.
class QVK_StraightWidehtLine : public MediaParamT<unsigned int> {
 public:
  // Length 100, alpha factor 1 (raw 0 read as 1 - raw / 100), width 25, constant graphs, no jitter.
  QVK_StraightWidehtLine();

  // Appends the piece's cross-sections from `total` on and moves `total` past it.
  void AppendSegmentRecords(LineSegmentRecords& records, float& total) const;

  JitterGraphPrm alpha;
  JitterGraphPrm width;
  int settingA = 1;  // kept in the record; no effect in the player
  int settingB = 1;
};

class QVK_PtclSysNode_Line : public QVK_PtclSysNodePic_TexDynamic {
 public:
  class LineSegments : public ListMediaParam_Impl<QVK_StraightWidehtLine> {
   public:
    // A default segment after the current one (appended when none is current); a list that had no
    // current item then makes its first one current.
    void AddItem() override;
    // Removes the segment at `index`; nothing for an index outside the list.
    void RemoveItem(int index) override;
    // "Segment %02d" of index + 1.
    qvk_string ItemName(int index) const override;
  };

  // One default segment, current.
  QVK_PtclSysNode_Line();

  // Nothing of the subtree is advanced or counted without segments.
  int Advance(float dt, const ParticleVector* parents) override;
  // The band is rebuilt from the segments (jitter drawn afresh), then the picture node's building.
  void BuildGeometry(QVK_PtclSys_Obj& object, int& index) override;
  bool AcceptCategory(QVK_PtclSysNodeVisitor& visitor) override { return visitor.LineCategory(*this); }
  bool Accept(QVK_PtclSysNodeVisitor& visitor) override { return visitor.Line(*this); }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The band's records for a particle of scale x `s`, cut and shifted by the mode, into `out`.
  void ClipRecords(float s, LineSegmentRecords& out) const;

  UINTSclaleTo<float> anchor;        // scale -0.01: raw 50 centres the band on the particle
  MediaParamT<int> mode{0};          // 0 stretch, 1 reveal, 2 slide
  UINTSclaleTo<float> textureScale;  // scale 0.01, offset 1: raw 100 is 2.0
  LineSegmentRecords records;        // the whole band, rebuilt every frame
  float totalLength = 0.0f;
  LineSegments segments;

 protected:
  bool TakesRecords() const override { return !segments.items.empty(); }
  void BuildOwnRecord(QVK_PtclSys_Obj& object, DynamicMeshChunk& chunk) override;
  // The node writes its own record, which never shows the layer behind.
  bool ShowsLayerBehind() const override { return false; }
  // The band repeats its picture every image height / texture scale units along it.
  bool RepeatsAlongBand() const override { return true; }

 private:
  LineSegmentRecords clipped_;  // one particle's records, kept for its storage
};
