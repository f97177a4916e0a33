/*
 * Turns laid-out lines of glyphs into one particle per letter for each parent, and can slide such
 * a text along a curve. Spawn walks the lines, lets SetupLetter fill in each letter, clips it to
 * the shape's bounds, then moves it to the shape's centre and attaches its typing steps. For the
 * crawling kind, SetupLetter also adds a step tied to a shared offset, which Advance updates
 * before the base class advances the letters. ReadBody takes the layouts and texture cells from
 * the archive, and without glyphs Spawn makes nothing.
 */
#include "particles/sources/text_physics.h"

#include <algorithm>

#include "core/archive.h"
#include "core/class_registry.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "particles/kernel/curve_transforms.h"
#include "particles/kernel/transforms.h"
#include "platform/sys/crt_rand.h"

namespace {

// Smallest stored sizes, for the counts of the record.
constexpr uint32_t kMinLayoutBytes = 24;  // version, origin, glyph count, first line value
constexpr uint32_t kCellBytes = 24;       // code, int, four floats

// A text-effect record, kept only when it is a typing effect.
DS_SafePtr<QVK_PtclSys_TxtTypeEffect> ReadTypingEffect(DS_IOF_Archive& archive) {
  std::unique_ptr<QVK_PtclSys_TextEffect> read = archive.ReadObject<QVK_PtclSys_TextEffect>();
  // An effect of another kind is deleted with `read` on return, but its record has been consumed,
  // so the fields after it still line up.
  auto* typing = dynamic_cast<QVK_PtclSys_TxtTypeEffect*>(read.get());
  if (typing == nullptr) return DS_SafePtr<QVK_PtclSys_TxtTypeEffect>();
  // Ownership passes to the returned pointer; without the release, `read` would delete the effect
  // as well.
  read.release();
  return DS_SafePtr<QVK_PtclSys_TxtTypeEffect>(typing);
}

// A fade effect whose duration is the raw read next, as older records store their typing.
DS_SafePtr<QVK_PtclSys_TxtTypeEffect> ReadOldFade(DS_IOF_Archive& archive) {
  auto* fade = new QVK_PtclSys_TxtTypeEffect_Fade();
  ReadAndNotify(archive, fade->duration);
  fade->duration.NotifyListeners(nullptr);
  return DS_SafePtr<QVK_PtclSys_TxtTypeEffect>(fade);
}

// Cuts [start, start + size] to [lo, hi] with its texture range [t0, t1]; false when nothing of it lies
// inside. A letter of no size keeps its texture range (there is nothing to scale it by).
bool ClipAxis(float& start, float& size, float& t0, float& t1, float lo, float hi) {
  const float end = start + size;
  // A letter that only touches a limit passes and is cut to size 0.
  if (end < lo || start > hi) return false;
  if (start < lo) {
    const float kept = end - lo;
    if (size != 0.0f) t0 = t1 - (t1 - t0) * kept / size;
    start = lo;
    size = kept;
  }
  // This cut works on the values left by the first one, so the order matters. Start -2, size 10
  // and texture 0 to 1, cut to [0, 6], first become start 0, size 8 and texture 0.2 to 1, then
  // size 6 and texture 0.2 to 0.8.
  if (start + size > hi) {
    const float kept = hi - start;
    if (size != 0.0f) t1 = t0 + (t1 - t0) * kept / size;
    size = kept;
  }
  return true;
}

}  // namespace

// --- text ---

QVK_PtclSysPhys_Text::QVK_PtclSysPhys_Text() {
  text.text.value = u"Particle text";
  text.font.face.value = u"Arial";
  text.font.size.value = 48;
  text.verticalAlignment.value = 1;
  text.horizontalAlignment.value = 1;
  // The registry is asked first, so a registered time line class is used when there is one; the
  // direct construction makes sure a line exists either way.
  std::unique_ptr<QVK_Timing> line = CreateObjectByName<QVK_Timing>(u"QVK_RandomTimeLine");
  if (!line) line = std::make_unique<QVK_RandomTimeLine>();
  ownTimeLine = DS_SafePtr<QVK_Timing>(std::move(line));
  ApplyShapeProvider(ShapeProviderByName("DS_PtclSys_Origin_UI_Rect"));
}

