/*
 * Lifts the ink off a photographed sheet as a cropped, transparent picture. It splits the
 * luminance into paper and ink, turns each pixel's darkness into coverage with the paper colour
 * taken out, clears specks if asked, and crops to what remains. The order matters: the coverage
 * ramp is placed from the averages of the split, and the crop box must describe the pixels left
 * after despeckling. The result is written only once every check has passed, and photo_ink_ledger
 * then words its figures for display.
 */
#include "app/signatures/photo_ink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "app/signatures/limits.h"
#include "app/signatures/text_helpers.h"
#include "foundation/affine.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Coverage below which a pixel stays transparent, at which it counts as ink, and the alpha byte
// from which the despeckle sees it as foreground.
constexpr double kTransparentCoverage = 0.02;
constexpr double kInkedCoverage = 0.1;
constexpr std::uint8_t kForegroundAlpha = 26;
// Pixels kept around the ink box. The box grows only from pixels that count as ink, so the margin
// also saves fainter edge pixels just outside it.
constexpr int kCropMargin = 6;
// Ink must lie this many luminance levels below the paper (four of the edge ramp's narrowest
// half-widths). A blank page under uneven light or with sensor noise splits into a darker and a
// lighter half only some twenty levels apart, and would otherwise come back as half a page of
// "ink".
constexpr double kMinInkContrast = 32;

// The second walk points every label on the way straight at the root, so 5 to 3 to 1 becomes 5 to
// 1 and later lookups stay short. A root is its own parent.
std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t label) {
  std::uint32_t root = label;
  while (parent[root] != root) root = parent[root];
  while (parent[label] != root) {
    const std::uint32_t next = parent[label];
    parent[label] = root;
    label = next;
  }
  return root;
}

// Clears connected specks (4-connectivity over alpha >= kForegroundAlpha) of fewer than `limit`
// pixels; returns the pixels and the specks cleared.
void despeckle(std::vector<std::uint8_t>& rgba, std::int64_t w, std::int64_t h, std::uint32_t limit,
               std::int64_t& pixels_removed, std::int64_t& blobs_removed) {
  const std::size_t n = std::size_t(w * h);
  std::vector<std::uint32_t> labels(n, 0);
  // Slot 0 is reserved: label 0 means no foreground, so real labels start at 1.
  std::vector<std::uint32_t> parent{0};
  // In reading order only the neighbours above and to the left are labelled yet. The two arms of a
  // U therefore start with different labels, which are joined where the arms meet.
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y * w + x);
      if (rgba[i * 4 + 3] < kForegroundAlpha) continue;
      const std::uint32_t up = y > 0 ? labels[i - std::size_t(w)] : 0;
      const std::uint32_t left = x > 0 ? labels[i - 1] : 0;
      if (!up && !left) {
        const auto label = std::uint32_t(parent.size());
        parent.push_back(label);
        labels[i] = label;
      } else if (!up || !left) {
        labels[i] = up ? up : left;
      } else {
        labels[i] = std::min(up, left);
        if (up != left) {
          const std::uint32_t a = find_root(parent, up), b = find_root(parent, left);
          // The smaller root always becomes the parent, so the links can never form a loop.
          if (a != b) parent[std::max(a, b)] = std::min(a, b);
        }
      }
    }
  }
  std::vector<std::uint32_t> sizes(parent.size(), 0);
  // Each label is replaced by its root while counting, so one size covers a whole connected shape.
  // Labels that were merged away keep size 0 and are not counted as specks below.
  for (std::size_t i = 0; i < n; ++i)
    if (labels[i]) ++sizes[labels[i] = find_root(parent, labels[i])];
  for (std::size_t label = 1; label < sizes.size(); ++label)
    if (sizes[label] > 0 && sizes[label] < limit) ++blobs_removed;
  for (std::size_t i = 0; i < n; ++i) {
    if (!labels[i] || sizes[labels[i]] >= limit) continue;
    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = rgba[i * 4 + 3] = 0;
    ++pixels_removed;
  }
}

}  // namespace

