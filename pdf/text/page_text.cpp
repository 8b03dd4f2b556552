/*
 * Turns a page's content operators into runs of positioned glyphs, grouped by text object.
 * extract_page_text sets up a TextExtraction and walks the operators with a Walk, which keeps the
 * graphics and text state and records glyphs as strings are shown. A form drawn by Do is parsed or
 * taken from the cache, then walked by a nested Walk that starts from a copy of the caller's state
 * and searches the caller's resources after its own. The counters and the font and form caches
 * live in the one TextExtraction, so a page's budget also covers its forms.
 */
#include "pdf/text/page_text.h"

#include <cmath>
#include <exception>

#include "pdf/model/content_runs.h"
#include "pdf/model/doc.h"
#include "pdf/text/stream_bytes.h"
#include "pdf/text/text_limits.h"

namespace pdft {

namespace {

// Glyphs made room for at once when a string is shown: a string of a megabyte reserves no more.
constexpr std::size_t kGlyphRoomAtOnce = 4096;

using Mat = pdfc::Matrix;
using pdfc::OpCode;
using pdfc::Operand;
using pdfc::OperandKind;

constexpr Mat kIdentity{};

// Operators of a form parsed at a time: the form's parse holds no more than these at once beside
// what the walk keeps.
constexpr std::size_t kFormRunOps = 4096;

// `m` applied first, then `base`.
constexpr Mat mul(const Mat& m, const Mat& base) { return base * m; }

constexpr Mat translate(double tx, double ty) { return Mat::translate(tx, ty); }

void apply(const Mat& m, double x, double y, double* ox, double* oy) {
  *ox = m.map_x(x, y);
  *oy = m.map_y(x, y);
}

// The last n operands when there are at least n, else null.
const Operand* last(const pdfc::Op& op, size_t n) {
  // Operands before the last n are ignored, so "9 1 0 0 1 5 5 cm" uses the six from the first 1
  // on.
  return op.operands.size() >= n ? op.operands.data() + (op.operands.size() - n) : nullptr;
}

bool numbers(const Operand* o, size_t n) {
  if (!o) return false;
  for (size_t i = 0; i < n; ++i)
    if (o[i].kind != OperandKind::Number) return false;
  return true;
}

// The innermost scope that has the name wins. The pointer leads into that scope's map and is good
// only while the scope lives.
const pdfm::ResourceRef* lookup(const ScopeLink& scope, bool font, const std::string& name) {
  for (const ScopeLink* s = &scope; s; s = s->parent) {
    const pdfi::ResMap& m = font ? s->maps.font : s->maps.xobject;
    auto it = m.find(name);
    if (it != m.end()) return &it->second;
  }
  return nullptr;
}

// The walk of one content stream, the page's or a form's. It has its own q/Q stack, matrices and
// open text object, so nothing a form sets reaches the caller's state; ctx is shared by the nested
// walks. scope is held by reference and must outlive the walk.
struct Walk {
  TextExtraction& ctx;
  const ScopeLink& scope;
  bool in_form;
  int depth;
  TextGState gs;
  std::vector<TextGState> saved;
  // Counts the q operators past the stack limit, so that their Q operators do not pop states saved
  // earlier.
  size_t saved_overflow = 0;
  // The pen: moved by each glyph and TJ number, while tlm keeps the start of the line.
  Mat tm = kIdentity;
  Mat tlm = kIdentity;
  bool in_text = false;
  RunGroup group;

  Walk(TextExtraction& c, const ScopeLink& s, const TextGState& start, bool form, int d)
      : ctx(c), scope(s), in_form(form), depth(d), gs(start) {}

  void end_text() {
    if (in_text && !group.runs.empty()) ctx.out.groups.push_back(std::move(group));
    group = RunGroup();
    in_text = false;
  }

  void begin_text(int op_index) {
    in_text = true;
    tm = tlm = kIdentity;
    group = RunGroup();
    group.in_form = in_form;
    // Operator indices are given only for the page's own stream; a form's list holds just its kept
    // operators, so an index into it would point at nothing on the page.
    group.bt_op = in_form ? -1 : op_index;
    if (!in_form) {
      auto it = ctx.bt_keys.find(op_index);
      if (it != ctx.bt_keys.end()) group.key = it->second;
    }
  }

  // Steps from the start of the line, not from the pen: after a line begun at x 50, y 700 with
  // leading 12, in unscaled text space, the pen is at 50, 688.
  void next_line() {
    tlm = mul(translate(0, -gs.leading), tlm);
    tm = tlm;
  }

