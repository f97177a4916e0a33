// Vertex and index buffers (locks, pools, bounds) and the shader-program hook the effect runtime uses.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/device/device_fixture.h"

namespace platform::testing {
namespace {

class BuffersTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    UseDiffuseColour();
    device().SetFVF(kScreenFvf);
  }
  // Two quads side by side: pixels [0,4) and [4,8) of rows [0,4), as 8 vertices.
  static void WriteQuads(ScreenVertex* v, D3DCOLOR left, D3DCOLOR right) {
    for (int q = 0; q < 2; ++q) {
      const float x0 = q * 4.f - 0.5f, x1 = x0 + 4.f;
      const D3DCOLOR c = q == 0 ? left : right;
      v[q * 4 + 0] = {x0, -0.5f, 0.f, 1.f, c, 0, 0};
      v[q * 4 + 1] = {x1, -0.5f, 0.f, 1.f, c, 0, 0};
      v[q * 4 + 2] = {x0, 3.5f, 0.f, 1.f, c, 0, 0};
      v[q * 4 + 3] = {x1, 3.5f, 0.f, 1.f, c, 0, 0};
    }
  }
  ComPtr<VertexBuffer> MakeQuads(D3DPOOL pool, DWORD usage) {
    ComPtr<VertexBuffer> buffer;
    EXPECT_EQ(device().CreateVertexBuffer(8 * sizeof(ScreenVertex), usage, kScreenFvf, pool, &buffer, nullptr),
              D3D_OK);
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &data, pool == D3DPOOL_DEFAULT ? D3DLOCK_DISCARD : 0), D3D_OK);
    WriteQuads(static_cast<ScreenVertex*>(data), 0xFFFF0000, 0xFF00FF00);
    buffer->Unlock();
    return buffer;
  }
  ComPtr<IndexBuffer> MakeIndices() {
    ComPtr<IndexBuffer> buffer;
    EXPECT_EQ(
        device().CreateIndexBuffer(12 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer, nullptr),
        D3D_OK);
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    std::memcpy(data, indices, sizeof indices);
    buffer->Unlock();
    return buffer;
  }
};

TEST_F(BuffersTest, IndexedQuadsFromStartIndex) {
  const ComPtr<VertexBuffer> vertices = MakeQuads(D3DPOOL_MANAGED, D3DUSAGE_WRITEONLY);
  const ComPtr<IndexBuffer> indices = MakeIndices();
  device().SetStreamSource(0, vertices, 0, sizeof(ScreenVertex));
  device().SetIndices(indices);
  ClearTo(0xFF000000);
  // Only the second quad: indices from 6 on.
  ASSERT_EQ(device().DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 6, 2), D3D_OK);
  Image image = Read();
  EXPECT_EQ(image.at(1, 1), 0xFF000000u);
  EXPECT_EQ(image.at(5, 1), 0xFF00FF00u);
  // The same quad by a base vertex of 4 on the first quad's indices.
  ClearTo(0xFF000000);
  ASSERT_EQ(device().DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
  image = Read();
  EXPECT_EQ(image.at(1, 1), 0xFF000000u);
  EXPECT_EQ(image.at(5, 1), 0xFF00FF00u);
}

TEST_F(BuffersTest, ManagedLockReadsBackWhatWasWritten) {
  // Read-modify-write of a write-only managed buffer, as the screen quads rewrite their alpha bytes.
  const ComPtr<VertexBuffer> vertices = MakeQuads(D3DPOOL_MANAGED, D3DUSAGE_WRITEONLY);
  device().SetStreamSource(0, vertices, 0, sizeof(ScreenVertex));
  ClearTo(0xFF000000);
  device().DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  void* data = nullptr;
  ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
  auto* v = static_cast<ScreenVertex*>(data);
  EXPECT_EQ(v[0].color, 0xFFFF0000u);
  for (int i = 0; i < 4; ++i) v[i].color = (v[i].color & 0x00FFFFFF) | 0x40000000;
  vertices->Unlock();
  device().SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device().SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device().SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device().SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device().SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  ClearTo(0xFF000000);
  device().DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  EXPECT_TRUE(ColorNear(Read().at(1, 1), 0xCF400000, 1));  // a quarter of red over black
}

