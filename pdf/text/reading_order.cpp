/*
 * Puts placed text groups into reading order, either as lines across the page or as two columns
 * with the parts above and below them. Both ways project a group's origin onto the writing
 * direction and its perpendicular, and line_order() does the sorting. split_columns() decides on
 * indexes and projected positions first and sorts copies of the four parts through
 * sort_column_lines(). It replaces the caller's vector only at its end, so a refusal at any
 * earlier step leaves the input as it was.
 */
#include "pdf/text/reading_order.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>

namespace pdft {

namespace {

// Position perpendicular to the writing direction. For dir (1, 0) it is plain y, so a larger value
// is higher up the page and comes first.
double group_across(const PlacedGroup& r, const double dir[2]) { return dir[0] * r.y - dir[1] * r.x; }
double group_along(const PlacedGroup& r, const double dir[2]) { return dir[0] * r.x + dir[1] * r.y; }

// Groups are moved out of their slots, so `order` must name each index exactly once: a repeated
// index would give an emptied record, and an omitted one would be lost.
void apply_order(std::vector<PlacedGroup>& groups, const std::vector<size_t>& order) {
  std::vector<PlacedGroup> out;
  out.reserve(order.size());
  for (size_t i : order) out.push_back(std::move(groups[i]));
  groups = std::move(out);
}

void line_order(std::vector<PlacedGroup>& groups, const double dir[2], bool by_page) {
  const size_t n = groups.size();
  if (n == 0) return;
  std::vector<double> ac(n);
  for (size_t i = 0; i < n; ++i) ac[i] = group_across(groups[i], dir);
  std::vector<size_t> idx(n);
  std::iota(idx.begin(), idx.end(), size_t{0});
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
    if (by_page && groups[a].page != groups[b].page) return groups[a].page < groups[b].page;
    return ac[a] > ac[b];
  });
  std::vector<std::vector<size_t>> lines;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = idx[k];
    if (!lines.empty()) {
      const size_t first = lines.back().front();
      const bool same_page = !by_page || groups[first].page == groups[i].page;
      // The distance is taken from the line's first member, not its latest, so a slowly sinking
      // run cannot chain into one line. At size 12 the limit is 6: positions 700 and 695 share a
      // line, and 690 opens a new one.
      const double tol = std::max(0.5 * std::max(groups[first].size, groups[i].size), 1.0);
      if (same_page && std::fabs(ac[first] - ac[i]) <= tol) {
        lines.back().push_back(i);
        continue;
      }
    }
    lines.push_back({i});
  }
  std::vector<size_t> order;
  order.reserve(n);
  for (auto& line : lines) {
    std::stable_sort(line.begin(), line.end(), [&](size_t a, size_t b) {
      return by_page ? group_along(groups[a], dir) < group_along(groups[b], dir) : groups[a].x < groups[b].x;
    });
    order.insert(order.end(), line.begin(), line.end());
  }
  apply_order(groups, order);
}

}  // namespace

void sort_lines(std::vector<PlacedGroup>& groups, const double dir[2]) { line_order(groups, dir, true); }

void sort_column_lines(std::vector<PlacedGroup>& groups, const double dir[2]) { line_order(groups, dir, false); }

