/*
 * Draws falling glyphs with the slide picture, or over black with the picture's brightness setting
 * their opacity. PreparePart turns the stored parameters into grid settings and builds the grid,
 * the vertex chunks and the brightness map; camera changes rebuild them, which starts the rain
 * afresh. The chunks are sized from the grid, so the grid has to be built first. In a frame that
 * reaches its targets, Render steps the simulation and refills the chunks, and the glyphs are
 * drawn there or later in DrawBorders, which does no stepping of its own.
 */
#include "lights/matrix_code_light.h"

#include <algorithm>
#include <cstring>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/loaded_image.h"
#include "document/pictures_ahead.h"
#include "lights/light_common.h"
#include "render/buffer_lock.h"
#include "render/d3d_helpers.h"
#include "render/device_values.h"
#include "render/empty_draws.h"
#include "render/render_context.h"
#include "render/vertex_formats.h"

// Gives each quad its indices and its texture corners, in the order bottom left, top left, bottom
// right, top right. The result reports on the indices alone: vertices that cannot be locked or
// have another stride are left unfilled.
HRESULT BuildSpriteQuads(MeshChunk& chunk, int n) {
  const HRESULT hr = chunk.BuildQuadIndices(n);
  if (FAILED(hr) || n < 1) return hr;
  VertexLock locked(chunk);
  if (!locked || locked.Layout().stride != sizeof(ParticleVertex24)) return hr;
  static constexpr float kUv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  const int count = locked.Count(4 * n);
  for (int i = 0; i < count; ++i) {
    *locked.As<ParticleVertex24>(i) = ParticleVertex24{0, 0, 0, 0, kUv[i % 4][0], kUv[i % 4][1]};
  }
  return hr;
}

DS_MatrixCodeLight::DS_MatrixCodeLight() = default;

// The order of the reads is the layout of the record, so they cannot be rearranged. A record below
// version 2 has no glyph image and one below 3 no glyphsInFront; those members then keep the
// values they had.
void DS_MatrixCodeLight::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(cellSize.value);
  archive.stream->ReadUInt(density.value);
  archive.stream->ReadUInt(glitchCount.value);
  archive.stream->ReadInt(flicker.value);
  archive.stream->ReadInt(backgroundMode.value);
  archive.stream->ReadInt(startMode.value);
  archive.stream->ReadULong(glyphColour.value);
  archive.stream->ReadULong(highlightColour.value);
  ReadAndNotify(archive, transparency);
  if (version >= 2) ReadImageFileLink(archive, glyphImage);
  if (version >= 3) archive.stream->ReadInt(glyphsInFront.value);
  ReadLightBaseRecord(archive, *this);
}

bool DS_MatrixCodeLight::AppendScreenRect(ScreenRectList& list) {
  return AppendViewportRect(list);
}

// Rebuilds a chunk's buffers for n quads. The index buffer and counts are cleared first and the
// counts set last, so a buffer that cannot be created leaves the chunk with no primitives to draw.
HRESULT BuildSpriteQuads(DS_MeshPart& part, int n) {
  part.ib.Reset();
  part.indexLock = nullptr;
  part.indexedPrimCount = 0;
  part.primType = D3DPT_TRIANGLELIST;
  part.primCount = 0;
  // Indices are 16-bit and the highest is 4 * n - 1, so the chunk limit must not exceed 16,384
  // quads.
  if (n < 0 || n > DS_MatrixCodeLight::kQuadsPerChunk) return D3DERR_INVALIDCALL;
  if (n == 0) {
    part.vb.Reset();
    part.vertexCount = 0;
    return S_OK;
  }
  HRESULT hr = part.Create(4 * n);
  IDirect3DDevice9* device = CurrentDevice();
  if (FAILED(hr) || device == nullptr) return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
  hr = device->CreateIndexBuffer(static_cast<UINT>(6 * n * sizeof(uint16_t)), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                 D3DPOOL_MANAGED, &part.ib, nullptr);
  if (FAILED(hr)) {
    part.ib.Reset();
    return hr;
  }
  {
    IndexLock indices(part.ib.Get(), part.indexLock);
    if (indices && indices.Indices() != nullptr && indices.Count() >= static_cast<uint32_t>(6 * n)) {
      uint16_t* out = indices.Indices();
      for (int i = 0; i < n; ++i) {
        const auto base = static_cast<uint16_t>(4 * i);
        // Two triangles share the edge between corners 1 and 2: quad 1 gets 4, 5, 6 and 6, 5, 7.
        const uint16_t pattern[6] = {base,
                                     uint16_t(base + 1),
                                     uint16_t(base + 2),
                                     uint16_t(base + 2),
                                     uint16_t(base + 1),
                                     uint16_t(base + 3)};
        std::memcpy(out + 6 * i, pattern, sizeof pattern);
      }
    }
  }
  VertexLock locked(part);
  if (locked && locked.Layout().stride == sizeof(ParticleVertex24)) {
    static constexpr float kUv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    const int count = locked.Count(4 * n);
    for (int i = 0; i < count; ++i) {
      *locked.As<ParticleVertex24>(i) = ParticleVertex24{0, 0, 0, 0, kUv[i % 4][0], kUv[i % 4][1]};
    }
  }
  part.indexedPrimCount = 2 * n;
  part.primCount = 2 * n;
  return S_OK;
}

