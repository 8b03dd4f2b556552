/*
 * Turns a Type 1 program into CFF bytes in one pass through convert_type1. Charstrings become
 * operator lists in records kept in file order. The records are then given glyph ids, composites
 * are flattened, and the operators are encoded as Type 2. Two numberings run side by side: `order`
 * maps glyph id to record index and `gid_of` maps back, and mixing them up picks the wrong glyph.
 * Tables are built before their offsets are known, so the Top DICT is written with fixed-width
 * placeholders and patched once the sizes are final.
 */
#include "pdf/text/type1_to_cff.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <tuple>
#include <unordered_map>

#include "pdf/text/cff_reader.h"
#include "pdf/text/cff_writer.h"
#include "pdf/text/font_limits.h"
#include "pdf/text/type1_charstring.h"
#include "pdf/text/type1_program.h"

namespace pdft {
// Negative indexes are ignored and `marks` grows on demand: with three marks, index 5 enlarges it
// to six. `order` therefore holds each index once, in the order first seen.
void mark_visited(std::vector<bool>& marks, std::vector<int>& order, int index) {
  if (index < 0) return;
  const auto i = static_cast<std::size_t>(index);
  if (i >= marks.size()) marks.resize(i + 1, false);
  if (marks[i]) return;
  marks[i] = true;
  order.push_back(index);
}
}  // namespace pdft

namespace pdfp {

namespace {

namespace lim = pdft::limits;

// One glyph between interpretation and encoding. `base` and `accent` are record indexes, not glyph
// ids, and stay -1 until step 10 resolves the two codes. Step 14 moves `ops` out, so nothing may
// read them after that.
struct GlyphRecord {
  std::string name;
  std::vector<T2Op> ops;
  double width = 0;
  bool seac = false;
  double accent_dx = 0, accent_dy = 0, base_code = 0, accent_code = 0;
  int base = -1, accent = -1;
};

// Returns a fresh result, so tables already filled in by convert_type1 do not travel with an
// error.
Type1Conversion fail(std::string text) {
  Type1Conversion r;
  r.error = std::move(text);
  return r;
}

// The range tests come before the cast because converting NaN or an out-of-range double to an
// integer is undefined. NaN, infinities and negative widths give 0, and 499.5 gives 500.
std::uint16_t clamp_u16_round(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  if (v >= 65535) return 65535;
  return static_cast<std::uint16_t>(std::round(v));
}

// Code of a seac operand, or -1 when it names no StandardEncoding slot.
int seac_code(double v) {
  // Tested before the cast, which is undefined for NaN or huge values. A fraction is cut off: 65.9
  // gives 65.
  if (!std::isfinite(v) || v < 0 || v > 255) return -1;
  return static_cast<int>(v);
}

// Two-byte operators are passed as 1200 plus their second byte: 1207 is written as 12, 7, while 6
// is written as the single byte 6.
void put_op(Bytes& out, int op) {
  if (op >= 1200) {
    out.push_back(12);
    out.push_back(static_cast<std::uint8_t>(op - 1200));
  } else {
    out.push_back(static_cast<std::uint8_t>(op));
  }
}

// Writes the operands and then the operator, or nothing when the array is absent or empty. With
// `deltas` the first value is absolute and each later one is the difference from its predecessor:
// -15 0 700 715 becomes -15 15 700 15.
void put_private_array(const Type1Program& p, Bytes& out, const char* key, int op, bool deltas, bool even_only) {
  auto it = p.private_arrays.find(key);
  if (it == p.private_arrays.end() || it->second.empty()) return;
  const auto& v = it->second;
  // Blue zones are bottom/top pairs, so an odd count drops the whole array instead of writing half
  // a zone.
  if (even_only && v.size() % 2) return;
  double prev = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    cff_put_number(out, deltas && i > 0 ? v[i] - prev : v[i]);
    prev = v[i];
  }
  put_op(out, op);
}

// Moves that follow one another become one: hsbw's move to the side bearing and the glyph's
// own first move would otherwise leave an empty contour at the start of every glyph.
void merge_moves(std::vector<T2Op>& ops) {
  // Compacts in place: `out` counts the operators kept so far, so ops[out - 1] is the last one
  // kept. Moves of (10, 0), (5, 20) and (0, 3) collapse into one of (15, 23).
  std::size_t out = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (out > 0 && ops[i].is_move() && ops[out - 1].is_move()) {
      const auto [x0, y0] = ops[out - 1].moveto_offset();
      const auto [x1, y1] = ops[i].moveto_offset();
      // The merged move gets new arguments holding only the offset, which is why step 14 adds the
      // width after merging and not before.
      ops[out - 1] = T2Op{kT2Rmoveto, 0, {x0 + x1, y0 + y1}};
      continue;
    }
    if (out != i) ops[out] = std::move(ops[i]);
    ++out;
  }
  ops.resize(out);
}