// Hands over the time line held at this moment. ReadBody may replace that line, so the stored one
// reaches the owner only if Bind runs after the read.
void QVK_PtclSysPhys_Text::Bind(QVK_SmartTiming* owner) {
  timing = owner;
  if (timing != nullptr && ownTimeLine) timing->SetRandomTimeLine(ownTimeLine);
}

// Fills in the letter relative to its line; Spawn adds the line origin and the shape's centre
// afterwards. The lowest byte of the colour is the first component, so 0x0000FF gives (1, 0, 0). A
// glyph code without a stored cell gets a default GlyphCell.
void QVK_PtclSysPhys_Text::SetupLetter(QVK_Particle& particle, const TextGlyphLayout& line, size_t j) {
  const TextGlyph& glyph = line.glyphs[j];
  particle.SetFlag(QVK_Particle::kDiesWithParent | QVK_Particle::kKeepScale);
  particle.size = 1.0f;
  particle.position = D3DXVECTOR3(glyph.placement[0], glyph.placement[1], 0.0f);
  particle.scaleVector = D3DXVECTOR3(glyph.placement[2], glyph.placement[3], 0.0f);
  const uint32_t colour = text.font.colour.value;
  particle.colour =
      D3DXVECTOR3(static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                  static_cast<float>((colour >> 16) & 0xFF) / 255.0f);
  const auto found = glyphCells.find(glyph.code);
  const GlyphCell cell = found != glyphCells.end() ? found->second : GlyphCell{};
  particle.textureRect[0] = cell.left;
  particle.textureRect[1] = cell.right;
  particle.textureRect[2] = cell.top;
  particle.textureRect[3] = cell.bottom;
  AppendTransform(particle,
                  new PtclTr_PrmMultiplicator(QVK_Particle::kOpacity,
                                              static_cast<float>(text.font.colour.opacity.result) / 255.0f));
}

// Letters are tested before Spawn adds the shape's centre. Without a shape or bounds the letter is
// kept whole. A false result may leave the particle partly cut, which does no harm because Spawn
// then drops it.
bool QVK_PtclSysPhys_Text::ClipLetter(QVK_Particle& particle) {
  const QVK_VGeom2D* surface = Shape();
  D3DXVECTOR3 lo(0.0f, 0.0f, 0.0f), hi(0.0f, 0.0f, 0.0f);
  if (surface == nullptr || !surface->GetBounds(&lo, &hi)) return true;
  float* window = particle.textureRect;
  return ClipAxis(particle.position.x, particle.scaleVector.x, window[0], window[1], lo.x, hi.x) &&
         ClipAxis(particle.position.y, particle.scaleVector.y, window[2], window[3], lo.y, hi.y);
}

// Gives a letter its place in the typing order. The third of four letters has glyph fraction 2 / 4
// = 0.5, so under order 0 it appears at 0.5 and disappears at 1 - 0.5 = 0.5, while the first
// appears at 0 and disappears at 1. Orders other than 0 and 1 give -1 and 2, outside the range of
// real places. With continuous timing the letter gets no typing steps and is not hidden here.
void QVK_PtclSysPhys_Text::AttachTyping(QVK_Particle& particle, float glyphFraction, float countedFraction) {
  if (TimingIsContinuous()) return;
  particle.SetFlag(QVK_Particle::kHidden);
  auto position = [&](int order) { return order == 0 ? glyphFraction : order == 1 ? countedFraction : -1.0f; };
  const float appear = appearEffect.value ? position(appearOrder.value) : 0.0f;
  const float disappear = disappearEffect.value ? 1.0f - position(disappearOrder.value) : 1.0f;
  AppendTransform(particle,
                  new TxtAppear(TxtTypingOwner{timing, TypingEffectRef::Of(&appearEffect.value)}, appear));
  AppendTransform(
      particle, new TxtDisappear(TxtTypingOwner{timing, TypingEffectRef::Of(&disappearEffect.value)}, disappear));
}

