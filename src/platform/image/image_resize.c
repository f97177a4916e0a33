// stb's resizer compiled here instead of taken from the system's library, for one reason: after summing
// the raw filter weights of an output texel it checks that the sum lies within 10 % of one and aborts the
// program otherwise, on the line before it divides every weight by that sum. For many ordinary shrink
// ratios (7 to 5 texels, 13 to 9, ...) rounding carries the sum just past 1.1, so a picture copied to a
// smaller size took the whole player down. Here those two upper-bound checks only lead to that
// normalisation; every other check of the resizer still aborts.
#include "platform/image/image_resize.h"

#include <stdlib.h>
#include <string.h>

static void ResizerCheckFailed(const char* condition) {
  if (strcmp(condition, "total < 1.1f") == 0 || strcmp(condition, "total_filter < 1.1f") == 0) return;
  abort();
}

#define STBIR_ASSERT(x) ((x) ? (void)0 : ResizerCheckFailed(#x))
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

int ResizeRegionBgra8(const unsigned char* input, int inputWidth, int inputHeight, unsigned char* output,
                      int outputWidth, int outputHeight, int triangle, float s0, float t0, float s1, float t1) {
  const stbir_filter kernel = triangle ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_BOX;
  return stbir_resize_region(input, inputWidth, inputHeight, 0, output, outputWidth, outputHeight, 0,
                             STBIR_TYPE_UINT8, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                             kernel, kernel, STBIR_COLORSPACE_LINEAR, NULL, s0, t0, s1, t1);
}

int ResizeRowsWrapped8(const unsigned char* input, int inputWidth, int inputHeight, unsigned char* output,
                       int outputWidth, int outputHeight, int firstRow, int endRow, int triangle) {
  const stbir_filter kernel = triangle ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_BOX;
  // The rows as the part of the input they show: the same scale as the whole, offset by the first row.
  const float t0 = (float)firstRow / (float)outputHeight, t1 = (float)endRow / (float)outputHeight;
  return stbir_resize_region(input, inputWidth, inputHeight, 0, output, outputWidth, endRow - firstRow, 0,
                             STBIR_TYPE_UINT8, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_WRAP, STBIR_EDGE_WRAP,
                             kernel, kernel, STBIR_COLORSPACE_LINEAR, NULL, 0.0f, t0, 1.0f, t1);
}

int ResizePlaneRowsWrapped8(const unsigned char* input, int inputWidth, int inputHeight, int inputPitch,
                            unsigned char* output, int outputWidth, int outputHeight, int firstRow, int endRow,
                            int triangle) {
  const stbir_filter kernel = triangle ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_BOX;
  const float t0 = (float)firstRow / (float)outputHeight, t1 = (float)endRow / (float)outputHeight;
  return stbir_resize_region(input, inputWidth, inputHeight, inputPitch, output, outputWidth, endRow - firstRow, 0,
                             STBIR_TYPE_UINT8, 1, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_WRAP, STBIR_EDGE_WRAP,
                             kernel, kernel, STBIR_COLORSPACE_LINEAR, NULL, 0.0f, t0, 1.0f, t1);
}
