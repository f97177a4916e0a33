/*
 * Simulates a water surface on a grid of heights and draws a picture refracted through it with the
 * Direct3D 9 fixed-function pipeline. The settings become simulation factors in PreparePart, and
 * OnResetDevice makes the GPU buffers that drawing needs. Each Advance steps the heights and
 * rewrites the vertices, whose normals, texture coordinates and alpha come from a precomputed
 * refraction table. Mode 0 puts the water on the light's own picture in Render. Mode 1 draws that
 * picture flat and puts the water on the whole rendered scene in DrawBorders.
 */
#include "lights/water_ring_light.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/mesh_part.h"
#include "lights/light_common.h"
#include "platform/sys/crt_rand.h"
#include "render/device_values.h"
#include "render/render_context.h"

// ---- Without a device: the refraction table and the wave surface ----------------------------------------

WaterRefractionTable BuildWaterRefractionTable() {
  // Entry a stands for a cosine of a/256 between view ray and normal. With Snell's law and index
  // 1.333, si / st is 1.333, so the refracted direction is (normal * k1 + view) * k2. For a = 0:
  // si = 1, st = 0.750, ct = 0.661, k1 = 0.882 and k2 = -0.750.
  WaterRefractionTable table{};
  for (int a = 0; a < 256; ++a) {
    // Dividing by 256 and not 255 keeps x below 1. At x = 1 both si and st would be 0 and the
    // quotients below would be 0/0.
    const float x = static_cast<float>(a) / 256.0f;
    const float si = std::sin(std::acos(x));
    const float st = si / 1.333f;
    const float ct = std::cos(std::asin(st));
    table[a].k1 = ct * (si / st) - x;
    table[a].k2 = -(st / si);
    const uint32_t inverse = static_cast<uint32_t>(255 - a);
    // Only the alpha byte is set, and it falls with the cube of the cosine: a = 0 gives 253, a =
    // 128 gives 31 and a = 255 gives 0, so grazing views get the highest alpha.
    table[a].colour = ((inverse * inverse * inverse) >> 16 & 0xFF) << 24;
  }
  return table;
}

const WaterRefractionTable& GetWaterRefractionTable() {
  static const WaterRefractionTable table = BuildWaterRefractionTable();
  return table;
}

// Turns a setting into the share of its velocity that a cell keeps per pass. Two straight pieces
// meet at 50: 0 gives 0.9, 50 gives 0.99 and 100 gives 0.999. The upper half is ten times flatter
// because small changes near 1 already make waves last much longer.
float WaterDamping(unsigned p) {
  if (p < 50) return static_cast<float>(p) * 0.09f * 0.02f + 0.9f;
  return static_cast<float>(p - 50) * 0.009f * 0.02f + 0.99f;
}

// Picks an even grid of at least 4 by 4 cells and at most 65536 vertices. Resolution 0 gives 128
// columns and 100 gives 256; rows follow from the picture scale s and the stretch.
WaterGridSize WaterSurfaceSize(unsigned resolution, unsigned stretch, float s) {
  const double base = std::trunc((1.0 + 0.01 * resolution) * 128.0);
  // Sizes outside what 16-bit indices and a drop's inner cell allow are brought back into range.
  const double b = std::clamp(base, 4.0, 65536.0);
  double rowsWanted = std::trunc(static_cast<double>(s) * b * (1.0 + 0.01 * stretch));
  // Written as a negated comparison so that a NaN from the scale also ends up as 4 rows.
  if (!(rowsWanted >= 4.0)) rowsWanted = 4.0;
  // With at most 16384 rows, the vertex limit still leaves room for 4 columns.
  rowsWanted = std::min(rowsWanted, 16384.0);
  WaterGridSize size;
  size.columns = static_cast<int>(b) & ~1;
  size.rows = static_cast<int>(rowsWanted) & ~1;
  // When the product is too large, the columns give way and the rows stay. Resolution 100, stretch
  // 100 and s = 1 ask for 256 by 512, which is 131072 vertices, so the columns drop to 128.
  if (int64_t{size.columns} * size.rows > 65536) size.columns = (65536 / size.rows) & ~1;
  size.columns = std::max(size.columns, 4);
  return size;
}

