// The per-page text pass: every text object of the page's own content is traced with the page
// probe and judged for live text as it is traced; the objects not live keep their glyph
// outlines.
#include "projection/text_pass.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "pdf/interp/probe.h"
#include "pdf/model/content_limits.h"
#include "projection/projector.h"

namespace pdfp {

namespace {

// The general path below spends two floating-point conversions per coordinate, most of a page's
// projection time. Between 2^-20 and 2^20 a float is an integer count of 2^-45 (a quarter of its
// smallest spacing there) below 2^65, so the decimals it needs and its rounding to them are exact
// integer sums in 128 bits. Writes 32 bytes at `p`, the number first, and returns the number's
// end, or nullptr outside that range.
char* write_short_float_fast(char* p, float v) {
  if (v == 0) {
    *p = '0';
    return p + 1;
  }
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  const int biased = static_cast<int>((bits >> 23) & 0xff);
  const int e = biased - 127 - 23;  // |v| = m * 2^e
  if (e < -43 || e > -4) return nullptr;  // |v| outside [2^-20, 2^20), or not a normal number
  __extension__ using u128 = unsigned __int128;
  const uint64_t m = (bits & 0x7fffff) | 0x800000;
  constexpr int kShift = 45;
  const u128 n = u128{m} << (e + kShift);
  // Readback interval: halfway to each neighbour; the gap below is half as wide at a power of
  // two. Its ends read back as `v` when the mantissa is even (ties go to even).
  const u128 up = u128{1} << (e + kShift - 1);
  const u128 down = m == 0x800000 ? up >> 1 : up;
  const bool ends_in = (m & 1) == 0;
  const u128 lo = n - down, hi = n + up;
  // Whether some multiple of 10^-d lies inside the interval: q * 2^45 within [lo, hi] * 10^d. A
  // multiple of 10^-2 is one of 10^-4 and 10^-6, so the widest step is tried first.
  auto fits = [&](uint64_t pow) {
    const u128 lp = lo * pow, hp = hi * pow;
    u128 at = (lp >> kShift) << kShift;
    if (at < lp || (at == lp && !ends_in)) at += u128{1} << kShift;
    return at < hp || (at == hp && ends_in);
  };
  int decimals = 9;
  uint64_t scale = 1000000000;
  if (fits(1000000)) {
    decimals = 6;
    scale = 1000000;
    if (fits(10000)) {
      decimals = 4;
      scale = 10000;
      if (fits(100)) {
        decimals = 2;
        scale = 100;
      }
    }
  }
  // Round v * 10^decimals to an integer, ties to even.
  const u128 x = n * scale;
  const u128 mask = (u128{1} << kShift) - 1, half = u128{1} << (kShift - 1);
  uint64_t r = static_cast<uint64_t>(x >> kShift);
  const u128 rem = x & mask;
  if (rem > half || (rem == half && (r & 1))) ++r;
  if (r == 0) {
    *p = '0';
    return p + 1;
  }
  while (decimals > 0 && r % 10 == 0) {
    r /= 10;
    --decimals;
  }
  // Digits go right to left into a scratch buffer; a copy of a fixed size then costs no call.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char tmp[64] = {};
  char* const end = tmp + 32;
  char* c = end;
  int left = decimals;
  while (left >= 2) {
    const unsigned pair = static_cast<unsigned>(r % 100);
    r /= 100;
    c -= 2;
    std::memcpy(c, kPairs + 2 * pair, 2);
    left -= 2;
  }
  if (left) {
    *--c = static_cast<char>('0' + r % 10);
    r /= 10;
  }
  if (decimals > 0) *--c = '.';
  while (r >= 100) {
    const unsigned pair = static_cast<unsigned>(r % 100);
    r /= 100;
    c -= 2;
    std::memcpy(c, kPairs + 2 * pair, 2);
  }
  if (r >= 10) {
    c -= 2;
    std::memcpy(c, kPairs + 2 * r, 2);
  } else {
    *--c = static_cast<char>('0' + r);
  }
  if (bits >> 31) *--c = '-';
  std::memcpy(p, c, 32);
  return p + (end - c);
}

}  // namespace

void append_short_float(std::string& out, float v) {
  char buf[32];
  if (char* end = write_short_float_fast(buf, v)) {
    out.append(buf, end);
  } else {
    append_short_float_general(out, v);
  }
}

void append_short_float_general(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += '0';
    return;
  }
  // The fewest of 2, 4, 6 or 9 decimals that read back as `v`: the decimals of the shortest
  // text that reads back, rounded up to that ladder, saves parsing every candidate.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) {
    out += '0';
    return;
  }
  const char* dot = std::find(static_cast<const char*>(buf), static_cast<const char*>(r.ptr), '.');
  const long shortest = dot == r.ptr ? 0 : r.ptr - dot - 1;
  const int decimals = shortest <= 2 ? 2 : shortest <= 4 ? 4 : shortest <= 6 ? 6 : 9;
  r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) {
    out += '0';
    return;
  }
  const char* end = r.ptr;
  dot = std::find(static_cast<const char*>(buf), end, '.');
  if (dot != end) {
    while (end > dot && end[-1] == '0') --end;
    if (end == dot + 1) end = dot;
  }
  const std::string_view text(buf, static_cast<size_t>(end - buf));
  if (text == "-0") {
    out += '0';
  } else {
    out.append(text);
  }
}

