// Readers of our own for the small bitmap formats: BMP, ICO/CUR and WBMP.
#include <algorithm>
#include <cstring>

#include "foundation/image_codec.h"
#include "foundation/image_codec_internal.h"

namespace velo::imgcodec {

namespace {

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Reads little-endian whatever the host's byte order. Neither reader checks bounds, so callers
// compare offsets with n first.
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

enum : std::uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6 };

// Extracts one colour component from a packed pixel and scales it to 8 bits. A zero mask means
// that the channel is absent.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  void set(std::uint32_t m) {
    mask = m;
    // __builtin_ctz is undefined for 0, hence the test. The mask 0x03E0 gives shift 5 and, after
    // the shift, 5 set bits.
    shift = m ? __builtin_ctz(m) : 0;
    bits = m ? __builtin_popcount(m >> shift) : 0;
  }
  std::uint8_t get(std::uint32_t v) const {
    if (!mask) return 0;
    const std::uint32_t x = (v & mask) >> shift;
    // Wider channels keep their top eight bits: 1023 in 10 bits becomes 1023 >> 2 = 255.
    if (bits >= 8) return static_cast<std::uint8_t>(x >> (bits - 8));
    const std::uint32_t top = (1u << bits) - 1;
    // Narrow channels are scaled with rounding so that full intensity reaches 255. In 5 bits, 31
    // gives 255 and 16 gives (4080 + 15) / 31 = 132.
    return static_cast<std::uint8_t>((x * 255 + top / 2) / top);
  }
};

// The members follow the byte order of both the stored colour table and the output pixels. The
// zero defaults are the black used for indexes beyond the table.
struct Bgr {
  std::uint8_t b = 0, g = 0, r = 0;
};

bool fail(std::string& error, const char* step, const char* detail) {
  error = step_failed(step, std::string("BMP: ") + detail);
  return false;
}

