// Draw-time work of the OpenGL device: applying cached state, choosing programs, vertex formats and the draws.
#include "platform/device/gl_api.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/device/gl_device.h"
#include "platform/device/gl_warm_up.h"
#include "platform/math/d3dx_math.h"

namespace platform::gl {
namespace {

// Turns cached Direct3D 9 state into OpenGL calls at the moment of a draw. Each draw call checks
// its arguments, then runs PrepareDraw, which applies the state groups whose dirty bits are set,
// selects or links a program, uploads the uniforms whose serials have moved and binds textures;
// the draw call then binds its buffers and issues the GL draw. The gl_ member mirrors what was
// last sent to GL, so the Apply methods skip calls that would change nothing, and it must stay in
// step with the context. Caller-memory vertices and indices travel through StreamRing, a mapped
// buffer recycled segment by segment behind fences.
GLenum BlendFactor(DWORD blend) {
  switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    case D3DBLEND_SRCCOLOR2: return GL_SRC1_COLOR;
    case D3DBLEND_INVSRCCOLOR2: return GL_ONE_MINUS_SRC1_COLOR;
    default: return GL_ONE;
  }
}

// D3DBLENDOP_ADD has no case of its own: it shares the default with unknown values, so an unset
// state adds.
GLenum BlendEquation(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// D3DCMP_NEVER..ALWAYS are 1..8 in the same order as GL_NEVER..GL_ALWAYS.
GLenum CompareFunc(DWORD func) {
  // For example D3DCMP_LESSEQUAL is 4 and gives GL_NEVER + 3, which is GL_LEQUAL. The range check
  // keeps 0 and values above 8 from becoming invalid enums; they pass every comparison instead.
  return func >= 1 && func <= 8 ? GL_NEVER + (func - 1) : GL_ALWAYS;
}

// The names cross over between the two APIs: Direct3D's plain INCR and DECR wrap around, while
// GL's plain GL_INCR and GL_DECR saturate. Unknown operations keep the stored value.
GLenum StencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Wrapping is the default, so D3DTADDRESS_WRAP and unknown modes both repeat.
GLint AddressMode(DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// Anisotropic filtering counts as linear here; its strength is set apart, in DescribeSampler.
bool IsLinear(DWORD filter) {
  return filter != D3DTEXF_NONE && filter != D3DTEXF_POINT;
}

// Direct3D passes float states as the bits of a DWORD, so 0x3F800000 means 1.0. Copying the bytes
// avoids the numeric conversion a cast would make and the aliasing rule a pointer cast would
// break.
float FloatOf(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// D3DCOLOR holds alpha in the top byte, then red, green and blue; the output order is red, green,
// blue, alpha. 0x80FF0000 becomes 1, 0, 0, 0.502.
void ColorToFloats(D3DCOLOR color, float* out) {
  out[0] = ((color >> 16) & 0xFF) / 255.f;
  out[1] = ((color >> 8) & 0xFF) / 255.f;
  out[2] = (color & 0xFF) / 255.f;
  out[3] = ((color >> 24) & 0xFF) / 255.f;
}

// Vertices a primitive count draws, and the GL mode; 0 for an unknown type.
uint32_t VertexCount(D3DPRIMITIVETYPE type, uint32_t primitives, GLenum* mode) {
  *mode = GL_POINTS;
  // Three primitives take 9 vertices as a triangle list but 5 as a strip or fan, where each
  // further triangle adds one vertex. The 0 of an unknown type lets the draw calls tell it from a
  // valid request.
  switch (type) {
    case D3DPT_POINTLIST: *mode = GL_POINTS; return primitives;
    case D3DPT_LINELIST: *mode = GL_LINES; return primitives * 2;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP; return primitives + 1;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES; return primitives * 3;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; return primitives + 2;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; return primitives + 2;
    default: return 0;
  }
}

}  // namespace

// The steady clock does not jump when the wall clock is set, so differences of two readings are
// sound durations. A single reading has no meaning of its own.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One set of counters for the whole process, built on the first call. The reference stays valid,
// so callers add to it directly.
Device::DrawStateStats& DrawStates() {
  static Device::DrawStateStats stats;
  return stats;
}

DeviceWorkCounts& WorkDone() {
  static DeviceWorkCounts counts;
  return counts;
}

// Describes the vertex layout that a flexible vertex format code implies and returns the size of
// one vertex. The tests follow the order in which Direct3D stores the components, since the
// running offset is all that places them. Position, normal, diffuse, one 2D texture set: offsets
// 0, 12, 24 and 28, size 36.
uint32_t SetUpVertexFormat(uint32_t vao, DWORD fvf) {
  uint32_t offset = 0;
  // Captures offset by reference: each call places its attribute at the current offset and moves
  // on by its size, so the calls must stay in memory order. All attributes read from binding 0,
  // which is the one BindVertexBuffer moves.
  const auto attribute = [&](GLuint location, GLint size, GLenum type, GLboolean normalized, uint32_t bytes) {
    glEnableVertexArrayAttrib(vao, location);
    glVertexArrayAttribFormat(vao, location, size, type, normalized, offset);
    glVertexArrayAttribBinding(vao, location, 0);
    offset += bytes;
  };
  // The position bits are a code and not independent flags, hence a switch on the masked value
  // where the other components are tested bit by bit.
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: attribute(0, 3, GL_FLOAT, GL_FALSE, 12); break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW: attribute(0, 4, GL_FLOAT, GL_FALSE, 16); break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
      attribute(0, 3, GL_FLOAT, GL_FALSE, 12);
      offset += 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZ) / 2);  // blend weights are not used
      break;
    default: break;
  }
  if (fvf & D3DFVF_NORMAL) attribute(1, 3, GL_FLOAT, GL_FALSE, 12);
  // The point size feeds no attribute, but its 4 bytes must be stepped over or the colours and
  // texture coordinates behind it would be read from the wrong place.
  if (fvf & D3DFVF_PSIZE) offset += 4;
  // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA as the size makes GL swap the
  // channels on fetch, and GL allows it for bytes only when they are normalized.
  if (fvf & D3DFVF_DIFFUSE) attribute(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
  if (fvf & D3DFVF_SPECULAR) attribute(11, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
  // The count field can hold up to 15, but there are eight texture sets. The cap also keeps their
  // locations at 3 to 10, clear of the specular colour at 11.
  const uint32_t sets = std::min<uint32_t>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  for (uint32_t i = 0; i < sets; ++i) {
    static constexpr GLint kComponents[4] = {2, 3, 4, 1};  // by D3DFVF_TEXTUREFORMATn
    // Two bits per set, from bit 16 up, give the number of floats through the table. A set 1 with
    // three floats has the value 1 in bits 18 and 19, so the entry is 3 and the set takes 12
    // bytes.
    const GLint components = kComponents[(fvf >> (16 + 2 * i)) & 3];
    attribute(3 + i, components, GL_FLOAT, GL_FALSE, 4 * components);
  }
  // VaoFor keeps this size; the draws use it as the stride when the stream gives none, and as the
  // reach of the last vertex in their bounds checks.
  return offset;
}

// Translates one unit's sampler states, indexed by D3DSAMPLERSTATETYPE, without touching GL.
// SamplerFor runs it only for a combination of states it has not met before.
SamplerParameters DescribeSampler(const DWORD* s) {
  SamplerParameters p;
  p.wrap[0] = AddressMode(s[D3DSAMP_ADDRESSU]);
  p.wrap[1] = AddressMode(s[D3DSAMP_ADDRESSV]);
  p.wrap[2] = AddressMode(s[D3DSAMP_ADDRESSW]);
  p.magFilter = IsLinear(s[D3DSAMP_MAGFILTER]) ? GL_LINEAR : GL_NEAREST;
  const bool minLinear = IsLinear(s[D3DSAMP_MINFILTER]);
  p.minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
  // GL folds the minification and mip filters into one value. With D3DTEXF_NONE the plain filter
  // set above stays, which makes GL sample the base level alone; a linear minification with point
  // mips becomes GL_LINEAR_MIPMAP_NEAREST.
  if (s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT) {
    p.minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  } else if (s[D3DSAMP_MIPFILTER] != D3DTEXF_NONE) {
    p.minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  }
  // Either filter asking for anisotropy turns it on. The degree is kept within 1 to 16, so an
  // unset 0 becomes 1; in the other case the structure's initial value is left as it is.
  if (s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || s[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC) {
    p.anisotropy = static_cast<float>(std::max<DWORD>(1, std::min<DWORD>(s[D3DSAMP_MAXANISOTROPY], 16)));
  }
  // D3DSAMP_MAXMIPLEVEL is the index of the most detailed level that may be used, and a larger
  // index is a smaller picture, so it becomes GL's lowest level of detail. SamplerFor caps it at
  // the same 15 in its key.
  p.minLod = static_cast<float>(std::min<DWORD>(s[D3DSAMP_MAXMIPLEVEL], 15));
  p.lodBias = FloatOf(s[D3DSAMP_MIPMAPLODBIAS]);
  ColorToFloats(s[D3DSAMP_BORDERCOLOR], p.border);
  return p;
}

void SetSamplerParameters(uint32_t sampler, const SamplerParameters& p) {
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, p.wrap[0]);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, p.wrap[1]);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, p.wrap[2]);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, p.magFilter);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, p.minFilter);
  // GL refuses an anisotropy below 1, so a value of zero is not sent and the sampler keeps GL's
  // default.
  if (p.anisotropy > 0.f) glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, p.anisotropy);
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, p.minLod);
  glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, p.lodBias);
  glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, p.border);
}

// Fills the factors in the order glBlendFuncSeparate takes them: source colour, destination
// colour, source alpha, destination alpha. The equations are colour first, then alpha.
void DescribeBlend(const DWORD* renderStates, uint32_t funcs[4], uint32_t equations[2]) {
  const auto resolve = [](DWORD src, DWORD dst, uint32_t* s, uint32_t* d) {
    // The two BOTH factors set the pair from the source state alone: whatever destination factor
    // the caller gave is overridden.
    if (src == D3DBLEND_BOTHSRCALPHA) {
      src = D3DBLEND_SRCALPHA;
      dst = D3DBLEND_INVSRCALPHA;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
      src = D3DBLEND_INVSRCALPHA;
      dst = D3DBLEND_SRCALPHA;
    }
    *s = BlendFactor(src);
    *d = BlendFactor(dst);
  };
  resolve(renderStates[D3DRS_SRCBLEND], renderStates[D3DRS_DESTBLEND], &funcs[0], &funcs[1]);
  equations[0] = BlendEquation(renderStates[D3DRS_BLENDOP]);
  // Without separate alpha blending the alpha channel takes over the colour factors and equation,
  // so the alpha states may hold anything.
  if (renderStates[D3DRS_SEPARATEALPHABLENDENABLE]) {
    resolve(renderStates[D3DRS_SRCBLENDALPHA], renderStates[D3DRS_DESTBLENDALPHA], &funcs[2], &funcs[3]);
    equations[1] = BlendEquation(renderStates[D3DRS_BLENDOPALPHA]);
  } else {
    funcs[2] = funcs[0];
    funcs[3] = funcs[1];
    equations[1] = equations[0];
  }
}

// --- Stream ring ------------------------------------------------------------------------------------------------

void StreamRing::Create(uint32_t size, uint32_t maxSize) {
  // Sets up an empty ring on a new buffer. The storage is immutable in size, which is why Grow
  // makes another buffer instead of resizing this one. Fences are not touched, so they must be
  // clear already, as they are after Destroy.
  size_ = size;
  // A limit below the starting size would make no sense to Grow; taking the larger of the two
  // simply means such a ring does not grow.
  maxSize_ = std::max(size, maxSize);
  head_ = segment_ = 0;
  // Persistent mapping lets the CPU write while GL draws from the buffer, and coherent mapping
  // makes the writes visible without a flush. The same bits must be given to the storage and to
  // the mapping.
  const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  glCreateBuffers(1, &buffer_);
  glNamedBufferStorage(buffer_, size, nullptr, flags);
  // The mapping can be null on failure; Allocate then refuses every request and the draws fall
  // back to temporary buffers.
  mapped_ = static_cast<uint8_t*>(glMapNamedBufferRange(buffer_, 0, size, flags));
}

