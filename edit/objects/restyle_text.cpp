/*
 * Gives a byte span inside one text object's show operators a new size, fill colour or font by
 * replacing the operators that hold it. restyle_text validates the span, gathers its extracted
 * runs, works out the Tf size first and the font second (the new widths depend on that size), then
 * writes head, new style, span, old style, pen correction and tail as one text and hands the
 * parsed result to verify_and_commit. Because a single restore follows the span, its runs must
 * agree in whatever state is being changed. The two overlap tests estimate from glyph positions
 * whether wider text would hit its neighbours, and embed_family_once supplies the font, reusing
 * one already embedded in the document where it can.
 */
#include "edit/objects/restyle_text.h"

#include <cmath>
#include <limits>
#include <map>

#include "edit/objects/authoring.h"
#include "edit/objects/colour_ops.h"
#include "edit/objects/paint_edit.h"
#include "edit/objects/text_replace.h"
#include "edit/objects/text_support.h"
#include "edit/objects/verify.h"
#include "pdf/model/format_number.h"

namespace pdfw {
namespace {

using pdfc::OpCode;

bool is_show(OpCode c) { return c == OpCode::Tj || c == OpCode::TJ || c == OpCode::quote || c == OpCode::dquote; }
bool is_fill_colour(OpCode c) {
  return c == OpCode::cs || c == OpCode::sc || c == OpCode::scn || c == OpCode::g || c == OpCode::rg || c == OpCode::k;
}
bool moves_line(OpCode c) { return c == OpCode::Td || c == OpCode::TD || c == OpCode::Tm || c == OpCode::T_star; }

bool blank(const pdft::Glyph& g) { return g.text.empty() || g.text == " "; }

// Half-open: a glyph at start is in the span, a glyph at end is not. Positions compare by
// operator, element and byte.
bool inside(const SpanPos& p, const SpanPos& start, const SpanPos& end) { return !(p < start) && p < end; }

// The string operand of element `elem` of a Tj or TJ; null when there is none.
const pdfc::Operand* string_element(const pdfc::Op& op, int32_t elem) {
  // The string, or the array of a TJ, is read from the last operand. A TJ element that is a number
  // gives null, so a span cannot start or end on a spacing adjustment.
  if (op.operands.empty()) return nullptr;
  const pdfc::Operand& last = op.operands.back();
  const pdfc::Operand* s = nullptr;
  if (op.code == OpCode::Tj && elem == 0)
    s = &last;
  else if (op.code == OpCode::TJ && last.kind == pdfc::OperandKind::Array && elem >= 0 &&
           static_cast<size_t>(elem) < last.children.size())
    s = &last.children[static_cast<size_t>(elem)];
  return s && s->kind == pdfc::OperandKind::String ? s : nullptr;
}

std::string tj_line(const std::string& bytes) { return literal(bytes) + " Tj\n"; }

// The device colour operator of a run's fill; false when it is not a plain device colour.
bool device_fill_text(const pdfc::Paint& fill, std::string* out) {
  if (!fill.cs_name.empty() || !fill.pattern.empty()) return false;
  return paint_operator_text(fill, true, *out);
}

// Whether the minted font text names `base` as its /BaseFont.
bool names_base_font(const std::string& text, const std::string& base) {
  const std::string key = "/BaseFont /" + base;
  // A hit counts only when the name ends there: searching for Foo passes over /BaseFont /FooBold
  // and goes on to the next occurrence.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const size_t after = at + key.size();
    if (after >= text.size() || !is_regular_char(static_cast<unsigned char>(text[after]))) return true;
  }
  return false;
}

}  // namespace