void DS_MatrixCodeLight::NotePictures() const {
  NoteLinkTexturesAhead(glyphImage);
}

// Part 0 is the plain picture, part 1 the glyphs; other numbers are refused. The glyph count
// follows from the strip's proportions: 32 wide and 1024 high gives 34.
bool DS_MatrixCodeLight::PreparePart(int part) {
  if (part == 0) return DS_2D_Light::PreparePart(0);
  if (part != 1) return false;
  DS_2D_Light::UpdateView(QuadCorners{});
  TextureInfo glyphs;
  if (DS_DocResManager* document = CurrentDocument())
    glyphs = GetTextureWithSize(document->GetLinkTextures(
        glyphImage, DS_ImageFileLink(kCommonResModule, kGlyphImageId), u"DS_MatrixCodeLight"));
  // A strip that could not be loaded has no width: one glyph, drawn untextured.
  const int glyphCount = glyphs.width > 0 ? static_cast<int>(glyphs.height / glyphs.width) + 2 : 1;
  for (DS_MeshPart& chunk : chunks) chunk.texture = platform::ComPtr<IDirect3DBaseTexture9>(glyphs.texture.Get());
  // The unsigned parameters are limited before the casts, so that a huge stored value cannot turn
  // into a negative int.
  settings.cellSize = std::max(static_cast<int>(std::min(cellSize.value, 1u << 20)), 1);
  settings.density = static_cast<int>(std::clamp(density.value, 1u, 100u));
  settings.glitchCount = static_cast<int>(std::min(glitchCount.value, 1u << 30));
  settings.flicker = flicker.value;
  settings.startMode = startMode.value;
  settings.glyphCount = glyphCount;
  RebuildGrid();
  RebuildBuffers();
  BuildLuminanceMap();
  return true;
}

// The base call comes first because the grid takes its size from the current scene fit.
void DS_MatrixCodeLight::ApplyCamera(int newFitMode) {
  DS_2D_Light::ApplyCamera(newFitMode);
  RebuildGrid();
  RebuildBuffers();
}

void DS_MatrixCodeLight::UpdateCamera() {
  DS_2D_Light::UpdateCamera();
  BuildLuminanceMap();
  RebuildGrid();
  RebuildBuffers();
}

void DS_MatrixCodeLight::OnResetDevice() {
  DS_2D_Light::OnResetDevice();
  if (IDirect3DDevice9* device = CurrentDevice()) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  }
}

void DS_MatrixCodeLight::SetAlphaBlend(TexturedDrawRecord& quad) {
  DS_2D_Light::SetAlphaBlend(quad);
  // Set after the base call so that the alpha in the vertex colours counts, whatever that call
  // chose.
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}

// The cursor holds a plain pointer into the grid, so it must be remade whenever the grid is
// replaced. Glitching cells are marked at once, since Spawn reshuffles them in only about one step
// in 500.
void DS_MatrixCodeLight::RebuildGrid() {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  grid = std::make_unique<MatrixGrid>(settings, static_cast<int>(std::min(fit.imageWidth, 1u << 20)),
                                      static_cast<int>(std::min(fit.imageHeight, 1u << 20)));
  grid->ShuffleGlitches();
  cursor = MatrixGridCursor(grid.get());
}

