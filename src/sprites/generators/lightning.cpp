/*
 * Builds a branching lightning bolt as a tree of point lists and turns it into textured strips.
 * BuildBolt spreads the branch slots and Subdivide shapes each strip, calling itself for the
 * branches; Advance does this afresh at each appearance of the time line. In every step Advance
 * counts the quads the tree needs, sizes the three buffers, lets WriteBoltSprites fill them and
 * copies them to the layers: cores with end pieces, glows, and squares at the strip ends. The
 * counting and writing walks have to agree on the tree. Draw hands the result to the two-target
 * draw shared with the fireworks.
 */
#include "sprites/generators/lightning.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "core/archive.h"
#include "core/class_registry.h"
#include "core/noise.h"
#include "core/param_read.h"
#include "document/slide_budgets.h"
#include "document/timing.h"
#include "platform/sys/crt_rand.h"
#include "sprites/generators/fireworks.h"

namespace {

constexpr float kCornerCut = 0.67f;

// -1 when a fresh rand() is odd, +1 when it is even.
float RandomSign() {
  return (platform::Rand() & 1) != 0 ? -1.0f : 1.0f;
}

float Length(const D3DXVECTOR3& v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The eight numbers are u and v pairs in the order of the quad's corners.
void SetUV(SpriteQuad& quad, const std::array<float, 8>& uv) {
  for (size_t i = 0; i < 4; ++i) {
    quad[i].u = uv[2 * i];
    quad[i].v = uv[2 * i + 1];
  }
}

void SetColour(SpriteQuad& quad, D3DCOLOR colour) {
  for (ParticleVertex24& v : quad) v.color = colour;
}

// A piece of strip of the given length from p, pointing along the unit of `direction`.
SpriteQuad Piece(const D3DXVECTOR3& p, const D3DXVECTOR3& direction, float length, float width) {
  SpriteQuad quad{};
  const float d = Length(direction);
  // A zero direction (two points at one place) gives a piece without width rather than non-numbers.
  const D3DXVECTOR3 delta = d > 0.0f ? direction * (length / d) : D3DXVECTOR3(0, 0, 0);
  MakeSegmentQuad(d > 0.0f ? length : 0.0f, p, delta, width, width, quad.data());
  return quad;
}

// Both corners move to the shared middle, which closes the gap or overlap where two strip segments
// meet at an angle.
void Midpoint(ParticleVertex24& a, ParticleVertex24& b) {
  a.x = b.x = (a.x + b.x) / 2.0f;
  a.y = b.y = (a.y + b.y) / 2.0f;
  a.z = b.z = (a.z + b.z) / 2.0f;
}

}  // namespace

// ---- DS_StringGenerator ---------------------------------------------------------------------------------------

void DS_StringGenerator::ReadStringRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  // Without the class header nothing is read, neither the two ends nor the texture record after
  // them.
  if (!archive.ReadClassHeader(name, version)) return;
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadFloat(start.value.x);
  in.ReadFloat(start.value.y);
  in.ReadFloat(start.value.z);
  in.ReadFloat(end.value.x);
  in.ReadFloat(end.value.y);
  in.ReadFloat(end.value.z);
  ReadTexGeneratorRecord(archive);
}

// ---- DS_LightningGN -------------------------------------------------------------------------------------------

DS_LightningGN::DS_LightningGN() {
  // The scales turn raw numbers into factors: a displacement of 50 becomes 0.2 of a segment's
  // length, a branch angle of 100 becomes 1.5707964 (a right angle), and a taper of 30 becomes 1 -
  // 0.3 = 0.7.
  displacement.Configure(0.004f, 0.0f, 0);
  branchLength.Configure(0.01f, 0.0f, 0);
  branchAngle.Configure(0.015707964f, 0.0f, 0);
  taper.Configure(-0.01f, 1.0f, 0);
  flicker.Configure(0.01f, 0.0f, 0);
}

