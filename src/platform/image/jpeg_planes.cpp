#include "platform/image/jpeg_planes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/image/image_resize.h"

namespace platform {

struct JpegPlanes::Frame {
  AVFrame* frame = nullptr;
  int planes = 0;  // 3 (Y, Cb, Cr) or 1 (grey)
  uint32_t planeWidth[3] = {}, planeHeight[3] = {};
  const uint8_t* data[3] = {};
  int pitch[3] = {};
  ImageBytes fullChroma[2];  // the chroma planes spread to the luma plane's size, where they were smaller
  ~Frame() { av_frame_free(&frame); }
};

JpegPlanes::JpegPlanes(JpegPlanes&&) noexcept = default;
JpegPlanes& JpegPlanes::operator=(JpegPlanes&&) noexcept = default;
JpegPlanes::~JpegPlanes() = default;

namespace {

struct CodecDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Rows of output made per step of a band: the planes' resized rows are held for this many rows only. Each step
// costs the resizer its filter weights for the whole width afresh (and, when shrinking, time growing with the
// product of the input and output widths), so steps are as long as a band of a block.
constexpr uint32_t kRowsPerStep = 128;
constexpr uint32_t kRowsPerThread = 64;
constexpr uint32_t kMaxThreads = 4;

uint8_t Clamp8(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Where output sample i of `to` samples takes its value from a plane of `from` samples that covers the same
// extent (samples centred in their cells): between samples `first` and `first` + 1 (clamped to the plane),
// `weight` / 256 of the way.
struct Tap {
  uint32_t first, second, weight;
};

std::vector<Tap> Taps(uint32_t from, uint32_t to) {
  std::vector<Tap> taps(to);
  for (uint32_t i = 0; i < to; ++i) {
    const double at = (i + 0.5) * from / to - 0.5;
    const double below = std::floor(at);
    const auto first = static_cast<int64_t>(below);
    const auto clampIndex = [from](int64_t k) {
      return static_cast<uint32_t>(std::clamp<int64_t>(k, 0, from - 1));
    };
    taps[i] = {clampIndex(first), clampIndex(first + 1), static_cast<uint32_t>(std::lround((at - below) * 256.0))};
  }
  return taps;
}

// A subsampled chroma plane spread to width x height by linear interpolation between its samples, the edges
// held (what a JPEG decoder's smooth upsampling does at twice the size).
ImageBytes SpreadPlane(const uint8_t* plane, int pitch, uint32_t planeWidth, uint32_t planeHeight, uint32_t width,
                       uint32_t height) {
  ImageBytes out(size_t{width} * height);
  const std::vector<Tap> across = Taps(planeWidth, width), down = Taps(planeHeight, height);
  std::vector<uint32_t> upper(width), lower(width);  // a plane row interpolated across, times 256
  uint32_t upperRow = UINT32_MAX, lowerRow = UINT32_MAX;
  const auto spreadRow = [&](uint32_t row, std::vector<uint32_t>& to) {
    const uint8_t* in = plane + size_t{row} * static_cast<uint32_t>(pitch);
    for (uint32_t x = 0; x < width; ++x) {
      const Tap& t = across[x];
      to[x] = in[t.first] * (256 - t.weight) + in[t.second] * t.weight;
    }
  };
  for (uint32_t y = 0; y < height; ++y) {
    const Tap& t = down[y];
    if (upperRow != t.first) {
      if (lowerRow == t.first) {
        upper.swap(lower);
        std::swap(upperRow, lowerRow);
      } else {
        spreadRow(t.first, upper);
        upperRow = t.first;
      }
    }
    if (lowerRow != t.second) {
      spreadRow(t.second, lower);
      lowerRow = t.second;
    }
    uint8_t* to = out.data() + size_t{y} * width;
    for (uint32_t x = 0; x < width; ++x)
      to[x] = static_cast<uint8_t>((upper[x] * (256 - t.weight) + lower[x] * t.weight + 32768) >> 16);
  }
  return out;
}

}  // namespace

int JpegPlanes::ShiftCovering(uint32_t fileWidth, uint32_t fileHeight, uint32_t width, uint32_t height) {
  int shift = 0;
  while (shift < 3) {
    const int next = shift + 1;
    const uint32_t w = (fileWidth + (1u << next) - 1) >> next, h = (fileHeight + (1u << next) - 1) >> next;
    if (w < 2 * width || h < 2 * height) break;
    shift = next;
  }
  return shift;
}

std::optional<JpegPlanes> JpegPlanes::Decode(std::span<const uint8_t> file, int scaleShift) {
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  if (file.empty() || file.size() > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return std::nullopt;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  if (codec == nullptr || scaleShift < 0 || scaleShift > std::min(3, static_cast<int>(codec->max_lowres)))
    return std::nullopt;
  std::unique_ptr<AVCodecContext, CodecDeleter> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!context || !packet) return std::nullopt;
  context->lowres = scaleShift;
  context->err_recognition = AV_EF_EXPLODE;  // any fault in the data fails the picture, nothing is concealed
  context->thread_count = 1;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return std::nullopt;
  // The decoder reads a little past the end of its input: the bytes sit in a packet's padded buffer.
  if (av_new_packet(packet.get(), static_cast<int>(file.size())) < 0) return std::nullopt;
  std::memcpy(packet->data, file.data(), file.size());
  auto frame = std::make_unique<Frame>();
  frame->frame = av_frame_alloc();
  if (frame->frame == nullptr || avcodec_send_packet(context.get(), packet.get()) < 0 ||
      avcodec_receive_frame(context.get(), frame->frame) < 0) {
    return std::nullopt;
  }
  const AVFrame& f = *frame->frame;
  if (f.decode_error_flags != 0 || (f.flags & AV_FRAME_FLAG_CORRUPT) != 0 || f.width <= 0 || f.height <= 0)
    return std::nullopt;
  const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format));
  if (layout == nullptr || (layout->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0) return std::nullopt;
  if (layout->nb_components == 3 && (layout->flags & AV_PIX_FMT_FLAG_PLANAR) != 0) {
    frame->planes = 3;
  } else if (layout->nb_components == 1) {
    frame->planes = 1;
  } else {
    return std::nullopt;
  }
  for (int i = 0; i < frame->planes; ++i) {
    const AVComponentDescriptor& component = layout->comp[i];
    if (component.depth != 8 || component.plane != i || component.step != 1 || f.data[i] == nullptr ||
        f.linesize[i] <= 0) {
      return std::nullopt;
    }
    const int shiftX = i == 0 ? 0 : layout->log2_chroma_w, shiftY = i == 0 ? 0 : layout->log2_chroma_h;
    frame->planeWidth[i] = static_cast<uint32_t>(-((-f.width) >> shiftX));  // rounded up, as the planes are
    frame->planeHeight[i] = static_cast<uint32_t>(-((-f.height) >> shiftY));
    frame->data[i] = f.data[i];
    frame->pitch[i] = f.linesize[i];
  }
  // Subsampled chroma is spread to the picture's own size first, so that resizing treats every plane alike
  // (at the picture's edges above all, where the texture's filter wraps round to the other side).
  for (int i = 1; i < frame->planes; ++i) {
    if (frame->planeWidth[i] == frame->planeWidth[0] && frame->planeHeight[i] == frame->planeHeight[0]) continue;
    ImageBytes& full = frame->fullChroma[i - 1];
    full = SpreadPlane(f.data[i], f.linesize[i], frame->planeWidth[i], frame->planeHeight[i], frame->planeWidth[0],
                       frame->planeHeight[0]);
    frame->data[i] = full.data();
    frame->pitch[i] = static_cast<int>(frame->planeWidth[0]);
    frame->planeWidth[i] = frame->planeWidth[0];
    frame->planeHeight[i] = frame->planeHeight[0];
  }
  JpegPlanes planes;
  planes.width_ = static_cast<uint32_t>(f.width);
  planes.height_ = static_cast<uint32_t>(f.height);
  planes.frame_ = std::move(frame);
  return planes;
}

bool JpegPlanes::MakeRows(uint32_t width, uint32_t height, bool triangle, uint32_t first, uint32_t end,
                          uint8_t* out) const {
  if (!frame_ || width == 0 || height == 0 || first >= end) return false;
  const Frame& planes = *frame_;
  const uint32_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const uint32_t bands = std::clamp((end - first) / kRowsPerThread, 1u, std::min(hardware, kMaxThreads));
  std::vector<int> failed(bands, 0);
  // Each band makes its rows a step at a time: every plane's rows resized to the full width, then converted.
  const auto makeBand = [&](uint32_t band) {
    const uint32_t bandFirst = first + static_cast<uint32_t>(uint64_t{end - first} * band / bands);
    const uint32_t bandEnd = first + static_cast<uint32_t>(uint64_t{end - first} * (band + 1) / bands);
    std::vector<uint8_t> resized(size_t{width} * kRowsPerStep * static_cast<size_t>(planes.planes));
    for (uint32_t row = bandFirst; row < bandEnd; row += kRowsPerStep) {
      const uint32_t rows = std::min(kRowsPerStep, bandEnd - row);
      for (int i = 0; i < planes.planes; ++i) {
        uint8_t* to = resized.data() + size_t{width} * kRowsPerStep * static_cast<size_t>(i);
        const uint8_t* from = planes.data[i];
        const int pitch = planes.pitch[i];
        if (planes.planeWidth[i] == width && planes.planeHeight[i] == height) {
          for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(to + size_t{r} * width, from + size_t{row + r} * pitch, width);
        } else if (ResizePlaneRowsWrapped8(
                       from, static_cast<int>(planes.planeWidth[i]), static_cast<int>(planes.planeHeight[i]),
                       pitch, to, static_cast<int>(width), static_cast<int>(height), static_cast<int>(row),
                       static_cast<int>(row + rows), triangle ? 1 : 0) == 0) {
          failed[band] = 1;
          return;
        }
      }
      const uint8_t* luma = resized.data();
      const uint8_t* blue = planes.planes == 3 ? luma + size_t{width} * kRowsPerStep : nullptr;
      const uint8_t* red = planes.planes == 3 ? blue + size_t{width} * kRowsPerStep : nullptr;
      uint8_t* pixel = out + size_t{row - first} * width * 4;
      for (size_t i = 0; i < size_t{width} * rows; ++i, pixel += 4) {
        // Full-range Y, Cb, Cr to R, G, B (the JPEG file format's own conversion), in 16.16 fixed point.
        const int y = (luma[i] << 16) + 32768;
        if (blue == nullptr) {
          pixel[0] = pixel[1] = pixel[2] = luma[i];
        } else {
          const int cb = blue[i] - 128, cr = red[i] - 128;
          pixel[0] = Clamp8((y + 116130 * cb) >> 16);
          pixel[1] = Clamp8((y - 22554 * cb - 46802 * cr) >> 16);
          pixel[2] = Clamp8((y + 91881 * cr) >> 16);
        }
        pixel[3] = 255;
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(bands - 1);
  for (uint32_t band = 1; band < bands; ++band) helpers.emplace_back(makeBand, band);
  makeBand(0);
  for (std::thread& helper : helpers) helper.join();
  return std::find(failed.begin(), failed.end(), 1) == failed.end();
}

std::optional<ArgbImage> JpegPlanes::ToWorking(uint32_t width, uint32_t height, bool triangle) const {
  if (width == 0 || height == 0) return std::nullopt;
  ArgbImage out(width, height, ArgbImage::ForOverwrite{});
  // Made in the blocks ToWorkingRows makes, so that both give the same texels: the resizer weighs each block's
  // rows by a scale it rounds for that block.
  for (uint32_t row = 0; row < height; row += kRowsPerBlock) {
    const uint32_t rows = std::min(kRowsPerBlock, height - row);
    if (!MakeRows(width, height, triangle, row, row + rows, out.bgra.data() + size_t{row} * width * 4))
      return std::nullopt;
  }
  return out;
}

bool JpegPlanes::ToWorkingRows(
    uint32_t width, uint32_t height, bool triangle,
    const std::function<bool(uint32_t firstRow, uint32_t rowCount, const uint8_t* bgra)>& take) const {
  if (width == 0 || height == 0) return false;
  std::vector<uint8_t> block(size_t{width} * std::min(height, kRowsPerBlock) * 4);
  for (uint32_t row = 0; row < height; row += kRowsPerBlock) {
    const uint32_t rows = std::min(kRowsPerBlock, height - row);
    if (!MakeRows(width, height, triangle, row, row + rows, block.data()) || !take(row, rows, block.data()))
      return false;
  }
  return true;
}

}  // namespace platform
