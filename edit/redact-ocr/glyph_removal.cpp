/*
 * Text redaction runs in two passes here. The first compares every glyph's box with the redaction
 * boxes and files each affected show operator, with its glyph edits, in a table keyed by operator
 * index; the second turns one such operator and its edits into a TJ without the marked glyphs. The
 * edits carry byte offsets and advances from the first pass, so the operator given to the second
 * must be the one the text was extracted from. Table entries point into the page text, which has
 * to outlive them. After a refusal the table may already hold entries of earlier runs.
 */
#include "edit/redact-ocr/glyph_removal.h"

#include <algorithm>
#include <cmath>

#include "pdf/model/format_number.h"
#include "pdf/model/pdf_string.h"
#include "pdf/text/text_font.h"

namespace pdfm {
namespace {

using pdfc::OpCode;

// Whether the advance of a glyph of the run is known as the viewer will draw it: composite
// fonts always state one; a simple font through /Widths or the standard metrics of a base-14
// font it does not embed.
bool advance_is_stated(const pdft::TextFont& font, uint32_t code) {
  if (font.kind == pdft::TextFont::Composite) return true;
  // The bound on the code has to come before the lookup below, where a negative entry means that
  // no width is stated.
  if (code >= 256 || !(font.has_widths || font.standard_metrics)) return false;
  return font.widths[code] >= 0;
}

// The text a TJ body grows by, and the advance of removed glyphs waiting to be written as one
// adjustment before the next kept element.
struct TjBody {
  std::string text;
  // In text space, summed over neighbouring removed glyphs and carried across string elements
  // until something kept follows.
  double pending = 0;
  // Text-space distance that 1000 units of a TJ number cover; callers must make it nonzero and
  // finite before anything is flushed.
  double scale = 1;

  // TJ numbers are subtracted from the position, hence the minus sign: with scale 12, a removed
  // advance of 6 becomes -1000 * 6 / 12 = -500, which moves the next glyph right by 6.
  void flush() {
    if (pending == 0) return;
    const double adjust = -1000.0 * pending / scale;
    pending = 0;
    if (!std::isfinite(adjust) || std::fabs(adjust) < 1e-9) return;
    text += pdfc::format_number(adjust) + " ";
  }

  // Writes the collected bytes as one string, with the waiting adjustment ahead of them. Returning
  // early on empty input lets consecutive removed glyphs add up to a single number.
  void keep(std::string& kept) {
    if (kept.empty()) return;
    flush();
    text += pdf_literal_string(kept, LiteralEscapes::Octal) + " ";
    kept.clear();
  }

