/*
 * Steps the frame index of an animated picture by a clock and hands out the texture at that index.
 * The stepping functions share one check, which corrects the start time and index in place even
 * when no step follows, and then move both themselves. Lookups change nothing and give null for an
 * index outside the textures.
 */
#include "document/loaded_image.h"

#include <utility>

namespace {

// Whether a record with `count` durations steps at `now`: a clock before the start restarts the
// current frame there; an index outside the durations (a record edited by hand) starts over at 0.
// Answers the current frame's duration when the frame is over.
bool FrameOver(float now, float& start, int& current, const std::vector<float>& durations, float& duration) {
  if (now < start) start = now;
  if (durations.empty()) return false;
  if (current < 0 || static_cast<size_t>(current) >= durations.size()) current = 0;
  duration = durations[static_cast<size_t>(current)];
  // Strictly greater: a frame started at 2.0 and lasting 0.5 still shows at 2.5.
  return now - start > duration;
}

IDirect3DTexture9* TextureAt(const std::vector<TextureRef>& textures, int index) {
  if (index < 0 || static_cast<size_t>(index) >= textures.size()) return nullptr;
  return textures[static_cast<size_t>(index)].Get();
}

}  // namespace

float AspectOf(uint32_t width, uint32_t height) {
  return width == 0 ? 1.0f : static_cast<float>(height) / static_cast<float>(width);
}

TextureInfo TextureInfo::Of(TextureRef texture, uint32_t width, uint32_t height) {
  return TextureInfo{std::move(texture), width, height, AspectOf(width, height)};
}

void LoadedImage::Update(float now) {
  float duration = 0.0f;
  if (!FrameOver(now, start, current, durations, duration)) return;
  // Adding the duration instead of taking now keeps the leftover time: from start 0 with frames of
  // 0.1, three calls at 0.35 step once each and a fourth does not.
  start += duration;
  current = static_cast<int>((static_cast<size_t>(current) + 1) % durations.size());
}

void LoadedImage::UpdateBackward(float now) {
  float duration = 0.0f;
  if (!FrameOver(now, start, current, durations, duration)) return;
  start += duration;
  current = current == 0 ? static_cast<int>(durations.size()) - 1 : current - 1;
}

void LoadedImage::Reset() {
  current = 0;
  start = 0.0f;
}

IDirect3DTexture9* LoadedImage::CurrentFrame() const {
  return TextureAt(frames, current);
}

IDirect3DTexture9* LinkTextures::CurrentTexture() const {
  return TextureAt(textures, current);
}

void AdvanceFrameIndex(LinkTextures& textures, float now) {
  float duration = 0.0f;
  if (!FrameOver(now, textures.start, textures.current, textures.durations, duration)) return;
  // The overshoot is dropped here, so a long pause gives one step and no catching up.
  textures.start = now;
  textures.current = static_cast<int>((static_cast<size_t>(textures.current) + 1) % textures.durations.size());
}

TextureInfo GetTextureWithSize(const LinkTextures& textures) {
  TextureInfo info;
  // The first texture, whatever the current index; without one, the size is still filled in.
  if (!textures.textures.empty()) info.texture = textures.textures.front();
  info.width = textures.width;
  info.height = textures.height;
  info.aspect = textures.aspect;
  return info;
}
