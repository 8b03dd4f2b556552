// A small JBIG2 arithmetic ENCODER for tests: the MQ coder of T.88 Annex E (encoder side),
// integers and symbol IDs, generic regions, and the embedded segment layout. It is written
// from the standard independently of the decoder (its own template tables), so a round trip
// checks both, and the streams it makes are also rendered by poppler and MuPDF as referees.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace jbig2test {

struct Qe {
  std::uint16_t qe;
  std::uint8_t nmps, nlps, sw;
};
inline constexpr Qe kTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

struct Ctx {
  std::uint8_t index = 0, mps = 0;
};

class MqEncoder {
 public:
  MqEncoder() { a_ = 0x8000; c_ = 0; ct_ = 12; b_ = -1; }
  void encode(Ctx& cx, int d) {
    const Qe& q = kTable[cx.index];
    if (d == cx.mps) {
      a_ -= q.qe;
      if ((a_ & 0x8000) == 0) {
        if (a_ < q.qe) a_ = q.qe; else c_ += q.qe;
        cx.index = q.nmps;
        renorm();
      } else {
        c_ += q.qe;
      }
    } else {
      a_ -= q.qe;
      if (a_ < q.qe) c_ += q.qe; else a_ = q.qe;
      if (q.sw) cx.mps ^= 1;
      cx.index = q.nlps;
      renorm();
    }
  }
  std::string finish() {
    const std::uint32_t tempc = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= tempc) c_ -= 0x8000;
    c_ <<= ct_;
    byte_out();
    c_ <<= ct_;
    byte_out();
    emit_pending();
    if (!out_.empty() && static_cast<std::uint8_t>(out_.back()) != 0xFF) out_.push_back('\xFF');
    else if (out_.empty()) out_.push_back('\xFF');
    out_.push_back('\xAC');
    return out_;
  }

 private:
  void renorm() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) byte_out();
    } while ((a_ & 0x8000) == 0);
  }
  void emit_pending() {
    if (b_ >= 0) out_.push_back(static_cast<char>(b_));
    b_ = -1;
  }
  void byte_out() {
    if (b_ == 0xFF) {
      emit_pending();
      b_ = static_cast<int>(c_ >> 20);
      c_ &= 0xFFFFF;
      ct_ = 7;
    } else if (c_ < 0x8000000) {
      emit_pending();
      b_ = static_cast<int>(c_ >> 19);
      c_ &= 0x7FFFF;
      ct_ = 8;
    } else {
      if (b_ >= 0) ++b_;  // carry; the dummy byte before the start is never written
      if (b_ == 0xFF) {
        c_ &= 0x7FFFFFF;
        emit_pending();
        b_ = static_cast<int>(c_ >> 20);
        c_ &= 0xFFFFF;
        ct_ = 7;
      } else {
        emit_pending();
        b_ = static_cast<int>(c_ >> 19);
        c_ &= 0x7FFFF;
        ct_ = 8;
      }
    }
  }
  std::uint32_t a_, c_;
  int ct_;
  int b_;  // the byte at BP; -1 before the first (the dropped byte at start - 1)
  std::string out_;
};

// Integer encoding of T.88 A.2 with 512 contexts; `oob` writes the out-of-band value.
inline void encode_integer(MqEncoder& e, std::vector<Ctx>& cx, std::int64_t v, bool oob = false) {
  unsigned prev = 1;
  auto bit = [&](int b) {
    e.encode(cx[prev], b);
    prev = prev < 256 ? (prev << 1 | static_cast<unsigned>(b)) : ((((prev << 1) | static_cast<unsigned>(b)) & 511) | 256);
  };
  if (oob) {
    bit(1); bit(0); bit(0); bit(0);
    return;
  }
  const int s = v < 0 ? 1 : 0;
  const std::int64_t a = s ? -v : v;
  bit(s);
  struct R { std::int64_t lo; int prefix_len; int nbits; };
  static constexpr R ranges[] = {{0, 1, 2}, {4, 2, 4}, {20, 3, 6}, {84, 4, 8}, {340, 5, 12}, {4436, 5, 32}};
  int k = 0;
  while (k < 5 && a >= ranges[k + 1].lo) ++k;
  // Prefixes: 0, 10, 110, 1110, 11110, 11111.
  for (int i = 0; i < ranges[k].prefix_len - 1; ++i) bit(1);
  if (k < 5) bit(0); else bit(1);
  const std::int64_t w = a - ranges[k].lo;
  for (int i = ranges[k].nbits - 1; i >= 0; --i) bit(static_cast<int>((w >> i) & 1));
}

