// JBIG2 pattern dictionaries and halftone regions (see jbig2.h).
#include <algorithm>

#include "pdf/interp/codec_limits.h"
#include "pdf/interp/jbig2.h"

namespace pdfi {

namespace {

// Returns false in every case, so callers can store the message and fail in one return statement;
// a null error just drops the text.
bool halftone_fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// The sides are checked before the product, so by the time w * h is evaluated both factors are
// bounded. Zero and negative sides are rejected here.
bool halftone_size_ok(std::int64_t w, std::int64_t h) {
  return w >= 1 && h >= 1 && w <= codec_limits::kJbig2MaxSide && h <= codec_limits::kJbig2MaxSide &&
         w * h <= codec_limits::kJbig2MaxBitmapPixels;
}

// The grid position of cell (m, n) in pixels, from 8 fractional bits.
std::int64_t floor256(std::int64_t v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }

}  // namespace

bool decode_pattern_dictionary(const PatternDictParams& p, const std::uint8_t* data, std::size_t begin,
                               std::size_t end, std::vector<Jbig2Bitmap>* patterns, Jbig2Work* work,
                               std::string* error) {
  // Widened to 64 bits before adding one, so the largest graymax does not wrap and count * p.width
  // can be range-checked before it is narrowed to cw.
  const std::int64_t count = static_cast<std::int64_t>(p.graymax) + 1;
  if (p.width < 1 || p.height < 1 || p.templ < 0 || p.templ > 3) return halftone_fail(error, "pattern dict size");
  if (!halftone_size_ok(count * p.width, p.height)) return halftone_fail(error, "pattern dict size");
  const std::int32_t cw = static_cast<std::int32_t>(count * p.width);
  Jbig2Bitmap collective;
  if (p.mmr) {
    if (!decode_generic_mmr(data, begin, end, cw, p.height, &collective, nullptr, work))
      return halftone_fail(error, "pattern dict mmr");
  } else {
    // The patterns lie side by side in one wide bitmap, so the first adaptive pixel points exactly
    // one pattern width to the left, at the same spot in the previous pattern.
    const Jbig2At at = {{-p.width, 0}, {-3, -1}, {2, -2}, {-2, -2}};
    MqDecoder mq;
    mq.start(data, begin, end);
    std::vector<std::uint8_t> cx(65536, 0);
    if (!decode_generic_region(mq, cx, cw, p.height, p.templ, false, at, &collective, work))
      return halftone_fail(error, work && work->remaining == 0 ? "work budget" : "pattern dict generic");
  }
  // Cleared only once the collective bitmap has decoded, so a failed call leaves the caller's
  // vector as it was.
  patterns->clear();
  patterns->reserve(static_cast<std::size_t>(count));
  for (std::int64_t g = 0; g < count; ++g) {
    Jbig2Bitmap b;
    b.reset(p.width, p.height);
    // Pattern g owns columns g * width up to (g + 1) * width of the collective bitmap. With width
    // 4, pattern 2 is copied from columns 8 to 11 of each row.
    for (std::int32_t y = 0; y < p.height; ++y)
      std::copy_n(collective.px.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(cw) +
                      static_cast<std::size_t>(g * p.width),
                  p.width, b.px.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width));
    patterns->push_back(std::move(b));
  }
  return true;
}