std::string outline_path_data(const gfx::Path& path) {
  std::string d;
  const auto& verbs = path.verbs();
  const auto& pts = path.points();
  d.reserve(pts.size() * 24 + 16);
  size_t k = 0;
  float cx = 0, cy = 0;  // current point, single precision as written
  auto command = [&d](char letter) {
    if (!d.empty()) d += ' ';
    d += letter;
  };
  auto coord = [&d](float x, float y) {
    // One append per point; a coordinate outside the integer path's range takes the general one.
    char buf[72];
    buf[0] = ' ';
    char* end = write_short_float_fast(buf + 1, x);
    if (end) {
      *end = ' ';
      end = write_short_float_fast(end + 1, y);
    }
    if (end) {
      d.append(buf, end);
      return;
    }
    d += ' ';
    append_short_float(d, x);
    d += ' ';
    append_short_float(d, y);
  };
  for (gfx::Verb verb : verbs) {
    switch (verb) {
      case gfx::Verb::Move:
      case gfx::Verb::Line: {
        if (k >= pts.size()) return d;
        cx = static_cast<float>(pts[k].x);
        cy = static_cast<float>(pts[k].y);
        command(verb == gfx::Verb::Move ? 'M' : 'L');
        coord(cx, cy);
        k += 1;
        break;
      }
      case gfx::Verb::Quad: {
        if (k + 1 >= pts.size()) return d;
        const float qx = static_cast<float>(pts[k].x), qy = static_cast<float>(pts[k].y);
        const float ex = static_cast<float>(pts[k + 1].x), ey = static_cast<float>(pts[k + 1].y);
        constexpr float kTwoThirds = 0.6666667f;
        command('C');
        coord(cx + kTwoThirds * (qx - cx), cy + kTwoThirds * (qy - cy));
        coord(ex + kTwoThirds * (qx - ex), ey + kTwoThirds * (qy - ey));
        coord(ex, ey);
        cx = ex;
        cy = ey;
        k += 2;
        break;
      }
      case gfx::Verb::Cubic: {
        if (k + 2 >= pts.size()) return d;
        command('C');
        for (size_t j = 0; j < 3; ++j) coord(static_cast<float>(pts[k + j].x), static_cast<float>(pts[k + j].y));
        cx = static_cast<float>(pts[k + 2].x);
        cy = static_cast<float>(pts[k + 2].y);
        k += 3;
        break;
      }
      case gfx::Verb::Close:
        command('Z');
        break;
    }
  }
  return d;
}