const char* const kTooMuchWork = "the charstrings of this font need more work than a font may take";

}  // namespace

Type1Conversion convert_type1(const void* data, std::size_t size) {
  Type1Program program;
  std::string error;
  if (!read_type1_program(data, size, program, error)) return fail(error);

  // 8. Glyph records, one per distinct name, in file order.
  std::vector<GlyphRecord> records;
  std::unordered_map<std::string, int> by_name;
  Type1GlyphBuilder builder;
  std::uint64_t font_steps = 0;
  std::size_t font_ops = 0;
  for (std::size_t j = 0; j < program.charstrings.size(); ++j) {
    builder.reset();
    // Each glyph may use the smaller of its own limit and what is left of the font's budget.
    builder.step_limit = std::min<std::uint64_t>(lim::kMaxGlyphSteps, lim::kMaxFontSteps - font_steps);
    builder.op_limit = std::min<std::size_t>(lim::kMaxGlyphOps, lim::kMaxFontOps - font_ops);
    const bool ok = builder.interpret(program.charstrings[j], program.subrs, 0);
    // Capping at the limit keeps `font_steps` from passing kMaxFontSteps, so the unsigned
    // subtraction above cannot wrap around.
    font_steps += std::min(builder.steps, builder.step_limit);
    if (!ok) {
      // Separates a font that used up its total budget from a single glyph that failed or hit its
      // own limit. The second case is reported with the glyph's name.
      if (builder.over_budget && (font_steps >= lim::kMaxFontSteps || font_ops + builder.ops.size() >= lim::kMaxFontOps)) {
        return fail(kTooMuchWork);
      }
      return fail("charstring /" + program.glyph_names[j] + " does not interpret");
    }
    while (!builder.ops.empty() && builder.ops.back().op == kT2Endchar) builder.ops.pop_back();
    // The first definition of a name wins. A duplicate has already been interpreted, so its steps
    // count and a broken one still fails the font, but its operators are not charged.
    if (by_name.count(program.glyph_names[j])) continue;
    // Every record becomes a glyph; past the CFF limit the font is refused at once rather
    // than after holding records for every name of a hostile program.
    if (records.size() >= 65535) return fail("glyph count out of range");
    font_ops += builder.ops.size();
    GlyphRecord rec;
    rec.name = program.glyph_names[j];
    rec.ops = std::move(builder.ops);
    rec.width = builder.width;
    rec.seac = builder.is_seac;
    rec.accent_dx = builder.accent_dx;
    rec.accent_dy = builder.accent_dy;
    rec.base_code = builder.base_code;
    rec.accent_code = builder.accent_code;
    // Taken before the push, so that records.size() is the index this record is about to get.
    by_name.emplace(rec.name, static_cast<int>(records.size()));
    records.push_back(std::move(rec));
  }

  // 9. Glyph order: .notdef, the encoded glyphs by first code, then the rest in file order.
  auto notdef = by_name.find(".notdef");
  if (notdef == by_name.end()) return fail("no /.notdef charstring");
  std::vector<bool> marks(records.size(), false);
  std::vector<int> order;
  // Marked first so that it becomes glyph 0, the place CFF reserves for .notdef.
  pdft::mark_visited(marks, order, notdef->second);
  if (program.custom_encoding) {
    // A glyph encoded at 65 and 193 takes its place from 65. Step 15 relies on this ascending code
    // order.
    for (int code = 0; code < 256; ++code) {
      auto it = by_name.find(program.encoding[static_cast<std::size_t>(code)]);
      if (it != by_name.end()) pdft::mark_visited(marks, order, it->second);
    }
  }
  // Picks up every record not yet placed, which makes `order` a permutation of the records.
  for (int r = 0; r < static_cast<int>(records.size()); ++r) pdft::mark_visited(marks, order, r);
  // The inverse of `order`: {2, 0, 1} gives {1, 2, 0}.
  std::vector<int> gid_of(records.size(), 0);
  for (std::size_t g = 0; g < order.size(); ++g) gid_of[static_cast<std::size_t>(order[g])] = static_cast<int>(g);

  Type1Conversion result;

  // 10. Accented glyphs: resolve their parts.
  auto record_for_code = [&](double code) -> int {
    // The two seac operands are StandardEncoding codes whatever Encoding the font itself declares.
    const int c = seac_code(code);
    if (c < 0) return -1;
    const std::string name = standard_encoding_name(c);
    if (name.empty()) return -1;
    auto it = by_name.find(name);
    return it == by_name.end() ? -1 : it->second;
  };
  for (auto& rec : records) {
    if (!rec.seac) continue;
    const int base = record_for_code(rec.base_code);
    const int accent = record_for_code(rec.accent_code);
    if (base < 0 || accent < 0) return fail("seac /" + rec.name + " names a glyph this font does not define");
    // Parts that are composites are refused, which also covers a glyph naming itself. Step 11 can
    // then flatten in any order, since it never rewrites the operators of a part.
    if (records[static_cast<std::size_t>(base)].seac || records[static_cast<std::size_t>(accent)].seac) {
      return fail("seac /" + rec.name + " is nested");
    }
    rec.base = base;
    rec.accent = accent;
    // `records` no longer changes size here, so the distance from its start is the record index.
    const int gid = gid_of[static_cast<std::size_t>(&rec - records.data())];
    result.seac_parts[gid] = {gid_of[static_cast<std::size_t>(base)], gid_of[static_cast<std::size_t>(accent)]};
    ++result.seac_count;
  }

  // 11. Accented glyphs: flatten base and accent into one outline.
  for (auto& rec : records) {
    if (!rec.seac) continue;
    const auto& base_ops = records[static_cast<std::size_t>(rec.base)].ops;
    const auto& accent_ops = records[static_cast<std::size_t>(rec.accent)].ops;
    if (base_ops.empty()) return fail("seac /" + rec.name + " has an empty base glyph");
    // Flattening copies both parts, so they are charged again, plus one for the joining move. Many
    // composites sharing one large base would otherwise multiply its size unchecked.
    font_ops += base_ops.size() + accent_ops.size() + 1;
    if (font_ops > lim::kMaxFontOps) return fail(kTooMuchWork);
    // Type 2 moves are relative, so the accent has to be placed from the point where the base
    // outline ends.
    const auto [ex, ey] = t2_end_point(base_ops);
    double mx = 0, my = 0;
    std::size_t skip = 0;
    if (!accent_ops.empty() && accent_ops.front().is_move()) {
      std::tie(mx, my) = accent_ops.front().moveto_offset();
      skip = 1;
    }
    std::vector<T2Op> flat;
    flat.reserve(base_ops.size() + accent_ops.size() + 1);
    // An endchar inside a part would end the composite glyph early.
    for (const auto& o : base_ops) {
      if (o.op != kT2Endchar) flat.push_back(o);
    }
    // The accent's own first move is folded in here. With the base ending at (300, 0), a first
    // move of (50, 20) and a shift of (100, 200), the move is (-150, 220) and lands on (150, 220).
    flat.push_back(T2Op{kT2Rmoveto, 0, {mx + rec.accent_dx - ex, my + rec.accent_dy - ey}});
    for (std::size_t k = skip; k < accent_ops.size(); ++k) {
      if (accent_ops[k].op != kT2Endchar) flat.push_back(accent_ops[k]);
    }
    rec.ops = std::move(flat);
  }

  // 12. Glyph count.
  const std::size_t n = order.size();
  if (n < 1 || n > 65535) return fail("glyph count out of range");

  // 13. FontMatrix.
  bool write_matrix = false;
  double a = 0.001;
  // A matrix with any other number of entries is ignored and the default of 0.001 stays.
  if (program.font_matrix.size() == 6) {
    const auto& m = program.font_matrix;
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!(m[0] > 0) || m[4] != 0 || m[5] != 0) return fail("unsupported /FontMatrix");
    a = m[0];
    const bool standard = std::fabs(m[0] - 0.001) <= 1e-12 && m[1] == 0 && m[2] == 0 && std::fabs(m[3] - 0.001) <= 1e-12;
    write_matrix = !standard;
    // A uniform scale such as 1/2048 is written to the CFF but not reported here, because
    // units_per_em (2048) already expresses it.
    if (m[1] != 0 || m[2] != 0 || std::fabs(m[3] - m[0]) > 1e-12) result.font_matrix = m;
  }
  const double upem = 1.0 / a;
  // Also keeps the cast to 16 bits below in range.
  if (!(upem >= 16 && upem <= 16384)) return fail("unsupported /FontMatrix scale");
  result.units_per_em = static_cast<std::uint16_t>(std::round(upem));

  // 14. Per glyph: name, width, SID and charstring.
  CffStringTable strings;
  std::vector<int> sid_of_gid(n, 0);
  std::vector<Bytes> charstrings;
  charstrings.reserve(n);
  result.names_by_gid.reserve(n);
  result.advance_widths.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    GlyphRecord& rec = records[static_cast<std::size_t>(order[k])];
    result.names_by_gid.push_back(rec.name);
    result.advance_widths.push_back(clamp_u16_round(rec.width));
    // Standard names keep their standard SIDs: readers resolve the predefined
    // StandardEncoding through SIDs, so a custom copy of "A" would leave code 65 unmapped.
    if (k >= 1) {
      const int standard = pdft::cff_standard_sid(rec.name);
      sid_of_gid[k] = standard >= 0 ? standard : strings.sid(rec.name);
      // A charset entry holds a 16-bit SID; beyond that the names would wrap onto others.
      if (sid_of_gid[k] > 65535) return fail("too many glyph names for one CFF font");
    }
    std::vector<T2Op> ops = std::move(rec.ops);
    merge_moves(ops);
    // The width rides on the first operator; Type 2 allows it only on a move or endchar,
    // and a path must start with a move, so a glyph that draws first gets one.
    if (!ops.empty() && !ops.front().is_move() && ops.front().op != kT2Endchar) {
      ops.insert(ops.begin(), T2Op{kT2Rmoveto, 0, {0, 0}});
    }
    // Trailing endchars were removed in step 8, so one is added back. It also guarantees a front
    // operator to carry the width: a blank glyph becomes just its width and endchar.
    ops.push_back(T2Op{kT2Endchar, 0, {}});
    // Step 17 writes no nominalWidthX, which then defaults to 0, so this operand is the full
    // advance and not a difference.
    ops.front().args.insert(ops.front().args.begin(), rec.width);
    charstrings.push_back(encode_type2(ops));
  }

  // 15. Encoding.
  Bytes encoding;
  // Without stored entries `encoding` stays empty and the Top DICT gets no Encoding operator,
  // which readers take as StandardEncoding.
  if (program.custom_encoding) {
    std::vector<std::uint8_t> codes;
    std::vector<std::pair<std::uint8_t, int>> supplements;
    std::vector<bool> coded(n, false);
    for (int code = 0; code < 256; ++code) {
      auto it = by_name.find(program.encoding[static_cast<std::size_t>(code)]);
      if (it == by_name.end()) continue;
      const int g = gid_of[static_cast<std::size_t>(it->second)];
      if (g <= 0) continue;
      // Format 0 lists one code per glyph from glyph 1 upwards, with no glyph ids. Appending first
      // codes here matches only because step 9 numbered the encoded glyphs by the same scan, so
      // the two loops must change together.
      if (!coded[static_cast<std::size_t>(g)]) {
        coded[static_cast<std::size_t>(g)] = true;
        codes.push_back(static_cast<std::uint8_t>(code));
      } else {
        // Further codes of a glyph go to the supplement, which names it by SID and not by glyph
        // id. A at 65 and 193 gives code 65 in the main list and the pair (193, SID of A) here.
        supplements.emplace_back(static_cast<std::uint8_t>(code), sid_of_gid[static_cast<std::size_t>(g)]);
      }
    }
    // Both counts are stored in a single byte.
    if (codes.size() > 255) codes.resize(255);
    if (supplements.size() > 255) supplements.resize(255);
    // The high bit of the format byte announces a supplement.
    encoding.push_back(supplements.empty() ? 0 : 0x80);
    encoding.push_back(static_cast<std::uint8_t>(codes.size()));
    encoding.insert(encoding.end(), codes.begin(), codes.end());
    if (!supplements.empty()) {
      encoding.push_back(static_cast<std::uint8_t>(supplements.size()));
      for (const auto& [code, sid] : supplements) {
        encoding.push_back(code);
        cff_put_card16(encoding, static_cast<unsigned>(sid));
      }
    }
  }

  // 16. charset, format 0.
  Bytes charset{0};
  // Starts at 1 because the charset leaves .notdef implied.
  for (std::size_t k = 1; k < n; ++k) cff_put_card16(charset, static_cast<unsigned>(sid_of_gid[k]));

  // 17. Private DICT.
  Bytes priv;
  put_private_array(program, priv, "BlueValues", 6, true, true);
  put_private_array(program, priv, "OtherBlues", 7, true, true);
  put_private_array(program, priv, "FamilyBlues", 8, true, true);
  put_private_array(program, priv, "FamilyOtherBlues", 9, true, true);
  // Type 1 holds these as one-element arrays while CFF takes a plain number, so no deltas apply.
  put_private_array(program, priv, "StdHW", 10, false, false);
  put_private_array(program, priv, "StdVW", 11, false, false);
  put_private_array(program, priv, "StemSnapH", 1212, true, false);
  put_private_array(program, priv, "StemSnapV", 1213, true, false);
  put_private_scalar(program, priv, "BlueScale", 1209);
  put_private_scalar(program, priv, "BlueShift", 1210);
  put_private_scalar(program, priv, "BlueFuzz", 1211);
  put_private_scalar(program, priv, "ForceBold", 1214);
  put_private_scalar(program, priv, "LanguageGroup", 1217);
  put_private_scalar(program, priv, "ExpansionFactor", 1218);

  // 18. Name, String and CharStrings INDEXes.
  result.font_name = program.font_name.empty() ? "Type1Font" : program.font_name;
  const Bytes name_index = cff_index({Bytes(result.font_name.begin(), result.font_name.end())});
  std::vector<Bytes> string_items;
  string_items.reserve(strings.names.size());
  for (const auto& s : strings.names) string_items.emplace_back(s.begin(), s.end());
  const Bytes string_index = cff_index(string_items);
  const Bytes charstrings_index = cff_index(charstrings);
  // The INDEX holds its own copy, so this one is freed before the output is assembled.
  charstrings.clear();
  charstrings.shrink_to_fit();

  // 19. Top DICT with fixed-size offset placeholders.
  Bytes top;
  std::size_t encoding_at = 0, charset_at = 0, charstrings_at = 0, private_at = 0;
  if (write_matrix) {
    for (double v : program.font_matrix) cff_put_number(top, v);
    put_op(top, 1207);
  }
  // An all-zero box is left out, since that is the CFF default.
  if (program.font_bbox.size() == 4 &&
      std::any_of(program.font_bbox.begin(), program.font_bbox.end(), [](double v) { return v != 0; })) {
    for (double v : program.font_bbox) cff_put_number(top, v);
    put_op(top, 5);
  }
  auto placeholder = [&](std::size_t& at, int op) {
    // Records where the four value bytes start, one past the integer's prefix byte. The fixed
    // width matters: a value that changed length when patched would shift all the offsets that
    // follow the Top DICT.
    at = top.size() + 1;
    cff_put_int32(top, 0);
    put_op(top, op);
  };
  if (!encoding.empty()) placeholder(encoding_at, 16);
  placeholder(charset_at, 15);
  placeholder(charstrings_at, 17);
  // The Private operator takes size and then offset. The size is already known, so only the offset
  // is patched.
  cff_put_int(top, static_cast<int>(priv.size()));
  placeholder(private_at, 18);
  Bytes top_index = cff_index({top});

  // 20. Layout and patching.
  const std::uint64_t encoding_off = 4 + name_index.size() + top_index.size() + string_index.size() + 2;
  // Each offset is the previous one plus that table's size, in the order step 21 writes them. An
  // empty encoding adds nothing.
  const std::uint64_t charset_off = encoding_off + encoding.size();
  const std::uint64_t charstrings_off = charset_off + charset.size();
  const std::uint64_t private_off = charstrings_off + charstrings_index.size();
  const std::uint64_t total = private_off + priv.size();
  // DICT integers are signed 32-bit, so larger offsets could not be stored.
  if (total > static_cast<std::uint64_t>(INT32_MAX)) return fail("CFF layout mismatch");
  const std::size_t off_size = top_index[2];
  auto patch = [&](std::size_t at, std::uint64_t value) -> bool {
    // An INDEX with one item has a two-byte count, the offset size and two offsets before its
    // data. With one-byte offsets the data starts at 5, so a position of 10 in the DICT is byte 15
    // here.
    const std::size_t place = at + 3 + 2 * off_size;
    if (place + 4 > top_index.size()) return false;
    top_index[place] = static_cast<std::uint8_t>(value >> 24);
    top_index[place + 1] = static_cast<std::uint8_t>(value >> 16);
    top_index[place + 2] = static_cast<std::uint8_t>(value >> 8);
    top_index[place + 3] = static_cast<std::uint8_t>(value);
    return true;
  };
  if ((!encoding.empty() && !patch(encoding_at, encoding_off)) || !patch(charset_at, charset_off) ||
      !patch(charstrings_at, charstrings_off) || !patch(private_at, private_off)) {
    return fail("Top DICT patch out of range");
  }

  // 21. Output.
  Bytes& cff = result.cff;
  cff.reserve(static_cast<std::size_t>(total));
  // Version 1.0, a four-byte header and four-byte absolute offsets.
  cff.insert(cff.end(), {1, 0, 4, 4});
  for (const Bytes* part : std::initializer_list<const Bytes*>{&name_index, &top_index, &string_index}) cff.insert(cff.end(), part->begin(), part->end());
  // An empty Global Subr INDEX is just its zero count. These are the two bytes added when the
  // offsets were computed.
  cff.insert(cff.end(), {0, 0});
  for (const Bytes* part : std::initializer_list<const Bytes*>{&encoding, &charset, &charstrings_index, &priv}) cff.insert(cff.end(), part->begin(), part->end());
  // Catches a table added to the output but not to the offset sums, or the other way round.
  if (cff.size() != total) return fail("CFF layout mismatch");
  result.glyph_count = static_cast<int>(n);
  result.ok = true;
  return result;
}

}  // namespace pdfp
