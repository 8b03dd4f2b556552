// Frame listing from image headers: sizes, frame counts and stated resolutions, without
// decoding pixels.
#include <cmath>
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

#include "foundation/image_codec.h"
#include "foundation/image_codec_internal.h"

namespace velo::imgcodec {

namespace {

constexpr double kMetresPerInch = 0.0254;

std::uint16_t frames_be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t frames_be32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift; left as int, a first byte of 0x80 or more
  // shifted by 24 would run into the sign bit.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t frames_le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t frames_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Shared last step of the single-image listings: it turns raw header values into a one-entry list
// or a status. `frames` is written only on ok.
ImageFrameListing one_frame(std::uint64_t w, std::uint64_t h, double dpi_x, double dpi_y,
                            std::vector<ImageFrameGeometry>& frames) {
  if (w == 0 || h == 0) return ImageFrameListing::frame_without_size;
  if (w > UINT32_MAX || h > UINT32_MAX) return ImageFrameListing::frame_unreadable;
  ImageFrameGeometry g;
  g.width = static_cast<std::uint32_t>(w);
  g.height = static_cast<std::uint32_t>(h);
  // 0 stands for an unstated density; negative, NaN and infinite values become 0 too. Each axis is
  // judged on its own.
  g.dpi_x = dpi_x > 0 && std::isfinite(dpi_x) ? dpi_x : 0;
  g.dpi_y = dpi_y > 0 && std::isfinite(dpi_y) ? dpi_y : 0;
  frames.assign(1, g);
  return ImageFrameListing::ok;
}

ImageFrameListing list_png(const std::uint8_t* d, std::size_t n, std::vector<ImageFrameGeometry>& frames) {
  if (n < 33 || std::memcmp(d + 12, "IHDR", 4) != 0) return ImageFrameListing::unrecognised;
  const std::uint32_t w = frames_be32(d + 16), h = frames_be32(d + 20);
  double dx = 0, dy = 0;
  // pHYs must come before the first IDAT; the walk stops there.
  std::size_t pos = 8;
  while (pos + 12 <= n) {
    const std::uint32_t length = frames_be32(d + pos);
    // The loop condition keeps n - pos at 12 or more, so the subtraction can't wrap. A chunk that
    // claims more data than remains ends the walk, and the size already read from IHDR is still
    // reported.
    if (length > n - pos - 12) break;
    const std::uint8_t* type = d + pos + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    // Unit 1 means pixels per metre. With any other unit the two numbers give only an aspect
    // ratio, so the density stays 0.
    if (std::memcmp(type, "pHYs", 4) == 0 && length == 9 && d[pos + 16] == 1) {
      dx = snap_metric_dpi(frames_be32(d + pos + 8) * kMetresPerInch);
      dy = snap_metric_dpi(frames_be32(d + pos + 12) * kMetresPerInch);
    }
    // A chunk is its data plus 12 bytes of length, type and CRC: a 9-byte pHYs moves the walk by
    // 21.
    pos += std::size_t{length} + 12;
  }
  return one_frame(w, h, dx, dy, frames);
}

// XResolution, YResolution and ResolutionUnit of IFD 0 of a TIFF-structured EXIF block.
bool exif_resolution(const std::uint8_t* d, std::size_t n, double& dx, double& dy) {
  // Offsets inside the block count from its byte-order mark, so the segment prefix is dropped
  // first; a bare TIFF block is taken as it is.
  if (n >= 6 && std::memcmp(d, "Exif\0\0", 6) == 0) {
    d += 6;
    n -= 6;
  }
  if (n < 8) return false;
  bool little;
  if (d[0] == 'I' && d[1] == 'I') little = true;
  else if (d[0] == 'M' && d[1] == 'M') little = false;
  else return false;
  auto u16 = [&](std::size_t at) -> std::uint32_t { return little ? frames_le16(d + at) : frames_be16(d + at); };
  auto u32 = [&](std::size_t at) -> std::uint32_t { return little ? frames_le32(d + at) : frames_be32(d + at); };
  if (u16(2) != 42) return false;
  const std::uint32_t ifd = u32(4);
  // The directory must start past the 8-byte header and leave room for its 2-byte entry count. n
  // is at least 8 here, so n - 2 can't wrap.
  if (ifd < 8 || ifd > n - 2) return false;
  const std::uint32_t count = u16(ifd);
  double x = 0, y = 0;
  std::uint32_t unit = 2;
  auto rational = [&](std::size_t entry) -> double {
    if (u16(entry + 2) != 5 || u32(entry + 4) != 1) return 0;  // RATIONAL, one value
    const std::uint32_t at = u32(entry + 8);
    // The value lies outside the entry, at an offset the file chooses. Testing at > n first keeps
    // n - at from wrapping; a bad offset or a zero denominator reads as 0, unstated.
    if (at > n || n - at < 8) return 0;
    const std::uint32_t den = u32(at + 4);
    return den ? double(u32(at)) / den : 0;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = std::uint64_t{ifd} + 2 + std::uint64_t{i} * 12;
    if (entry + 12 > n) break;
    const std::size_t e = static_cast<std::size_t>(entry);
    switch (u16(e)) {
      case 282: x = rational(e); break;
      case 283: y = rational(e); break;
      case 296:
        // A SHORT fills the first two bytes of the 4-byte value field in both byte orders, hence
        // the 16-bit read at e + 8.
        if (u16(e + 2) == 3) unit = u16(e + 8);
        break;
      default: break;
    }
  }
  if (unit == 3) {
    // Dots per centimetre: 118.11 x 2.54 = 299.9994, which snaps to 300. Values per inch pass
    // through unsnapped.
    dx = snap_metric_dpi(x * 2.54);
    dy = snap_metric_dpi(y * 2.54);
  } else if (unit == 2) {
    dx = x;
    dy = y;
  } else {
    return false;
  }
  return dx > 0 || dy > 0;
}

ImageFrameListing list_jpeg(const std::uint8_t* d, std::size_t n, std::vector<ImageFrameGeometry>& frames) {
  // Densities are gathered until the first frame header, which ends the walk. A usable JFIF
  // density wins over an Exif one whichever segment comes first.
  double jfif_x = 0, jfif_y = 0, exif_x = 0, exif_y = 0;
  bool jfif = false, exif = false, framed = false;
  ImageFrameListing result = ImageFrameListing::no_frames;
  const bool whole = walk_jpeg_segments(d, n, [&](std::uint8_t marker, const std::uint8_t* seg, std::size_t seg_n) {
    if (marker == 0xE0 && !jfif && seg_n >= 12 && std::memcmp(seg, "JFIF\0", 5) == 0) {
      const std::uint8_t units = seg[7];
      const double x = frames_be16(seg + 8), y = frames_be16(seg + 10);
      // Units 0 states only an aspect ratio, so `jfif` stays false and an Exif density can still
      // be used.
      if (units == 1) {
        jfif_x = x;
        jfif_y = y;
        jfif = true;
      } else if (units == 2) {
        jfif_x = snap_metric_dpi(x * 2.54);
        jfif_y = snap_metric_dpi(y * 2.54);
        jfif = true;
      }
    } else if (marker == 0xE1 && !exif && seg_n >= 14 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
      exif = exif_resolution(seg, seg_n, exif_x, exif_y);
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      // C0 to CF start a frame except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
      // conditioning). `framed` lets the result set here stand whatever the walk itself returns.
      framed = true;
      if (seg_n < 6) {
        result = ImageFrameListing::frame_unreadable;
        return false;
      }
      const std::uint32_t h = frames_be16(seg + 1), w = frames_be16(seg + 3);
      result = jfif ? one_frame(w, h, jfif_x, jfif_y, frames)
                    : one_frame(w, h, exif ? exif_x : 0, exif ? exif_y : 0, frames);
      return false;
    }
    return true;
  });
  if (!whole && !framed) return ImageFrameListing::unrecognised;
  return result;
}

// Skips GIF data sub-blocks from `pos`; false when they run past the end.
bool skip_gif_blocks(const std::uint8_t* d, std::size_t n, std::size_t& pos) {
  for (;;) {
    if (pos >= n) return false;
    const std::uint8_t len = d[pos++];
    if (len == 0) return true;
    // `pos` is at most n here, so n - pos can't wrap. A block ending exactly at n passes, but the
    // next turn finds no terminator and fails.
    if (n - pos < len) return false;
    pos += len;
  }
}

ImageFrameListing list_gif(const std::uint8_t* d, std::size_t n, std::vector<ImageFrameGeometry>& frames) {
  if (n < 13) return ImageFrameListing::unrecognised;
  std::uint32_t cw = frames_le16(d + 6), ch = frames_le16(d + 8);
  std::size_t pos = 13;
  // A palette holds 2^(k+1) three-byte colours, k being the low three bits: k = 7 gives 3 << 8 =
  // 768 bytes. If it runs past the end, the loop below never starts and the result is no_frames.
  if (d[10] & 0x80) pos += std::size_t{3} << ((d[10] & 7) + 1);
  unsigned count = 0;
  // Frames whose descriptor and data are whole; the walk ends at the trailer, at anything
  // that is not a block, or where the data is cut short.
  while (pos < n && count < limits::kImageMaxFrames) {
    const std::uint8_t kind = d[pos];
    if (kind == 0x3B) break;
    if (kind == 0x21) {
      pos += 2;
      if (!skip_gif_blocks(d, n, pos)) break;
      continue;
    }
    if (kind != 0x2C || n - pos < 10) break;
    const std::uint32_t fx = frames_le16(d + pos + 1), fy = frames_le16(d + pos + 3);
    const std::uint32_t fw = frames_le16(d + pos + 5), fh = frames_le16(d + pos + 7);
    const std::uint8_t flags = d[pos + 9];
    pos += 10;
    if (flags & 0x80) pos += std::size_t{3} << ((flags & 7) + 1);
    pos += 1;  // LZW minimum code size
    if (pos > n || !skip_gif_blocks(d, n, pos)) break;
    // The decoder gives a zero logical screen the first frame's extent.
    if (count == 0 && (cw == 0 || ch == 0)) {
      // A first frame at x 10 with width 100 makes the screen 110 wide. Both sides are replaced
      // even if only one was zero.
      cw = fx + fw;
      ch = fy + fh;
    }
    // Reached only once the frame's sub-blocks ran to their terminator, so a cut-short frame isn't
    // counted, while the whole ones before it are kept.
    ++count;
  }
  if (count == 0) return ImageFrameListing::no_frames;
  if (cw == 0 || ch == 0) return ImageFrameListing::frame_without_size;
  // Every frame reports the logical screen's size, not its own rectangle, and no density.
  frames.assign(count, ImageFrameGeometry{cw, ch, 0, 0});
  return ImageFrameListing::ok;
}

ImageFrameListing list_webp(const std::uint8_t* d, std::size_t n, std::vector<ImageFrameGeometry>& frames) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(d, n, &features) != VP8_STATUS_OK) return ImageFrameListing::unrecognised;
  std::uint32_t count = 1;
  std::uint32_t w = static_cast<std::uint32_t>(std::max(features.width, 0));
  std::uint32_t h = static_cast<std::uint32_t>(std::max(features.height, 0));
  if (features.has_animation) {
    const WebPData data{d, n};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return ImageFrameListing::unrecognised;
    // The values are copied out before the demuxer is deleted, and it is deleted before any return
    // below can leak it.
    count = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
    w = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    h = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    WebPDemuxDelete(demux);
    if (count == 0) return ImageFrameListing::no_frames;
    count = std::min<std::uint32_t>(count, limits::kImageMaxFrames);
  }
  if (w == 0 || h == 0) return ImageFrameListing::frame_without_size;
  frames.assign(count, ImageFrameGeometry{w, h, 0, 0});
  return ImageFrameListing::ok;
}