void DS_LightningGN::BuildBolt() {
  // Restarting the random sequence from the stored seed gives the same bolt each time. The shape
  // depends on the order of all random draws from here on, so moving or adding one changes every
  // seeded bolt.
  if (varyShapes.value == 0) platform::SRand(seed.value);
  bolt.clear();
  const unsigned int first = std::min(branches.value, kMaxSlots);
  const unsigned int second = std::min(subBranches.value, kMaxSlots);
  const unsigned int third = std::min(twigs.value, kMaxSlots);
  std::vector<BranchSlot> slots;
  if (first != 0) {
    std::vector<BranchSlot> level2;
    // The tree is filled from the leaves up: push_back copies a second-level slot with its
    // children, so a twig added after that would be lost. Without first-level branches nothing
    // branches, and without second-level ones the twigs are dropped.
    if (second != 0) {
      level2.resize(second);
      for (unsigned int i = 0; i < third; ++i)
        level2[static_cast<unsigned int>(platform::Rand()) % second].children.emplace_back();
    }
    slots.resize(first);
    for (unsigned int i = 0; i < second; ++i)
      slots[static_cast<unsigned int>(platform::Rand()) % first].children.push_back(level2[i]);
  }
  Subdivide(start.value, end.value, bolt, static_cast<int>(std::min(passes.value, kMaxPasses)), 1.0f, slots, 1.0f);
}

// Appends a strip from s towards e to the list and grows its branches. w is the width and g the
// fade at the strip's start, which a branch takes over from the point it leaves. n passes give 2^n
// + 1 points, and the corner cutting makes 2^(n+1) of them: two passes give 5, then 8. A count of
// 0 or less gives two points. The loops hold iterators across insertions, so the list type has to
// keep them valid.
void DS_LightningGN::Subdivide(const D3DXVECTOR3& s, const D3DXVECTOR3& e, BoltList& list, int count, float w,
                               std::vector<BranchSlot>& slots, float g) {
  const auto first = list.insert(list.end(), BoltPoint{s, 0.0f, 0.0f, {}});
  list.insert(list.end(), BoltPoint{e, 0.0f, 0.0f, {}});
  BoltList::iterator begin = first;

  // Midpoint displacement: each pass puts a displaced point in the middle of every segment.
  for (int pass = 0; pass < count; ++pass) {
    for (auto p = begin; std::next(p) != list.end();) {
      const auto q = std::next(p);
      const D3DXVECTOR3 d = q->position - p->position;
      const float off = platform::RandUnit() * displacement.result;
      const float sign = RandomSign();
      // The sideways vector is as long as the segment, so the offset shrinks along with the
      // segments. For d = (100, 0), an offset of 0.1 and a positive sign, the middle (50, 0) moves
      // to (50, -10).
      const D3DXVECTOR3 mid = (p->position + q->position) / 2.0f + D3DXVECTOR3(d.y, -d.x, 0.0f) * (sign * off);
      list.insert(q, BoltPoint{mid, 0.0f, 0.0f, {}});
      p = q;
    }
  }

  // Corner cutting: each point moves 2/3 of the way from its predecessor's old place, and a point is
  // inserted 1/3 of the way along each following segment.
  D3DXVECTOR3 o = begin->position;
  // The old position is kept in o because the point itself has already moved. Points at 0, 30 and
  // 60 become 0, 20.1, 39.9 and 50.1, so the strip stops short of e. Stepping to n passes over the
  // inserted point, which must not be cut again.
  for (auto c = std::next(begin); c != list.end();) {
    const D3DXVECTOR3 c0 = c->position;
    c->position = o + (c0 - o) * kCornerCut;
    const auto n = std::next(c);
    if (n != list.end()) list.insert(n, BoltPoint{n->position + (c0 - n->position) * kCornerCut, 0.0f, 0.0f, {}});
    o = c0;
    c = n;
  }

  const auto m = static_cast<int>(std::distance(begin, list.end()));
  // Slots may draw the same point; the search below takes the first match, so that point carries
  // one branch.
  for (BranchSlot& slot : slots) slot.point = static_cast<int>(static_cast<unsigned int>(platform::Rand()) % m);

  const D3DXVECTOR3 D = s - e;
  const float dl = Length(D);
  // A bolt whose ends coincide has no sideways direction; its branches then leave straight.
  const D3DXVECTOR3 normal = dl > 0.0f ? D3DXVECTOR3(D.y, -D.x, 0.0f) / dl : D3DXVECTOR3(0, 0, 0);
  const float t = taper.result;
  // The loop runs from the tail to the head, adding to the width at each point. With w = 1, a
  // taper of 0.5 and four points the widths are 0.5, 0.625, 0.75 and, at the head, 0.875. The fade
  // runs from 0 at the tail to g at the head; there are at least two points, so its divisor is not
  // 0.
  float width = w * t;
  int i = m - 1;
  for (auto it = std::prev(list.end());; --it, --i) {
    BoltPoint& point = *it;
    point.width = width;
    point.fade = g * static_cast<float>(m - 1 - i) / static_cast<float>(m - 1);
    const auto slot = std::find_if(slots.begin(), slots.end(), [i](const BranchSlot& x) { return x.point == i; });
    if (slot != slots.end()) {
      const D3DXVECTOR3 toEnd = e - point.position;
      const float dist = Length(toEnd);
      const float sign = RandomSign();
      const float q = 0.5f + 0.5f * platform::RandUnit();
      const float angle = branchAngle.result;
      // The way to the end is turned by the branch angle to a random side, then shortened. At a
      // distance of 100, a right angle, a length factor of 0.4 and q = 0.75, the branch aims 30
      // sideways.
      const D3DXVECTOR3 b = point.position + (toEnd * std::cos(angle) + normal * (sign * std::sin(angle) * dist)) *
                                                 (branchLength.result * q);
      // One pass fewer keeps the shorter branch from being cut finer than its parent.
      Subdivide(point.position, b, point.branches, count - 1, point.width, slot->children, point.fade);
    }
    width = std::min(1.0f, width + (1.0f - t) * w / static_cast<float>(m));
    // The test comes before the decrement, since stepping back from the first point is not
    // allowed.
    if (it == begin) break;
  }
}

