// Budgets of the image codecs and stream filters. Every size below comes from a hostile file
// in the worst case; each bound keeps one image from exhausting memory or time, so a bad
// image fails alone (and is counted) while the rest of the page still draws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfi::codec_limits {

// Decoded bytes of one stream feeding an image codec or a mask: 256 MiB is more than a
// 100-megapixel CMYK scan needs after its general-purpose filters.
inline constexpr std::size_t kMaxFilteredBytes = std::size_t{256} << 20;
// Bytes all stages of one filter chain produce together: a final stage at its cap after
// intermediate data of half that size. Stacked run-length or LZW stages would otherwise each
// fill the stage cap, a gigabyte written for a stream of a hundred bytes.
inline constexpr std::size_t kMaxChainBytes = 2 * kMaxFilteredBytes;

// Slack allowed over the sample bytes an image needs before its decoding stops: a few rows of
// padding or junk are common, a flate bomb is not.
inline constexpr std::size_t kSampleSlackBytes = std::size_t{1} << 16;

// Pixels of one decoded colour image: 48 M pixels (192 MiB of RGBA, about the same again for
// the drawable copy) holds an A4 page scanned at 600 dpi and keeps one image well inside a
// 512 MiB budget.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{48} << 20;
// Stencil masks beyond this many samples are reduced by block averaging (one byte a pixel).
inline constexpr std::uint64_t kMaxStencilPixels = std::uint64_t{1} << 26;
// Samples read from a stencil mask, or from an image of one colour a sample, before reduction:
// 2^28 (32 MiB of 1-bit data), a 16000 x 16000 fax page, reduced in about a second.
inline constexpr std::uint64_t kMaxStencilSamples = std::uint64_t{1} << 28;

// JPEG frame pixels and libjpeg working memory of one decode.
inline constexpr std::uint64_t kMaxJpegPixels = kMaxImagePixels;
inline constexpr long kJpegWorkingMemory = 512L << 20;
// Progressive scans: encoders write ten or so; thousands of empty scans burn CPU.
inline constexpr int kJpegMaxScans = 500;

// JPEG 2000 output side and pixel count, and OpenJPEG's sample memory (4 bytes per component
// sample) checked from the header before any tile is decoded.
inline constexpr std::uint32_t kMaxJpxSide = 262140;
inline constexpr std::uint64_t kMaxJpxPixels = kMaxImagePixels;
inline constexpr std::uint64_t kMaxJpxSampleBytes = std::uint64_t{1} << 30;
inline constexpr std::uint32_t kMaxJpxComponents = 16;
// Tiles of one code stream: OpenJPEG keeps a record per tile from the header on.
inline constexpr std::uint64_t kMaxJpxTiles = 65536;

// CCITT output pixels (128 MiB of 1-bit rows).
inline constexpr std::uint64_t kMaxCcittPixels = std::uint64_t{1} << 30;

// PNG-predicted rows: the row size of a predictor (columns x colours x bits) beyond this is a
// hostile parameter, not an image row.
inline constexpr std::uint64_t kMaxPredictorRowBytes = std::uint64_t{1} << 26;

// Bits per component accepted for image samples.
inline constexpr bool valid_bits_per_component(long long b) { return b == 1 || b == 2 || b == 4 || b == 8 || b == 16; }

// JBIG2: bitmap size of any symbol, pattern, or region held one byte a pixel (intermediate
// and refinement regions).
inline constexpr std::int64_t kJbig2MaxBitmapPixels = std::int64_t{1} << 26;
// Pixels of a page, and of generic and text regions composed onto it, held one bit a pixel:
// as many as a stencil's samples (32 MiB), a letter page scanned at 1,600 dpi.
inline constexpr std::int64_t kJbig2MaxPagePixels = static_cast<std::int64_t>(kMaxStencilSamples);
inline constexpr std::int32_t kJbig2MaxSide = 65536;
// Pixels decoded (arithmetic decoder calls) for one page, all segments together, with
// composition charged at an eighth: 2^27 decisions take about a second and hold an A3 page
// scanned at 600 dpi (70 M pixels). A region that would pass the budget is refused before it
// is decoded.
inline constexpr std::int64_t kJbig2MaxPageWork = std::int64_t{1} << 27;
// Symbols held by all dictionaries of one page.
inline constexpr std::int64_t kJbig2MaxStoredSymbols = std::int64_t{1} << 20;
// Pixels (bytes) of all symbols held for one page: re-exported copies add up.
inline constexpr std::int64_t kJbig2MaxStoredPixels = std::int64_t{1} << 27;
// Segments of one stream (globals and page together).
inline constexpr std::size_t kJbig2MaxSegments = 1u << 16;

// Per-interpreter image caches: entries and the bytes their images hold (least recently used evicted).
inline constexpr std::size_t kImageCacheEntries = 256;
inline constexpr std::size_t kImageCacheBytes = std::size_t{256} << 20;
// Finished images shared by all renders of the process, in the bytes they hold (a translucent
// image holds eight a pixel: its premultiplied pixels and its straight ones).
inline constexpr std::size_t kSharedImageBytes = std::size_t{32} << 20;
// Inline images whose key (dictionary text and payload) is longer are not cached.
inline constexpr std::size_t kInlineKeyMaxBytes = 0x40000;

}  // namespace pdfi::codec_limits