// Replaces the buffer by one at least twice as large, whose segments can hold a block of the given
// size. What the old ring held is not copied, since those blocks belong to draws already issued.
bool StreamRing::Grow(uint32_t size) {
  // Kept in 64 bits so that doubling a ring of 2 GiB or more cannot wrap to a small number before
  // it is compared with the limit.
  uint64_t grown = uint64_t{size_} * 2;
  while (grown / kSegments < size) grown *= 2;
  // This test comes before Destroy, so a refused growth leaves the present buffer mapped and
  // usable.
  if (grown > maxSize_) return false;
  // Draws already made keep reading the old buffer: GL holds it until they finish.
  Destroy();
  // Create starts again at segment 0 with the head at 0, and Destroy has cleared the fences, so no
  // space in the new buffer waits for the GPU.
  Create(static_cast<uint32_t>(grown), maxSize_);
  // Tells the next TakeMoved that the buffer name has changed. The drawing code must then drop the
  // old name from its cached bindings.
  moved_ = true;
  return buffer_ != 0 && mapped_ != nullptr;
}

// Every member is reset after it is released, so a second call finds nothing to do and Create may
// follow at once.
void StreamRing::Destroy() {
  for (void*& fence : fences_) {
    if (fence) glDeleteSync(static_cast<GLsync>(fence));
    fence = nullptr;
  }
  if (buffer_) {
    glUnmapNamedBuffer(buffer_);
    glDeleteBuffers(1, &buffer_);
  }
  buffer_ = 0;
  mapped_ = nullptr;
}

// Returns the block's byte offset in the buffer, or 0xFFFFFFFF when the ring cannot take it. The
// copy is visible to GL without a further call because the mapping is coherent.
uint32_t StreamRing::Push(const void* data, uint32_t size, uint32_t alignment) {
  const uint32_t offset = Allocate(size, alignment);
  if (offset != 0xFFFFFFFF) std::memcpy(mapped_ + offset, data, size);
  return offset;
}

// Places two blocks in one allocation, so that neither a change of segment nor a growth can come
// between them and both are read from the same buffer. With 102 bytes first and a second alignment
// of 4, the second block starts 104 bytes after the first.
uint32_t StreamRing::PushPair(const void* first, uint32_t firstSize, uint32_t firstAlignment, const void* second,
                              uint32_t secondSize, uint32_t secondAlignment, uint32_t* secondOffset) {
  // Segments start at multiples of the larger alignment, so the gap between the blocks is fixed.
  const uint64_t gap = (uint64_t{firstSize} + secondAlignment - 1) / secondAlignment * secondAlignment;
  const uint64_t total = gap + secondSize;
  // The second alignment must divide the first: only then is a second block at a fixed distance
  // aligned wherever the first one lands. The sum is made in 64 bits so that an oversized pair is
  // refused and not wrapped.
  if (total > 0xFFFFFFFFu || secondAlignment > firstAlignment || firstAlignment % secondAlignment != 0) {
    return 0xFFFFFFFF;
  }
  const uint32_t offset = Allocate(static_cast<uint32_t>(total), firstAlignment);
  // On failure secondOffset is left as the caller set it; only the returned value tells.
  if (offset == 0xFFFFFFFF) return offset;
  std::memcpy(mapped_ + offset, first, firstSize);
  std::memcpy(mapped_ + offset + gap, second, secondSize);
  *secondOffset = offset + static_cast<uint32_t>(gap);
  return offset;
}

// Hands out space by moving a head forward through the current segment. A block does not cross a
// segment's end, because one fence guards a segment as a whole.
uint32_t StreamRing::Allocate(uint32_t size, uint32_t alignment) {
  if (!mapped_) return 0xFFFFFFFF;
  // A block larger than a whole segment can fit only after growth; if that is refused the caller
  // has to find other storage.
  if (size > size_ / kSegments && !Grow(size)) return 0xFFFFFFFF;
  const uint32_t segmentSize = size_ / kSegments;
  // Rounds the head up to the next multiple: a head of 100 with an alignment of 16 gives 112.
  uint32_t offset = (head_ + alignment - 1) / alignment * alignment;
  if (offset + size > (segment_ + 1) * segmentSize) {
    // Leave this segment behind a fence; wait until the GPU has finished with the next one, unless the ring can
    // grow instead.
    if (fences_[segment_]) glDeleteSync(static_cast<GLsync>(fences_[segment_]));
    // The fence has to come after the last draw that reads this segment. That holds because the
    // user-pointer draws issue their GL draw for each block before they ask for the next one.
    fences_[segment_] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    const uint32_t next = (segment_ + 1) % kSegments;
    // The wait of zero nanoseconds only asks whether the next segment is still in use. If it is,
    // and the limit allows, a larger buffer avoids stalling; if growth is refused, the code below
    // waits.
    if (GLsync fence = static_cast<GLsync>(fences_[next]);
        fence && size_ < maxSize_ &&
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0) == GL_TIMEOUT_EXPIRED && Grow(size)) {
      // The grown ring is empty and starts at segment 0, so the block goes to offset 0, which
      // suits every alignment, and the head moves behind it.
      head_ = size;
      return 0;
    }
    segment_ = next;
    if (GLsync fence = static_cast<GLsync>(fences_[segment_])) {
      // Waits in steps of one second (the timeout is in nanoseconds) for as long as GL reports a
      // timeout; a signalled fence or a failed wait ends the loop. The flush bit makes sure the
      // fence has been sent to the GPU, or the wait might not end.
      while (glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) == GL_TIMEOUT_EXPIRED) {
      }
      glDeleteSync(fence);
      fences_[segment_] = nullptr;
    }
    // The segment start is taken without rounding, so segment sizes must be multiples of the
    // alignments asked for.
    offset = segment_ * segmentSize;
  }
  head_ = offset + size;
  return offset;
}

// --- Programs ---------------------------------------------------------------------------------------------------

namespace {

// Returns 0 on failure and adds to the log instead of replacing it, so that LinkProgram can report
// the messages of both stages together.
GLuint CompileStage(GLenum stage, const std::string& source, std::string* log) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the closing zero and can be 0 when there is no message. One
    // character at least keeps the buffer valid, and building the text from c_str() afterwards
    // cuts it at the zero.
    std::string message(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, message.data());
    *log += (stage == GL_VERTEX_SHADER ? "vertex stage: " : "pixel stage: ") + std::string(message.c_str());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Wraps a pixel stage's main so that the alpha test applies to its first colour output. Sources whose output
// or main function cannot be found are left as they are (no alpha test for them).
std::string WithAlphaTest(const std::string& pixel) {
  std::string compact;  // the source without blanks, to find the output declaration whatever its spacing
  // origin[k] is the position in the source of the k-th character kept in compact, which leads a
  // match in the compact text back to the real one.
  std::vector<size_t> origin;
  for (size_t i = 0; i < pixel.size(); ++i) {
    if (pixel[i] != ' ' && pixel[i] != '\t' && pixel[i] != '\n' && pixel[i] != '\r') {
      compact += pixel[i];
      origin.push_back(i);
    }
  }
  static const std::string declaration = "layout(location=0)outvec4";
  const size_t at = compact.find(declaration);
  if (at == std::string::npos) return pixel;
  // The first character that is not blank behind the declaration starts the output's name. From
  // "layout(location = 0) out vec4 colour;" the text up to the semicolon gives "colour", trailing
  // blanks removed.
  const size_t nameBegin = origin[at + declaration.size()];
  const size_t nameEnd = pixel.find(';', nameBegin);
  if (nameEnd == std::string::npos) return pixel;
  std::string name = pixel.substr(nameBegin, nameEnd - nameBegin);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  static const std::string mainFunction = "void main()";
  // The function must be spelled exactly like this and occur once. A second occurrence, even in a
  // comment, leaves it open which one to rename, so the source is returned unchanged.
  const size_t mainAt = pixel.find(mainFunction);
  if (name.empty() || mainAt == std::string::npos || pixel.find(mainFunction, mainAt + 1) != std::string::npos) {
    return pixel;
  }
  std::string result = pixel;
  // The effect's main becomes an ordinary function and the new main calls it, then tests the
  // alpha. Wrapping it this way means an early return in the effect's code still reaches the test.
  // The new code goes at the end, where the output and the renamed function are already declared.
  result.replace(mainAt, mainFunction.size(), "void ts_EffectMain()");
  result += AlphaTestSource();
  result += "void main() {\n  ts_EffectMain();\n  ts_AlphaTest(" + name + ".a);\n}\n";
  return result;
}

}  // namespace

// Compiles and links a pair of stages into a program object, or returns null with the messages in
// errors, which may itself be null. Both stages are compiled even when the first one fails, so the
// log covers both.
std::unique_ptr<GlProgram> GlDevice::LinkProgram(const std::string& vertex, const std::string& pixel,
                                                 bool ffVertex, std::string* errors) {
  std::string log;
  const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex, &log);
  const GLuint ps = CompileStage(GL_FRAGMENT_SHADER, pixel, &log);
  GLuint program = 0;
  if (vs && ps) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    // Detaching lets the deletions below free the shader objects at once; while attached they
    // would live on as long as the program.
    glDetachShader(program, vs);
    glDetachShader(program, ps);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      GLint length = 0;
      glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
      std::string message(static_cast<size_t>(std::max(length, 1)), '\0');
      glGetProgramInfoLog(program, length, nullptr, message.data());
      log += "link: " + std::string(message.c_str());
      glDeleteProgram(program);
      program = 0;
    }
  }
  if (vs) glDeleteShader(vs);
  if (ps) glDeleteShader(ps);
  if (!program) {
    if (errors) *errors = log;
    return nullptr;
  }
  auto result = std::make_unique<GlProgram>(this, program, ffVertex);
  // The sources stay with the program: VariantFor links the same pixel stage again with another
  // vertex stage, and LogNewDrawState hashes and writes out both.
  result->vertexSource = std::make_shared<const std::string>(vertex);
  result->pixelSource = std::make_shared<const std::string>(pixel);
  InitProgram(*result);
  return result;
}

// Looks up the device's own uniforms once per program. A uniform the stages do not use gives -1,
// which the Apply methods test for, so a program pays only for what it reads.
void GlDevice::InitProgram(GlProgram& program) {
  const GLuint h = program.Handle();
  GlProgram::Locations& loc = program.loc;
  loc.halfPixel = glGetUniformLocation(h, "ts_HalfPixel");
  loc.worldViewProj = glGetUniformLocation(h, "ts_WorldViewProj");
  loc.viewportRect = glGetUniformLocation(h, "ts_ViewportRect");
  loc.vertexFlags = glGetUniformLocation(h, "ts_VertexFlags");
  loc.texIndex = glGetUniformLocation(h, "ts_TexIndex[0]");
  loc.material = glGetUniformLocation(h, "ts_Material[0]");
  loc.materialSource = glGetUniformLocation(h, "ts_MaterialSource");
  loc.ambient = glGetUniformLocation(h, "ts_Ambient");
  loc.textureFactor = glGetUniformLocation(h, "ts_TextureFactor");
  loc.stageConstant = glGetUniformLocation(h, "ts_StageConstant[0]");
  loc.alphaTest = glGetUniformLocation(h, "ts_AlphaTestParams");
  loc.worldView = glGetUniformLocation(h, "ts_WorldView");
  loc.view = glGetUniformLocation(h, "ts_View");
  loc.texMode = glGetUniformLocation(h, "ts_TexMode[0]");
  loc.texMatrix = glGetUniformLocation(h, "ts_TexMatrix[0]");
  loc.lightOn = glGetUniformLocation(h, "ts_LightOn");
  loc.lightDir = glGetUniformLocation(h, "ts_LightDir");
  loc.lightDiffuse = glGetUniformLocation(h, "ts_LightDiffuse");
  loc.lightSpecular = glGetUniformLocation(h, "ts_LightSpecular");
  loc.lightAmbient = glGetUniformLocation(h, "ts_LightAmbient");
  loc.power = glGetUniformLocation(h, "ts_Power");
  loc.bumpEnv = glGetUniformLocation(h, "ts_BumpEnv[0]");
  loc.bumpLuminance = glGetUniformLocation(h, "ts_BumpLuminance[0]");
  loc.clipPlane = glGetUniformLocation(h, "ts_ClipPlane[0]");
  // Sampler n reads texture unit n for the life of the program, since uniforms are kept in the
  // program object. Draws then only have to bind textures to units.
  for (GLint unit = 0; unit < static_cast<GLint>(kD3DTextureStageCount); ++unit) {
    const std::string name = "ts_Sampler" + std::to_string(unit);
    const GLint location = glGetUniformLocation(h, name.c_str());
    if (location >= 0) glProgramUniform1i(h, location, unit);
  }
}

