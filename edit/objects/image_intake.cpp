/*
 * Turns image file bytes into what a PDF image needs. A PNG is fully decoded: its chunks are
 * gathered, the size and format checked, the data inflated under a cap, the row filters undone,
 * and the pixels split into colour samples and a separate alpha plane. A JPEG is not decoded; its
 * marker segments are walked just far enough to find the frame header with size and component
 * count. The zlib helpers work on whole buffers, and the PNG path uses the inflating one.
 */
#include "edit/objects/image_intake.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include <zlib.h>

#include "foundation/image_codec.h"

namespace pdfw {
namespace {

// Does no bounds check: the caller must have made sure that four bytes are there. Widening before
// the shift keeps a high top byte out of the sign bit of an int.
uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint32_t be16(const unsigned char* p) { return (uint32_t{p[0]} << 8) | uint32_t{p[1]}; }

bool intake_fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool chunk_is(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Picks the neighbour closest to left + above - corner, with ties going to left, then above. For
// 50, 60 and 50 the estimate is 60, so above is returned. The tie order is part of the PNG format;
// changing it would corrupt pixels.
unsigned char paeth(unsigned char a, unsigned char b, unsigned char c) {
  const int p = int{a} + int{b} - int{c};
  const int pa = std::abs(p - int{a}), pb = std::abs(p - int{b}), pc = std::abs(p - int{c});
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Undoes the row filters in place: `rows` holds `height` rows of a filter byte and `stride`
// bytes each; the filter bytes are left as they were.
bool unfilter_rows(std::string& rows, uint64_t height, uint64_t stride, uint64_t bpp) {
  auto* data = reinterpret_cast<unsigned char*>(rows.data());
  // Rows must be restored from the top down, because filters 2, 3 and 4 refer to the already
  // restored row above.
  for (uint64_t r = 0; r < height; ++r) {
    unsigned char* row = data + r * (stride + 1);
    unsigned char* cur = row + 1;
    // The first row has no row above; null makes the filters treat it as zeros.
    const unsigned char* up = r > 0 ? data + (r - 1) * (stride + 1) + 1 : nullptr;
    switch (row[0]) {
      case 0:
        break;
      case 1:
        // Starts at the second pixel, since the first has no left neighbour and is stored as it
        // is. Sums wrap at 256: 200 plus 100 gives 44.
        for (uint64_t i = bpp; i < stride; ++i) cur[i] = static_cast<unsigned char>(cur[i] + cur[i - bpp]);
        break;
      case 2:
        if (up)
          for (uint64_t i = 0; i < stride; ++i) cur[i] = static_cast<unsigned char>(cur[i] + up[i]);
        break;
      case 3:
        for (uint64_t i = 0; i < stride; ++i) {
          const unsigned left = i >= bpp ? cur[i - bpp] : 0;
          const unsigned above = up ? up[i] : 0;
          // The average is taken before wrapping, so left + above needs more than eight bits: 200
          // and 101 average to 150.
          cur[i] = static_cast<unsigned char>(cur[i] + (left + above) / 2);
        }
        break;
      case 4:
        for (uint64_t i = 0; i < stride; ++i) {
          const unsigned char left = i >= bpp ? cur[i - bpp] : 0;
          const unsigned char above = up ? up[i] : 0;
          const unsigned char corner = up && i >= bpp ? up[i - bpp] : 0;
          cur[i] = static_cast<unsigned char>(cur[i] + paeth(left, above, corner));
        }
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

// An empty result means failure; even empty input compresses to a few bytes of header and
// checksum.
std::string deflate_bytes(std::string_view bytes) {
  uLongf bound = compressBound(static_cast<uLong>(bytes.size()));
  std::string out;
  try {
    out.resize(bound);
  } catch (const std::exception&) {
    return {};
  }
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
    return {};
  // compress2 has replaced the upper bound with the length really written.
  out.resize(bound);
  return out;
}

// True only if the stream reaches its end mark within `max_out` bytes. On false, `out` keeps what
// was produced, cut at the cap, which lets decode_png tell damaged data from excess data.
bool inflate_bytes(std::string_view compressed, std::string* out, size_t max_out) {
  z_stream zs{};
  if (inflateInit_(&zs, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) return false;
  out->clear();
  constexpr size_t kStep = 65536;
  // zlib counts its input in uInt, so larger buffers are fed in slices.
  constexpr size_t kMaxFeed = std::numeric_limits<uInt>::max();
  size_t fed = 0;
  int rc = Z_OK;
  for (;;) {
    if (zs.avail_in == 0 && fed < compressed.size()) {
      const size_t n = std::min(compressed.size() - fed, kMaxFeed);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + fed));
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    const size_t had = out->size();
    // One step more than the cap allows tells a stream that would give more from one that ends.
    const size_t room = max_out - had >= kStep ? kStep : max_out - had + 1;
    out->resize(had + room);
    zs.next_out = reinterpret_cast<Bytef*>(out->data() + had);
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    // Cuts the string back to the bytes inflate really wrote.
    out->resize(had + (room - zs.avail_out));
    if (out->size() > max_out) {
      out->resize(max_out);
      inflateEnd(&zs);
      return false;
    }
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      inflateEnd(&zs);
      return false;
    }
    // Free output space with no input left means the stream is cut short. If the output was full,
    // more may be pending, so the loop runs again.
    if (zs.avail_in == 0 && fed >= compressed.size() && zs.avail_out != 0) break;  // input used up
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

// Works in local variables and moves the result to `out` at the end, so a refused file leaves
// `out` untouched.
bool decode_png(std::string_view bytes, DecodedPng* out, std::string* error) {
  static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint64_t size = bytes.size();
  // 33 bytes are the 8-byte signature plus a complete IHDR chunk of 25 bytes.
  if (size < 33 || std::memcmp(d, kSignature, 8) != 0) return intake_fail(error, "not a PNG (no signature)");

  bool have_ihdr = false, have_iend = false;
  int64_t width = 0, height = 0;
  int depth = 0, colour_type = 0, interlace = 0;
  std::string_view palette, trns;
  bool have_trns = false;
  std::string idat;
  for (uint64_t pos = 8;;) {
    // A chunk takes at least 12 bytes: length, type and checksum. `pos` never passes `size`,
    // because the next check covers the whole chunk before it is stepped over.
    if (size - pos < 12) break;
    const uint64_t len = be32(d + pos);
    if (pos + 12 + len > size) return intake_fail(error, "truncated PNG chunk");
    const unsigned char* type = d + pos + 4;
    const unsigned char* data = d + pos + 8;
    if (chunk_is(type, "IHDR")) {
      if (len != 13) return intake_fail(error, "malformed IHDR");
      // Sizes of 2^31 and more turn negative here and are refused by the check for less than 1.
      width = static_cast<int32_t>(be32(data));
      height = static_cast<int32_t>(be32(data + 4));
      depth = data[8];
      colour_type = data[9];
      interlace = data[12];
      have_ihdr = true;
    } else if (chunk_is(type, "PLTE")) {
      // Palette and transparency are views into `bytes`, not copies.
      palette = std::string_view(reinterpret_cast<const char*>(data), len);
    } else if (chunk_is(type, "tRNS")) {
      trns = std::string_view(reinterpret_cast<const char*>(data), len);
      have_trns = true;
    } else if (chunk_is(type, "IDAT")) {
      // The IDAT chunks form one zlib stream that may be split at any byte, so they are joined
      // before inflating.
      idat.append(reinterpret_cast<const char*>(data), len);
    } else if (chunk_is(type, "IEND")) {
      have_iend = true;
      break;
    }
    pos += 12 + len;
  }
  if (!have_ihdr || !have_iend || idat.empty()) return intake_fail(error, "PNG missing IHDR/IDAT/IEND");
  // The size is checked in 64 bits against the image budget before anything is inflated.
  if (width < 1 || height < 1 || width > velo::limits::kImageMaxDimension ||
      height > velo::limits::kImageMaxDimension ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > velo::limits::kImageMaxPixels)
    return intake_fail(error, "degenerate PNG size");
  if (interlace != 0) return intake_fail(error, "interlaced (Adam7) PNG is refused — re-export non-interlaced");
  if (depth != 8)
    return intake_fail(error,
                       "PNG bit depth " + std::to_string(depth) + " is refused (only 8-bit is authored losslessly)");
  // Bytes per pixel at 8 bits per channel; it is also the distance to the left neighbour in the
  // row filters.
  uint64_t bpp = 0;
  switch (colour_type) {
    case 0: bpp = 1; break;
    case 2: bpp = 3; break;
    case 3: bpp = 1; break;
    case 4: bpp = 2; break;
    case 6: bpp = 4; break;
    default:
      return intake_fail(error, "unknown PNG colour type " + std::to_string(colour_type));
  }
  if ((colour_type == 0 || colour_type == 2) && have_trns)
    return intake_fail(error,
                       "colour-key transparency (tRNS on gray/RGB) is refused — export with a real alpha channel");
  if (colour_type == 3 && (palette.empty() || palette.size() % 3 != 0))
    return intake_fail(error, "palette PNG without a valid PLTE");

  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  const uint64_t stride = w * bpp;
  // Each row carries one filter byte: 10 by 4 pixels in RGB give a stride of 30 and 4 * 31 = 124
  // bytes.
  const uint64_t expected = h * (stride + 1);
  std::string rows;
  try {
    rows.reserve(expected + 1);
  } catch (const std::exception&) {
    return intake_fail(error, "degenerate PNG size");
  }
  // The output is capped one byte past the expected length: enough to tell that it is wrong.
  const bool ended = inflate_bytes(idat, &rows, expected + 1);
  // A stream that is too long also returns false but leaves expected + 1 bytes, so it passes on to
  // the size message below.
  if (!ended && rows.size() <= expected) return intake_fail(error, "PNG IDAT does not inflate");
  if (rows.size() != expected) return intake_fail(error, "PNG pixel data has the wrong size");
  // Releases the compressed data before the pixel planes are allocated.
  std::string().swap(idat);
  if (!unfilter_rows(rows, h, stride, bpp)) return intake_fail(error, "unknown PNG scanline filter");

  DecodedPng png;
  png.width = static_cast<int32_t>(width);
  png.height = static_cast<int32_t>(height);
  const auto* src = reinterpret_cast<const unsigned char*>(rows.data());
  // Palette images are expanded to RGB, so they need new buffers three times as wide; the other
  // types can reuse `rows`.
  if (colour_type == 3) {
    const uint64_t entries = palette.size() / 3;
    const auto* pal = reinterpret_cast<const unsigned char*>(palette.data());
    png.channels = 3;
    png.samples.resize(w * h * 3);
    png.alpha.resize(w * h);
    auto* dst = reinterpret_cast<unsigned char*>(png.samples.data());
    auto* alpha = reinterpret_cast<unsigned char*>(png.alpha.data());
    for (uint64_t r = 0; r < h; ++r) {
      const unsigned char* row = src + r * (stride + 1) + 1;
      for (uint64_t x = 0; x < w; ++x) {
        const unsigned i = row[x];
        if (i >= entries) return intake_fail(error, "palette index out of range");
        std::memcpy(dst, pal + 3 * i, 3);
        dst += 3;
        // tRNS may cover fewer entries than the palette: with 3 values, index 5 is opaque.
        const unsigned char a = i < trns.size() ? static_cast<unsigned char>(trns[i]) : 255;
        *alpha++ = a;
        png.has_alpha |= a != 255;
      }
    }
  } else {
    // Grey and RGB drop the filter bytes; with alpha the last byte of each pixel moves to the
    // alpha plane. Both compact the rows in place: the write position never passes the read.
    const uint64_t colour = colour_type == 4 || colour_type == 6 ? bpp - 1 : bpp;
    png.channels = static_cast<int32_t>(colour);
    if (colour != bpp) png.alpha.resize(w * h);
    auto* data = reinterpret_cast<unsigned char*>(rows.data());
    auto* alpha = reinterpret_cast<unsigned char*>(png.alpha.data());
    uint64_t out_pos = 0;
    for (uint64_t r = 0; r < h; ++r) {
      const unsigned char* row = data + r * (stride + 1) + 1;
      if (colour == bpp) {
        // Source and target overlap, so memcpy would not do. With a stride of 30, the second row
        // moves from byte 32 to byte 30.
        std::memmove(data + out_pos, row, stride);
        out_pos += stride;
        continue;
      }
      for (uint64_t x = 0; x < w; ++x) {
        const unsigned char* px = row + x * bpp;
        const unsigned char a = px[colour];
        std::memmove(data + out_pos, px, colour);
        out_pos += colour;
        *alpha++ = a;
        png.has_alpha |= a != 255;
      }
    }
    rows.resize(out_pos);
    png.samples = std::move(rows);
  }
  // An alpha plane that is 255 throughout carries nothing and is dropped.
  if (!png.has_alpha) std::string().swap(png.alpha);
  *out = std::move(png);
  return true;
}

// Steps from marker to marker by the segment lengths and stops at the first supported frame
// header, leaving the image data unread.
bool read_jpeg_frame(std::string_view bytes, JpegFrame* out, std::string* error) {
  const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint64_t size = bytes.size();
  if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return intake_fail(error, "not a JPEG (no SOI)");
  uint64_t pos = 2;
  while (pos + 4 <= size) {
    if (d[pos] != 0xFF) {
      ++pos;
      continue;
    }
    const unsigned char marker = d[pos + 1];
    // 0xFF may be repeated as padding; stepping one byte lets the second one start the marker.
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    // TEM, the restart markers, SOI and EOI stand alone, with no length field to read.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      pos += 2;
      continue;
    }
    const uint64_t len = be16(d + pos + 2);
    // The length includes its own two bytes, so less than 2 is impossible and would upset the
    // walk.
    if (len < 2 || pos + 2 + len > size) return intake_fail(error, "truncated JPEG marker segment");
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // Two bytes of length, one of precision, two each of height and width, and one component
      // count make 8.
      if (len < 8) return intake_fail(error, "malformed SOF");
      JpegFrame f;
      f.precision = d[pos + 4];
      f.height = static_cast<int32_t>(be16(d + pos + 5));
      f.width = static_cast<int32_t>(be16(d + pos + 7));
      f.components = d[pos + 9];
      *out = f;
      return true;
    }
    // C4, C8 and CC lie in the same range but are not frame headers, so they are skipped like
    // other segments. The low nibble names the process: 0xC3 is reported as SOF3.
    if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return intake_fail(error, "JPEG coding process SOF" + std::to_string(marker & 0x0F) +
                                    " is outside DCTDecode's baseline/extended/progressive set");
    // Compressed scan data follow this marker, and the frame header has to come before it, so
    // searching on would be pointless.
    if (marker == 0xDA) return intake_fail(error, "no SOF frame header found");
    pos += 2 + len;
  }
  return intake_fail(error, "no SOF frame header found");
}

}  // namespace pdfw
