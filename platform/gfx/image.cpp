/*
 * Turns caller-supplied pixel rows into immutable images in the layout Cairo draws from, and
 * converts them back to straight bytes on request. The factories check size and stride before they
 * touch any pixel, fill or take over the pixel vector, and record whether every pixel is opaque.
 * They all end in finish, which sets the drawing dimensions and, past Cairo's side limit, builds a
 * downsampled copy. The image must not be handed out before that step, since the drawing size is
 * zero until then. Colour words are written as 0xAARRGGBB, which a little-endian machine stores as
 * B, G, R, A.
 */
#include "platform/gfx/image.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/image_codec.h"
#include "platform/gfx/limits.h"

namespace gfx {

namespace {

// The sign test must come first: callers compute the stride from size_t(w), which wraps for a
// negative width. The pixel count is taken in 64 bits because 70000 x 70000 would overflow an int.
// A 16384 x 16384 image is exactly 2^28 pixels and still passes.
bool check_size(int w, int h, std::size_t stride, std::size_t bpp, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (w <= 0 || h <= 0) return fail("image size is not positive");
  if (std::int64_t(w) * h > limits::kMaxSurfacePixels) return fail("image exceeds the pixel budget");
  if (stride < std::size_t(w) * bpp) return fail("image stride is shorter than a row");
  return true;
}

// c * a / 255 rounded to nearest without a division. For c = 200, a = 128: t = 25728, t >> 8 =
// 100, and 25828 >> 8 gives 100.
inline std::uint8_t premul(std::uint8_t c, std::uint8_t a) {
  const unsigned t = unsigned(c) * a + 128;
  return std::uint8_t((t + (t >> 8)) >> 8);
}

// Rounded inverse of premul; zero alpha has no colour to recover and would divide by zero. The
// round trip can lose a step: 200 at alpha 128 is stored as 100 and reads back as 25564 / 128 =
// 199. The cap at 255 covers a channel larger than its alpha.
inline std::uint8_t unpremul(std::uint8_t c, std::uint8_t a) {
  if (a == 0) return 0;
  return std::uint8_t(std::min(255u, (unsigned(c) * 255 + a / 2) / a));
}

// Cairo pads A8 rows to a multiple of four bytes, so a 5 pixel row takes 8; ARGB32 rows are w * 4
// already.
int cairo_stride(Image::Format f, int w) {
  return cairo_format_stride_for_width(f == Image::Format::A8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, w);
}

}  // namespace

// The caller still has to set opaque_, which defaults to true, and pass the image through finish.
// The constructor is private, so make_shared cannot be used here.
std::shared_ptr<Image> Image::blank(int w, int h, Format format) {
  auto img = std::shared_ptr<Image>(new Image());
  img->width_ = w;
  img->height_ = h;
  img->format_ = format;
  img->stride_ = cairo_stride(format, w);
  img->pixels_.resize(std::size_t(img->stride_) * h);
  return img;
}

// Straight RGBA rows premultiplied into an image's pixels; true when all are opaque.
static bool premultiply_into(std::vector<std::uint8_t>& pixels, int stride, int w, int h, const std::uint8_t* rgba,
                             std::size_t rgba_stride) {
  bool opaque = true;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = rgba + std::size_t(y) * rgba_stride;
    std::uint32_t* d = reinterpret_cast<std::uint32_t*>(pixels.data() + std::size_t(y) * stride);
    for (int x = 0; x < w; ++x, s += 4) {
      const std::uint8_t a = s[3];
      opaque = opaque && a == 255;
      // All four source bytes are read before the word is stored, which lets adopt_rgba pass the
      // same buffer as source and destination with equal strides.
      d[x] = (std::uint32_t(a) << 24) | (std::uint32_t(premul(s[0], a)) << 16) |
             (std::uint32_t(premul(s[1], a)) << 8) | premul(s[2], a);
    }
  }
  return opaque;
}

// A null `rgba` returns null before check_size runs, so *error is left untouched in that case.
ImagePtr Image::from_rgba(int w, int h, const std::uint8_t* rgba, std::size_t stride, std::string* error) {
  if (!rgba || !check_size(w, h, stride, 4, error)) return nullptr;
  auto img = blank(w, h, Format::Rgba);
  img->opaque_ = premultiply_into(img->pixels_, img->stride_, w, h, rgba, stride);
  return finish(img);
}