TEST_F(BuffersTest, DefaultPoolBufferWithDiscard) {
  const ComPtr<VertexBuffer> vertices = MakeQuads(D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
  device().SetStreamSource(0, vertices, 0, sizeof(ScreenVertex));
  ClearTo(0xFF000000);
  ASSERT_EQ(device().DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
  EXPECT_EQ(Read().at(5, 1), 0xFF00FF00u);
  void* data = nullptr;
  ASSERT_EQ(vertices->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
  void* again = nullptr;
  EXPECT_EQ(vertices->Lock(0, 0, &again, 0), D3DERR_INVALIDCALL);  // one mapping at a time
  WriteQuads(static_cast<ScreenVertex*>(data), 0xFF0000FF, 0xFFFFFFFF);
  vertices->Unlock();
  ASSERT_EQ(device().DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
  EXPECT_EQ(Read().at(5, 1), 0xFFFFFFFFu);
}

// Every kind of lock of a default-pool buffer maps it: written vertices are drawn, and a buffer that is not
// write-only reads back what was written, whatever the flags say about overwriting.
TEST_F(BuffersTest, DefaultPoolLocksOfEveryKind) {
  const struct {
    DWORD usage;
    DWORD flags;
  } cases[] = {
      {D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0},
      {D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DLOCK_DISCARD},
      {D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DLOCK_NOOVERWRITE},
      {D3DUSAGE_DYNAMIC, 0},
      {D3DUSAGE_DYNAMIC, D3DLOCK_DISCARD},
      {D3DUSAGE_DYNAMIC, D3DLOCK_NOOVERWRITE},
      {D3DUSAGE_DYNAMIC, D3DLOCK_READONLY},
      {0, D3DLOCK_NOOVERWRITE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "usage " << c.usage << ", flags " << c.flags);
    const ComPtr<VertexBuffer> vertices = MakeQuads(D3DPOOL_DEFAULT, c.usage);
    device().SetStreamSource(0, vertices, 0, sizeof(ScreenVertex));
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, c.flags), D3D_OK);
    auto* v = static_cast<ScreenVertex*>(data);
    if (c.flags & D3DLOCK_READONLY) {
      EXPECT_EQ(v[4].color, 0xFF00FF00u);
    } else {
      if (!(c.usage & D3DUSAGE_WRITEONLY) && !(c.flags & D3DLOCK_DISCARD)) {
        EXPECT_EQ(v[4].color, 0xFF00FF00u);
      }
      WriteQuads(v, 0xFF0000FF, 0xFFFFFFFF);
    }
    ASSERT_EQ(vertices->Unlock(), D3D_OK);
    ClearTo(0xFF000000);
    ASSERT_EQ(device().DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    EXPECT_EQ(Read().at(5, 1), c.flags & D3DLOCK_READONLY ? 0xFF00FF00u : 0xFFFFFFFFu);
  }
}

TEST_F(BuffersTest, OutOfRangeRequestsAreRefused) {
  const ComPtr<VertexBuffer> vertices = MakeQuads(D3DPOOL_MANAGED, 0);
  const ComPtr<IndexBuffer> indices = MakeIndices();
  void* data = nullptr;
  EXPECT_EQ(vertices->Lock(8 * sizeof(ScreenVertex) - 4, 8, &data, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(data, nullptr);
  device().SetStreamSource(0, vertices, 0, sizeof(ScreenVertex));
  device().SetIndices(indices);
  EXPECT_EQ(device().DrawPrimitive(D3DPT_TRIANGLESTRIP, 6, 2), D3DERR_INVALIDCALL);  // vertices 6..9 of 8
  EXPECT_EQ(device().DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 6, 3), D3DERR_INVALIDCALL);  // 15 of 12
  EXPECT_EQ(device().DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 6, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // 6..9 of 8
  device().SetStreamSource(0, nullptr, 0, 0);
  EXPECT_EQ(device().DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
}

TEST_F(BuffersTest, UserPointerDrawsClearTheStream) {
  const ComPtr<VertexBuffer> vertices = MakeQuads(D3DPOOL_MANAGED, 0);
  device().SetStreamSource(0, vertices, 0, sizeof(ScreenVertex));
  ScreenVertex quad[8];
  WriteQuads(quad, 0xFF0000FF, 0xFF0000FF);
  const uint16_t indices[6] = {4, 5, 6, 6, 5, 7};
  ClearTo(0xFF000000);
  ASSERT_EQ(device().DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 8, 2, indices, D3DFMT_INDEX16, quad,
                                            sizeof(ScreenVertex)),
            D3D_OK);
  EXPECT_EQ(Read().at(5, 1), 0xFF0000FFu);
  VertexBuffer* stream = nullptr;
  UINT offset = 1, stride = 1;
  device().GetStreamSource(0, &stream, &offset, &stride);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(stride, 0u);
}

TEST_F(BuffersTest, ManyUserPointerDrawsWrapTheStream) {
  // Enough draws to go round the streaming memory several times; each must still draw its own colour.
  ScreenVertex quad[8];
  for (int i = 0; i < 20000; ++i) {
    WriteQuads(quad, 0xFF000000 | static_cast<D3DCOLOR>(i & 0xFF), 0xFF000000);
    device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  }
  EXPECT_EQ(Read().at(1, 1), 0xFF000000u | (19999 & 0xFF));
}

TEST_F(BuffersTest, IndexedUserPointerDrawsAcrossTheStreamSegments) {
  // Each draw streams ~19 KB of vertices and its indices; over 3072 draws the pairs cross every segment border of
  // the streaming memory and go round it several times. Every draw fills its own pixel with its own colour.
  constexpr UINT kVertices = 700;
  std::vector<ScreenVertex> vertices(kVertices, ScreenVertex{-8.f, -8.f, 0.f, 1.f, 0, 0, 0});
  const auto colourOf = [](uint32_t i) { return 0xFF000000u | ((i * 2654435761u) & 0x00FFFFFFu); };
  for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
    const float x = static_cast<float>(i % kWidth) - 0.5f, y = static_cast<float>(i / kWidth) - 0.5f;
    const D3DCOLOR c = colourOf(i);
    vertices[kVertices - 4] = {x, y, 0.f, 1.f, c, 0, 0};
    vertices[kVertices - 3] = {x + 1.f, y, 0.f, 1.f, c, 0, 0};
    vertices[kVertices - 2] = {x, y + 1.f, 0.f, 1.f, c, 0, 0};
    vertices[kVertices - 1] = {x + 1.f, y + 1.f, 0.f, 1.f, c, 0, 0};
    const uint16_t indices[6] = {696, 697, 698, 698, 697, 699};
    ASSERT_EQ(device().DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, kVertices, 2, indices, D3DFMT_INDEX16,
                                              vertices.data(), sizeof(ScreenVertex)),
              D3D_OK);
  }
  const auto pixels = Read();
  for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
    ASSERT_EQ(pixels.at(i % kWidth, i / kWidth), colourOf(i)) << "draw " << i;
  }
}

TEST_F(BuffersTest, UserPointerDrawsOfGrowingSizes) {
  // The streaming memory starts small and moves to larger buffers as draws need them; past its largest size a draw
  // takes memory of its own. Each draw after a move starts where the new buffer starts, with the stride of the
  // draw before it. The last quad of each draw colours the pixel; every vertex before it lies off the target.
  struct Case {
    uint32_t vertices;
    D3DCOLOR colour;
  };
  const Case cases[] = {{4, 0xFF102030},     {12000, 0xFF405060},  {60000, 0xFF708090},
                        {40000, 0xFFA0B0C0}, {400000, 0xFFC0D0E0}, {4, 0xFF0F1F2F}};
  for (const Case& c : cases) {
    std::vector<ScreenVertex> vertices(c.vertices, ScreenVertex{-8.f, -8.f, 0.f, 1.f, 0, 0, 0});
    for (uint32_t k = 0; k < 4; ++k) {
      vertices[c.vertices - 4 + k] = {k % 2 ? 2.5f : 0.5f, k / 2 ? 2.5f : 0.5f, 0.f, 1.f, c.colour, 0, 0};
    }
    ClearTo(0xFF000000);
    ASSERT_EQ(device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, c.vertices - 2, vertices.data(), sizeof(ScreenVertex)),
              D3D_OK);
    EXPECT_EQ(Read().at(1, 1), c.colour) << c.vertices << " vertices";
  }
}

class ProgramTest : public DeviceTest {
 protected:
  // The effect runtime's side: uniforms set on the program object directly.
  static void ProgramUniform2f(ShaderProgram* program, const char* name, float x, float y) {
    glProgramUniform2f(program->Handle(), program->UniformLocation(name), x, y);
  }
  static void SetEffectUniforms(ShaderProgram* program) {
    glProgramUniform1i(program->Handle(), program->UniformLocation("picture"), 1);
    glProgramUniform4f(program->Handle(), program->UniformLocation("tint"), 1.f, 0.5f, 0.f, 1.f);
  }
};

TEST_F(ProgramTest, PixelStageWithFixedFunctionVertices) {
  // A pixel stage alone runs behind the device's vertex stage: pre-transformed positions, diffuse colour at
  // location 0, texture coordinates at 2; sampler units bind through SetTexture.
  std::string errors;
  auto program = device().CreateShaderProgram("", R"(#version 450 core
layout(location = 0) in vec4 diffuse;
layout(location = 2) in vec4 uv;
layout(location = 0) out vec4 color;
uniform sampler2D picture;
uniform vec4 tint;
void main() { color = texture(picture, uv.xy) * diffuse * tint; }
)",
                                              &errors);
  ASSERT_TRUE(program) << errors;
  EXPECT_TRUE(program->UsesFixedFunctionVertex());
  SetEffectUniforms(program.get());
  const ComPtr<Texture> texture = MakeTexture(1, 1, {0xFFFFFFFF});
  device().SetTexture(1, texture);
  device().SetShaderProgram(program.get());
  ClearTo(0xFF000000);
  DrawScreenQuad(2, 2, 6, 6, 0xFF808080);
  const Image image = Read();
  EXPECT_TRUE(ColorNear(image.at(3, 3), 0xFF804000, 1));
  EXPECT_EQ(image.at(1, 1), 0xFF000000u);
  EXPECT_EQ(image.at(6, 6), 0xFF000000u);
  // An unbound sampler reads opaque black.
  device().SetTexture(1, nullptr);
  DrawScreenQuad(2, 2, 6, 6, 0xFFFFFFFF);
  EXPECT_EQ(Read().at(3, 3), 0xFF000000u);
  // The alpha test applies to programs too.
  device().SetTexture(1, texture);
  device().SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device().SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  device().SetRenderState(D3DRS_ALPHAREF, 0x80);
  ClearTo(0xFF000000);
  DrawScreenQuad(2, 2, 6, 6, 0x80FFFFFF);
  EXPECT_EQ(Read().at(3, 3), 0xFF000000u);
  device().SetShaderProgram(nullptr);
}

