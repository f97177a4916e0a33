// The device's warming worker (see gl_warmer.h). Its GL objects are made with epoxy's own entry points, past the
// device's object counters: they live on another context and thread, and are not the device's.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/device/gl_warmer.h"

namespace platform::gl {
namespace {

// Compiles and links the worker's copy of a program; 0 when it does not link (the device reports its own).
GLuint LinkWorkerProgram(const std::string& vertex, const std::string& pixel) {
  GLuint stages[2] = {};
  const std::string* sources[2] = {&vertex, &pixel};
  const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  for (int i = 0; i < 2; ++i) {
    stages[i] = epoxy_glCreateShader(kinds[i]);
    const char* text = sources[i]->c_str();
    glShaderSource(stages[i], 1, &text, nullptr);
    glCompileShader(stages[i]);
  }
  GLuint program = epoxy_glCreateProgram();
  glAttachShader(program, stages[0]);
  glAttachShader(program, stages[1]);
  glLinkProgram(program);
  glDetachShader(program, stages[0]);
  glDetachShader(program, stages[1]);
  epoxy_glDeleteShader(stages[0]);
  epoxy_glDeleteShader(stages[1]);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    epoxy_glDeleteProgram(program);
    return 0;
  }
  return program;
}

// Gives the program's matrices the identity (a vertex stage multiplying by zero matrices puts every vertex at
// w = 0, where the driver drops the triangle before it compiles its set-up code), the fixed-function stage a
// viewport of the worker's target, and each sampler the unit the device's program gives it.
void SetWorkerUniforms(GLuint program, const std::vector<std::pair<std::string, int32_t>>* samplerUnits) {
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[256];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0) continue;
    if (type == GL_FLOAT_MAT4) {
      std::vector<float> identity(16 * static_cast<size_t>(std::max(size, 1)), 0.f);
      for (size_t k = 0; k < identity.size(); ++k) identity[k] = k % 16 % 5 == 0 ? 1.f : 0.f;
      glProgramUniformMatrix4fv(program, location, std::max(size, 1), GL_FALSE, identity.data());
    } else if (std::strcmp(name, "ts_ViewportRect") == 0) {
      glProgramUniform4f(program, location, 0.f, 0.f, 4.f, 4.f);
    }
  }
  if (samplerUnits == nullptr) return;
  for (const auto& [name, unit] : *samplerUnits) {
    const GLint location = glGetUniformLocation(program, name.c_str());
    if (location >= 0) glProgramUniform1i(program, location, unit);
  }
}

}  // namespace

struct DrawAheadWorker::Objects {
  std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t>, GLuint>
      textures;
  std::map<uint32_t, std::pair<GLuint, GLuint>> targets;  // by format: framebuffer, texture
  std::map<DWORD, GLuint> vertexArrays;
  GLuint vertexBuffer = 0;

  void Delete() {
    for (auto& [key, texture] : textures) epoxy_glDeleteTextures(1, &texture);
    for (auto& [format, target] : targets) {
      epoxy_glDeleteFramebuffers(1, &target.first);
      epoxy_glDeleteTextures(1, &target.second);
    }
    for (auto& [fvf, vao] : vertexArrays) epoxy_glDeleteVertexArrays(1, &vao);
    if (vertexBuffer) epoxy_glDeleteBuffers(1, &vertexBuffer);
  }
};

DrawAheadWorker::DrawAheadWorker(std::unique_ptr<GlWorkerContext> context) : context_(std::move(context)) {
  thread_ = std::thread([this] { Run(); });
}

DrawAheadWorker::~DrawAheadWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

uint64_t DrawAheadWorker::Hand(DrawAheadItem item) {
  const uint64_t ticket = ++handed_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(ticket, std::move(item));
  }
  wake_.notify_one();
  return ticket;
}

bool DrawAheadWorker::WaitForHanded(std::chrono::microseconds slice) {
  std::unique_lock<std::mutex> lock(mutex_);
  return finished_.wait_for(lock, slice, [this] { return failed_.load() || done_.load() >= handed_; });
}

void DrawAheadWorker::Run() {
  if (!context_->MakeCurrentHere()) {
    failed_ = true;
    return;
  }
  // The device's conventions, which the driver compiles for too.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glDisable(GL_DITHER);
  glFrontFace(GL_CW);
  glVertexAttrib4f(2, 1.f, 1.f, 1.f, 1.f);
  glVertexAttrib4f(11, 0.f, 0.f, 0.f, 0.f);
  Objects objects;
  for (;;) {
    std::pair<uint64_t, DrawAheadItem> next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    Draw(next.second, objects);
    glFinish();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = next.first;
    }
    finished_.notify_all();
  }
  objects.Delete();
  glFinish();
  context_->ReleaseHere();
}

