/*
 * Recognises an image by its leading bytes, has the matching decoder turn it into BGRA pixels,
 * sets those upright, and encodes BGRA pixels as PNG or JPEG. Decoding passes through decode_any:
 * size check, sniff_format, one decode_ function that fills a Frame, then a second look at the
 * original bytes for the EXIF orientation, which apply_orientation carries out. The encode
 * overloads funnel into the one taking ImageEncoding, which builds the file in a local string and
 * hands it over on success. The helpers in velo::imgcodec, such as check_dimensions and
 * allocate_pixels, are shared with the format decoders, which call them in that order.
 */
#include "foundation/image_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <png.h>

#include "foundation/image_codec_internal.h"
#include "foundation/jpeg_glue.h"

namespace velo::imgcodec {

namespace {

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  // Each byte is widened to 32 bits before its shift. Left as a promoted int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

bool has_prefix(const std::uint8_t* data, std::size_t size, const char* prefix, std::size_t n) {
  return size >= n && std::memcmp(data, prefix, n) == 0;
}

// Compares four bytes at b, so the caller must have checked that they exist. With decodable false
// the answer covers the shorter list alone, which is how is_wic_image_data can say no to an AVIF
// file that sniff_format accepts.
bool is_heif_brand(const std::uint8_t* b, bool decodable) {
  static const char* const kWicBrands[] = {"heic", "heix", "hevc", "hevx", "heif", "mif1", "msf1"};
  // Brands libheif also reads (HEVC image sequences and AV1 images).
  static const char* const kMoreBrands[] = {"heim", "heis", "hevm", "hevs", "avif", "avis"};
  for (const char* brand : kWicBrands)
    if (std::memcmp(b, brand, 4) == 0) return true;
  if (decodable)
    for (const char* brand : kMoreBrands)
      if (std::memcmp(b, brand, 4) == 0) return true;
  return false;
}

// Multi-byte integer of the WBMP header: 7 bits per byte, high bit set on all but the last.
bool read_wbmp_uint(const std::uint8_t* data, std::size_t size, std::size_t& pos,
                    std::uint32_t& value) {
  value = 0;
  // Four bytes give at most 28 bits, so value cannot overflow. The bytes 81 00 read as 1, then 1
  // << 7 | 0 = 128. A fourth byte that still has its high bit set is a failure.
  for (int i = 0; i < 4; ++i) {
    if (pos >= size) return false;
    const std::uint8_t byte = data[pos++];
    value = value << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
  return false;
}

}  // namespace

// The tests run from strong signatures to weak ones, and the first match wins. The length tests
// also serve the decoders: decode_bmp and decode_ico read their first header fields without
// checking the size again.
Format sniff_format(const std::uint8_t* d, std::size_t n) {
  if (has_prefix(d, n, "\x89PNG\r\n\x1a\n", 8)) return Format::Png;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Format::Jpeg;
  if (has_prefix(d, n, "GIF87a", 6) || has_prefix(d, n, "GIF89a", 6)) return Format::Gif;
  if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0)
    return Format::Webp;
  // 0x2A marks classic TIFF and 0x2B BigTIFF, in either byte order. Both go to the TIFF decoder,
  // although tiff_block_orientation reads classic TIFF alone.
  if (n >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 0x2A || d[2] == 0x2B) && d[3] == 0) ||
                 (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 0x2A || d[3] == 0x2B))))
    return Format::Tiff;
  if (n >= 12 && std::memcmp(d + 4, "ftyp", 4) == 0 && is_heif_brand(d + 8, true))
    return Format::Heif;
  // 26 bytes are the 14-byte file header plus the smallest bitmap header of 12 bytes.
  if (n >= 26 && d[0] == 'B' && d[1] == 'M') return Format::Bmp;
  // 22 bytes are the 6-byte directory header plus one 16-byte entry. Type 1 is an icon and 2 a
  // cursor, the count must not be zero, and d[9] is the reserved byte of the first entry. This
  // test has to precede the WBMP one, since both formats begin with two zero bytes.
  if (n >= 22 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0 &&
      (d[4] | d[5]) != 0 && d[9] == 0)
    return Format::Ico;
  if (n >= 4 && d[0] == 0 && d[1] == 0) {
    // WBMP has no signature: accept only a header whose pixel data fills the rest exactly.
    std::size_t pos = 2;
    std::uint32_t w = 0, h = 0;
    // The bytes 00 00 08 01 FF give w = 8 and h = 1 with pos at 4. One row of (8 + 7) / 8 = 1 byte
    // equals the one byte left, so this is a WBMP; a further trailing byte would make it Unknown.
    if (read_wbmp_uint(d, n, pos, w) && read_wbmp_uint(d, n, pos, h) && w > 0 && h > 0 &&
        (std::uint64_t{w} + 7) / 8 * h == n - pos)
      return Format::Wbmp;
  }
  return Format::Unknown;
}

