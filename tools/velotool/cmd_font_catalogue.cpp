// velotool font-catalogue: the text palette's installed font catalogue as JSON: the families in
// catalogue order and, for each family named (or every family with --all), its faces, its
// visible variable axes and the faces chosen for regular, bold, italic and bold italic.
#include <cstdio>
#include <string>
#include <vector>

#include "app/palettes/fonts_catalogue.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"
#include "tools/velotool/window_commands.h"

namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Builds a JSON listing of the installed font families, with details for chosen ones.
// run_font_catalogue sorts its arguments into the --all flag and family names, lists the families
// in the order the catalogue gives them, then calls font_catalogue_details once per chosen family.
// That function asks the catalogue separately for the faces, the axes and the four style matches,
// and keeps no state between calls. With neither names nor --all, "details" is an empty array.
JsonValue font_catalogue_details(const std::string& family) {
  JsonValue d = JsonValue::object();
  json_set_member(d, "family", JsonValue(family));
  JsonValue faces = JsonValue::array();
  for (const veloui::FamilyFace& f : veloui::family_faces(family)) {
    JsonValue face = JsonValue::object();
    json_set_member(face, "face_name", JsonValue(f.face_name));
    json_set_member(face, "font_name", JsonValue(f.font_name));
    json_set_member(face, "bold", JsonValue(f.bold));
    json_set_member(face, "italic", JsonValue(f.italic));
    json_set_member(face, "normal_width", JsonValue(f.normal_width));
    faces.items.push_back(std::move(face));
  }
  json_set_member(d, "faces", std::move(faces));
  JsonValue axes = JsonValue::array();
  for (const veloui::FontAxis& a : veloui::family_axes(family)) {
    JsonValue axis = JsonValue::object();
    json_set_member(axis, "tag", JsonValue(a.tag));
    json_set_member(axis, "name", JsonValue(a.name));
    json_set_member(axis, "min", JsonValue(a.min_value));
    json_set_member(axis, "max", JsonValue(a.max_value));
    json_set_member(axis, "default", JsonValue(a.default_value));
    axes.items.push_back(std::move(axis));
  }
  json_set_member(d, "axes", std::move(axes));
  JsonValue match = JsonValue::object();
  // The two flags are bold, then italic, so the four calls cover each combination once.
  json_set_member(match, "regular", JsonValue(veloui::match_face(family, false, false)));
  json_set_member(match, "bold", JsonValue(veloui::match_face(family, true, false)));
  json_set_member(match, "italic", JsonValue(veloui::match_face(family, false, true)));
  json_set_member(match, "bold_italic", JsonValue(veloui::match_face(family, true, true)));
  json_set_member(d, "match", std::move(match));
  return d;
}

int run_font_catalogue(const std::vector<std::string>& args) {
  bool all = false;
  std::vector<std::string> names;
  // Only a leading "--" marks an option; "-x" would be taken as a family name.
  for (const std::string& a : args) {
    if (a == "--all") {
      all = true;
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "velotool font-catalogue: unknown option %s\n", a.c_str());
      return 2;
    } else {
      names.push_back(a);
    }
  }
  const std::vector<std::string>& families = veloui::installed_font_families();
  JsonValue out = JsonValue::object();
  JsonValue list = JsonValue::array();
  for (const std::string& f : families) list.items.emplace_back(f);
  json_set_member(out, "families", std::move(list));
  JsonValue details = JsonValue::array();
  // --all wins over any names given with it. Names are not checked against the installed list and
  // are not made unique: a name given twice is detailed twice, in argument order.
  for (const std::string& f : all ? families : names) details.items.push_back(font_catalogue_details(f));
  json_set_member(out, "details", std::move(details));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

VELOTOOL_COMMAND("font-catalogue", velotool::kFontCatalogueUsage, run_font_catalogue);

}  // namespace
