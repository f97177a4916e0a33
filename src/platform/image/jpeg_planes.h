#pragma once
// JPEG pictures decoded to their colour planes (luma and the two chroma planes, or luma alone for grey) by
// FFmpeg's JPEG decoder, and turned into working pixels of any size in one pass: each plane is resized to the
// wanted size (which also spreads the chroma planes over the whole picture), then the three are converted to
// B, G, R, A. Decoding to planes holds a third of the memory that R, G, B, A pixels take, and the decoder can
// scale the picture down by 2, 4 or 8 as it decodes (in the DCT), so a picture much larger than its texture is
// never made at its full size.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/image/image.h"

namespace platform {

class JpegPlanes {
 public:
  JpegPlanes();  // no picture
  // Decodes the JPEG in `file` at 1 / 2^scaleShift of its size (scaleShift 0 to 3). Nothing where the decoder
  // is missing, finds any fault in the data, or gives a layout other than 8-bit Y, Cb, Cr planes or grey: the
  // caller then reads the file another way.
  static std::optional<JpegPlanes> Decode(std::span<const uint8_t> file, int scaleShift);
  // The largest scale shift (0 to 3) whose decoded size, rounded up as the decoder rounds it, is still twice
  // width x height on both sides (so that the resizing filter, not the decoder's scaling, shapes each texel).
  static int ShiftCovering(uint32_t fileWidth, uint32_t fileHeight, uint32_t width, uint32_t height);
  // How many times this process has run the decoder (Decode calls that reached it), on any thread: a picture that
  // is to be decoded once can be counted.
  static uint64_t DecodeCount();
  // What every Decode call runs first, on the thread that decodes, with the file: nothing unless one is installed.
  // A test holds a worker that decodes a picture there, as a picture slow to decode would, until it lets it go.
  class DecodeHook {
   public:
    virtual ~DecodeHook() = default;
    virtual void BeforeDecode(std::span<const uint8_t> file) = 0;
  };
  // Installs `hook` for the whole process (null: none). Not owned: it must outlive every Decode call begun while
  // it was installed.
  static void SetDecodeHook(DecodeHook* hook);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // The picture resized to width x height in working pixels (alpha 255), the picture wrapping at its edges as
  // texture filtering does; a triangle filter, or a box filter where `triangle` is false. The planes are resized
  // side by side on threads of their own. Nothing when the resizer refused the sizes.
  std::optional<ArgbImage> ToWorking(uint32_t width, uint32_t height, bool triangle) const;
  // The same made a block of rows at a time into `rows` (kRowsPerBlock x width pixels), each block handed to
  // `take` (its first row, its row count) before the next is made: the picture at its new size is held whole
  // only as its planes (a byte a texel each), never as pixels. False when the resizer refused the sizes or
  // `take` answered false. The block is small, so that the memory it takes is soon paged in.
  static constexpr uint32_t kRowsPerBlock = 128;
  using TakeRows = std::function<bool(uint32_t firstRow, uint32_t rowCount, const uint8_t* bgra)>;
  bool ToWorkingRows(uint32_t width, uint32_t height, bool triangle, const TakeRows& take) const;

  // The planes at width x height, each empty where the plane has that size already (the picture's own plane
  // then serves).
  struct Sized {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> planes[3];
  };
  // Resizes each plane whole, the planes side by side on threads of their own; nothing when the resizer refused
  // the sizes. With ToWorkingRows below, the work of ToWorkingRows in two steps, which may run on different
  // threads (the resizing, the slow part, on a worker; the rows on the thread that takes them).
  std::optional<Sized> SizePlanes(uint32_t width, uint32_t height, bool triangle) const;
  // The rows of planes this object sized, a block at a time, as ToWorkingRows makes them.
  bool ToWorkingRows(const Sized& sized, const TakeRows& take) const;
  // Rows [firstRow, firstRow + rowCount) of them alone, into `bgra` (rowCount x sized.width pixels): the same texels
  // as those rows of ToWorkingRows. False where the planes do not hold those rows.
  bool WorkingRows(const Sized& sized, uint32_t firstRow, uint32_t rowCount, uint8_t* bgra) const;
  // Gives back the memory of the picture's own planes when `sized` (made by SizePlanes) holds every plane at its
  // new size: ToWorkingRows with it reads none of them. Anything else that reads the planes answers as for no
  // picture from then on; the sizes stay.
  void ReleasePlanesSizedIn(const Sized& sized);

  JpegPlanes(JpegPlanes&&) noexcept;
  JpegPlanes& operator=(JpegPlanes&&) noexcept;
  ~JpegPlanes();

 private:
  struct Frame;

  // Whether every plane the rows are made of is there at the sized size: sized, or the picture's own at that size.
  bool HoldsRowsOf(const Sized& sized) const;
  // Converts rows [first, end) of the sized planes into `out` (packed working pixels).
  void ConvertRows(const Sized& sized, uint32_t first, uint32_t end, uint8_t* out) const;

  std::unique_ptr<Frame> frame_;
  uint32_t width_ = 0, height_ = 0;
};

}  // namespace platform