bool decode_halftone_region(const HalftoneParams& p, const std::vector<Jbig2Bitmap>& patterns,
                            const std::uint8_t* data, std::size_t begin, std::size_t end, Jbig2Bitmap* out,
                            Jbig2Work* work, std::string* error) {
  if (!halftone_size_ok(p.width, p.height) || p.templ < 0 || p.templ > 3) return halftone_fail(error, "halftone size");
  if (patterns.empty()) return halftone_fail(error, "halftone without patterns");
  const std::int64_t gw = p.grid_width, gh = p.grid_height;
  // Drawn into a local bitmap and moved to out only on success, so a failure leaves out unchanged.
  Jbig2Bitmap region;
  region.reset(p.width, p.height, p.default_pixel);
  // An empty grid is valid and yields just the default pixel. This has to come before the grid
  // size check, which rejects zero.
  if (gw == 0 || gh == 0) {
    *out = std::move(region);
    return true;
  }
  if (!halftone_size_ok(gw, gh)) return halftone_fail(error, "halftone grid size");
  const std::int32_t pw = patterns[0].width, ph = patterns[0].height;
  // The skip mask and the drawing loop share these two functions, so they agree on where a cell
  // lies. With grid_x and grid_y 0, step_x 2048 and step_y 0, cell (m, n) lands at x = 8n, y = 8m;
  // a non-zero step_y tilts the grid.
  auto cell_x = [&](std::int64_t m, std::int64_t n) { return floor256(p.grid_x + m * p.step_y + n * p.step_x); };
  auto cell_y = [&](std::int64_t m, std::int64_t n) { return floor256(p.grid_y + m * p.step_x - n * p.step_y); };
  Jbig2Bitmap skip;
  if (p.enable_skip) {
    skip.reset(static_cast<std::int32_t>(gw), static_cast<std::int32_t>(gh));
    for (std::int64_t m = 0; m < gh; ++m)
      for (std::int64_t n = 0; n < gw; ++n) {
        const std::int64_t x = cell_x(m, n), y = cell_y(m, n);
        // Marks cells whose pattern would miss the region entirely. With pw = 8, x = -8 is
        // skipped, while x = -7 still shows one column.
        if (x + pw <= 0 || x >= p.width || y + ph <= 0 || y >= p.height)
          skip.px[static_cast<std::size_t>(m * gw + n)] = 1;
      }
  }
  // The smallest number of bits that can index every pattern: 5 patterns need 3. A single pattern
  // needs 0, so no plane is read and every cell uses pattern 0.
  int bpp = 0;
  while ((std::uint64_t{1} << bpp) < patterns.size()) ++bpp;
  // The grey values, one bit plane after another from the most significant, each plane
  // coded as the exclusive-or with the plane above (Gray code).
  std::vector<std::uint32_t> gray(static_cast<std::size_t>(gw * gh), 0);
  if (bpp > 0) {
    const Jbig2At at = {{p.templ <= 1 ? 3 : 2, -1}, {-3, -1}, {2, -2}, {-2, -2}};
    // The decoder and its contexts live outside the plane loop because the arithmetic-coded planes
    // form one continuous stream and keep their adapted statistics.
    MqDecoder mq;
    mq.start(data, begin, end);
    std::vector<std::uint8_t> cx(65536, 0);
    // Used by MMR planes only: each call moves it to the byte where the next plane starts.
    std::size_t pos = begin;
    Jbig2Bitmap above, plane;
    for (int j = bpp - 1; j >= 0; --j) {
      if (p.mmr) {
        if (!decode_generic_mmr(data, pos, end, static_cast<std::int32_t>(gw), static_cast<std::int32_t>(gh), &plane,
                                &pos, work))
          return halftone_fail(error, "halftone mmr plane");
      } else if (!decode_generic_region(mq, cx, static_cast<std::int32_t>(gw), static_cast<std::int32_t>(gh), p.templ,
                                        false, at, &plane, work, p.enable_skip ? &skip : nullptr)) {
        return halftone_fail(error, work && work->remaining == 0 ? "work budget" : "halftone plane");
      }
      // The plane above has already been undone, so one exclusive-or is enough. Coded bits 1, 1, 0
      // become 1, 0, 0, which is grey value 4.
      if (j < bpp - 1)
        for (std::size_t i = 0; i < plane.px.size(); ++i) plane.px[i] ^= above.px[i];
      for (std::size_t i = 0; i < plane.px.size(); ++i) gray[i] |= static_cast<std::uint32_t>(plane.px[i]) << j;
      // Keeps the undone plane, not the coded one, for the next round.
      std::swap(above, plane);
    }
  }
  // Charged for the whole grid before any drawing; an 8 by 8 pattern costs 9 units per cell.
  if (work && !work->spend(gw * gh * (static_cast<std::int64_t>(pw) * ph / 8 + 1)))
    return halftone_fail(error, "work budget");
  for (std::int64_t m = 0; m < gh; ++m)
    for (std::int64_t n = 0; n < gw; ++n) {
      // The bit planes can express more values than there are patterns: with 5 patterns a 3-bit
      // value of 7 is clamped to index 4.
      const std::uint32_t g = std::min<std::uint32_t>(gray[static_cast<std::size_t>(m * gw + n)],
                                                      static_cast<std::uint32_t>(patterns.size() - 1));
      region.compose(patterns[g], cell_x(m, n), cell_y(m, n), p.comb_op);
    }
  *out = std::move(region);
  return true;
}

}  // namespace pdfi
