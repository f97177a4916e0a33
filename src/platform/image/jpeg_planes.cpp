#include "platform/image/jpeg_planes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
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

JpegPlanes::JpegPlanes() = default;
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

// The sample `i` of `n` for a plane that repeats beyond its edges.
uint32_t Wrap(int64_t i, uint32_t n) {
  return static_cast<uint32_t>(((i % n) + n) % n);
}

// A plane enlarged (or kept) on both axes to width x height with the triangle filter, which at these scales is
// linear interpolation between the two nearest samples, the plane repeating beyond its edges.
void EnlargePlane(const uint8_t* from, uint32_t planeWidth, uint32_t planeHeight, int pitch, uint8_t* to,
                  uint32_t width, uint32_t height) {
  const double sx = static_cast<double>(planeWidth) / width, sy = static_cast<double>(planeHeight) / height;
  std::vector<uint32_t> x0(width), x1(width), tx(width);  // tx: the weight of x1, in 1/256
  for (uint32_t x = 0; x < width; ++x) {
    const double fx = (x + 0.5) * sx - 0.5, left = std::floor(fx);
    x0[x] = Wrap(static_cast<int64_t>(left), planeWidth);
    x1[x] = Wrap(static_cast<int64_t>(left) + 1, planeWidth);
    tx[x] = static_cast<uint32_t>(std::lround((fx - left) * 256.0));
  }
  for (uint32_t y = 0; y < height; ++y) {
    const double fy = (y + 0.5) * sy - 0.5, top = std::floor(fy);
    const uint8_t* r0 = from + size_t{Wrap(static_cast<int64_t>(top), planeHeight)} * static_cast<size_t>(pitch);
    const uint8_t* r1 =
        from + size_t{Wrap(static_cast<int64_t>(top) + 1, planeHeight)} * static_cast<size_t>(pitch);
    const auto ty = static_cast<uint32_t>(std::lround((fy - top) * 256.0));
    uint8_t* out = to + size_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t a = r0[x0[x]] * (256 - tx[x]) + r0[x1[x]] * tx[x];
      const uint32_t b = r1[x0[x]] * (256 - tx[x]) + r1[x1[x]] * tx[x];
      out[x] = static_cast<uint8_t>((a * (256 - ty) + b * ty + 32768) >> 16);
    }
  }
}

// The taps of a triangle filter along one axis, from `in` samples to `out`: for each output sample the first
// input sample it reads (wrapped later) and its weights, summing to one. The triangle reaches one input sample
// each side when enlarging and one output sample each side when shrinking.
struct Taps {
  uint32_t count = 0;          // weights per output sample
  std::vector<int64_t> first;  // per output sample
  std::vector<float> weights;  // count per output sample
};
Taps TriangleTaps(uint32_t in, uint32_t out) {
  Taps taps;
  const double scale = static_cast<double>(out) / in, radius = scale < 1.0 ? 1.0 / scale : 1.0;
  taps.count = static_cast<uint32_t>(std::ceil(radius)) * 2 + 1;
  taps.first.resize(out);
  taps.weights.assign(size_t{out} * taps.count, 0.0f);
  for (uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) / scale - 0.5;
    const auto first = static_cast<int64_t>(std::floor(centre - radius)) + 1;
    taps.first[o] = first;
    double sum = 0.0;
    for (uint32_t k = 0; k < taps.count; ++k) sum += std::max(0.0, 1.0 - std::abs(first + k - centre) / radius);
    for (uint32_t k = 0; k < taps.count; ++k) {
      taps.weights[size_t{o} * taps.count + k] =
          static_cast<float>(std::max(0.0, 1.0 - std::abs(first + k - centre) / radius) / sum);
    }
  }
  return taps;
}

