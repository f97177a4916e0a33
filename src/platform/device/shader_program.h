// One linked OpenGL program object made by the device from GLSL stages. The effect runtime creates programs
// through Device::CreateShaderProgram, sets its own uniforms on them with glProgramUniform*, and selects one
// for drawing with Device::SetShaderProgram. Sampler uniforms point at the units Device::SetTexture binds.
#pragma once

#include <cstdint>

namespace platform {

class ShaderProgram {
 public:
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;
  // Deletes the GL program while the device that made it is alive.
  virtual ~ShaderProgram() = default;

  // The GL program name, for glProgramUniform* and glGetUniformLocation.
  uint32_t Handle() const { return handle_; }
  // Location of a uniform; -1 when the program has none of that name.
  virtual int UniformLocation(const char* name) const = 0;
  // True when the vertex stage is the device's own fixed-function one (the program was made from a pixel
  // stage only).
  virtual bool UsesFixedFunctionVertex() const = 0;

 protected:
  explicit ShaderProgram(uint32_t handle) : handle_(handle) {}
  uint32_t handle_ = 0;
};

}  // namespace platform