std::unique_ptr<ShaderProgram> GlDevice::CreateShaderProgram(const std::string& vertexGlsl,
                                                             const std::string& pixelGlsl, std::string* errors) {
  // A program that brings its own vertex stage is used for every vertex format as it is;
  // VariantFor returns it unchanged.
  if (!vertexGlsl.empty()) return LinkProgram(vertexGlsl, WithAlphaTest(pixelGlsl), false, errors);
  // The device's vertex stage declares each output as the pixel stage reads it (GLSL links by location only
  // when the types agree). It is linked first as the variant of transformed, unlit, unclipped vertices, each
  // stage reading its own coordinate set, what such programs mostly draw; VariantFor makes the others when a
  // draw needs them.
  const PixelInputs inputs = ReadPixelInputs(pixelGlsl);
  uint32_t variant = 0;
  // Clearing the lowest set bit each round visits the stages one by one. If stages 0 and 2 are
  // read, the bits at kVariantOwnSetShift and two places above it are set.
  for (uint32_t stages = StagesRead(inputs); stages; stages &= stages - 1)
    variant |= 1u << (kVariantOwnSetShift + __builtin_ctz(stages));
  auto program = LinkProgram(FixedFunctionVertexSource(inputs, variant), WithAlphaTest(pixelGlsl), true, errors);
  if (program) {
    // The variant must be the one the program was linked with, because VariantFor compares it with
    // what each draw needs.
    program->vertexVariant = variant;
    program->pixelInputs = inputs;
    program->stagesRead = StagesRead(inputs);
  }
  return program;
}