// The surface is 30 units deep and 30 / pictureScale wide, so cells are about square when the
// stretch is 0: a scale of 0.75 gives 40 by 30 units on 128 by 96 vertices. All cells start flat
// and at rest, so any waves are lost here.
void WaterSurface::Resize(WaterGridSize size, float pictureScale) {
  width = 30.0f / (pictureScale > 0 ? pictureScale : 1.0f);
  depth = 30.0f;
  columns = size.columns;
  rows = size.rows;
  cells.assign(static_cast<size_t>(columns) * rows, Cell{});
}

// Presses a 3 by 3 dent into the water. The centre lies in 1..columns-2 and 1..rows-2, so its
// neighbours stay inside the grid; the grid must therefore have more than two rows and columns.
// The weights 1/4, four times 1/8 and four times 1/16 add up to 1, so the heights drop by
// dropDepth in total.
void WaterSurface::AddRandomDrop() {
  const int c = platform::Rand() % (columns - 2) + 1;
  const int r = platform::Rand() % (rows - 2) + 1;
  At(r, c).height -= 0.25f * dropDepth;
  for (const auto& [dr, dc] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
    At(r + dr, c + dc).height -= 0.125f * dropDepth;
  for (const auto& [dr, dc] : {std::pair{-1, -1}, {-1, 1}, {1, -1}, {1, 1}})
    At(r + dr, c + dc).height -= 0.0625f * dropDepth;
}

// Runs four passes per call whatever time has gone by, so the waves' pace follows the number of
// calls. Within a pass the inner heights stay untouched until each velocity is known, which keeps
// the result from depending on cells that have already moved.
void WaterSurface::StepCells() {
  const float n = static_cast<float>(VertexCount());
  for (int pass = 0; pass < 4; ++pass) {
    float mean = 0;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        Cell& cell = At(r, c);
        // The rim is held at zero with no velocity, so waves bounce off it. It also spares the
        // inner cells a bounds check, as their eight neighbours exist.
        if (r == 0 || r == rows - 1 || c == 0 || c == columns - 1) {
          cell.height = 0;
          cell.velocity = 0;
          mean += 0.0f;
          continue;
        }
        const float diagonal =
            At(r - 1, c - 1).height + At(r - 1, c + 1).height + At(r + 1, c - 1).height + At(r + 1, c + 1).height;
        const float edge = At(r - 1, c).height + At(r + 1, c).height + At(r, c - 1).height + At(r, c + 1).height;
        // The weights add up to 1 (4/12 + 4/6), so flat water yields its own height and no force.
        // Edge neighbours count twice as much as diagonal ones.
        const float average = diagonal / 12.0f + edge / 6.0f;
        cell.velocity = damping * cell.velocity + (average - cell.height) * 0.25f;
        mean += cell.height + cell.velocity;
      }
    }
    mean /= n;
    // Drops only lower the water, so the mean is taken off to stop the level from sinking. With a
    // speedFactor of 1 the new heights average zero. The rim moves by the mean too and is set back
    // to zero in the next pass.
    for (Cell& cell : cells) cell.height = cell.height + cell.velocity * speedFactor - mean;
  }
}

