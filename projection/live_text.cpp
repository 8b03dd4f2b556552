// Live text: text objects written as text elements with one positioned glyph each, which the
// renderer lays out again and the user can edit.
//
// The seam: the text pass (text_pass.cpp) calls match_live_text when the live-text switch is
// on; a record that comes back with `tspans` set is written by write_live_text, every other
// one falls back to its outline or a baked picture. Until the eligibility test lands here, no
// record is made live.
#include "projection/paint.h"
#include "projection/projector.h"
#include "projection/svg_text.h"

namespace pdfp {

void Projector::match_live_text(const pdfc::ContentList&, const pdfc::Segmentation&) {}

void write_live_text(Projector& projector, const pdfc::Segment& seg, const TextObjectProjection& record,
                     const std::vector<std::string>& clip_chain, std::string& out) {
  projector.sync_clip_groups(clip_chain, out);
  const pdfc::GStateSnapshot& st = seg.state;
  out += "    <text";
  append_attr(out, "data-pdf-oid", seg.oid);
  append_attr(out, "data-lumo-nid", "pdf:" + seg.oid);
  append_attr(out, "data-pdf-kind", "Text");
  append_attr(out, "data-pdf-paint", paint_descriptor(seg, true, false));
  append_space_attrs(out, st.fill, true, kFillSpaceAttrs);
  append_attr(out, "fill", projector.paint_colour(st.fill));
  if (st.fill_alpha != 1) append_number_attr(out, "fill-opacity", st.fill_alpha);
  append_attr(out, "stroke", "none");
  append_attr(out, "xml:space", "preserve");
  if (!record.font_family.empty()) append_attr(out, "font-family", record.font_family);
  if (!record.font_size.empty()) append_attr(out, "font-size", record.font_size);
  if (record.font_weight == "bold") append_attr(out, "font-weight", "bold");
  if (record.font_style == "italic") append_attr(out, "font-style", "italic");
  append_blend_style(out, st.blend_mode);
  out += '>';
  out += record.tspans;
  out += "</text>\n";
}

}  // namespace pdfp
