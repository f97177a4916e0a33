/*
 * Keeps one 32-bit generator state per thread.
 */
#include "platform/sys/crt_rand.h"

namespace platform {
namespace {
thread_local uint32_t randState = 1;
}

int Rand() {
  // Unsigned arithmetic wraps modulo 2^32; from state 1 the first result is 41.
  randState = randState * 214013u + 2531011u;
  return static_cast<int>((randState >> 16) & 0x7FFFu);
}

void SRand(uint32_t seed) {
  randState = seed;
}
uint32_t RandState() {
  return randState;
}
void SetRandState(uint32_t state) {
  randState = state;
}

}  // namespace platform
