// velotool fontmatch / fonts: how PDF and Windows font names resolve to the fonts installed
// here, and the font inventory of a document with the families registered for it.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/font_inventory.h"
#include "foundation/json.h"
#include "foundation/utf.h"
#include "pdf/text/platform_font_mgr.h"
#include "scene/render/text/font_registry.h"
#include "tools/velotool/command.h"
#include "tools/velotool/edit_steps.h"
#include "tools/velotool/page_args.h"

namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// One line per name: name, tab, family, tab, weight, tab, "italic" or "upright", tab, file;
// or name, tab, "not found".
int run_fontmatch(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: velotool fontmatch NAME [NAME...]\n");
    return 2;
  }
  auto mgr = pdft::PlatformFontMgr::shared();
  for (const auto& name : args) {
    // Without a font manager each name is reported as not found, rather than the command failing.
    auto face = mgr ? mgr->match_face(name, pdft::FontStyle::normal()) : std::nullopt;
    if (!face) {
      // A name without a match prints two columns instead of five and leaves the exit code at 0,
      // so a script has to look at the second column.
      std::printf("%s\tnot found\n", name.c_str());
      continue;
    }
    // Any slant other than Upright is printed as "italic".
    std::printf("%s\t%s\t%d\t%s\t%s\n", name.c_str(), face->family.c_str(), int(face->style.weight),
                face->style.slant == pdft::FontStyle::Slant::Upright ? "upright" : "italic", face->file.c_str());
  }
  return 0;
}

// The members both reports write first for a font: its name under `name_key`, base font,
// subtype and whether it is embedded.
JsonValue font_use_json(const pdfm::PageFontUse& use, const char* name_key) {
  // The names are PDF names and are turned into UTF-8 before they go into JSON. The key for the
  // first one varies: "name" in the report on one page, "resource" in the one on the whole
  // document.
  JsonValue f = JsonValue::object();
  json_set_member(f, name_key, velo::pdf_name_to_utf8(use.name));
  json_set_member(f, "base_font", velo::pdf_name_to_utf8(use.base_font));
  json_set_member(f, "subtype", velo::pdf_name_to_utf8(use.subtype));
  json_set_member(f, "embedded", use.embedded);
  return f;
}

// The fonts of one page: each font's record and the page's counts.
JsonValue page_fonts_json(const pdfm::PageFonts& pf, int shown) {
  JsonValue out = JsonValue::object();
  // This is the page number the user gave, counted from 1, not the index of the page record.
  json_set_member(out, "page", shown);
  JsonValue fonts = JsonValue::array();
  for (const auto& use : pf.fonts) {
    JsonValue f = font_use_json(use, "name");
    json_set_member(f, "program_key", use.program_key);
    json_set_member(f, "type3", use.type3);
    json_set_member(f, "in_form", use.in_form);
    json_set_member(f, "not_dictionary", use.not_dictionary);
    json_set_member(f, "type1_unusable", use.type1_unusable);
    // A pair of object number and generation, so object 12 of generation 0 is written as [12,0].
    JsonValue object = JsonValue::array();
    object.items.emplace_back(use.object);
    object.items.emplace_back(use.generation);
    json_set_member(f, "object", std::move(object));
    fonts.items.push_back(std::move(f));
  }
  json_set_member(out, "fonts", std::move(fonts));
  json_set_member(out, "embedded_count", pf.embedded_count);
  json_set_member(out, "unembedded_count", pf.unembedded_count);
  json_set_member(out, "type3_count", pf.type3_count);
  json_set_member(out, "invalid_count", pf.invalid_count);
  json_set_member(out, "type1_unusable_count", pf.type1_unusable_count);
  return out;
}

constexpr const char* kFontsUsage = "fonts FILE [--page N] [--password P]";

