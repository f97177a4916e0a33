#pragma once
// Noise generators of the effects and motion laws: 1D value noise over octaves, smoothed 2D value
// noise (both on a fixed integer hash, so the same input always gives the same value) and 3D
// improved gradient noise on a random permutation table that each owner builds for itself.
#include <array>
#include <cstdint>

// The integer hash of both value noises: a value in (-1, 1], computed in 32-bit wrapping arithmetic.
double IntegerNoise(int32_t n);

// Sum over octaves i < count of persistence^i x the cosine-interpolated value noise at 2^i x x / scale.
// A count of 0 or less gives 0.
double OctaveNoise1D(int count, double x, double scale, double persistence);

// Value noise on the integer lattice, each lattice value smoothed with its eight neighbours, blended
// with the smoothstep 3t^2 - 2t^3. About -1..1.
double ValueNoise2D(double x, double y);

// Entries 0..255 hold a permutation of 0..255, entries 256..511 repeat them. Bytes, so every lookup
// of the noise stays inside the table whatever the table holds.
using PermutationTable = std::array<uint8_t, 512>;

// A fresh uniformly shuffled table from this thread's Mersenne Twister (seeded once from the system's
// nondeterministic source): tables differ from run to run and from owner to owner.
PermutationTable BuildPermutationTable();

// Reseeds this thread's table shuffler, so tests can build known tables.
void SeedPermutationTables(uint32_t seed);

// Improved gradient noise at (x, y, z) on the given table; 0 at every lattice point; not rescaled.
double PerlinNoise3D(const PermutationTable& table, double x, double y, double z);