namespace {

enum Visibility : uint8_t { kNoShow = 0, kVisible = 1, kInvisible = 2, kMixed = 3 };

// Whether each text object's show operators paint (render modes other than 3 and 7, outside
// content that optional content hides, as `hidden` marks it). The probe traces invisible text
// as well, since its geometry serves hit tests, but an outline of it in the scene would paint
// what the page hides (the text layer over a scan, an optional layer that is off).
std::vector<uint8_t> text_visibility(const pdfc::ContentList& content, const pdfc::Segmentation& segs,
                                     const std::vector<uint8_t>& hidden) {
  std::vector<uint8_t> out(segs.segments.size(), kNoShow);
  std::vector<int> saved;
  int mode = 0;
  size_t at = 0;  // first segment that may hold the operator
  double v = 0;
  for (size_t i = 0; i < content.ops.size(); ++i) {
    const pdfc::Op& op = content.ops[i];
    const int32_t index = static_cast<int32_t>(i);
    while (at < segs.segments.size() && segs.segments[at].end_op <= index) ++at;
    switch (op.code) {
      case pdfc::OpCode::q:
        if (saved.size() < pdfc::kMaxSavedStates) saved.push_back(mode);
        break;
      case pdfc::OpCode::Q:
        if (!saved.empty()) {
          mode = saved.back();
          saved.pop_back();
        }
        break;
      case pdfc::OpCode::Tr:
        if (pdfc::last_numbers(op, 1, &v) && v >= 0 && v <= 7) mode = static_cast<int>(v);
        break;
      case pdfc::OpCode::Tj:
      case pdfc::OpCode::TJ:
      case pdfc::OpCode::quote:
      case pdfc::OpCode::dquote:
        if (at < segs.segments.size() && segs.segments[at].first_op <= index &&
            segs.segments[at].kind == pdfc::SegmentKind::Text)
          out[at] |= (mode == 3 || mode == 7 || (i < hidden.size() && hidden[i])) ? kInvisible : kVisible;
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace

void Projector::trace_text_objects(const pdfc::ContentList& content, const pdfc::Segmentation& segs,
                                   const std::vector<uint8_t>& hidden) {
  text_records.clear();
  outline_budget_spent = false;
  if (pdfc::count_kind(segs.segments, pdfc::SegmentKind::Text) == 0) return;
  std::unique_ptr<pdfi::PageProbe> probe = pdfi::make_page_probe(*doc, page_index, safe_point);
  const std::vector<uint8_t> visibility = text_visibility(content, segs, hidden);
  // Outlines are written only for text that does not become live text, most of a page's text
  // and most of its projection time otherwise. Each object is judged for live text before it
  // is traced, from the page's text read first, and what can be live is traced for its bounds
  // alone, so that its outlines (some megabytes for a page of prose) are never made; the
  // others' wait for the page's end, up to a number of points (live text's counted too) whose
  // shortest writing (" x y") passes the page's budget (a lowered budget does not lower what
  // may be held).
  const std::shared_ptr<const LiveTextGroups> live = live_text_enabled() ? read_live_text_groups(segs) : nullptr;
  struct Traced {
    const std::string* oid;
    const pdfc::Segment* seg;
    gfx::Path path;
    bool made;  // false: traced for its bounds, its outlines made after the pass
  };
  std::vector<Traced> traced;
  bool remake = false;
  const size_t point_cap = std::max(outline_budget, kMaxOutlineDataPerPage) / 4;
  size_t points = 0;
  for (size_t i = 0; i < segs.segments.size(); ++i) {
    const pdfc::Segment& seg = segs.segments[i];
    if (seg.kind != pdfc::SegmentKind::Text) continue;
    if (safe_point && !safe_point()) {
      stopped = true;
      return;
    }
    if (in_excluded_range(content, seg.first_op)) continue;
    TextObjectProjection rec;
    rec.fill = paint_colour(seg.state.fill);
    if (visibility[i] == kInvisible) {
      rec.outline_empty = true;
      text_records.emplace(seg.oid, std::move(rec));
      continue;
    }
    // Partly hidden text cannot be one outline nor live text: its picture draws what the page
    // shows.
    const bool mixed = visibility[i] == kMixed;
    const bool may_be_live = live && !mixed;
    if (may_be_live) match_live_text(*live, seg.oid, rec);
    const bool outlines = !mixed && !outline_budget_spent && rec.tspans.empty();
    pdfi::OpsShape shape = pdfi::PageProbe::trace_ops(probe, seg.first_op, seg.end_op,
                                                      outlines ? pdfi::Trace::Outlines : pdfi::Trace::Bounds);
    if (shape.stopped) {
      stopped = true;
      return;
    }
    if (!shape.ok) {
      rec.trace_failed = true;
    } else if (!shape.has_outline) {
      rec.outline_empty = true;
    } else {
      const gfx::Rect& b = shape.bounds;
      rec.has_bounds = true;
      rec.bounds[0] = b.x0;
      rec.bounds[1] = b.y0;
      rec.bounds[2] = b.x1;
      rec.bounds[3] = b.y1;
      if (mixed) rec.trace_failed = true;
    }
    if (may_be_live) settle_live_text(rec);
    if (shape.ok && shape.has_outline && !mixed && !outline_budget_spent) {
      points += shape.points;
      if (points > point_cap) {
        outline_budget_spent = true;
        traced.clear();
        traced.shrink_to_fit();
      } else if (rec.tspans.empty()) {
        // Refused only once its bounds were known: its outlines are made after the pass.
        remake = remake || !outlines;
        traced.push_back(Traced{&seg.oid, &seg, std::move(shape.path), outlines});
      }
    }
    text_records.emplace(seg.oid, std::move(rec));
  }
  probe.reset();
  if (remake && !outline_budget_spent) {
    std::unique_ptr<pdfi::PageProbe> again = pdfi::make_page_probe(*doc, page_index, safe_point);
    for (Traced& t : traced) {
      if (t.made) continue;
      pdfi::OpsShape shape = pdfi::PageProbe::trace_ops(again, t.seg->first_op, t.seg->end_op);
      if (shape.stopped) {
        stopped = true;
        return;
      }
      t.path = std::move(shape.path);
    }
  }
  // In content order; past the budget the page keeps no outline data at all.
  size_t total = 0;
  for (Traced& t : traced) {
    if (outline_budget_spent) break;
    TextObjectProjection& rec = text_records.at(*t.oid);
    gfx::Path held = std::move(t.path);
    if (!rec.tspans.empty() || held.is_empty()) continue;
    rec.outline_data = outline_path_data(held);
    total += rec.outline_data.size();
    if (total > outline_budget) {
      outline_budget_spent = true;
      for (auto& [unused, earlier] : text_records) std::string().swap(earlier.outline_data);
    }
  }
}

}  // namespace pdfp
