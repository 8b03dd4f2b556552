// Paint edits of one vector path: its fill or stroke colour (reusing a page colour space, or
// minting an /LM_CS Separation space), its fill or stroke opacity (an /LM_GS ExtGState reused
// or minted), its outline and its line width. Each writes state operators where only the target
// is affected (state_edit 1 replaced, 2 inserted before, 3 wrapped in q ... Q), verifies the
// target now resolves to the requested value and commits one journal step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edit/objects/wb_result.h"
#include "pdf/colour/converter.h"
#include "pdf/model/doc.h"
#include "pdf/model/journal.h"
#include "pdf/model/segment.h"

namespace pdfw {

// The colour space a paint edit writes its colour in: a page resource name (empty for the
// device families), scn/SCN rather than sc/SC, and the journal entries that mint or attach it.
struct PaintSpace {
  std::string name;
  bool uses_scn = false;
  std::vector<pdfm::JournalEntry> entries;
};

// "Set Fill Color" / "Set Stroke Color". `cs_hint` is empty or names a colour space of the
// page (with or without its slash) to set the colour in.
WbResult set_fill_paint(pdfm::Doc& doc, int page, const std::string& oid, const colr::ColorSpec& colour,
                        const std::string& cs_hint = {});
WbResult set_stroke_paint(pdfm::Doc& doc, int page, const std::string& oid, const colr::ColorSpec& colour,
                          const std::string& cs_hint = {});
WbResult set_paint_impl(pdfm::Doc& doc, int page, const std::string& oid, const colr::ColorSpec& colour,
                        const std::string& cs_hint, bool fill);

// Chooses, reuses or mints the colour space `colour` is written in on the page. False with the
// refusal in `result`.
bool author_paint_space(pdfm::Doc& doc, int page, const pdfm::PageRec& rec, const colr::ColorSpec& colour,
                        const std::string& cs_hint, PaintSpace* out, WbResult& result);
// The one-line text of a Separation space for `colour` over its device alternate, with an
// exponential tint from no ink to full ink. False with the reason.
bool author_separation_space(const colr::ColorSpec& colour, std::string* text, std::string* reason);
// The names, each with a leading slash (an empty name stays empty).
std::vector<std::string> colorant_names(const std::vector<std::string>& names);

// The number of selectable segments before `position`: how an edit finds its target again in
// the re-segmented candidate.
int32_t selectable_ordinal(const std::vector<pdfc::Segment>& segments, int32_t position);
// The selectable segment numbered `ordinal`; null when there is none.
const pdfc::Segment* selectable_at(const pdfc::Segmentation& segs, int32_t ordinal);

// "Set Fill Opacity" / "Set Stroke Opacity": alpha in [0, 1].
WbResult set_fill_alpha(pdfm::Doc& doc, int page, const std::string& oid, double alpha);
WbResult set_stroke_alpha(pdfm::Doc& doc, int page, const std::string& oid, double alpha);
WbResult set_alpha_impl(pdfm::Doc& doc, int page, const std::string& oid, double alpha, bool fill);

// One element of a path outline: verb 0 move, 1 line, 2 cubic (two control points, then the end
// point), 3 close; x holds the points' x values, y their y values.
struct PathElement {
  int32_t verb = 0;
  double x[3] = {0, 0, 0};
  double y[3] = {0, 0, 0};
};
using PathGeometry = std::vector<PathElement>;

// "Edit Path": the construction operators replaced by `geometry`, given in the page's user
// space; painting operators and state stay byte for byte.
WbResult set_path_geometry(pdfm::Doc& doc, int page, const std::string& oid, const PathGeometry& geometry);
// "Set Stroke Width": zero or more.
WbResult set_stroke_width(pdfm::Doc& doc, int page, const std::string& oid, double width);

}  // namespace pdfw