void QVK_PtclSysPhys_Text::Spawn(ParticleVector& created, const ParticleVector* parents) {
  if (parents == nullptr) return;
  size_t all = 0, counted = 0;
  for (const TextGlyphLayout& line : lines) {
    all += line.glyphs.size();
    for (const TextGlyph& glyph : line.glyphs) counted += glyph.flag ? 1 : 0;
  }
  // Leaving here also keeps the glyph fraction below from dividing by zero.
  if (all == 0) return;
  D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
  if (const QVK_VGeom2D* surface = Shape()) surface->GetCentre(&centre);
  // `created` may already hold particles from elsewhere, so the room check and the final copy
  // count from this position.
  const size_t first = created.size();
  const size_t room = Room();
  GrowFor(created, std::min(room, all * parents->size()));
  for (const ParticleHandle& parent : *parents) {
    // The counters restart for each parent, so every copy of the text is typed on the same
    // schedule.
    float g = 0.0f, c = 0.0f;
    for (const TextGlyphLayout& line : lines) {
      for (size_t j = 0; j < line.glyphs.size(); ++j) {
        // This leaves only the innermost loop, but the room stays used up, so the remaining lines
        // and parents stop at their first letter.
        if (created.size() - first >= room) break;
        ParticleHandle particle = NewChildParticle(parent);
        SetupLetter(*particle, line, j);
        particle->position += D3DXVECTOR3(line.origin[0], line.origin[1], line.origin[2]);
        particle->shapeCoords =
            D3DXVECTOR3(centre.y + line.origin[1] + line.lineValues[2], line.lineValues[1], 0.0f);
        if (ClipLetter(*particle)) {
          particle->position += centre;
          // A text with nothing that counts has no counted fraction: its letters all start at 0.
          AttachTyping(*particle, g / static_cast<float>(all),
                       counted > 0 ? c / static_cast<float>(counted) : 0.0f);
          created.push_back(std::move(particle));
        }
        // Clipped letters are counted too, so cutting some away does not shift the typing places
        // of the rest. Counting after the letter is set up makes the first fraction 0.
        if (line.glyphs[j].flag) c += 1.0f;
        g += 1.0f;
      }
    }
  }
  GrowFor(particles, created.size() - first);
  particles.insert(particles.end(), created.begin() + static_cast<std::ptrdiff_t>(first), created.end());
}

void QVK_PtclSysPhys_Text::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  text.Read(archive);
  archive.stream->ReadInt(storedMode.value);
  // Versions before 3 hold two extra integers here, read and dropped so that the following fields
  // line up.
  if (version < 3) {
    ReadVersionInt(archive);
    ReadVersionInt(archive);
  }
  archive.stream->ReadInt(appearOrder.value);
  archive.stream->ReadInt(disappearOrder.value);
  if (version < 3) {
    if (version < 2) {
      // In version 1 a stored order of 1 stands for what is now order 2, so it is moved before
      // use.
      if (appearOrder.value == 1) appearOrder.value = 2;
      if (disappearOrder.value == 1) disappearOrder.value = 2;
    }
    // Older records keep both fade durations ahead of the glyph lines, appearing first; from
    // version 3 whole effect records follow the cells instead.
    appearEffect.SetValue(ReadOldFade(archive));
    disappearEffect.SetValue(ReadOldFade(archive));
  }
  std::vector<TextGlyphLayout> read;
  ReadCountedInto(archive, read, kMinLayoutBytes, [&archive] {
    TextGlyphLayout line;
    line.Read(archive);
    return line;
  });
  lines = std::move(read);
  std::vector<std::pair<uint32_t, GlyphCell>> cells;
  ReadCountedInto(archive, cells, kCellBytes, [&archive] {
    std::pair<uint32_t, GlyphCell> cell;
    archive.stream->ReadULong(cell.first);
    ReadVersionInt(archive);
    archive.stream->ReadFloat(cell.second.left);
    archive.stream->ReadFloat(cell.second.right);
    archive.stream->ReadFloat(cell.second.top);
    archive.stream->ReadFloat(cell.second.bottom);
    return cell;
  });
  // emplace keeps the first cell when a glyph code is repeated.
  for (const auto& cell : cells) glyphCells.emplace(cell.first, cell.second);
  if (version >= 3) {
    appearEffect.SetValue(ReadTypingEffect(archive));
    disappearEffect.SetValue(ReadTypingEffect(archive));
  }
  // When no time line comes back from the archive, the current one stays.
  if (std::unique_ptr<QVK_Timing> line = archive.ReadObject<QVK_Timing>())
    ownTimeLine = DS_SafePtr<QVK_Timing>(std::move(line));
  QVK_PtclSysPhys_ConstPntGroup::ReadBody(archive, ReadHeaderVersion(archive));
}