// A device-independent bitmap whose header starts at d[header]. `bits_at` is the offset of
// the pixel bits (0: right after the colour table). Icons store twice the height and an AND
// mask after the colour bits.
bool decode_dib(const std::uint8_t* d, std::size_t n, std::size_t header, std::size_t bits_at,
                bool icon, Frame& out, std::string& error) {
  if (header + 12 > n) return fail(error, "image decoder", "header is truncated");
  const std::uint32_t hs = u32(d + header);
  std::int64_t width, height;
  std::uint32_t bpp, compression = kBiRgb, colors_used = 0;
  std::size_t palette_at, palette_entry;
  Channel red, green, blue, alpha;
  bool masks_given = false;
  // The 12-byte header has 16-bit sizes and 3-byte colour table entries; the longer ones use
  // 32-bit sizes and 4-byte entries.
  if (hs == 12) {
    width = u16(d + header + 4);
    height = static_cast<std::int16_t>(u16(d + header + 6));
    bpp = u16(d + header + 10);
    palette_at = header + 12;
    palette_entry = 3;
  } else if (hs >= 40 && hs <= 1024) {
    if (header + hs > n) return fail(error, "image decoder", "header is truncated");
    width = static_cast<std::int32_t>(u32(d + header + 4));
    height = static_cast<std::int32_t>(u32(d + header + 8));
    bpp = u16(d + header + 14);
    compression = u32(d + header + 16);
    colors_used = u32(d + header + 32);
    palette_at = header + hs;
    palette_entry = 4;
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
      std::size_t masks_at = header + 40;
      if (hs == 40) {
        // The masks follow a short header and precede the colour table.
        const std::size_t count = compression == kBiAlphaBitfields ? 4 : 3;
        if (masks_at + 4 * count > n) return fail(error, "image decoder", "colour masks are truncated");
        palette_at += 4 * count;
      }
      red.set(u32(d + masks_at));
      green.set(u32(d + masks_at + 4));
      blue.set(u32(d + masks_at + 8));
      if (hs >= 56 || compression == kBiAlphaBitfields) alpha.set(u32(d + masks_at + 12));
      masks_given = true;
    }
  } else {
    return fail(error, "image decoder", "unknown header kind");
  }
  // A 32 x 32 icon states a height of 64. Halving has to come before the size checks and before
  // any row arithmetic.
  if (icon) height /= 2;
  const bool top_down = height < 0;
  // A negative height means that rows are stored top to bottom. The value is held in 64 bits, so
  // negating the smallest 32-bit height cannot overflow.
  if (top_down) height = -height;
  if (width <= 0 || height <= 0) {
    error = "image has no size";
    return false;
  }
  if (!check_dimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), error))
    return false;
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);

  const bool paletted = bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8;
  if (!paletted && bpp != 16 && bpp != 24 && bpp != 32)
    return fail(error, "image decoder", "unsupported bit depth");
  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  // Run-length data is accepted bottom-up only, and at the depth its kind implies: 8 bits for
  // kBiRle8, 4 for kBiRle4.
  if (rle && (top_down || bpp != (compression == kBiRle8 ? 8u : 4u)))
    return fail(error, "image decoder", "inconsistent run-length compression");
  if (!rle && compression != kBiRgb && !(masks_given && (bpp == 16 || bpp == 32)))
    return fail(error, "image decoder", "unsupported compression");
  // Without masks from the file, 16-bit pixels are split 5-5-5, and 24-bit and 32-bit ones are
  // blue, green, red from the lowest byte up. The alpha mask stays zero for a plain 32-bit bitmap,
  // so its fourth byte is ignored and the image is opaque.
  if (!masks_given && !paletted) {
    if (bpp == 16) {
      red.set(0x7C00); green.set(0x03E0); blue.set(0x001F);
    } else {
      red.set(0xFF0000); green.set(0xFF00); blue.set(0xFF);
      if (bpp == 32 && icon) alpha.set(0xFF000000u);  // icons carry alpha in the fourth byte
    }
  }

  Bgr palette[256];
  std::uint32_t palette_size = 0;
  if (paletted) {
    const std::uint32_t full = 1u << bpp;
    // Capping at 1 << bpp keeps a large count from the header within palette[256]; at 4 bits per
    // pixel at most 16 entries are read.
    palette_size = colors_used == 0 ? full : std::min(colors_used, full);
    for (std::uint32_t i = 0; i < palette_size; ++i) {
      const std::size_t at = palette_at + i * palette_entry;
      if (at + 3 > n) break;  // a short table leaves the rest black
      palette[i] = Bgr{d[at], d[at + 1], d[at + 2]};
    }
    palette_at += std::size_t{palette_size} * palette_entry;
  }
  // A pixel offset that is absent, points into the headers or table, or lies past the end is
  // replaced by the end of the table. For an 8-bit BMP with a 40-byte header and a full table that
  // is 14 + 40 + 1024 = 1078.
  if (bits_at == 0 || bits_at < palette_at || bits_at >= n) bits_at = std::min(palette_at, n);

  if (!allocate_pixels(out, w, h, error)) return false;
  auto pixel = [&](std::uint32_t x, std::uint32_t y_stored) -> std::uint8_t* {
    // Stored row 0 is the bottom line unless top_down is set, while the output always starts at
    // the top.
    const std::uint32_t y = top_down ? y_stored : h - 1 - y_stored;
    return &out.pixels[(std::size_t{y} * w + x) * 4];
  };

  if (rle) {
    std::uint64_t written = 0;
    std::uint32_t x = 0, y = 0;
    std::size_t pos = bits_at;
    auto put = [&](std::uint32_t index) {
      // A run reaching past the right edge is clipped rather than wrapped to the next row; x still
      // advances until an escape code resets it.
      if (x < w && y < h) {
        const Bgr c = index < palette_size ? palette[index] : Bgr{};
        std::uint8_t* p = pixel(x, y);
        p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = 255;
        ++written;
      }
      ++x;
    };
    const bool four = compression == kBiRle4;
    while (pos + 2 <= n && y < h) {
      // A nonzero count repeats value. A zero count makes value an escape: 0 ends the row, 1 ends
      // the bitmap, 2 moves the position, and 3 or more is the number of literal pixels that
      // follow.
      const std::uint32_t count = d[pos], value = d[pos + 1];
      pos += 2;
      if (count > 0) {
        // At 4 bits the run alternates between the two halves of value, high half first: count 5
        // with 0x12 draws 1, 2, 1, 2, 1.
        for (std::uint32_t i = 0; i < count; ++i)
          put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      } else if (value == 0) {
        x = 0;
        ++y;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (pos + 2 > n) break;
        x += d[pos];
        y += d[pos + 1];
        pos += 2;
      } else {
        const std::size_t bytes = four ? (value + 1) / 2 : value;
        if (pos + bytes > n) break;
        for (std::uint32_t i = 0; i < value; ++i)
          put(four ? ((i & 1) ? d[pos + i / 2] & 0x0F : d[pos + i / 2] >> 4) : d[pos + i]);
        // Literal runs are padded to an even number of bytes. Five 4-bit pixels occupy 3 bytes and
        // advance pos by 4.
        pos += (bytes + 1) & ~std::size_t{1};
      }
    }
    // Pixels the runs skip stay transparent.
    out.has_alpha = written < std::uint64_t{w} * h;
    return true;
  }

  // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32 * 4 = 16
  // bytes. The 64-bit type keeps the product with h from wrapping in the check below.
  const std::uint64_t stride = (std::uint64_t{w} * bpp + 31) / 32 * 4;
  if (bits_at + stride * h > n) {
    out.pixels.clear();
    return fail(error, "image pixels", "pixel data is truncated");
  }
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = d + bits_at + stride * y;
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = pixel(x, y);
      if (paletted) {
        const std::uint32_t bit = x * bpp;
        // The leftmost pixel is in the highest bits. At 4 bits, x = 1 gives bit 4 and a shift of 8
        // - 4 - 4 = 0, the low half. The depths 1, 2, 4 and 8 all divide 8, so no pixel spans two
        // bytes.
        const std::uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        const Bgr c = index < palette_size ? palette[index] : Bgr{};
        p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = 255;
        continue;
      }
      std::uint32_t v;
      if (bpp == 16) v = u16(row + x * 2);
      else if (bpp == 24) v = std::uint32_t{row[x * 3]} | std::uint32_t{row[x * 3 + 1]} << 8 | std::uint32_t{row[x * 3 + 2]} << 16;
      else v = u32(row + x * 4);
      p[0] = blue.get(v);
      p[1] = green.get(v);
      p[2] = red.get(v);
      p[3] = alpha.mask ? alpha.get(v) : 255;
      any_alpha = any_alpha || (alpha.mask && p[3] != 0);
    }
  }
  if (alpha.mask && !any_alpha) {
    // An alpha channel that is zero everywhere is a writer's mistake, not an invisible image.
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  }
  out.has_alpha = alpha.mask && any_alpha;
  if (icon) {
    out.has_alpha = true;
    // The AND mask counts only when the colour data had no nonzero alpha. It runs after the repair
    // above, so an icon whose alpha was all zero is first made opaque and then cut out by its
    // mask.
    if (!any_alpha) {
      const std::uint64_t and_stride = (std::uint64_t{w} + 31) / 32 * 4;
      const std::uint64_t and_at = bits_at + stride * h;
      // An icon whose mask is missing or cut short is still accepted and stays opaque.
      if (and_at + and_stride * h <= n) {
        for (std::uint32_t y = 0; y < h; ++y) {
          const std::uint8_t* row = d + and_at + and_stride * y;
          for (std::uint32_t x = 0; x < w; ++x)
            if ((row[x / 8] >> (7 - x % 8)) & 1) pixel(x, y)[3] = 0;
        }
      }
    }
  }
  return true;
}

}  // namespace

