// Clip paths: one definition per clipping path and page, and the nested clip groups that
// bring each object under its chain of clips.
#include <algorithm>

#include "projection/projector.h"
#include "projection/svg_text.h"

namespace pdfp {
namespace {

std::string clip_id_of(const std::string& oid) {
  std::string id = "pdfclip_" + oid;
  // The scan starts at 8, the length of "pdfclip_", so only the oid part is rewritten: "a/3" gives
  // "pdfclip_a_3".
  for (size_t i = 8; i < id.size(); ++i)
    if (id[i] == '/') id[i] = '_';
  return id;
}

void append_clip_def(std::string& defs, const std::string& id, const std::string& d, const std::string& transform,
                     bool even_odd) {
  defs += "  <clipPath id=\"" + id + "\" clipPathUnits=\"userSpaceOnUse\">    <path";
  append_attr(defs, "d", d);
  append_attr(defs, "transform", transform);
  if (even_odd) append_attr(defs, "clip-rule", "evenodd");
  defs += "/></clipPath>\n";
}

}  // namespace

// `clip_index` counts from 1, and 0 or less means no clip and gives an empty chain. The ids come
// back outermost first.
std::vector<std::string> Projector::clip_chain(const pdfc::Segmentation& segs, const pdfc::ContentList& content,
                                               int32_t clip_index, bool* too_deep) {
  std::vector<std::string> ids;
  if (too_deep) *too_deep = false;
  // Records to walk before anything is defined: a chain past the limit defines nothing.
  size_t length = 0;
  for (int32_t r = clip_index; r > 0 && static_cast<size_t>(r) <= segs.clip_recs.size(); ++length) {
    // A chain of exactly kMaxClipChain records passes; one more record sets `too_deep` and returns
    // no ids.
    if (length == kMaxClipChain) {
      if (too_deep) *too_deep = true;
      return ids;
    }
    const int32_t parent = segs.clip_recs[static_cast<size_t>(r - 1)].parent;
    // Going on only to a smaller index makes the walk end even if the records form a loop.
    r = parent < r ? parent : 0;
  }
  int32_t r = clip_index;
  while (r > 0 && static_cast<size_t>(r) <= segs.clip_recs.size()) {
    const pdfc::ClipRec& rec = segs.clip_recs[static_cast<size_t>(r - 1)];
    // A record without a valid segment ends the walk, but the inner clips gathered so far are
    // still returned.
    if (rec.segment < 0 || static_cast<size_t>(rec.segment) >= segs.segments.size()) break;
    const pdfc::Segment& path = segs.segments[static_cast<size_t>(rec.segment)];
    std::string id = clip_id_of(path.oid);
    // Insertion succeeds only the first time an id is met, so later objects under the same path
    // refer to the one definition.
    if (clip_ids.insert(id).second) {
      append_clip_def(clip_defs, id, path_data(content, path.first_op, path.end_op, false),
                      matrix_attr(page_matrix * path.state.ctm), rec.even_odd);
    }
    ids.push_back(std::move(id));
    if (rec.parent >= r) break;  // a parent is always installed before its child
    r = rec.parent;
  }
  // The walk ran from child to parent; sync_clip_groups compares from the outermost clip inwards.
  std::reverse(ids.begin(), ids.end());
  return ids;
}

// The id comes from the Do, not the form, since the placement in `form_ctm` belongs to that one
// use.
std::string Projector::form_box_clip(const std::string& do_oid, const pdfc::Box& bbox, const svgscene::Mat3& form_ctm) {
  std::string id = clip_id_of(do_oid) + "_bbox";
  if (clip_ids.insert(id).second) {
    std::string d = "M ";
    auto pt = [&d](double x, double y) {
      append_svg_number(d, x);
      d += ' ';
      append_svg_number(d, y);
    };
    pt(bbox[0], bbox[1]);
    d += " L ";
    pt(bbox[2], bbox[1]);
    d += " L ";
    pt(bbox[2], bbox[3]);
    d += " L ";
    pt(bbox[0], bbox[3]);
    d += " Z";
    append_clip_def(clip_defs, id, d, matrix_attr(page_matrix * form_ctm), false);
  }
  return id;
}

// Keeps the common outer groups and changes the rest: with a, b, c open and a, d wanted, it closes
// two groups and opens d. An empty `wanted` closes them all.
void Projector::sync_clip_groups(const std::vector<std::string>& wanted, std::string& out) {
  size_t k = 0;
  while (k < open_clips.size() && k < wanted.size() && open_clips[k] == wanted[k]) ++k;
  for (size_t i = open_clips.size(); i > k; --i) out += "    </g>\n";
  open_clips.resize(k);
  for (size_t i = k; i < wanted.size(); ++i) {
    // Nested groups intersect their clips, as successive PDF clips do.
    out += "    <g class=\"lumo-pdf-clip\" clip-path=\"url(#" + wanted[i] + ")\">\n";
    open_clips.push_back(wanted[i]);
  }
}

}  // namespace pdfp
