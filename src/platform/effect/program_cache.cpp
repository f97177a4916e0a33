// The programs linked on a device, shared by the effects made from one source: each pair of stages links once on
// a device, at once or (made while first draws are deferred) at its first draw or use.
#include <epoxy/gl.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>

#include "platform/effect/effect_internal.h"

namespace platform {
namespace fx {
inline namespace effect_internal {
namespace {

struct ProgramKey {
  const Device* device;
  const CompiledStage* vertex;
  const CompiledStage* pixel;
  auto operator<=>(const ProgramKey&) const = default;
};

// Links the program of `linked` on its device, once; false, with the driver's messages in *errors, when it does
// not link.
bool FinishLink(LinkedProgram& linked, std::string* errors) {
  if (linked.linkTried) {
    return linked.program != nullptr;
  }
  linked.linkTried = true;
  const CompiledStage* vertex = linked.vertex;
  const CompiledStage* pixel = linked.pixel;
  const EffectDesc& desc = *linked.desc;
  linked.program = linked.device->CreateShaderProgram(
      vertex != nullptr ? LinkableVertexStage(*vertex, *pixel) : std::string(), pixel->glsl, errors);
  if (!linked.program) {
    return false;
  }
  for (const CompiledStage* stage : {vertex, pixel}) {
    if (stage == nullptr) {
      continue;
    }
    for (const UniformSlot& slot : stage->uniforms) {
      UniformBinding b;
      b.location = linked.program->UniformLocation(slot.glslName.c_str());
      b.parameter = desc.FindParameter(slot.parameter);
      if (b.location < 0 || b.parameter < 0 || !desc.parameters[b.parameter].Numeric()) {
        continue;
      }
      b.type = slot.type;
      b.columns = slot.glslColumns;
      b.rows = slot.glslRows;
      b.elements = std::min(slot.elements, std::max(1u, desc.parameters[b.parameter].elements));
      // The parameter's values must cover what the uniform reads.
      if (static_cast<size_t>(b.columns) * b.rows * b.elements > desc.parameters[b.parameter].Count()) {
        continue;
      }
      linked.uniforms.push_back(b);
    }
  }
  linked.uploaded.assign(linked.uniforms.size(), 0);
  return true;
}

}  // namespace

bool EnsureLinked(LinkedProgram& linked) {
  if (linked.linkTried) {
    return linked.program != nullptr;
  }
  std::string errors;
  if (FinishLink(linked, &errors)) {
    return true;
  }
  std::cerr << "An effect's program does not link:\n" << errors << "\n";
  return false;
}

std::shared_ptr<LinkedProgram> Link(Device& device, const EffectDesc& desc, const CompiledStage* vertex,
                                    const CompiledStage* pixel, std::string* errors, bool later) {
  static std::mutex mutex;
  static std::map<ProgramKey, std::weak_ptr<LinkedProgram>> programs;
  static const CompiledStage diffuse = DiffusePixelStage();
  if (pixel == nullptr) {
    pixel = &diffuse;
  }
  const ProgramKey key{&device, vertex, pixel};
  std::lock_guard<std::mutex> lock(mutex);
  if (auto existing = programs[key].lock()) {
    return existing;
  }
  auto linked = std::make_shared<LinkedProgram>();
  linked->device = &device;
  linked->desc = &desc;
  linked->vertex = vertex;
  linked->pixel = pixel;
  for (const CompiledStage* stage : {vertex, pixel}) {
    if (stage != nullptr) {
      for (const SamplerSlot& slot : stage->samplers) {
        linked->samplers.push_back({slot.unit, desc.FindParameter(slot.parameter)});
      }
    }
  }
  if (!later && !FinishLink(*linked, errors)) {
    return nullptr;
  }
  programs[key] = linked;
  return linked;
}

void Upload(unsigned int program, const UniformBinding& b, const float* values) {
  const GLsizei n = static_cast<GLsizei>(b.elements);
  const int size = static_cast<int>(b.columns * b.rows);
  if (b.type == BaseType::Float) {
    if (b.columns == 1) {
      switch (b.rows) {
        case 1: glProgramUniform1fv(program, b.location, n, values); return;
        case 2: glProgramUniform2fv(program, b.location, n, values); return;
        case 3: glProgramUniform3fv(program, b.location, n, values); return;
        default: glProgramUniform4fv(program, b.location, n, values); return;
      }
    }
    // HLSL rows are the GLSL matrix's columns (the compiler keeps mul(v, M) as M * v), so the row-major values
    // go in as they are.
    using MatrixUpload = void (*)(GLuint, GLint, GLsizei, GLboolean, const GLfloat*);
    static const MatrixUpload kUploads[3][3] = {
        {glProgramUniformMatrix2fv, glProgramUniformMatrix2x3fv, glProgramUniformMatrix2x4fv},
        {glProgramUniformMatrix3x2fv, glProgramUniformMatrix3fv, glProgramUniformMatrix3x4fv},
        {glProgramUniformMatrix4x2fv, glProgramUniformMatrix4x3fv, glProgramUniformMatrix4fv}};
    if (b.columns >= 2 && b.columns <= 4 && b.rows >= 2 && b.rows <= 4) {
      kUploads[b.columns - 2][b.rows - 2](program, b.location, n, GL_FALSE, values);
    }
    return;
  }
  if (b.columns != 1) {
    return;
  }
  std::vector<GLint> ints(static_cast<size_t>(size) * b.elements);
  for (size_t i = 0; i < ints.size(); ++i) {
    const float v = values[i];
    if (b.type == BaseType::Int) {
      ints[i] = static_cast<GLint>(std::clamp(v, -2147483648.f, 2147483520.f));
    } else {
      // Unsigned and boolean components (the compiler gives a bool parameter as a uint).
      ints[i] = static_cast<GLint>(v <= 0.f ? 0u : static_cast<GLuint>(std::min(v, 4294967040.f)));
    }
  }
  if (b.type == BaseType::Int) {
    switch (b.rows) {
      case 1: glProgramUniform1iv(program, b.location, n, ints.data()); return;
      case 2: glProgramUniform2iv(program, b.location, n, ints.data()); return;
      case 3: glProgramUniform3iv(program, b.location, n, ints.data()); return;
      default: glProgramUniform4iv(program, b.location, n, ints.data()); return;
    }
  }
  const auto* uints = reinterpret_cast<const GLuint*>(ints.data());
  switch (b.rows) {
    case 1: glProgramUniform1uiv(program, b.location, n, uints); return;
    case 2: glProgramUniform2uiv(program, b.location, n, uints); return;
    case 3: glProgramUniform3uiv(program, b.location, n, uints); return;
    default: glProgramUniform4uiv(program, b.location, n, uints); return;
  }
}

}  // namespace effect_internal
}  // namespace fx
}  // namespace platform