bool decode_bmp(const std::uint8_t* d, std::size_t n, unsigned frame, Frame& out,
                std::string& error) {
  if (frame != 0) {
    error = step_failed("image frame", "the image has one frame");
    return false;
  }
  // The bitmap header follows the 14-byte file header, and the pixel offset at byte 10 counts from
  // the start of the file, as decode_dib expects. sniff_format has already ensured at least 26
  // bytes.
  return decode_dib(d, n, 14, u32(d + 10), false, out, error);
}

// Frames are numbered in directory order, with no preference for size or depth. The entry supplies
// the location of the data; width and height come from the embedded image itself.
bool decode_ico(const std::uint8_t* d, std::size_t n, unsigned frame, Frame& out,
                std::string& error) {
  const std::uint32_t count = u16(d + 4);
  if (frame >= count) {
    error = step_failed("image frame", "ICO: no such icon in the file");
    return false;
  }
  const std::size_t entry = 6 + std::size_t{frame} * 16;
  // The count is just a claim by the file, so the entry is checked too: frame 2 starts at 6 + 2 *
  // 16 = 38 and needs 54 bytes.
  if (entry + 16 > n) {
    error = step_failed("image decoder", "ICO: directory is truncated");
    return false;
  }
  const std::uint32_t size = u32(d + entry + 8), offset = u32(d + entry + 12);
  if (offset >= n || size == 0) {
    error = step_failed("image decoder", "ICO: icon data lies outside the file");
    return false;
  }
  // An entry that overstates its size is cut at the end of the file, leaving the embedded decoder
  // to judge whether enough data remains.
  const std::size_t length = std::min<std::size_t>(size, n - offset);
  const std::uint8_t* sub = d + offset;
  if (length >= 8 && std::memcmp(sub, "\x89PNG\r\n\x1a\n", 8) == 0) {
    if (!decode_png(sub, length, 0, out, error)) return false;
    // Matches the bitmap branch, which reports every uncompressed icon as able to carry
    // transparency.
    out.has_alpha = true;
    return true;
  }
  // Icon bitmaps have no file header and no pixel offset, hence the two zeros: the header starts
  // at sub, and the pixels follow the colour table.
  return decode_dib(sub, length, 0, 0, true, out, error);
}