void DS_MatrixCodeLight::RebuildBuffers() {
  // The grid's own cell count: columns and rows as the grid was built.
  quadCount = grid ? grid->columns * grid->rows : 0;
  // When quadCount is an exact multiple of kQuadsPerChunk, the last chunk gets n = 0 and stays
  // empty; n is never negative here.
  const size_t count = static_cast<size_t>(quadCount / kQuadsPerChunk + 1);
  // Surplus chunks let go of their buffers and texture; new ones take the first chunk's texture.
  chunks.resize(count);
  for (size_t i = 0; i < chunks.size(); ++i) {
    const int n = std::min(quadCount - kQuadsPerChunk * static_cast<int>(i), kQuadsPerChunk);
    BuildSpriteQuads(chunks[i], n);
    if (i > 0) chunks[i].texture = chunks[0].texture;
  }
}

void DS_MatrixCodeLight::BuildLuminanceMap() {
  if (backgroundMode.value == 0) {
    luminance.clear();
    luminance.shrink_to_fit();
    return;
  }
  if (backgroundMode.value != 1) return;
  // Zeroed before the copy is tried: if that fails, the map still has its full size, and Step
  // gives plain and fading glyphs an alpha of 0 while bright ones stay visible.
  luminance.assign(256 * 256, 0.0f);
  // A 32-bit copy: every texel read is a whole texel.
  TextureRef copy = CopyTextureScaled(imageInfo.texture.Get(), 256, 256, D3DFMT_X8R8G8B8);
  D3DLOCKED_RECT rect{};
  if (!copy || FAILED(copy->LockRect(0, &rect, nullptr, D3DLOCK_READONLY)) || rect.pBits == nullptr) return;
  for (int y = 0; y < 256; ++y) {
    // Rows are found through Pitch, in bytes, because a locked row may be longer than 256 texels.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(rect.pBits) + y * rect.Pitch);
    for (int x = 0; x < 256; ++x) {
      const uint32_t texel = row[x];
      const float r = static_cast<float>((texel >> 16) & 0xFF), g = static_cast<float>((texel >> 8) & 0xFF),
                  b = static_cast<float>(texel & 0xFF);
      // The weights add up to 1, so the result lies between 0 and 1: pure green gives 0.587, white
      // 1.
      luminance[static_cast<size_t>(y) * 256 + x] =
          0.299f * r / 255.0f + 0.587f * g / 255.0f + 0.114f * b / 255.0f;
    }
  }
  copy->UnlockRect(0);
}

void DS_MatrixCodeLight::Step() {
  camera.Advance(frameValue);
  if (!grid) return;
  // Restart has to precede the column step: it moves the last frame's glyph count into
  // previousVisible, which decides whether columns may write more glyphs.
  cursor.Restart();
  StepMatrixColumns(*grid, cursor.previousVisible, quadCount);
  const bool luminanceMode = backgroundMode.value == 1 && luminance.size() == 256 * 256;
  const float opacity = transparency.result;
  const float h = static_cast<float>(grid->cellSize) / 2;
  MatrixQuad quad;
  // The cursor hands out the cells with a glyph first; once it has none left every further quad is wholly
  // transparent. The count of glyph quads is kept for the draw.
  glyphQuads = 0;
  for (size_t c = 0; c < chunks.size(); ++c) {
    const int first = static_cast<int>(c) * kQuadsPerChunk;
    const int n = std::min(quadCount - first, kQuadsPerChunk);
    if (n <= 0) break;
    VertexLock locked(chunks[c]);
    if (!locked || locked.Layout().stride != sizeof(ParticleVertex24) || locked.Count(4 * n) < 4 * n) {
      // The cursor is not moved for a chunk that cannot be written, so the next chunk takes up the
      // glyphs that would have gone here.
      glyphQuads = quadCount;  // quads left as they were: all of them are drawn
      continue;
    }
    for (int i = 0; i < n; ++i) {
      quad.colourMask = 0xFFFFFFFF;
      // The calls go on after the last glyph for two reasons: the cursor still has to pass the
      // remaining cells, and old vertices must be overwritten with transparent ones.
      cursor.Next(quad);
      if ((quad.colourMask & 0xFF000000u) != 0) glyphQuads = std::max(glyphQuads, first + i + 1);
      float lum = 0.0f;
      if (luminanceMode) {
        // The cell of the quad, from its centre.
        const int row = static_cast<int>(quad.y) / std::max(grid->cellSize, 1);
        const int column = static_cast<int>(quad.x) / std::max(grid->cellSize, 1);
        // Scales the cell position to the 256 x 256 map: row 68 of 136 reads map row 128.
        const int ly = std::clamp(256 * row / std::max(grid->rows, 1), 0, 255);
        const int lx = std::clamp(256 * column / std::max(grid->columns, 1), 0, 255);
        lum = luminance[static_cast<size_t>(ly) * 256 + lx];
      }
      const D3DCOLOR colour =
          MatrixGlyphColour(quad, opacity, luminanceMode, lum, glyphColour.value, highlightColour.value);
      ParticleVertex24* v = locked.As<ParticleVertex24>(4 * i);
      // The corners follow the order the index pattern expects. Rows grow with y, so y - h is the
      // glyph's upper edge and takes v0.
      v[0] = {quad.x - h, quad.y + h, 0.0f, colour, quad.u0, quad.v1};
      v[1] = {quad.x - h, quad.y - h, 0.0f, colour, quad.u0, quad.v0};
      v[2] = {quad.x + h, quad.y + h, 0.0f, colour, quad.u1, quad.v1};
      v[3] = {quad.x + h, quad.y - h, 0.0f, colour, quad.u1, quad.v0};
    }
  }
}