  // Snapshots the state before the first glyph moves tm, so matrix is that of the run's start.
  // Spacing and line changes must come before this call.
  Run start_run(int op_index, OpCode code) {
    Run r;
    r.op_index = in_form ? -1 : op_index;
    r.op_kind = static_cast<std::int32_t>(code);
    r.font_name = gs.font_name;
    r.font = gs.font;
    r.font_size = gs.font_size;
    r.char_spacing = gs.char_spacing;
    r.word_spacing = gs.word_spacing;
    r.horizontal_scale = gs.horizontal_scale;
    r.rise = gs.rise;
    r.leading = gs.leading;
    r.render_mode = gs.render_mode;
    r.fill = gs.fill;
    r.matrix = mul(tm, gs.ctm);
    r.has_matrix = true;
    return r;
  }

  void add_glyph(Run& run, std::uint32_t code, std::uint16_t gid, const std::string& text, double width,
                 bool word_space, std::uint32_t element, std::uint32_t offset) {
    const double th = gs.horizontal_scale / 100.0;
    Glyph& g = run.glyphs.emplace_back();
    g.code = code;
    g.gid = gid;
    g.text = text;
    apply(mul(tm, gs.ctm), 0, gs.rise, &g.x, &g.y);
    // A width of 500 at size 12 with 1 of character spacing and 50 percent scaling gives (6 + 1) *
    // 0.5 = 3.5. A negative width counts as 0.
    g.advance = (std::max(width, 0.0) / 1000.0 * gs.font_size + gs.char_spacing + (word_space ? gs.word_spacing : 0)) * th;
    g.element = element;
    g.byte_offset = offset;
    tm = mul(translate(g.advance, 0), tm);
    PageText& out = ctx.out;
    ++out.glyphs;
    if (g.text.empty()) ++out.glyphs_without_text;
    if (g.gid == 0) ++out.glyphs_without_glyph;
  }

  // A glyph of vertical writing: its box is its horizontal width, centred under the pen by
  // the position vector, and the pen moves down by its vertical advance.
  void add_vertical_glyph(Run& run, std::uint32_t code, std::uint16_t gid, const std::string& text, double w0,
                          const VerticalMetrics::Entry& v, bool word_space, std::uint32_t element,
                          std::uint32_t offset) {
    const double th = gs.horizontal_scale / 100.0;
    const double s = gs.font_size / 1000.0;
    Glyph& g = run.glyphs.emplace_back();
    g.code = code;
    g.gid = gid;
    g.text = text;
    const Mat m = mul(tm, gs.ctm);
    // With a position vector of 500, 880 and size 10 the box starts 5 left of the pen and 8.8
    // below it.
    apply(m, -v.vx * s, gs.rise - v.vy * s, &g.x, &g.y);  // vx is not widened by the horizontal scaling
    g.advance = std::max(w0, 0.0) * s * th;
    g.vertical = true;
    apply(m, 0, gs.rise, &g.pen_x, &g.pen_y);
    // w1y is negative when writing runs downward: -1000 at size 12 without spacing gives dy -12
    // and down 12.
    const double dy = v.w1y * s + gs.char_spacing + (word_space ? gs.word_spacing : 0);
    g.down = -dy;
    g.element = element;
    g.byte_offset = offset;
    tm = mul(translate(0, dy), tm);
    PageText& out = ctx.out;
    ++out.glyphs;
    if (g.text.empty()) ++out.glyphs_without_text;
    if (g.gid == 0) ++out.glyphs_without_glyph;
  }

