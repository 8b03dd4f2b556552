// JBIG2 bit-level decoding: the MQ decoder, integers, symbol IDs, generic and refinement
// regions (see jbig2.h).
#include <algorithm>
#include <cstring>

#include "pdf/interp/codec_limits.h"
#include "pdf/interp/jbig2.h"

namespace pdfi {

namespace {

bool size_ok(std::int64_t w, std::int64_t h) {
  return w >= 1 && h >= 1 && w <= codec_limits::kJbig2MaxSide && h <= codec_limits::kJbig2MaxSide &&
         w * h <= codec_limits::kJbig2MaxBitmapPixels;
}

}  // namespace

void Jbig2Bitmap::reset(std::int32_t w, std::int32_t h, std::uint8_t value) {
  width = w;
  height = h;
  px.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), value);
}

void Jbig2Bitmap::compose(const Jbig2Bitmap& region, std::int64_t x, std::int64_t y, int op) {
  const std::int64_t x0 = std::max<std::int64_t>(0, x), y0 = std::max<std::int64_t>(0, y);
  const std::int64_t x1 = std::min<std::int64_t>(width, x + region.width);
  const std::int64_t y1 = std::min<std::int64_t>(height, y + region.height);
  for (std::int64_t py = y0; py < y1; ++py) {
    std::uint8_t* dst = px.data() + py * width;
    const std::uint8_t* src = region.px.data() + (py - y) * region.width - x;
    for (std::int64_t px_ = x0; px_ < x1; ++px_) {
      const std::uint8_t p = dst[px_], r = src[px_];
      switch (op) {
        case 0: dst[px_] = p | r; break;
        case 1: dst[px_] = p & r; break;
        case 2: dst[px_] = p ^ r; break;
        case 3: dst[px_] = static_cast<std::uint8_t>(1 - (p ^ r)); break;
        default: dst[px_] = r; break;
      }
    }
  }
}

void Jbig2Packed::reset(std::int32_t w, std::int32_t h, std::uint8_t value) {
  width = w;
  height = h;
  stride = (static_cast<std::size_t>(w) + 7) / 8;
  bits.assign(stride * static_cast<std::size_t>(h), value ? '\xFF' : '\0');
  if (value && (w & 7)) {
    const auto last = static_cast<char>(0xFF << (8 - (w & 7)));
    for (std::size_t i = stride - 1; i < bits.size(); i += stride) bits[i] = static_cast<char>(bits[i] & last);
  }
}

void Jbig2Packed::compose_row(const std::uint8_t* src, std::int64_t count, std::int64_t x, std::int64_t y, int op) {
  if (y < 0 || y >= height) return;
  const std::int64_t x0 = std::max<std::int64_t>(0, x), x1 = std::min<std::int64_t>(width, x + count);
  if (x1 <= x0) return;
  const std::int64_t src_bytes = (count + 7) / 8;
  // The eight source pixels that fall on the page byte starting at pixel p (p - x from the
  // source's first); pixels before or after the source read 0 and are masked off.
  auto eight = [&](std::int64_t p) -> unsigned {
    const std::int64_t s = p - x;
    if (s < 0) return s > -8 ? static_cast<unsigned>(src[0]) >> (-s) : 0u;
    const std::int64_t k = s >> 3;
    const int sh = static_cast<int>(s & 7);
    unsigned v = k < src_bytes ? static_cast<unsigned>(src[k]) << sh : 0u;
    if (sh && k + 1 < src_bytes) v |= static_cast<unsigned>(src[k + 1]) >> (8 - sh);
    return v & 0xFF;
  };
  auto* row = reinterpret_cast<std::uint8_t*>(bits.data()) + static_cast<std::size_t>(y) * stride;
  for (std::int64_t b = x0 >> 3; b <= (x1 - 1) >> 3; ++b) {
    const std::int64_t first = std::max<std::int64_t>(x0, b * 8), last = std::min<std::int64_t>(x1, b * 8 + 8);
    const unsigned mask = (0xFFu >> (first - b * 8)) & (0xFFu << (b * 8 + 8 - last)) & 0xFF;
    const unsigned d = row[b], r = eight(b * 8);
    unsigned v;
    switch (op) {
      case 0: v = d | r; break;
      case 1: v = d & r; break;
      case 2: v = d ^ r; break;
      case 3: v = ~(d ^ r); break;
      default: v = r; break;
    }
    row[b] = static_cast<std::uint8_t>((d & ~mask) | (v & mask));
  }
}