// Fills one vertex per cell, row by row, in the order the indices count on. Out must have room for
// VertexCount() vertices. Each vertex gets its normal from the eight heights around it, then a
// refracted ray that tells which point of the picture is seen there.
void WaterSurface::WriteVertices(WaterVertex* out, const D3DXVECTOR3& eye) const {
  const WaterRefractionTable& t = table ? *table : GetWaterRefractionTable();
  const float scale = 1.0f - 0.05f * refractionDepth;
  for (int r = 0; r < rows; ++r) {
    // Neighbours wrap round to the opposite side, so rim vertices need no special case and nothing
    // outside the grid is read.
    const int up = (r + rows - 1) % rows, down = (r + 1) % rows;
    for (int c = 0; c < columns; ++c) {
      const int left = (c + columns - 1) % columns, right = (c + 1) % columns;
      const float x = -width / 2 + static_cast<float>(c) * width / static_cast<float>(columns - 1);
      const float z = -15.0f + static_cast<float>(r) * 30.0f / static_cast<float>(rows - 1);
      const float h = At(r, c).height;
      const float hL = At(r, left).height, hR = At(r, right).height;
      const float hU = At(up, c).height, hD = At(down, c).height;
      const float hUL = At(up, left).height, hUR = At(up, right).height;
      const float hDL = At(down, left).height, hDR = At(down, right).height;
      // The x part is the sum of the three left heights less the three right ones, and the z part
      // is the upper row less the lower one. On flat water both are 0 and the normal points
      // straight up.
      D3DXVECTOR3 normal((hL - hR) + (hUL - hDR) - (hUR - hDL), 1.0f, (hU - hD) + (hUL - hDR) + (hUR - hDL));
      D3DXVec3Normalize(&normal, &normal);
      const D3DXVECTOR3 p(x, h, z);
      D3DXVECTOR3 view = eye - p;
      D3DXVec3Normalize(&view, &view);
      // The table index is clamped because the cosine can be negative where a steep wave faces
      // away from the eye.
      const int a = std::clamp(static_cast<int>(std::lround(255.0f * D3DXVec3Dot(&view, &normal))), 0, 255);
      const WaterRefractionEntry& entry = t[static_cast<size_t>(a)];
      const D3DXVECTOR3 refracted = (normal * entry.k1 + view) * entry.k2;
      // The picture is sought on a sphere of radius 35 (1225 is 35 squared) centred at height 20.
      // With a refracted ray of unit length, the distance to it is the larger root of d*d + b*d +
      // c = 0, which is (sqrt(disc) - b) / 2. It is then scaled by refractionDepth, so a depth of
      // 0 leaves the picture undistorted.
      const D3DXVECTOR3 fromCentre = p - D3DXVECTOR3(0.0f, 20.0f, 0.0f);
      const float b = 2.0f * D3DXVec3Dot(&refracted, &fromCentre);
      const float disc = b * b - 4.0f * (D3DXVec3Dot(&fromCentre, &fromCentre) - 1225.0f);
      // A ray that misses the bowl keeps its point on the surface.
      const float along = disc >= 0 && std::isfinite(disc) ? refractionDepth * (std::sqrt(disc) - b) / 2.0f : 0.0f;
      // Scale shrinks the picture coordinates about the centre 0.5, by 5 percent at a
      // refractionDepth of 1, which leaves a margin for rays that bend outwards. At depth 0 the
      // left rim maps to 0 and the right rim to 1.
      WaterVertex& v = out[static_cast<size_t>(r) * columns + c];
      v = WaterVertex{x,
                      h,
                      z,
                      normal.x,
                      normal.y,
                      normal.z,
                      entry.colour,
                      scale * (x + along * refracted.x) / width + 0.5f,
                      scale * (z + along * refracted.z) / 30.0f + 0.5f};
    }
  }
}

