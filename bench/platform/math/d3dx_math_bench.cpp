// The particle engines transform every particle every frame: matrix products per particle and
// point transforms over whole arrays. These keep the inline D3DX-convention maths fast.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/math/d3dx_math.h"

namespace {

std::vector<D3DXMATRIX> MakeMatrices(size_t n) {
  std::vector<D3DXMATRIX> out(n);
  for (size_t i = 0; i < n; ++i) {
    D3DXMATRIX r, t;
    D3DXMatrixRotationZ(&r, 0.01f * static_cast<float>(i));
    D3DXMatrixTranslation(&t, static_cast<float>(i), 2.0f, -1.0f);
    out[i] = r * t;
  }
  return out;
}

std::vector<D3DXVECTOR3> MakePoints(size_t n) {
  std::vector<D3DXVECTOR3> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = D3DXVECTOR3(static_cast<float>(i), 0.5f * static_cast<float>(i), 1.0f);
  return out;
}

// One product per particle: its own matrix times a shared parent matrix.
void BM_MatrixMultiplyArray(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::vector<D3DXMATRIX> local = MakeMatrices(n);
  std::vector<D3DXMATRIX> world(n);
  D3DXMATRIX parent;
  D3DXMatrixRotationYawPitchRoll(&parent, 0.3f, 0.2f, 0.1f);
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) D3DXMatrixMultiply(&world[i], &local[i], &parent);
    benchmark::DoNotOptimize(world.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_MatrixMultiplyArray)->Arg(1024)->Arg(16384);

// Every point of an array through one matrix, with the homogeneous divide.
void BM_Vec3TransformCoordArray(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::vector<D3DXVECTOR3> in = MakePoints(n);
  std::vector<D3DXVECTOR3> out(n);
  D3DXMATRIX m;
  D3DXMatrixPerspectiveFovLH(&m, 0.785f, 1.0f, 1.0f, 3000.0f);
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) D3DXVec3TransformCoord(&out[i], &in[i], &m);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_Vec3TransformCoordArray)->Arg(1024)->Arg(16384);

// Each point through its own matrix, as a particle's position through its own world matrix.
void BM_Vec3TransformCoordPerParticle(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::vector<D3DXVECTOR3> in = MakePoints(n);
  const std::vector<D3DXMATRIX> mats = MakeMatrices(n);
  std::vector<D3DXVECTOR3> out(n);
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) D3DXVec3TransformCoord(&out[i], &in[i], &mats[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_Vec3TransformCoordPerParticle)->Arg(16384);

}  // namespace