void Jbig2Packed::compose_bytes(const std::uint8_t* src, std::int64_t count, std::int64_t x, std::int64_t y, int op) {
  if (y < 0 || y >= height || count < 1) return;
  std::vector<std::uint8_t> packed(static_cast<std::size_t>((count + 7) / 8), 0);
  for (std::int64_t i = 0; i < count; ++i)
    if (src[i]) packed[static_cast<std::size_t>(i >> 3)] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
  compose_row(packed.data(), count, x, y, op);
}

void Jbig2Packed::compose(const Jbig2Packed& region, std::int64_t x, std::int64_t y, int op) {
  const std::int64_t y0 = std::max<std::int64_t>(0, y), y1 = std::min<std::int64_t>(height, y + region.height);
  for (std::int64_t py = y0; py < y1; ++py)
    compose_row(reinterpret_cast<const std::uint8_t*>(region.bits.data()) + static_cast<std::size_t>(py - y) * region.stride,
                region.width, x, py, op);
}

void Jbig2Packed::compose(const Jbig2Bitmap& region, std::int64_t x, std::int64_t y, int op) {
  const std::int64_t y0 = std::max<std::int64_t>(0, y), y1 = std::min<std::int64_t>(height, y + region.height);
  if (y1 <= y0 || region.width < 1) return;
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(region.width + 7) / 8);
  for (std::int64_t py = y0; py < y1; ++py) {
    const std::uint8_t* src = region.px.data() + static_cast<std::size_t>(py - y) * static_cast<std::size_t>(region.width);
    std::fill(packed.begin(), packed.end(), 0);
    for (std::int64_t i = 0; i < region.width; ++i)
      if (src[i]) packed[static_cast<std::size_t>(i >> 3)] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
    compose_row(packed.data(), region.width, x, py, op);
  }
}

void Jbig2Packed::crop(std::int64_t x, std::int64_t y, std::int32_t w, std::int32_t h, Jbig2Bitmap* out) const {
  out->reset(w, h);
  for (std::int64_t ry = 0; ry < h; ++ry) {
    if (y + ry < 0 || y + ry >= height) continue;
    std::uint8_t* dst = out->px.data() + static_cast<std::size_t>(ry) * static_cast<std::size_t>(w);
    for (std::int64_t rx = std::max<std::int64_t>(0, -x); rx < w && x + rx < width; ++rx) dst[rx] = get(x + rx, y + ry);
  }
}

// The C register is kept complemented (the form of T.88's flow charts): fed bytes are
// subtracted from 0xFF, and the MPS sub-interval lies below A.
void MqDecoder::start(const std::uint8_t* data, std::size_t begin, std::size_t end) {
  data_ = data;
  pos_ = begin;
  end_ = end;
  c_ = static_cast<std::uint32_t>(byte_at(pos_) ^ 0xFF) << 16;
  byte_in();
  c_ <<= 7;
  ct_ -= 7;
  a_ = 0x8000;
}

void MqDecoder::byte_in() {
  if (byte_at(pos_) == 0xFF) {
    const std::uint8_t b1 = byte_at(pos_ + 1);
    if (b1 > 0x8F) {
      // A marker: feed 1-bits without consuming it.
      ct_ = 8;
    } else {
      ++pos_;
      c_ += 0xFE00 - (static_cast<std::uint32_t>(b1) << 9);
      ct_ = 7;
    }
  } else {
    ++pos_;
    c_ += 0xFF00 - (static_cast<std::uint32_t>(byte_at(pos_)) << 8);
    ct_ = 8;
  }
}

