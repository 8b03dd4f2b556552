// Restyling a span of text inside one Text object: its font (an installed family embedded for
// the page), its size as measured on the page, and its fill colour (a device colour), in any
// combination. The show operators are split at the span's edges; operators that set the new
// style go right before the span and operators restoring the first run's style right after it;
// everything else stays byte for byte. Refused when one restore cannot hold for the whole span,
// when the span crosses operators the bracket would break, and when a bigger size or a wider
// font would print over neighbouring text. One journal step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edit/objects/font_embed.h"
#include "edit/objects/prepare.h"
#include "edit/objects/text_support.h"
#include "edit/objects/wb_result.h"
#include "pdf/colour/converter.h"
#include "pdf/model/content.h"
#include "pdf/model/doc.h"
#include "pdf/text/page_text.h"

namespace pdfw {

struct TextRestyle {
  int32_t op_first = -1;   // the span's first show operator (index in the page's content)
  int32_t elem_first = 0;  // its string element: 0 for Tj, the array index for TJ
  int32_t byte_first = 0;  // first byte of the span in that string
  int32_t byte_end = 0;    // one past the span's last byte, in the last string
  int32_t op_last = -1;    // negative: op_first
  int32_t elem_last = -1;  // negative: elem_first
  bool set_size = false;
  double size = 0;  // as it measures on the page, along the text's x direction
  bool set_color = false;
  colr::ColorSpec color;  // DeviceGray, DeviceRGB or DeviceCMYK
  bool set_font = false;
  std::string font;  // installed family
};

// "Set Text Font", "Set Text Style" (size and colour), "Set Text Size" or "Set Text Color".
WbResult restyle_text(pdfm::Doc& doc, int page, const std::string& oid, const TextRestyle& restyle);

// Whether growing the span [start, end) by `factor` from its left edge would reach a glyph that
// follows it on the same baseline. Rotated spans, or spans over two baselines, report false.
bool would_overlap_following(const pdft::PageText& text, const std::vector<const pdft::Run*>& span_runs,
                             const SpanPos& start, const SpanPos& end, double factor);
// Whether separately anchored runs of the span (on one baseline, repositioned by Td TD Tm T* or
// shown out of order) would run into each other once each grows by `factor`.
bool justified_runs_would_collide(const pdfc::ContentList& list, const std::vector<const pdft::Run*>& span_runs,
                                  double factor);

// Embeds `family` for the page once: a face the document already embedded (on this page or
// another) is bound again rather than embedded a second time. `out->name` is the page's resource
// name; the entries (none when the page already names it) join the edit's step.
bool embed_family_once(pdfm::Doc& doc, int page, const Prepared& prep, const std::string& family, EmbeddedFace* out,
                       std::vector<pdfm::JournalEntry>* entries, WbResult* refusal);

}  // namespace pdfw