void DS_MatrixCodeLight::DrawGlyphs() {
  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  if (device == nullptr || context == nullptr) return;
  device->SetShaderProgram(nullptr);
  ModulateTextureByDiffuse(device);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  SetNodeTransforms(GetMeshNode());
  // The quads past the last glyph are transparent: blended by their alpha they change no pixel.
  const int drawn = BlendKeepsTargetUnder(*device) ? glyphQuads : quadCount;
  // A frame gone through ahead has not stepped the grid: each chunk notes the states it will draw with.
  const bool noting = !FrameReachesTargets(device);
  for (size_t c = 0; c < chunks.size(); ++c) {
    const DS_MeshPart& chunk = chunks[c];
    // Zero or less for chunks wholly past the last quad to draw; vertexCount keeps the draw within
    // a chunk's own buffer.
    const int quads = std::min(drawn - static_cast<int>(c) * kQuadsPerChunk, chunk.vertexCount / 4);
    // Chunks without buffers are passed over even when noting, while one that merely has no glyphs
    // is still noted.
    if (!chunk.vb || !chunk.ib || chunk.vertexCount <= 0 || (quads <= 0 && !noting)) continue;
    // Without a glyph strip the quads show their colours alone.
    if (chunk.texture) {
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    } else {
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
      device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    }
    device->SetTexture(0, chunk.texture.Get());
    device->SetIndices(chunk.ib.Get());
    device->SetFVF(ParticleVertex24::kFvf);
    device->SetStreamSource(0, chunk.vb.Get(), 0, sizeof(ParticleVertex24));
    DrawOrNoteEmpty(*device, noting, [&] {
      // Two triangles per quad, limited by indexedPrimCount.
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(4 * quads), 0,
                                   static_cast<UINT>(std::min(2 * quads, chunk.indexedPrimCount)));
    });
  }
  // Blending is switched off again and both stage operations go back to modulate, since the last
  // chunk may have left them selecting the vertex colour alone.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}

// Background mode 0 draws the picture, mode 1 clears to black, and other values do neither before
// the glyphs.
void DS_MatrixCodeLight::Render(int frame) {
  IDirect3DDevice9* device = CurrentDevice();
  // A frame gone through ahead (the device recording, nothing drawn) leaves the grid where it is.
  if (FrameReachesTargets(device)) Step();
  if (backgroundMode.value == 0) {
    // The plain picture: the stage selects the texture for it.
    if (device != nullptr) device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    DS_2D_Light::Render(frame);
  } else if (backgroundMode.value == 1 && device != nullptr) {
    // Direct3D 9 fails a Clear that names the depth buffer when none is attached; with separate
    // calls the colour is cleared even then.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  }
  // With 0 the glyphs are drawn here, with 1 in DrawBorders; other values draw them in neither
  // place.
  if (glyphsInFront.value == 0) DrawGlyphs();
}

void DS_MatrixCodeLight::DrawBorders(int) {
  // Drawn before the border quads, so that the borders cover glyphs reaching past the picture's
  // edge: columns and rows are rounded up by one cell.
  if (glyphsInFront.value == 1) DrawGlyphs();
  if (DS_RenderContext* context = CurrentRenderContext()) context->DrawBorderQuads();
}