ImagePtr Image::adopt_rgba(int w, int h, std::vector<std::uint8_t>&& rgba, std::string* error) {
  // Taken over before any check, so the caller's vector ends up empty on failure too.
  std::vector<std::uint8_t> bytes = std::move(rgba);
  rgba.clear();
  if (!check_size(w, h, std::size_t(w) * 4, 4, error)) return nullptr;
  // The bytes can be kept only if tight rows are also Cairo's rows; otherwise they would need
  // repacking into a second buffer.
  if (bytes.size() != std::size_t(w) * 4 * std::size_t(h) || cairo_stride(Format::Rgba, w) != w * 4) {
    if (error) *error = "image bytes do not match its size";
    return nullptr;
  }
  // Found out before converting, since the opaque path needs no multiplication. The scan stops at
  // the first translucent pixel.
  bool opaque = true;
  for (std::size_t i = 3; i < bytes.size() && opaque; i += 4) opaque = bytes[i] == 255;
  // Converted where they lie (each pixel is read before it is written): a decoded image is
  // never held twice, translucent or not.
  if (opaque) {
    // Only red and blue change places: bytes 10, 20, 30, 255 become 0xFF0A141E.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      const std::uint32_t px = 0xFF000000u | (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
      std::memcpy(&bytes[i], &px, 4);
    }
  } else {
    (void)premultiply_into(bytes, w * 4, w, h, bytes.data(), std::size_t(w) * 4);
  }
  // Built by hand instead of through blank, which would allocate a second pixel buffer.
  auto img = std::shared_ptr<Image>(new Image());
  img->width_ = w;
  img->height_ = h;
  img->format_ = Format::Rgba;
  img->stride_ = w * 4;
  img->pixels_ = std::move(bytes);
  img->opaque_ = opaque;
  return finish(img);
}

namespace {

// True for a JPEG file Cairo's PDF output can embed as DCT data: a baseline, extended or
// progressive Huffman frame of 8-bit samples with one or three components, of this size.
bool pdf_embeddable_jpeg(const std::string& jpeg, int w, int h) {
  // Stays false if no frame header turns up, so a damaged file is never embedded.
  bool ok = false;
  walk_jpeg_segments(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(),
                     [&](std::uint8_t marker, const std::uint8_t* f, std::size_t length) {
                       // Markers C0 to CF are frame headers except C4 (Huffman tables), C8
                       // (reserved) and CC (arithmetic conditioning), which are passed over.
                       if (marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
                         return true;
                       // Lossless, hierarchical and arithmetic-coded frames are not DCT data PDF takes.
                       if (marker <= 0xC2 && length >= 6) {
                         // The frame header holds the sample precision, then height before width,
                         // both big-endian, then the component count. Bytes 0x04 0x38 give 1080.
                         const int fh = f[1] << 8 | f[2], fw = f[3] << 8 | f[4], components = f[5];
                         ok = f[0] == 8 && (components == 1 || components == 3) && fw == w && fh == h;
                       }
                       // The first frame header settles the answer, whether it was accepted or
                       // not.
                       return false;
                     });
  return ok;
}

}  // namespace

ImagePtr Image::adopt_rgba_from_jpeg(int w, int h, std::vector<std::uint8_t>&& rgba,
                                     std::shared_ptr<const std::string> jpeg, std::string* error) {
  // The pixels are adopted first because the tests below need the finished image: its opacity, and
  // drawing dimensions that show it was not downsampled. If a test fails, the image is still
  // returned, just without the file.
  ImagePtr img = adopt_rgba(w, h, std::move(rgba), error);
  // The image was made just now and is not shared yet: setting its source is safe.
  if (img && jpeg && img->opaque_ && img->draw_w_ == w && img->draw_h_ == h && pdf_embeddable_jpeg(*jpeg, w, h))
    const_cast<Image&>(*img).jpeg_ = std::move(jpeg);
  return img;
}

ImagePtr Image::adopt_grey(int w, int h, std::vector<std::uint8_t>&& grey, std::string* error) {
  std::vector<std::uint8_t> bytes = std::move(grey);
  grey.clear();
  if (!check_size(w, h, std::size_t(w), 1, error)) return nullptr;
  if (bytes.size() != std::size_t(w) * std::size_t(h)) {
    if (error) *error = "image bytes do not match its size";
    return nullptr;
  }
  // Beyond Cairo's side the image is drawn from a downsampled stand-in, made as for RGBA.
  if (w > limits::kMaxSurfaceSide || h > limits::kMaxSurfaceSide) {
    // Expanded to ordinary opaque RGBA, so the result reports is_grey() false and takes four bytes
    // a pixel.
    std::vector<std::uint8_t> rgba(bytes.size() * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = bytes[i];
      rgba[i * 4 + 3] = 255;
    }
    bytes = {};
    return adopt_rgba(w, h, std::move(rgba), error);
  }
  auto img = std::shared_ptr<Image>(new Image());
  img->width_ = w;
  img->height_ = h;
  img->format_ = Format::Rgba;
  img->grey_ = true;
  // Grey rows stay tight, not padded to Cairo's A8 stride, so they cannot be handed to Cairo as
  // they are.
  img->stride_ = w;
  img->pixels_ = std::move(bytes);
  img->opaque_ = true;
  return finish(img);
}

ImagePtr Image::from_a8(int w, int h, const std::uint8_t* alpha, std::size_t stride, std::string* error) {
  if (!alpha || !check_size(w, h, stride, 1, error)) return nullptr;
  auto img = blank(w, h, Format::A8);
  bool opaque = true;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = alpha + std::size_t(y) * stride;
    // Copied row by row because the source stride and Cairo's padded stride may differ; the
    // padding stays zero from blank.
    std::memcpy(img->pixels_.data() + std::size_t(y) * img->stride_, s, w);
    // Once a translucent byte is found the comparing stops, but the remaining rows are still
    // copied.
    for (int x = 0; x < w && opaque; ++x) opaque = s[x] == 255;
  }
  img->opaque_ = opaque;
  return finish(img);
}