// A plane resized to width x height with the triangle filter, the plane repeating beyond its edges: across,
// then down, a few rows at a time.
void TrianglePlane(const uint8_t* from, uint32_t planeWidth, uint32_t planeHeight, int pitch, uint8_t* to,
                   uint32_t width, uint32_t height) {
  const Taps across = TriangleTaps(planeWidth, width), down = TriangleTaps(planeHeight, height);
  std::vector<uint32_t> columns(size_t{width} * across.count);
  for (uint32_t x = 0; x < width; ++x) {
    for (uint32_t k = 0; k < across.count; ++k)
      columns[size_t{x} * across.count + k] = Wrap(across.first[x] + k, planeWidth);
  }
  // Rows filtered across are made as the rows down need them and kept for the next few output rows only.
  const uint32_t slots = down.count;
  std::vector<float> kept(size_t{slots} * width);
  std::vector<int64_t> held(slots, -1);
  const auto acrossRow = [&](uint32_t y) -> const float* {
    float* out = &kept[size_t{y % slots} * width];
    if (held[y % slots] == y) return out;
    held[y % slots] = y;
    const uint8_t* row = from + size_t{y} * static_cast<size_t>(pitch);
    for (uint32_t x = 0; x < width; ++x) {
      const float* w = &across.weights[size_t{x} * across.count];
      const uint32_t* c = &columns[size_t{x} * across.count];
      float sum = 0.0f;
      for (uint32_t k = 0; k < across.count; ++k) sum += w[k] * row[c[k]];
      out[x] = sum;
    }
    return out;
  };
  std::vector<float> sum(width);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (uint32_t k = 0; k < down.count; ++k) {
      const float w = down.weights[size_t{y} * down.count + k];
      if (w == 0.0f) continue;
      const float* row = acrossRow(Wrap(down.first[y] + k, planeHeight));
      for (uint32_t x = 0; x < width; ++x) sum[x] += w * row[x];
    }
    uint8_t* out = to + size_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(std::clamp(sum[x] + 0.5f, 0.0f, 255.0f));
  }
}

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

namespace {
std::atomic<uint64_t> jpegDecodeCount{0};
std::atomic<JpegPlanes::DecodeHook*> decodeHook{nullptr};
}  // namespace

uint64_t JpegPlanes::DecodeCount() {
  return jpegDecodeCount.load();
}

void JpegPlanes::SetDecodeHook(DecodeHook* hook) {
  decodeHook.store(hook);
}