inline void encode_symbol_id(MqEncoder& e, std::vector<Ctx>& cx, std::uint32_t id, int len) {
  unsigned prev = 1;
  for (int i = len - 1; i >= 0; --i) {
    const int b = static_cast<int>((id >> i) & 1);
    e.encode(cx[prev], b);
    prev = prev << 1 | static_cast<unsigned>(b);
  }
}

// A bilevel image, one byte per pixel.
struct Bits {
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;
  int at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : px[static_cast<std::size_t>(y * w + x)]; }
};

// Template pixels with the bit each occupies in the context number (T.88 6.2.5.3); the
// adaptive pixels are marked by index -1 .. -4 in place of a fixed offset.
struct TPix { int dx, dy, bit, at; };
inline std::vector<TPix> generic_template(int t) {
  if (t == 0)
    return {{-1, 0, 0, 0},  {-2, 0, 1, 0},  {-3, 0, 2, 0},  {-4, 0, 3, 0},  {0, 0, 4, 1},   {2, -1, 5, 0},
            {1, -1, 6, 0},  {0, -1, 7, 0},  {-1, -1, 8, 0}, {-2, -1, 9, 0}, {0, 0, 10, 2},  {0, 0, 11, 3},
            {1, -2, 12, 0}, {0, -2, 13, 0}, {-1, -2, 14, 0}, {0, 0, 15, 4}};
  if (t == 1)
    return {{-1, 0, 0, 0},  {-2, 0, 1, 0},  {-3, 0, 2, 0},   {0, 0, 3, 1},  {2, -1, 4, 0},  {1, -1, 5, 0},
            {0, -1, 6, 0},  {-1, -1, 7, 0}, {-2, -1, 8, 0},  {2, -2, 9, 0}, {1, -2, 10, 0}, {0, -2, 11, 0},
            {-1, -2, 12, 0}};
  if (t == 2)
    return {{-1, 0, 0, 0}, {-2, 0, 1, 0}, {0, 0, 2, 1}, {1, -1, 3, 0}, {0, -1, 4, 0},
            {-1, -1, 5, 0}, {-2, -1, 6, 0}, {1, -2, 7, 0}, {0, -2, 8, 0}, {-1, -2, 9, 0}};
  return {{-1, 0, 0, 0}, {-2, 0, 1, 0}, {-3, 0, 2, 0}, {-4, 0, 3, 0}, {0, 0, 4, 1},
          {1, -1, 5, 0}, {0, -1, 6, 0}, {-1, -1, 7, 0}, {-2, -1, 8, 0}, {-3, -1, 9, 0}};
}

inline void encode_generic(MqEncoder& e, std::vector<Ctx>& cx, const Bits& img, int templ, bool tpgdon,
                           const std::vector<std::pair<int, int>>& at) {
  const auto tp = generic_template(templ);
  static constexpr unsigned kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  int ltp = 0;
  for (int y = 0; y < img.h; ++y) {
    if (tpgdon) {
      bool same = true;
      for (int x = 0; x < img.w; ++x)
        if (img.at(x, y) != img.at(x, y - 1)) same = false;
      const int sltp = (same ? 1 : 0) ^ ltp;
      e.encode(cx[kSltp[templ]], sltp);
      ltp ^= sltp;
      if (ltp) continue;
    }
    for (int x = 0; x < img.w; ++x) {
      unsigned c = 0;
      for (const TPix& p : tp) {
        int dx = p.dx, dy = p.dy;
        if (p.at) {
          dx = at[static_cast<std::size_t>(p.at - 1)].first;
          dy = at[static_cast<std::size_t>(p.at - 1)].second;
        }
        // Pixels not yet coded (to the right on this row, or below) are 0 for both sides.
        const bool coded = dy < 0 || (dy == 0 && dx < 0);
        if (coded && img.at(x + dx, y + dy)) c |= 1u << p.bit;
      }
      e.encode(cx[c], img.at(x, y));
    }
  }
}

