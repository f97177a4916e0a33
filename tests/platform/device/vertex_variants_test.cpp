// The device's vertex stage comes in variants (pre-transformed or transformed, lit or not, coordinates from the
// vertex or generated): every pair of paths drawn side by side in one frame, through a viewport that is a part
// of the target, each with the pixels its own states give, whichever drew before it.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/device/device_fixture.h"
#include "platform/math/d3dx_math.h"

namespace {

using platform::ComPtr;
using platform::ShaderProgram;
using platform::Texture;
using platform::testing::DeviceTest;
using platform::testing::Hex;

constexpr D3DCOLOR kBackground = 0xFF202020;

// Where a path draws: target pixels [x0, x1) x [y0, y1), inside the viewport.
struct Slot {
  int x0, y0, x1, y1;
};

// The viewport: a letterboxed part of the 64 x 48 target.
constexpr D3DVIEWPORT9 kViewport = {8, 4, 48, 40, 0.f, 1.f};

enum class Path {
  kPreTransformed,        // XYZRHW vertices, coordinates selecting the green column
  kTransformed,           // XYZ vertices, the red column
  kLit,                   // XYZ with normals, one yellow light straight onto the face, the white column
  kGenerated,             // XYZ, stage 0 reading camera-space positions through its matrix: the blue column
  kClipped,               // XYZ, the red column, a clip plane keeping the slot's right half
  kSecondSet,             // XYZ with two coordinate sets, stage 0 reading the second: the white column
  kEffectPreTransformed,  // a pixel stage of the caller's behind the device's vertex stage, the white column
  kEffectTransformed,     // the same program drawing XYZ vertices
};

// The caller's tint of the program: magenta in the left slot, cyan in the right, so that a value the program
// took in an earlier frame shows.
constexpr D3DCOLOR kTint[2] = {0xFFFF00FF, 0xFF00FFFF};

struct Row {
  Path path;
  const char* name;
  D3DCOLOR first, last;  // at the slot's first and last pixel; 0 for the slot's tint
};

class VertexVariantsTest : public DeviceTest {
 protected:
  // Four point-sampled columns: red, green, blue, white.
  void SetUpStages() {
    columns_ = MakeTexture(4, 1, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    device().SetTexture(0, columns_.Get());
    device().SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device().SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device().SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    std::string errors;
    effect_ = device().CreateShaderProgram("", R"(#version 450 core
layout(location = 0) in vec4 diffuse;
layout(location = 2) in vec2 uv;
layout(location = 0) out vec4 color;
uniform sampler2D picture;
uniform vec4 tint;
void main() { color = texture(picture, uv) * diffuse * tint; }
)",
                                           &errors);
    ASSERT_TRUE(effect_) << errors;
    glProgramUniform1i(effect_->Handle(), effect_->UniformLocation("picture"), 0);
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    // Viewport units: x 0..48, y 0..40 from the top.
    D3DXMatrixOrthoOffCenterLH(&projection, 0.f, static_cast<float>(kViewport.Width),
                               static_cast<float>(kViewport.Height), 0.f, 0.f, 1.f);
    device().SetTransform(D3DTS_WORLD, &identity);
    device().SetTransform(D3DTS_VIEW, &identity);
    device().SetTransform(D3DTS_PROJECTION, &projection);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 0, 1};
    light.Direction = {0, 0, 1};
    device().SetLight(0, &light);
    device().LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    device().SetMaterial(&material);
    device().SetRenderState(D3DRS_AMBIENT, 0);
    device().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Camera-space x / 192 + 0.5 picks the blue column anywhere in the viewport.
    D3DXMATRIX generated;
    D3DXMatrixScaling(&generated, 1.f / 192.f, 1.f, 1.f);
    generated._41 = 0.5f;
    device().SetTransform(D3DTS_TEXTURE0, &generated);
    const float keepRight[4] = {1.f, 0.f, 0.f, 0.f};  // set per slot in Draw
    device().SetClipPlane(0, keepRight);
  }

