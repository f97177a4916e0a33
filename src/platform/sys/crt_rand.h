#pragma once
// The C runtime's rand()/srand() of the original platform: a 32-bit linear congruential generator
// whose results lie in 0..32767. Stored shapes, jitters and seeds depend on this exact sequence, so
// every random draw of the player goes through it (never std::rand, whose range and sequence differ).
#include <cstdint>

namespace platform {

inline constexpr int kRandMax = 32767;

// Next value in 0..kRandMax. The state is per thread, seeded with 1, as the original runtime keeps it.
int Rand();

// Reseeds the calling thread's sequence.
void SRand(uint32_t seed);

// The raw state, so tests can save and restore a sequence around code under test.
uint32_t RandState();
void SetRandState(uint32_t state);

// rand() / 32767 as a float: the player's usual uniform draw in [0, 1].
inline float RandUnit() {
  return static_cast<float>(Rand()) / 32767.0f;
}

}  // namespace platform
