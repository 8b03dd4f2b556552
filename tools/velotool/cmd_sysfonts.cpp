// velotool fontmatch / fonts: how PDF and Windows font names resolve to the fonts installed
// here, and the font inventory of a document with the families registered for it.
#include <cstdio>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/font_inventory.h"
#include "foundation/json.h"
#include "pdf/text/platform_font_mgr.h"
#include "scene/render/text/font_registry.h"
#include "tools/velotool/command.h"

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
    auto face = mgr ? mgr->match_face(name, pdft::FontStyle::normal()) : std::nullopt;
    if (!face) {
      std::printf("%s\tnot found\n", name.c_str());
      continue;
    }
    std::printf("%s\t%s\t%d\t%s\t%s\n", name.c_str(), face->family.c_str(), int(face->style.weight),
                face->style.slant == pdft::FontStyle::Slant::Upright ? "upright" : "italic", face->file.c_str());
  }
  return 0;
}

int run_fonts(const std::vector<std::string>& args) {
  std::string password;
  velotool::take_option(args, "--password", &password);
  const auto pos = velotool::positionals(args, {"--password"});
  if (pos.size() != 1) {
    std::fprintf(stderr, "usage: velotool fonts FILE [--password P]\n");
    return 2;
  }
  std::string bytes;
  if (!velotool::read_file(pos[0], &bytes)) return 1;
  velo::Document doc;
  std::string error;
  if (!doc.openBytes(std::move(bytes), password, &error)) {
    std::fprintf(stderr, "velotool: %s: %s\n", pos[0].c_str(), error.c_str());
    return 1;
  }
  std::lock_guard<std::mutex> lock(doc.mutex());
  pdfm::Doc& engine = *doc.engineDocument();
  JsonValue out = JsonValue::object();
  json_set_member(out, "token", doc.token());
  json_set_member(out, "registered", doc.registeredFamilies());
  JsonValue families = JsonValue::array();
  for (auto& f : svgscene::registered_families(pdfm::font_family_name(std::to_string(doc.token()), "")))
    families.items.emplace_back(std::move(f));
  json_set_member(out, "families", std::move(families));
  JsonValue pages = JsonValue::array();
  for (std::size_t i = 0; i < engine.model.pages.size(); ++i) {
    if (engine.model.pages[i].tombstone) continue;
    JsonValue page = JsonValue::object();
    json_set_member(page, "page", double(i));
    JsonValue fonts = JsonValue::array();
    for (const auto& use : pdfm::page_font_uses(engine, int(i))) {
      JsonValue f = JsonValue::object();
      json_set_member(f, "resource", use.resource_name);
      json_set_member(f, "base_font", use.base_font);
      json_set_member(f, "subtype", use.subtype);
      json_set_member(f, "embedded", use.embedded);
      json_set_member(f, "type3", use.type3);
      json_set_member(f, "unreadable", use.unreadable);
      fonts.items.push_back(std::move(f));
    }
    json_set_member(page, "fonts", std::move(fonts));
    pages.items.push_back(std::move(page));
  }
  json_set_member(out, "pages", std::move(pages));
  JsonValue subs = JsonValue::array();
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
VELOTOOL_COMMAND("fonts", "fonts FILE [--password P]   the document's fonts, substitutions and registered families (JSON)",
                 run_fonts);