inline void put32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A segment header (short referred-to form for up to 4 references) followed by its data.
inline std::string segment(std::uint32_t number, int type, const std::vector<std::uint32_t>& refs,
                           const std::string& data, bool unknown_length = false) {
  std::string s;
  put32(s, number);
  s.push_back(static_cast<char>(type));
  s.push_back(static_cast<char>(refs.size() << 5));
  for (std::uint32_t r : refs) {
    if (number <= 256) s.push_back(static_cast<char>(r));
    else if (number <= 65536) { s.push_back(static_cast<char>(r >> 8)); s.push_back(static_cast<char>(r)); }
    else put32(s, r);
  }
  s.push_back(1);  // page 1
  put32(s, unknown_length ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
  return s + data;
}

inline std::string page_info(int w, int h, int flags = 0) {
  std::string d;
  put32(d, static_cast<std::uint32_t>(w));
  put32(d, static_cast<std::uint32_t>(h));
  put32(d, 0);
  put32(d, 0);
  d.push_back(static_cast<char>(flags));
  d += std::string("\0\0", 2);
  return d;
}

inline std::string region_info(int w, int h, int x, int y, int op) {
  std::string d;
  put32(d, static_cast<std::uint32_t>(w));
  put32(d, static_cast<std::uint32_t>(h));
  put32(d, static_cast<std::uint32_t>(x));
  put32(d, static_cast<std::uint32_t>(y));
  d.push_back(static_cast<char>(op));
  return d;
}

// Generic region segment data (immediate type 38).
inline std::string generic_region_data(const Bits& img, int x, int y, int op, int templ, bool tpgdon,
                                       const std::vector<std::pair<int, int>>& at) {
  std::string d = region_info(img.w, img.h, x, y, op);
  d.push_back(static_cast<char>((templ << 1) | (tpgdon ? 8 : 0)));
  for (const auto& [ax, ay] : at) {
    d.push_back(static_cast<char>(ax));
    d.push_back(static_cast<char>(ay));
  }
  MqEncoder e;
  std::vector<Ctx> cx(65536);
  encode_generic(e, cx, img, templ, tpgdon, at);
  return d + e.finish();
}

// Refinement templates (T.88 6.3.5.3): pixels of the image being coded (ref false) and of the
// reference (ref true), each with its own bit; `at` 1 and 2 mark the template 0 adaptive pixels.
// The bits are numbered reference first, the decoder's the other way round: only the
// typical-prediction context needs the same pixel on both sides.
struct RPix { bool ref; int dx, dy, bit, at; };
inline std::vector<RPix> refinement_template(int t) {
  if (t == 0)
    return {{true, -1, -1, 0, 2}, {true, 0, -1, 1, 0},  {true, 1, -1, 2, 0},  {true, -1, 0, 3, 0},
            {true, 0, 0, 4, 0},   {true, 1, 0, 5, 0},   {true, -1, 1, 6, 0},  {true, 0, 1, 7, 0},
            {true, 1, 1, 8, 0},   {false, -1, -1, 9, 1}, {false, 0, -1, 10, 0}, {false, 1, -1, 11, 0},
            {false, -1, 0, 12, 0}};
  return {{true, 0, -1, 0, 0},  {true, -1, 0, 1, 0},  {true, 0, 0, 2, 0},   {true, 1, 0, 3, 0},  {true, 0, 1, 4, 0},
          {true, 1, 1, 5, 0},   {false, -1, -1, 6, 0}, {false, 0, -1, 7, 0}, {false, 1, -1, 8, 0}, {false, -1, 0, 9, 0}};
}

// Refinement of `img` against `ref` (same size, no offset), with typical prediction when
// `tpgron`: a row is typical when every pixel whose 3 x 3 reference neighbourhood is uniform
// has that value.
inline void encode_refinement(MqEncoder& e, std::vector<Ctx>& cx, const Bits& img, const Bits& ref, int templ,
                              bool tpgron, const std::vector<std::pair<int, int>>& at) {
  const auto tp = refinement_template(templ);
  // The row flag's context: a lone black reference pixel, under the coded one (template 0) or
  // right of it (template 1), as jbig2dec reads it.
  unsigned sltp = 0;
  for (const RPix& p : tp)
    if (p.ref && p.dx == templ && p.dy == 0) sltp = 1u << p.bit;
  auto uniform = [&](int x, int y, int* v) {
    *v = ref.at(x, y);
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i)
        if (ref.at(x + i, y + j) != *v) return false;
    return true;
  };
  int ltp = 0;
  for (int y = 0; y < img.h; ++y) {
    if (tpgron) {
      bool typical = true;
      for (int x = 0; x < img.w && typical; ++x) {
        int v = 0;
        if (uniform(x, y, &v) && img.at(x, y) != v) typical = false;
      }
      const int flag = (typical ? 1 : 0) ^ ltp;
      e.encode(cx[sltp], flag);
      ltp ^= flag;
    }
    for (int x = 0; x < img.w; ++x) {
      int v = 0;
      if (ltp && uniform(x, y, &v)) continue;
      unsigned c = 0;
      for (const RPix& p : tp) {
        int dx = p.dx, dy = p.dy;
        if (p.at) {
          dx = at[static_cast<std::size_t>(p.at - 1)].first;
          dy = at[static_cast<std::size_t>(p.at - 1)].second;
        }
        const bool coded = p.ref || dy < 0 || (dy == 0 && dx < 0);
        if (coded && (p.ref ? ref.at(x + dx, y + dy) : img.at(x + dx, y + dy))) c |= 1u << p.bit;
      }
      e.encode(cx[c], img.at(x, y));
    }
  }
}