// The photo's alpha is not read, so it must already be flattened. pickup multiplies the split
// level: a larger value takes lighter pixels as ink. Fails for a photo of one tone, too little
// contrast or no ink left.
bool extract_photo_ink(const PhotoImage& photo, double pickup, bool despeckle_on, PhotoInkResult* out) {
  if (!out || photo.width <= 0 || photo.height <= 0) return false;
  const std::int64_t W = photo.width, H = photo.height;
  const std::uint64_t N = std::uint64_t(W) * std::uint64_t(H);
  if (N > limits::kSignatureMaxPixels || photo.pixels.size() / 4 < N) return false;
  const std::uint8_t* px = photo.pixels.data();
  try {
    // Luminance and its histogram.
    std::vector<std::uint8_t> lum(N);
    std::array<std::uint32_t, 256> hist{};
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < N; ++i) {
      const std::uint8_t* p = px + i * 4;
      // The weights add up to 1000, so white stays 255 and the result fits a byte.
      const auto l = std::uint8_t((p[0] * 299u + p[1] * 587u + p[2] * 114u) / 1000u);
      lum[i] = l;
      ++hist[l];
      total += l;
    }
    // Otsu: the level that best separates two classes; ties keep the lower level.
    double best = -1;
    int level = 127;
    // k and s are the count and the luminance sum of the pixels at or below t. Once k reaches N
    // the upper class is empty and its mean would divide by zero. With half the pixels at 50 and
    // half at 200, every t from 50 to 199 scores the same and level stays 50.
    std::uint64_t k = 0, s = 0;
    for (int t = 0; t < 256; ++t) {
      k += hist[std::size_t(t)];
      s += std::uint64_t(t) * hist[std::size_t(t)];
      if (k == 0) continue;
      if (k == N) break;
      const double mean_low = double(s) / double(k), mean_high = double(total - s) / double(N - k);
      const double score = double(N - k) * double(k) * (mean_low - mean_high) * (mean_low - mean_high);
      if (score > best) {
        best = score;
        level = t;
      }
    }
    // A photo of a single tone leaves the loop before any score is taken, so best is still -1.
    if (!(best > 0)) return false;
    // Paper colour and ink luminance.
    double sum_r = 0, sum_g = 0, sum_b = 0;
    std::uint64_t paper = 0, ink = 0, ink_sum = 0;
    for (std::uint64_t i = 0; i < N; ++i) {
      if (lum[i] > level) {
        const std::uint8_t* p = px + i * 4;
        sum_r += p[0];
        sum_g += p[1];
        sum_b += p[2];
        ++paper;
      } else {
        ink_sum += lum[i];
        ++ink;
      }
    }
    if (paper < 1 || ink < 1) return false;
    const double mean[3] = {sum_r / double(paper), sum_g / double(paper), sum_b / double(paper)};
    const double ink_lum = double(ink_sum) / double(ink);
    const double base = std::min(254.0, std::max(1.0, level * pickup));
    const double paper_lum = (mean[1] * 587 + mean[0] * 299 + mean[2] * 114) / 1000;
    if (paper_lum - ink_lum < kMinInkContrast) return false;
    // Half the width of the ramp around base. With paper at 200, ink at 50 and base 120, w is 18:
    // coverage is 1 at luminance 102, a half at 120 and 0 at 138.
    const double w = std::max(8.0, 0.12 * (paper_lum - ink_lum));
    const double top = base + w, ramp = 2 * w;
    // Coverage, with the paper's share of each edge pixel taken back out.
    std::vector<std::uint8_t> rgba(N * 4, 0);
    std::int64_t inked = 0;
    velo::Bounds box;
    for (std::uint64_t i = 0; i < N; ++i) {
      double a = (top - lum[i]) / ramp;
      if (!(a > kTransparentCoverage)) continue;
      a = std::min(a, 1.0);
      const std::uint8_t* p = px + i * 4;
      std::uint8_t* q = rgba.data() + i * 4;
      for (int c = 0; c < 3; ++c) {
        // Solves pixel = a * ink + (1 - a) * paper for the ink, which keeps a paper-coloured
        // fringe off the edges. A pixel of 125 on paper of 200 at a = 0.5 gives (125 - 100) / 0.5
        // = 50, stored premultiplied as 25.
        const double value = std::clamp((p[c] - (1 - a) * mean[c]) / a, 0.0, 255.0);
        q[c] = std::uint8_t(value * a);
      }
      q[3] = std::uint8_t(a * 255);
      if (a >= kInkedCoverage) {
        ++inked;
        box.expand_to(double(i % std::uint64_t(W)), double(i / std::uint64_t(W)));
      }
    }
    if (inked == 0) return false;
    std::int64_t removed = 0, blobs = 0;
    if (despeckle_on) {
      lum = {};  // the labels take its place
      // The speck limit grows with the photo: 1600 x 1200 gives 1920000 / 12000 = 160 pixels.
      const auto limit = std::uint32_t(std::clamp<std::uint64_t>(N / 12000, 6, 400));
      despeckle(rgba, W, H, limit, removed, blobs);
      if (removed > 0) {
        // The box is measured anew, since a cleared speck in a far corner would otherwise still
        // stretch the crop.
        box = velo::Bounds{};
        for (std::uint64_t i = 0; i < N; ++i)
          if (rgba[i * 4 + 3] >= kForegroundAlpha)
            box.expand_to(double(i % std::uint64_t(W)), double(i / std::uint64_t(W)));
        if (box.is_empty()) return false;
      }
    }
    // Each removed pixel had an alpha of at least 26, so a coverage of at least 26 / 255, which is
    // above the 0.1 that counted it as inked. The difference cannot go below zero.
    const std::int64_t kept = inked - removed;
    if (kept <= 0) return false;
    const auto x0 = std::int64_t(box.x0), y0 = std::int64_t(box.y0), x1 = std::int64_t(box.x1), y1 = std::int64_t(box.y1);
    const std::int64_t left = std::max<std::int64_t>(x0 - kCropMargin, 0);
    const std::int64_t top_row = std::max<std::int64_t>(y0 - kCropMargin, 0);
    // The box includes its last pixel, hence the + 1: columns 10 to 20 give left 4 and width 27 -
    // 4 = 23, which is 11 of ink and 6 on each side. At the photo's edge the margin is cut short.
    const std::int64_t cw = std::min<std::int64_t>(x1 + kCropMargin + 1, W) - left;
    const std::int64_t ch = std::min<std::int64_t>(y1 + kCropMargin + 1, H) - top_row;
    if (cw < 1 || ch < 1) return false;
    PhotoImage cropped;
    cropped.width = std::int32_t(cw);
    cropped.height = std::int32_t(ch);
    cropped.pixels.resize(std::size_t(cw * ch * 4));
    for (std::int64_t y = 0; y < ch; ++y)
      std::copy_n(rgba.data() + std::size_t(((top_row + y) * W + left) * 4), std::size_t(cw * 4),
                  cropped.pixels.data() + std::size_t(y * cw * 4));
    out->image = std::move(cropped);
    out->ink_kept = double(kept) / double(N);
    out->blobs_removed = std::int32_t(blobs);
    out->pixels_removed = std::int32_t(removed);
    // The level of the split itself, before pickup is applied.
    out->threshold = level;
    out->crop_left = std::int32_t(left);
    out->crop_top = std::int32_t(top_row);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The percentage refers to the whole photo, not the crop: an ink_kept of 0.034 prints as 3.4.
std::string photo_ink_ledger(const PhotoInkResult& result) {
  std::string line = format_c_locale(256, tr("Ink kept: %.1f%% of the photo."), result.ink_kept * 100);
  if (result.blobs_removed > 0)
    line += format_c_locale(256, tr("  Despeckled: %d stray blob%s (%d px) removed as dust or print texture."),
                            int(result.blobs_removed), result.blobs_removed == 1 ? "" : "s",
                            int(result.pixels_removed));
  return line;
}

}  // namespace veloui
