/*
 * Pins the noise functions to fixed reference numbers and to properties that hold at other inputs:
 * exact values on lattice points, continuity across cell borders, and permutation tables that are
 * complete and repeatable. The octave test takes IntegerNoise as its expectation, so that test
 * relies on the hash values checked before it. Table building draws on seed state shared between
 * calls, so a test that needs a particular table seeds immediately before building it.
 */
#include "core/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Golden values below come from an independent implementation of the same formulas.

TEST(IntegerNoise, HashValues) {
  // For n = 0 the result is about -0.2818. The divisor is 2^30, which maps a 31-bit hash to the
  // range from just above -1 up to 1.
  EXPECT_EQ(IntegerNoise(0), 1.0 - 1376312589.0 / 1073741824.0);
  struct Case {
    int32_t n;
    double value;
  } cases[] = {
      {1, -0.2263730512931943},         {-1, 0.9001262886449695},         {57, 0.20434398483484983},
      {123456789, 0.16682599764317274}, {2147483647, 0.9001262886449695},
  };
  for (const Case& k : cases) EXPECT_DOUBLE_EQ(IntegerNoise(k.n), k.value) << k.n;
}

TEST(OctaveNoise1D, LatticeValuesOctavesAndContinuity) {
  // One octave at an integer x / scale is exactly the hash value there.
  struct Lattice {
    double x, scale;
    int32_t n;
  } lattice[] = {{0, 1, 0}, {6, 2, 3}, {150, 75, 2}, {-8, 4, -2}};
  // The comparison can be exact because x / scale has no fraction: 150 / 75 lands on lattice point
  // 2, so no neighbour is blended in.
  for (const Lattice& k : lattice) EXPECT_EQ(OctaveNoise1D(1, k.x, k.scale, 0.5), IntegerNoise(k.n)) << k.x;

  EXPECT_DOUBLE_EQ(OctaveNoise1D(2, 3.3, 2.0, 0.5), 0.10994489245967362);
  EXPECT_DOUBLE_EQ(OctaveNoise1D(3, 123.45, 75.0, 0.5), 0.15093665386930846);
  // Here x / scale is -0.35, which lies in the cell from -1 to 0. Truncating toward zero would
  // pick the wrong cell.
  EXPECT_DOUBLE_EQ(OctaveNoise1D(2, -0.7, 2.0, 0.5), 0.3691402383280083);
  // A count of zero or less adds no octaves, so the sum stays 0.
  EXPECT_EQ(OctaveNoise1D(0, 3.3, 2.0, 0.5), 0.0);
  EXPECT_EQ(OctaveNoise1D(-2, 3.3, 2.0, 0.5), 0.0);

  // The noise is continuous, also across 0 and below it.
  for (double x : {-3.0, -1.0, 0.0, 1.0, 2.0}) {
    EXPECT_NEAR(OctaveNoise1D(2, x - 1e-9, 1.0, 0.5), OctaveNoise1D(2, x + 1e-9, 1.0, 0.5), 1e-6) << x;
  }
  // Large and non-finite inputs stay defined.
  EXPECT_TRUE(std::isfinite(OctaveNoise1D(4, 1e15, 1.0, 0.5)));
  EXPECT_TRUE(std::isnan(OctaveNoise1D(1, NAN, 1.0, 0.5)));
}

TEST(ValueNoise2D, SmoothedLatticeValuesAndInterpolation) {
  // At integer coordinates the value is the smoothed lattice value exactly.
  EXPECT_EQ(ValueNoise2D(3, 4), -0.24242212995886803);
  EXPECT_DOUBLE_EQ(ValueNoise2D(0.25, 0.75), 0.08851457446326094);
  EXPECT_DOUBLE_EQ(ValueNoise2D(12345.5, 678.125), -0.012377323142573005);
  EXPECT_DOUBLE_EQ(ValueNoise2D(-1.5, -0.25), -0.06228800499229692);
  for (double x : {-2.0, 0.0, 5.0})
    EXPECT_NEAR(ValueNoise2D(x - 1e-9, 0.5), ValueNoise2D(x + 1e-9, 0.5), 1e-6) << x;
}

// The reference permutation of improved noise (the usual 256 entries, in the usual order).
PermutationTable ReferenceTable() {
  static const uint8_t kPerm[256] = {
      151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
      8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
      117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
      71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
      55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
      18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
      124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
      28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
      129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 162, 241, 81,  51,  145, 235, 249, 14,  239,
      107, 49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138,
      236, 205, 93,  222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180, 12,  34,  97,
      104, 112, 144, 179, 185, 191, 193, 210, 218, 228, 238, 242, 246, 251};
  PermutationTable t{};
  // Entries 256 to 511 repeat the first half, so entry 300 equals entry 44. Lookups can add an
  // offset to a byte index without wrapping it.
  for (int i = 0; i < 512; ++i) t[i] = kPerm[i & 255];
  return t;
}

TEST(PerlinNoise3D, ReferenceValuesAndZeroOnTheLattice) {
  const PermutationTable table = ReferenceTable();
  EXPECT_DOUBLE_EQ(PerlinNoise3D(table, 3.14, 42, 7), 0.13691995878400012);
  EXPECT_DOUBLE_EQ(PerlinNoise3D(table, -0.5, 1.25, -7.75), -0.04781818389892578);
  // Halfway through a cell the fade weight is exactly 0.5 and the offsets are plus or minus 0.5,
  // so the arithmetic has no rounding and allows an exact comparison.
  EXPECT_EQ(PerlinNoise3D(table, 0.5, 0.5, 0.5), -0.25);

  SeedPermutationTables(7);
  const PermutationTable built = BuildPermutationTable();
  for (const PermutationTable* t : {&table, &built}) {
    // At integer coordinates the offset to the nearest corner is zero and the other corners have
    // no weight, so the result is 0 whatever the table holds. The values below 0 and from 256 up
    // also exercise the wrapping of cell indices.
    for (double x : {-300.0, -1.0, 0.0, 2.0, 255.0, 256.0, 1e6})
      for (double y : {-2.0, 0.0, 17.0}) EXPECT_EQ(PerlinNoise3D(*t, x, y, 3.0), 0.0) << x << ", " << y;
  }
}

TEST(BuildPermutationTable, EachTableIsAFreshPermutationRepeatedOnce) {
  const PermutationTable a = BuildPermutationTable();
  const PermutationTable b = BuildPermutationTable();
  for (const PermutationTable* t : {&a, &b}) {
    std::array<uint8_t, 256> sorted;
    std::copy(t->begin(), t->begin() + 256, sorted.begin());
    std::sort(sorted.begin(), sorted.end());
    std::array<uint8_t, 256> identity;
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_EQ(sorted, identity);
    EXPECT_TRUE(std::equal(t->begin(), t->begin() + 256, t->begin() + 256));
  }
  // No seeding happens between the two builds, so the second must continue the generator instead
  // of restarting it.
  EXPECT_NE(a, b);

  // The seam: the same seed gives the same table.
  SeedPermutationTables(1234);
  const PermutationTable c = BuildPermutationTable();
  SeedPermutationTables(1234);
  EXPECT_EQ(BuildPermutationTable(), c);
}

}  // namespace
