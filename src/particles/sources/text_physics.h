#pragma once
// Particle text: one letter particle per glyph of a laid-out text, each showing its glyph's cell of the
// font texture, clipped to the emitter shape and typed in and out by a pair of typing effects that
// follow the owner's time line. The text arrives laid out: the record carries the lines, the glyph
// placements and the glyph cells.
//
//   QVK_PtclSysPhys_Text          letters placed at their glyphs about the shape's centre
//   QVK_PtclSysPhys_CrawlingText  the same letters crawling through the shape, continuously (on the
//                                 continuous time line) or entering, resting centred and leaving with
//                                 the time line's fades; letters are not clipped and not typed
//
// Spawn makes, for each parent particle, one letter per glyph of every line (within the node's room).
// A letter dies with its parent, keeps its scale vector (the glyph's width and height) between steps,
// takes the font colour, the font opacity as an opacity factor, and its glyph cell as its texture
// window (a code without a cell shows a cell of zeros). Letters wholly outside the shape's bounds are
// dropped; letters across a bound are cut there with their texture window. A shape that gives no bounds
// clips nothing.
//
// Typing (only while the owner's timing selects a time line other than the continuous one): every
// letter starts not typed in and gets the appear and disappear steps. Its appear position is g / N for
// appear order 0 (g the glyph's index among all N glyphs), c / V for order 1 (c its index among the V
// glyphs that count), -1 otherwise (it follows the alpha); 0 without an appear effect. Its disappear
// position is 1 minus the same by the disappear order; 1 without a disappear effect. A text without
// counted glyphs puts every letter at 0 for order 1.
//
// Records (class name, u32 version, fields, then the base record):
//   Text (v3): the text record; i32 stored mode; v1 and v2: two i32 (ignored); i32 appear order, i32
//     disappear order (v1: an order of 1 reads as 2); v1 and v2: u32 appear and u32 disappear fade
//     durations (hundredths of a second, each made a fade effect); u32 line count and the glyph layouts;
//     u32 cell count and per cell u32 code, i32 (ignored), f32 left, right, top, bottom (a code already
//     present is skipped); v3: the appear and the disappear effect records (kept only when they are
//     typing effects); the time line record (a time line of an unknown class keeps the one held); the
//     "QVK_PtclSysPhys_ConstPntGroup" record.
//   CrawlingText (v1): i32 group version, the crawl group (graph record, u32 speed raw, u32 jitter raw),
//     i32 crawl direction, u32 gap raw; then the whole Text record.
#include <cstdint>
#include <map>
#include <vector>

#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "core/text_params.h"
#include "document/timing.h"
#include "geometry/graph_param.h"
#include "particles/effects/typing_effects.h"
#include "particles/sources/point_physics.h"

// A glyph's cell of the font texture.
struct GlyphCell {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  int flag = 1;
};

class QVK_PtclSysPhys_Text : public QVK_PtclSysPhys_ConstPntGroup {
 public:
  // Arial 48, both alignments 1, a one-line sample text without layout; a random time line of its own.
  QVK_PtclSysPhys_Text();

  // Remembers the owner's timing and lends it the text's own time line as its random time line.
  void Bind(QVK_SmartTiming* timing) override;
  void Spawn(ParticleVector& created, const ParticleVector* parents) override;

  // The letter's flags, place, scale, colour, texture window and opacity factor, from glyph j of `line`.
  virtual void SetupLetter(QVK_Particle& particle, const TextGlyphLayout& line, size_t j);
  // Cuts the letter to the shape's bounds; false when nothing of it lies inside.
  virtual bool ClipLetter(QVK_Particle& particle);
  // The typing steps, at positions from the glyph fraction and the counted-glyph fraction.
  virtual void AttachTyping(QVK_Particle& particle, float glyphFraction, float countedFraction);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The timing's selected kind is the continuous time line (or there is no timing).
  bool TimingIsContinuous() const { return timing == nullptr || timing->KindIndex() == 0; }
  // The typing steps (attached unless the timing is continuous) keep their fade in the normalised age.
  bool KeepsOwnAge() const override { return !TimingIsContinuous(); }

  TextParams text;
  MediaParamT<int> storedMode{0};
  MediaParamT<int> appearOrder{0};
  MediaParamT<int> disappearOrder{1};
  MediaParamT<DS_SafePtr<QVK_PtclSys_TxtTypeEffect>> appearEffect;
  MediaParamT<DS_SafePtr<QVK_PtclSys_TxtTypeEffect>> disappearEffect;
  std::vector<TextGlyphLayout> lines;
  std::map<uint32_t, GlyphCell> glyphCells;
  DS_SafePtr<QVK_Timing> ownTimeLine;
  QVK_SmartTiming* timing = nullptr;  // not owned; set by Bind

 protected:
  // Reads the whole Text record (header and body), as the crawling text's reader does last.
  void ReadTextRecord(DS_IOF_Archive& archive);
};

class QVK_PtclSysPhys_CrawlingText : public QVK_PtclSysPhys_Text {
 public:
  // Crawl speed raw 100 (200 units per second), direction 0, gap 100; both alignments 0.
  QVK_PtclSysPhys_CrawlingText();

  // Moves the crawl, then steps the letters.
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override;
  // The text's letter, then its crawl step.
  void SetupLetter(QVK_Particle& particle, const TextGlyphLayout& line, size_t j) override;
  // Every letter is kept: the crawl clips it.
  bool ClipLetter(QVK_Particle& particle) override { return true; }
  // Crawling letters are not typed.
  void AttachTyping(QVK_Particle& particle, float glyphFraction, float countedFraction) override {}

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The length the crawl runs along: the shape's extent along x, or its length for a curve; 0 without.
  float CrawlWidth() const;

  JitterGraphPrm crawl;  // value scale 2
  MediaParamT<int> crawlDirection{0};
  UINTSclaleTo<float> crawlGap;
  float crawlOffset = 0.0f;
  bool continuous = true;
};
