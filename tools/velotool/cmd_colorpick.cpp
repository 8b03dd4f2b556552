// velotool colour and velotool swatches: the colour picker's models and its swatch libraries as
// a developer checks them against other tools.
#include <cstdio>
#include <string>
#include <vector>

#include "app/colorpick/colour.h"
#include "app/colorpick/colour_text.h"
#include "app/colorpick/swatch_store.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"
#include "tools/velotool/window_commands.h"

namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Backs two commands, one converting colours between models and one reading swatch libraries.
// run_colour takes a script whose "colors" entries each give a colour in some model, turns each
// entry into an Rgb, and lets everything_of expand that into the output models, so conversions run
// both into and out of Rgb. run_swatches picks its action from the first argument and shares
// swatch_list between a parsed file and the stored libraries. Both gather the whole answer in one
// JsonValue before print, so a script that fails midway leaves nothing on stdout.
JsonValue numbers(std::initializer_list<double> values) {
  JsonValue a = JsonValue::array();
  for (double v : values) a.items.emplace_back(v);
  return a;
}

// Writes by length instead of as a C string and returns 0 for the caller to pass on.
int print(const JsonValue& v) {
  const std::string out = velowin::json_dump(v);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

// Returns 2, for wrong arguments as well as for a script with unusable content. A file that cannot
// be read gives 1 instead.
int bad(const std::string& message) {
  std::fprintf(stderr, "velotool: %s\n", message.c_str());
  return 2;
}

// The array member `key` of `entry` as exactly `n` numbers.
bool read_numbers(const JsonValue& entry, const char* key, std::size_t n, double* out) {
  // A missing member and one of the wrong shape both give false, which lets run_colour go on to
  // the next model: "rgb": [1, 2] is treated as if there were no "rgb" at all.
  const JsonValue* v = velowin::json_find_member(entry, key);
  if (!v) return false;
  if (!v->is_array() || v->items.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!v->items[i].is_number()) return false;
    // A failure partway leaves the earlier numbers behind: [0.5, "x", 1] stores 0.5 and then
    // returns false. So out may be used only after true, which means all n slots were filled.
    out[i] = v->items[i].number;
  }
  return true;
}

JsonValue everything_of(const colorpick::Rgb& c) {
  JsonValue r = JsonValue::object();
  double h = 0, s = 0, v = 0;
  colorpick::rgb_to_hsv(c, &h, &s, &v);
  const colorpick::Lab lab = colorpick::rgb_to_lab(c);
  // LCH is derived from the Lab value printed beside it, so the two describe the same conversion
  // result.
  const colorpick::Lch lch = colorpick::lab_to_lch(lab);
  const colorpick::Cmyk k = colorpick::rgb_to_cmyk(c);
  json_set_member(r, "rgb", numbers({c.r, c.g, c.b}));
  json_set_member(r, "hsv", numbers({h, s, v}));
  json_set_member(r, "lab", numbers({lab.L, lab.a, lab.b}));
  json_set_member(r, "lch", numbers({lch.L, lch.C, lch.H}));
  json_set_member(r, "cmyk", numbers({k.c, k.m, k.y, k.k}));
  json_set_member(r, "hex", JsonValue(colorpick::format_hex(c)));
  // A JSON number is held as a double, which represents every 32-bit integer exactly, so the
  // packed value survives.
  json_set_member(r, "argb", JsonValue(double(colorpick::rgb_to_argb(c))));
  return r;
}

