// velotool content: the segmentation of one page as JSON, and whether the page's parsed
// operators reproduce its content bytes exactly.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/Pl_String.hh>

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "pdf/model/content.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment.h"
#include "pdf/model/segment_context.h"
#include "tools/velotool/command.h"

namespace {

using velowin::JsonValue;

// The page's content as the page model joined it, rebuilt from the recorded parts: each stream
// decoded again (salvaged when decoding fails, as the page model does) and cut to the length
// the model kept.
bool rejoin_parts(pdfm::Doc& doc, const pdfc::ContentList& list, std::string* out) {
  for (size_t i = 0; i < list.parts.size(); ++i) {
    const pdfc::StreamPart& part = list.parts[i];
    if (!out->empty()) out->push_back('\n');  // parts are joined by one line feed
    if (out->size() != part.offset) return false;
    std::string data;
    try {
      QPDFObjectHandle stream = doc.qpdf->getObjectByID(part.objnum, part.gen);
      // Decoded as the page model does: generalized filters only, salvage when that fails.
      bool decoded = false;
      try {
        Pl_String sink("rejoin", nullptr, data);
        bool filtered = false;
        const bool ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
        QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
        const bool has_filter = filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
        decoded = ok && (filtered || !has_filter);
      } catch (const std::exception&) {
        decoded = false;
      }
      if (!decoded) {
        data.clear();
        pdfm::salvage_flate(stream, &data, part.length);
      }
    } catch (const std::exception&) {
      return false;
    }
    if (data.size() < part.length) return false;
    out->append(data, 0, part.length);
  }
  return true;
}

JsonValue box_json(const pdfc::Box& b) {
  JsonValue a = JsonValue::array();
  for (double v : b) a.items.emplace_back(v);
  return a;
}

JsonValue segment_json(const pdfc::Segment& s) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "oid", s.oid);
  velowin::json_set_member(o, "kind", pdfc::segment_kind_name(s.kind));
  velowin::json_set_member(o, "first_op", s.first_op);
  velowin::json_set_member(o, "end_op", s.end_op);
  velowin::json_set_member(o, "bbox", s.has_bbox ? box_json(s.bbox) : JsonValue());
  velowin::json_set_member(o, "geometric", s.geometric);
  if (!s.name.empty()) velowin::json_set_member(o, "name", s.name);
  if (s.kind == pdfc::SegmentKind::Path || s.kind == pdfc::SegmentKind::ClipChange) {
    velowin::json_set_member(o, "paint_op", pdfc::op_keyword(s.paint_op));
    velowin::json_set_member(o, "clips", s.clips);
  }
  velowin::json_set_member(o, "clip_id", s.state.clip_id);
  return o;
}

bool parse_index(const std::string& text, int* out) {
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, *out);
  return r.ec == std::errc() && r.ptr == end;
}

int run_content(const std::vector<std::string>& args) {
  const auto files = velotool::positionals(args, {"--page", "--password"});
  std::string page_text, password;
  int page = 0;
  if (files.size() != 1 || !velotool::take_option(args, "--page", &page_text) || !parse_index(page_text, &page)) {
    std::fprintf(stderr, "usage: velotool content FILE --page N [--password P]\n");
    return 2;
  }
  velotool::take_option(args, "--password", &password);
  std::string bytes;
  if (!velotool::read_file(files[0], &bytes)) return 1;

  pdfm::Doc doc;
  pdfm::OpenResult opened;
  doc.open(&opened, std::move(bytes), password);
  if (!opened.ok) {
    std::fprintf(stderr, "velotool: cannot open %s: %s\n", files[0].c_str(), opened.message.c_str());
    return 1;
  }
  std::string error;
  if (!doc.parse_page(page, &error)) {
    std::fprintf(stderr, "velotool: %s\n", error.c_str());
    return 1;
  }
  const pdfc::ContentList& list = doc.page(page).content;
  const pdfc::Segmentation seg = pdfc::segment(list, pdfw::make_segment_context(doc, page));

  std::string joined;
  const bool rejoined = rejoin_parts(doc, list, &joined);
  const bool lossless = rejoined && pdfc::concat_streams(list) == joined;

  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "page", page);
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
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("content", "content FILE --page N [--password P]   segmentation of page record N (from 0) as JSON",
                 run_content);