// Returns the program to draw with: the given one, or a sibling with the same pixel stage and a
// vertex stage made for this vertex format and state. Siblings are linked on first need and belong
// to the given program.
GlProgram* GlDevice::VariantFor(GlProgram* program, DWORD fvf) {
  if (!program->UsesFixedFunctionVertex() || !program->Handle()) return program;
  // Depends on the render and stage states as well as the vertex format, so it is worked out anew
  // at each draw; the comparison below is the usual way out.
  const uint32_t variant = VertexVariant(fvf, renderStates_, stageStates_, program->stagesRead);
  if (variant == program->vertexVariant) return program;
  GlProgram* copy = nullptr;
  for (const std::unique_ptr<GlProgram>& candidate : program->variants) {
    if (candidate->vertexVariant == variant) copy = candidate.get();
  }
  if (!copy) {
    std::string errors;
    // The stored pixel source already contains the alpha test wrapper, so it is passed as it
    // stands. Wrapping it again would rename the wrong main.
    auto linked = LinkProgram(FixedFunctionVertexSource(program->pixelInputs, variant), *program->pixelSource,
                              true, &errors);
    if (!linked) {
      std::fprintf(stderr, "vertex stage variant %x failed: %s\n", variant, errors.c_str());
      // Nothing is stored on failure: the draw goes on with the primary program, and a later draw
      // that needs this variant tries to link it again.
      return program;
    }
    linked->vertexVariant = variant;
    linked->pixelInputs = program->pixelInputs;
    linked->stagesRead = program->stagesRead;
    // Every uniform but the device's own (named "ts_" and a capital: the effect runtime's are "ts_ps_..." and
    // "ts_vs_..."), element by element.
    GLint count = 0;
    glGetProgramiv(program->Handle(), GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
      char name[256];
      GLint size = 0;
      GLenum type = 0;
      glGetActiveUniform(program->Handle(), static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
      std::string base(name);
      const bool deviceOwn =
          base.size() > 3 && base.compare(0, 3, "ts_") == 0 && std::isupper(static_cast<unsigned char>(base[3]));
      // The device's own uniforms are uploaded to each variant by ApplyUniforms, following that
      // variant's serials, so copying them here would be wasted. GL's built-in ones have no
      // location to write to.
      if (deviceOwn || base.compare(0, 3, "gl_") == 0) continue;
      // GL reports an array as its first element. Removing the "[0]" lets the loop below build
      // each element's name: "lights[0]" of size 3 becomes lights[0], lights[1] and lights[2].
      if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.resize(base.size() - 3);
      for (GLint element = 0; element < size; ++element) {
        const std::string elementName = size > 1 ? base + "[" + std::to_string(element) + "]" : base;
        GlProgram::UniformCopy uniform;
        uniform.from = glGetUniformLocation(program->Handle(), elementName.c_str());
        uniform.to = glGetUniformLocation(linked->Handle(), elementName.c_str());
        uniform.type = type;
        // A uniform that the linker dropped from either program has the location -1 there and is
        // left out of the list.
        if (uniform.from >= 0 && uniform.to >= 0) linked->fromPrimary.push_back(uniform);
      }
    }
    // Taken before the move: the program object itself stays where it is when ownership passes to
    // the list.
    copy = linked.get();
    program->variants.push_back(std::move(linked));
  }
  // The caller sets its uniforms on `program` only: bring them over before each draw.
  const GLuint from = program->Handle(), to = copy->Handle();
  // Reads each value back from the primary program and writes it to the variant, one element at a
  // time. The buffers fit the largest types handled: 16 floats for a 4x4 matrix and 4 integers for
  // a vector.
  for (const GlProgram::UniformCopy& u : copy->fromPrimary) {
    GLfloat f[16];
    GLint n[4];
    GLuint un[4];
    switch (u.type) {
      case GL_FLOAT: glGetUniformfv(from, u.from, f), glProgramUniform1fv(to, u.to, 1, f); break;
      case GL_FLOAT_VEC2: glGetUniformfv(from, u.from, f), glProgramUniform2fv(to, u.to, 1, f); break;
      case GL_FLOAT_VEC3: glGetUniformfv(from, u.from, f), glProgramUniform3fv(to, u.to, 1, f); break;
      case GL_FLOAT_VEC4: glGetUniformfv(from, u.from, f), glProgramUniform4fv(to, u.to, 1, f); break;
      // GL returns matrices column by column and takes them back the same way, so none of these
      // copies asks for a transpose.
      case GL_FLOAT_MAT2:
        glGetUniformfv(from, u.from, f), glProgramUniformMatrix2fv(to, u.to, 1, GL_FALSE, f);
        break;
      case GL_FLOAT_MAT3:
        glGetUniformfv(from, u.from, f), glProgramUniformMatrix3fv(to, u.to, 1, GL_FALSE, f);
        break;
      case GL_FLOAT_MAT4:
        glGetUniformfv(from, u.from, f), glProgramUniformMatrix4fv(to, u.to, 1, GL_FALSE, f);
        break;
      case GL_FLOAT_MAT2x3:
        glGetUniformfv(from, u.from, f), glProgramUniformMatrix2x3fv(to, u.to, 1, GL_FALSE, f);
        break;
      case GL_FLOAT_MAT2x4:
        glGetUniformfv(from, u.from, f), glProgramUniformMatrix2x4fv(to, u.to, 1, GL_FALSE, f);
        break;
      case GL_FLOAT_MAT3x2:
        glGetUniformfv(from, u.from, f), glProgramUniformMatrix3x2fv(to, u.to, 1, GL_FALSE, f);
        break;
      case GL_FLOAT_MAT3x4:
        glGetUniformfv(from, u.from, f), glProgramUniformMatrix3x4fv(to, u.to, 1, GL_FALSE, f);
        break;
      case GL_FLOAT_MAT4x2:
        glGetUniformfv(from, u.from, f), glProgramUniformMatrix4x2fv(to, u.to, 1, GL_FALSE, f);
        break;
      case GL_FLOAT_MAT4x3:
        glGetUniformfv(from, u.from, f), glProgramUniformMatrix4x3fv(to, u.to, 1, GL_FALSE, f);
        break;
      case GL_INT_VEC2:
      case GL_BOOL_VEC2: glGetUniformiv(from, u.from, n), glProgramUniform2iv(to, u.to, 1, n); break;
      case GL_INT_VEC3:
      case GL_BOOL_VEC3: glGetUniformiv(from, u.from, n), glProgramUniform3iv(to, u.to, 1, n); break;
      case GL_INT_VEC4:
      case GL_BOOL_VEC4: glGetUniformiv(from, u.from, n), glProgramUniform4iv(to, u.to, 1, n); break;
      case GL_UNSIGNED_INT: glGetUniformuiv(from, u.from, un), glProgramUniform1uiv(to, u.to, 1, un); break;
      case GL_UNSIGNED_INT_VEC2: glGetUniformuiv(from, u.from, un), glProgramUniform2uiv(to, u.to, 1, un); break;
      case GL_UNSIGNED_INT_VEC3: glGetUniformuiv(from, u.from, un), glProgramUniform3uiv(to, u.to, 1, un); break;
      case GL_UNSIGNED_INT_VEC4: glGetUniformuiv(from, u.from, un), glProgramUniform4uiv(to, u.to, 1, un); break;
      default:  // int, bool and the samplers' units
        glGetUniformiv(from, u.from, n), glProgramUniform1iv(to, u.to, 1, n);
        break;
    }
  }
  return copy;
}

// Null hands the drawing back to the fixed-function programs. No dirty bit is needed, since
// SelectProgram looks at this pointer at each draw.
void GlDevice::SetShaderProgram(ShaderProgram* program) {
  program_ = static_cast<GlProgram*>(program);
}

// Collects what decides which fixed-function program a draw needs. Only the active stages enter,
// so leftover states on higher stages do not lead to a second program.
PixelStageKey GlDevice::FixedProgramKey(DWORD fvf) const {
  PixelStageKey key;
  key.stageCount = ActiveStageCount(stageStates_);
  for (uint32_t i = 0; i < key.stageCount; ++i)
    key.stages[i] = PackStage(stageStates_[i], textures_[i] != nullptr);
  // The specular sum adds zeros unless the vertices bring a specular colour or lighting makes one: without
  // either it is left out, so that a SPECULARENABLE an earlier draw left on links no second program.
  key.specular = renderStates_[D3DRS_SPECULARENABLE] != 0 &&
                 ((fvf & D3DFVF_SPECULAR) != 0 || renderStates_[D3DRS_LIGHTING] != 0);
  // Must come after the stages are filled in, because StagesSampled reads them from the key.
  key.vertexVariant = VertexVariant(fvf, renderStates_, stageStates_, StagesSampled(key));
  return key;
}

// An effect's program goes first; without one the fixed-function program is looked up by its key.
// The last one found is reused while nothing in its key has changed, so most work is skipped for a
// series of similar draws.
GlProgram* GlDevice::SelectProgram(DWORD fvf) {
  // This path leaves kDirtyPixelKey set, so stage changes made while an effect is active are still
  // seen by the next fixed-function draw.
  if (program_) return VariantFor(program_, fvf);
  // The specular flag depends on the draw's vertex format as well as on states, so it is compared
  // by value here in addition to the dirty bit. It must follow the same rule as in
  // FixedProgramKey.
  const bool specular = renderStates_[D3DRS_SPECULARENABLE] != 0 &&
                        ((fvf & D3DFVF_SPECULAR) != 0 || renderStates_[D3DRS_LIGHTING] != 0);
  if ((dirty_ & kDirtyPixelKey) || !fixedProgram_ || specular != fixedSpecular_) {
    const PixelStageKey key = FixedProgramKey(fvf);
    auto it = fixedPrograms_.find(key);
    if (it == fixedPrograms_.end()) {
      std::string errors;
      const std::string pixel = FixedFunctionPixelSource(key);
      auto program =
          LinkProgram(FixedFunctionVertexSource(ReadPixelInputs(pixel), key.vertexVariant), pixel, true, &errors);
      if (!program) std::fprintf(stderr, "fixed-function program failed: %s\n", errors.c_str());
      if (program) program->vertexVariant = key.vertexVariant;
      // A failed program is stored as null under its key. Later draws with that key find the null
      // and are skipped by PrepareDraw, without linking or reporting again.
      it = fixedPrograms_.emplace(key, std::move(program)).first;
    }
    fixedProgram_ = it->second.get();
    fixedSpecular_ = specular;
    dirty_ &= ~kDirtyPixelKey;
  }
  return fixedProgram_;
}

namespace {

float StateFloat(DWORD value) {
  float f;
  std::memcpy(&f, &value, sizeof f);
  return f;
}

}  // namespace

// Uploads the world-view and view matrices for programs that work in camera space.
void GlDevice::ApplyCameraUniforms(GlProgram* program) {
  const D3DXMATRIX world(world_), view(view_);
  D3DXMATRIX worldView;
  // Direct3D multiplies row vectors from the left, so world comes first. Its row-major matrices
  // have the same memory layout as GL's column-major matrices for column vectors, so they are
  // uploaded without a transpose.
  D3DXMatrixMultiply(&worldView, &world, &view);
  if (program->loc.worldView >= 0)
    glProgramUniformMatrix4fv(program->Handle(), program->loc.worldView, 1, GL_FALSE, &worldView.m[0][0]);
  if (program->loc.view >= 0)
    glProgramUniformMatrix4fv(program->Handle(), program->loc.view, 1, GL_FALSE, &view_.m[0][0]);
}

void GlDevice::ApplyClipPlaneUniforms(GlProgram* program) {
  // The vertex stage has camera-space positions at hand: the world-space planes are carried there once per
  // change. A point p_camera = p_world x V is kept where p_world . plane >= 0, that is p_camera . (V^-1 plane).
  const D3DXMATRIX view(view_);
  D3DXMATRIX inverse;
  // A view matrix without an inverse gives null; the identity then leaves the planes as the caller
  // gave them.
  if (D3DXMatrixInverse(&inverse, nullptr, &view) == nullptr) D3DXMatrixIdentity(&inverse);
  float planes[4 * kClipPlaneCount];
  const DWORD enabled = renderStates_[D3DRS_CLIPPLANEENABLE];
  for (uint32_t p = 0; p < kClipPlaneCount; ++p) {
    // A disabled plane becomes 0, 0, 0, 1. Its product with a point whose w is 1 is 1, so it keeps
    // every point.
    if ((enabled & (1u << p)) == 0) {
      planes[4 * p] = planes[4 * p + 1] = planes[4 * p + 2] = 0.0f;
      planes[4 * p + 3] = 1.0f;
      continue;
    }
    // Each component is a row of the inverse times the plane. With a view that adds 5 to z, the
    // last row of the inverse is 0, 0, -5, 1, and the plane 0, 0, 1, 0 (keep z >= 0) becomes 0, 0,
    // 1, -5: keep camera z >= 5.
    for (int i = 0; i < 4; ++i) {
      float sum = 0.0f;
      for (int j = 0; j < 4; ++j) sum += inverse.m[i][j] * clipPlanes_[p][j];
      planes[4 * p + i] = sum;
    }
  }
  glProgramUniform4fv(program->Handle(), program->loc.clipPlane, kClipPlaneCount, planes);
}

// Switches GL's clip distances to match the enabled planes. They stay off for transformed vertices
// and for programs without the plane uniform: an enabled distance that the vertex stage does not
// write gives undefined clipping.
void GlDevice::ApplyClipDistances(const GlProgram* program, DWORD fvf) {
  uint32_t mask = 0;
  if (program->loc.clipPlane >= 0 && (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW)
    mask = renderStates_[D3DRS_CLIPPLANEENABLE] & ((1u << kClipPlaneCount) - 1);
  if (mask == gl_.clipDistances) return;
  for (uint32_t i = 0; i < kClipPlaneCount; ++i) {
    const uint32_t bit = 1u << i;
    // Only bits that differ from the mirrored mask are touched. Going from 1 to 5 enables distance
    // 2 and leaves distance 0 alone.
    if ((mask & bit) != (gl_.clipDistances & bit))
      (mask & bit) ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
  }
  gl_.clipDistances = mask;
}

// Uploads the state behind generated texture coordinates and lighting. Runs as part of the vertex
// group in ApplyUniforms, so changes to these states must move serials_.vertex.
void GlDevice::ApplyTexGenAndLightUniforms(GlProgram* program) {
  const GLuint h = program->Handle();
  const GlProgram::Locations& loc = program->loc;
  if (loc.texMode >= 0) {
    GLint modes[2 * kD3DTextureStageCount];
    for (uint32_t i = 0; i < kD3DTextureStageCount; ++i) {
      // The upper half of the state says how coordinates are generated; the lower half is the
      // set's number. 0x00020001, camera-space position with set 1, gives mode 2.
      modes[2 * i] = static_cast<GLint>((stageStates_[i][D3DTSS_TEXCOORDINDEX] >> 16) & 0xF);
      // The low byte holds the number of transformed coordinates; the bits above it are masked
      // off.
      modes[2 * i + 1] = static_cast<GLint>(stageStates_[i][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF);
    }
    glProgramUniform2iv(h, loc.texMode, kD3DTextureStageCount, modes);
  }
  if (loc.texMatrix >= 0) {
    // One call uploads the matrices of all stages, which relies on them lying one after another in
    // memory.
    glProgramUniformMatrix4fv(h, loc.texMatrix, kD3DTextureStageCount, GL_FALSE, &textureTransforms_[0].m[0][0]);
  }
  if (loc.lightOn < 0) return;
  const D3DLIGHT9* light = nullptr;
  // The first enabled directional light by index is the one that counts; lights of other types and
  // further directional ones are passed over.
  for (uint32_t i = 0; i < kLightCount && light == nullptr; ++i) {
    if (lightEnabled_[i] && lights_[i].Type == D3DLIGHT_DIRECTIONAL) light = &lights_[i];
  }
  glProgramUniform1i(h, loc.lightOn, light != nullptr ? 1 : 0);
  // With no light to use, the program keeps the old light values; the flag just set to 0 is what
  // changes.
  if (light == nullptr) return;
  const auto colour = [&](int location, const D3DCOLORVALUE& c) {
    if (location >= 0) glProgramUniform4f(h, location, c.r, c.g, c.b, c.a);
  };
  if (loc.lightDir >= 0)
    glProgramUniform4f(h, loc.lightDir, light->Direction.x, light->Direction.y, light->Direction.z, 0.0f);
  colour(loc.lightDiffuse, light->Diffuse);
  colour(loc.lightSpecular, light->Specular);
  colour(loc.lightAmbient, light->Ambient);
  // The specular power is part of the material but sits with the light, so without a usable light
  // it is not uploaded.
  if (loc.power >= 0) glProgramUniform1f(h, loc.power, material_.Power);
}

// Packs the bump mapping states of all stages: four matrix entries as one vec4 each, scale and
// offset as one vec2. The caller has checked that the matrix uniform exists; the luminance may
// still be absent.
void GlDevice::ApplyBumpUniforms(GlProgram* program) {
  float matrices[4 * kD3DTextureStageCount];
  float luminance[2 * kD3DTextureStageCount];
  for (uint32_t i = 0; i < kD3DTextureStageCount; ++i) {
    const DWORD* stage = stageStates_[i];
    matrices[4 * i + 0] = StateFloat(stage[D3DTSS_BUMPENVMAT00]);
    matrices[4 * i + 1] = StateFloat(stage[D3DTSS_BUMPENVMAT01]);
    matrices[4 * i + 2] = StateFloat(stage[D3DTSS_BUMPENVMAT10]);
    matrices[4 * i + 3] = StateFloat(stage[D3DTSS_BUMPENVMAT11]);
    luminance[2 * i + 0] = StateFloat(stage[D3DTSS_BUMPENVLSCALE]);
    luminance[2 * i + 1] = StateFloat(stage[D3DTSS_BUMPENVLOFFSET]);
  }
  glProgramUniform4fv(program->Handle(), program->loc.bumpEnv, kD3DTextureStageCount, matrices);
  if (program->loc.bumpLuminance >= 0)
    glProgramUniform2fv(program->Handle(), program->loc.bumpLuminance, kD3DTextureStageCount, luminance);
}

// Brings a program's uniforms up to date group by group. Uniforms are kept in the program object,
// so each program remembers the serials it was last filled at, and returning to it costs nothing
// if those states have not changed meanwhile.
void GlDevice::ApplyUniforms(GlProgram* program, DWORD fvf) {
  const GLuint h = program->Handle();
  const GlProgram::Locations& loc = program->loc;
  if (program->halfPixelSerial != serials_.halfPixel) {
    // The visible range is 2 units wide, so half a pixel is 1 / width: 0.00125 for 800 pixels. The
    // vertical factor 127/128 of half a pixel is 1/2 - 1/256 pixel, which for 600 rows is about
    // -0.00165.
    const float width = static_cast<float>(viewport_.Width), height = static_cast<float>(viewport_.Height);
    // Half a pixel right and down puts Direct3D's pixel centres (integers) on GL's (half integers). GL breaks
    // ties on horizontal edges the other way round from Direct3D here (its "top" is our bottom), so the vertical
    // shift stops 1/256 pixel short: an edge exactly on a row of centres then keeps the row below it and drops
    // the row above, as Direct3D's top-left rule does.
    if (loc.halfPixel >= 0) glProgramUniform2f(h, loc.halfPixel, 1.f / width, -(127.f / 128.f) / height);
    if (loc.viewportRect >= 0) {
      glProgramUniform4f(h, loc.viewportRect, static_cast<float>(viewport_.X), static_cast<float>(viewport_.Y),
                         width, height);
    }
    program->halfPixelSerial = serials_.halfPixel;
  }
  // The clip planes belong to this group because they are carried over with the view matrix; a
  // change of planes has to move the same serial.
  if (program->transformSerial != serials_.transform) {
    if (loc.worldViewProj >= 0) glProgramUniformMatrix4fv(h, loc.worldViewProj, 1, GL_FALSE, WorldViewProj());
    if (loc.worldView >= 0 || loc.view >= 0) ApplyCameraUniforms(program);
    if (loc.clipPlane >= 0) ApplyClipPlaneUniforms(program);
    program->transformSerial = serials_.transform;
  }
  if (program->vertexSerial != serials_.vertex) {
    if (loc.vertexFlags >= 0) {
      // Two of the inputs, the position type and the colours present, come from the vertex format,
      // so a change of format has to move serials_.vertex as well.
      GLint flags = 0;
      if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) flags |= kVertexPreTransformed;
      if (renderStates_[D3DRS_LIGHTING]) flags |= kVertexLit;
      if (fvf & D3DFVF_DIFFUSE) flags |= kVertexHasDiffuse;
      if (fvf & D3DFVF_SPECULAR) flags |= kVertexHasSpecular;
      glProgramUniform1i(h, loc.vertexFlags, flags);
    }
    if (loc.texIndex >= 0) {
      GLint index[kD3DTextureStageCount];
      for (uint32_t i = 0; i < kD3DTextureStageCount; ++i) {
        // The low three bits are the number of the coordinate set. The generation mode in the
        // upper half is uploaded apart, through ts_TexMode.
        index[i] = static_cast<GLint>(stageStates_[i][D3DTSS_TEXCOORDINDEX] & 7);
      }
      glProgramUniform1iv(h, loc.texIndex, kD3DTextureStageCount, index);
    }
    if (loc.material >= 0) {
      // The order here is diffuse, ambient, specular, emissive. The sources further down go
      // diffuse, specular, ambient, emissive, so the two must not be mixed up when either is
      // changed.
      const D3DCOLORVALUE* colours[4] = {&material_.Diffuse, &material_.Ambient, &material_.Specular,
                                         &material_.Emissive};
      float values[16];
      for (int i = 0; i < 4; ++i) {
        values[i * 4 + 0] = colours[i]->r;
        values[i * 4 + 1] = colours[i]->g;
        values[i * 4 + 2] = colours[i]->b;
        values[i * 4 + 3] = colours[i]->a;
      }
      glProgramUniform4fv(h, loc.material, 4, values);
    }
    if (loc.materialSource >= 0) {
      // With D3DRS_COLORVERTEX off every source becomes 0, D3DMCS_MATERIAL, so vertex colours are
      // ignored whatever the source states say.
      const bool vertexColours = renderStates_[D3DRS_COLORVERTEX] != 0;
      const auto source = [&](D3DRENDERSTATETYPE state) {
        return vertexColours ? static_cast<GLint>(renderStates_[state]) : 0;
      };
      glProgramUniform4i(h, loc.materialSource, source(D3DRS_DIFFUSEMATERIALSOURCE),
                         source(D3DRS_SPECULARMATERIALSOURCE), source(D3DRS_AMBIENTMATERIALSOURCE),
                         source(D3DRS_EMISSIVEMATERIALSOURCE));
    }
    if (loc.ambient >= 0) {
      float ambient[4];
      ColorToFloats(renderStates_[D3DRS_AMBIENT], ambient);
      glProgramUniform4fv(h, loc.ambient, 1, ambient);
    }
    if (loc.texMode >= 0 || loc.lightOn >= 0) ApplyTexGenAndLightUniforms(program);
    program->vertexSerial = serials_.vertex;
  }
  if (program->pixelSerial != serials_.pixel) {
    if (loc.textureFactor >= 0) {
      float factor[4];
      ColorToFloats(renderStates_[D3DRS_TEXTUREFACTOR], factor);
      glProgramUniform4fv(h, loc.textureFactor, 1, factor);
    }
    if (loc.stageConstant >= 0) {
      float constants[4 * kD3DTextureStageCount];
      for (uint32_t i = 0; i < kD3DTextureStageCount; ++i) {
        ColorToFloats(stageStates_[i][D3DTSS_CONSTANT], constants + 4 * i);
      }
      glProgramUniform4fv(h, loc.stageConstant, kD3DTextureStageCount, constants);
    }
    if (loc.bumpEnv >= 0) ApplyBumpUniforms(program);
    program->pixelSerial = serials_.pixel;
  }
  if (program->alphaSerial != serials_.alpha) {
    if (loc.alphaTest >= 0) {
      // A switched-off test is sent as the function that passes everything, so the pixel stage
      // needs no separate flag for it. The reference stays in 0 to 255.
      const float func = renderStates_[D3DRS_ALPHATESTENABLE] ? static_cast<float>(renderStates_[D3DRS_ALPHAFUNC])
                                                              : static_cast<float>(D3DCMP_ALWAYS);
      glProgramUniform2f(h, loc.alphaTest, func, static_cast<float>(renderStates_[D3DRS_ALPHAREF] & 0xFF));
    }
    program->alphaSerial = serials_.alpha;
  }
}

// --- Fixed GL state ---------------------------------------------------------------------------------------------

void GlDevice::ApplyFramebuffer() {
  // Gathers the images of the bound targets and binds the framebuffer object made for that
  // combination.
  GpuImage colors[4];
  uint32_t count = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    GpuImage image;
    if (renderTargets_[i] && renderTargets_[i]->GetGpuImage(&image)) {
      colors[i] = image;
      // The count reaches up to the last slot in use, not the number of targets: with targets in
      // slots 0 and 2 it is 3 and slot 1 stays an empty image, which keeps each target at its own
      // output number.
      count = i + 1;
    }
  }
  GpuImage depth;
  const bool hasDepth = depthStencil_ && depthStencil_->GetGpuImage(&depth);
  GlBindFramebuffer(FramebufferFor(colors, count, hasDepth ? &depth : nullptr));
  dirty_ &= ~kDirtyFramebuffer;
}

// Viewport and depth range are compared with the mirror separately, so a change of one does not
// resend the other. The y position needs no flip, because the clip origin is at the upper left.
void GlDevice::ApplyViewport() {
  const int box[4] = {static_cast<int>(viewport_.X), static_cast<int>(viewport_.Y),
                      static_cast<int>(viewport_.Width), static_cast<int>(viewport_.Height)};
  if (!std::equal(box, box + 4, gl_.viewport)) {
    glViewport(box[0], box[1], box[2], box[3]);
    std::copy(box, box + 4, gl_.viewport);
  }
  if (gl_.depthRange[0] != viewport_.MinZ || gl_.depthRange[1] != viewport_.MaxZ) {
    glDepthRangef(viewport_.MinZ, viewport_.MaxZ);
    gl_.depthRange[0] = viewport_.MinZ;
    gl_.depthRange[1] = viewport_.MaxZ;
  }
  dirty_ &= ~kDirtyViewport;
}

void GlDevice::ApplyScissor() {
  RECT r = scissorRect_;
  bool enabled = renderStates_[D3DRS_SCISSORTESTENABLE] != 0;
  // The draw clip holds only while its target is render target 0. It narrows the caller's scissor
  // rectangle when that is on and takes its place when it is off.
  if (clipTarget_ != nullptr && renderTargets_[0].Get() == clipTarget_) {
    if (enabled) {
      r.left = std::max(r.left, clipRect_.left);
      r.top = std::max(r.top, clipRect_.top);
      r.right = std::min(r.right, clipRect_.right);
      r.bottom = std::min(r.bottom, clipRect_.bottom);
    } else {
      r = clipRect_;
    }
    enabled = true;
  }
  // Negative sizes are an error in GL. If the scissor spans 0 to 100 and the clip 200 to 300, left
  // becomes 200 and right 100; raising right to 200 gives an empty rectangle that draws nothing.
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  GlScissor(enabled, r);
  dirty_ &= ~kDirtyScissor;
}

void GlDevice::ApplyBlend() {
  const bool enabled = renderStates_[D3DRS_ALPHABLENDENABLE] != 0;
  if (enabled != gl_.blend) {
    enabled ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    gl_.blend = enabled;
  }
  // While blending is off, changed factors are not sent. The mirror then still says what GL holds,
  // so the comparison is right when blending comes back on.
  if (enabled) {
    uint32_t funcs[4];
    uint32_t equations[2];
    DescribeBlend(renderStates_, funcs, equations);
    if (!std::equal(funcs, funcs + 4, gl_.blendFunc)) {
      glBlendFuncSeparate(funcs[0], funcs[1], funcs[2], funcs[3]);
      std::copy(funcs, funcs + 4, gl_.blendFunc);
    }
    if (!std::equal(equations, equations + 2, gl_.blendEquation)) {
      glBlendEquationSeparate(equations[0], equations[1]);
      std::copy(equations, equations + 2, gl_.blendEquation);
    }
    // The mirror keeps the packed colour, so an unchanged factor is found by one integer
    // comparison and not unpacked.
    if (gl_.blendColor != renderStates_[D3DRS_BLENDFACTOR]) {
      float c[4];
      ColorToFloats(renderStates_[D3DRS_BLENDFACTOR], c);
      glBlendColor(c[0], c[1], c[2], c[3]);
      gl_.blendColor = renderStates_[D3DRS_BLENDFACTOR];
    }
  }
  dirty_ &= ~kDirtyBlend;
}

void GlDevice::ApplyDepth() {
  // Without a depth surface the test is off whatever the state says. D3DZB_USEW counts as on, like
  // D3DZB_TRUE.
  const bool test = renderStates_[D3DRS_ZENABLE] != D3DZB_FALSE && depthStencil_;
  if (test != gl_.depthTest) {
    test ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    gl_.depthTest = test;
  }
  if (test) {
    const GLenum func = CompareFunc(renderStates_[D3DRS_ZFUNC]);
    if (func != gl_.depthFunc) {
      glDepthFunc(func);
      gl_.depthFunc = func;
    }
  }
  // Sent even while the test is off. GL writes no depth then either way, as in Direct3D.
  const bool write = renderStates_[D3DRS_ZWRITEENABLE] != 0;
  if (write != gl_.depthMask) {
    glDepthMask(write ? GL_TRUE : GL_FALSE);
    gl_.depthMask = write;
  }
  dirty_ &= ~kDirtyDepth;
}

void GlDevice::ApplyStencil() {
  // The surface's format must have stencil bits as well; a depth-only surface turns the test off.
  const bool enabled =
      renderStates_[D3DRS_STENCILENABLE] != 0 && depthStencil_ && depthStencil_->format()->hasStencil;
  if (enabled != gl_.stencilTest) {
    enabled ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    gl_.stencilTest = enabled;
  }
  if (enabled) {
    // In one-sided mode both faces get the clockwise states, since GL keeps its stencil state per
    // face. Reference and read mask are shared by both faces in either mode, as Direct3D has one
    // of each.
    const bool twoSided = renderStates_[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    const DWORD* rs = renderStates_;
    // Face 0: the faces Direct3D calls clockwise (GL's front faces here); face 1: the others.
    const uint32_t funcs[2][3] = {
        {CompareFunc(rs[D3DRS_STENCILFUNC]), rs[D3DRS_STENCILREF], rs[D3DRS_STENCILMASK]},
        {CompareFunc(twoSided ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC]), rs[D3DRS_STENCILREF],
         rs[D3DRS_STENCILMASK]}};
    const uint32_t ops[2][3] = {
        {StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]), StencilOp(rs[D3DRS_STENCILPASS])},
        {StencilOp(twoSided ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL]),
         StencilOp(twoSided ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL]),
         StencilOp(twoSided ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS])}};
    for (int face = 0; face < 2; ++face) {
      const GLenum glFace = face == 0 ? GL_FRONT : GL_BACK;
      if (!std::equal(funcs[face], funcs[face] + 3, gl_.stencilFunc[face])) {
        glStencilFuncSeparate(glFace, funcs[face][0], static_cast<GLint>(funcs[face][1]), funcs[face][2]);
        std::copy(funcs[face], funcs[face] + 3, gl_.stencilFunc[face]);
      }
      if (!std::equal(ops[face], ops[face] + 3, gl_.stencilOp[face])) {
        glStencilOpSeparate(glFace, ops[face][0], ops[face][1], ops[face][2]);
        std::copy(ops[face], ops[face] + 3, gl_.stencilOp[face]);
      }
    }
  }
  // Sent outside the branch above, because GL applies this mask to stencil clears as well as to
  // draws.
  const uint32_t writeMask = renderStates_[D3DRS_STENCILWRITEMASK];
  if (writeMask != gl_.stencilWriteMask) {
    glStencilMask(writeMask);
    gl_.stencilWriteMask = writeMask;
  }
  dirty_ &= ~kDirtyStencil;
}