ImageFrameListing list_bmp(const std::uint8_t* d, std::size_t n, std::vector<ImageFrameGeometry>& frames) {
  constexpr std::size_t header = 14;
  if (header + 12 > n) return ImageFrameListing::unrecognised;
  const std::uint32_t hs = frames_le32(d + header);
  if (hs == 12) return one_frame(frames_le16(d + header + 4), frames_le16(d + header + 6), 0, 0, frames);
  if (hs < 16 || header + 16 > n) return ImageFrameListing::unrecognised;
  const auto w = static_cast<std::int32_t>(frames_le32(d + header + 4));
  const auto h = static_cast<std::int32_t>(frames_le32(d + header + 8));
  double dx = 0, dy = 0;
  // The density fields are read only when the header declares them and the buffer holds them. 2835
  // per metre is 72.009 dpi and snaps to 72.
  if (hs >= 40 && header + 32 <= n) {
    const auto px = static_cast<std::int32_t>(frames_le32(d + header + 24));
    const auto py = static_cast<std::int32_t>(frames_le32(d + header + 28));
    dx = px > 0 ? snap_metric_dpi(px * kMetresPerInch) : 0;
    dy = py > 0 ? snap_metric_dpi(py * kMetresPerInch) : 0;
  }
  // Cast to unsigned, a width of -1 would become 4294967295 and pass as a size, so negative widths
  // stop here.
  if (w < 0) return ImageFrameListing::frame_without_size;
  // A negative height marks rows stored top to bottom; only its magnitude is a size. Negating in
  // 64 bits also covers -2147483648, which has no positive 32-bit counterpart.
  return one_frame(static_cast<std::uint32_t>(w), h < 0 ? std::uint64_t(-std::int64_t{h}) : std::uint64_t(h), dx, dy,
                   frames);
}