namespace {

// The strip spirals inwards ring by ring. Each ring pairs its outer vertices, clockwise from its top-left
// corner, with the nearest vertex of the ring inside it, and closes on its first corner so that the
// corner cell's second triangle is drawn too. The innermost ring, a band two rows or two columns wide,
// has no ring inside it: its strip runs along the band, pairing each vertex with the one across it.
template <typename Emit>
void WalkWaterStrip(int rows, int columns, Emit&& emit) {
  const auto at = [columns](int r, int c) { return r * columns + c; };
  for (int ring = 0;; ++ring) {
    const int top = ring, bottom = rows - 1 - ring, left = ring, right = columns - 1 - ring;
    if (bottom <= top || right <= left) return;
    // WaterSurfaceSize gives even sizes, so the rings end in a band two wide. A 4 by 4 grid emits
    // 13 pairs for its outer ring and 2 for the band, 30 indices in all.
    if (bottom == top + 1) {
      for (int c = left; c <= right; ++c) emit(at(top, c), at(bottom, c));
      return;
    }
    if (right == left + 1) {
      for (int r = top; r <= bottom; ++r) emit(at(r, left), at(r, right));
      return;
    }
    const auto pair = [&](int r, int c) {
      // Clamping picks the nearest inner vertex, so a corner and its two neighbours share one. The
      // repeats give triangles without area, which carry the strip round the corner. The two
      // returns above guarantee an inner ring, so the clamp bounds are in order.
      emit(at(r, c), at(std::clamp(r, top + 1, bottom - 1), std::clamp(c, left + 1, right - 1)));
    };
    for (int c = left; c <= right; ++c) pair(top, c);
    for (int r = top + 1; r <= bottom; ++r) pair(r, right);
    for (int c = right - 1; c >= left; --c) pair(bottom, c);
    for (int r = bottom - 1; r >= top; --r) pair(r, left);
  }
}

}  // namespace

// Counts by the same walk that WriteIndices makes, so a buffer of this size fits exactly.
int WaterSurface::IndexCount() const {
  int count = 0;
  WalkWaterStrip(rows, columns, [&](int, int) { count += 2; });
  return count;
}

void WaterSurface::WriteIndices(uint16_t* out) const {
  size_t k = 0;
  WalkWaterStrip(rows, columns, [&](int outer, int inner) {
    // The cast keeps the value because a grid of at most 65536 vertices has 65535 as its highest
    // index.
    out[k++] = static_cast<uint16_t>(outer);
    out[k++] = static_cast<uint16_t>(inner);
  });
}

// Turns the strip into separate triangles and orders them by blocks of kListBlock columns, going
// down the rows in each block, so that triangles sharing vertices stay close together. A 4 by 4
// grid gives 28 candidates from 30 indices, of which 18 remain, two for each of its 9 cells.
std::vector<uint16_t> WaterSurface::TriangleListIndices() const {
  std::vector<uint16_t> strip(static_cast<size_t>(IndexCount()));
  WriteIndices(strip.data());
  struct Triangle {
    uint32_t key;
    uint16_t v[3];
  };
  std::vector<Triangle> triangles;
  triangles.reserve(strip.size());
  const int cols = std::max(columns, 1);
  for (size_t j = 0; j + 2 < strip.size(); ++j) {
    const bool odd = (j & 1) != 0;
    // Every second triangle of a strip has the opposite winding, so its first two vertices are
    // swapped to make all of them turn the same way.
    const uint16_t a = strip[odd ? j + 1 : j], b = strip[odd ? j : j + 1], c = strip[j + 2];
    if (a == b || b == c || a == c) continue;
    const int low = std::min({a, b, c});
    const int row = low / cols, column = low % cols;
    // A triangle belongs to the cell of its lowest vertex index. As row is below rows, each pair
    // of block and row has its own key, and the stable sort keeps the strip's order within it.
    triangles.push_back({static_cast<uint32_t>((column / kListBlock) * rows + row), {a, b, c}});
  }
  std::stable_sort(triangles.begin(), triangles.end(),
                   [](const Triangle& x, const Triangle& y) { return x.key < y.key; });
  std::vector<uint16_t> out;
  out.reserve(triangles.size() * 3);
  for (const Triangle& t : triangles) out.insert(out.end(), t.v, t.v + 3);
  return out;
}

// ---- The light ------------------------------------------------------------------------------------------

DS_WaterRingLight::DS_WaterRingLight() = default;