// Measures the span's extent on its baseline, stretches it by factor from its left edge, and looks
// for a later non-blank glyph in the newly covered stretch. With left 100, right 150 and factor
// 1.2 the reach is 159.5, so a glyph starting at 155 collides and one at 165 does not.
bool would_overlap_following(const pdft::PageText& text, const std::vector<const pdft::Run*>& span_runs,
                             const SpanPos& start, const SpanPos& end, double factor) {
  if (span_runs.empty()) return false;
  bool any = false;
  double base = 0, left = std::numeric_limits<double>::infinity(), right = -left;
  for (const pdft::Run* r : span_runs) {
    if (!r) continue;
    // Rotated runs, and below a span lying on more than one baseline, give no estimate: the answer
    // is false and the caller goes on.
    if (!run_is_horizontal(*r)) return false;
    const double scale = run_scale(*r);
    for (const pdft::Glyph& g : r->glyphs) {
      if (!inside(pos_of(*r, g), start, end)) continue;
      if (!any) {
        base = g.y;
        any = true;
      } else if (std::fabs(g.y - base) > 0.5) {
        return false;
      }
      left = std::min(left, g.x);
      right = std::max(right, g.x + scale * g.advance);
    }
  }
  if (!any) return false;
  const double reach = (right - left) * factor + left - 0.5;
  for (const pdft::RunGroup& group : text.groups) {
    if (group.in_form) continue;
    for (const pdft::Run& r : group.runs) {
      if (!run_is_horizontal(r)) continue;
      for (const pdft::Glyph& g : r.glyphs) {
        // Only glyphs at or past the span's end in operator order count, so the span's own glyphs
        // never collide with themselves. Half a unit of baseline difference still counts as the
        // same line.
        if (blank(g) || std::fabs(g.y - base) > 0.5 || pos_of(r, g) < end) continue;
        if (g.x >= right - 0.5 && g.x < reach) return true;
      }
    }
  }
  return false;
}

// Compares neighbouring runs of the span with each other, where would_overlap_following looks at
// text after it. A run placed by its own positioning operator keeps its start while the run before
// it grows. With runs at 100 to 140 and at 145 and factor 1.2, the first now ends at 148, past
// 145.5, so they collide.
bool justified_runs_would_collide(const pdfc::ContentList& list, const std::vector<const pdft::Run*>& span_runs,
                                  double factor) {
  // Written as a negated comparison so that a NaN factor also returns false. A single run has no
  // neighbour to meet.
  if (!(factor > 1.000000001) || span_runs.size() < 2) return false;
  bool have_prev = false;
  int32_t prev_op = -1;
  double prev_base = 0, prev_ink_end = 0, prev_right = 0;
  for (const pdft::Run* r : span_runs) {
    if (!r || !run_is_horizontal(*r) || r->glyphs.empty()) {
      // A missing, non-horizontal or empty run breaks the chain, so the next run is not compared
      // with anything before it.
      have_prev = false;
      continue;
    }
    const double scale = run_scale(*r);
    const double own = r->glyphs.front().x, base = r->glyphs.front().y;
    double ink_start = std::numeric_limits<double>::infinity(), ink_end = -ink_start, right = -ink_start;
    for (const pdft::Glyph& g : r->glyphs) {
      const double edge = g.x + scale * g.advance;
      right = std::max(right, edge);
      if (blank(g)) continue;
      ink_start = std::min(ink_start, g.x);
      ink_end = std::max(ink_end, edge);
    }
    // A run of blanks leaves both ink bounds infinite and so has no ink; its scaled advance then
    // stands in as the ink end for the next comparison.
    const bool has_ink = ink_end >= ink_start;
    double start = own;
    if (have_prev && std::fabs(base - prev_base) <= 0.5) {
      // The runs count as separately placed when a line-moving operator lies between them, or when
      // this run's operator does not come after the previous one's.
      bool separate = r->op_index <= prev_op;
      for (int32_t i = prev_op + 1; !separate && i < r->op_index && static_cast<size_t>(i) < list.ops.size(); ++i)
        separate = moves_line(list.ops[static_cast<size_t>(i)].code);
      if (separate) {
        if (has_ink && prev_ink_end > (ink_start - own) * factor + own + 0.5) return true;
      } else {
        // With no move in between, the pen simply carries on, so this run starts where the scaled
        // previous run ends and the two cannot collide.
        start = prev_right;
      }
    }
    prev_right = (right - own) * factor + start;
    prev_ink_end = has_ink ? (ink_end - own) * factor + start : prev_right;
    prev_op = r->op_index;
    prev_base = base;
    have_prev = true;
  }
  return false;
}