  // Appends the glyphs of one string and moves the pen past them. A string whose font is missing,
  // unclassified, Type 3, or composite without a usable code map is only counted: it adds no
  // glyphs and leaves the pen in place.
  void show(Run& run, const std::string& bytes, std::uint32_t element) {
    PageText& out = ctx.out;
    const TextFont* f = gs.font.get();
    if (!f || f->kind == TextFont::Unclassified) {
      ++out.font_failures;
      return;
    }
    if (f->kind == TextFont::Type3) {
      ++out.strings_type3;
      return;
    }
    if (f->vertical) ++out.strings_vertical;
    if (f->kind == TextFont::Composite && !f->identity && !f->cmap) {
      ++out.font_failures;
      return;
    }
    // A glyph a byte at most: room for the string's made at once (growing as push_back would), or
    // a long line's glyphs would move to larger arrays over and over.
    const std::size_t room = run.glyphs.size() + std::min<std::size_t>(bytes.size(), kGlyphRoomAtOnce);
    if (run.glyphs.capacity() < room) run.glyphs.reserve(std::max(room, 2 * run.glyphs.capacity()));
    if (f->kind == TextFont::Simple) {
      for (size_t i = 0; i < bytes.size(); ++i) {
        // The count is the page's, forms included, and is tested before each glyph, so the limit
        // is not exceeded.
        if (out.glyphs >= limits::kMaxGlyphsPerPage) {
          out.truncated = true;
          return;
        }
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        add_glyph(run, c, f->gids[c], f->texts[c], f->widths[c], c == 32, element, static_cast<std::uint32_t>(i));
      }
      return;
    }
    static const std::string kEmpty;
    const CidCMap* cmap = f->cmap.get();
    for (size_t i = 0; i < bytes.size();) {
      if (out.glyphs >= limits::kMaxGlyphsPerPage) {
        out.truncated = true;
        return;
      }
      std::uint32_t code = 0, cid = 0;
      const std::size_t n = next_cid_code(cmap, bytes, i, &code, &cid);
      // Zero bytes taken would leave i where it is and the loop would not end.
      if (!n) break;
      // The font's own map is asked by code; the collection's text, asked by cid, fills in only
      // when that has no answer.
      std::optional<std::string> t = f->to_unicode.find(code);
      if (!t && !f->collection.empty()) {
        std::string c = collection_cid_text(f->collection, cid);
        if (!c.empty()) t = std::move(c);
      }
      // Without a CID-keyed CFF the cid is used as the glyph number. With one, a cid missing from
      // its map becomes glyph 0, which is counted in glyphs_without_glyph.
      std::uint16_t gid = static_cast<std::uint16_t>(cid);
      if (f->cff.cid_keyed) {
        auto it = f->cff.cid_to_gid.find(cid);
        gid = it == f->cff.cid_to_gid.end() ? 0 : it->second;
      }
      const double w0 = f->cid_widths.width_or(cid, f->default_width);
      static const std::string kSpace = " ";
      if (!t && !f->vertical && f->reads_as_space(gid, w0)) t = kSpace;
      // Word spacing goes to a one-byte code 32 alone; the two-byte code 0x0020 does not get it.
      if (f->vertical)
        add_vertical_glyph(run, code, gid, t ? *t : kEmpty, w0, f->vmetrics.of(cid, w0), n == 1 && code == 32, element,
                           static_cast<std::uint32_t>(i));
      else
        add_glyph(run, code, gid, t ? *t : kEmpty, w0, n == 1 && code == 32, element, static_cast<std::uint32_t>(i));
      i += n;
    }
  }

  void keep(Run&& run) { group.runs.push_back(std::move(run)); }

  void do_form(const std::string& name);