std::optional<JpegPlanes> JpegPlanes::Decode(std::span<const uint8_t> file, int scaleShift) {
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  if (file.empty() || file.size() > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return std::nullopt;
  if (DecodeHook* hook = decodeHook.load()) hook->BeforeDecode(file);
  ++jpegDecodeCount;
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

std::optional<JpegPlanes::Sized> JpegPlanes::SizePlanes(uint32_t width, uint32_t height, bool triangle) const {
  if (!frame_ || frame_->data[0] == nullptr || width == 0 || height == 0) return std::nullopt;
  const Frame& planes = *frame_;
  // Each plane at the new size, whole, in one call of the resizer: the resizer weighs a texel by where it lies in
  // the whole picture, which a call for a band of rows could only give it as a fraction of the picture, rounded,
  // and some such fractions made it overrun its own tables.
  Sized sized;
  sized.width = width;
  sized.height = height;
  for (int i = 0; i < planes.planes; ++i) {
    if (planes.planeWidth[i] != width || planes.planeHeight[i] != height)
      sized.planes[i].resize(size_t{width} * height);
  }
  int failed[3] = {};
  const auto sizePlane = [&](int i) {
    if (sized.planes[i].empty()) return;
    if (triangle && planes.planeWidth[i] <= width && planes.planeHeight[i] <= height) {
      EnlargePlane(planes.data[i], planes.planeWidth[i], planes.planeHeight[i], planes.pitch[i],
                   sized.planes[i].data(), width, height);
    } else if (triangle) {
      TrianglePlane(planes.data[i], planes.planeWidth[i], planes.planeHeight[i], planes.pitch[i],
                    sized.planes[i].data(), width, height);
    } else {
      failed[i] = ResizePlaneRowsWrapped8(planes.data[i], static_cast<int>(planes.planeWidth[i]),
                                          static_cast<int>(planes.planeHeight[i]), planes.pitch[i],
                                          sized.planes[i].data(), static_cast<int>(width),
                                          static_cast<int>(height), 0, static_cast<int>(height), 0) == 0;
    }
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < planes.planes; ++i) helpers.emplace_back(sizePlane, i);
  sizePlane(0);
  for (std::thread& helper : helpers) helper.join();
  if (failed[0] || failed[1] || failed[2]) return std::nullopt;
  return sized;
}

void JpegPlanes::ConvertRows(const Sized& sized, uint32_t first, uint32_t end, uint8_t* out) const {
  const Frame& planes = *frame_;
  const uint32_t width = sized.width;
  const auto row = [&](int i, uint32_t y) -> const uint8_t* {
    return sized.planes[i].empty() ? planes.data[i] + size_t{y} * static_cast<size_t>(planes.pitch[i])
                                   : sized.planes[i].data() + size_t{y} * width;
  };
  for (uint32_t y = first; y < end; ++y) {
    const uint8_t* luma = row(0, y);
    const uint8_t* blue = planes.planes == 3 ? row(1, y) : nullptr;
    const uint8_t* red = planes.planes == 3 ? row(2, y) : nullptr;
    uint8_t* pixel = out + size_t{y - first} * width * 4;
    for (uint32_t x = 0; x < width; ++x, pixel += 4) {
      // Full-range Y, Cb, Cr to R, G, B (the JPEG file format's own conversion), in 16.16 fixed point.
      const int l = (luma[x] << 16) + 32768;
      if (blue == nullptr) {
        pixel[0] = pixel[1] = pixel[2] = luma[x];
      } else {
        const int cb = blue[x] - 128, cr = red[x] - 128;
        pixel[0] = Clamp8((l + 116130 * cb) >> 16);
        pixel[1] = Clamp8((l - 22554 * cb - 46802 * cr) >> 16);
        pixel[2] = Clamp8((l + 91881 * cr) >> 16);
      }
      pixel[3] = 255;
    }
  }
}

std::optional<ArgbImage> JpegPlanes::ToWorking(uint32_t width, uint32_t height, bool triangle) const {
  const std::optional<Sized> sized = SizePlanes(width, height, triangle);
  if (!sized) return std::nullopt;
  ArgbImage out(width, height, ArgbImage::ForOverwrite{});
  ConvertRows(*sized, 0, height, out.bgra.data());
  return out;
}

bool JpegPlanes::ToWorkingRows(uint32_t width, uint32_t height, bool triangle, const TakeRows& take) const {
  const std::optional<Sized> sized = SizePlanes(width, height, triangle);
  return sized && ToWorkingRows(*sized, take);
}

void JpegPlanes::ReleasePlanesSizedIn(const Sized& sized) {
  if (!frame_) return;
  for (int i = 0; i < frame_->planes; ++i) {
    if (sized.planes[i].size() != size_t{sized.width} * sized.height || sized.width == 0) return;
  }
  av_frame_free(&frame_->frame);
  for (ImageBytes& chroma : frame_->fullChroma) ImageBytes().swap(chroma);
  for (const uint8_t*& data : frame_->data) data = nullptr;
}

bool JpegPlanes::HoldsRowsOf(const Sized& sized) const {
  if (!frame_ || sized.width == 0 || sized.height == 0) return false;
  const uint32_t width = sized.width, height = sized.height;
  for (int i = 0; i < frame_->planes; ++i) {
    const bool own = frame_->planeWidth[i] == width && frame_->planeHeight[i] == height && frame_->data[i] != nullptr;
    if (sized.planes[i].empty() ? !own : sized.planes[i].size() != size_t{width} * height) return false;
  }
  return true;
}

bool JpegPlanes::WorkingRows(const Sized& sized, uint32_t firstRow, uint32_t rowCount, uint8_t* bgra) const {
  if (bgra == nullptr || !HoldsRowsOf(sized) || firstRow > sized.height || rowCount > sized.height - firstRow)
    return false;
  ConvertRows(sized, firstRow, firstRow + rowCount, bgra);
  return true;
}

bool JpegPlanes::ToWorkingRows(const Sized& sized, const TakeRows& take) const {
  if (!HoldsRowsOf(sized)) return false;
  const uint32_t width = sized.width, height = sized.height;
  std::vector<uint8_t> block(size_t{width} * std::min(height, kRowsPerBlock) * 4);
  for (uint32_t row = 0; row < height; row += kRowsPerBlock) {
    const uint32_t rows = std::min(kRowsPerBlock, height - row);
    ConvertRows(sized, row, row + rows, block.data());
    if (!take(row, rows, block.data())) return false;
  }
  return true;
}

}  // namespace platform
