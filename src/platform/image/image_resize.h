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

// Rows [firstRow, endRow) of the whole 4-channel 8-bit picture resized to outputWidth x outputHeight, each
// channel weighed on its own, the picture repeating beyond its edges (texture wrapping). `output` holds those
// rows only, packed. Returns 0 when the resizer refused the sizes.
int ResizeRowsWrapped8(const unsigned char* input, int inputWidth, int inputHeight, unsigned char* output,
                       int outputWidth, int outputHeight, int firstRow, int endRow, int triangle);

// The same for one 8-bit plane whose rows lie `inputPitch` bytes apart.
int ResizePlaneRowsWrapped8(const unsigned char* input, int inputWidth, int inputHeight, int inputPitch,
                            unsigned char* output, int outputWidth, int outputHeight, int firstRow, int endRow,
                            int triangle);

#ifdef __cplusplus
}
#endif