// Refinement region segment data (immediate type 42) refining the page under it.
inline std::string refinement_region_data(const Bits& img, const Bits& ref, int op, int templ, bool tpgron,
                                          const std::vector<std::pair<int, int>>& at) {
  std::string d = region_info(img.w, img.h, 0, 0, op);
  d.push_back(static_cast<char>(templ | (tpgron ? 2 : 0)));
  if (templ == 0)
    for (const auto& [ax, ay] : at) {
      d.push_back(static_cast<char>(ax));
      d.push_back(static_cast<char>(ay));
    }
  MqEncoder e;
  std::vector<Ctx> cx(8192);
  encode_refinement(e, cx, img, ref, templ, tpgron, at);
  return d + e.finish();
}

// The nominal adaptive pixels of generic template `templ`.
inline std::vector<std::pair<int, int>> nominal_at(int templ) {
  if (templ == 0) return {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}};
  if (templ == 1) return {{3, -1}};
  return {{2, -1}};
}

// Symbols in the globals (a symbol dictionary), placed by a text region of the page stream, with
// the page they make; `ref_corner` and `comb_op` as the text region codes them.
struct TextFixture {
  std::vector<Bits> symbols;
  std::string globals, stream;
  Bits expected;
};

inline TextFixture text_fixture(int ref_corner, int comb_op) {
  TextFixture f;
  // Three glyph-like symbols of two heights.
  auto glyph = [](int w, int h, unsigned seed) {
    Bits b{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), 0)};
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        b.px[static_cast<std::size_t>(y * w + x)] = (x == 0 || y == h - 1 || (rng() % 3 == 0)) ? 1 : 0;
    return b;
  };
  f.symbols = {glyph(5, 7, 1), glyph(8, 7, 2), glyph(6, 9, 3)};
  // Symbol dictionary: height classes 7 (two symbols) and 9 (one).
  {
    std::string d;
    d.push_back(0);
    d.push_back(0);  // flags: arithmetic, no aggregation, template 0
    for (auto [x, y] : nominal_at(0)) {
      d.push_back(static_cast<char>(x));
      d.push_back(static_cast<char>(y));
    }
    put32(d, 3);
    put32(d, 3);
    MqEncoder e;
    std::vector<Ctx> iadh(512), iadw(512), iaex(512), gen(65536);
    encode_integer(e, iadh, 7);
    encode_integer(e, iadw, 5);
    encode_generic(e, gen, f.symbols[0], 0, false, nominal_at(0));
    encode_integer(e, iadw, 3);
    encode_generic(e, gen, f.symbols[1], 0, false, nominal_at(0));
    encode_integer(e, iadw, 0, true);
    encode_integer(e, iadh, 2);
    encode_integer(e, iadw, 6);
    encode_generic(e, gen, f.symbols[2], 0, false, nominal_at(0));
    encode_integer(e, iadw, 0, true);
    encode_integer(e, iaex, 0);
    encode_integer(e, iaex, 3);
    f.globals = segment(0, 0, {}, d + e.finish());
  }
  // Text region 40 x 24: two strips' worth of instances in one strip each.
  const int W = 40, H = 24;
  f.expected = Bits{W, H, std::vector<std::uint8_t>(W * H, 0)};
  struct Inst { int id; int s; };
  const std::vector<std::vector<Inst>> strips = {{{0, 1}, {1, 9}, {2, 20}}, {{2, 3}, {0, 12}, {1, 14}}};
  const int strip_t[] = {2, 13};
  std::string d = region_info(W, H, 0, 0, 0);
  const std::uint16_t flags = static_cast<std::uint16_t>((ref_corner << 4) | (comb_op << 7));
  d.push_back(static_cast<char>(flags >> 8));
  d.push_back(static_cast<char>(flags));
  put32(d, 6);
  MqEncoder e;
  std::vector<Ctx> iadt(512), iafs(512), iads(512), iaid(1 << 3);
  encode_integer(e, iadt, 0);  // STRIPT starts at 0
  std::int64_t stript = 0, firsts = 0;
  for (std::size_t s = 0; s < strips.size(); ++s) {
    encode_integer(e, iadt, strip_t[s] - stript);
    stript = strip_t[s];
    const int first_s = strips[s][0].s;
    encode_integer(e, iafs, first_s - firsts);
    firsts = first_s;
    std::int64_t curs = first_s;
    for (std::size_t i = 0; i < strips[s].size(); ++i) {
      const Inst& in = strips[s][i];
      const Bits& sym = f.symbols[static_cast<std::size_t>(in.id)];
      // CURS before this instance is in.s (the encoder chose the deltas to land there).
      encode_symbol_id(e, iaid, static_cast<std::uint32_t>(in.id), 2);
      const bool right = ref_corner == 2 || ref_corner == 3, top = ref_corner == 1 || ref_corner == 3;
      std::int64_t c = curs;
      if (right) c += sym.w - 1;
      const std::int64_t left = right ? c - (sym.w - 1) : c;
      const std::int64_t topy = top ? stript : stript - (sym.h - 1);
      if (!right) c += sym.w - 1;
      for (int y = 0; y < sym.h; ++y)
        for (int x = 0; x < sym.w; ++x) {
          const std::int64_t px = left + x, py = topy + y;
          if (px < 0 || py < 0 || px >= W || py >= H) continue;
          auto& v = f.expected.px[static_cast<std::size_t>(py * W + px)];
          const std::uint8_t b = sym.at(x, y);
          v = comb_op == 0 ? (v | b) : comb_op == 1 ? (v & b) : comb_op == 2 ? (v ^ b) : (1 - (v ^ b));
        }
      if (i + 1 < strips[s].size()) {
        encode_integer(e, iads, strips[s][i + 1].s - c);
        curs = strips[s][i + 1].s;
      } else {
        encode_integer(e, iads, 0, true);
      }
    }
  }
  f.stream = segment(1, 48, {}, page_info(W, H)) + segment(2, 6, {0}, d + e.finish()) + segment(3, 49, {}, "");
  return f;
}

}  // namespace jbig2test