ImageFrameListing list_ico(const std::uint8_t* d, std::size_t n, std::vector<ImageFrameGeometry>& frames) {
  const std::uint32_t count = frames_le16(d + 4);
  if (count == 0) return ImageFrameListing::no_frames;
  // Entries collect in a local list, so one bad entry fails the whole icon without leaving a
  // partial list in `frames`.
  std::vector<ImageFrameGeometry> out;
  for (std::uint32_t i = 0; i < count && i < limits::kImageMaxFrames; ++i) {
    const std::size_t entry = 6 + std::size_t{i} * 16;
    if (entry + 16 > n) return ImageFrameListing::frame_unreadable;
    const std::uint32_t size = frames_le32(d + entry + 8), offset = frames_le32(d + entry + 12);
    if (offset >= n || size == 0) return ImageFrameListing::frame_unreadable;
    const std::uint8_t* sub = d + offset;
    const std::size_t length = std::min<std::size_t>(size, n - offset);
    std::vector<ImageFrameGeometry> one;
    ImageFrameListing r;
    if (length >= 8 && std::memcmp(sub, "\x89PNG\r\n\x1a\n", 8) == 0) {
      r = list_png(sub, length, one);
    } else if (length >= 16) {
      // An icon's bitmap stores twice its height (colour bits, then the AND mask).
      const auto w = static_cast<std::int32_t>(frames_le32(sub + 4));
      const auto h = static_cast<std::int32_t>(frames_le32(sub + 8));
      // A stored height of 64 gives 32 rows. A height of 1 halves to 0, which one_frame turns
      // down.
      r = w > 0 && h > 0 ? one_frame(std::uint32_t(w), std::uint32_t(h) / 2, 0, 0, one)
                         : ImageFrameListing::frame_without_size;
    } else {
      r = ImageFrameListing::frame_unreadable;
    }
    // The icon itself was recognised, so an embedded image that is not becomes an unreadable
    // frame; other failures pass through unchanged.
    if (r != ImageFrameListing::ok) return r == ImageFrameListing::unrecognised ? ImageFrameListing::frame_unreadable : r;
    one[0].dpi_x = one[0].dpi_y = 0;
    out.push_back(one[0]);
  }
  frames = std::move(out);
  return ImageFrameListing::ok;
}