int run_colour(const std::vector<std::string>& args) {
  if (args.size() != 1) return bad("colour needs one SCRIPT.json");
  std::string text;
  if (!velotool::read_file(args[0], &text)) return 1;
  JsonValue script;
  std::string error;
  if (!velowin::json_parse(text, &script, &error)) return bad("colour: " + error);
  const JsonValue* colors = velowin::json_find_member(script, "colors");
  if (!colors || !colors->is_array()) return bad("colour: the script needs a \"colors\" array");
  JsonValue results = JsonValue::array();
  for (std::size_t i = 0; i < colors->items.size(); ++i) {
    const JsonValue& entry = colors->items[i];
    // Four slots because CMYK needs them; the three-number models leave the last one unused.
    double v[4] = {0, 0, 0, 0};
    colorpick::Rgb c;
    JsonValue extra = JsonValue::object();
    // The order of this chain decides when an entry names several models: with both "rgb" and
    // "hex" the rgb numbers win and the hex text is ignored.
    if (read_numbers(entry, "rgb", 3, v)) {
      c = colorpick::clamp_rgb(v[0], v[1], v[2]);
    } else if (read_numbers(entry, "hsv", 3, v)) {
      c = colorpick::hsv_to_rgb(v[0], v[1], v[2]);
    } else if (read_numbers(entry, "hsl", 3, v)) {
      c = colorpick::hsl_to_rgb(v[0], v[1], v[2]);
    } else if (read_numbers(entry, "lab", 3, v)) {
      c = colorpick::lab_to_rgb(v[0], v[1], v[2]);
    } else if (read_numbers(entry, "lch", 3, v)) {
      c = colorpick::lch_to_rgb(v[0], v[1], v[2]);
    } else if (read_numbers(entry, "cmyk", 4, v)) {
      c = colorpick::cmyk_to_rgb(v[0], v[1], v[2], v[3]);
    } else if (const JsonValue* hex = velowin::json_find_member(entry, "hex"); hex && hex->is_string()) {
      // A text that does not parse is not an error of the script. The entry still gets a result,
      // with "parsed" false, and "from_hex" shows what the second reader, rgb_from_hex, makes of
      // the same text.
      const bool parsed = colorpick::parse_hex(hex->text, &c);
      const colorpick::Rgb from = veloui::rgb_from_hex(hex->text);
      json_set_member(extra, "normalized", JsonValue(veloui::normalize_hex_color(hex->text)));
      json_set_member(extra, "parsed", JsonValue(parsed));
      json_set_member(extra, "from_hex", numbers({from.r, from.g, from.b}));
    } else {
      // One bad entry ends the whole run, and the results gathered so far are dropped. The index
      // in the message counts from zero.
      return bad("colour: entry " + std::to_string(i) + " names no model (rgb, hsv, hsl, lab, lch, cmyk or hex)");
    }
    JsonValue r = everything_of(c);
    // Only hex entries put anything in extra; for the other models this loop does nothing.
    for (auto& [key, value] : extra.members) json_set_member(r, key, std::move(value));
    results.items.push_back(std::move(r));
  }
  JsonValue out = JsonValue::object();
  json_set_member(out, "results", std::move(results));
  return print(out);
}

JsonValue swatch_list(const std::vector<veloui::SpotSwatch>& swatches) {
  JsonValue list = JsonValue::array();
  for (const veloui::SpotSwatch& s : swatches) {
    JsonValue o = JsonValue::object();
    json_set_member(o, "name", JsonValue(s.name));
    json_set_member(o, "hex", JsonValue(s.hex));
    // Null marks a swatch without CMYK values, which keeps it distinct from one whose four inks
    // are all zero.
    json_set_member(o, "cmyk", s.is_cmyk ? numbers({s.c, s.m, s.y, s.k}) : JsonValue());
    list.items.push_back(std::move(o));
  }
  return list;
}

int run_swatches(const std::vector<std::string>& args) {
  // Without arguments the verb is empty, matches no branch and falls through to the usage line.
  const std::string verb = args.empty() ? std::string() : args[0];
  JsonValue out = JsonValue::object();
  // The argument count is part of each match, so "swatches parse" without a file, or "swatches
  // list extra", also ends at the usage line.
  if (verb == "parse" && args.size() == 2) {
    std::string bytes;
    if (!velotool::read_file(args[1], &bytes)) return 1;
    json_set_member(out, "swatches",
                    swatch_list(veloui::parse_ase(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    return print(out);
  }
  if (verb == "import" && args.size() == 2) {
    const std::string id = veloui::import_ase_file(args[1]);
    json_set_member(out, "id", JsonValue(id));
    print(out);
    // An empty id is how import_ase_file reports failure. The JSON is printed in either case, so
    // the 0 from print is dropped and the exit code comes from the id.
    return id.empty() ? 1 : 0;
  }
  if (verb == "list" && args.size() == 1) {
    json_set_member(out, "path", JsonValue(veloui::spotlibs_path()));
    JsonValue libs = JsonValue::array();
    for (const veloui::SpotLibrary& l : veloui::all_spot_libraries()) {
      JsonValue o = JsonValue::object();
      json_set_member(o, "id", JsonValue(l.id));
      json_set_member(o, "name", JsonValue(l.name));
      json_set_member(o, "builtin", JsonValue(l.builtin));
      json_set_member(o, "swatches", swatch_list(l.swatches));
      libs.items.push_back(std::move(o));
    }
    json_set_member(out, "libraries", std::move(libs));
    return print(out);
  }
  return bad("swatches parse FILE.ase | swatches import FILE.ase | swatches list");
}

}  // namespace

VELOTOOL_COMMAND("colour", velotool::kColourUsage, run_colour);
VELOTOOL_COMMAND("swatches", velotool::kSwatchesUsage, run_swatches);
