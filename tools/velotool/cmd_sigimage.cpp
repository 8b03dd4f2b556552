// velotool sigimage: the signature workflow's picture code from the command line: photos
// decoded for signing, ink extracted from them, typed signatures and profile cards, the
// single-colour test and recolouring, drawn strokes. JSON on standard output; a refusal prints
// {"ok":false,"message":...} and exits 1, bad arguments exit 2.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/signatures/files.h"
#include "app/signatures/inks.h"
#include "app/signatures/photo_image.h"
#include "app/signatures/photo_ink.h"
#include "app/signatures/sheet_states.h"
#include "app/signatures/strokes.h"
#include "app/signatures/typed.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"

namespace velotool {
namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Runs the signature picture code from eight verbs that share no state. A verb that makes a
// picture checks its arguments, builds the PNG in memory and hands it to write_png, which stores
// the file before it prints the JSON result. Work that the picture code turns down goes through
// refuse as JSON with exit code 1, and bad arguments go through usage with 2. A file that can't be
// read or written is reported on standard error, also with 1.
constexpr const char* kSigImageUsage =
    "sigimage photo FILE -o OUT.png | ink FILE -o OUT.png [--pickup PERCENT] [--no-despeckle] | faces | "
    "typed TEXT --face FAMILY [--size S] [--scale K] -o OUT.png | profile [--name N] [--title T] [--company C] "
    "[--no-date] [--date D] -o OUT.png | colour FILE | recolour FILE --ink black|blue|darkRed -o OUT.png | "
    "strokes FILE.json [--scale K] -o OUT.png";

int usage() {
  std::fprintf(stderr, "usage: velotool %s\n", kSigImageUsage);
  return 2;
}

// Returns 0 so that a verb can end with "return print(...)"; refuse and usage return their exit
// codes in the same way.
int print(const JsonValue& value) {
  std::printf("%s\n", velowin::json_dump(value).c_str());
  return 0;
}

int refuse(const std::string& message) {
  JsonValue out = JsonValue::object();
  json_set_member(out, "ok", false);
  json_set_member(out, "message", message);
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 1;
}

// The common start of a successful result; run_ink and run_profile add their own members to it.
JsonValue sized(int width, int height) {
  JsonValue out = JsonValue::object();
  json_set_member(out, "ok", true);
  json_set_member(out, "width", width);
  json_set_member(out, "height", height);
  return out;
}

// The message is printed here, so a caller has nothing left to do but return 1.
bool read_input(const std::string& path, std::string* bytes) {
  if (veloui::read_file_bytes(path, bytes)) return true;
  std::fprintf(stderr, "sigimage: cannot read %s\n", path.c_str());
  return false;
}

int write_png(const std::string& path, const std::string& png, JsonValue out) {
  // The write comes first so that "ok": true is not printed for a picture that was not stored.
  if (!write_file(path, png)) {
    std::fprintf(stderr, "sigimage: cannot write %s\n", path.c_str());
    return 1;
  }
  return print(out);
}

// The PNG's size from its header.
JsonValue png_size(const std::string& png) {
  std::vector<ImageFrameGeometry> frames;
  // A header that can't be listed gives 0 by 0 instead of a refusal, so the picture is still
  // written.
  if (list_image_frames(png, &frames) != ImageFrameListing::ok || frames.empty()) return sized(0, 0);
  return sized(int(frames[0].width), int(frames[0].height));
}

// An absent option is a success and yields the fallback. False means that the option was given but
// is not a finite number; callers then show the usage, and *out should not be relied on.
bool number_option(const std::vector<std::string>& args, const char* flag, double fallback, double* out) {
  std::string text;
  *out = fallback;
  if (!take_option(args, flag, &text)) return true;
  return parse_number(text, out) && std::isfinite(*out);
}

int run_photo(const std::vector<std::string>& args) {
  std::string out;
  const auto files = positionals(args, {"-o"});
  if (files.size() != 1 || !take_option(args, "-o", &out)) return usage();
  std::string bytes, error, png;
  if (!read_input(files[0], &bytes)) return 1;
  veloui::PhotoImage photo;
  if (!veloui::decode_signature_photo(bytes, &photo, &error)) return refuse(error);
  if (!veloui::photo_image_to_png(photo, &png)) return refuse("the photo could not be encoded as PNG");
  // The size comes from the decoded photo, so the PNG need not be parsed again.
  return write_png(out, png, sized(photo.width, photo.height));
}

int run_ink(const std::vector<std::string>& args) {
  std::string out;
  double pickup = 100;
  const auto files = positionals(args, {"-o", "--pickup"});
  if (files.size() != 1 || !take_option(args, "-o", &out) || !number_option(args, "--pickup", 100, &pickup))
    return usage();
  std::string bytes, error, png;
  if (!read_input(files[0], &bytes)) return 1;
  veloui::PhotoImage photo;
  if (!veloui::decode_signature_photo(bytes, &photo, &error)) return refuse(error);
  veloui::SigPhotoSheetState sheet;
  // The value is clamped before rounding because a huge number would not fit the int: 1e12 becomes
  // 1000000, while 72.5 rounds to 73. The percentage goes into the sheet state so that
  // pickup_factor does the conversion, not this command.
  sheet.pickup = int(std::lround(std::fmin(std::fmax(pickup, -1e6), 1e6)));
  veloui::PhotoInkResult ink;
  if (!veloui::extract_photo_ink(photo, sheet.pickup_factor(), !has_flag(args, "--no-despeckle"), &ink))
    return refuse("No ink could be separated from the paper at this setting.");
  if (!veloui::photo_image_to_png(ink.image, &png)) return refuse("the ink could not be encoded as PNG");
  // Width and height are those of the extracted ink image, not of the photo; crop_left and
  // crop_top are reported beside them.
  JsonValue result = sized(ink.image.width, ink.image.height);
  JsonValue crop = JsonValue::array();
  crop.items = {JsonValue(ink.crop_left), JsonValue(ink.crop_top)};
  json_set_member(result, "crop", std::move(crop));
  json_set_member(result, "ink_kept", ink.ink_kept);
  json_set_member(result, "blobs_removed", ink.blobs_removed);
  json_set_member(result, "pixels_removed", ink.pixels_removed);
  json_set_member(result, "threshold", ink.threshold);
  json_set_member(result, "ledger", veloui::photo_ink_ledger(ink));
  return write_png(out, png, std::move(result));
}

int run_faces(const std::vector<std::string>& args) {
  if (!positionals(args, {}).empty()) return usage();
  // One lambda shapes both lists, so installed faces and candidates have the same members.
  auto list = [](const std::vector<veloui::ScriptFace>& faces) {
    JsonValue items = JsonValue::array();
    for (const veloui::ScriptFace& f : faces) {
      JsonValue item = JsonValue::object();
      json_set_member(item, "family", f.family);
      json_set_member(item, "label", f.label);
      items.items.push_back(std::move(item));
    }
    return items;
  };
  JsonValue out = JsonValue::object();
  json_set_member(out, "installed", list(veloui::installed_script_faces()));
  json_set_member(out, "candidates", list(veloui::script_face_candidates()));
  json_set_member(out, "packages", veloui::script_face_packages());
  return print(out);
}

int run_typed(const std::vector<std::string>& args) {
  std::string out, face;
  double size = 96, scale = 2;
  const auto texts = positionals(args, {"-o", "--face", "--size", "--scale"});
  // The checks stop at the first failure. The output path and the face are required, whereas size
  // and scale fall back to 96 and 2 and fail just when they are malformed.
  if (texts.size() != 1 || !take_option(args, "-o", &out) || !take_option(args, "--face", &face) ||
      !number_option(args, "--size", 96, &size) || !number_option(args, "--scale", 2, &scale))
    return usage();
  // Tested before drawing so that a missing face gets its own message and is not mistaken for a
  // text that gives no picture.
  if (!veloui::find_installed_face(face)) return refuse("\u201C" + face + "\u201D is not an installed script face");
  std::string png;
  if (!veloui::render_typed_png(texts[0], face, size, scale, &png))
    return refuse("the text gives no picture in this face at this size (nothing to draw, or 8000 pixels or more)");
  // The renderer hands back encoded bytes without dimensions, so the size is read from the PNG
  // itself.
  return write_png(out, png, png_size(png));
}

int run_profile(const std::vector<std::string>& args) {
  std::string out, date;
  veloui::SignerProfile profile;
  // The card's text comes from options alone, so a stray positional argument is misuse.
  if (!positionals(args, {"-o", "--name", "--title", "--company", "--date"}).empty() || !take_option(args, "-o", &out))
    return usage();
  // The results are ignored on purpose: these options may be absent, and the profile then keeps
  // its default values.
  take_option(args, "--name", &profile.name);
  take_option(args, "--title", &profile.title);
  take_option(args, "--company", &profile.company);
  take_option(args, "--date", &date);
  // The flag changes includeDate and nothing else; a --date given with it is still passed to the
  // renderer. Without --date that argument is an empty string.
  profile.includeDate = !has_flag(args, "--no-date");
  std::string png;
  if (!veloui::render_profile_png(profile, date, 2, &png)) return refuse("the profile has no line to draw");
  JsonValue result = png_size(png);
  json_set_member(result, "empty", veloui::profile_is_empty(profile));
  json_set_member(result, "display_name", veloui::profile_display_name(profile));
  return write_png(out, png, std::move(result));
}

// More than four bytes means at least five, the length of the marker. The marker must stand at the
// very start, so a PDF with bytes in front of it is not recognised.
bool looks_like_pdf(const std::string& bytes) { return bytes.size() > 4 && bytes.compare(0, 5, "%PDF-") == 0; }

int run_colour(const std::vector<std::string>& args) {
  const auto files = positionals(args, {});
  if (files.size() != 1) return usage();
  std::string bytes;
  if (!read_input(files[0], &bytes)) return 1;
  // A PDF gets -1 without running the colour test on its bytes. The refusal text is part of the
  // answer here, so the command exits with 0 even when recolouring would be refused.
  const int verdict = looks_like_pdf(bytes) ? -1 : veloui::signature_single_colour(bytes);
  JsonValue out = JsonValue::object();
  json_set_member(out, "verdict", verdict);
  json_set_member(out, "refusal", veloui::recolour_refusal(verdict, looks_like_pdf(bytes)));
  return print(out);
}

int run_recolour(const std::vector<std::string>& args) {
  std::string out, key;
  const auto files = positionals(args, {"-o", "--ink"});
  if (files.size() != 1 || !take_option(args, "-o", &out) || !take_option(args, "--ink", &key)) return usage();
  std::uint32_t argb = 0;
  bool known = false;
  // The key is looked up by asking ink_key for the values 1 to 3, so the spelling must match
  // exactly. The ink counts as known when ink_colour also supplies a colour; otherwise the usage
  // is shown, before the input is read.
  for (int ink = 1; ink <= 3 && !known; ++ink)
    if (veloui::ink_key(veloui::SignatureInk(ink)) == key) known = veloui::ink_colour(veloui::SignatureInk(ink), &argb);
  if (!known) return usage();
  std::string bytes, png;
  if (!read_input(files[0], &bytes)) return 1;
  const bool pdf = looks_like_pdf(bytes);
  // The same test as in run_colour, but here a text that is not empty stops the work; an empty one
  // means that recolouring may go ahead.
  const std::string refusal = veloui::recolour_refusal(pdf ? -1 : veloui::signature_single_colour(bytes), pdf);
  if (!refusal.empty()) return refuse(refusal);
  if (!veloui::recolour_png(bytes, argb, &png)) return refuse("the picture has no visible pixel to recolour");
  return write_png(out, png, png_size(png));
}

int run_strokes(const std::vector<std::string>& args) {
  std::string out;
  double scale = 3;
  const auto files = positionals(args, {"-o", "--scale"});
  if (files.size() != 1 || !take_option(args, "-o", &out) || !number_option(args, "--scale", 3, &scale)) return usage();
  std::string text, error;
  if (!read_input(files[0], &text)) return 1;
  JsonValue doc;
  // Content of the wrong shape exits with 2 like a bad argument, while a file that can't be read
  // exits with 1.
  if (!velowin::json_parse(text, &doc, &error) || !doc.is_array()) {
    std::fprintf(stderr, "sigimage: %s is not a JSON list of strokes\n", files[0].c_str());
    return 2;
  }
  std::vector<veloui::Stroke> strokes;
  for (const JsonValue& s : doc.items) {
    if (!s.is_array()) return usage();
    veloui::Stroke stroke;
    for (const JsonValue& p : s.items) {
      // The length is checked before the items are indexed below. The list [[[0,0],[10,5,0.5]]] is
      // one stroke of two points, with pressure 1.0 for the first, which has no third number, and
      // 0.5 for the second.
      if (!p.is_array() || p.items.size() < 2 || p.items.size() > 3) return usage();
      for (const JsonValue& v : p.items)
        if (!v.is_number()) return usage();
      veloui::StrokePoint point;
      point.x = p.items[0].number;
      point.y = p.items[1].number;
      point.pressure = p.items.size() == 3 ? p.items[2].number : 1.0;
      stroke.push_back(point);
    }
    // An empty stroke is kept; whether there is anything to draw is left to the renderer.
    strokes.push_back(std::move(stroke));
  }
  std::string png;
  if (!veloui::render_strokes_png(strokes, scale, &png))
    return refuse("the strokes give no picture (no point, or above 40,000,000 pixels)");
  return write_png(out, png, png_size(png));
}

int run_sigimage(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  const std::string verb = args[0];
  // The verb is cut off so that it is not counted among the positional arguments of the functions
  // below.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (verb == "photo") return run_photo(rest);
  if (verb == "ink") return run_ink(rest);
  if (verb == "faces") return run_faces(rest);
  if (verb == "typed") return run_typed(rest);
  if (verb == "profile") return run_profile(rest);
  if (verb == "colour") return run_colour(rest);
  if (verb == "recolour") return run_recolour(rest);
  if (verb == "strokes") return run_strokes(rest);
  return usage();
}

}  // namespace

VELOTOOL_COMMAND("sigimage", kSigImageUsage, run_sigimage);

}  // namespace velotool