ImageFrameListing list_wbmp(const std::uint8_t* d, std::size_t n, std::vector<ImageFrameGeometry>& frames) {
  std::size_t pos = 2;
  std::uint32_t dims[2] = {0, 0};
  for (std::uint32_t& value : dims) {
    for (int i = 0;; ++i) {
      // Four bytes of seven bits is the most one number may take, so the value stays within 28
      // bits and the shift can't overflow.
      if (pos >= n || i == 4) return ImageFrameListing::unrecognised;
      const std::uint8_t byte = d[pos++];
      // Seven bits per byte, highest group first, with the top bit set while more follow: 81 20
      // gives 1 x 128 + 32 = 160.
      value = value << 7 | (byte & 0x7F);
      if (!(byte & 0x80)) break;
    }
  }
  return one_frame(dims[0], dims[1], 0, 0, frames);
}

}  // namespace

double snap_metric_dpi(double dpi) {
  if (!(dpi > 0) || !std::isfinite(dpi)) return 0;
  // A whole density written per metre is off by at most half a dot per metre: 0.0127 dpi.
  const double whole = std::round(dpi);
  // 11811 per metre is 299.9994 dpi and becomes 300, while 72.5 stays as it is. Without the whole
  // > 0 test a density of 0.01 would round to 0 and read as unstated.
  return whole > 0 && std::fabs(dpi - whole) <= 0.0128 ? whole : dpi;
}

}  // namespace velo::imgcodec

ImageFrameListing list_image_frames(const std::string& bytes, std::vector<ImageFrameGeometry>* frames) {
  using velo::imgcodec::Format;
  std::vector<ImageFrameGeometry> out;
  // Clearing first means every failure leaves the caller's vector empty. `frames` may be null when
  // only the status is wanted.
  if (frames) frames->clear();
  if (bytes.empty()) return ImageFrameListing::empty;
  if (bytes.size() > velo::limits::kImageMaxFileBytes) return ImageFrameListing::unrecognised;
  const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  ImageFrameListing r = ImageFrameListing::unrecognised;
  switch (velo::imgcodec::sniff_format(d, n)) {
    case Format::Png: r = velo::imgcodec::list_png(d, n, out); break;
    case Format::Jpeg: r = velo::imgcodec::list_jpeg(d, n, out); break;
    case Format::Gif: r = velo::imgcodec::list_gif(d, n, out); break;
    case Format::Webp: r = velo::imgcodec::list_webp(d, n, out); break;
    case Format::Tiff: r = velo::imgcodec::list_tiff_frames(d, n, out); break;
    case Format::Heif: r = velo::imgcodec::list_heif_frames(d, n, out); break;
    case Format::Bmp: r = velo::imgcodec::list_bmp(d, n, out); break;
    case Format::Ico: r = velo::imgcodec::list_ico(d, n, out); break;
    case Format::Wbmp: r = velo::imgcodec::list_wbmp(d, n, out); break;
    case Format::Unknown: break;
  }
  // With this, ok always comes with at least one frame.
  if (r == ImageFrameListing::ok && out.empty()) r = ImageFrameListing::no_frames;
  if (r == ImageFrameListing::ok && frames) *frames = std::move(out);
  return r;
}