// Counts the segments of a strip and of all its branches. Together with CountEnds it sizes the
// buffers, so a change to what WriteBoltSprites puts out has to be matched in both. A strip of
// four points with one branch of two gives 3 + 1 = 4 segments and 2 + 2 = 4 ends.
unsigned int DS_LightningGN::CountSegments(const BoltList& list) {
  if (list.empty()) return 0;
  unsigned int n = static_cast<unsigned int>(list.size()) - 1;
  for (const BoltPoint& p : list) n += CountSegments(p.branches);
  return n;
}

unsigned int DS_LightningGN::CountEnds(const BoltList& list) {
  if (list.empty()) return 0;
  unsigned int n = 2;
  for (const BoltPoint& p : list) n += CountEnds(p.branches);
  return n;
}

// The argument is a point's fade, 1 at the bolt's head and 0 at its tail. Fading in, the light
// runs from head to tail: at an alpha of 0.5 the head is at 1, while a point with fade 0.3 gets
// (0.8 - 0.666) * 3, about 0.4. While shown, noise between -1 and 1 lowers the alpha by at most
// the flicker: a flicker of 0.4 keeps it between 0.6 and 1.
float DS_LightningGN::NodeAlpha(float f) const {
  const float a = timing.CurrentAlpha();
  switch (timing.CurrentState()) {
    case QVK_Timing::kFadingOut: return a * a;
    case QVK_Timing::kShown:
      return 1.0f - (static_cast<float>(OctaveNoise1D(4, static_cast<double>(clock) * 1000.0, 75.0, 0.5)) + 1.0f) *
                        flicker.result / 2.0f;
    case QVK_Timing::kFadingIn: return a > 1.0f - f ? 1.0f : (a + f - 0.666f) * 3.0f;
    default: return a;
  }
}

DS_LightningGN::Segment DS_LightningGN::SegmentQuads(const BoltPoint& a, const BoltPoint& b) const {
  Segment s{};
  const D3DXVECTOR3 d = b.position - a.position;
  const float len = Length(d);
  const auto core = static_cast<float>(coreWidth.value), glow = static_cast<float>(glowWidth.value);
  MakeSegmentQuad(len, a.position, d, a.width * core, b.width * core, s.core.data());
  MakeSegmentQuad(len, a.position, d, a.width * glow, b.width * glow, s.glow.data());
  // The length is measured in core widths, so the picture keeps its proportions along the strip:
  // 60 pixels at a core of 20 and a width factor of 0.5 give 1.5.
  s.length = len / core * b.width;  // Advance writes nothing when the core width is 0
  return s;
}

void DS_LightningGN::Put(size_t layer, unsigned int& counter, const SpriteQuad& quad) {
  std::vector<SpriteQuad>& out = quads[layer];
  if (counter < out.size()) out[counter] = quad;
  // The counter advances even when the quad does not fit, so a surplus is dropped without writing
  // past the buffer.
  ++counter;
}