void QVK_PtclSysPhys_Text::ReadTextRecord(DS_IOF_Archive& archive) {
  // The qualified name selects the plain text body even on a crawling text, whose own ReadBody
  // calls this method.
  QVK_PtclSysPhys_Text::ReadBody(archive, ReadHeaderVersion(archive));
}

// --- crawling text ---

QVK_PtclSysPhys_CrawlingText::QVK_PtclSysPhys_CrawlingText() {
  // The base constructor has already set both alignments to 1 and chosen the rectangle, so these
  // values replace them.
  text.verticalAlignment.value = 0;
  text.horizontalAlignment.value = 0;
  ApplyShapeProvider(ShapeProviderByName("DS_PtclSys_Origin_UI_Curve"));
  crawl.value.Configure(2.0f, 0.0f, 100);
  crawlGap.Configure(1.0f, 0.0f, 100);
}

float QVK_PtclSysPhys_CrawlingText::CrawlWidth() const {
  const QVK_VGeom2D* surface = Shape();
  return surface != nullptr ? PtclTr_CrawlingText::CrawlLength(*surface) : 0.0f;
}

void QVK_PtclSysPhys_CrawlingText::SetupLetter(QVK_Particle& particle, const TextGlyphLayout& line, size_t j) {
  QVK_PtclSysPhys_Text::SetupLetter(particle, line, j);
  const TextGlyph& glyph = line.glyphs[j];
  // The step is given the addresses of these members, so the offset that Advance writes can reach
  // letters already made. This object must therefore outlive its letters.
  const CrawlOwner owner{&crawlOffset, &continuous, &crawlDirection.value, &crawlGap.result};
  AppendTransform(particle, new PtclTr_CrawlingText(ShapeRef<QVK_VGeom2D>(&shape.value), owner, glyph.placement[0],
                                                    glyph.placement[1], line.lineValues[1], glyph.placement[2],
                                                    line.lineValues[0]));
}

void QVK_PtclSysPhys_CrawlingText::Advance(ParticleVector& created, const ParticleVector* parents, float dt) {
  if (!lines.empty()) {
    continuous = TimingIsContinuous();
    // Direction 1 gives +1 and direction 0 gives -1.
    const float sense = 2.0f * static_cast<float>(crawlDirection.value) - 1.0f;
    if (continuous) {
      // The speed is drawn anew at every step, so jitter varies the pace of the whole text, not of
      // single letters.
      const float speed = crawl.JitterPair::At(platform::RandUnit());
      unsigned int hint = 1;
      crawlOffset += sense * crawl.graph.Graph().ValueAt(0.0f, &hint) * speed * dt;
    } else {
      // The text enters from one end as the time line fades in, rests centred, and leaves at the other.
      const int state = timing->CurrentState();
      const float a = timing->CurrentAlpha();
      const float width = CrawlWidth();
      const float length = lines.front().lineValues[0];
      // For width 400 and length 100 the middle is 150. At alpha 0.5, fromStart is -100 + 0.5 x
      // 250 = 25 and fromEnd is 400 - 0.5 x 250 = 275. At alpha 1 both equal the middle, so the
      // text does not jump between fading and resting.
      const float middle = (width - length) * 0.5f;
      const bool forward = crawlDirection.value == 1;
      const float fromStart = -length + a * (middle + length);
      const float fromEnd = width + a * (middle - width);
      switch (state) {
        case QVK_Timing::kHidden: crawlOffset = -length; break;
        case QVK_Timing::kFadingIn: crawlOffset = forward ? fromStart : fromEnd; break;
        case QVK_Timing::kFadingOut: crawlOffset = forward ? fromEnd : fromStart; break;
        default: crawlOffset = middle; break;
      }
    }
  }
  // Runs last so that letters made or stepped in this call work with the new offset.
  QVK_PtclSysPhys_ConstPntGroup::Advance(created, parents, dt);
}

void QVK_PtclSysPhys_CrawlingText::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // The leading integer is read and dropped to reach the crawl fields; the nested text record
  // comes last, with its own header.
  ReadVersionInt(archive);
  ReadCustomGraph(archive, crawl);
  archive.stream->ReadInt(crawlDirection.value);
  ReadAndNotify(archive, crawlGap);
  ReadTextRecord(archive);
}