ImagePtr Image::from_premul_bgra(int w, int h, const std::uint8_t* bgra, std::size_t stride, std::string* error) {
  if (!bgra || !check_size(w, h, stride, 4, error)) return nullptr;
  auto img = blank(w, h, Format::Rgba);
  premul_finish(img, bgra, stride);
  return finish(img);
}

ImagePtr Image::adopt_premul_bgra(int w, int h, std::vector<std::uint8_t>&& bgra, std::string* error) {
  std::vector<std::uint8_t> bytes = std::move(bgra);
  bgra.clear();
  if (!check_size(w, h, std::size_t(w) * 4, 4, error)) return nullptr;
  const int stride = cairo_stride(Format::Rgba, w);
  // The vector must hold exactly Cairo's rows for this width, as it becomes the pixel storage
  // without a copy.
  if (bytes.size() != std::size_t(stride) * std::size_t(h)) {
    if (error) *error = "image bytes do not match its size";
    return nullptr;
  }
  auto img = std::shared_ptr<Image>(new Image());
  img->width_ = w;
  img->height_ = h;
  img->format_ = Format::Rgba;
  img->stride_ = stride;
  img->pixels_ = std::move(bytes);
  // Repaired where they lie: the rows are read before they are written.
  premul_finish(img, img->pixels_.data(), std::size_t(stride));
  return finish(img);
}

namespace {

// How many pixels from `s` on are opaque (alpha 255), which are valid premultiplied already.
int opaque_run(const std::uint32_t* s, int n) {
  int x = 0;
#if defined(__SSE2__)
  // Masking with this leaves only the alpha bytes, so colour does not affect the comparison.
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  // Tests four pixels at a time and stops at a block holding a non-opaque one. The scalar loop
  // then finds the exact end and handles the last one to three pixels: with five opaque pixels
  // before a translucent one, the blocks give 4 and the loop 5.
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), alpha);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, alpha)) != 0xFFFF) break;
  }
#endif
  while (x < n && (s[x] >> 24) == 255) ++x;
  return x;
}

}  // namespace

void Image::premul_finish(const std::shared_ptr<Image>& img, const std::uint8_t* bgra, std::size_t stride) {
  const int w = img->width_, h = img->height_;
  // Repaired in place, opaque pixels are left as they are: a page's white raster is read, not
  // written again.
  const bool in_place = bgra == img->pixels_.data() && stride == std::size_t(img->stride_);
  // Cleared by the first pixel whose alpha is below 255.
  bool opaque = true;
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* s = reinterpret_cast<const std::uint32_t*>(bgra + std::size_t(y) * stride);
    std::uint32_t* d = reinterpret_cast<std::uint32_t*>(img->pixels_.data() + std::size_t(y) * img->stride_);
    for (int x = 0; x < w;) {
      // The run may be zero, but then s[x] is not opaque and the inner loop takes at least that
      // pixel, so the outer loop always advances.
      const int run = opaque_run(s + x, w - x);
      // In place the two ranges are the same memory, which memcpy does not allow.
      if (run > 0 && !in_place) std::memcpy(d + x, s + x, std::size_t(run) * 4);
      // Then the pixels up to the next opaque one: channels above alpha (not valid
      // premultiplied data) are repaired.
      for (x += run; x < w && (s[x] >> 24) != 255; ++x) {
        // Clamping each channel to alpha turns 0x80FF4020 into 0x80804020.
        const std::uint32_t p = s[x];
        const std::uint32_t a = p >> 24;
        std::uint32_t r = std::min((p >> 16) & 255, a), g = std::min((p >> 8) & 255, a), b = std::min(p & 255, a);
        d[x] = (a << 24) | (r << 16) | (g << 8) | b;
        opaque = false;
      }
    }
  }
  img->opaque_ = opaque;
}

