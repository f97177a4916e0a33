/*
 * Computes value noise from an integer hash and gradient noise from a shuffled permutation table.
 * Each generator splits a coordinate into a lattice cell and a fraction, evaluates the surrounding
 * lattice points and blends them with a curve of the fraction. The value noises depend on their
 * arguments alone, while the tables come from one random engine per thread, so their contents
 * depend on its seed and on the tables built before.
 */
#include "core/noise.h"

#include <cmath>
#include <random>

namespace {

// The lattice cell of v: floor(v) as a 32-bit integer, wrapping like the hash arithmetic for huge
// values, 0 for values with no integer part (NaN, infinities). Flooring (rather than truncating
// toward zero) keeps the noise continuous across 0 for negative inputs; for v >= 0 both agree.
int32_t LatticeCell(double v) {
  const double f = std::floor(v);
  // The negated comparison also catches NaN. The bound lies below 2^63 (about 9.22e18), from where
  // the conversion to int64_t would be undefined.
  if (!(std::fabs(f) < 9.0e18)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(f))));
}

int32_t Wrap(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

double LatticeNoise(int32_t u, int32_t v) {
  // Folds both coordinates into one hash input with a row stride of 57, so (57, 0) and (0, 1)
  // share a value.
  return IntegerNoise(Wrap(int64_t{u} + int64_t{57} * v));
}

double SmoothedNoise(int32_t u, int32_t v) {
  const int32_t l = Wrap(int64_t{u} - 1), r = Wrap(int64_t{u} + 1);
  const int32_t d = Wrap(int64_t{v} - 1), t = Wrap(int64_t{v} + 1);
  const double corners = LatticeNoise(l, d) + LatticeNoise(r, d) + LatticeNoise(l, t) + LatticeNoise(r, t);
  const double sides = LatticeNoise(l, v) + LatticeNoise(r, v) + LatticeNoise(u, d) + LatticeNoise(u, t);
  // The weights add up to 1 (4/16 + 4/8 + 1/4), so smoothing stays within the range of the hash.
  return corners / 16.0 + sides / 8.0 + LatticeNoise(u, v) / 4.0;
}

double SmoothStep(double t) {
  return 3.0 * t * t - 2.0 * t * t * t;
}

std::mt19937& PermutationEngine() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return engine;
}

double Fade(double t) {
  return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}
double Lerp(double t, double a, double b) {
  return a + t * (b - a);
}

double Gradient(int hash, double x, double y, double z) {
  // The low four bits pick one of twelve cube-edge directions, four of them twice; the result is
  // its dot product with the offset. h = 0 gives x + y.
  const int h = hash & 15;
  const double u = h < 8 ? x : y;
  const double v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
  return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

}  // namespace

double IntegerNoise(int32_t n) {
  const uint32_t k = static_cast<uint32_t>(n) ^ (static_cast<uint32_t>(n) << 13);
  // The mask keeps h in 0..2^31 - 1, and dividing by 2^30 brings it into [0, 2). For n = 0, k is 0
  // and h is 1376312589, which gives about -0.2818.
  const uint32_t h = (k * (k * k * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
  return 1.0 - static_cast<double>(h) / 1073741824.0;
}

double OctaveNoise1D(int count, double x, double scale, double persistence) {
  double total = 0.0;
  for (int i = 0; i < count; ++i) {
    const double frequency = std::pow(2.0, i);
    const double amplitude = std::pow(persistence, i);
    const double g = frequency * x / scale;
    const int32_t n = LatticeCell(g);
    const double f = g - std::floor(g);
    const double w = (1.0 - std::cos(f * 3.1415927)) * 0.5;
    const double value = IntegerNoise(n) * (1.0 - w) + IntegerNoise(Wrap(int64_t{n} + 1)) * w;
    total += amplitude * value;
  }
  return total;
}

double ValueNoise2D(double x, double y) {
  const int32_t i = LatticeCell(x), j = LatticeCell(y);
  const int32_t i1 = Wrap(int64_t{i} + 1), j1 = Wrap(int64_t{j} + 1);
  const double fx = x - std::floor(x), fy = y - std::floor(y);
  // SmoothStep(1 - t) equals 1 - SmoothStep(t), so the two weights sum to 1: fx = 0.25 gives
  // 0.84375 and 0.15625.
  const double sx0 = SmoothStep(1.0 - fx), sx1 = SmoothStep(fx);
  const double bottom = SmoothedNoise(i, j) * sx0 + SmoothedNoise(i1, j) * sx1;
  const double top = SmoothedNoise(i, j1) * sx0 + SmoothedNoise(i1, j1) * sx1;
  return bottom * SmoothStep(1.0 - fy) + top * SmoothStep(fy);
}

PermutationTable BuildPermutationTable() {
  PermutationTable p{};
  for (int k = 0; k < 256; ++k) p[k] = static_cast<uint8_t>(k);
  std::mt19937& engine = PermutationEngine();
  for (int k = 1; k < 256; ++k) {
    // The range includes k, so an entry may stay in place; without that only cyclic permutations
    // could come out and the shuffle would not be uniform.
    const int other = std::uniform_int_distribution<int>(0, k)(engine);
    std::swap(p[k], p[other]);
  }
  // PerlinNoise3D indexes up to 255 + 255 + 1 = 511, so the repeated half spares it a wrap at each
  // lookup.
  for (int k = 0; k < 256; ++k) p[256 + k] = p[k];
  return p;
}

void SeedPermutationTables(uint32_t seed) {
  PermutationEngine().seed(seed);
}

double PerlinNoise3D(const PermutationTable& p, double x, double y, double z) {
  const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  // The mask makes the noise repeat every 256 units on each axis, negative cells included: -1 &
  // 255 is 255.
  const int X = LatticeCell(x) & 255, Y = LatticeCell(y) & 255, Z = LatticeCell(z) & 255;
  x -= fx;
  y -= fy;
  z -= fz;
  const double u = Fade(x), v = Fade(y), w = Fade(z);
  const int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z;
  const int B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
  return Lerp(w,
              Lerp(v, Lerp(u, Gradient(p[AA], x, y, z), Gradient(p[BA], x - 1, y, z)),
                   Lerp(u, Gradient(p[AB], x, y - 1, z), Gradient(p[BB], x - 1, y - 1, z))),
              Lerp(v, Lerp(u, Gradient(p[AA + 1], x, y, z - 1), Gradient(p[BA + 1], x - 1, y, z - 1)),
                   Lerp(u, Gradient(p[AB + 1], x, y - 1, z - 1), Gradient(p[BB + 1], x - 1, y - 1, z - 1))));
}
