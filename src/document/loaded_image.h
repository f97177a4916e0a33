#pragma once
// Decoded pictures and their frame animation: the texture made of one picture (TextureInfo), the
// decoded image of an image link with its frames (LoadedImage) and the textures of a link as the
// resource manager's link-textures table keeps them (LinkTextures).
//
// Frame steps move at most one frame per call, so after a long pause the frames catch up one per
// call; a record without durations is never stepped. A clock that went back before the frame's start
// restarts the current frame at that time.
#include <cstdint>
#include <vector>

#include "render/device_values.h"

// A texture with the size of the picture it was made from (as the decoder reports it, before any
// rounding to powers of two) and aspect = height / width (1 when the width is 0).
struct TextureInfo {
  TextureRef texture;
  uint32_t width = 0;
  uint32_t height = 0;
  float aspect = 1.0f;

  static TextureInfo Of(TextureRef texture, uint32_t width, uint32_t height);
};

// height / width, and 1 for a picture without width.
float AspectOf(uint32_t width, uint32_t height);

// The decoded image of an image link. Copies add a reference to every frame texture; moves move them.
struct LoadedImage {
  // Size of the source picture (of the last frame decoded).
  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
  // Size of the top level of the first frame's texture.
  uint32_t textureWidth = 0;
  uint32_t textureHeight = 0;
  // The part of the texture the picture covers: image / texture size, or 1 when the picture was
  // stretched over the whole texture.
  float uScale = 1.0f;
  float vScale = 1.0f;
  float aspect = 1.0f;
  std::vector<TextureRef> frames;  // one per frame; a frame that could not be made holds none
  std::vector<float> durations;    // seconds, one per frame
  int current = 0;
  float start = 0.0f;

  // Steps to the clock `now`: forward, wrapping to the first frame; backward, wrapping to the last.
  void Update(float now);
  void UpdateBackward(float now);
  // First frame, start time 0.
  void Reset();
  // The texture of the current frame; null when there is none.
  IDirect3DTexture9* CurrentFrame() const;
};

// The textures of a link as the resource manager's link-textures table keeps them.
struct LinkTextures {
  std::vector<TextureRef> textures;  // empty slots where a texture could not be made
  std::vector<float> durations;      // seconds; may be fewer or more than the textures
  uint32_t width = 0;
  uint32_t height = 0;
  float aspect = 1.0f;
  float start = 0.0f;
  int current = 0;

  // The texture at the current index; null when the index has no texture.
  IDirect3DTexture9* CurrentTexture() const;
};

// Steps a link's textures to the clock `now`; the next frame starts at `now` itself.
void AdvanceFrameIndex(LinkTextures& textures, float now);
// The first texture of the entry (a reference added) with the entry's width, height and aspect.
TextureInfo GetTextureWithSize(const LinkTextures& textures);