// The counters are shared by the whole recursion, so each branch writes on where the others
// stopped. u0 is the texture position at the strip's start; branches begin again at 0.
void DS_LightningGN::WriteBoltSprites(const BoltList& list, std::array<unsigned int, 3>& c, float u0) {
  if (list.size() < 2) return;
  const BoltPoint& head = list.front();
  const BoltPoint& tail = list.back();
  const auto glow = static_cast<float>(glowWidth.value), core = static_cast<float>(coreWidth.value);
  const float hw = aspect_;  // H / W of image 0

  for (const BoltPoint* p : {&head, &tail}) {
    const float e = p->width * glow;
    SpriteQuad square = MakeSpriteQuad(e, e, p->position.x, p->position.y, p->position.z);
    SetColour(square, SpriteColour(secondaryColour, NodeAlpha(p->fade), 1.0f));
    Put(2, c[2], square);
  }
  if (!head.branches.empty()) WriteBoltSprites(head.branches, c, 0.0f);

  auto it = list.begin();
  auto next = std::next(it);
  Segment seg = SegmentQuads(*it, *next);

  const float h = core * head.width;
  // The start piece points away from the strip, and its picture runs outwards from u0, mirroring
  // the first segment so that both meet at the same texture position.
  SpriteQuad startPiece = Piece(head.position, head.position - next->position, h / 2.0f, h);
  SetUV(startPiece, {u0, 0, u0, 1, u0 + 0.5f * hw, 0, u0 + 0.5f * hw, 1});
  SetColour(startPiece, SpriteColour(primaryColour, NodeAlpha(head.fade), 1.0f));
  Put(0, c[0], startPiece);

  float u = u0;
  bool ended = false;
  for (; next != list.end(); it = next, ++next) {
    const float du = hw * seg.length;
    if (!next->branches.empty()) WriteBoltSprites(next->branches, c, 0.0f);
    SetUV(seg.core, {u, 1, u, 0, u + du, 1, u + du, 0});
    SetUV(seg.glow, {u, 1, u, 0, u + du, 1, u + du, 0});
    SetColour(seg.core, SpriteColour(primaryColour, NodeAlpha(it->fade), 1.0f));
    SetColour(seg.glow, SpriteColour(secondaryColour, NodeAlpha(it->fade), 1.0f));
    u += du;
    Segment following{};
    const auto after = std::next(next);
    // The next segment is built one step ahead because both sides of a joint have to be moved
    // before this one is copied out. Its altered front corners are carried on in seg.
    if (after != list.end()) {
      following = SegmentQuads(*next, *after);
      Midpoint(seg.core[2], following.core[0]);
      Midpoint(seg.core[3], following.core[1]);
      Midpoint(seg.glow[2], following.glow[0]);
      Midpoint(seg.glow[3], following.glow[1]);
      // The end piece is written one step early, while the last two points and the last segment's
      // length are at hand; u already includes the current segment, so ue is the strip's end.
      if (std::next(after) == list.end()) {
        const float h1 = core * after->width;
        const float ue = u + hw * following.length;
        SpriteQuad endPiece = Piece(after->position, after->position - next->position, 0.7f * h1, h1);
        SetUV(endPiece, {ue, 1, ue, 0, ue + 0.7f * hw, 1, ue + 0.7f * hw, 0});
        SetColour(endPiece, SpriteColour(primaryColour, NodeAlpha(next->fade), 1.0f));
        Put(0, c[0], endPiece);
        ended = true;
      }
    }
    Put(0, c[0], seg.core);
    Put(1, c[1], seg.glow);
    seg = following;
  }
  // A bolt of two points has no end piece, yet its slot is counted: it gets a quad that shows nothing.
  if (!ended) Put(0, c[0], SpriteQuad{});
}

void DS_LightningGN::AttachRenderObj(DS_ParticlesObj* object) {
  DS_TexParticleGenerator::AttachRenderObj(object);
  BuildBolt();
  PrepareRenderTarget();
  if (object != nullptr) object->SetLayerCount(3);
}