// Looks through the fonts added to any page for a living minted object with the same /BaseFont
// before embedding the face again. out->name is the resource name written before Tf, while
// face.name is the name compared with /BaseFont.
bool embed_family_once(pdfm::Doc& doc, int page, const Prepared& prep, const std::string& family, EmbeddedFace* out,
                       std::vector<pdfm::JournalEntry>* entries, WbResult* refusal) {
  EmbeddedFace face;
  int32_t reason = 0;
  std::string why;
  // When the face does not load, reason and why go unused here and embed_system_face below decides
  // the outcome.
  if (load_system_face(family, &face, &reason, &why)) {
    for (size_t p = 0; p < doc.model.pages.size(); ++p) {
      const pdfm::PageRec& rec = doc.model.pages[p];
      for (const pdfm::AddedResource& added : rec.added_resources) {
        if (added.category != pdfm::kResFont || added.minted_index < 0 ||
            static_cast<size_t>(added.minted_index) >= doc.model.minted.size())
          continue;
        const pdfm::MintedObject& m = doc.model.minted[static_cast<size_t>(added.minted_index)];
        if (!m.alive || !names_base_font(m.text, face.name)) continue;
        // The font must still be bound under that name in the page's current resources; an
        // added_resources record alone is not enough.
        auto bound = rec.resources().font.find(added.name);
        if (bound == rec.resources().font.end()) continue;
        // On the page being edited the existing name is used and no journal entry arises. From
        // another page, the same font object gets a free name here, which takes one resource entry
        // but no second font object.
        if (static_cast<int>(p) == page) {
          out->name = added.name;
        } else {
          out->name = free_resource_name(page_resource_map(*prep.page, pdfm::kResFont), kFontNamePrefix);
          entries->push_back(
              resource_entry(*prep.page, page, pdfm::kResFont, out->name, bound->second, added.minted_index));
        }
        out->info = std::move(face.info);
        return true;
      }
    }
  }
  return embed_system_face(doc, page, prep, family, out, entries, refusal);
}