// Records before version 2 hold only the mode and the base record, so the other settings keep
// their values. The order of the reads is the file format.
void DS_WaterRingLight::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) {
    archive.stream->ReadUInt(speed.value);
    archive.stream->ReadUInt(stretch.value);
    archive.stream->ReadUInt(resolution.value);
    archive.stream->ReadUInt(dropStrength.value);
    archive.stream->ReadUInt(damping.value);
    archive.stream->ReadUInt(refraction.value);
    ReadAndNotify(archive, dropRate);
    ReadAndNotify(archive, shininess);
    ReadAndNotify(archive, sharpness);
  }
  archive.stream->ReadInt(mode.value);
  ReadLightBaseRecord(archive, *this);
}

bool DS_WaterRingLight::AppendScreenRect(ScreenRectList& list) {
  return AppendViewportRect(list);
}

namespace {

void SetWaterMaterial(IDirect3DDevice9* device, const DS_WaterRingLight& light) {
  D3DMATERIAL9 material{};
  material.Diffuse = {0, 0, 0, 1};
  const float g = light.shininess.result;
  material.Specular = {g, g, g, 0};
  material.Power = light.sharpness.result;
  device->SetMaterial(&material);
}

}  // namespace

// Fits the grid to the current picture scale and drops both buffers, which were made for the old
// grid. The first drop sets the water moving at once. Until CreateSurfaceBuffers has run, Advance
// writes no vertices and DrawSurface draws nothing.
void DS_WaterRingLight::RebuildSurface() {
  const float s = PictureScale();
  surface.Resize(WaterSurfaceSize(resolution.value, stretch.value, s), s);
  vertices.Reset();
  indices.Reset();
  surface.AddRandomDrop();
}

// Makes whichever buffer is missing, so the surface must have its final size by now. Without a
// device it does nothing.
void DS_WaterRingLight::CreateSurfaceBuffers() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  const int n = surface.VertexCount();
  if (!indices) {
    const bool list = gridAsList;
    const std::vector<uint16_t> listed = list ? surface.TriangleListIndices() : std::vector<uint16_t>{};
    const int count = list ? static_cast<int>(listed.size()) : surface.IndexCount();
    // Room for at least one index is asked for, since a buffer of zero bytes cannot be created.
    const UINT indexBytes = static_cast<UINT>(std::max(count, 1)) * sizeof(uint16_t);
    if (SUCCEEDED(device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                            &indices, nullptr))) {
      void* data = nullptr;
      if (SUCCEEDED(indices->Lock(0, 0, &data, 0)) && data != nullptr) {
        if (list) {
          std::copy(listed.begin(), listed.end(), static_cast<uint16_t*>(data));
        } else {
          surface.WriteIndices(static_cast<uint16_t*>(data));
        }
        indices->Unlock();
      }
      // The layout is stored with the buffer, so DrawSurface matches what was built even if
      // gridAsList changes later.
      indicesAreList = list;
      indexCount = count;
    }
  }
  if (!vertices && FAILED(device->CreateVertexBuffer(static_cast<UINT>(n * sizeof(WaterVertex)),
                                                     D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kWaterVertexFvf,
                                                     D3DPOOL_DEFAULT, &vertices, nullptr))) {
    vertices.Reset();
  }
}

bool DS_WaterRingLight::PreparePart(int part) {
  if (part == 0) return DS_2D_Light::PreparePart(0);
  if (part != 1) return false;
  surface.table = &GetWaterRefractionTable();
  D3DXMATRIX rotation, translation;
  D3DXMatrixRotationX(&rotation, -1.5707964f);
  D3DXMatrixTranslation(&translation, 0.0f, 120.0f, 0.0f);
  // The camera is turned to look straight down and raised to height 120, the same eye point that
  // Advance passes to WriteVertices. Its inverse is the view.
  D3DXMatrixMultiply(&surfaceCamera, &rotation, &translation);
  D3DXMatrixInverse(&surfaceView, nullptr, &surfaceCamera);
  // The factors have to be set before RebuildSurface, whose first drop uses dropDepth. A speed of
  // 50 doubles the step, a drop strength of 100 gives a depth of 0.8, and a refraction of 100
  // gives the full 1.0.
  surface.speedFactor = 1.0f + 0.02f * static_cast<float>(speed.value);
  surface.dropDepth = 0.007f * static_cast<float>(dropStrength.value) + 0.1f;
  surface.damping = WaterDamping(damping.value);
  surface.refractionDepth = 0.01f * static_cast<float>(refraction.value);
  RebuildSurface();
  if (IDirect3DDevice9* device = CurrentDevice()) SetWaterMaterial(device, *this);
  return true;
}

