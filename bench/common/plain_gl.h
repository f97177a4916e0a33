// What the device and effect benchmarks share for their plain-OpenGL baselines: the checker texels both
// paths draw with, a program linked from two shaders, the textures, sampler and off-screen target of the
// baseline, and the state each baseline frame starts from.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

namespace bench {

// Texels of the two 16 x 16 textures: checkers of opaque white and translucent grey (BGRA words).
inline std::vector<uint32_t> CheckerTexels(int t) {
  std::vector<uint32_t> texels(256);
  for (int k = 0; k < 256; ++k) texels[k] = ((k ^ (k >> 4)) & 1) ^ t ? 0xFFFFFFFF : 0x80404040;
  return texels;
}

// A program linked from GLSL vertex and fragment sources; the shaders are let go once linked.
inline GLuint LinkPlainGlProgram(const char* vs, const char* fs) {
  const GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(v, 1, &vs, nullptr);
  glShaderSource(f, 1, &fs, nullptr);
  glCompileShader(v);
  glCompileShader(f);
  const GLuint program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  glDeleteShader(v);
  glDeleteShader(f);
  return program;
}

// The two checker textures, a linear sampler, and a size x size target with its framebuffer.
struct PlainGlTargets {
  GLuint textures[2] = {};
  GLuint sampler = 0, target = 0, fbo = 0;

  void Create(GLsizei size) {
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    for (int t = 0; t < 2; ++t) {
      const std::vector<uint32_t> texels = CheckerTexels(t);
      glTextureStorage2D(textures[t], 1, GL_RGBA8, 16, 16);
      glTextureSubImage2D(textures[t], 0, 0, 0, 16, 16, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
    }
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    glTextureStorage2D(target, 1, GL_RGBA8, size, size);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
  }

  // The target over the whole size x size viewport, without scissor, depth test or culling, all channels
  // written, cleared to opaque black; then `program`, `vao` and the sampler bound and blending on.
  void BeginFrame(GLsizei size, GLuint program, GLuint vao) const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, size, size);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(1, 1, 1, 1);
    const float black[4] = {0.f, 0.f, 0.f, 1.f};
    glClearBufferfv(GL_COLOR, 0, black);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindSampler(0, sampler);
    glEnable(GL_BLEND);
  }
};

}  // namespace bench