void DS_LightningGN::Advance(float t, DS_ParticlesObj* object) {
  clock = t;
  if (timing.CurrentState() == QVK_Timing::kHidden) {
    // Hiding marks the bolt for rebuilding, so its shape changes between appearances and not while
    // it is seen.
    built = false;
  } else if (!built) {
    BuildBolt();
    built = true;
  }
  // The texture runs along the strips at image 0's height / width; a width of 0 stands for a square.
  const LinkTextures* image = textures.empty() ? nullptr : &textures.front();
  aspect_ = image != nullptr && image->width > 0
                ? static_cast<float>(image->height) / static_cast<float>(image->width)
                : 1.0f;
  // A core width of 0 gives strips of no width whose texture length divides by it: nothing is drawn.
  const bool drawn = !bolt.empty() && coreWidth.value != 0;
  const unsigned int c = drawn ? CountEnds(bolt) : 0, n = drawn ? CountSegments(bolt) : 0;
  // Each strip end adds one cap to layer 0 and one square to layer 2, and each segment a quad to
  // layers 0 and 1. With 4 segments and 4 ends the layers hold 8, 4 and 4.
  const std::array<unsigned int, 3> counts = {n + c, n, c};
  for (size_t layer = 0; layer < 3; ++layer) quads[layer].assign(counts[layer], SpriteQuad{});
  std::array<unsigned int, 3> counters = {0, 0, 0};
  if (drawn) WriteBoltSprites(bolt, counters, 0.0f);
  if (object == nullptr || object->LayerCount() < 3) return;
  for (size_t layer = 0; layer < 3; ++layer) {
    object->SetSpriteCount(layer, counts[layer]);
    if (object->SpriteCount(layer) == 0 || !object->LockLayer(layer)) continue;
    for (unsigned int i = 0; i < object->SpriteCount(layer); ++i) object->SetSprite(layer, i, quads[layer][i]);
    object->UnlockLayer();
  }
}

void DS_LightningGN::Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) {
  // Without its image the glow and core layers have nothing to show.
  if (object == nullptr || ImageTexture(0) == nullptr) return;
  // The strips run their picture on along their length (u).
  DrawTwoTargets(*this, renderer, *object, TextureRepeat::kAlongU);
}

void DS_LightningGN::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadUInt(coreWidth.value);
  coreWidth.value = BoundedSpriteSize(coreWidth.value);
  in.ReadUInt(passes.value);
  ReadAndNotify(archive, displacement);
  in.ReadUInt(seed.value);
  ReadAndNotify(archive, branchLength);
  ReadAndNotify(archive, branchAngle);
  ReadAndNotify(archive, taper);
  in.ReadUInt(branches.value);
  in.ReadUInt(subBranches.value);
  in.ReadUInt(twigs.value);
  // The first version stores seven more numbers at this point. All of them have to be read, though
  // five are used, or the flicker and everything after it would be taken from the wrong place.
  std::array<uint32_t, 7> old{};
  if (version == 1)
    for (uint32_t& v : old) in.ReadUInt(v);
  ReadAndNotify(archive, flicker);
  in.ReadUInt(glowWidth.value);
  glowWidth.value = BoundedSpriteSize(glowWidth.value);
  in.ReadInt(varyShapes.value);
  ReadStringRecord(archive);
  if (version != 1) return;
  // The old timing becomes a random time line (in hundredths of a second), made the item's current one.
  // The item's own record is read above, so the conversion comes last to stand.
  std::unique_ptr<QVK_Timing> line = CreateObjectByName<QVK_Timing>(u"QVK_RandomTimeLine");
  // When the registry does not supply the class, the line is made directly, so an old record still
  // gets its timing.
  if (!line) line = std::make_unique<QVK_RandomTimeLine>();
  if (auto* random = dynamic_cast<QVK_RandomTimeLine*>(line.get())) {
    RandomCycleParams& p = random->params;
    // Whole-number division drops the remainder: 1255 becomes 125. Setting the shown minimum and
    // maximum alike gives a fixed duration, while the hidden time still varies.
    p.hiddenMin.value = old[3] / 10;
    p.hiddenMax.value = old[4] / 10;
    p.shownMin.value = p.shownMax.value = old[2] / 10;
    p.fadeIn.SetValue(old[0] / 10);
    p.fadeOut.SetValue(old[1] / 10);
  }
  timing.value = 1;
  timing.SetTimeLine(std::move(line));
}