void DrawAheadWorker::Draw(const DrawAheadItem& item, Objects& objects) {
  if (!item.vertexSource || !item.pixelSource) return;
  // The program, linked for this draw and deleted after it: what the driver compiled for the draw is in its
  // cache on disk, and a program kept would keep its compiled code in memory for nothing.
  const GLuint programName = LinkWorkerProgram(*item.vertexSource, *item.pixelSource);
  if (!programName) return;
  SetWorkerUniforms(programName, item.samplerUnits.get());
  // A 4x4 target of the draw's format.
  auto target = objects.targets.find(item.targetFormat);
  if (target == objects.targets.end()) {
    GLuint texture = 0, framebuffer = 0;
    epoxy_glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, item.targetFormat, 4, 4);
    epoxy_glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    target = objects.targets.emplace(item.targetFormat, std::make_pair(framebuffer, texture)).first;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, target->second.first);
  glViewport(0, 0, 4, 4);
  // Textures of the draw's shapes and formats, each sampled as the device samples it.
  std::vector<GLuint> samplers(item.textures.size());
  for (size_t unit = 0; unit < item.textures.size(); ++unit) {
    const DrawAheadTexture& t = item.textures[unit];
    const auto key = std::make_tuple(t.width, t.height, t.levels, t.internalFormat, t.swizzle[0], t.swizzle[1],
                                     t.swizzle[2], t.swizzle[3]);
    GLuint& texture = objects.textures[key];
    if (!texture) {
      epoxy_glCreateTextures(GL_TEXTURE_2D, 1, &texture);
      glTextureStorage2D(texture, static_cast<GLsizei>(t.levels), t.internalFormat, static_cast<GLsizei>(t.width),
                         static_cast<GLsizei>(t.height));
      glTextureParameteriv(texture, GL_TEXTURE_SWIZZLE_RGBA, t.swizzle);
    }
    glBindTextureUnit(static_cast<GLuint>(unit), texture);
    epoxy_glCreateSamplers(1, &samplers[unit]);
    SetSamplerParameters(samplers[unit], t.sampler);
    glBindSampler(static_cast<GLuint>(unit), samplers[unit]);
  }
  // Blending and the colour mask.
  if (item.blend) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(item.blendFunc[0], item.blendFunc[1], item.blendFunc[2], item.blendFunc[3]);
    glBlendEquationSeparate(item.blendEquation[0], item.blendEquation[1]);
  } else {
    glDisable(GL_BLEND);
  }
  glColorMaski(0, item.colorMask & 1, (item.colorMask >> 1) & 1, (item.colorMask >> 2) & 1,
               (item.colorMask >> 3) & 1);
  // The vertex layout, settled as the device's arrays are, and three equal vertices (a triangle of no area):
  // the driver compiles its code for the draw and colours no pixel.
  if (!objects.vertexBuffer) {
    epoxy_glCreateBuffers(1, &objects.vertexBuffer);
    glNamedBufferStorage(objects.vertexBuffer, 3 * 128, nullptr, GL_DYNAMIC_STORAGE_BIT);
  }
  GLuint& vao = objects.vertexArrays[item.fvf];
  uint32_t stride = 0;
  if (!vao) {
    epoxy_glCreateVertexArrays(1, &vao);
    stride = SetUpVertexFormat(vao, item.fvf);
    glBindVertexArray(vao);
    for (uint32_t i = 0; i < kVaoSettlingMoves; ++i) {
      glVertexArrayVertexBuffer(vao, 0, objects.vertexBuffer, 0, static_cast<GLsizei>(i + 1));
      glDrawArrays(GL_POINTS, 0, 0);
    }
  } else {
    stride = SetUpVertexFormat(vao, item.fvf);
  }
  stride = std::min<uint32_t>(std::max<uint32_t>(stride, 4), 128);
  uint8_t vertices[3 * 128];
  const float half = 0.5f;
  for (size_t i = 0; i + 4 <= sizeof vertices; i += 4) std::memcpy(vertices + i, &half, 4);
  // White colours, after the position and normal.
  const size_t position = (item.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ ? 12 : 16;
  const size_t colour =
      position + ((item.fvf & D3DFVF_NORMAL) != 0 ? 12 : 0) + ((item.fvf & D3DFVF_PSIZE) ? 4 : 0);
  const size_t colours = ((item.fvf & D3DFVF_DIFFUSE) != 0 ? 1 : 0) + ((item.fvf & D3DFVF_SPECULAR) != 0 ? 1 : 0);
  const uint32_t white = 0xFFFFFFFF;
  for (size_t v = 0; v < 3; ++v) {
    for (size_t c = 0; c < colours && v * stride + colour + 4 * c + 4 <= sizeof vertices; ++c) {
      std::memcpy(vertices + v * stride + colour + 4 * c, &white, 4);
    }
  }
  glNamedBufferSubData(objects.vertexBuffer, 0, 3 * stride, vertices);
  glBindVertexArray(vao);
  glVertexArrayVertexBuffer(vao, 0, objects.vertexBuffer, 0, static_cast<GLsizei>(stride));
  glUseProgram(programName);
  // A draw of the device that writes colour counts in an occlusion query (the device's runs of draws), and a
  // software driver compiles other code for a draw made while one counts: this one counts in a query too.
  GLuint query = 0;
  if (item.colorMask != 0) {
    epoxy_glCreateQueries(GL_ANY_SAMPLES_PASSED, 1, &query);
    glBeginQuery(GL_ANY_SAMPLES_PASSED, query);
  }
  glDrawArrays(GL_TRIANGLES, 0, 3);
  if (query != 0) {
    glEndQuery(GL_ANY_SAMPLES_PASSED);
    epoxy_glDeleteQueries(1, &query);
  }
  glUseProgram(0);
  epoxy_glDeleteProgram(programName);
  for (size_t unit = 0; unit < samplers.size(); ++unit) glBindSampler(static_cast<GLuint>(unit), 0);
  if (!samplers.empty()) epoxy_glDeleteSamplers(static_cast<GLsizei>(samplers.size()), samplers.data());
  ++drawn_;
}

}  // namespace platform::gl