  // With `places` (a form's kept operators), each operator counts as its place says, the ones
  // passed over before it included, and the form's `total` by the end.
  void run(const std::vector<pdfc::Op>& ops, const std::vector<std::uint64_t>* places = nullptr,
           std::uint64_t total = 0);
};

// Draws a form: finds it, gets its kept operators from the cache or by parsing, chains its
// resources to the caller's and walks it with a copy of the current state. Anything that is not a
// form stream is passed over without a trace.
void Walk::do_form(const std::string& name) {
  PageText& out = ctx.out;
  if (depth > limits::kMaxFormDepth) return;
  const pdfm::ResourceRef* ref = lookup(scope, false, name);
  if (!ref) return;
  QPDFObjectHandle xo = ref->handle;
  if (!xo.isStream()) return;
  QPDFObjectHandle dict = xo.getDict();
  QPDFObjectHandle subtype = dict.getKey("/Subtype");
  if (!subtype.isName() || subtype.getName() != "/Form") return;
  // A form already open on this path would draw itself again without end.
  const std::pair<int, int> id = {xo.getObjectID(), xo.getGeneration()};
  // An object number of 0 means a direct object, which has no identity to compare or to cache
  // under.
  if (id.first != 0 && ctx.active_forms.count(id)) return;
  if (out.forms >= limits::kMaxFormsPerPage) {
    out.truncated = true;
    return;
  }
  ++out.forms;
  std::shared_ptr<const FormTextOps> list;
  if (auto it = ctx.form_content.find(id); id.first != 0 && it != ctx.form_content.end()) {
    list = it->second;
    if (!list) return;  // undecodable, already tried
  } else {
    std::string data;
    if (read_stream_bounded(xo, limits::kMaxFormContentBytes, &data, qpdf_dl_generalized)) {
      // A figure's form parses for long: from its bytes alone, with the document let go.
      list = parse_form_text_ops(data, ctx.let_go);
      if (!list) {
        // Returns before the cache is filled, so a parse that was stopped is not remembered as an
        // undecodable form.
        out.stopped = true;
        return;
      }
    }
    // A null list is stored as well, so a form that cannot be decoded is read only once.
    if (id.first != 0) ctx.form_content.emplace(id, list);
    if (!list) return;
  }
  ScopeLink link;
  // A name the form does not define is looked up in the resources of the stream that drew it.
  link.parent = &scope;
  QPDFObjectHandle res = dict.getKey("/Resources");
  if (res.isDictionary()) {
    pdfp::fill_scope_map(res, "/Font", link.maps.font);
    pdfp::fill_scope_map(res, "/XObject", link.maps.xobject);
    pdfp::fill_scope_map(res, "/ExtGState", link.maps.extgstate);
  }
  TextGState st = gs;
  QPDFObjectHandle m = dict.getKey("/Matrix");
  if (m.isArray() && m.getArrayNItems() == 6) {
    double fm[6];
    bool ok = true;
    for (int i = 0; i < 6 && ok; ++i) {
      QPDFObjectHandle v = m.getArrayItem(i);
      ok = v.isNumber();
      if (ok) fm[i] = v.getNumericValue();
    }
    // The form's matrix acts before the current one. It is used only when all six entries are
    // numbers; otherwise the form is walked with the caller's matrix.
    if (ok) st.ctm = mul(Mat{fm[0], fm[1], fm[2], fm[3], fm[4], fm[5]}, st.ctm);
  }
  if (id.first != 0) ctx.active_forms.insert(id);
  try {
    Walk w(ctx, link, st, true, depth + 1);
    w.run(list->ops, &list->places, list->total);
  } catch (...) {
    // The walk that drew the form catches standard exceptions and goes on, so without this a later
    // Do of the same form would be refused as recursion.
    if (id.first != 0) ctx.active_forms.erase(id);
    throw;
  }
  if (id.first != 0) ctx.active_forms.erase(id);
}

void Walk::run(const std::vector<pdfc::Op>& ops, const std::vector<std::uint64_t>* places, std::uint64_t total) {
  PageText& out = ctx.out;
  std::uint64_t counted = 0;  // of a form's operators, those counted so far
  bool ended = false;
  for (size_t index = 0; index < ops.size(); ++index) {
    const std::uint64_t place = places ? (*places)[index] : counted + 1;
    // For kept operators at places 3 and 7 of 10, ctx.ops_visited grows by 3, by 4 and, after the
    // loop, by the remaining 3. Without places it grows by 1 for each.
    ctx.ops_visited += place - counted;
    counted = place;
    if (ctx.ops_visited > limits::kMaxOpsPerPage) {
      out.truncated = true;
      ended = true;
      break;
    }
    // stopped is sticky: a stop inside a form is seen here by the walk that drew it, which then
    // ends as well.
    if (out.stopped || (ctx.safe_point && !ctx.safe_point())) {
      out.stopped = true;
      ended = true;
      break;
    }
    const pdfc::Op& op = ops[index];
    const int oi = static_cast<int>(index);
    const Operand* o = nullptr;
    switch (op.code) {
      case OpCode::q:
        if (saved.size() < limits::kMaxSavedStates) saved.push_back(gs);
        else ++saved_overflow;
        break;
      case OpCode::Q:
        // The q operators that found no room are the innermost, so their Q operators come first.
        if (saved_overflow > 0) {
          --saved_overflow;
        } else if (!saved.empty()) {
          gs = std::move(saved.back());
          saved.pop_back();
        }
        break;
      case OpCode::cm:
        if (numbers(o = last(op, 6), 6))
          gs.ctm = mul(Mat{o[0].number, o[1].number, o[2].number, o[3].number, o[4].number, o[5].number}, gs.ctm);
        break;
      case OpCode::cs:
        if ((o = last(op, 1)) && o->kind == OperandKind::Name) {
          gs.fill.kind = pdfc::CsSpace::Unknown;
          gs.fill.cs_name = o->value;
          gs.fill.comps.clear();
        }
        break;
      case OpCode::sc:
      case OpCode::scn:
        gs.fill.comps.clear();
        gs.fill.pattern.clear();
        for (const Operand& a : op.operands) {
          if (a.kind == OperandKind::Number) gs.fill.comps.push_back(a.number);
          else if (a.kind == OperandKind::Name) gs.fill.pattern = a.value;
        }
        break;
      case OpCode::g:
      case OpCode::rg:
      case OpCode::k:
        gs.fill.kind = op.code == OpCode::g ? pdfc::CsSpace::DeviceGray
                       : op.code == OpCode::rg ? pdfc::CsSpace::DeviceRGB
                                               : pdfc::CsSpace::DeviceCMYK;
        gs.fill.cs_name.clear();
        gs.fill.pattern.clear();
        gs.fill.comps.clear();
        for (const Operand& a : op.operands)
          if (a.kind == OperandKind::Number) gs.fill.comps.push_back(a.number);
        break;
      case OpCode::BT:
        begin_text(oi);
        break;
      case OpCode::ET:
        end_text();
        break;
      case OpCode::Tc:
      case OpCode::Tw:
      case OpCode::Tz:
      case OpCode::TL:
      case OpCode::Ts:
        if (numbers(o = last(op, 1), 1)) {
          double& v = op.code == OpCode::Tc   ? gs.char_spacing
                      : op.code == OpCode::Tw ? gs.word_spacing
                      : op.code == OpCode::Tz ? gs.horizontal_scale
                      : op.code == OpCode::TL ? gs.leading
                                              : gs.rise;
          v = o->number;
        }
        break;
      case OpCode::Tr:
        if (numbers(o = last(op, 1), 1)) {
          const double t = std::trunc(o->number);
          // The bounds keep the cast defined for huge operands: 2.7 gives 2, 5e12 gives
          // 1000000000, and NaN gives 0.
          gs.render_mode = std::isnan(t) ? 0 : t > 1e9 ? 1000000000 : t < -1e9 ? -1000000000 : static_cast<std::int32_t>(t);
        }
        break;
      case OpCode::Tf:
        if ((o = last(op, 2)) && o[0].kind == OperandKind::Name && o[1].kind == OperandKind::Number) {
          gs.font_name = o[0].value;
          gs.font_size = o[1].number;
          // A font that cannot be loaded leaves gs.font null, with its name and size still set, so
          // later strings are counted as failures and not shown in the previous font.
          gs.font = font_for_ref(ctx, scope, o[0].value);
          if (!gs.font) ++out.font_failures;
        }
        break;
      case OpCode::gs:
        if ((o = last(op, 1)) && o[0].kind == OperandKind::Name) font_from_ext_gstate(ctx, scope, o[0].value, &gs);
        break;
      case OpCode::Td:
      case OpCode::TD:
        if (in_text && numbers(o = last(op, 2), 2)) {
          tlm = mul(translate(o[0].number, o[1].number), tlm);
          tm = tlm;
          // "0 -14 TD" sets leading to 14, so a following T* moves down by another 14.
          if (op.code == OpCode::TD) gs.leading = -o[1].number;
        }
        break;
      case OpCode::Tm:
        if (in_text && numbers(o = last(op, 6), 6))
          tm = tlm = {o[0].number, o[1].number, o[2].number, o[3].number, o[4].number, o[5].number};
        break;
      case OpCode::T_star:
        if (in_text) next_line();
        break;
      case OpCode::Tj:
        if (in_text && (o = last(op, 1)) && o->kind == OperandKind::String) {
          Run r = start_run(oi, op.code);
          show(r, o->value, 0);
          // A string that gave no glyphs, for instance in a Type 3 font, still leaves its run; an
          // empty string leaves none.
          if (!r.glyphs.empty() || !o->value.empty()) keep(std::move(r));
        }
        break;
      case OpCode::TJ:
        if (in_text && (o = last(op, 1)) && o->kind == OperandKind::Array) {
          // The whole array becomes one run, and each glyph's element is its string's position in
          // the array, numbers counted.
          Run r = start_run(oi, op.code);
          const double th = gs.horizontal_scale / 100.0;
          for (size_t e = 0; e < o->children.size(); ++e) {
            const Operand& item = o->children[e];
            if (item.kind == OperandKind::String) {
              show(r, item.value, static_cast<std::uint32_t>(e));
            } else if (item.kind == OperandKind::Number) {
              // A positive number pulls the pen back: 200 at size 10 moves it by -2. In vertical
              // writing it moves along y and is not scaled by th.
              const double d = -item.number / 1000.0 * gs.font_size;
              tm = gs.font && gs.font->vertical ? mul(translate(0, d), tm) : mul(translate(d * th, 0), tm);
            }
          }
          if (!r.glyphs.empty()) keep(std::move(r));
        }
        break;
      case OpCode::quote:
        if (in_text && (o = last(op, 1)) && o->kind == OperandKind::String) {
          // The line moves before the run is started, since start_run records the matrix.
          next_line();
          Run r = start_run(oi, op.code);
          show(r, o->value, 0);
          keep(std::move(r));
        }
        break;
      case OpCode::dquote:
        if (in_text && (o = last(op, 3)) && o[0].kind == OperandKind::Number && o[1].kind == OperandKind::Number &&
            o[2].kind == OperandKind::String) {
          // Word spacing comes first, then character spacing. Both stay in force after the string.
          gs.word_spacing = o[0].number;
          gs.char_spacing = o[1].number;
          next_line();
          Run r = start_run(oi, op.code);
          show(r, o[2].value, 0);
          keep(std::move(r));
        }
        break;
      case OpCode::Do:
        if ((o = last(op, 1)) && o->kind == OperandKind::Name) {
          try {
            do_form(o->value);
          } catch (const std::exception&) {
            // A damaged form is skipped; the walk goes on.
          }
        }
        break;
      default:
        break;
    }
  }
  // The operators after the last one kept count too.
  if (places && !ended && total > counted) {
    ctx.ops_visited += total - counted;
    if (ctx.ops_visited > limits::kMaxOpsPerPage) out.truncated = true;
  }
  // Covers text without a closing ET, and the text object left open when the loop ends early.
  end_text();
}

// Operands as the walk reads them: kind, number, decoded value, elements; not their source.
void drop_source(pdfc::Operand& o) {
  // Swapping with a fresh string frees the memory, which clear would keep reserved.
  std::string().swap(o.text);
  for (pdfc::Operand& c : o.children) drop_source(c);
}

}  // namespace

// Must name the same operators as the switch in Walk::run. One handled there but absent here would
// work on a page and be lost inside forms, since parse_form_text_ops drops what this refuses.
bool walk_reads(OpCode code) {
  switch (code) {
    case OpCode::q:
    case OpCode::Q:
    case OpCode::cm:
    case OpCode::cs:
    case OpCode::sc:
    case OpCode::scn:
    case OpCode::g:
    case OpCode::rg:
    case OpCode::k:
    case OpCode::BT:
    case OpCode::ET:
    case OpCode::Tc:
    case OpCode::Tw:
    case OpCode::Tz:
    case OpCode::TL:
    case OpCode::Ts:
    case OpCode::Tr:
    case OpCode::Tf:
    case OpCode::gs:
    case OpCode::Td:
    case OpCode::TD:
    case OpCode::Tm:
    case OpCode::T_star:
    case OpCode::Tj:
    case OpCode::TJ:
    case OpCode::quote:
    case OpCode::dquote:
    case OpCode::Do:
      return true;
    default:
      return false;
  }
}

// Parses in runs of kFormRunOps and keeps only what the walk reads, so the path operators of a
// large figure are not held. Null means the parse did not finish.
std::shared_ptr<const FormTextOps> parse_form_text_ops(const std::string& data,
                                                       const std::function<bool(const std::function<void()>&)>& let_go) {
  auto kept = std::make_shared<FormTextOps>();
  const std::function<bool(pdfc::ContentList&)> take = [&kept](pdfc::ContentList& run) {
    for (pdfc::Op& op : run.ops) {
      // Counted before the filter, so places are 1-based positions among all the form's operators.
      ++kept->total;
      if (!walk_reads(op.code)) continue;
      std::string().swap(op.text);
      for (pdfc::Operand& o : op.operands) drop_source(o);
      kept->ops.push_back(std::move(op));
      kept->places.push_back(kept->total);
    }
    return true;
  };
  if (!pdfc::parse_content_runs(data.data(), data.size(), kFormRunOps, take, let_go)) return nullptr;
  kept->ops.shrink_to_fit();
  kept->places.shrink_to_fit();
  return kept;
}

// Puts one space between runs whatever their distance: "Hel" and "lo" become "Hel lo". plain_text
// looks at positions instead.
std::string RunGroup::text() const {
  std::string s;
  for (const Run& r : runs) {
    if (!s.empty()) s.push_back(' ');
    for (const Glyph& g : r.glyphs) s += g.text;
  }
  return s;
}

// Rebuilds line breaks and spaces from where each run starts relative to the end of the one
// before. Each group ends with a newline.
std::string PageText::plain_text() const {
  std::string s;
  for (const RunGroup& g : groups) {
    bool first = true;
    double prev_size = 0, ex = 0, ey = 0;
    for (const Run& r : g.runs) {
      if (r.glyphs.empty()) continue;
      double size = std::fabs(r.font_size);
      if (size == 0) size = 1;
      if (!first) {
        // Sizes 12 and 10 give a threshold of 4.2. A jump in y beyond it starts a new line; only
        // otherwise is a jump in x made a space.
        const double t = 0.35 * std::max(size, prev_size);
        const Glyph& f = r.glyphs.front();
        if (std::fabs(f.y - ey) > t) s.push_back('\n');
        else if (std::fabs(f.x - ex) > t) s.push_back(' ');
      }
      for (const Glyph& gl : r.glyphs) s += gl.text;
      const Glyph& a = r.glyphs.back();
      ex = a.x;
      ey = a.y;
      // The end of a run is estimated by repeating the last step: glyphs at x 100 and 106 put it
      // at 112. A run of one glyph ends at its own origin.
      if (r.glyphs.size() >= 2) {
        const Glyph& b = r.glyphs[r.glyphs.size() - 2];
        ex += a.x - b.x;
        ey += a.y - b.y;
      }
      prev_size = size;
      first = false;
    }
    s.push_back('\n');
  }
  return s;
}

// Indirect fonts are cached by object number and generation, direct ones by object identity in a
// short list. Null results are cached too, so a font that failed is not loaded again from there.
std::shared_ptr<TextFont> font_for_ref(TextExtraction& ctx, const ScopeLink& scope, const std::string& name) {
  const pdfm::ResourceRef* ref = lookup(scope, true, name);
  if (!ref) return nullptr;
  if (ref->direct) {
    // Loading is a pure function of the dictionary, so a dictionary seen before gives the same
    // font; remembering it keeps a page that switches fonts endlessly from reloading programs.
    for (const auto& [handle, font] : ctx.direct_fonts)
      if (handle.isSameObjectAs(ref->handle)) return font;
    if (ctx.direct_fonts.size() < limits::kMaxDirectFontCache) {
      auto font = load_text_font(ref->handle);
      ctx.direct_fonts.emplace_back(ref->handle, font);
      return font;
    }
    // Once the list is full, a direct font missing from it is loaded on each use, and the number
    // of such loads is bounded.
    if (ctx.uncached_direct_loads >= limits::kMaxDirectFontLoads) {
      ctx.out.truncated = true;
      return nullptr;
    }
    ++ctx.uncached_direct_loads;
    return load_text_font(ref->handle);
  }
  const std::pair<int, int> id = {ref->ref.getObj(), ref->ref.getGen()};
  auto it = ctx.cache.find(id);
  if (it != ctx.cache.end()) return it->second;
  auto font = load_text_font(ref->handle);
  ctx.cache.emplace(id, font);
  return font;
}

// Sets the font and size a graphics state names. Nothing changes when the name is unknown or /Font
// is not an array of a dictionary and a number.
void font_from_ext_gstate(TextExtraction& ctx, const ScopeLink& scope, const std::string& name, TextGState* gs) {
  const pdfm::ResourceRef* entry = nullptr;
  for (const ScopeLink* s = &scope; s && !entry; s = s->parent) {
    auto it = s->maps.extgstate.find(name);
    if (it != s->maps.extgstate.end()) entry = &it->second;
  }
  if (!entry) return;
  try {
    // /Font [font size]: the font as Tf would set it.
    QPDFObjectHandle dict = entry->handle;
    QPDFObjectHandle f = dict.isDictionary() ? dict.getKey("/Font") : QPDFObjectHandle::newNull();
    if (!f.isArray() || f.getArrayNItems() != 2 || !f.getArrayItem(1).isNumber()) return;
    QPDFObjectHandle font = f.getArrayItem(0);
    if (!font.isDictionary()) return;
    gs->font_size = f.getArrayItem(1).getNumericValue();
    // Under the name a font resource gives it, when one does; else by the object alone.
    for (const ScopeLink* s = &scope; s; s = s->parent)
      for (const auto& [font_name, ref] : s->maps.font)
        if (QPDFObjectHandle(ref.handle).isSameObjectAs(font)) {
          gs->font_name = font_name;
          gs->font = font_for_ref(ctx, scope, font_name);
          if (!gs->font) ++ctx.out.font_failures;
          return;
        }
    gs->font_name.clear();
    const std::pair<int, int> id = {font.getObjectID(), font.getGeneration()};
    if (id.first == 0) {
      gs->font = nullptr;  // a direct font dictionary inside a graphics state: not loaded
      ++ctx.out.font_failures;
      return;
    }
    auto it = ctx.cache.find(id);
    // The same cache as Tf uses, so an indirect font reached both ways is loaded once.
    gs->font = it != ctx.cache.end() ? it->second : ctx.cache.emplace(id, load_text_font(font)).first->second;
    if (!gs->font) ++ctx.out.font_failures;
  } catch (const std::exception&) {
    // A graphics state that cannot be read leaves the font as it was.
  }
}

void walk_content(TextExtraction& ctx, const std::vector<pdfc::Op>& ops, const ScopeLink& scope,
                  const TextGState& start, bool in_form, int depth) {
  Walk w(ctx, scope, start, in_form, depth);
  w.run(ops);
}

namespace {

// Beyond these, what a run of extractions shares starts again empty: a document of many fonts or
// forms of its own per page would otherwise keep every one.
constexpr std::size_t kMaxSharedFonts = 128;
constexpr std::size_t kMaxSharedForms = 32;
constexpr std::size_t kMaxSharedFormOps = 50000;

bool form_content_shareable(const std::map<std::pair<int, int>, std::shared_ptr<const FormTextOps>>& forms) {
  if (forms.size() > kMaxSharedForms) return false;
  std::size_t ops = 0;
  for (const auto& [id, list] : forms)
    if (list) ops += list->ops.size();
  return ops <= kMaxSharedFormOps;
}

}  // namespace

PageText extract_page_text(pdfm::Doc& doc, int page, const pdfc::Segmentation* segmentation,
                           const std::function<bool()>& safe_point,
                           const std::function<bool(const std::function<void()>&)>& let_go,
                           SharedTextReads* shared) {
  TextExtraction ctx;
  ctx.safe_point = safe_point;
  ctx.let_go = let_go;
  if (shared) {
    // shared is left empty while the extraction runs, so one SharedTextReads must not serve two at
    // the same time.
    ctx.cache.swap(shared->fonts);
    ctx.form_content.swap(shared->forms);
  }
  // Returns the caches on every way out, early returns included. It is declared after ctx and so
  // destroyed before it. A cache over its limit is not swapped back, which leaves that part of
  // shared empty for the next page.
  struct GiveBack {
    TextExtraction& ctx;
    SharedTextReads* shared;
    ~GiveBack() {
      if (!shared) return;
      if (ctx.cache.size() <= kMaxSharedFonts) ctx.cache.swap(shared->fonts);
      if (form_content_shareable(ctx.form_content)) ctx.form_content.swap(shared->forms);
    }
  } give_back{ctx, shared};
  try {
    if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return PageText();
    if (!doc.parse_page(page, nullptr)) return PageText();
    const pdfm::PageRec& rec = doc.page(page);
    const std::vector<pdfc::Op>& ops = rec.content->ops;
    if (segmentation) {
      ctx.segments = &segmentation->segments;
      for (const pdfc::Segment& s : segmentation->segments) {
        if (s.kind != pdfc::SegmentKind::Text) continue;
        const int end = std::min<std::int64_t>(s.end_op, static_cast<std::int64_t>(ops.size()));
        for (int i = std::max(0, s.first_op); i < end; ++i)
          if (ops[i].code == OpCode::BT) ctx.bt_keys.emplace(i, s.oid);  // the first segment wins
      }
    }
    ScopeLink root;
    // Copied: the record's own maps are not built for it (a find over every page would leave
    // every page's maps behind); and in a walk over every page they are read through the walk
    // reader, so that the document's QPDF keeps none of the pages' resources and fonts either.
    pdfi::ResScope unkept;
    root.maps = pdfm::walk_resources(doc, rec, unkept) ? unkept : rec.resources_unkept(unkept);
    walk_content(ctx, ops, root, TextGState(), false, 0);
  } catch (...) {
    // What was gathered before the damage stays.
  }
  return std::move(ctx.out);
}

}  // namespace pdft
