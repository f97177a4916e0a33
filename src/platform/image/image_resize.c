// stb's resizer compiled here instead of taken from the system's library, for two reasons. After summing the raw
// filter weights of an output texel it checks that the sum lies within 10 % of one and aborts the program
// otherwise, on the line before it divides every weight by that sum: for many ordinary shrink ratios (7 to 5
// texels, 13 to 9, ...) rounding carries the sum just past 1.1, so a picture copied to a smaller size took the
// whole player down. Here those two upper-bound checks only lead to that normalisation. Its other checks guard
// its own tables, and some ordinary sizes fail them too (a plane of 20 x 2500 made 20 x 2250, say, where a
// texel's reach rounds to one sample more than its table holds): there the resize is abandoned before the table
// is written and the call answers 0, as for sizes it refuses, so that the caller can take another way.
#include "platform/image/image_resize.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

// The resize under way on this thread: where a failed check returns to, and the one block the resizer took.
static _Thread_local jmp_buf* resizerEscape;
static _Thread_local void* resizerMemory;

static void* ResizerAlloc(size_t size) {
  resizerMemory = malloc(size);
  return resizerMemory;
}

static void ResizerFree(void* memory) {
  if (memory == resizerMemory) resizerMemory = NULL;
  free(memory);
}

static void ResizerCheckFailed(const char* condition) {
  if (strcmp(condition, "total < 1.1f") == 0 || strcmp(condition, "total_filter < 1.1f") == 0) return;
  if (resizerEscape != NULL) longjmp(*resizerEscape, 1);
  abort();
}

#define STBIR_ASSERT(x) ((x) ? (void)0 : ResizerCheckFailed(#x))
#define STBIR_MALLOC(size, context) ((void)(context), ResizerAlloc(size))
#define STBIR_FREE(memory, context) ((void)(context), ResizerFree(memory))
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

// Runs `call` (a resize) so that a failed check of the resizer makes it answer 0.
#define GUARDED_RESIZE(call)                  \
  do {                                        \
    jmp_buf escape;                           \
    if (setjmp(escape) != 0) {                \
      resizerEscape = NULL;                   \
      free(resizerMemory);                    \
      resizerMemory = NULL;                   \
      return 0;                               \
    }                                         \
    resizerEscape = &escape;                  \
    const int resized = (call);               \
    resizerEscape = NULL;                     \
    return resized;                           \
  } while (0)

int ResizeRegionBgra8(const unsigned char* input, int inputWidth, int inputHeight, unsigned char* output,
                      int outputWidth, int outputHeight, int triangle, float s0, float t0, float s1, float t1) {
  const stbir_filter kernel = triangle ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_BOX;
  GUARDED_RESIZE(stbir_resize_region(input, inputWidth, inputHeight, 0, output, outputWidth, outputHeight, 0,
                             STBIR_TYPE_UINT8, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                             kernel, kernel, STBIR_COLORSPACE_LINEAR, NULL, s0, t0, s1, t1));
}

int ResizeRowsWrapped8(const unsigned char* input, int inputWidth, int inputHeight, unsigned char* output,
                       int outputWidth, int outputHeight, int firstRow, int endRow, int triangle) {
  const stbir_filter kernel = triangle ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_BOX;
  // The rows as the part of the input they show: the same scale as the whole, offset by the first row.
  const float t0 = (float)firstRow / (float)outputHeight, t1 = (float)endRow / (float)outputHeight;
  GUARDED_RESIZE(stbir_resize_region(input, inputWidth, inputHeight, 0, output, outputWidth, endRow - firstRow, 0,
                             STBIR_TYPE_UINT8, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_WRAP, STBIR_EDGE_WRAP,
                             kernel, kernel, STBIR_COLORSPACE_LINEAR, NULL, 0.0f, t0, 1.0f, t1));
}

int ResizePlaneRowsWrapped8(const unsigned char* input, int inputWidth, int inputHeight, int inputPitch,
                            unsigned char* output, int outputWidth, int outputHeight, int firstRow, int endRow,
                            int triangle) {
  const stbir_filter kernel = triangle ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_BOX;
  const float t0 = (float)firstRow / (float)outputHeight, t1 = (float)endRow / (float)outputHeight;
  GUARDED_RESIZE(stbir_resize_region(input, inputWidth, inputHeight, inputPitch, output, outputWidth,
                                     endRow - firstRow, 0, STBIR_TYPE_UINT8, 1, STBIR_ALPHA_CHANNEL_NONE, 0,
                                     STBIR_EDGE_WRAP, STBIR_EDGE_WRAP, kernel, kernel, STBIR_COLORSPACE_LINEAR,
                                     NULL, 0.0f, t0, 1.0f, t1));
}
