// Internal: the OpenGL entry points of the device's sources. It is epoxy's header, except that every call
// that makes or deletes a GL object goes through a counter first, so that tests can see the live objects of
// each kind (Device::LiveGlObjects) and catch leaks. Include it in place of <epoxy/gl.h>.
#pragma once

#include <epoxy/gl.h>

#include "platform/device/device.h"

namespace platform::gl {

// The counts the wrappers below keep, for every device of the process (GL runs on one thread).
GlObjectCounts& LiveObjectCounts();

// GL reports no count of what it made, so the counter rises by the n asked for. The wrapper calls
// the epoxy_ name directly, so it still reaches GL once the plain name is redefined at the end of
// this header.
inline void CountedCreateTextures(GLenum target, GLsizei n, GLuint* names) {
  epoxy_glCreateTextures(target, n, names);
  LiveObjectCounts().textures += n;
}
inline void CountedDeleteTextures(GLsizei n, const GLuint* names) {
  // GL skips zero names in a delete call, so they must not lower the count: each comparison adds 0
  // or 1. Deleting {5, 0, 7} lowers the counter by two, although n is 3.
  for (GLsizei i = 0; i < n; ++i) LiveObjectCounts().textures -= names[i] != 0;
  epoxy_glDeleteTextures(n, names);
}
inline void CountedCreateBuffers(GLsizei n, GLuint* names) {
  epoxy_glCreateBuffers(n, names);
  LiveObjectCounts().buffers += n;
}
inline void CountedDeleteBuffers(GLsizei n, const GLuint* names) {
  // Zero entries count as nothing here too, so a caller may pass names it never filled in, as long
  // as they are 0.
  for (GLsizei i = 0; i < n; ++i) LiveObjectCounts().buffers -= names[i] != 0;
  epoxy_glDeleteBuffers(n, names);
}
inline void CountedCreateFramebuffers(GLsizei n, GLuint* names) {
  epoxy_glCreateFramebuffers(n, names);
  LiveObjectCounts().framebuffers += n;
}
inline void CountedDeleteFramebuffers(GLsizei n, const GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) LiveObjectCounts().framebuffers -= names[i] != 0;
  epoxy_glDeleteFramebuffers(n, names);
}
inline void CountedCreateRenderbuffers(GLsizei n, GLuint* names) {
  epoxy_glCreateRenderbuffers(n, names);
  LiveObjectCounts().renderbuffers += n;
}
inline void CountedDeleteRenderbuffers(GLsizei n, const GLuint* names) {
  // The name array is read before GL is called, and one counter step is taken per non-zero name,
  // matching what GL deletes.
  for (GLsizei i = 0; i < n; ++i) LiveObjectCounts().renderbuffers -= names[i] != 0;
  epoxy_glDeleteRenderbuffers(n, names);
}
inline void CountedCreateSamplers(GLsizei n, GLuint* names) {
  epoxy_glCreateSamplers(n, names);
  LiveObjectCounts().samplers += n;
}
inline void CountedDeleteSamplers(GLsizei n, const GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) LiveObjectCounts().samplers -= names[i] != 0;
  epoxy_glDeleteSamplers(n, names);
}
inline void CountedCreateVertexArrays(GLsizei n, GLuint* names) {
  epoxy_glCreateVertexArrays(n, names);
  LiveObjectCounts().vertexArrays += n;
}
inline void CountedDeleteVertexArrays(GLsizei n, const GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) LiveObjectCounts().vertexArrays -= names[i] != 0;
  epoxy_glDeleteVertexArrays(n, names);
}
// Programs are made one at a time and the name is the result, so success can be seen: GL returns 0
// on failure, and the counter then stays as it was.
inline GLuint CountedCreateProgram() {
  const GLuint name = epoxy_glCreateProgram();
  LiveObjectCounts().programs += name != 0;
  return name;
}
// GL ignores a delete of program 0, and so does the count. A program still in use is counted as
// gone here, though GL keeps it until it is no longer current.
inline void CountedDeleteProgram(GLuint name) {
  LiveObjectCounts().programs -= name != 0;
  epoxy_glDeleteProgram(name);
}
// An unaccepted stage makes GL return 0, which adds nothing to the count.
inline GLuint CountedCreateShader(GLenum stage) {
  const GLuint name = epoxy_glCreateShader(stage);
  LiveObjectCounts().shaders += name != 0;
  return name;
}
inline void CountedDeleteShader(GLuint name) {
  LiveObjectCounts().shaders -= name != 0;
  epoxy_glDeleteShader(name);
}
// A fence is a pointer rather than a number, so failure shows as nullptr and is left out of the
// count.
inline GLsync CountedFenceSync(GLenum condition, GLbitfield flags) {
  const GLsync sync = epoxy_glFenceSync(condition, flags);
  LiveObjectCounts().syncs += sync != nullptr;
  return sync;
}
// GL ignores a null fence, so deleting one leaves the count alone.
inline void CountedDeleteSync(GLsync sync) {
  LiveObjectCounts().syncs -= sync != nullptr;
  epoxy_glDeleteSync(sync);
}

}  // namespace platform::gl

#undef glCreateTextures
#undef glDeleteTextures
#undef glCreateBuffers
#undef glDeleteBuffers
#undef glCreateFramebuffers
#undef glDeleteFramebuffers
#undef glCreateRenderbuffers
#undef glDeleteRenderbuffers
#undef glCreateSamplers
#undef glDeleteSamplers
#undef glCreateVertexArrays
#undef glDeleteVertexArrays
#undef glCreateProgram
#undef glDeleteProgram
#undef glCreateShader
#undef glDeleteShader
#undef glFenceSync
#undef glDeleteSync
// From here on the plain GL names mean the counting wrappers in each source that includes this
// header. The qualified names start with :: so that they resolve from inside other namespaces as
// well. Epoxy's own macros are undefined first, since a second definition would clash with them.
#define glCreateTextures ::platform::gl::CountedCreateTextures
#define glDeleteTextures ::platform::gl::CountedDeleteTextures
#define glCreateBuffers ::platform::gl::CountedCreateBuffers
#define glDeleteBuffers ::platform::gl::CountedDeleteBuffers
#define glCreateFramebuffers ::platform::gl::CountedCreateFramebuffers
#define glDeleteFramebuffers ::platform::gl::CountedDeleteFramebuffers
#define glCreateRenderbuffers ::platform::gl::CountedCreateRenderbuffers
#define glDeleteRenderbuffers ::platform::gl::CountedDeleteRenderbuffers
#define glCreateSamplers ::platform::gl::CountedCreateSamplers
#define glDeleteSamplers ::platform::gl::CountedDeleteSamplers
#define glCreateVertexArrays ::platform::gl::CountedCreateVertexArrays
#define glDeleteVertexArrays ::platform::gl::CountedDeleteVertexArrays
#define glCreateProgram ::platform::gl::CountedCreateProgram
#define glDeleteProgram ::platform::gl::CountedDeleteProgram
#define glCreateShader ::platform::gl::CountedCreateShader
#define glDeleteShader ::platform::gl::CountedDeleteShader
#define glFenceSync ::platform::gl::CountedFenceSync
#define glDeleteSync ::platform::gl::CountedDeleteSync
