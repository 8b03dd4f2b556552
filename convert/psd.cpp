/*
 * Extracts the flattened picture from a PSD or PSB held in memory and encodes it as PNG.
 * psd_to_png walks the file front to back with one offset: fixed header, three length-prefixed
 * sections, compression code, then the channel planes, which are gathered into one BGRA buffer for
 * the encoder. The offset never passes the end of the file, so the tests for remaining bytes can
 * subtract it from n without wrapping. Refusals leave through psd_refuse, which returns the empty
 * result.
 */
#include "convert/psd.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/image_codec.h"

namespace velo {

namespace {

constexpr std::uint64_t kPsdMaxPixels = 64'000'000;
constexpr std::uint32_t kPsdMaxChannels = 56;

// Reads a big-endian unsigned number of at most 8 bytes, the most the result can hold: the bytes
// 01 2C give 300. The caller must have checked that the bytes exist.
std::uint64_t psd_be(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

std::string psd_refuse(std::string* err, const char* text) {
  if (err) *err = text;
  return {};
}

constexpr const char* kTruncated = "The composite image of this Photoshop file is truncated.";

// One PackBits row into `row` (width bytes): decoding stops at the row's bytes' end or once
// the row is full; what the row lacks stays 255.
void unpack_bits_row(const std::uint8_t* src, std::size_t n, std::uint8_t* row, std::size_t width) {
  std::size_t in = 0, out = 0;
  while (in < n && out < width) {
    const auto header = static_cast<std::int8_t>(src[in++]);
    // A header of 0 to 127 is followed by header + 1 literal bytes, so 2 announces three. If fewer
    // are left, none of the run is copied.
    if (header >= 0) {
      const std::size_t count = std::size_t(header) + 1;
      if (n - in < count) break;
      const std::size_t k = std::min(count, width - out);
      std::memcpy(row + out, src + in, k);
      out += k;
      in += count;
    } else if (header != -128) {
      // A header of -127 to -1 repeats the next byte 1 - header times, so -3 gives four copies. A
      // header of -128 does nothing and has no data byte.
      if (in >= n) break;
      const std::size_t count = std::size_t(1 - header);
      const std::size_t k = std::min(count, width - out);
      std::memset(row + out, src[in++], k);
      out += k;
    }
  }
}

}  // namespace

std::string psd_to_png(const std::string& bytes, std::string* err) {
  const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n < 26 || std::memcmp(d, "8BPS", 4) != 0) return psd_refuse(err, "This is not a Photoshop file.");
  const auto version = static_cast<std::uint32_t>(psd_be(d + 4, 2));
  const auto channels = static_cast<std::uint32_t>(psd_be(d + 12, 2));
  const std::uint64_t height = psd_be(d + 14, 4), width = psd_be(d + 18, 4);
  const auto depth = static_cast<std::uint32_t>(psd_be(d + 22, 2));
  const auto mode = static_cast<std::uint32_t>(psd_be(d + 24, 2));
  if (width == 0 || height == 0) return psd_refuse(err, "This Photoshop file declares no size.");
  if (version != 1 && version != 2)
    return psd_refuse(err, "This Photoshop file has a version this build does not read.");
  if (depth != 8) return psd_refuse(err, "Only 8-bit-per-channel Photoshop files are read (this one is not).");
  if (mode != 1 && mode != 3)
    return psd_refuse(err, "Only Grayscale and RGB Photoshop files are read (this one is neither).");
  if (channels == 0 || channels > kPsdMaxChannels)
    return psd_refuse(err, "This Photoshop file declares no usable channel.");
  // Both sides are 32-bit values, so the 64-bit product cannot overflow. Passing this test also
  // means that each side fits the int the encoder takes.
  if (width * height > kPsdMaxPixels)
    return psd_refuse(err, "This Photoshop file is larger than this build will decode.");

