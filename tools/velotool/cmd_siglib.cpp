// velotool siglib: one signature library on a folder, driven by a script of steps, each naming
// one library operation with its arguments:
//
//   {"steps":[{"op":"add","file":"sig.png","extension":"png","name":"Mine","source":"drawn",
//              "kind":"initials"}, {"op":"rename","id":"@0","name":"Other"}, ...]}
//
// (a bare list of steps is taken too). "id" is an identifier, or "@N" for the N-th asset (from
// 0) as the library stands when the step runs. Prints {"steps":[{"op","ok","message",...}],
// "assets":[the records as the index writes them],"generation":N}; exit 1 when a step failed,
// 2 for a script that cannot be run.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/signatures/files.h"
#include "app/signatures/library.h"
#include "app/signatures/names.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"

namespace velotool {
namespace {

using velowin::JsonValue;
using velowin::json_find_member;
using velowin::json_set_member;

// Runs a JSON list of steps against one signature library and prints a single report once the last
// step is done. run_siglib loads the script and loops over it; run_step picks the operation by
// name, reads its arguments through the helpers below, calls the library and fills in that step's
// result object. A fault in the script is thrown as BadScript and ends the run with exit code 2
// and no report, although the steps before it have already acted on the library. An operation that
// fails only marks its step, and the later steps still run. The steps share one library object, so
// their order matters.
constexpr const char* kSigLibUsage =
    "siglib DIR SCRIPT.json: steps {\"op\":...} of reload, add, import, rename, set_default_width, "
    "set_last_fitted_width, set_ink, set_profile, remove, recolour_refusal, last_used, remember_last_used, "
    "natural_size, thumbnail, placement_bytes, fit_in_box, fit_at_point on the library in DIR";

// Thrown for a fault in the script, as opposed to an operation that did not succeed, which
// run_step reports by returning false. The text carries no step number; the catch in run_siglib
// adds it.
struct BadScript {
  std::string what;
};

// The reference points into the parsed script, so it holds only as long as that script does.
const JsonValue& member(const JsonValue& step, const char* key) {
  const JsonValue* m = json_find_member(step, key);
  if (!m) throw BadScript{std::string("\"") + key + "\" is missing"};
  return *m;
}

// The fallback covers an absent key only. With a fallback of "png", a missing "extension" gives
// "png", but "extension":5 still throws. Without a fallback the key is required.
std::string text_arg(const JsonValue& step, const char* key, const char* fallback = nullptr) {
  const JsonValue* m = json_find_member(step, key);
  if (!m && fallback) return fallback;
  if (!m || !m->is_string()) throw BadScript{std::string("\"") + key + "\" must be a string"};
  return m->text;
}

double number_arg(const JsonValue& step, const char* key) {
  const JsonValue& m = member(step, key);
  if (!m.is_number()) throw BadScript{std::string("\"") + key + "\" must be a number"};
  return m.number;
}

int int_arg(const JsonValue& step, const char* key) {
  const double v = number_arg(step, key);
  // The floor test turns away 2.5 and also NaN, which never equals itself, while 3.0 passes as 3.
  // The limit of 1e9 keeps the cast below within the range of int.
  if (v != std::floor(v) || std::fabs(v) > 1e9) throw BadScript{std::string("\"") + key + "\" must be a whole number"};
  return int(v);
}

veloui::SignatureAsset asset_arg(veloui::SignatureLibrary& lib, const JsonValue& step) {
  std::string id = text_arg(step, "id");
  // A lone "@" fails the size test and is looked up as an ordinary identifier.
  if (id.size() > 1 && id[0] == '@') {
    long long n = -1;
    if (!parse_int(id.substr(1), 0, 1 << 30, &n)) throw BadScript{"\"id\" " + id + " is not @ and a number"};
    // With three assets, "@2" gives the last one and "@3" falls through to the record that holds
    // only the id "@3". Text after the "@" that is not a number has already thrown.
    if (std::size_t(n) < lib.assets.size()) return lib.assets[std::size_t(n)];
    veloui::SignatureAsset none;
    none.id = id;
    return none;
  }
  if (veloui::SignatureAsset* a = lib.find(id)) return *a;
  veloui::SignatureAsset none;
  none.id = id;
  return none;
}

// A missing "kind" does not throw: the empty name goes to signature_kind_from_name, which settles
// the value.
veloui::SignatureAssetKind kind_arg(const JsonValue& step) {
  return veloui::SignatureAssetKind(veloui::signature_kind_from_name(text_arg(step, "kind", "")));
}

JsonValue record(const veloui::SignatureAsset& a) { return veloui::signature_asset_json(a); }

// Written as position and size, not as two corners: x 10, y 20, width 100, height 40 becomes
// [10,20,100,40].
JsonValue rect_json(const veloui::FitRect& r) {
  JsonValue a = JsonValue::array();
  a.items = {JsonValue(r.x), JsonValue(r.y), JsonValue(r.width), JsonValue(r.height)};
  return a;
}

// Runs one step into `out`; false when the operation failed.
bool run_step(veloui::SignatureLibrary& lib, const JsonValue& step, JsonValue& out) {
  const std::string op = text_arg(step, "op");
  std::string message;
  bool ok = true;
  if (op == "reload") {
    lib.reload();
  } else if (op == "add") {
    std::string bytes;
    // An unreadable file here counts as a script fault and stops the whole run. "import" differs:
    // it hands the path to the library, so a failure there shows in "ok" and "message" of that
    // step alone.
    if (!veloui::read_file_bytes(text_arg(step, "file"), &bytes)) throw BadScript{"cannot read " + text_arg(step, "file")};
    veloui::SignatureAsset added;
    ok = lib.add(bytes, text_arg(step, "extension", "png"), text_arg(step, "name", ""),
                 veloui::source_from_key(text_arg(step, "source", "")), kind_arg(step), text_arg(step, "typed_text", ""),
                 text_arg(step, "typed_face", ""), &added, &message);
    if (ok) json_set_member(out, "added", record(added));
  } else if (op == "import") {
    veloui::SignatureAsset added;
    ok = lib.import_file(text_arg(step, "path"), &added, &message);
    if (ok) json_set_member(out, "added", record(added));
  } else if (op == "rename") {
    // Nothing is read back from this call, so "ok" stays true whatever the id matched. The effect
    // shows in the "assets" list at the end. The width, profile, remove and remember_last_used
    // steps work the same way.
    lib.rename(asset_arg(lib, step), text_arg(step, "name"));
  } else if (op == "set_default_width") {
    lib.set_default_width(asset_arg(lib, step), number_arg(step, "width"));
  } else if (op == "set_last_fitted_width") {
    lib.set_last_fitted_width(asset_arg(lib, step), number_arg(step, "width"));
  } else if (op == "set_ink") {
    // The copy keeps the id for the second lookup, made after the library has been changed.
    const veloui::SignatureAsset a = asset_arg(lib, step);
    const std::string key = text_arg(step, "ink");
    lib.set_ink(a, veloui::SignatureInk(veloui::signature_ink_from_name(key)));
    const veloui::SignatureAsset* now = lib.find(a.id);
    // The outcome is judged by reading the stored ink back. The three named inks must be stored as
    // given and every other key must end as "original": "blue" expects "blue", "green" expects
    // "original". An asset that is no longer found makes the step fail with an empty message.
    ok = now && now->inkRaw == (key == "black" || key == "blue" || key == "darkRed" ? key : std::string("original"));
    if (!ok && now) message = lib.recolour_refusal(*now);
  } else if (op == "set_profile") {
    const JsonValue& p = member(step, "profile");
    if (!p.is_object()) throw BadScript{"\"profile\" must be an object"};
    // The profile is built from nothing rather than from the asset's present one. A name, title or
    // company left out is passed on as empty text, and a missing "includeDate" keeps the default
    // of SignerProfile.
    veloui::SignerProfile profile;
    profile.name = text_arg(p, "name", "");
    profile.title = text_arg(p, "title", "");
    profile.company = text_arg(p, "company", "");
    if (const JsonValue* d = json_find_member(p, "includeDate")) {
      if (!d->is_bool()) throw BadScript{"\"includeDate\" must be true or false"};
      profile.includeDate = d->boolean;
    }
    lib.set_profile(asset_arg(lib, step), profile);
  } else if (op == "remove") {
    lib.remove(asset_arg(lib, step));
  } else if (op == "recolour_refusal") {
    // The refusal text is the answer asked for, so the step counts as done even when there is a
    // refusal.
    message = lib.recolour_refusal(asset_arg(lib, step));
  } else if (op == "last_used") {
    const veloui::SignatureAsset* a = lib.last_used(kind_arg(step));
    // With no last used asset for the kind, "id" is written as null and the step still succeeds.
    json_set_member(out, "id", a ? JsonValue(a->id) : JsonValue());
  } else if (op == "remember_last_used") {
    lib.remember_last_used(asset_arg(lib, step));
  } else if (op == "natural_size") {
    double w = 0, h = 0;
    ok = lib.natural_size(asset_arg(lib, step), &w, &h);
    if (ok) {
      json_set_member(out, "width", w);
      json_set_member(out, "height", h);
    }
  } else if (op == "thumbnail") {
    const gfx::ImagePtr thumb = lib.thumbnail(asset_arg(lib, step), int_arg(step, "width"), int_arg(step, "height"));
    ok = thumb != nullptr;
    if (ok) {
      json_set_member(out, "width", thumb->width());
      json_set_member(out, "height", thumb->height());
      if (json_find_member(step, "out")) {
        const std::vector<std::uint8_t> rgba = thumb->read_rgba();
        std::vector<std::uint8_t> bgra(rgba);
        // The pixels are read as RGBA but the encoder takes BGRA, so the first and third byte of
        // each pixel change places: 10,20,30,255 becomes 30,20,10,255. The bound i + 3 keeps the
        // swap inside whole pixels.
        for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
        std::string png;
        // The file is written only if the encoding succeeded. A failure of either fails the step,
        // though "width" and "height" are already in its result.
        ok = encode_bgra_image(bgra.data(), thumb->width(), thumb->height(), true, &png) &&
             write_file(text_arg(step, "out"), png);
      }
    }
  } else if (op == "placement_bytes") {
    std::string bytes;
    ok = lib.placement_bytes(asset_arg(lib, step), &bytes);
    // A failed write also keeps "bytes" out of the result.
    if (ok && json_find_member(step, "out")) ok = write_file(text_arg(step, "out"), bytes);
    if (ok) json_set_member(out, "bytes", JsonValue(bytes.size()));
  } else if (op == "fit_in_box") {
    veloui::FitRect r;
    ok = veloui::fit_signature_in_box(number_arg(step, "x"), number_arg(step, "y"), number_arg(step, "width"),
                                      number_arg(step, "height"), number_arg(step, "natural_width"),
                                      number_arg(step, "natural_height"), number_arg(step, "largest_width"), &r);
    if (ok) json_set_member(out, "rect", rect_json(r));
  } else if (op == "fit_at_point") {
    veloui::FitRect r;
    ok = veloui::fit_signature_at_point(number_arg(step, "page_width"), number_arg(step, "page_height"),
                                        number_arg(step, "x"), number_arg(step, "y"), number_arg(step, "natural_width"),
                                        number_arg(step, "natural_height"), number_arg(step, "wanted_width"), &r);
    if (ok) json_set_member(out, "rect", rect_json(r));
  } else {
    throw BadScript{"unknown op \"" + op + "\""};
  }
  json_set_member(out, "ok", ok);
  json_set_member(out, "message", message);
  return ok;
}

int run_siglib(const std::vector<std::string>& args) {
  const auto files = positionals(args, {});
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: velotool %s\n", kSigLibUsage);
    return 2;
  }
  std::string text, error;
  if (!veloui::read_file_bytes(files[1], &text)) {
    std::fprintf(stderr, "siglib: cannot read %s\n", files[1].c_str());
    return 2;
  }
  JsonValue script;
  if (!velowin::json_parse(text, &script, &error)) {
    std::fprintf(stderr, "siglib: %s is not JSON: %s\n", files[1].c_str(), error.c_str());
    return 2;
  }
  const JsonValue* steps = script.is_array() ? &script : json_find_member(script, "steps");
  if (!steps || !steps->is_array()) {
    std::fprintf(stderr, "siglib: the script holds no list of steps\n");
    return 2;
  }
  veloui::SignatureLibrary lib;
  lib.folder = files[0];
  // reload takes no argument, so the folder has to be set before it.
  lib.reload();
  JsonValue done = JsonValue::array();
  bool all_ok = true;
  for (std::size_t i = 0; i < steps->items.size(); ++i) {
    const JsonValue& step = steps->items[i];
    JsonValue out = JsonValue::object();
    try {
      if (!step.is_object()) throw BadScript{"a step must be an object"};
      json_set_member(out, "op", text_arg(step, "op"));
      // run_step must stay on the left of the &&. The other way round, the first failure would
      // short-circuit the test and no later step would run.
      all_ok = run_step(lib, step, out) && all_ok;
    } catch (const BadScript& bad) {
      // Steps are counted from 1 in this message, while "@N" counts assets from 0.
      std::fprintf(stderr, "siglib: step %zu: %s\n", i + 1, bad.what.c_str());
      return 2;
    }
    done.items.push_back(std::move(out));
  }
  JsonValue assets = JsonValue::array();
  for (const veloui::SignatureAsset& a : lib.assets) assets.items.push_back(record(a));
  JsonValue result = JsonValue::object();
  json_set_member(result, "steps", std::move(done));
  json_set_member(result, "assets", std::move(assets));
  json_set_member(result, "generation", JsonValue(lib.generation));
  std::printf("%s\n", velowin::json_dump(result).c_str());
  return all_ok ? 0 : 1;
}

}  // namespace

VELOTOOL_COMMAND("siglib", kSigLibUsage, run_siglib);

}  // namespace velotool