// Decoders call this before allocate_pixels, which has no limits of its own. The parameters are 64
// bits wide so that a size taken from a header arrives here without being cut down first.
bool check_dimensions(std::uint64_t width, std::uint64_t height, std::string& error) {
  if (width == 0 || height == 0) {
    error = "image has no size";
    return false;
  }
  // The side limits are tested first, so the product stays near 4.3 billion at most and cannot
  // wrap. 20000 x 6000 passes both side limits but is refused for its 120,000,000 pixels.
  if (width > limits::kImageMaxDimension || height > limits::kImageMaxDimension ||
      width * height > limits::kImageMaxPixels) {
    error = "image too large (" + std::to_string(width) + " x " + std::to_string(height) +
            " pixels)";
    return false;
  }
  return true;
}

std::string step_failed(const char* step, const std::string& detail) {
  return std::string(step) + " failed (" + detail + ")";
}

bool allocate_pixels(Frame& frame, std::uint32_t width, std::uint32_t height, std::string& error) {
  try {
    // The zero fill makes every pixel transparent black. The run-length BMP reader depends on this
    // for pixels that its runs skip.
    frame.pixels.assign(std::size_t{width} * height * 4, 0);
  } catch (const std::bad_alloc&) {
    frame.pixels.clear();
    error = step_failed("image pixels", "out of memory");
    return false;
  }
  // The size is set once the buffer exists, so a failed allocation does not leave new dimensions
  // beside an empty buffer.
  frame.width = width;
  frame.height = height;
  return true;
}

// Returns the Orientation tag of directory number ifd_index, and 1, meaning upright, for whatever
// cannot be read. Damaged metadata therefore never makes an image undecodable. Offsets count from
// d, which must point at the byte order mark.
int tiff_block_orientation(const std::uint8_t* d, std::size_t n, unsigned ifd_index) {
  if (n < 8) return 1;
  bool little;
  if (d[0] == 'I' && d[1] == 'I') little = true;
  else if (d[0] == 'M' && d[1] == 'M') little = false;
  else return 1;
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? (d[at] | d[at + 1] << 8) : (d[at] << 8 | d[at + 1]);
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? le32(d + at) : be32(d + at);
  };
  if (u16(2) != 42) return 1;  // BigTIFF and anything else: no orientation read
  std::uint32_t offset = u32(4);
  // Follow the chain of IFDs; a loop or a long chain ends the walk.
  for (unsigned hop = 0; hop < ifd_index; ++hop) {
    if (offset < 8 || offset > n - 2 || hop > 4096) return 1;
    const std::uint32_t count = u16(offset);
    // A directory is a 2-byte count, 12 bytes per entry and the 4-byte offset of the next one.
    // With 10 entries at offset 8 the link lies at 8 + 2 + 120 = 130. The sum is made in 64 bits
    // so that a huge offset cannot wrap past the size check.
    const std::uint64_t next_at = std::uint64_t{offset} + 2 + std::uint64_t{count} * 12;
    if (next_at + 4 > n) return 1;
    const std::uint32_t next = u32(static_cast<std::size_t>(next_at));
    // Offsets must strictly increase, which makes a loop impossible. A file that stores a later
    // directory before an earlier one is reported as upright from there on.
    if (next <= offset) return 1;
    offset = next;
  }
  if (offset < 8 || offset > n - 2) return 1;
  const std::uint32_t count = u16(offset);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = std::uint64_t{offset} + 2 + std::uint64_t{i} * 12;
    if (entry + 12 > n) return 1;
    const std::size_t e = static_cast<std::size_t>(entry);
    // 274 is the TIFF Orientation tag.
    if (u16(e) != 274) continue;
    const std::uint32_t type = u16(e + 2);
    std::uint32_t value;
    switch (type) {
      case 1: value = d[e + 8]; break;             // BYTE
      // Values shorter than four bytes sit at the start of the value field in both byte orders, so
      // a SHORT is read at e + 8 for big-endian files too.
      case 3: value = u16(e + 8); break;           // SHORT
      case 4: case 9: value = u32(e + 8); break;   // LONG, SLONG
      default: return 1;
    }
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