// Works in stages: bucket the groups by starting x, pick the neighbouring pair of buckets with the
// widest gutter, deal all groups into top, left, right and bottom, then check that the two columns
// really stay apart.
bool split_columns(std::vector<PlacedGroup>& groups, const double dir[2]) {
  constexpr size_t kMinRecords = 6;
  constexpr double kBucketTolerance = 3.0;
  constexpr size_t kMinBucketSize = 3;
  constexpr double kMinBandShare = 0.4;
  constexpr double kMinGutter = 50.0;
  const size_t n = groups.size();
  if (n < kMinRecords) return false;

  struct Bucket {
    double key;
    std::vector<size_t> members;
  };
  std::vector<Bucket> buckets;
  // Keys lie more than the tolerance apart, so at most two keys are near any x: looking them
  // up by key keeps pages with thousands of distinct starts from costing quadratic time.
  std::map<double, size_t> by_key;
  // A bucket keeps its first member's x as key. Starts of 72, 74 and 76 give buckets 72 (with 74)
  // and 76; a later 74.5 is within 3 of both and joins 72, the older. A NaN start gets a bucket of
  // its own and stays out of the map, whose ordering it would break.
  for (size_t i = 0; i < n; ++i) {
    const double x = groups[i].x;
    size_t found = SIZE_MAX;
    if (!std::isnan(x)) {
      for (auto it = by_key.lower_bound(x - kBucketTolerance); it != by_key.end() && it->first <= x + kBucketTolerance;
           ++it)
        if (std::fabs(it->first - x) <= kBucketTolerance) found = std::min(found, it->second);  // the oldest wins
    }
    if (found != SIZE_MAX) {
      buckets[found].members.push_back(i);
    } else {
      if (!std::isnan(x)) by_key.emplace(x, buckets.size());
      buckets.push_back({x, {i}});
    }
  }
  std::vector<Bucket> kept;
  for (Bucket& b : buckets)
    if (b.members.size() >= kMinBucketSize) kept.push_back(std::move(b));
  if (kept.size() < 2) return false;
  // NaN keys cannot reach this sort, since their buckets hold one member and were dropped above;
  // the comparison is therefore a valid ordering.
  std::stable_sort(kept.begin(), kept.end(), [](const Bucket& a, const Bucket& b) { return a.key < b.key; });

  std::vector<double> ac(n);
  for (size_t i = 0; i < n; ++i) ac[i] = group_across(groups[i], dir);
  auto range_of = [&](const Bucket& b, double* lo, double* hi) {
    *lo = *hi = ac[b.members.front()];
    for (size_t i : b.members) {
      *lo = std::min(*lo, ac[i]);
      *hi = std::max(*hi, ac[i]);
    }
  };

  int chosen = -1;
  double best_gap = 0, band_lo = 0, band_hi = 0, D = 0, W = 0;
  for (size_t k = 0; k + 1 < kept.size(); ++k) {
    double loA, hiA, loB, hiB;
    range_of(kept[k], &loA, &hiA);
    range_of(kept[k + 1], &loB, &hiB);
    const double lo = std::max(loA, loB), hi = std::min(hiA, hiB);
    // The two buckets must overlap across the lines by at least 0.4 of the shorter one's extent.
    // Extents 100 to 700 and 500 to 700 overlap by 200 of 200 and pass; buckets that merely follow
    // each other down the page do not.
    if (!(lo < hi)) continue;
    const double m = std::min(hiA - loA, hiB - loB);
    if (!(m > 0) || !(hi - lo >= kMinBandShare * m)) continue;
    bool has_d = false, has_w = false;
    double d = 0, w = 0;
    for (size_t i : kept[k].members) {
      if (ac[i] < lo || ac[i] > hi) continue;
      d = has_d ? std::max(d, groups[i].right) : groups[i].right;
      has_d = true;
    }
    for (size_t i : kept[k + 1].members) {
      if (ac[i] < lo || ac[i] > hi) continue;
      w = has_w ? std::min(w, groups[i].x) : groups[i].x;
      has_w = true;
    }
    if (!has_d || !has_w) continue;
    // Only members inside the shared band count, so a wide heading above it does not close the
    // gutter. With a rightmost left edge of 240 and a right column starting at 300 the gap is 60,
    // which passes; on equal gaps the leftmost pair stays chosen.
    const double gap = w - d;
    if (gap >= kMinGutter && (chosen < 0 || gap > best_gap)) {
      chosen = static_cast<int>(k);
      best_gap = gap;
      band_lo = lo;
      band_hi = hi;
      D = d;
      W = w;
    }
  }
  if (chosen < 0) return false;

  std::vector<char> in_left(n, 0), in_right(n, 0);
  for (size_t i : kept[chosen].members) in_left[i] = 1;
  for (size_t i : kept[chosen + 1].members) in_right[i] = 1;
  std::vector<size_t> top, left, right, bottom;
  // Groups in the band that belong to neither chosen bucket, such as indented lines, go to the
  // side of the gutter's middle on which they start.
  const double mid = (D + W) / 2;
  for (size_t i = 0; i < n; ++i) {
    const double a = ac[i];
    if (a > band_hi) top.push_back(i);
    else if (a < band_lo) bottom.push_back(i);
    else if (in_left[i]) left.push_back(i);
    else if (in_right[i]) right.push_back(i);
    else if (groups[i].x < mid) left.push_back(i);
    else right.push_back(i);
  }
  double dmax = D, wmin = W;
  for (size_t i : left) dmax = std::max(dmax, groups[i].right);
  for (size_t i : right) wmin = std::min(wmin, groups[i].x);
  // The groups added by position were not part of the gutter measurement. If one on the left
  // reaches past the start of one on the right, the layout is not two clean columns.
  if (dmax > wmin) return false;

  auto part = [&](const std::vector<size_t>& idx) {
    std::vector<PlacedGroup> v;
    v.reserve(idx.size());
    for (size_t i : idx) v.push_back(groups[i]);
    sort_column_lines(v, dir);
    return v;
  };
  std::vector<PlacedGroup> out;
  out.reserve(n);
  for (auto* p : {&top, &left, &right, &bottom}) {
    auto v = part(*p);
    for (auto& g : v) out.push_back(std::move(g));
  }
  groups = std::move(out);
  return true;
}

}  // namespace pdft
