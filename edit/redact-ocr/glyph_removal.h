// Glyph removal: which glyphs (and, for the redaction, which paths, images and annotations)
// fall inside the redaction boxes, the scan of a page's text that lists the glyphs of each show
// operator and refuses text it cannot handle safely, and the rewrite of one show operator into
// a TJ that keeps the other glyphs exactly where they were drawn.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pdf/model/content.h"
#include "pdf/text/page_text.h"
#include "scene/model/geometry.h"

namespace pdfm {

// Boxes are in the page's default user space, finite, with x0 < x1 and y0 < y1.
using RedactBoxes = std::vector<svgscene::Rect>;

// Within one single box, 1e-6 of tolerance on every side.
bool inside_any_box(const svgscene::Rect& r, const RedactBoxes& boxes);
// Sharing an area of positive size with one box; touching edges do not overlap.
bool overlaps_any_box(const svgscene::Rect& r, const RedactBoxes& boxes);
// The fraction of the rectangle's area the boxes cover (overlapping boxes count twice); for a
// rectangle without area, 1 when its corner (x0, y0) lies in a box, edges included, else 0.
double box_coverage(const svgscene::Rect& r, const RedactBoxes& boxes);

// The glyph's box in page space: its advance along the baseline, a quarter of the font size
// below it and 0.85 of it above.
svgscene::Rect glyph_box(const pdft::Run& run, const pdft::Glyph& glyph);
// Inside the redaction area: at least half the glyph box covered.
bool glyph_in_area(const pdft::Run& run, const pdft::Glyph& glyph, const RedactBoxes& boxes);

struct GlyphEdit {
  int element = 0;  // the string's position in a TJ array (numbers count); 0 for the others
  int offset = 0;   // of the code's first byte in that string
  int length = 1;
  double advance = 0;  // text space, as the text model reports it
  bool inside = false;
};

struct GlyphEditRun {
  const pdft::Run* run = nullptr;  // into the PageText the table was built from
  std::vector<GlyphEdit> edits;    // every glyph of the run, in glyph order
};

// Show operator index in the page's content list -> the run it drew and its glyph edits.
using GlyphEditTable = std::map<int32_t, GlyphEditRun>;

// Lists the glyphs of every show operator that draws a glyph inside the area; false with the
// refusal when a run cannot be located or rewritten safely (the first refusal wins). Text of a
// form XObject is never rewritten; it is let through only where it lies in `removed_forms`, the
// bounds of form uses that go whole.
bool select_redacted_glyphs(const pdft::PageText& text, const RedactBoxes& boxes, GlyphEditTable* table,
                            std::string* refusal, const RedactBoxes& removed_forms = {});

// The replacement of a Tj, TJ, ' or " operator without its inside glyphs: "" when nothing of it
// remains, else a TJ (after the line move and spacing the quote operators carry) whose
// adjustments stand for the removed glyphs. False with the reason when it cannot be written.
bool rewrite_show_op(const pdfc::Op& op, const pdft::Run& run, const std::vector<GlyphEdit>& edits,
                     std::string* replacement, std::string* error);

}  // namespace pdfm