// Turns premultiplied colour into straight alpha in place; count is in pixels, not bytes. Fully
// transparent pixels become black, which also avoids dividing by zero.
void unpremultiply_bgra(std::uint8_t* p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    if (a == 0) {
      p[0] = p[1] = p[2] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
      // colour above its alpha is not valid premultiplied data and would exceed 255, hence the
      // clamp: 120 at alpha 100 gives 306, stored as 255.
      const unsigned v = (p[c] * 255u + a / 2) / a;
      p[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace velo::imgcodec

namespace {

using velo::imgcodec::Format;
using velo::imgcodec::Frame;

// EXIF payload of "Exif\0\0" + TIFF block; also accepts a bare TIFF block.
int exif_payload_orientation(const std::uint8_t* d, std::size_t n) {
  // The prefix has to go because the offsets in the TIFF block count from its byte order mark.
  if (n >= 6 && std::memcmp(d, "Exif\0\0", 6) == 0) {
    d += 6;
    n -= 6;
  }
  return velo::imgcodec::tiff_block_orientation(d, n, 0);
}

int jpeg_orientation(const std::uint8_t* d, std::size_t n) {
  int orientation = 1;
  walk_jpeg_segments(d, n, [&](std::uint8_t marker, const std::uint8_t* seg, std::size_t length) {
    // APP1 segments also carry other data such as XMP, so the identifier is compared as well as
    // the marker. Returning true moves on to the next segment; the first Exif segment ends the
    // walk, whatever its orientation.
    if (marker != 0xE1 || length < 6 || std::memcmp(seg, "Exif\0\0", 6) != 0) return true;
    orientation = exif_payload_orientation(seg, length);
    return false;
  });
  return orientation;
}

int png_orientation(const std::uint8_t* d, std::size_t n) {
  // The walk starts after the 8-byte signature. A chunk is length, type, data and checksum, so it
  // takes 12 bytes more than its data: a 13-byte IHDR at 8 puts the next chunk at 33.
  std::size_t pos = 8;
  while (pos + 12 <= n) {
    const std::uint32_t length = velo::imgcodec::be32(d + pos);
    // Subtracting from n, with pos + 12 <= n already known, avoids a sum that could wrap on a
    // narrow size_t.
    if (length > n - pos - 12) return 1;
    if (std::memcmp(d + pos + 4, "eXIf", 4) == 0) return exif_payload_orientation(d + pos + 8, length);
    if (std::memcmp(d + pos + 4, "IEND", 4) == 0) return 1;
    pos += std::size_t{length} + 12;
  }
  return 1;
}

int webp_orientation(const std::uint8_t* d, std::size_t n) {
  std::size_t pos = 12;
  while (pos + 8 <= n) {
    const std::uint32_t length = velo::imgcodec::le32(d + pos + 4);
    if (length > n - pos - 8) return 1;
    if (std::memcmp(d + pos, "EXIF", 4) == 0) return exif_payload_orientation(d + pos + 8, length);
    // RIFF chunks are padded to an even length, and the length field leaves the pad byte out: 5
    // data bytes advance pos by 8 + 5 + 1 = 14.
    pos += 8 + std::size_t{length} + (length & 1);
  }
  return 1;
}

// The frame number matters for TIFF alone, where each directory has its own tag. HEIF must stay at
// 1 because its decoder has already applied the container's transforms; turning it here would
// rotate it twice.
int stored_orientation(Format format, const std::uint8_t* d, std::size_t n, unsigned frame) {
  switch (format) {
    case Format::Jpeg: return jpeg_orientation(d, n);
    case Format::Png: return png_orientation(d, n);
    case Format::Webp: return webp_orientation(d, n);
    case Format::Tiff: return velo::imgcodec::tiff_block_orientation(d, n, frame);
    default: return 1;
  }
}

// The frame turned upright. Orientations 5 to 8 swap width and height.
bool apply_orientation(Frame& f, std::string& error) {
  const int o = f.orientation;
  // Upright images return here, before the second buffer is allocated. Any other image briefly
  // needs twice its pixel memory.
  if (o < 2 || o > 8) return true;
  const std::uint32_t w = f.width, h = f.height;
  const bool swap = o >= 5;
  const std::uint32_t dw = swap ? h : w, dh = swap ? w : h;
  std::vector<std::uint8_t> out;
  try {
    out.resize(f.pixels.size());
  } catch (const std::bad_alloc&) {
    error = velo::imgcodec::step_failed("image pixels", "out of memory");
    return false;
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t dx, dy;
      // Maps source pixel (x, y) to its target (dx, dy). Orientation 6 turns clockwise: in an
      // image 4 wide and 3 high, the top left pixel goes to dx = 3 - 1 - 0 = 2, dy = 0, the top
      // right corner of the result, which is 3 wide.
      switch (o) {
        case 2: dx = w - 1 - x; dy = y; break;
        case 3: dx = w - 1 - x; dy = h - 1 - y; break;
        case 4: dx = x; dy = h - 1 - y; break;
        case 5: dx = y; dy = x; break;
        case 6: dx = h - 1 - y; dy = x; break;
        case 7: dx = h - 1 - y; dy = w - 1 - x; break;
        default: dx = y; dy = w - 1 - x; break;  // 8
      }
      std::memcpy(&out[(std::size_t{dy} * dw + dx) * 4], &f.pixels[(std::size_t{y} * w + x) * 4], 4);
    }
  }
  f.pixels.swap(out);
  f.width = dw;
  f.height = dh;
  // The pixels are upright now, so a second call would change nothing.
  f.orientation = 1;
  return true;
}

bool decode_any(const std::string& bytes, unsigned frame, Frame& f, std::string& error) {
  if (bytes.empty()) {
    error = "empty image";
    return false;
  }
  // Refusing by file size comes before sniffing, so no parser sees an oversized input.
  if (bytes.size() > velo::limits::kImageMaxFileBytes) {
    error = "image too large (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  const Format format = velo::imgcodec::sniff_format(d, n);
  bool ok = false;
  switch (format) {
    case Format::Png: ok = velo::imgcodec::decode_png(d, n, frame, f, error); break;
    case Format::Jpeg: ok = velo::imgcodec::decode_jpeg(d, n, frame, f, error); break;
    case Format::Gif: ok = velo::imgcodec::decode_gif(d, n, frame, f, error); break;
    case Format::Webp: ok = velo::imgcodec::decode_webp(d, n, frame, f, error); break;
    case Format::Tiff: ok = velo::imgcodec::decode_tiff(d, n, frame, f, error); break;
    case Format::Heif: ok = velo::imgcodec::decode_heif(d, n, frame, f, error); break;
    case Format::Bmp: ok = velo::imgcodec::decode_bmp(d, n, frame, f, error); break;
    case Format::Ico: ok = velo::imgcodec::decode_ico(d, n, frame, f, error); break;
    case Format::Wbmp: ok = velo::imgcodec::decode_wbmp(d, n, frame, f, error); break;
    case Format::Unknown:
      error = "image decoder: no decoder for this kind of image";
      return false;
  }
  if (!ok) return false;
  // Checked before turning because apply_orientation computes its indexes from width and height
  // and trusts the buffer to match them.
  if (f.width == 0 || f.height == 0 || f.pixels.size() != std::size_t{f.width} * f.height * 4) {
    error = "image has no size";
    return false;
  }
  // Replaces whatever orientation the decoder left in the frame, so stored_orientation is the
  // single source for the turn that follows.
  f.orientation = stored_orientation(format, d, n, frame);
  return apply_orientation(f, error);
}

// ---- PNG encoder ----

struct PngWriteState {
  std::string* out;
  bool failed;
  std::size_t limit = 0;  // 0: none
  bool over_limit = false;
};

void png_write_to_string(png_structp png, png_bytep data, png_size_t length) {
  auto* st = static_cast<PngWriteState*>(png_get_io_ptr(png));
  // Tested before appending, so the output never grows past the limit. With a limit of 100 and 90
  // bytes held, 10 more are accepted and 11 end the encode. over_limit lets the caller tell this
  // from other failures.
  if (st->limit != 0 && st->out->size() + length > st->limit) {
    st->failed = st->over_limit = true;
    png_error(png, "over the size budget");
  }
  try {
    st->out->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    st->failed = true;
    png_error(png, "out of memory");
  }
}

// A null flush callback would make libpng fall back on its stdio one, which treats the io pointer
// as a FILE*; here that pointer is a PngWriteState.
void png_flush_nothing(png_structp) {}

// libpng requires that an error handler does not return. Its default handler would also print the
// message to stderr.
void png_error_jump(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warning_ignore(png_structp, png_const_charp) {}

// No object with a destructor lives in this frame: libpng errors longjmp back into it.
bool png_encode_rows(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h, bool opaque,
                     PngWriteState* st) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_jump,
                                            png_warning_ignore);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Any libpng error below comes back here with a nonzero result. png and info are assigned before
  // setjmp and not changed until then, so their values are still defined for the clean-up. The
  // output string belongs to the caller, whose frame releases it normally.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, st, png_write_to_string, png_flush_nothing);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, w, h, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_set_bgr(png);
  // Must follow png_write_info, since libpng picks the filler layout by the colour type written
  // there. It makes png_write_row take four bytes per pixel while storing three, so both modes
  // share the same row stride.
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);  // the alpha byte is dropped
  for (std::uint32_t y = 0; y < h; ++y)
    png_write_row(png, pixels + std::size_t{y} * w * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return !st->failed;
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

bool walk_jpeg_segments(const std::uint8_t* d, std::size_t n,
                        const std::function<bool(std::uint8_t, const std::uint8_t*, std::size_t)>& segment) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  std::size_t pos = 2;
  while (pos + 4 <= n) {
    if (d[pos] != 0xFF) return false;
    const std::uint8_t marker = d[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // These markers stand alone. Reading a length after them would take the bytes of the next
    // marker for a size.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      pos += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return true;  // the scan: no segment of interest after it
    // The length counts its own two bytes, so the payload starts at pos + 4 and holds length - 2
    // bytes. A length of 16 means 14 payload bytes and a step of 18.
    const std::size_t length = velo::imgcodec::be16(d + pos + 2);
    if (length < 2 || pos + 2 + length > n) return false;
    // A stop asked for by the callback counts as success; false is kept for malformed data.
    if (!segment(marker, d + pos + 4, length - 2)) return true;
    pos += 2 + length;
  }
  return true;
}

bool is_wic_image_extension(const std::string& extension) {
  return extension == "tif" || extension == "tiff" || extension == "heic" || extension == "heif";
}

// One name covers a whole family: AVIF also gives "heic", and a cursor file gives "ico".
std::string image_format_extension(const std::string& bytes) {
  const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
  switch (velo::imgcodec::sniff_format(d, bytes.size())) {
    case Format::Png: return "png";
    case Format::Jpeg: return "jpg";
    case Format::Gif: return "gif";
    case Format::Webp: return "webp";
    case Format::Tiff: return "tif";
    case Format::Heif: return "heic";
    case Format::Bmp: return "bmp";
    case Format::Ico: return "ico";
    case Format::Wbmp: return "wbmp";
    case Format::Unknown: break;
  }
  return {};
}

// Narrower than sniff_format: BigTIFF, AVIF and the HEVC image sequence brands are false here even
// though wic_decode_bgra passes them to a decoder.
bool is_wic_image_data(const std::string& bytes) {
  const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n > 3 && ((d[0] == 0x49 && d[1] == 0x49 && d[2] == 0x2A && d[3] == 0x00) ||
                (d[0] == 0x4D && d[1] == 0x4D && d[2] == 0x00 && d[3] == 0x2A)))
    return true;
  return n >= 12 && std::memcmp(d + 4, "ftyp", 4) == 0 &&
         velo::imgcodec::is_heif_brand(d + 8, false);
}

bool wic_decode_bgra(const std::string& bytes, unsigned frame, int& width, int& height,
                     std::vector<std::uint8_t>& pixels, bool& has_alpha, std::string* error) {
  // The outputs are reset first and the decoder works on a local Frame, so pixels left by a failed
  // decode never reach the caller.
  width = 0;
  height = 0;
  pixels.clear();
  has_alpha = false;
  Frame f;
  std::string err;
  if (!decode_any(bytes, frame, f, err)) {
    set_error(error, err);
    return false;
  }
  width = static_cast<int>(f.width);
  height = static_cast<int>(f.height);
  pixels = std::move(f.pixels);
  has_alpha = f.has_alpha;
  return true;
}

bool wic_decode_bgra(const std::string& bytes, int& width, int& height,
                     std::vector<std::uint8_t>& pixels, bool& has_alpha, std::string* error) {
  return wic_decode_bgra(bytes, 0, width, height, pixels, has_alpha, error);
}

int image_orientation(const std::string& bytes) { return image_orientation(bytes, 0); }

// Reads metadata without decoding pixels. wic_decode_bgra has already turned its result by this
// value, so it must not be applied to those pixels again.
int image_orientation(const std::string& bytes, unsigned frame) {
  const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n == 0 || n > velo::limits::kImageMaxFileBytes) return 1;
  const Format format = velo::imgcodec::sniff_format(d, n);
  return stored_orientation(format, d, n, format == Format::Tiff ? frame : 0);
}

bool encode_bgra_image(const std::uint8_t* pixels, int width, int height, bool png,
                       std::string* out, std::string* error) {
  return encode_bgra_image(pixels, width, height, png, false, out, error);
}

bool encode_bgra_image(const std::uint8_t* pixels, int width, int height, bool png, bool opaque,
                       std::string* out, std::string* error) {
  // The fields not set here keep their defaults: JPEG quality 90 and no byte budget, so there is
  // no overrun to report.
  ImageEncoding how;
  how.png = png;
  how.opaque = opaque;
  return encode_bgra_image(pixels, width, height, how, out, nullptr, error);
}

bool encode_bgra_image(const std::uint8_t* pixels, int width, int height, const ImageEncoding& how,
                       std::string* out, bool* over_budget, std::string* error) {
  if (over_budget) *over_budget = false;
  const char* failure = how.png ? "PNG encode failed" : "JPEG encode failed";
  if (!pixels || !out || width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) > velo::limits::kImageMaxDimension ||
      static_cast<std::uint64_t>(height) > velo::limits::kImageMaxDimension) {
    set_error(error, failure);
    return false;
  }
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  // The file is built here and moved out at the end, which keeps *out unchanged on every failure.
  std::string bytes;
  if (how.png) {
    PngWriteState st{&bytes, false, how.max_bytes, false};
    if (!png_encode_rows(pixels, w, h, how.opaque, &st)) {
      if (over_budget) *over_budget = st.over_limit;
      set_error(error, st.over_limit ? "over the size budget" : failure);
      return false;
    }
    *out = std::move(bytes);
    return true;
  }
  // libjpeg's 4:2:0 chroma subsampling; the alpha bytes are ignored.
  const int quality = std::clamp(how.jpeg_quality, 1, 100);
  bool over = false;
  if (!jpeg_encode_memory(pixels, w, h, 4, JCS_EXT_BGRX, quality, &bytes, how.max_bytes, &over) || bytes.empty()) {
    if (over_budget) *over_budget = over;
    set_error(error, over ? "over the size budget" : failure);
    return false;
  }
  *out = std::move(bytes);
  return true;
}

// Keeps the alpha channel in the PNG even when the source has none, since the overload used writes
// RGBA.
bool image_file_to_png(const std::string& bytes, std::string* png, std::string* error) {
  int w = 0, h = 0;
  std::vector<std::uint8_t> pixels;
  bool alpha = false;
  if (!wic_decode_bgra(bytes, 0, w, h, pixels, alpha, error)) return false;
  return encode_bgra_image(pixels.data(), w, h, true, png, error);
}

bool reencode_image_file(const std::string& bytes, std::string* out, std::string* format,
                         std::string* error) {
  int w = 0, h = 0;
  std::vector<std::uint8_t> pixels;
  bool alpha = false;
  if (!wic_decode_bgra(bytes, 0, w, h, pixels, alpha, error)) return false;
  std::string encoded;
  // The alpha flag is passed as the png argument: a source without transparency can go to JPEG,
  // which would lose the alpha bytes of the others.
  if (!encode_bgra_image(pixels.data(), w, h, alpha, &encoded, error)) return false;
  if (out) *out = std::move(encoded);
  if (format) *format = alpha ? "png" : "jpg";
  return true;
}