int MqDecoder::decode_rest(std::uint8_t& cx) {
  unsigned index = cx >> 1;
  if (index > 46) index = 46;
  int mps = cx & 1;
  const MqQeRow& row = kMqQe[index];
  a_ -= row.qe;
  int d;
  if ((c_ >> 16) < a_) {
    if (a_ & 0x8000) return mps;
    // MPS exchange.
    if (a_ < row.qe) {
      d = 1 - mps;
      if (row.swtch) mps = 1 - mps;
      index = row.nlps;
    } else {
      d = mps;
      index = row.nmps;
    }
  } else {
    c_ -= a_ << 16;
    // LPS exchange.
    if (a_ < row.qe) {
      a_ = row.qe;
      d = mps;
      index = row.nmps;
    } else {
      a_ = row.qe;
      d = 1 - mps;
      if (row.swtch) mps = 1 - mps;
      index = row.nlps;
    }
  }
  cx = static_cast<std::uint8_t>(index << 1 | static_cast<unsigned>(mps));
  do {
    if (ct_ == 0) byte_in();
    a_ <<= 1;
    c_ <<= 1;
    --ct_;
  } while ((a_ & 0x8000) == 0);
  return d;
}

std::vector<std::uint8_t>& Jbig2Contexts::get(int id, std::size_t size) {
  auto it = store.find(id);
  if (it != store.end()) return it->second;
  return store.emplace(id, std::vector<std::uint8_t>(size, 0)).first->second;
}

std::int32_t decode_jbig2_integer(MqDecoder& mq, std::vector<std::uint8_t>& cx, bool* oob) {
  unsigned prev = 1;
  auto bit = [&]() {
    const int b = mq.decode(cx[prev & 511]);
    prev = prev < 256 ? (prev << 1 | static_cast<unsigned>(b)) : ((((prev << 1) | static_cast<unsigned>(b)) & 511) | 256);
    return b;
  };
  const int s = bit();
  int nbits;
  std::int64_t offset;
  if (!bit()) {
    nbits = 2;
    offset = 0;
  } else if (!bit()) {
    nbits = 4;
    offset = 4;
  } else if (!bit()) {
    nbits = 6;
    offset = 20;
  } else if (!bit()) {
    nbits = 8;
    offset = 84;
  } else if (!bit()) {
    nbits = 12;
    offset = 340;
  } else {
    nbits = 32;
    offset = 4436;
  }
  std::int64_t v = 0;
  for (int i = 0; i < nbits; ++i) v = (v << 1) | bit();
  v += offset;
  if (s) v = -v;
  *oob = (s && v == 0) || v > INT32_MAX || v < INT32_MIN;
  return *oob ? 0 : static_cast<std::int32_t>(v);
}

std::uint32_t decode_jbig2_symbol_id(MqDecoder& mq, std::vector<std::uint8_t>& cx, int length) {
  std::uint64_t prev = 1;
  for (int i = 0; i < length; ++i) {
    const std::size_t index = static_cast<std::size_t>(prev);
    const int b = index < cx.size() ? mq.decode(cx[index]) : 0;
    prev = prev << 1 | static_cast<unsigned>(b);
  }
  return static_cast<std::uint32_t>(prev - (std::uint64_t{1} << length)) & 0x7FFFFFFFu;
}

namespace {

// The fixed pixels of the generic templates: the coded row's `cur_bits` pixels left of the one
// coded (context bits 0 up), the row above from `w1_lead` right of it leftwards (`w1_bits`
// pixels from bit `w1_shift`), the row above that likewise (none for template 3).
struct Window {
  int cur_bits, w1_bits, w1_lead, w1_shift, w2_bits, w2_lead, w2_shift;
};
constexpr Window kWindows[4] = {
    {4, 5, 2, 5, 3, 1, 12},
    {3, 5, 2, 4, 4, 2, 9},
    {2, 4, 1, 3, 3, 1, 7},
    {4, 5, 1, 5, 0, 1, 0},
};

}  // namespace

