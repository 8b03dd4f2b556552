// Edit steps that replace and add text:
//   {"op":"replace-text","page":N,"find":"ASN.1","nth":1,"text":"NSA.1"}
//   {"op":"replace-text","oid":ID,"show_op":i,"element":e,"byte_begin":b,"byte_end":c,
//    "end_op":j,"end_element":f,"text":...}   ("page" is read from the id when absent)
//   {"op":"insert-text","page":N,"text":"Hello","x":100,"y":700,"size":12,"color":"#rrggbb",
//    "font":"/F1","after":ID}
// With "project":true, replace-text also projects the edited page again, as the canvas does after
// an edit, and prints "ms_edit" and "ms_project" (the bench measures keystroke to screen with it).
// "find" names the nth match (from 1) in the page's extracted text, inside one Text object (one
// or several of its strings); a ligature glyph matches the letters it stands for. replace-text
// prints fit_mode, fit_amount, font_name, minted and oid; insert-text prints new_oid,
// font_name, minted. A font minted by any step of the session (these, a font restyle, a redo)
// is registered with the renderer under the document's family names ("registered" in these
// steps' entries).
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "document/font_inventory.h"
#include "edit/objects/font_embed.h"
#include "edit/objects/prepare.h"
#include "edit/objects/text_insert.h"
#include "edit/objects/text_replace.h"
#include "edit/objects/text_support.h"
#include "pdf/text/installed_font.h"
#include "pdf/text/page_text.h"
#include "projection/layout.h"
#include "projection/projector.h"
#include "projection/proxy.h"
#include "scene/render/text/text_layout.h"
#include "tools/velotool/edit_steps.h"
#include "tools/velotool/object_step_args.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// The token of the document whose step runs, for the minted-font listener.
int g_token = -1;
int g_registered = 0;

// Registers a minted font's face under the document's family names: its embedded program, or the
// installed face standing in for a standard font.
void register_minted(pdfm::Doc& doc, int, const std::string& resource, QPDFObjectHandle font) {
  if (g_token < 0 || !font.isDictionary()) return;
  const auto mgr = pdft::PlatformFontMgr::shared();
  if (!mgr) return;
  pdfm::TypefaceCache cache;
  gfx::TypefacePtr tf = pdfm::typeface_for_font(font, mgr.get(), cache);
  if (!tf) {
    QPDFObjectHandle base = font.getKey("/BaseFont");
    if (!base.isName()) return;
    const std::shared_ptr<pdft::TextFont> loaded = pdft::load_text_font(font);
    pdft::FontStyle style;
    if (loaded) {
      style.weight = loaded->weight;
      style.slant = loaded->italic ? pdft::FontStyle::Slant::Italic : pdft::FontStyle::Slant::Upright;
    }
    tf = mgr->legacy_make_typeface(base.getName().substr(1), style);
  }
  if (!tf) return;
  svgscene::TextLayout layout;
  layout.register_family(pdfp::resource_family_name(g_token, resource), tf);
  // The session object's number may be that of a font of the file, whose family must stay.
  bool file_font = false;
  try {
    file_font = font.isIndirect() && doc.qpdf &&
                doc.qpdf->getObjectByID(font.getObjectID(), font.getGeneration()).isDictionary();
  } catch (const std::exception&) {
    file_font = true;
  }
  if (font.isIndirect() && !file_font)
    layout.register_family(
        pdfp::object_family_name(g_token, std::to_string(font.getObjectID()) + "_" + std::to_string(font.getGeneration())),
        tf);
  ++g_registered;
}

void prepare_fonts(EditSession& s) {
  static std::once_flag once;
  std::call_once(once, [] { pdft::install_installed_font_hook(); });
  register_minted_fonts_for(s);
  g_registered = 0;
}

void report_text_edit(const pdfw::WbResult& r, StepResult& result) {
  if (!r.ok) {
    result.refuse(pdfw::refusal_name(r.code), r.message);
    return;
  }
  result.label = r.label;
  result.set("font_name", r.font_name);
  result.set("minted", r.minted);
  if (r.minted) result.set("registered", g_registered > 0);
}

// Appends a glyph's text for matching, its ligatures spelt out.
void append_search_text(std::string& out, const std::string& text) {
  std::vector<int32_t> cps;
  if (pdfw::utf8_code_points(text, &cps) && cps.size() == 1) {
    static const char* const kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl", "ft", "st"};
    if (cps[0] >= 0xFB00 && cps[0] <= 0xFB06) {
      out += kLigatures[cps[0] - 0xFB00];
      return;
    }
  }
  out += text;
}