WbResult restyle_text(pdfm::Doc& doc, int page, const std::string& oid, const TextRestyle& req) {
  if (!req.set_size && !req.set_color && !req.set_font)
    return WbResult::refused(Refusal::text_range_invalid, "restyle names nothing to set");
  Prepared prep;
  WbResult result;
  if (!locate_object(doc, page, oid, prep, result)) return result;
  const int32_t k = prep.target;
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(k)];
  if (seg.kind != pdfc::SegmentKind::Text)
    return WbResult::refused(Refusal::not_text,
                             std::string(pdfc::segment_kind_name(seg.kind)) + " is not a Text object");
  const pdfc::ContentList& list = prep.page->content;
  // A negative op_last means the span stays within op_first. The text object's range is half-open,
  // so last may be at most end_op - 1.
  const int32_t first = req.op_first, last = req.op_last < 0 ? req.op_first : req.op_last;
  if (first < seg.first_op || last >= seg.end_op || last < first)
    return WbResult::refused(Refusal::text_range_invalid, "the span's show ops are not inside the Text object's range");
  const pdfc::Op& first_op = list.ops[static_cast<size_t>(first)];
  const pdfc::Op& last_op = list.ops[static_cast<size_t>(last)];
  for (const pdfc::Op* op : {&first_op, &last_op}) {
    if (op->code == OpCode::quote || op->code == OpCode::dquote)
      return WbResult::refused(
          Refusal::text_unsupported,
          "'/\" show ops cannot be split (they reposition the line) — the span must start and end on a "
          "Tj/TJ");
    if (op->code != OpCode::Tj && op->code != OpCode::TJ)
      return WbResult::refused(Refusal::text_range_invalid, "the span's boundary op is not a Tj/TJ op");
  }
  // A size change also writes a Tf, so both size and font changes need the span to hold a single
  // font state.
  const bool sets_tf = req.set_size || req.set_font;
  // Looks only at operators strictly between the two ends, which are already known to be Tj or TJ.
  // An operator here that sets the same state again would cancel the new style partway through the
  // span.
  for (int32_t i = first + 1; i < last; ++i) {
    const pdfc::Op& op = list.ops[static_cast<size_t>(i)];
    if (op.code == OpCode::q || op.code == OpCode::Q)
      return WbResult::refused(Refusal::text_unsupported,
                               "q/Q inside the span would restore state past the restyle bracket");
    // gs is refused along with Tf because an ExtGState can set the font as well.
    if (sets_tf && (op.code == OpCode::Tf || op.code == OpCode::gs))
      return WbResult::refused(Refusal::text_unsupported,
                               "the selection crosses a font change (interior Tf/gs) — restyle each run separately");
    // Stricter than the other changes: the pen is corrected once, after the span, by the total
    // width difference, which holds only if the glyphs follow one another without a move or a
    // spacing change.
    if (req.set_font && op.code != OpCode::Tj && op.code != OpCode::TJ)
      return WbResult::refused(
          Refusal::text_unsupported,
          "the selection crosses an op that moves the pen — change the font of one line segment at a time");
    if (req.set_color && is_fill_colour(op.code))
      return WbResult::refused(Refusal::text_unsupported,
                               "the selection crosses a fill-colour change — recolour each run separately");
    if (op.code == OpCode::Tr && !op.operands.empty() && op.operands.back().kind == pdfc::OperandKind::Number &&
        op.operands.back().number >= 4)
      return WbResult::refused(Refusal::text_unsupported,
                               "render mode 4-7 inside the span (text arms a clip later content inherits)");
  }

  // The span's runs, from the page's own text.
  const pdft::PageText text = pdft::extract_page_text(doc, page, &prep.segs);
  const pdft::RunGroup* group = nullptr;
  // Takes the first group outside a form that has a run drawn by the span's first operator. Form
  // text is passed over because op_index is compared with the page's own operators.
  for (const pdft::RunGroup& g : text.groups) {
    if (g.in_form || group) continue;
    for (const pdft::Run& r : g.runs)
      if (r.op_index == first) group = &g;
  }
  if (!group)
    return WbResult::refused(Refusal::text_range_invalid, "show op yielded no extracted run (undecoded text)");
  std::vector<const pdft::Run*> runs;
  // Each show operator in the span needs an extracted run; one without would be rewritten without
  // its font, size and colour having been checked. The runs come out in operator order, so the
  // front one belongs to first.
  for (int32_t i = first; i <= last; ++i) {
    if (!is_show(list.ops[static_cast<size_t>(i)].code)) continue;
    const pdft::Run* run = nullptr;
    for (const pdft::Run& r : group->runs)
      if (!run && r.op_index == i) run = &r;
    if (!run)
      return WbResult::refused(Refusal::text_range_invalid,
                               "a show op of the span yielded no extracted run (undecoded text)");
    runs.push_back(run);
  }
  // The reference run: its font, size and fill are what the restore after the span writes, which
  // is why the other runs are compared with it.
  const pdft::Run& ref = *runs.front();
  if (ref.font_name.empty())
    return WbResult::refused(
        Refusal::text_unsupported,
        "no font resource resolved at the show op — the Tf state cannot be restored after the span");
  for (const pdft::Run* r : runs) {
    if (r->render_mode >= 4)
      return WbResult::refused(Refusal::text_unsupported, "render mode 4-7 (text arms a clip later content inherits)");
    if (sets_tf && (r->font_name != ref.font_name || std::fabs(r->font_size - ref.font_size) > 1e-6))
      return WbResult::refused(Refusal::text_unsupported,
                               "the selection spans two font states — one Tf spelling cannot be true for both");
    if (req.set_color && !(r->fill == ref.fill))
      return WbResult::refused(Refusal::unsupported_paint,
                               "the selection spans two fill colours — one restore cannot be true for both");
  }

  // A negative elem_last means the element where the span starts. Elements are ordered against
  // each other only within one operator; across two operators any pair is acceptable.
  const int32_t elem_last = req.elem_last < 0 ? req.elem_first : req.elem_last;
  if (first == last && elem_last < req.elem_first)
    return WbResult::refused(Refusal::text_range_invalid, "the span's end element precedes its start element");
  const pdfc::Operand* first_str = string_element(first_op, req.elem_first);
  if (!first_str)
    return WbResult::refused(Refusal::text_range_invalid, "the span's first show op has no such string element");
  const pdfc::Operand* last_str = string_element(last_op, elem_last);
  if (!last_str)
    return WbResult::refused(Refusal::text_range_invalid, "the span's last show op has no such string element");
  const int32_t first_len = static_cast<int32_t>(first_str->value.size());
  const int32_t last_len = static_cast<int32_t>(last_str->value.size());
  const bool one_string = first == last && req.elem_first == elem_last;
  // byte_first is inclusive and byte_end exclusive: in a five-byte string, 1 and 3 select two
  // bytes. Their order matters only within one string; otherwise they index different strings.
  if (req.byte_first < 0 || req.byte_first >= first_len || req.byte_end < 1 || req.byte_end > last_len ||
      (one_string && req.byte_first >= req.byte_end))
    return WbResult::refused(Refusal::text_range_invalid,
                             "restyle span must be a non-empty byte range inside the addressed strings");
  const SpanPos start{first, req.elem_first, req.byte_first}, end{last, elem_last, req.byte_end};

  // Size.
  double tf = ref.font_size;
  if (req.set_size) {
    if (!std::isfinite(req.size) || req.size <= 0)
      return WbResult::refused(Refusal::bad_geometry, "text size must be finite and > 0");
    if (!ref.has_matrix)
      return WbResult::refused(Refusal::text_unsupported,
                               "the run's text→page matrix is unknown — the effective size cannot be authored");
    // The requested size is the size on the page, so the matrix scale is divided out. A matrix
    // with a 0 and b 2 has scale 2, and a requested 24 becomes Tf 12.
    const double scale = std::hypot(ref.matrix.a, ref.matrix.b);
    if (!std::isfinite(scale) || scale <= 1e-9)
      return WbResult::refused(Refusal::singular_matrix,
                               "degenerate run matrix — the effective size has no Tf spelling");
    for (const pdft::Run* r : runs) {
      if (!r->has_matrix)
        return WbResult::refused(Refusal::text_unsupported,
                                 "a run of the span has no text→page matrix — the effective size cannot be authored");
      const double s = std::hypot(r->matrix.a, r->matrix.b);
      if (!std::isfinite(s) || std::fabs(s - scale) > std::max(scale, 1.0) * 1e-6)
        return WbResult::refused(
            Refusal::text_unsupported,
            "the selection spans runs at different scales — one Tf value cannot be true for all of them");
    }
    tf = req.size / scale;
    if (!std::isfinite(tf) || tf <= 0)
      return WbResult::refused(Refusal::bad_geometry, "authored Tf size is degenerate");
    // An old size of 0 gives no ratio, so growth is taken as 1 and the overlap tests are skipped,
    // as they are when the text shrinks.
    const double growth = ref.font_size != 0 ? tf / ref.font_size : 1;
    if (growth > 1.000000001) {
      if (justified_runs_would_collide(list, runs, growth))
        return WbResult::refused(
            Refusal::text_would_overlap,
            "a bigger size here would make the words of the selection print over each other — this line is "
            "justified to the margin with fixed spacing, and a baked page has no paragraph model to re-flow "
            "it; make the text smaller, or change the size a word at a time");
      if (would_overlap_following(text, runs, start, end, growth))
        return WbResult::refused(
            Refusal::text_would_overlap,
            "a bigger size here would print over the text after it on the same line, and a baked page has "
            "no paragraph model to re-wrap — put the size change at the end of a line, or make the text "
            "smaller");
    }
  }

  // Font.
  std::vector<pdfm::JournalEntry> entries;
  EmbeddedFace face;
  RestyleContext ctx;
  std::string pen;
  if (req.set_font) {
    if (req.font.empty()) return WbResult::refused(Refusal::face_unavailable, "no font was named for the selection");
    if (!embed_family_once(doc, page, prep, req.font, &face, &entries, &result)) return result;
    ctx.reencode = true;
    // Both widths are summed in the units of a glyph's advance, before the run's scale. tf already
    // includes a size change made in the same request.
    const double tz = ref.horizontal_scale;
    double new_width = 0, old_width = 0;
    bool visited = false;
    for (const pdft::Run* r : runs) {
      for (const pdft::Glyph& g : r->glyphs) {
        if (!inside(pos_of(*r, g), start, end)) continue;
        visited = true;
        std::vector<int32_t> cps;
        // Each glyph must read back as exactly one character. A ligature glyph whose text is the
        // two letters fi gives two code points and is refused.
        if (g.text.empty() || !utf8_code_points(g.text, &cps) || cps.size() != 1)
          return WbResult::refused(
              Refusal::face_unavailable,
              "one of the selected characters cannot be read back from the page (the file does not say "
              "which letter it is), so it cannot be re-set in another font");
        const int32_t code = winansi_code(cps[0]);
        if (code < 0)
          return WbResult::refused(
              Refusal::face_unavailable,
              "the selection contains '" + g.text +
                  "', which the Western (WinAnsi) encoding of an embedded font cannot hold, so the words "
                  "cannot be re-set in another font");
        if (!face.info.has_glyph(code))
          return WbResult::refused(Refusal::face_unavailable, "'" + req.font + "' has no glyph for '" + g.text + "'");
        // Collects the new codes by operator and element in glyph order; the rewriting calls
        // further down receive ctx and with it these bytes.
        ctx.bytes[{r->op_index, static_cast<int32_t>(g.element)}].push_back(static_cast<char>(code));
        const int32_t at = code - face.info.first_char;
        const double w =
            at >= 0 && static_cast<size_t>(at) < face.info.widths.size() ? face.info.widths[static_cast<size_t>(at)] : 0;
        // The PDF advance: width per thousand times size, plus character spacing, plus word
        // spacing on code 32, all times horizontal scaling. Width 500 at size 12 with spacing 0.1
        // and scaling 100 gives 6.1. A code outside the widths table counts as width 0.
        new_width += (w / 1000 * tf + ref.char_spacing + (code == 32 ? ref.word_spacing : 0)) * tz / 100;
        old_width += g.advance;
      }
    }
    if (!visited)
      return WbResult::refused(Refusal::text_range_invalid, "the selection carries no readable glyph to re-set");
    // Tested only when the new font is wider, and the check on old_width also keeps the ratio from
    // dividing by nearly zero.
    if (old_width > 1e-9 && new_width - old_width > 1e-9 &&
        would_overlap_following(text, runs, start, end, new_width / old_width))
      return WbResult::refused(
          Refusal::text_would_overlap,
          "this font sets the selected words WIDER, and here they would print over the text after them on "
          "the same line — a baked PDF page has no paragraph model to re-wrap. Try a narrower face, a "
          "smaller size, or change the font of text that has room to its right");
    // A TJ number moves the pen back by n thousandths of the font size, and it is written after
    // the old Tf is restored, so the old size is the unit. With widths 66 new and 60 old at size
    // 12 and scaling 100, n is 500 and the pen goes back 6. Corrections under half a thousandth
    // are dropped.
    const double unit = tz / 100 * ref.font_size;
    if (std::fabs(unit) > 1e-9) {
      const double n = (new_width - old_width) * 1000 / unit;
      if (std::isfinite(n) && std::fabs(n) >= 0.5) pen = "[ " + pdfc::format_number(n) + " ] TJ\n";
    }
  }

  // The bracket: what sets the new style before the span and restores the first run's after it.
  std::string set_text, restore_text;
  // A size change keeps the run's font name and a font change alone keeps its size, because tf
  // started as ref.font_size.
  if (sets_tf) {
    set_text = (req.set_font ? face.name : ref.font_name) + " " + pdfc::format_number(tf) + " Tf\n";
    restore_text = ref.font_name + " " + pdfc::format_number(ref.font_size) + " Tf\n";
  }
  if (req.set_color) {
    const colr::SpecFamily f = req.color.family;
    if (f != colr::SpecFamily::Gray && f != colr::SpecFamily::Rgb && f != colr::SpecFamily::Cmyk)
      return WbResult::refused(Refusal::unsupported_paint, "text colour must be a gray, RGB or CMYK device colour");
    const size_t want = f == colr::SpecFamily::Gray ? 1 : f == colr::SpecFamily::Rgb ? 3 : 4;
    bool finite = req.color.comps.size() == want;
    for (double v : req.color.comps) finite = finite && std::isfinite(v);
    if (!finite)
      return WbResult::refused(Refusal::unsupported_paint, "colour component list does not match the device space");
    // Checked before any colour operator is written: the span may only be recoloured when the old
    // fill can be spelled again after it.
    if (!ref.fill.cs_name.empty() || !ref.fill.pattern.empty())
      return WbResult::refused(
          Refusal::unsupported_paint,
          "the run's own fill is set through a colour-space resource, which cannot be restored after the "
          "span");
    std::string restore_colour;
    if (!device_fill_text(ref.fill, &restore_colour))
      return WbResult::refused(
          Refusal::unsupported_paint,
          "the run's own fill is not a plain device colour — it cannot be restored after the span");
    set_text += colour_operator_text(req.color, PageColourSpace{}, true);
    restore_text += restore_colour;
  }

  // The replacement of operators first .. last.
  std::string out;
  // Writes the gathered elements as one TJ and clears them for the next part. With nothing
  // gathered it writes nothing, so a span at the very start of an array leaves no empty TJ before
  // it.
  auto tj_of = [&](std::vector<std::string>& pieces) {
    if (!pieces.empty()) append_line(out, write_tj(pieces));
    pieces.clear();
  };
  std::vector<std::string> pieces;
  const std::string& first_bytes = first_str->value;
  const std::string& last_bytes = last_str->value;
  // 1. Head of the first operator.
  if (first_op.code == OpCode::TJ) {
    // Elements before the span are copied as written, numbers included. For [ (Ab) -50 (cd) ] with
    // element 2 and byte 1, the head is (Ab), -50 and (c), still in the old style.
    const auto& items = first_op.operands.back().children;
    for (int32_t j = 0; j < req.elem_first; ++j) pieces.push_back(items[static_cast<size_t>(j)].text);
    if (req.byte_first > 0) pieces.push_back(literal(first_bytes.substr(0, static_cast<size_t>(req.byte_first))));
    tj_of(pieces);
  } else if (req.byte_first > 0) {
    append_line(out, tj_line(first_bytes.substr(0, static_cast<size_t>(req.byte_first))));
  }
  // 2. The new style.
  append_line(out, set_text);
  // 3. The span.
  const std::string head_part = first_bytes.substr(static_cast<size_t>(req.byte_first));
  if (one_string) {
    // A span within one string becomes a plain Tj even when it came from a TJ array, since no
    // adjustment falls inside it.
    const std::string part = first_bytes.substr(static_cast<size_t>(req.byte_first),
                                                static_cast<size_t>(req.byte_end - req.byte_first));
    append_line(out, tj_line(mapped_element_bytes(ctx, first, req.elem_first, part)));
  } else if (first == last) {
    // The span crosses elements of one array: the two end strings are cut at the byte offsets, and
    // what lies between them goes through rewrite_tj_element, adjustments included.
    const auto& items = first_op.operands.back().children;
    pieces.push_back(literal(mapped_element_bytes(ctx, first, req.elem_first, head_part)));
    for (int32_t j = req.elem_first + 1; j < elem_last; ++j)
      pieces.push_back(rewrite_tj_element(ctx, first, j, items[static_cast<size_t>(j)]));
    pieces.push_back(literal(mapped_element_bytes(ctx, first, elem_last,
                                                  last_bytes.substr(0, static_cast<size_t>(req.byte_end)))));
    tj_of(pieces);
  } else {
    // Across operators, the span takes the rest of the first one, the operators in between whole,
    // and the start of the last one up to byte_end.
    if (first_op.code == OpCode::TJ) {
      const auto& items = first_op.operands.back().children;
      pieces.push_back(literal(mapped_element_bytes(ctx, first, req.elem_first, head_part)));
      for (size_t j = static_cast<size_t>(req.elem_first) + 1; j < items.size(); ++j)
        pieces.push_back(rewrite_tj_element(ctx, first, static_cast<int32_t>(j), items[j]));
      tj_of(pieces);
    } else {
      append_line(out, tj_line(mapped_element_bytes(ctx, first, 0, head_part)));
    }
    for (int32_t i = first + 1; i < last; ++i)
      append_line(out, rewrite_show_op(ctx, i, list.ops[static_cast<size_t>(i)]));
    const std::string tail_part = last_bytes.substr(0, static_cast<size_t>(req.byte_end));
    if (last_op.code == OpCode::TJ) {
      const auto& items = last_op.operands.back().children;
      for (int32_t j = 0; j < elem_last; ++j)
        pieces.push_back(rewrite_tj_element(ctx, last, j, items[static_cast<size_t>(j)]));
      pieces.push_back(literal(mapped_element_bytes(ctx, last, elem_last, tail_part)));
      tj_of(pieces);
    } else {
      append_line(out, tj_line(mapped_element_bytes(ctx, last, 0, tail_part)));
    }
  }
  // 4, 5. The old style again, and the pen put back where the old font would have left it.
  append_line(out, restore_text);
  append_line(out, pen);
  // 6. Tail of the last operator.
  if (last_op.code == OpCode::TJ) {
    // What follows the span in the last operator is copied as written. It must come after the
    // restore and the pen correction to be drawn in the old style at the right place.
    const auto& items = last_op.operands.back().children;
    if (req.byte_end < last_len) pieces.push_back(literal(last_bytes.substr(static_cast<size_t>(req.byte_end))));
    for (size_t j = static_cast<size_t>(elem_last) + 1; j < items.size(); ++j) pieces.push_back(items[j].text);
    tj_of(pieces);
  } else if (req.byte_end < last_len) {
    append_line(out, tj_line(last_bytes.substr(static_cast<size_t>(req.byte_end))));
  }

  // Can be tested only now, because the mapping calls that take ctx have just run while the text
  // was put together.
  if (ctx.reencode && ctx.emptied)
    return WbResult::refused(
        Refusal::verify_failed,
        "part of the selection could not be re-spelled in the new font — the step was abandoned rather than "
        "drop the text");
  std::vector<pdfc::Op> ops;
  // A restyle holds at least one style operator and one show operator, so fewer than two parsed
  // operators means the text was not read as intended. first - 1 is the operator that the new text
  // will follow.
  if (!parse_authored_after(out, list, first - 1, &ops) || ops.size() < 2)
    return WbResult::refused(Refusal::verify_failed, "authored restyle did not parse");
  const std::string label = req.set_font                     ? "Set Text Font"
                            : req.set_size && req.set_color ? "Set Text Style"
                            : req.set_size                   ? "Set Text Size"
                                                             : "Set Text Color";
  // Replaces operators first up to but not including last + 1. The verifier is given seg.state,
  // the state after the object's last operator, which the restore has to leave as it was.
  WbResult r = verify_and_commit(
      doc, page, prep, first, last + 1, std::move(ops), label,
      verify_text_rewrite(selectable_ordinal(prep.segs.segments, k), list, prep.segs, seg.state,
                          "restyle would change the target's resolved state"),
      k, entries.empty() ? nullptr : &entries);
  if (r.ok && req.set_font) {
    r.font_name = face.name;
    // A font already bound on this page needs no entry, so minted is false and nothing is
    // announced. Otherwise the step announced is the one just before the journal's cursor.
    r.minted = !entries.empty();
    if (r.minted) announce_minted_fonts(doc, doc.journal().steps[static_cast<size_t>(doc.journal().cursor) - 1]);
  }
  return r;
}

}  // namespace pdfw