bool decode_wbmp(const std::uint8_t* d, std::size_t n, unsigned frame, Frame& out,
                 std::string& error) {
  if (frame != 0) {
    error = step_failed("image frame", "the image has one frame");
    return false;
  }
  // Skips the type byte and the fixed header byte; width and height follow as variable-length
  // integers.
  std::size_t pos = 2;
  std::uint32_t w = 0, h = 0;
  for (std::uint32_t* value : {&w, &h}) {
    for (int i = 0;; ++i) {
      if (pos >= n || i == 4) {
        error = step_failed("image decoder", "WBMP: header is truncated");
        return false;
      }
      const std::uint8_t byte = d[pos++];
      *value = *value << 7 | (byte & 0x7F);
      if (!(byte & 0x80)) break;
    }
  }
  if (!check_dimensions(w, h, error)) return false;
  // Rows are padded to whole bytes, not to 32 bits as in BMP: 10 pixels take 2 bytes.
  const std::size_t stride = (std::size_t{w} + 7) / 8;
  if (pos + stride * h > n) {
    error = step_failed("image pixels", "WBMP: pixel data is truncated");
    return false;
  }
  if (!allocate_pixels(out, w, h, error)) return false;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = d + pos + stride * y;
    for (std::uint32_t x = 0; x < w; ++x) {
      // The highest bit is the leftmost pixel, and a set bit is white.
      const std::uint8_t v = ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
      std::uint8_t* p = &out.pixels[(std::size_t{y} * w + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  out.has_alpha = false;
  return true;
}

}  // namespace velo::imgcodec