bool decode_generic_rows(MqDecoder& mq, std::vector<std::uint8_t>& cx, std::int32_t width, std::int32_t height,
                         int templ, bool tpgdon, const Jbig2At& at, Jbig2Work* work, const Jbig2Bitmap* skip,
                         const Jbig2RowSink& sink) {
  if (width < 1 || height < 1 || width > codec_limits::kJbig2MaxSide || height > codec_limits::kJbig2MaxSide ||
      static_cast<std::int64_t>(width) * height > codec_limits::kJbig2MaxPagePixels || templ < 0 || templ > 3)
    return false;
  if (skip && (skip->width != width || skip->height != height)) return false;
  const std::size_t need_at = templ == 0 ? 4 : 1;
  if (at.size() < need_at || cx.size() < 65536) return false;
  if (work && !work->spend(static_cast<std::int64_t>(width) * height)) return false;
  // Rows are decoded into a ring of as many as the template reaches up (the two fixed rows,
  // further for adaptive pixels), each with 4 blank columns on either side so that the fixed
  // template pixels need no bounds checks. Rows above the region read from a blank row.
  int reach = 2;
  for (std::size_t i = 0; i < need_at; ++i) reach = std::max(reach, -at[i].second);
  const std::int64_t pw = static_cast<std::int64_t>(width) + 8;
  const std::int64_t ring = std::min<std::int64_t>(reach + 1, static_cast<std::int64_t>(height) + 1);
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(pw * (ring + 1)), 0);
  const std::uint8_t* blank = plane.data() + ring * pw + 4;
  auto row_ptr = [&](std::int64_t y) -> std::uint8_t* { return plane.data() + (y % ring) * pw + 4; };
  auto row_at = [&](std::int64_t y) -> const std::uint8_t* { return y < 0 ? blank : row_ptr(y); };
  // Adaptive pixels: their rows are found once a row; columns within the margins are read
  // directly (pixels not decoded yet are still 0 there), others with bounds checks. A pixel
  // at or below the coded row reads 0, not yet decoded.
  bool at_near[4] = {true, true, true, true};
  for (std::size_t i = 0; i < need_at; ++i) at_near[i] = at[i].first >= -4 && at[i].first <= 4;
  const std::uint8_t* at_row[4] = {blank, blank, blank, blank};
  auto at_px = [&](std::int64_t x, int i) -> unsigned {
    const std::int64_t ax = x + at[static_cast<std::size_t>(i)].first;
    if (!at_near[i] && (ax < 0 || ax >= width)) return 0;
    return at_row[i][ax];
  };
  static constexpr std::uint32_t kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  int ltp = 0;
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* cur = row_ptr(y);
    if (tpgdon) {
      ltp ^= mq.decode(cx[kSltp[templ]]);
      if (ltp) {
        std::memcpy(cur - 4, row_at(y - 1) - 4, static_cast<std::size_t>(pw));
        sink(y, cur);
        continue;
      }
    }
    std::memset(cur - 4, 0, static_cast<std::size_t>(pw));
    for (std::size_t i = 0; i < need_at; ++i) {
      const int dy = at[i].second;
      // A pixel to the right on the coded row, or below it, is not decoded yet.
      at_row[i] = dy > 0 || (dy == 0 && at[i].first >= 0) ? blank : row_at(y + dy);
    }
    const std::uint8_t* up1 = row_at(y - 1);
    const std::uint8_t* up2 = row_at(y - 2);
    const std::uint8_t* skip_row = skip ? skip->px.data() + y * width : nullptr;
    // The two rows above are read through windows that slide along (the right-most pixel in
    // bit 0), the coded row through the pixels last decoded.
    const Window& t = kWindows[templ];
    const unsigned m1 = (1u << t.w1_bits) - 1, m2 = (1u << t.w2_bits) - 1, mc = (1u << t.cur_bits) - 1;
    unsigned w1 = 0, w2 = 0, wc = 0;
    for (int i = t.w1_lead - t.w1_bits + 1; i < t.w1_lead; ++i) w1 = w1 << 1 | up1[i];
    for (int i = t.w2_lead - t.w2_bits + 1; i < t.w2_lead; ++i) w2 = w2 << 1 | up2[i];
    for (std::int64_t x = 0; x < width; ++x) {
      w1 = (w1 << 1 | up1[x + t.w1_lead]) & m1;
      w2 = (w2 << 1 | up2[x + t.w2_lead]) & m2;
      if (!(skip_row && skip_row[x])) {
        std::uint32_t c = wc | w1 << t.w1_shift | w2 << t.w2_shift;
        switch (templ) {
          case 0:
            c |= at_px(x, 0) << 4 | at_px(x, 1) << 10 | at_px(x, 2) << 11 | at_px(x, 3) << 15;
            break;
          case 1: c |= at_px(x, 0) << 3; break;
          case 2: c |= at_px(x, 0) << 2; break;
          default: c |= at_px(x, 0) << 4; break;
        }
        cur[x] = static_cast<std::uint8_t>(mq.decode(cx[c]));
      }
      wc = (wc << 1 | cur[x]) & mc;
    }
    sink(y, cur);
  }
  return true;
}