TEST_F(ProgramTest, VertexStageWithHalfPixelRule) {
  // A full vertex stage: row-vector transform from ts_WorldViewProj-style uniform set by the caller, ending with
  // the half-pixel line. A quad from -0.5 to 3.5 in pixels covers pixels 0..3.
  std::string errors;
  auto program = device().CreateShaderProgram(R"(#version 450 core
layout(location = 0) in vec3 position;
uniform vec2 ts_HalfPixel;
uniform vec2 targetSize;
void main() {
  gl_Position = vec4(position.x / targetSize.x * 2.0 - 1.0, 1.0 - position.y / targetSize.y * 2.0, 0.0, 1.0);
  gl_Position.xy += ts_HalfPixel * gl_Position.w;
}
)",
                                              R"(#version 450 core
layout(location = 0) out vec4 color;
void main() { color = vec4(0.0, 1.0, 0.0, 1.0); }
)",
                                              &errors);
  ASSERT_TRUE(program) << errors;
  EXPECT_FALSE(program->UsesFixedFunctionVertex());
  ProgramUniform2f(program.get(), "targetSize", kWidth, kHeight);
  device().SetShaderProgram(program.get());
  const WorldVertex quad[4] = {
      {-0.5f, -0.5f, 0, 0, 0, 0}, {3.5f, -0.5f, 0, 0, 0, 0}, {-0.5f, 3.5f, 0, 0, 0, 0}, {3.5f, 3.5f, 0, 0, 0, 0}};
  device().SetFVF(kWorldFvf);
  ClearTo(0xFF000000);
  ASSERT_EQ(device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(WorldVertex)), D3D_OK);
  const Image image = Read();
  EXPECT_EQ(image.at(0, 0), 0xFF00FF00u);
  EXPECT_EQ(image.at(3, 3), 0xFF00FF00u);
  EXPECT_EQ(image.at(4, 3), 0xFF000000u);
  EXPECT_EQ(image.at(3, 4), 0xFF000000u);
  device().SetShaderProgram(nullptr);
}

