// velotool text: a page's text in reading order as plain UTF-8 lines, or its run groups with
// object ids, runs and per-glyph text and boxes as JSON.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "foundation/utf.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment.h"
#include "pdf/model/segment_context.h"
#include "pdf/text/page_text.h"
#include "pdf/text/page_text_model.h"
#include "tools/velotool/command.h"
#include "tools/velotool/page_args.h"

namespace {

using velowin::JsonValue;
using velowin::json_set_member;

JsonValue glyph_json(const pdft::Run& run, const pdft::Glyph& g) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "code", static_cast<double>(g.code));
  json_set_member(o, "gid", static_cast<double>(g.gid));
  json_set_member(o, "text", g.text);
  json_set_member(o, "x", g.x);
  json_set_member(o, "y", g.y);
  json_set_member(o, "advance", g.advance);
  // The glyph's box in page space: its advance along the writing direction, from a quarter of
  // the size below the baseline to 0.85 of it above.
  velo::TextGlyph t;
  const double s = velo::run_scale(run);
  const auto d = velo::run_direction(run);
  t.x = g.x;
  t.y = g.y;
  t.advance = std::fabs(g.advance) * s;
  t.size = std::fabs(run.font_size) * s;
  t.dx = d[0];
  t.dy = d[1];
  JsonValue box = JsonValue::array();
  for (double v : t.pageBox()) box.items.emplace_back(v);
  json_set_member(o, "box", std::move(box));
  return o;
}

JsonValue page_json(const pdft::PageText& text, int page) {
  JsonValue out = JsonValue::object();
  json_set_member(out, "page", page);
  json_set_member(out, "glyphs", text.glyphs);
  json_set_member(out, "glyphs_without_text", text.glyphs_without_text);
  json_set_member(out, "glyphs_without_glyph", text.glyphs_without_glyph);
  json_set_member(out, "strings_type3", text.strings_type3);
  json_set_member(out, "strings_vertical", text.strings_vertical);
  json_set_member(out, "font_failures", text.font_failures);
  json_set_member(out, "forms", text.forms);
  json_set_member(out, "truncated", text.truncated);
  JsonValue groups = JsonValue::array();
  for (const pdft::RunGroup& g : text.groups) {
    JsonValue go = JsonValue::object();
    json_set_member(go, "oid", g.key);
    json_set_member(go, "in_form", g.in_form);
    json_set_member(go, "bt_op", g.bt_op);
    json_set_member(go, "text", g.text());
    JsonValue runs = JsonValue::array();
    for (const pdft::Run& r : g.runs) {
      JsonValue ro = JsonValue::object();
      json_set_member(ro, "op_index", r.op_index);
      json_set_member(ro, "op", pdfc::op_keyword(static_cast<pdfc::OpCode>(r.op_kind)));
      json_set_member(ro, "font_name", velo::pdf_name_to_utf8(r.font_name));
      json_set_member(ro, "base_font", velo::pdf_name_to_utf8(r.font ? r.font->base_font : std::string()));
      json_set_member(ro, "font_size", r.font_size);
      json_set_member(ro, "render_mode", r.render_mode);
      JsonValue m = JsonValue::array();
      for (double v : {r.matrix.a, r.matrix.b, r.matrix.c, r.matrix.d, r.matrix.e, r.matrix.f}) m.items.emplace_back(v);
      json_set_member(ro, "matrix", std::move(m));
      JsonValue glyphs = JsonValue::array();
      for (const pdft::Glyph& gl : r.glyphs) glyphs.items.push_back(glyph_json(r, gl));
      json_set_member(ro, "glyphs", std::move(glyphs));
      runs.items.push_back(std::move(ro));
    }
    json_set_member(go, "runs", std::move(runs));
    groups.items.push_back(std::move(go));
  }
  json_set_member(out, "groups", std::move(groups));
  return out;
}

constexpr const char* kTextUsage =
    "text FILE --page N [--through M] [--password P] [--json]   text of page N in reading order (of pages N to "
    "M, each followed by a form feed, with --through)";

// The plain text of one page, a line feed after it unless it is empty.
std::string page_plain_text(const pdfm::Doc& doc, int record) {
  const velo::PageTextModel model = velo::build_page_text_model(doc, record);
  if (model.glyphs.empty()) return {};
  std::string out = velo::text_of_range(model, 0, model.glyphs.size() - 1);
  if (!out.empty()) out += '\n';
  return out;
}

// Drops a page's parsed operators once its text is out: a read of every page keeps none of them
// (the document was opened for this read, so nothing else refers to them).
void let_go_of(pdfm::Doc& doc, int record) {
  pdfm::PageRec& r = doc.model.pages[std::size_t(record)];
  r.content = pdfc::ContentList();
  r.parsed = false;
  ++doc.trim_generation;
}

int run_text(const std::vector<std::string>& all_args) {
  // --through is taken out first: the page arguments know only --page and --password.
  std::vector<std::string> args;
  std::string through_text;
  for (size_t i = 0; i < all_args.size(); ++i) {
    if (all_args[i] == "--through" && i + 1 < all_args.size()) {
      through_text = all_args[++i];
      continue;
    }
    args.push_back(all_args[i]);
  }
  velotool::PageArgs a;
  long long through = 0;
  const bool has_through = !through_text.empty() || velotool::has_flag(args, "--through");
  if (!velotool::parse_page_args(args, &a) ||
      (has_through && (!velotool::parse_int(through_text, a.shown, 1000000, &through) ||
                       velotool::has_flag(args, "--json")))) {
    std::fprintf(stderr, "usage: velotool %s\n", kTextUsage);
    return 2;
  }
  pdfm::Doc doc;
  if (!velotool::open_page(a, &doc)) return 1;
  const int page = a.page;
  if (has_through) {
    // One opening of the document for many pages, as pdftotext reads a range.
    int status = 0;
    for (int shown = a.shown; shown <= int(through); ++shown) {
      const int record = shown == a.shown ? page : velotool::record_of_page(doc, shown);
      // Every page is read once: what its reading resolves is not kept with the document.
      const pdfm::WalkRead walking(doc);
      std::string error;
      if (record < 0 || (shown != a.shown && !doc.parse_page(record, &error))) {
        std::fprintf(stderr, "velotool: %s page %d: %s\n", a.file.c_str(), shown, record < 0 ? "no such page" : error.c_str());
        status = 1;
      } else {
        const std::string text = page_plain_text(doc, record);
        std::fwrite(text.data(), 1, text.size(), stdout);
        let_go_of(doc, record);
      }
      std::fputc('\f', stdout);
    }
    doc.end_walk_reads();
    return status;
  }
  std::string out;
  if (velotool::has_flag(args, "--json")) {
    const pdfc::Segmentation seg = pdfc::segment(doc.page(page).content, pdfw::make_segment_context(doc, page));
    out = velowin::json_dump(page_json(pdft::extract_page_text(doc, page, &seg), a.shown)) + "\n";
  } else {
    out = page_plain_text(doc, page);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("text", kTextUsage, run_text);
