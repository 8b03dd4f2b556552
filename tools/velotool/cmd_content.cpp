// velotool content: the segmentation of one page as JSON, and whether the page's parsed
// operators reproduce its content bytes exactly.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "pdf/model/content.h"
#include "pdf/model/content_rejoin.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment.h"
#include "pdf/model/segment_context.h"
#include "tools/velotool/command.h"
#include "tools/velotool/page_args.h"

namespace {

using velowin::JsonValue;

// Prints how one page's content divides into segments, and whether its parsed form still matches
// the stored bytes. run_content opens the page, takes the parsed ContentList from the Doc and
// passes it with a page context to pdfc::segment. A separate check rebuilds the bytes in two ways
// and compares them. Segments and marked spans refer to operators by index into that same list, so
// their numbers have meaning only for this page.
JsonValue content_box_json(const pdfc::Box& b) {
  JsonValue a = JsonValue::array();
  for (double v : b) a.items.emplace_back(v);
  return a;
}

// The set of keys varies, so readers must test for them: "name" appears only when it is not empty,
// and "paint_op" and "clips" only for paths and clip changes. "bbox" is there for every segment,
// as null when it has no box.
JsonValue segment_json(const pdfc::Segment& s) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "oid", s.oid);
  velowin::json_set_member(o, "kind", pdfc::segment_kind_name(s.kind));
  velowin::json_set_member(o, "first_op", s.first_op);
  velowin::json_set_member(o, "end_op", s.end_op);
  velowin::json_set_member(o, "bbox", s.has_bbox ? content_box_json(s.bbox) : JsonValue());
  velowin::json_set_member(o, "geometric", s.geometric);
  if (!s.name.empty()) velowin::json_set_member(o, "name", s.name);
  if (s.kind == pdfc::SegmentKind::Path || s.kind == pdfc::SegmentKind::ClipChange) {
    velowin::json_set_member(o, "paint_op", pdfc::op_keyword(s.paint_op));
    velowin::json_set_member(o, "clips", s.clips);
  }
  velowin::json_set_member(o, "clip_id", s.state.clip_id);
  return o;
}

int run_content(const std::vector<std::string>& args) {
  velotool::PageArgs a;
  if (!velotool::parse_page_args(args, &a)) {
    std::fprintf(stderr, "usage: velotool content FILE --page N [--password P]\n");
    return 2;
  }
  pdfm::Doc doc;
  // open_page returning false ends the command with status 1; no further message is printed here.
  if (!velotool::open_page(a, &doc)) return 1;
  const int page = a.page;
  // A reference into doc, used until the last count is written, so doc has to stay alive and
  // unchanged for the rest of the function.
  const pdfc::ContentList& list = doc.page(page).content;
  const pdfc::Segmentation seg = pdfc::segment(list, pdfw::make_segment_context(doc, page));

  std::string joined;
  const bool rejoined = pdfm::rejoin_content_parts(doc, list, &joined);
  // True needs both a successful rejoin and equal bytes. False can therefore mean either that the
  // parts could not be rejoined or that they differ from what the operators give.
  const bool lossless = rejoined && pdfc::concat_streams(list) == joined;

  JsonValue out = JsonValue::object();
  // Prints a.shown and not a.page, the value that indexes the Doc.
  velowin::json_set_member(out, "page", a.shown);
  // Sizes are cast because JSON numbers are doubles; counts of this kind stay exact up to 2^53.
  velowin::json_set_member(out, "ops", static_cast<double>(list.ops.size()));
  velowin::json_set_member(out, "problems", static_cast<double>(list.problems));
  velowin::json_set_member(out, "lossless", lossless);
  velowin::json_set_member(out, "parts", static_cast<double>(list.parts.size()));
  velowin::json_set_member(out, "fallback_parts", static_cast<double>(list.fallback_parts));
  velowin::json_set_member(out, "first_opaque_op", list.first_opaque_op);
  velowin::json_set_member(out, "mc_balanced", seg.mc_balanced);
  velowin::json_set_member(out, "unresolved_xobjects", static_cast<double>(seg.unresolved_xobjects));
  velowin::json_set_member(out, "unknown_ops", static_cast<double>(seg.unknown_ops));
  JsonValue segments = JsonValue::array();
  for (const auto& s : seg.segments) segments.items.push_back(segment_json(s));
  velowin::json_set_member(out, "segments", std::move(segments));
  JsonValue spans = JsonValue::array();
  for (const auto& s : seg.mc_spans) {
    JsonValue o = JsonValue::object();
    velowin::json_set_member(o, "begin_op", s.begin_op);
    velowin::json_set_member(o, "end_op", s.end_op);
    velowin::json_set_member(o, "depth", s.depth);
    spans.items.push_back(std::move(o));
  }
  velowin::json_set_member(out, "mc_spans", std::move(spans));
  JsonValue clips = JsonValue::array();
  for (const auto& c : seg.clip_recs) {
    JsonValue o = JsonValue::object();
    velowin::json_set_member(o, "id", c.id);
    velowin::json_set_member(o, "parent", c.parent);
    velowin::json_set_member(o, "segment", c.segment);
    velowin::json_set_member(o, "even_odd", c.even_odd);
    clips.items.push_back(std::move(o));
  }
  velowin::json_set_member(out, "clips", std::move(clips));
  const std::string text = velowin::json_dump(out);
  // Written by length, so the output does not depend on a terminating null.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("content", "content FILE --page N [--password P]   segmentation of page N as JSON",
                 run_content);