int run_fonts(const std::vector<std::string>& args) {
  std::string password, page_text;
  velotool::take_option(args, "--password", &password);
  // Whether --page was given is kept apart from its value, since 0 in shown stands for a number
  // that could not be used.
  const bool one_page = velotool::take_option(args, "--page", &page_text);
  const auto pos = velotool::positionals(args, {"--password", "--page"});
  int shown = 0;
  if (one_page) {
    const auto r = std::from_chars(page_text.data(), page_text.data() + page_text.size(), shown);
    // The whole text must be a number of at least 1. For "3x" from_chars stores 3 but stops at the
    // x, so the end test sets shown back to 0; an empty or overflowing number is caught by the
    // error code.
    if (r.ec != std::errc() || r.ptr != page_text.data() + page_text.size() || shown < 1) shown = 0;
  }
  if (pos.size() != 1 || (one_page && shown == 0)) {
    std::fprintf(stderr, "usage: velotool %s\n", kFontsUsage);
    return 2;
  }
  std::string bytes;
  if (!velotool::read_file(pos[0], &bytes)) return 1;
  velo::Error error;
  std::unique_ptr<velo::Document> opened = velo::Document::initWithData(bytes, password, &error);
  if (!opened) {
    std::fprintf(stderr, "velotool: %s: %s\n", pos[0].c_str(), velotool::open_error_text(error).c_str());
    return 1;
  }
  velo::Document& doc = *opened;
  // Held until the function returns, because everything below works directly on the engine's
  // document. The lock is declared after the document's owner, so it is released before the
  // document is destroyed; that order must stay.
  std::lock_guard<std::mutex> lock(doc.mutex());
  pdfm::Doc& engine = *doc.engineDocument();
  if (one_page) {
    // The page number is turned into an index into the page records. A negative result means there
    // is no such page.
    const int record = velotool::record_of_page(engine, shown);
    if (record < 0) {
      std::fprintf(stderr, "velotool: %s has no page %d\n", pos[0].c_str(), shown);
      return 1;
    }
    std::printf("%s\n", velowin::json_dump(page_fonts_json(pdfm::page_font_uses(engine, record), shown)).c_str());
    return 0;
  }
  JsonValue out = JsonValue::object();
  json_set_member(out, "token", doc.token());
  json_set_member(out, "registered", doc.registeredFamilies());
  JsonValue families = JsonValue::array();
  // The lookup is built from the document's token, the same number reported above as "token".
  for (auto& f : svgscene::registered_families(pdfm::font_family_name(std::to_string(doc.token()), "")))
    families.items.emplace_back(std::move(f));
  json_set_member(out, "families", std::move(families));
  JsonValue pages = JsonValue::array();
  for (std::size_t i = 0; i < engine.model.pages.size(); ++i) {
    // Tombstoned records are passed over, but the index still counts them. With records 0, 1 and 2
    // and the middle one a tombstone, the report lists pages 0 and 2.
    if (engine.model.pages[i].tombstone) continue;
    JsonValue page = JsonValue::object();
    // This is the record index, counted from 0, whereas the report for --page gives the number
    // counted from 1. The two must not be compared directly.
    json_set_member(page, "page", double(i));
    JsonValue fonts = JsonValue::array();
    for (const auto& use : pdfm::page_font_uses(engine, int(i)).fonts) {
      JsonValue f = font_use_json(use, "resource");
      json_set_member(f, "type3", use.type3);
      // The flag that the report on one page calls "not_dictionary" appears here as "unreadable".
      json_set_member(f, "unreadable", use.not_dictionary);
      fonts.items.push_back(std::move(f));
    }
    json_set_member(page, "fonts", std::move(fonts));
    pages.items.push_back(std::move(page));
  }
  json_set_member(out, "pages", std::move(pages));
  JsonValue subs = JsonValue::array();
  // Gathered over the whole document and not per page; each entry sets the font asked for beside
  // the one it resolved to, with its pages.
  for (const auto& s : pdfm::unembedded_fonts(engine)) {
    JsonValue o = JsonValue::object();
    json_set_member(o, "requested", s.requested);
    json_set_member(o, "resolved", s.resolved);
    json_set_member(o, "pages", s.pages);
    json_set_member(o, "type3", s.type3);
    json_set_member(o, "unreadable", s.unreadable);
    subs.items.push_back(std::move(o));
  }
  json_set_member(out, "substitutions", std::move(subs));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("fontmatch",
                 "fontmatch NAME [NAME...]   installed face for each font name: family, weight, slant, file",
                 run_fontmatch);
VELOTOOL_COMMAND("fonts",
                 "fonts FILE [--page N] [--password P]   the document's fonts, substitutions and registered families, "
                 "or one page's fonts (JSON)",
                 run_fonts);