  // Draws `path` over `slot` with every state it depends on set here.
  void Draw(Path path, const Slot& slot, int side) {
    const bool preTransformed = path == Path::kPreTransformed || path == Path::kEffectPreTransformed;
    const bool effect = path == Path::kEffectPreTransformed || path == Path::kEffectTransformed;
    const bool lit = path == Path::kLit;
    float column = 0.f;  // the texture column the vertices' coordinates select
    if (path == Path::kPreTransformed) column = 1.f;
    if (lit || effect || path == Path::kSecondSet) column = 3.f;
    device().SetRenderState(D3DRS_LIGHTING, lit ? TRUE : FALSE);
    device().SetTextureStageState(0, D3DTSS_TEXCOORDINDEX,
                                  path == Path::kGenerated   ? D3DTSS_TCI_CAMERASPACEPOSITION
                                  : path == Path::kSecondSet ? 1
                                                             : 0);
    device().SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS,
                                  path == Path::kGenerated ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE);
    if (path == Path::kClipped) {
      // Keeps viewport x >= the slot's middle.
      const float keepRight[4] = {1.f, 0.f, 0.f, -static_cast<float>((slot.x0 + slot.x1) / 2 - kViewport.X)};
      device().SetClipPlane(0, keepRight);
    }
    device().SetRenderState(D3DRS_CLIPPLANEENABLE, path == Path::kClipped ? D3DCLIPPLANE0 : 0);
    if (effect) {
      glProgramUniform4f(effect_->Handle(), effect_->UniformLocation("tint"), side == 0 ? 1.f : 0.f,
                         side == 0 ? 0.f : 1.f, 1.f, 1.f);
    }
    device().SetShaderProgram(effect ? effect_.get() : nullptr);
    // Pixel centres sit on integers: edges half a pixel out cover exactly [x0, x1) x [y0, y1). Transformed
    // vertices are in viewport units.
    const float offsetX = preTransformed ? 0.f : static_cast<float>(kViewport.X);
    const float offsetY = preTransformed ? 0.f : static_cast<float>(kViewport.Y);
    const float xs[2] = {slot.x0 - 0.5f - offsetX, slot.x1 - 0.5f - offsetX};
    const float ys[2] = {slot.y0 - 0.5f - offsetY, slot.y1 - 0.5f - offsetY};
    const float u = (column + 0.5f) / 4.f;
    std::vector<float> vertices;
    for (int corner = 0; corner < 4; ++corner) {
      vertices.insert(vertices.end(), {xs[corner & 1], ys[corner >> 1], 0.5f});
      if (preTransformed) vertices.push_back(1.f);
      if (lit) vertices.insert(vertices.end(), {0.f, 0.f, -1.f});
      float white;
      const DWORD bits = 0xFFFFFFFF;
      std::memcpy(&white, &bits, sizeof white);
      // With two sets, the first selects the red column.
      if (path == Path::kSecondSet) vertices.insert(vertices.end(), {white, 0.125f, 0.5f, u, 0.5f});
      if (path != Path::kSecondSet) vertices.insert(vertices.end(), {white, u, 0.5f});
    }
    const DWORD fvf = (preTransformed ? D3DFVF_XYZRHW : D3DFVF_XYZ) | (lit ? D3DFVF_NORMAL : 0) | D3DFVF_DIFFUSE |
                      (path == Path::kSecondSet ? D3DFVF_TEX2 : D3DFVF_TEX1);
    device().SetFVF(fvf);
    ASSERT_EQ(device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(),
                                       static_cast<UINT>(vertices.size() / 4 * sizeof(float))),
              D3D_OK);
  }

  ComPtr<Texture> columns_;
  std::unique_ptr<ShaderProgram> effect_;
};

TEST_F(VertexVariantsTest, EachPathDrawsItsOwnPixelsBesideEveryOther) {
  SetUpStages();
  const Row rows[] = {
      {Path::kPreTransformed, "pre-transformed", 0xFF00FF00, 0xFF00FF00},
      {Path::kTransformed, "transformed", 0xFFFF0000, 0xFFFF0000},
      {Path::kLit, "lit", 0xFFFFFF00, 0xFFFFFF00},
      {Path::kGenerated, "generated coordinates", 0xFF0000FF, 0xFF0000FF},
      {Path::kClipped, "clipped", kBackground, 0xFFFF0000},
      {Path::kSecondSet, "second coordinate set", 0xFFFFFFFF, 0xFFFFFFFF},
      {Path::kEffectPreTransformed, "program, pre-transformed", 0, 0},
      {Path::kEffectTransformed, "program, transformed", 0, 0},
  };
  const Slot slots[2] = {{12, 10, 30, 38}, {34, 10, 52, 38}};
  for (const Row& left : rows) {
    for (const Row& right : rows) {
      if (&left == &right) continue;
      SCOPED_TRACE(std::string(left.name) + " | " + right.name);
      device().SetViewport(&kViewport);
      ASSERT_EQ(device().Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.f, 0), D3D_OK);
      Draw(left.path, slots[0], 0);
      Draw(right.path, slots[1], 1);
      device().SetShaderProgram(nullptr);
      const platform::testing::Image image = Read();
      for (int side = 0; side < 2; ++side) {
        const Row& row = side == 0 ? left : right;
        const Slot& s = slots[side];
        EXPECT_EQ(Hex(image.at(s.x0, s.y0)), Hex(row.first ? row.first : kTint[side])) << row.name;
        EXPECT_EQ(Hex(image.at(s.x1 - 1, s.y1 - 1)), Hex(row.last ? row.last : kTint[side])) << row.name;
        EXPECT_EQ(Hex(image.at(s.x0 - 1, s.y0)), Hex(kBackground)) << row.name;
        EXPECT_EQ(Hex(image.at(s.x1, s.y1 - 1)), Hex(kBackground)) << row.name;
        EXPECT_EQ(Hex(image.at(s.x1 - 1, s.y0 - 1)), Hex(kBackground)) << row.name;
        EXPECT_EQ(Hex(image.at(s.x0, s.y1)), Hex(kBackground)) << row.name;
      }
    }
  }
}

}  // namespace