TEST_F(ProgramTest, PixelInputsOfFewerComponentsLink) {
  // Pixel stages read texture coordinates as vec2 and fog as float; the device's vertex stage declares its
  // outputs to match. The quad's u runs 0..1 over 4 pixels: pixel 1 reads u = 0.375.
  std::string errors;
  auto program = device().CreateShaderProgram("", R"(#version 450 core
layout(location = 2) in vec2 uv;
layout(location = 0) in vec4 diffuse;
layout(location = 10) in float fog;
layout(location = 0) out vec4 color;
void main() { color = vec4(uv.x, diffuse.g, fog, 1.0); }
)",
                                              &errors);
  ASSERT_TRUE(program) << errors;
  device().SetShaderProgram(program.get());
  ClearTo(0);
  DrawScreenQuad(0, 0, 4, 4, 0xFF008000);
  EXPECT_TRUE(ColorNear(Read().at(1, 1), 0xFF6080FF, 1));
  device().SetShaderProgram(nullptr);
}

TEST_F(ProgramTest, CompileErrorsAreReported) {
  std::string errors;
  EXPECT_FALSE(device().CreateShaderProgram("", "#version 450 core\nvoid main() { undefined(); }", &errors));
  EXPECT_NE(errors.find("pixel stage"), std::string::npos) << errors;
}

}  // namespace
}  // namespace platform::testing