bool decode_generic_region(MqDecoder& mq, std::vector<std::uint8_t>& cx, std::int32_t width, std::int32_t height,
                           int templ, bool tpgdon, const Jbig2At& at, Jbig2Bitmap* out, Jbig2Work* work,
                           const Jbig2Bitmap* skip) {
  if (!size_ok(width, height)) return false;
  Jbig2Bitmap region;
  region.reset(width, height);
  const bool ok = decode_generic_rows(mq, cx, width, height, templ, tpgdon, at, work, skip,
                                      [&](std::int64_t y, const std::uint8_t* row) {
                                        std::memcpy(region.px.data() + y * width, row, static_cast<std::size_t>(width));
                                      });
  if (ok) *out = std::move(region);
  return ok;
}

bool decode_refinement(std::int32_t width, std::int32_t height, int templ, const Jbig2Bitmap& ref, std::int32_t dx,
                       std::int32_t dy, const Jbig2At& at, MqDecoder& mq, std::vector<std::uint8_t>& cx,
                       Jbig2Bitmap* out, Jbig2Work* work, bool tpgron) {
  if (!size_ok(width, height) || templ < 0 || templ > 1) return false;
  if (templ == 0 && at.size() < 2) return false;
  if (cx.size() < 8192) return false;
  if (work && !work->spend(static_cast<std::int64_t>(width) * height)) return false;
  // Both the region and the reference (shifted by dx, dy onto the region) are read from planes
  // with one blank pixel around them, so the template needs no bounds checks; the reference's
  // three rows and the row above are read through windows of three pixels that slide along.
  const std::int64_t w = width, h = height, pw = w + 2;
  std::vector<std::uint8_t> img(static_cast<std::size_t>(pw * (h + 2)), 0), rp(img.size(), 0);
  auto img_row = [&](std::int64_t y) { return img.data() + (y + 1) * pw + 1; };
  auto ref_row = [&](std::int64_t y) { return rp.data() + (y + 1) * pw + 1; };
  for (std::int64_t y = -1; y <= h; ++y) {
    const std::int64_t ry = y - dy;
    if (ry < 0 || ry >= ref.height) continue;
    // Column x of the region shows reference column x - dx.
    const std::int64_t x0 = std::max<std::int64_t>(-1, dx);
    const std::int64_t x1 = std::min<std::int64_t>(w, static_cast<std::int64_t>(ref.width) - 1 + dx);
    if (x1 < x0) continue;
    std::memcpy(ref_row(y) + x0, ref.px.data() + ry * ref.width + (x0 - dx), static_cast<std::size_t>(x1 - x0 + 1));
  }
  // Adaptive pixels next to the one coded are read from the planes; others with bounds checks.
  const int a0x = templ == 0 ? at[0].first : 0, a0y = templ == 0 ? at[0].second : 0;
  const int a1x = templ == 0 ? at[1].first : 0, a1y = templ == 0 ? at[1].second : 0;
  const bool a0_near = a0x >= -1 && a0x <= 1 && a0y >= -1 && a0y <= 0;
  const bool a1_near = a1x >= -1 && a1x <= 1 && a1y >= -1 && a1y <= 1;
  auto at0 = [&](std::int64_t x, std::int64_t y) -> unsigned {
    const std::int64_t ax = x + a0x, ay = y + a0y;
    if (a0_near) return img_row(ay)[ax];
    return ax < 0 || ay < 0 || ax >= w || ay >= h ? 0u : img_row(ay)[ax];
  };
  auto at1 = [&](std::int64_t x, std::int64_t y) -> unsigned {
    if (a1_near) return ref_row(y + a1y)[x + a1x];
    return ref.get(x - dx + a1x, y - dy + a1y);
  };
  int ltp = 0;
  for (std::int64_t y = 0; y < h; ++y) {
    // The row flag is coded in the context of a lone black reference pixel (under the one being
    // coded for template 0, right of it for template 1), one ordinary pixels hardly ever meet.
    if (tpgron) ltp ^= mq.decode(cx[templ == 0 ? 0x0100 : 0x0040]);
    std::uint8_t* cur = img_row(y);
    const std::uint8_t* up = img_row(y - 1);
    const std::uint8_t *r_up = ref_row(y - 1), *r_mid = ref_row(y), *r_dn = ref_row(y + 1);
    // Each window holds the pixels at x - 1, x, x + 1 as bits 2, 1, 0.
    unsigned w_up = up[-1] << 1 | up[0], w_rup = r_up[-1] << 1 | r_up[0];
    unsigned w_rmid = r_mid[-1] << 1 | r_mid[0], w_rdn = r_dn[-1] << 1 | r_dn[0];
    for (std::int64_t x = 0; x < w; ++x) {
      w_up = (w_up << 1 & 7) | up[x + 1];
      w_rup = (w_rup << 1 & 7) | r_up[x + 1];
      w_rmid = (w_rmid << 1 & 7) | r_mid[x + 1];
      w_rdn = (w_rdn << 1 & 7) | r_dn[x + 1];
      // Typical prediction: a pixel whose 3 x 3 reference neighbourhood is uniform copies it.
      if (ltp && w_rup == w_rmid && w_rmid == w_rdn && (w_rmid == 0 || w_rmid == 7)) {
        cur[x] = static_cast<std::uint8_t>(w_rmid & 1);
        continue;
      }
      std::uint32_t c;
      if (templ == 0) {
        c = cur[x - 1] | (w_up & 3) << 1 | at0(x, y) << 3 | w_rdn << 4 | w_rmid << 7 | (w_rup & 3) << 10 |
            at1(x, y) << 12;
      } else {
        c = cur[x - 1] | w_up << 1 | (w_rdn & 3) << 4 | w_rmid << 6 | (w_rup >> 1 & 1) << 9;
      }
      cur[x] = static_cast<std::uint8_t>(mq.decode(cx[c]));
    }
  }
  out->reset(width, height);
  for (std::int64_t y = 0; y < h; ++y) std::memcpy(out->px.data() + y * w, img_row(y), static_cast<std::size_t>(w));
  return true;
}

}  // namespace pdfi