void DS_WaterRingLight::OnResetDevice() {
  if (IDirect3DDevice9* device = CurrentDevice()) {
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = lightColour;
    light.Specular = {1, 1, 1, 0};
    light.Direction = {lightDirection.x, lightDirection.y, lightDirection.z};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    SetWaterMaterial(device, *this);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_VIEW, &surfaceView);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    for (DWORD stage = 0; stage < 2; ++stage) {
      device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
      device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
      device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    }
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Refraction can push coordinates outside 0..1. Mirroring folds them back into the picture, so
    // no seam shows at its edge.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
  }
  // The default-pool buffers do not survive a reset, so the grid starts afresh and the buffers are
  // made to its size.
  RebuildSurface();
  CreateSurfaceBuffers();
  UpdateView(viewQuad);
  if (DS_DocResManager* document = CurrentDocument()) document->OnResetDevice();
  // Tries the largest multiple of the back buffer first and settles for the first size that can be
  // made.
  for (int k = RenderTargetScaleCount; k >= 1; --k) {
    if (targets.Resize(static_cast<uint32_t>(k) * BackBufferWidth, static_cast<uint32_t>(k) * BackBufferHeight))
      break;
  }
}

// Direct3D 9 refuses to reset a device while default-pool buffers are still held.
void DS_WaterRingLight::OnLostDevice() {
  DS_2D_Light::OnLostDevice();
  indices.Reset();
  vertices.Reset();
}

void DS_WaterRingLight::Advance(float t) {
  camera.Advance(t);
  // When time jumps back, the last drop moves with it; otherwise no drop would fall until t had
  // caught up again.
  if (t < lastDropTime) lastDropTime = t;
  // A drop rate of 0 makes the interval infinite: no drops after the first.
  if (t - lastDropTime > 1.0f / dropRate.result) {
    surface.AddRandomDrop();
    lastDropTime = t;
  }
  surface.StepCells();
  if (!vertices) return;
  // The vertices are written straight into the buffer, which holds the grid's vertices (a resize of the grid
  // drops it until the next reset makes it at the new size).
  D3DVERTEXBUFFER_DESC desc{};
  const size_t bytes = static_cast<size_t>(surface.VertexCount()) * sizeof(WaterVertex);
  if (FAILED(vertices->GetDesc(&desc)) || desc.Size < bytes) return;
  void* data = nullptr;
  // Discarding hands out fresh memory without waiting for the GPU. The old contents are gone,
  // which is fine because WriteVertices fills every vertex.
  if (FAILED(vertices->Lock(0, static_cast<UINT>(bytes), &data, D3DLOCK_DISCARD)) || data == nullptr) return;
  surface.WriteVertices(static_cast<WaterVertex*>(data), D3DXVECTOR3(0.0f, 120.0f, 0.0f));
  vertices->Unlock();
}

// Adds the water's projection to the base class's view. An empty quad changes nothing and returns
// the current fit.
DS_SceneFit& DS_WaterRingLight::UpdateView(const QuadCorners& quad) {
  const float w = quad.c[3].x - quad.c[0].x, h = quad.c[2].y - quad.c[1].y;
  if (w == 0.0f || h == 0.0f) return GetCurrentSceneFit();
  DS_SceneFit& fit = DS_2D_Light::UpdateView(quad);
  const float a = 15.0f / PictureScale();
  // A picture without size counts as the back buffer's, so the projection stays finite.
  const float pw = imageInfo.width > 0 ? static_cast<float>(imageInfo.width) : static_cast<float>(BackBufferWidth);
  const float ph =
      imageInfo.height > 0 ? static_cast<float>(imageInfo.height) : static_cast<float>(BackBufferHeight);
  const float cx = (static_cast<float>(BackBufferWidth) / std::max(pw, 1.0f)) * a;
  const float cy = (static_cast<float>(BackBufferHeight) / std::max(ph, 1.0f)) * 15.0f;
  // The value a is half the surface's width. A picture as large as the back buffer gives cx = a
  // and cy = 15, so the surface fills the view exactly. With a back buffer twice as wide, the view
  // runs from -a to 3a and the surface takes its left half.
  D3DXMatrixOrthoOffCenterRH(&surfaceProjection, -a, 2.0f * cx - a, 15.0f - 2.0f * cy, 15.0f, -1.0f, 2000.0f);
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetTransform(D3DTS_PROJECTION, &surfaceProjection);
  return fit;
}