// The nth match of `find` in the page's text, as a span of one Text object.
bool find_span(pdfm::Doc& doc, int page, const std::string& find, int64_t nth, std::string* oid,
               pdfw::TextReplace* req) {
  const pdfc::Segmentation segs = pdfw::segment_page(doc, page);
  const pdft::PageText text = pdft::extract_page_text(doc, page, &segs);
  struct At {
    const pdft::Run* run;
    const pdft::Glyph* glyph;
  };
  for (const pdft::RunGroup& g : text.groups) {
    if (g.in_form || g.key.empty()) continue;
    std::string joined;
    std::vector<At> owner;  // per byte of `joined`
    for (const pdft::Run& r : g.runs)
      for (const pdft::Glyph& gl : r.glyphs) {
        const size_t before = joined.size();
        append_search_text(joined, gl.text);
        owner.resize(joined.size(), At{&r, &gl});
        (void)before;
      }
    for (size_t at = joined.find(find); at != std::string::npos && !find.empty(); at = joined.find(find, at + 1)) {
      if (--nth > 0) continue;
      const At first = owner[at], last = owner[at + find.size() - 1];
      const uint32_t width = last.run->font && last.run->font->kind == pdft::TextFont::Composite ? 2 : 1;
      *oid = g.key;
      req->show_op = first.run->op_index;
      req->element = static_cast<int32_t>(first.glyph->element);
      req->byte_begin = static_cast<int32_t>(first.glyph->byte_offset);
      req->end_op = last.run->op_index;
      req->end_element = static_cast<int32_t>(last.glyph->element);
      req->byte_end = static_cast<int32_t>(last.glyph->byte_offset + width);
      return true;
    }
  }
  return false;
}

void replace_text_step(EditSession& s, const JsonValue& step, StepResult& result) {
  prepare_fonts(s);
  pdfw::TextReplace req;
  if (!need_string(step, "text", &req.text, result)) return;
  std::string oid, find;
  int page = -1;
  if (step_string(step, "find", &find)) {
    page = need_page(s, step, "page", result);
    if (page < 0) return;
    int64_t nth = 1;
    step_int(step, "nth", &nth);
    if (!find_span(s.doc(), page, find, nth, &oid, &req)) {
      result.refuse("not-found", "no match " + std::to_string(nth) + " of '" + find + "' in one text object");
      return;
    }
  } else {
    int64_t show_op = 0, element = 0, begin = 0, end = 0, end_op = -1, end_element = -1;
    if (!need_string(step, "oid", &oid, result) || !need_int(step, "show_op", &show_op, result) ||
        !need_int(step, "byte_begin", &begin, result) || !need_int(step, "byte_end", &end, result))
      return;
    step_int(step, "element", &element);
    step_int(step, "end_op", &end_op);
    step_int(step, "end_element", &end_element);
    req.show_op = static_cast<int32_t>(show_op);
    req.element = static_cast<int32_t>(element);
    req.byte_begin = static_cast<int32_t>(begin);
    req.byte_end = static_cast<int32_t>(end);
    req.end_op = static_cast<int32_t>(end_op);
    req.end_element = static_cast<int32_t>(end_element);
    page = velowin::json_find_member(step, "page") ? need_page(s, step, "page", result) : page_of_oid(oid);
    if (page < 0) {
      if (result.ok) result.refuse("bad-step", "\"oid\" names no page");
      return;
    }
  }
  bool project = false;
  step_bool(step, "project", &project);
  const auto start = std::chrono::steady_clock::now();
  const pdfw::WbResult r = pdfw::replace_text(s.doc(), page, oid, req);
  const auto edited = std::chrono::steady_clock::now();
  report_text_edit(r, result);
  if (!r.ok) return;
  if (project) {
    const auto since = [](std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    for (const pdfp::PagePlacement& placement : pdfp::layout_pages(s.doc(), 0, 0)) {
      if (placement.page != page) continue;
      pdfp::Projector projector(s.doc(), 0, 0, 0);
      std::string group, defs;
      pdfp::project_page_into(projector, placement, true, &group, &defs);
      result.set("svg_bytes", static_cast<double>(group.size()));
    }
    result.set("ms_edit", since(start, edited));
    result.set("ms_project", since(edited, std::chrono::steady_clock::now()));
  }
  result.set("oid", oid);
  result.set("fit_mode", static_cast<double>(r.fit_mode));
  result.set("fit_amount", static_cast<double>(r.fit_amount));
}

void insert_text_step(EditSession& s, const JsonValue& step, StepResult& result) {
  prepare_fonts(s);
  pdfw::InsertTextSpec spec;
  const int page = need_page(s, step, "page", result);
  if (page < 0 || !need_string(step, "text", &spec.text, result) || !need_number(step, "x", &spec.origin[0], result) ||
      !need_number(step, "y", &spec.origin[1], result))
    return;
  step_number(step, "size", &spec.size);
  step_string(step, "font", &spec.font);
  std::string colour;
  double rgb[3] = {0, 0, 0};
  if (step_string(step, "color", &colour) && !parse_hex_colour(colour, rgb)) {
    result.refuse("bad-step", "\"color\" is not #rrggbb");
    return;
  }
  spec.color.family = colr::SpecFamily::Rgb;
  spec.color.comps = {rgb[0], rgb[1], rgb[2]};
  if (step_string(step, "after", &spec.anchor) && !spec.anchor.empty() && spec.anchor[0] == '@') {
    const JsonValue* entry = step_reference(s, spec.anchor);
    if (!entry || !step_string(*entry, "new_oid", &spec.anchor)) {
      result.refuse("bad-step", "\"after\" names no earlier step that made an object");
      return;
    }
  }
  const pdfw::WbResult r = pdfw::insert_text_object(s.doc(), page, spec);
  report_text_edit(r, result);
  if (r.ok) result.set("new_oid", r.new_oid);
}

}  // namespace

void register_minted_fonts_for(EditSession& session) {
  static std::once_flag once;
  std::call_once(once, [] { pdfw::set_minted_font_listener(register_minted); });
  g_token = session.document->token();
}

VELOTOOL_STEP("replace-text", replace_text_step);
VELOTOOL_STEP("insert-text", insert_text_step);

}  // namespace velotool