void GlDevice::ApplyRaster() {
  // GL's front faces are Direct3D's clockwise ones (glFrontFace(GL_CW) at start; the upper-left clip origin
  // keeps screen winding as Direct3D sees it).
  const DWORD cull = renderStates_[D3DRS_CULLMODE];
  // D3DCULL_NONE and unknown values both switch culling off.
  const bool enabled = cull == D3DCULL_CW || cull == D3DCULL_CCW;
  if (enabled != gl_.cull) {
    enabled ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    gl_.cull = enabled;
  }
  if (enabled) {
    // D3DCULL_CW removes the clockwise faces, which are GL's front faces here, hence GL_FRONT.
    const GLenum face = cull == D3DCULL_CW ? GL_FRONT : GL_BACK;
    if (face != gl_.cullFace) {
      glCullFace(face);
      gl_.cullFace = face;
    }
  }
  const DWORD fill = renderStates_[D3DRS_FILLMODE];
  const GLenum mode = fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL;
  if (mode != gl_.polygonMode) {
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    gl_.polygonMode = mode;
  }
  const float bias = FloatOf(renderStates_[D3DRS_DEPTHBIAS]);
  const float slope = FloatOf(renderStates_[D3DRS_SLOPESCALEDEPTHBIAS]);
  const bool offset = bias != 0.f || slope != 0.f;
  if (offset != gl_.polygonOffset) {
    // GL has a switch of its own for each polygon mode. Turning all three together keeps the bias
    // in force when the fill mode changes later without a change of bias.
    for (GLenum cap : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT}) {
      offset ? glEnable(cap) : glDisable(cap);
    }
    gl_.polygonOffset = offset;
  }
  if (offset) {
    // Direct3D's bias is in depth units; GL's in steps of the depth buffer's resolution.
    const bool depth16 = depthStencil_ && depthStencil_->format()->format == D3DFMT_D16;
    // A bias of 0.0001 is 6.55 steps with 16 bits and 1677.7 with 24. The factor depends on the
    // bound surface, so a change of depth surface has to mark the raster state dirty too.
    const float units = bias * (depth16 ? 65536.f : 16777216.f);
    if (gl_.polygonOffsetValues[0] != slope || gl_.polygonOffsetValues[1] != units) {
      glPolygonOffset(slope, units);
      gl_.polygonOffsetValues[0] = slope;
      gl_.polygonOffsetValues[1] = units;
    }
  }
  dirty_ &= ~kDirtyRaster;
}