  // Splits one string around its removed glyphs. With one-byte codes, scale 12 and the B of "ABCD"
  // removed at advance 6, the body grows by (A) -500 (CD).
  void string_element(const std::string& bytes, int element, const std::vector<GlyphEdit>& edits) {
    std::vector<const GlyphEdit*> mine;
    for (const GlyphEdit& e : edits)
      if (e.element == element) mine.push_back(&e);
    std::stable_sort(mine.begin(), mine.end(), [](const GlyphEdit* a, const GlyphEdit* b) { return a->offset < b->offset; });
    std::string kept;
    size_t cursor = 0;
    for (const GlyphEdit* e : mine) {
      if (e->offset < 0 || static_cast<size_t>(e->offset) > bytes.size()) break;
      const size_t at = static_cast<size_t>(e->offset);
      // Bytes no glyph claims stay with the kept text.
      if (at > cursor) kept.append(bytes, cursor, at - cursor);
      const size_t start = std::max(cursor, at);
      cursor = std::min(at + static_cast<size_t>(std::max(e->length, 0)), bytes.size());
      // The cursor has already passed the removed bytes, so they are never appended; only their
      // advance survives.
      if (e->inside) {
        keep(kept);
        pending += e->advance;
      } else if (cursor > start) {
        kept.append(bytes, start, cursor - start);
      }
    }
    if (cursor < bytes.size()) kept.append(bytes, cursor, std::string::npos);
    // If the string ends in removed glyphs, their advance stays pending for the next element or
    // the caller's last flush.
    keep(kept);
  }
};

}  // namespace

bool inside_any_box(const svgscene::Rect& r, const RedactBoxes& boxes) {
  constexpr double kTol = 1e-6;
  for (const svgscene::Rect& b : boxes) {
    if (r.x0 >= b.x0 - kTol && r.x1 <= b.x1 + kTol && r.y0 >= b.y0 - kTol && r.y1 <= b.y1 + kTol) return true;
  }
  return false;
}

bool overlaps_any_box(const svgscene::Rect& r, const RedactBoxes& boxes) {
  for (const svgscene::Rect& b : boxes) {
    if (r.x1 > b.x0 && b.x1 > r.x0 && r.y1 > b.y0 && b.y1 > r.y0) return true;
  }
  return false;
}

double box_coverage(const svgscene::Rect& r, const RedactBoxes& boxes) {
  const double area = (r.x1 - r.x0) * (r.y1 - r.y0);
  // An area that is zero, negative or NaN goes to the corner test below, which avoids the
  // division.
  if (area > 0) {
    double covered = 0;
    for (const svgscene::Rect& b : boxes) {
      const double w = std::min(r.x1, b.x1) - std::max(r.x0, b.x0);
      const double h = std::min(r.y1, b.y1) - std::max(r.y0, b.y0);
      // Both extents must be positive: two negative ones, from a box apart in both directions,
      // would multiply to a false positive area.
      if (w > 0 && h > 0) covered += w * h;
    }
    return covered / area;
  }
  for (const svgscene::Rect& b : boxes) {
    if (r.x0 >= b.x0 && r.x0 <= b.x1 && r.y0 >= b.y0 && r.y0 <= b.y1) return 1;
  }
  return 0;
}

// Maps the four text-space corners through the run's matrix and takes their bounds, so slanted
// text gets a box larger than the glyph. With an identity matrix, size 10, advance 6 and origin
// (100, 200), the box is x 100 to 106, y 197.5 to 208.5.
svgscene::Rect glyph_box(const pdft::Run& run, const pdft::Glyph& glyph) {
  const double s = run.font_size, w = glyph.advance;
  const double a = run.matrix.a, b = run.matrix.b, c = run.matrix.c, d = run.matrix.d;
  svgscene::Rect box;
  for (const auto& [u, v] : {std::pair{0.0, -0.25 * s}, std::pair{w, -0.25 * s}, std::pair{w, 0.85 * s},
                             std::pair{0.0, 0.85 * s}}) {
    box.expand_to(glyph.x + a * u + c * v, glyph.y + b * u + d * v);
  }
  return box;
}

bool glyph_in_area(const pdft::Run& run, const pdft::Glyph& glyph, const RedactBoxes& boxes) {
  // Coverage adds up over the boxes, so two separate boxes that each cover a quarter of the glyph
  // select it.
  return box_coverage(glyph_box(run, glyph), boxes) >= 0.5;
}

bool select_redacted_glyphs(const pdft::PageText& text, const RedactBoxes& boxes, GlyphEditTable* table,
                            std::string* refusal, const RedactBoxes& removed_forms) {
  for (const pdft::RunGroup& group : text.groups) {
    for (const pdft::Run& run : group.runs) {
      if (run.glyphs.empty()) continue;
      // Without a matrix nobody can tell whether the run touches the area, so it refuses the whole
      // page rather than being passed over.
      if (!run.has_matrix) {
        *refusal = "a text run carries no matrix, so its glyphs cannot be located";
        return false;
      }
      const auto first = std::find_if(run.glyphs.begin(), run.glyphs.end(),
                                      [&](const pdft::Glyph& g) { return glyph_in_area(run, g, boxes); });
      if (first == run.glyphs.end()) continue;
      // A negative operator index is handled like form text, as there is no page operator to file
      // the edits under.
      if (group.in_form || run.op_index < 0) {
        // The form is not rewritten when the use that draws this text goes whole; the check
        // after the commit finds any glyph that was not drawn by such a use.
        const bool goes = std::all_of(first, run.glyphs.end(), [&](const pdft::Glyph& g) {
          if (!glyph_in_area(run, g, boxes)) return true;
          const svgscene::Rect b = glyph_box(run, g);
          const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
          // A rectangle shrunk to the glyph's centre turns the containment test into a point test.
          return inside_any_box(svgscene::Rect{cx, cy, cx, cy}, removed_forms);
        });
        if (goes) continue;
        *refusal =
            "text inside a Form XObject falls in the redaction area; a form is shared art and rewriting it here would "
            "change pages this redaction did not name";
        return false;
      }
      if (run.render_mode > 3) {
        *refusal =
            "text in the redaction area is drawn in a CLIPPING text rendering mode (Tr 4..7); removing those glyphs "
            "would change the clip of everything after them";
        return false;
      }
      if (!run.font) {
        *refusal = "a text operator in the redaction area names a font the model could not read";
        return false;
      }
      const bool composite = run.font->kind == pdft::TextFont::Composite;
      GlyphEditRun entry;
      entry.run = &run;
      entry.edits.reserve(run.glyphs.size());
      for (size_t i = 0; i < run.glyphs.size(); ++i) {
        const pdft::Glyph& g = run.glyphs[i];
        GlyphEdit e;
        e.element = static_cast<int>(g.element);
        e.offset = static_cast<int>(g.byte_offset);
        // The assumed code length matters only for the last glyph of a string; otherwise the
        // distance to the next glyph replaces it. Composite offsets 0, 1 and 3 give lengths 1, 2
        // and the assumed 2.
        e.length = composite ? 2 : 1;
        if (i + 1 < run.glyphs.size()) {
          const pdft::Glyph& next = run.glyphs[i + 1];
          if (next.element == g.element && next.byte_offset > g.byte_offset)
            e.length = static_cast<int>(next.byte_offset - g.byte_offset);
        }
        e.advance = g.advance;
        e.inside = glyph_in_area(run, g, boxes);
        // Only removed glyphs need a stated advance, because the viewer itself advances over the
        // kept ones.
        if (e.inside && !advance_is_stated(*run.font, g.code)) {
          *refusal =
              "the file states no width for a glyph in the redaction area, so the advance of the rest of the line "
              "could not be preserved";
          return false;
        }
        entry.edits.push_back(e);
      }
      (*table)[run.op_index] = std::move(entry);
    }
  }
  return true;
}

bool rewrite_show_op(const pdfc::Op& op, const pdft::Run& run, const std::vector<GlyphEdit>& edits,
                     std::string* replacement, std::string* error) {
  TjBody body;
  // A font size of 12 at 50 percent horizontal scale gives 6, so a removed advance of 3 becomes
  // -500.
  body.scale = run.horizontal_scale / 100.0 * run.font_size;
  if (!std::isfinite(body.scale) || std::fabs(body.scale) < 1e-12) {
    *error =
        "a text operator inside the area has a zero font size or horizontal scale, so the advance of the removed "
        "glyphs cannot be compensated";
    return false;
  }
  // The string or array is the last operand, since the double-quote operator puts two numbers
  // before it.
  const pdfc::Operand* last = op.operands.empty() ? nullptr : &op.operands.back();
  if (op.code == OpCode::TJ) {
    if (!last || last->kind != pdfc::OperandKind::Array) {
      *error = "a TJ operator has no array operand";
      return false;
    }
    for (size_t i = 0; i < last->children.size(); ++i) {
      const pdfc::Operand& item = last->children[i];
      if (item.kind == pdfc::OperandKind::String) {
        body.string_element(item.value, static_cast<int>(i), edits);
      } else {
        // Adjustments of the file stay as written; a pending one goes before them, unmerged.
        body.flush();
        body.text += item.text + " ";
      }
    }
  } else {
    if (!last || last->kind != pdfc::OperandKind::String) {
      *error = "a show operator has no string operand";
      return false;
    }
    body.string_element(last->value, 0, edits);
  }
  // Trailing removed glyphs still have to move the position, as a following show operator may
  // continue from it. Three glyphs of advance 6 at scale 12, all removed, leave a TJ with just
  // -1500.
  body.flush();
  std::string prefix;
  // The quote operators also move to the next line, which later text depends on, so the prefix is
  // written even when no body remains.
  if (op.code == OpCode::quote) {
    prefix = "T*\n";
  } else if (op.code == OpCode::dquote) {
    const size_t n = op.operands.size();
    if (n < 3 || op.operands[n - 3].kind != pdfc::OperandKind::Number ||
        op.operands[n - 2].kind != pdfc::OperandKind::Number) {
      *error = "a \" operator does not carry its two spacing operands";
      return false;
    }
    // Word spacing is the first operand and character spacing the second. Both stay in force after
    // the operator, so dropping them would shift later text.
    prefix = op.operands[n - 3].text + " Tw " + op.operands[n - 2].text + " Tc T*\n";
  }
  *replacement = body.text.empty() ? prefix : prefix + "[ " + body.text + "] TJ\n";
  return true;
}

}  // namespace pdfm