  // Colour mode data, image resources, layer and mask information: skipped whole.
  std::size_t pos = 26;
  for (int section = 0; section < 3; ++section) {
    // Version 2 widens only the third section's length to 8 bytes.
    const int field = section == 2 && version == 2 ? 8 : 4;
    if (n - pos < std::size_t(field)) return psd_refuse(err, "This Photoshop file ends before its image data.");
    const std::uint64_t length = psd_be(d + pos, field);
    pos += field;
    if (length > n - pos) return psd_refuse(err, "This Photoshop file ends before its image data.");
    pos += std::size_t(length);
  }
  if (n - pos < 2) return psd_refuse(err, "This Photoshop file carries no composite image.");
  const auto compression = static_cast<std::uint32_t>(psd_be(d + pos, 2));
  pos += 2;
  if (compression > 1)
    return psd_refuse(err, "The composite image of this Photoshop file uses a compression this build does not read.");

  const std::size_t w = std::size_t(width), h = std::size_t(height), plane_size = w * h;
  const std::uint32_t wanted = mode == 3 ? 4 : 2;
  // RGB asks for a fourth plane and Grayscale for a second. They are decoded when present, so a
  // truncated one refuses the file although its values are not used.
  const std::uint32_t decode = std::min(wanted, channels);
  std::vector<std::vector<std::uint8_t>> planes;
  try {
    planes.resize(decode);
    // Reserving here puts the large allocations inside the try; the later assign calls fit this
    // capacity and do not allocate again.
    for (auto& p : planes) p.reserve(plane_size);
  } catch (const std::bad_alloc&) {
    return psd_refuse(err, "This Photoshop file is larger than this build will decode.");
  }
  if (compression == 0) {
    for (std::uint32_t c = 0; c < decode; ++c) {
      if (n - pos < plane_size) return psd_refuse(err, kTruncated);
      planes[c].assign(d + pos, d + pos + plane_size);
      pos += plane_size;
    }
  } else {
    const int entry = version == 2 ? 4 : 2;
    // The table of row lengths covers all channels, not just the decoded ones, and the packed rows
    // begin after it.
    const std::uint64_t table_bytes = std::uint64_t{channels} * height * entry;
    if (table_bytes > n - pos) return psd_refuse(err, kTruncated);
    const std::uint8_t* table = d + pos;
    std::size_t row_at = pos + std::size_t(table_bytes);
    for (std::uint32_t c = 0; c < decode; ++c) {
      std::vector<std::uint8_t>& plane = planes[c];
      plane.assign(plane_size, 255);
      for (std::size_t y = 0; y < h; ++y) {
        // Row y of channel c is entry c * h + y: with 100 rows and 2-byte entries, row 5 of
        // channel 1 has its length at byte 210 of the table.
        const std::uint64_t length = psd_be(table + (std::size_t(c) * h + y) * entry, entry);
        if (length > n - row_at) return psd_refuse(err, kTruncated);
        unpack_bits_row(d + row_at, std::size_t(length), plane.data() + y * w, w);
        // Advancing by the stored length, not by what was unpacked, keeps the next row aligned
        // when this one filled up early.
        row_at += std::size_t(length);
      }
    }
  }
  if (decode < (mode == 3 ? 3u : 1u))
    return psd_refuse(err, "The composite image of this Photoshop file does not carry all of its channels.");

  std::vector<std::uint8_t> bgra;
  try {
    bgra.resize(plane_size * 4);
  } catch (const std::bad_alloc&) {
    return psd_refuse(err, "This Photoshop file is larger than this build will decode.");
  }
  const std::uint8_t* r = planes[0].data();
  const std::uint8_t* g = mode == 3 ? planes[1].data() : r;
  const std::uint8_t* b = mode == 3 ? planes[2].data() : r;
  for (std::size_t i = 0; i < plane_size; ++i) {
    std::uint8_t* p = &bgra[i * 4];
    p[0] = b[i];
    p[1] = g[i];
    p[2] = r[i];
    p[3] = 255;
  }
  // Frees the planes before encoding, which needs only bgra.
  planes.clear();
  std::string png;
  if (!encode_bgra_image(bgra.data(), int(w), int(h), true, true, &png) || png.empty())
    return psd_refuse(err, "The composite image could not be encoded.");
  return png;
}

}  // namespace velo
