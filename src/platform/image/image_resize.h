#pragma once

// The area resizer behind the triangle and box filters: stb's resizer, compiled into this library
// (image_resize.c) with checks that do not abort where its own normalisation already copes.
#ifdef __cplusplus
extern "C" {
#endif

// Resizes the part [s0, s1) x [t0, t1) (in 0..1 of the input) of a 4-channel 8-bit picture, each channel
// weighed on its own, edges clamped. Returns 0 when the resizer refused the sizes.
int ResizeRegionBgra8(const unsigned char* input, int inputWidth, int inputHeight, unsigned char* output,
                      int outputWidth, int outputHeight, int triangle, float s0, float t0, float s1, float t1);

#ifdef __cplusplus
}
#endif