void GlDevice::ApplyColorMask() {
  static constexpr D3DRENDERSTATETYPE kStates[4] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                                    D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
  for (uint32_t i = 0; i < 4; ++i) {
    // The four low bits are red, green, blue and alpha from bit 0 up, which is the order of
    // glColorMaski's arguments. Each render target has its own state and its own mask.
    const uint8_t mask = static_cast<uint8_t>(renderStates_[kStates[i]] & 0xF);
    if (gl_.colorMask[i] != mask) {
      glColorMaski(i, mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
      gl_.colorMask[i] = mask;
    }
  }
  dirty_ &= ~kDirtyColorMask;
}

// Returns the sampler object for a unit's present states, making it on first use. Units with equal
// states share one object, so the objects found here must not be changed afterwards.
uint32_t GlDevice::SamplerFor(uint32_t unit) {
  const DWORD* s = samplerStates_[unit];
  SamplerKey key;
  // Packs the modes into one word: three bits per address mode, four per filter, five for
  // anisotropy from bit 21 and four for the level from bit 26. The caps come before the masks, or
  // an anisotropy of 33 would turn into 1.
  key.modes = (s[D3DSAMP_ADDRESSU] & 7) | (s[D3DSAMP_ADDRESSV] & 7) << 3 | (s[D3DSAMP_ADDRESSW] & 7) << 6 |
              (s[D3DSAMP_MAGFILTER] & 15) << 9 | (s[D3DSAMP_MINFILTER] & 15) << 13 |
              (s[D3DSAMP_MIPFILTER] & 15) << 17 | (std::min<DWORD>(s[D3DSAMP_MAXANISOTROPY], 16) & 31) << 21 |
              (std::min<DWORD>(s[D3DSAMP_MAXMIPLEVEL], 15) & 15) << 26;
  key.border = s[D3DSAMP_BORDERCOLOR];
  key.lodBias = s[D3DSAMP_MIPMAPLODBIAS];
  auto it = samplers_.find(key);
  if (it != samplers_.end()) return it->second;
  GLuint sampler = 0;
  glCreateSamplers(1, &sampler);
  SetSamplerParameters(sampler, DescribeSampler(s));
  // The key holds the states DescribeSampler reads, capped in the same way. A state added there
  // must be added to the key too, or different samplers would share one object.
  samplers_.emplace(key, sampler);
  return sampler;
}

void GlDevice::ApplyTextures() {
  // Visits only the units whose bit is set, lowest first, and drops each bit in turn. Both masks
  // are cleared once at the end.
  for (uint32_t pending = dirtyTextures_; pending; pending &= pending - 1) {
    const uint32_t unit = static_cast<uint32_t>(__builtin_ctz(pending));
    GLuint name = textures_[unit] ? textures_[unit]->glName() : 0;
    // Covers an empty unit as well as a texture that has no GL name; the unit is bound to a real
    // texture in either case.
    if (!name) name = blackTexture_;
    if (gl_.textures[unit] != name) {
      glBindTextureUnit(unit, name);
      gl_.textures[unit] = name;
    }
  }
  for (uint32_t pending = dirtySamplers_; pending; pending &= pending - 1) {
    const uint32_t unit = static_cast<uint32_t>(__builtin_ctz(pending));
    const GLuint sampler = SamplerFor(unit);
    if (gl_.samplers[unit] != sampler) {
      glBindSampler(unit, sampler);
      gl_.samplers[unit] = sampler;
    }
  }
  dirtyTextures_ = dirtySamplers_ = 0;
}

// One vertex array object for each vertex format, described when the format is first drawn. The
// result is a reference because the binding methods record in it what the object holds.
GlDevice::Vao& GlDevice::VaoFor(DWORD fvf) {
  auto it = vaos_.find(fvf);
  if (it != vaos_.end()) return it->second;
  Vao vao;
  glCreateVertexArrays(1, &vao.name);
  vao.vertexSize = SetUpVertexFormat(vao.name, fvf);
  return vaos_.emplace(fvf, vao).first->second;
}

void GlDevice::BindVertexBuffer(Vao& vao, uint32_t buffer, uint32_t offset, uint32_t stride) {
  if (gl_.vao != vao.name) {
    glBindVertexArray(vao.name);
    gl_.vao = vao.name;
  }
  // Mesa lays out the arrays of a vertex array anew each time its buffer or offset moves, and after a few moves
  // switches it for good to a layout for streamed arrays (one vertex buffer per attribute), which changes the
  // vertex-fetch code it compiles for every program. Our arrays move at nearly every draw, so each one is moved
  // that many times at its first use, by draws of no vertices, and keeps one layout from its first real draw on:
  // programs readied before (see the effects' warming) then fit every later draw.
  if (!vao.streaming) {
    for (uint32_t i = 0; i < kVaoSettlingMoves; ++i) {
      // The stride differs in each round, so every call is a real change of the binding. The draw
      // of zero vertices after it makes the driver take notice without drawing; it runs after
      // PrepareDraw, with the program and states already in place.
      glVertexArrayVertexBuffer(vao.name, 0, buffer, 0, static_cast<GLsizei>(i + 1));
      glDrawArrays(GL_POINTS, 0, 0);
    }
    vao.streaming = true;
    // The settling left its own stride in the GL object. Forgetting the buffer forces the real
    // binding below, even if the buffer is the same one.
    vao.buffer = 0;
  }
  if (vao.buffer != buffer || vao.offset != offset || vao.stride != stride) {
    glVertexArrayVertexBuffer(vao.name, 0, buffer, offset, static_cast<GLsizei>(stride));
    vao.buffer = buffer;
    vao.offset = offset;
    vao.stride = stride;
  }
}

// The index buffer binding is part of the vertex array object, so it is remembered per array and
// not in gl_.
void GlDevice::BindElementBuffer(Vao& vao, uint32_t buffer) {
  if (vao.elementBuffer != buffer) {
    glVertexArrayElementBuffer(vao.name, buffer);
    vao.elementBuffer = buffer;
  }
}

// Makes GL ready for one draw. False means that there is nothing to draw: the device is lost, the
// draw is only being noted, or no program could be made. The draw calls report success in that
// case.
bool GlDevice::PrepareDraw(DWORD fvf) {
  if (lost_) return false;
  // The coverage states stand in for the caller's while the draw is prepared (recorded ones keep them too); the
  // GL states made of them stay for the draw itself.
  DWORD callerStates[5];
  const bool covering = OverrideCoverageStates(callerStates);
  // Puts the caller's states back on every way out of the method, including the early returns
  // below.
  struct Restore {
    GlDevice& device;
    const bool covering;
    const DWORD* states;
    ~Restore() {
      if (covering) device.RestoreCoverageStates(states);
    }
  } const restore{*this, covering, callerStates};
  // A draw only noted reaches no target, and binding them would give targets never drawn into yet their storage
  // in the walk: the noted set's draw made ahead gives it, a step of its own (see GlWarmUp::DrawNotedState).
  if ((dirty_ & kDirtyFramebuffer) && !warmUp_->recording()) ApplyFramebuffer();
  if (dirty_ & kDirtyViewport) ApplyViewport();
  if (dirty_ & kDirtyScissor) ApplyScissor();
  if (dirty_ & kDirtyBlend) ApplyBlend();
  if (dirty_ & kDirtyDepth) ApplyDepth();
  if (dirty_ & kDirtyStencil) ApplyStencil();
  if (dirty_ & kDirtyRaster) ApplyRaster();
  if (dirty_ & kDirtyColorMask) ApplyColorMask();
  // The states above are applied first, because the notes are taken of what they produced. The
  // framebuffer bit stays set here, so the next real draw binds its targets.
  if (warmUp_->recording()) {
    warmUp_->NoteDrawState(fvf);
    return false;
  }
  GlProgram* program = SelectProgram(fvf);
  if (!program || !program->Handle()) return false;
  // The program must be chosen before the uniforms and clip distances, since both depend on what
  // that program declares.
  GlUseProgram(program->Handle());
  ApplyUniforms(program, fvf);
  ApplyClipDistances(program, fvf);
  if (dirtyTextures_ | dirtySamplers_) ApplyTextures();
  // A draw made ahead writes nothing of the caller's, so it joins no run of the targets' own; it counts in a query
  // of its own instead, as the frame's draw will count in its run's: a software driver compiles other code for a
  // draw made while an occlusion query counts, and the draw ahead must compile the code the frame will run.
  if (warmUp_->replaying()) {
    // Ends the targets' own run first, as GL allows only one occlusion query of a kind at a time.
    // The query made here is kept and serves the following draws made ahead.
    EndDrawRun();
    if (WritesColour() && !aheadQuery_) aheadQuery_ = std::make_unique<DrawQuery>(frameSerial_);
  } else {
    NoteDrawRun();
  }
  // The key is read from the mirrored GL state and the active query, so it has to be made after
  // everything above.
  MakeDrawStateKey(program, fvf, drawRun_ != nullptr || aheadQuery_ != nullptr, &drawKey_);
  // Insertion succeeds only for a combination not seen before. Its clock starts here and is read
  // after the GL draw, so the time includes what the driver compiles for it; -1 marks a known
  // state.
  newDrawStateStart_ = drawStates_.insert(drawKey_).second ? SteadySeconds() : -1.0;
  if (newDrawStateStart_ >= 0.0) {
    newDrawStateProgram_ = program;
    if (!program_) ++DrawStates().fixedFunction;
  }
  ++WorkDone().draws;
  return true;
}

// --- What draws reach ------------------------------------------------------------------------------------------

namespace {

constexpr D3DRENDERSTATETYPE kColorWriteStates[4] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                                     D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
// The states the coverage target's draws take the place of: colour writes, then separate alpha blending.
constexpr D3DRENDERSTATETYPE kCoverageStates[5] = {D3DRS_COLORWRITEENABLE, D3DRS_SEPARATEALPHABLENDENABLE,
                                                   D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA};

}  // namespace

// True if any bound target has at least one channel enabled. A bound target with a mask of 0 does
// not count.
bool GlDevice::WritesColour() const {
  for (uint32_t i = 0; i < 4; ++i) {
    if (renderTargets_[i] && (renderStates_[kColorWriteStates[i]] & 0xF) != 0) return true;
  }
  return false;
}

// Keeps one query open over consecutive draws that write to the same targets, and starts a new one
// when that set changes.
void GlDevice::NoteDrawRun() {
  const GlSurface* open[4] = {};
  bool any = false;
  for (uint32_t i = 0; i < 4; ++i) {
    GlSurface* target = renderTargets_[i].Get();
    if (target == nullptr || (renderStates_[kColorWriteStates[i]] & 0xF) == 0) continue;
    // Called for each draw, also when the run simply goes on below.
    target->NoteWritten();
    open[i] = target;
    any = true;
  }
  if (drawRun_ && std::equal(std::begin(open), std::end(open), std::begin(drawRunTargets_))) return;
  // The old query must end before the next one begins. A draw that writes no colour also ends the
  // run, and opens none.
  EndDrawRun();
  if (!any) return;
  // Shared ownership, because the device and up to four surfaces hold the same query and each may
  // let go at a different time.
  drawRun_ = std::make_shared<DrawQuery>(frameSerial_);
  for (uint32_t i = 0; i < 4; ++i) {
    drawRunTargets_[i] = open[i];
    if (open[i] != nullptr) renderTargets_[i]->NoteDrawRun(drawRun_, frameSerial_);
  }
}

// Does nothing without an open run, so it may be called freely. Surfaces that noted the query keep
// it; only the device lets go.
void GlDevice::EndDrawRun() {
  if (!drawRun_) return;
  drawRun_->End();
  drawRun_.reset();
  // The targets are bare pointers. Clearing them keeps a later surface at the same address from
  // being taken for one of this run.
  std::fill(std::begin(drawRunTargets_), std::end(drawRunTargets_), nullptr);
}

void GlDevice::EndDrawRunOf(const GlSurface* surface) {
  // The null test is needed because unused slots hold null: without it a null surface would match
  // them and end the run.
  if (surface != nullptr &&
      std::find(std::begin(drawRunTargets_), std::end(drawRunTargets_), surface) != std::end(drawRunTargets_))
    EndDrawRun();
}

// Drops the bare pointers the device keeps to a surface: run, coverage target and draw clip. It
// has to be called before the surface goes away.
void GlDevice::ForgetSurface(GlSurface* surface) {
  EndDrawRunOf(surface);
  if (coverageTarget_ == surface) coverageTarget_ = nullptr;
  if (clipTarget_ == surface) SetDrawClip(surface, nullptr);
}

void GlDevice::SetDrawClip(GlSurface* target, const RECT* rect) {
  // Removing a clip works only for the surface that holds it, so a surface without one cannot take
  // away another's.
  if (rect == nullptr && target != clipTarget_) return;
  clipTarget_ = rect != nullptr ? target : nullptr;
  // The rectangle is copied, so the caller's need not outlive the call. The scissor is marked
  // dirty because ApplyScissor is where the clip takes effect.
  clipRect_ = clipTarget_ != nullptr ? *rect : RECT{};
  dirty_ |= kDirtyScissor;
}

// Swaps in the blending that makes the alpha channel gather coverage, while render target 0 is the
// coverage target. On false the caller array is left unfilled and must not be restored from.
bool GlDevice::OverrideCoverageStates(DWORD* caller) {
  if (coverageTarget_ == nullptr || renderTargets_[0].Get() != coverageTarget_) return false;
  // Saved in the order of kCoverageStates, which RestoreCoverageStates follows; entry 0 is
  // therefore the caller's colour write mask.
  for (size_t i = 0; i < 5; ++i) caller[i] = renderStates_[kCoverageStates[i]];
  // A draw that writes colour writes the coverage too: alpha summed as coverage, whatever the colours' blending.
  if ((caller[0] & 0x7) != 0) renderStates_[D3DRS_COLORWRITEENABLE] = caller[0] | D3DCOLORWRITEENABLE_ALPHA;
  renderStates_[D3DRS_SEPARATEALPHABLENDENABLE] = TRUE;
  // The result is source alpha plus what is left of the stored alpha: 0.5 drawn over 0.5 gives 0.5
  // + 0.5 * 0.5 = 0.75, so the sum does not pass 1.
  renderStates_[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  renderStates_[D3DRS_DESTBLENDALPHA] = D3DBLEND_INVSRCALPHA;
  renderStates_[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  // The states are written directly into the array, so the groups that read them have to be marked
  // by hand, here and when they are restored.
  dirty_ |= kDirtyBlend | kDirtyColorMask;
  return true;
}

void GlDevice::RestoreCoverageStates(const DWORD* caller) {
  for (size_t i = 0; i < 5; ++i) renderStates_[kCoverageStates[i]] = caller[i];
  // GL still holds the coverage blending for the draw about to be made. The bits make the next
  // draw apply the caller's states again.
  dirty_ |= kDirtyBlend | kDirtyColorMask;
}

// --- Draw keys --------------------------------------------------------------------------------------------------

const std::vector<std::pair<std::string, int32_t>>& GlDevice::SamplerUnits(GlProgram* program) {
  // The list is built on the first request and kept, so a program's sampler units must be set
  // before its first draw is keyed.
  if (!program->samplerUnits) {
    // The units the program's samplers read, as set on it (the device's own and the effect runtime's).
    auto units = std::make_shared<std::vector<std::pair<std::string, int32_t>>>();
    GLint count = 0;
    glGetProgramiv(program->Handle(), GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
      char name[256];
      GLint size = 0;
      GLenum type = 0;
      glGetActiveUniform(program->Handle(), static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
      if (type != GL_SAMPLER_2D && type != GL_SAMPLER_CUBE && type != GL_SAMPLER_3D) continue;
      GLint unit = 0;
      glGetUniformiv(program->Handle(), glGetUniformLocation(program->Handle(), name), &unit);
      units->emplace_back(name, unit);
      // Gathers the units in a bit mask for MakeDrawStateKey. The range test keeps the shift
      // within the word and leaves out units without sampler states.
      if (unit >= 0 && static_cast<uint32_t>(unit) < kD3DSamplerCount) program->sampledUnits |= 1u << unit;
    }
    program->samplerUnits = std::move(units);
  }
  return *program->samplerUnits;
}

namespace {

// A channel swizzle of a texture format in three bits: zero, one, or which of the four channels.
uint32_t SwizzleCode(int32_t swizzle) {
  switch (swizzle) {
    case GL_ZERO: return 0;
    case GL_ONE: return 1;
    case GL_RED: return 2;
    case GL_GREEN: return 3;
    case GL_BLUE: return 4;
    case GL_ALPHA: return 5;
    default: return 6;
  }
}

}  // namespace

// Describes all that may make a driver compile new code for a draw. Every entry has a fixed place,
// so equal states give equal words. Without a program, the pseudo program number takes its place.
void GlDevice::MakeDrawStateKey(GlProgram* program, DWORD fvf, bool counted, DrawStateKey* key,
                                uint32_t pseudoProgram) {
  uint32_t* w = key->words;
  // Keys are compared as a whole, so words that are not filled must have the same value every
  // time.
  std::fill(std::begin(key->words), std::end(key->words), 0u);
  size_t i = 0;
  w[i++] = program ? program->Handle() : pseudoProgram;
  w[i++] = fvf;
  w[i++] = gl_.blend;
  if (gl_.blend) {
    for (uint32_t f : gl_.blendFunc) w[i++] = f;
    for (uint32_t e : gl_.blendEquation) w[i++] = e;
  } else {
    // Steps over the four factors and two equations. Their mirrored values are left over from
    // earlier draws and would split one state into many.
    i += 6;
  }
  // Four bits per target: all channels on target 0 and red alone on target 1 give 0x1F.
  w[i++] = uint32_t{gl_.colorMask[0]} | uint32_t{gl_.colorMask[1]} << 4 | uint32_t{gl_.colorMask[2]} << 8 |
           uint32_t{gl_.colorMask[3]} << 12;
  // The first of these is word 10, which LogNewDrawState reads by its number. Entries added before
  // it would shift that place.
  for (const ComPtr<GlSurface>& target : renderTargets_) w[i++] = target ? target->format()->internalFormat : 0;
  w[i++] = depthStencil_ ? depthStencil_->format()->internalFormat : 0;
  w[i++] = uint32_t{gl_.depthTest} | uint32_t{gl_.depthMask} << 1 | uint32_t{gl_.stencilTest} << 2 |
           uint32_t{gl_.cull} << 3;
  w[i++] = gl_.depthTest ? gl_.depthFunc : 0;
  if (gl_.stencilTest) {
    for (int face = 0; face < 2; ++face) {
      w[i++] = gl_.stencilFunc[face][0];
      for (uint32_t op : gl_.stencilOp[face]) w[i++] = op;
    }
  } else {
    // Steps over two faces of one function and three operations each, the same eight words the
    // other branch fills. Reference and masks are not in the key in either case.
    i += 8;
  }
  w[i++] = gl_.cull ? gl_.cullFace : 0;
  w[i++] = gl_.clipDistances;
  w[i++] = gl_.polygonMode;
  w[i++] = counted ? 1 : 0;
  // Without the program, every unit with a texture.
  uint32_t sampled = 0;
  if (program) {
    SamplerUnits(program);
    sampled = program->sampledUnits;
  } else {
    for (uint32_t unit = 0; unit < kD3DTextureStageCount; ++unit) sampled |= textures_[unit] ? 1u << unit : 0u;
  }
  for (uint32_t units = sampled; units; units &= units - 1) {
    const uint32_t unit = static_cast<uint32_t>(__builtin_ctz(units));
    // Each unit has three words from word 32 on: the texture's format, its shape and swizzle, and
    // its sampler modes. The entries before must stay below word 32.
    uint32_t* u = w + 32 + 3 * unit;
    const GlTexture* texture = textures_[unit].Get();
    if (texture && texture->format()) {
      // A power of two has a single bit set, so n & (n - 1) is 0: for 64 it is, for 96 it leaves
      // 64. Zero is ruled out first.
      const auto pow2 = [](uint32_t n) { return n != 0 && (n & (n - 1)) == 0; };
      u[0] = texture->format()->internalFormat;
      u[1] = uint32_t{pow2(texture->width())} | uint32_t{pow2(texture->height())} << 1 |
             uint32_t{texture->levels() > 1} << 2 | uint32_t{texture->format()->depthStencil} << 3;
      // The channel swizzle too: formats that share a GL format and differ in it (a picture with alpha and one
      // without) are sampled by different compiled code.
      for (int c = 0; c < 4; ++c) u[1] |= SwizzleCode(texture->format()->swizzle[c]) << (4 + 3 * c);
    }
    const DWORD* s = samplerStates_[unit];
    // The modes are packed as in SamplerFor, but border colour, anisotropy degree and highest
    // level are left out, and the bias counts only as zero or not.
    u[2] = (s[D3DSAMP_ADDRESSU] & 7) | (s[D3DSAMP_ADDRESSV] & 7) << 3 | (s[D3DSAMP_ADDRESSW] & 7) << 6 |
           (s[D3DSAMP_MAGFILTER] & 15) << 9 | (s[D3DSAMP_MINFILTER] & 15) << 13 |
           (s[D3DSAMP_MIPFILTER] & 15) << 17 | uint32_t{s[D3DSAMP_MIPMAPLODBIAS] != 0} << 21;
  }
}

// Called after the GL draw with the start time PrepareDraw took. Adds to the process-wide
// statistics and clears the mark, so one state is counted once.
void GlDevice::NoteNewDrawState(double start) {
  Device::DrawStateStats& stats = DrawStates();
  ++stats.count;
  const double seconds = SteadySeconds() - start;
  stats.seconds += seconds;
  newDrawStateStart_ = -1.0;
  // The environment is read at the first new state only; setting the variable later has no effect.
  static const char* const log = std::getenv("TESSAROLL_DRAW_STATE_LOG");
  if (log != nullptr && newDrawStateProgram_ != nullptr) LogNewDrawState(*newDrawStateProgram_, seconds, log);
}

void GlDevice::LogNewDrawState(const GlProgram& program, double seconds, const char* folder) const {
  // One line per new draw state on stderr: its time and what the driver compiles for it. When the variable
  // names a folder, the program's two stages go there too, named by the hash the line gives.
  const auto hash = [](const std::shared_ptr<const std::string>& text) {
    // Mixes in one byte after the other, then folds the upper half into the lower to get 32 bits.
    // A missing source gives the folded start value, the same each time.
    uint64_t h = 0xCBF29CE484222325ull;
    if (text) {
      for (const char c : *text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
  };
  const uint32_t vertexHash = hash(program.vertexSource), pixelHash = hash(program.pixelSource);
  std::string samplers;
  for (uint32_t unit = 0; unit < kD3DSamplerCount; ++unit) {
    // The mask was filled when the key was made, so drawKey_ holds words for exactly these units.
    if (!(program.sampledUnits & (1u << unit))) continue;
    const uint32_t* u = drawKey_.words + 32 + 3 * unit;
    char text[64];
    // Reads back the bits set in MakeDrawStateKey: 4 says that there are mip levels, 1 and 2 that
    // width and height are powers of two. The twelve bits from bit 9 are the three filters.
    std::snprintf(text, sizeof text, " u%u:%x/%s%s/f%x", unit, u[0], (u[1] & 4) ? "mips" : "1lv",
                  (u[1] & 3) == 3 ? "" : "/npot", (u[2] >> 9) & 0xFFF);
    samplers += text;
  }
  // A set noted ahead and drawn before its frame (DrawNotedState) says so at the end of its line.
  std::fprintf(
      stderr, "new draw state %6.1f ms: %s/%x vs %08x (%zu) ps %08x (%zu) fvf %x blend %u target %x%s%s\n",
      seconds * 1e3, !program_ ? "ff" : (program.UsesFixedFunctionVertex() ? "effect+ffvs" : "effect"),
      program.vertexVariant, vertexHash, program.vertexSource ? program.vertexSource->size() : 0, pixelHash,
      program.pixelSource ? program.pixelSource->size() : 0, drawKey_.words[1], drawKey_.words[2],
      drawKey_.words[10], samplers.c_str(), warmUp_->replaying() ? " (noted, drawn ahead)" : "");
  // Any other value of the variable gives the lines on stderr without the files.
  if (!std::filesystem::is_directory(folder)) return;
  for (const auto& [text, h, suffix] : {std::tuple{program.vertexSource, vertexHash, ".vert"},
                                        std::tuple{program.pixelSource, pixelHash, ".frag"}}) {
    char name[32];
    std::snprintf(name, sizeof name, "/%08x%s", h, suffix);
    // Opening for writing replaces a file of the same name, so a program seen again does not add
    // files. One that cannot be opened is passed over.
    if (std::FILE* f = std::fopen((std::string(folder) + name).c_str(), "w")) {
      if (text) std::fwrite(text->data(), 1, text->size(), f);
      std::fclose(f);
    }
  }
}

// --- Draw states noted ahead ------------------------------------------------------------------------------------

void GlDevice::SaveStates(StateCopy* c) const {
  // Copies the caller-visible state so that RestoreStates can bring it back after other draws.
  // Both methods must list the same members: one left out of either would leak from those draws
  // into the caller's. The draw clip and the coverage target are not part of the copy.
  std::copy(std::begin(renderStates_), std::end(renderStates_), c->renderStates);
  std::memcpy(c->stageStates, stageStates_, sizeof stageStates_);
  std::memcpy(c->samplerStates, samplerStates_, sizeof samplerStates_);
  c->world = world_;
  c->view = view_;
  c->projection = projection_;
  std::copy(std::begin(textureTransforms_), std::end(textureTransforms_), c->textureTransforms);
  c->material = material_;
  std::copy(std::begin(lights_), std::end(lights_), c->lights);
  std::copy(std::begin(lightEnabled_), std::end(lightEnabled_), c->lightEnabled);
  std::memcpy(c->clipPlanes, clipPlanes_, sizeof clipPlanes_);
  c->viewport = viewport_;
  c->scissorRect = scissorRect_;
  std::copy(std::begin(renderTargets_), std::end(renderTargets_), c->renderTargets);
  c->depthStencil = depthStencil_;
  std::copy(std::begin(textures_), std::end(textures_), c->textures);
  c->fvf = fvf_;
  c->stream = stream_;
  c->streamOffset = streamOffset_;
  c->streamStride = streamStride_;
  c->indices = indices_;
  c->program = program_;
}

void GlDevice::RestoreStates(const StateCopy& c) {
  // Writes the members directly, past the setters, which is why the marking at the end is needed.
  // The mirror gl_ is not restored, since it tells what GL holds now and not what the caller
  // wants.
  std::copy(std::begin(c.renderStates), std::end(c.renderStates), renderStates_);
  std::memcpy(stageStates_, c.stageStates, sizeof stageStates_);
  std::memcpy(samplerStates_, c.samplerStates, sizeof samplerStates_);
  world_ = c.world;
  view_ = c.view;
  projection_ = c.projection;
  std::copy(std::begin(c.textureTransforms), std::end(c.textureTransforms), textureTransforms_);
  material_ = c.material;
  std::copy(std::begin(c.lights), std::end(c.lights), lights_);
  std::copy(std::begin(c.lightEnabled), std::end(c.lightEnabled), lightEnabled_);
  std::memcpy(clipPlanes_, c.clipPlanes, sizeof clipPlanes_);
  viewport_ = c.viewport;
  scissorRect_ = c.scissorRect;
  std::copy(std::begin(c.renderTargets), std::end(c.renderTargets), renderTargets_);
  depthStencil_ = c.depthStencil;
  std::copy(std::begin(c.textures), std::end(c.textures), textures_);
  fvf_ = c.fvf;
  stream_ = c.stream;
  streamOffset_ = c.streamOffset;
  streamStride_ = c.streamStride;
  indices_ = c.indices;
  program_ = c.program;
  MarkEveryStateChanged();
  // The viewport came back as well; moving this serial makes programs take up the half pixel and
  // the viewport rectangle again.
  serials_.Bump(serials_.halfPixel);
}

// --- Draws ------------------------------------------------------------------------------------------------------

HRESULT GlDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  // Draws from the bound stream. All checks come before PrepareDraw, so a refused call changes no
  // GL state.
  GLenum mode = GL_POINTS;
  const uint32_t count = VertexCount(type, primitiveCount, &mode);
  if (!stream_ || (count == 0 && primitiveCount != 0)) return D3DERR_INVALIDCALL;
  if (count == 0) return D3D_OK;
  Vao& vao = VaoFor(fvf_);
  // A stream without a stride is taken as tightly packed.
  const uint32_t stride = streamStride_ ? streamStride_ : vao.vertexSize;
  // The last vertex needs only its own size, not a full stride. Three vertices of 24 bytes at a
  // stride of 32 end at 2 * 32 + 24 = 88. The sum is made in 64 bits so that large arguments
  // cannot wrap past the check.
  const uint64_t end = uint64_t{streamOffset_} + (uint64_t{startVertex} + count - 1) * stride + vao.vertexSize;
  if (end > stream_->store().size()) return D3DERR_INVALIDCALL;
  if (!PrepareDraw(fvf_)) return D3D_OK;
  BindVertexBuffer(vao, stream_->store().Prepare(), streamOffset_, stride);
  glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
  if (newDrawStateStart_ >= 0.0) NoteNewDrawState(newDrawStateStart_);
  return D3D_OK;
}

HRESULT GlDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                       UINT numVertices, UINT startIndex, UINT primitiveCount) {
  GLenum mode = GL_POINTS;
  const uint32_t count = VertexCount(type, primitiveCount, &mode);
  if (!stream_ || !indices_ || (count == 0 && primitiveCount != 0)) return D3DERR_INVALIDCALL;
  if (count == 0) return D3D_OK;
  Vao& vao = VaoFor(fvf_);
  const uint32_t stride = streamStride_ ? streamStride_ : vao.vertexSize;
  const uint32_t indexSize = indices_->format() == D3DFMT_INDEX32 ? 4 : 2;
  // Counted in 64 bits for the same reason as the vertex range: 6 indices from index 30 on need 36
  // * 2 = 72 bytes with 16-bit indices.
  if ((uint64_t{startIndex} + count) * indexSize > indices_->store().size()) return D3DERR_INVALIDCALL;
  // The range of vertices the caller says the indices use must lie in the buffer.
  const int64_t firstVertex = int64_t{baseVertexIndex} + minVertexIndex;
  // Signed, because the base may be negative as long as the lowest index makes up for it: base -10
  // with lowest index 10 starts at vertex 0. A vertex count of 0 is checked as 1.
  const int64_t end =
      int64_t{streamOffset_} + (firstVertex + std::max<int64_t>(numVertices, 1) - 1) * stride + vao.vertexSize;
  if (firstVertex < 0 || end > static_cast<int64_t>(stream_->store().size())) return D3DERR_INVALIDCALL;
  if (!PrepareDraw(fvf_)) return D3D_OK;
  BindVertexBuffer(vao, stream_->store().Prepare(), streamOffset_, stride);
  BindElementBuffer(vao, indices_->store().Prepare());
  // GL takes the start as a byte offset into the index buffer, so index 6 of 16 bits is 12. It
  // adds the base vertex to each index itself.
  glDrawElementsBaseVertex(mode, static_cast<GLsizei>(count), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(uintptr_t{startIndex} * indexSize), baseVertexIndex);
  if (newDrawStateStart_ >= 0.0) NoteNewDrawState(newDrawStateStart_);
  return D3D_OK;
}

HRESULT GlDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                  UINT stride) {
  GLenum mode = GL_POINTS;
  const uint32_t count = VertexCount(type, primitiveCount, &mode);
  if (!vertexData || stride == 0 || (count == 0 && primitiveCount != 0)) return D3DERR_INVALIDCALL;
  // The user-pointer draws leave no stream source behind.
  stream_ = nullptr;
  // Cleared before the draw is prepared, so the stream is gone even when the draw is skipped.
  // Later stream draws fail until a source is set again.
  streamOffset_ = streamStride_ = 0;
  if (count == 0 || !PrepareDraw(fvf_)) return D3D_OK;
  Vao& vao = VaoFor(fvf_);
  const uint64_t bytes = uint64_t{count} * stride;
  if (bytes > 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
  // Remembered before the push, since the ring may replace its buffer in it.
  const GLuint previous = ring_.buffer();
  uint32_t offset = ring_.Push(vertexData, static_cast<uint32_t>(bytes), 16);
  // GL may give a deleted buffer's name to a new one. A vertex array that still remembered the
  // name would then skip the binding it needs.
  if (ring_.TakeMoved()) ForgetBuffer(previous);
  GLuint buffer = ring_.buffer();
  GLuint temporary = 0;
  // The ring could not take the block, so it gets a buffer of its own for this one draw. The
  // storage is filled at creation and needs no later access, hence no flags.
  if (offset == 0xFFFFFFFF) {
    glCreateBuffers(1, &temporary);
    glNamedBufferStorage(temporary, static_cast<GLsizeiptr>(bytes), vertexData, 0);
    buffer = temporary;
    offset = 0;
  }
  BindVertexBuffer(vao, buffer, offset, stride);
  glDrawArrays(mode, 0, static_cast<GLsizei>(count));
  if (newDrawStateStart_ >= 0.0) NoteNewDrawState(newDrawStateStart_);
  if (temporary) {
    // The cached bindings must forget the name before it is free for reuse. Deleting right after
    // the draw is fine, as GL keeps the storage until the draw has finished.
    ForgetBuffer(temporary);
    glDeleteBuffers(1, &temporary);
  }
  return D3D_OK;
}

HRESULT GlDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                         UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                         const void* vertexData, UINT stride) {
  GLenum mode = GL_POINTS;
  const uint32_t count = VertexCount(type, primitiveCount, &mode);
  if (!vertexData || !indexData || stride == 0 || (count == 0 && primitiveCount != 0) ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32)) {
    return D3DERR_INVALIDCALL;
  }
  // Both the stream and the indices are dropped here, where the draw without indices drops the
  // stream alone.
  stream_ = nullptr;
  indices_ = nullptr;
  streamOffset_ = streamStride_ = 0;
  if (count == 0 || !PrepareDraw(fvf_)) return D3D_OK;
  Vao& vao = VaoFor(fvf_);
  const uint32_t indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  // Copies from vertex 0, including the unused ones below the lowest index, so the caller's
  // indices fit unchanged. Lowest index 10 and 4 vertices of 20 bytes take 280 bytes.
  const uint64_t vertexBytes = (uint64_t{minVertexIndex} + numVertices) * stride;
  const uint64_t indexBytes = uint64_t{count} * indexSize;
  if (vertexBytes > 0xFFFFFFFFu || indexBytes > 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
  uint32_t indexOffset = 0xFFFFFFFF;
  const GLuint previous = ring_.buffer();
  // An alignment of 4 suits 16-bit and 32-bit indices alike, and it divides the 16 of the
  // vertices, as PushPair requires.
  uint32_t vertexOffset = ring_.PushPair(vertexData, static_cast<uint32_t>(vertexBytes), 16, indexData,
                                         static_cast<uint32_t>(indexBytes), 4, &indexOffset);
  if (ring_.TakeMoved()) ForgetBuffer(previous);
  GLuint vertexBuffer = ring_.buffer(), indexBuffer = ring_.buffer();
  GLuint temporary[2] = {0, 0};
  if (vertexOffset == 0xFFFFFFFF || indexOffset == 0xFFFFFFFF) {
    glCreateBuffers(2, temporary);
    // GL refuses storage of size 0, which a vertex count of 0 with lowest index 0 would ask for.
    glNamedBufferStorage(temporary[0], static_cast<GLsizeiptr>(std::max<uint64_t>(vertexBytes, 1)), vertexData, 0);
    glNamedBufferStorage(temporary[1], static_cast<GLsizeiptr>(indexBytes), indexData, 0);
    vertexBuffer = temporary[0];
    indexBuffer = temporary[1];
    // Each temporary buffer holds one block from its start, so both offsets go back to 0.
    vertexOffset = indexOffset = 0;
  }
  BindVertexBuffer(vao, vertexBuffer, vertexOffset, stride);
  BindElementBuffer(vao, indexBuffer);
  // No base vertex is needed: the vertex binding already starts at the copied vertex 0. The last
  // argument is the indices' byte offset in the bound index buffer.
  glDrawElements(mode, static_cast<GLsizei>(count), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                 reinterpret_cast<const void*>(uintptr_t{indexOffset}));
  if (newDrawStateStart_ >= 0.0) NoteNewDrawState(newDrawStateStart_);
  // The two names were made together, so the first stands for both.
  if (temporary[0]) {
    ForgetBuffer(temporary[0]);
    ForgetBuffer(temporary[1]);
    glDeleteBuffers(2, temporary);
  }
  return D3D_OK;
}

}  // namespace platform::gl