void DS_WaterRingLight::ApplyCamera(int newFitMode) {
  fitMode = newFitMode;
  camera.ApplyView(viewQuad, imageInfo, newFitMode, 0);
  // The base update also runs for an empty quad, which the override skips.
  DS_2D_Light::UpdateView(viewQuad);
  UpdateView(viewQuad);
}

void DS_WaterRingLight::BeginBlend(DrawRecord* quad) {
  DS_2D_Light::BeginBlend(quad);
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

namespace {

// Runs `draw` with fixed-function lighting off, and switches lighting on after it.
template <class Draw>
void DrawUnlit(Draw&& draw) {
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetRenderState(D3DRS_LIGHTING, FALSE);
  draw();
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

}  // namespace

void DS_WaterRingLight::DrawQuads(DynamicMeshChunk& chunk, ID3DXEffect* effect, int firstQuad, int quadCount,
                                  TextureRepeat repeat) {
  DrawUnlit([&] { DS_2D_Light::DrawQuads(chunk, effect, firstQuad, quadCount, repeat); });
}

void DS_WaterRingLight::DrawMeshPart(DS_MeshPartSet& parts) {
  DrawUnlit([&] { DS_2D_Light::DrawMeshPart(parts); });
}

void DS_WaterRingLight::DrawSpriteArray(DS_SpriteArrayObj& sprites) {
  DrawUnlit([&] { DS_2D_Light::DrawSpriteArray(sprites); });
}

// Draws the part once per node with the context's own view and projection, because DrawSurface and
// UpdateView leave the water's transforms on the device. Blending is on only for these draws.
void DS_WaterRingLight::DrawMeshPartFixed(DS_MeshPartSet& parts) {
  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  if (device == nullptr || context == nullptr) return;
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetTransform(D3DTS_VIEW, &context->viewToScreen);
  device->SetTransform(D3DTS_PROJECTION, &context->projection);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  DS_MeshPart& part = parts.part;
  if (part.vb && part.ib && part.indexedPrimCount > 0) {
    part.Bind();
    for (TransformNode* node : parts.nodes) {
      if (node == nullptr) continue;
      context->SetWorldTransform(node->world);
      device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(part.primType), 0, 0,
                                   static_cast<UINT>(part.vertexCount), 0,
                                   static_cast<UINT>(part.indexedPrimCount));
    }
  }
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

void DS_WaterRingLight::SetAlphaBlend(TexturedDrawRecord& quad) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // The base call may change the depth and blend states, so they are set again after it and the
  // quad replaces what lies beneath.
  DS_2D_Light::SetAlphaBlend(quad);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// In mode 0 the picture is drawn with fit mode 0, and SelectTarget switches to fit mode 1. In
// other modes the fit stays as ApplyCamera left it.
void DS_WaterRingLight::BeginRender() {
  DS_2D_Light::BeginRender();
  if (mode.value != 0) return;
  fitMode = 0;
  camera.ApplyView(viewQuad, imageInfo, 0, 0);
  DS_2D_Light::UpdateView(viewQuad);
  UpdateView(viewQuad);
}

TextureRef* DS_WaterRingLight::SelectTarget(bool clear) {
  if (mode.value == 0) {
    fitMode = 1;
    camera.ApplyView(viewQuad, imageInfo, 1, 0);
    DS_2D_Light::UpdateView(viewQuad);
    UpdateView(viewQuad);
  }
  return DS_2D_Light::SelectTarget(clear);
}

void DS_WaterRingLight::DrawSurface(IDirect3DTexture9* texture) {
  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  if (device == nullptr || context == nullptr || !vertices || !indices) return;
  // The surface is placed by its own matrices, so clip planes set for the scene are switched off
  // here and restored at the end.
  DWORD clipPlanes = 0;
  device->GetRenderState(D3DRS_CLIPPLANEENABLE, &clipPlanes);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  UpdateView(viewQuad);
  // The texture alone gives the colour; with specular enabled, Direct3D adds the highlights after
  // the texture stages.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The scene's world chain and view: where the canvas stands on the screen.
  D3DXMATRIX chain;
  const D3DXMATRIX sceneWorld = context->WorldTransform(identity);
  D3DXMatrixMultiply(&chain, &sceneWorld, &context->viewToScreen);
  const float pw = std::max(static_cast<float>(GetTargetWidth()), 1.0f);
  const float ph = std::max(static_cast<float>(GetTargetHeight()), 1.0f);
  // The offset is divided by the chain's scale because it is applied before that scale. With a
  // scale of 0.5, an offset of 100 pixels and a target 1000 wide, fx is 0.2: a surface 40 wide
  // moves by 8 units, which the chain then shrinks to 4.
  const float fx = chain._11 != 0.0f ? (chain._41 / chain._11) / pw : 0.0f;
  const float fz = chain._22 != 0.0f ? (chain._42 / chain._22) / ph : 0.0f;
  // The chain's offset is in screen pixels, and the surface's projection counts a picture's width as the
  // surface's: the offset reaches the surface as the fractions above, in its own units, and the chain
  // keeps only its scale and turn. (Added as pixels it would push the surface out of view as soon as
  // black bands fit the picture inside the screen.)
  chain._41 = chain._42 = chain._43 = 0.0f;
  const float w = surface.width, d = surface.depth;
  D3DXMATRIX place, back, world;
  // Place moves the top-left corner to the origin, so the chain scales and turns about that corner
  // as it does for the scene, and back centres the surface again for the projection. The view is
  // already part of world, hence the identity view below.
  D3DXMatrixTranslation(&place, w / 2 + w * fx, 0.0f, d / 2 + d * fz);
  D3DXMatrixTranslation(&back, -w / 2, d / 2, 0.0f);
  D3DXMatrixMultiply(&world, &place, &surfaceView);
  D3DXMatrixMultiply(&world, &world, &chain);
  D3DXMatrixMultiply(&world, &world, &back);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_PROJECTION, &surfaceProjection);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTexture(0, texture);
  device->SetFVF(kWaterVertexFvf);
  device->SetStreamSource(0, vertices.Get(), 0, sizeof(WaterVertex));
  device->SetIndices(indices.Get());
  const int n = surface.VertexCount();
  if (indicesAreList) {
    if (indexCount >= 3)
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(n), 0,
                                   static_cast<UINT>(indexCount / 3));
  } else {
    // A strip of n indices holds n - 2 triangles, counting those without area.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, static_cast<UINT>(n), 0,
                                 static_cast<UINT>(indexCount - 2));
  }
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlanes);
}

void DS_WaterRingLight::Render(int frame) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  if (mode.value == 1) {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    DS_2D_Light::Render(frame);
  } else {
    // Here the water refracts only the light's own picture, so objects drawn later stay
    // undistorted on top.
    DrawSurface(imageInfo.texture.Get());
  }
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
}

void DS_WaterRingLight::DrawBorders(int) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  // The scene the objects drew is handed back with the screen target cleared for the water.
  if (mode.value == 1) DrawSurface(SelectTarget(true)->Get());
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  if (DS_RenderContext* context = CurrentRenderContext()) context->DrawBorderQuads();
}