ImagePtr Image::finish(std::shared_ptr<Image> img) {
  const int side = limits::kMaxSurfaceSide;
  if (img->width_ <= side && img->height_ <= side) {
    img->draw_w_ = img->width_;
    img->draw_h_ = img->height_;
    img->draw_stride_ = img->stride_;
    return img;
  }
  // Box-downsample by the smallest integer factor that fits Cairo's side limit.
  const int f = std::max((img->width_ + side - 1) / side, (img->height_ + side - 1) / side);
  // An image of 40000 x 1000 gets f = 2 and is drawn as 20000 x 500. The lower bound of 1 keeps a
  // very thin image from shrinking to nothing.
  const int dw = std::max(1, img->width_ / f), dh = std::max(1, img->height_ / f);
  // Grey images have format Rgba but one byte a pixel, and would be misread here. They never
  // arrive, because adopt_grey expands oversized ones first.
  const int bpp = img->format_ == Format::A8 ? 1 : 4;
  const int ds = cairo_stride(img->format_, dw);
  std::vector<std::uint8_t> small(std::size_t(ds) * dh);
  // One running sum per channel of an output row. The sums are over premultiplied values, so
  // transparent pixels add no colour.
  std::vector<std::uint32_t> acc(std::size_t(dw) * bpp);
  for (int y = 0; y < dh; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    for (int sy = y * f; sy < y * f + f && sy < img->height_; ++sy) {
      const std::uint8_t* row = img->pixels_.data() + std::size_t(sy) * img->stride_;
      for (int x = 0; x < dw; ++x)
        for (int sx = x * f; sx < x * f + f && sx < img->width_; ++sx)
          for (int c = 0; c < bpp; ++c) acc[std::size_t(x) * bpp + c] += row[std::size_t(sx) * bpp + c];
    }
    std::uint8_t* drow = small.data() + std::size_t(y) * ds;
    // A channel's sum never exceeds the alpha sum and both are divided alike, so the result is
    // still valid premultiplied data.
    for (std::size_t i = 0; i < acc.size(); ++i) drow[i] = std::uint8_t(acc[i] / unsigned(f * f));
  }
  // The full-size pixels stay in pixels_, which read_rgba and read_alpha use; draw_pixels picks
  // the copy because the drawing size now differs.
  img->small_ = std::move(small);
  img->draw_w_ = dw;
  img->draw_h_ = dh;
  img->draw_stride_ = ds;
  return img;
}

std::vector<std::uint8_t> Image::read_rgba() const {
  std::vector<std::uint8_t> out(std::size_t(width_) * 4 * height_);
  if (format_ == Format::A8) {
    // Only alpha is written; the colour bytes keep the vector's initial zeros.
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) out[(std::size_t(y) * width_ + x) * 4 + 3] = pixels_[std::size_t(y) * stride_ + x];
    return out;
  }
  // Must precede the colour path: format_ is Rgba here too, but pixels_ has one byte a pixel.
  if (grey_) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        std::uint8_t* d = out.data() + (std::size_t(y) * width_ + x) * 4;
        d[0] = d[1] = d[2] = pixels_[std::size_t(y) * stride_ + x];
        d[3] = 255;
      }
    return out;
  }
  for (int y = 0; y < height_; ++y) {
    const std::uint32_t* s = reinterpret_cast<const std::uint32_t*>(pixels_.data() + std::size_t(y) * stride_);
    std::uint8_t* d = out.data() + std::size_t(y) * width_ * 4;
    for (int x = 0; x < width_; ++x, d += 4) {
      const std::uint8_t a = std::uint8_t(s[x] >> 24);
      if (a == 255) {
        d[0] = std::uint8_t(s[x] >> 16);
        d[1] = std::uint8_t(s[x] >> 8);
        d[2] = std::uint8_t(s[x]);
      } else {
        d[0] = unpremul(std::uint8_t(s[x] >> 16), a);
        d[1] = unpremul(std::uint8_t(s[x] >> 8), a);
        d[2] = unpremul(std::uint8_t(s[x]), a);
      }
      d[3] = a;
    }
  }
  return out;
}

std::vector<std::uint8_t> Image::read_alpha() const {
  std::vector<std::uint8_t> out(std::size_t(width_) * height_, 255);
  // The bytes of a grey image are brightness, not alpha, so the prefilled 255 is the answer.
  if (grey_) return out;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      out[std::size_t(y) * width_ + x] = format_ == Format::A8
                                             ? pixels_[std::size_t(y) * stride_ + x]
                                             : pixels_[std::size_t(y) * stride_ + std::size_t(x) * 4 + 3];
  return out;
}

}  // namespace gfx
