// velotool's saver (see edit_save.h).
#include "tools/velotool/edit_save.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

#include "edit/save/save_driver.h"
#include "edit/save/save_types.h"
#include "edit/save/security.h"
#include "foundation/atomic_file.h"
#include "tools/velotool/command.h"
#include "tools/velotool/security_json.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// Saves the session's document to a path and reports the outcome as JSON. The mode and options are
// checked first, then the document is assembled in memory, written to the path and marked saved,
// in that order, so a refusal at any step leaves it unmarked. The helpers that print an error also
// return the exit code, 1 for a refused save and 2 for a bad option, so callers can return their
// result directly.
JsonValue save_json(const pdfm::SaveResult& r, double ms, const pdfm::Doc& doc) {
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "tier", r.stats.tier);
  velowin::json_set_member(out, "signatures_invalidated", r.stats.signatures_invalidated);
  velowin::json_set_member(out, "security", security_json(pdfm::describe_security(doc)));
  velowin::json_set_member(out, "bytes", static_cast<double>(r.bytes.size()));
  velowin::json_set_member(out, "summary", r.stats.summary());
  JsonValue notes = JsonValue::array();
  for (const std::string& n : r.stats.notes) notes.items.emplace_back(n);
  velowin::json_set_member(out, "notes", std::move(notes));
  // Rounds to three decimals: 12.34567 becomes 12345.67, then 12346, then 12.346.
  velowin::json_set_member(out, "ms", std::round(ms * 1000.0) / 1000.0);
  return out;
}

int refuse(const std::string& message) {
  std::fprintf(stderr, "save refused: %s\n", message.c_str());
  return 1;
}

int bad_option(const char* flag, const std::string& value, const char* expected) {
  std::fprintf(stderr, "velotool: %s takes %s, not \"%s\"\n", flag, expected, value.c_str());
  return 2;
}

// A finite number in [low, high] from the whole text.
bool number_in(const std::string& text, double low, double high, double* out) {
  // from_chars ignores the locale and stops at the first character that does not fit, so the end
  // test is what refuses "150dpi". It also accepts "inf" and "nan", hence the isfinite test. The
  // target may already be overwritten when the range test fails, so a caller must stop on false.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*out) && *out >= low && *out <= high;
}

// The save options given on the command line; *any is set when one was. 0, or 2 for a bad value.
int parse_options(const std::vector<std::string>& args, pdfm::SaveOptions* o, bool* any) {
  // One buffer serves every option in turn; each use reads it only after take_option has reported
  // a value.
  std::string v;
  if (take_option(args, "--streams", &v)) {
    if (!pdfm::parse_stream_mode(v, &o->streams)) return bad_option("--streams", v, "preserve, recompress or uncompress");
    *any = true;
  }
  if (take_option(args, "--object-streams", &v)) {
    if (!pdfm::parse_object_stream_mode(v, &o->object_streams))
      return bad_option("--object-streams", v, "preserve, disable or generate");
    *any = true;
  }
  if (has_flag(args, "--recompress-images")) {
    o->recompress_images = true;
    *any = true;
  }
  if (take_option(args, "--image-dpi", &v)) {
    if (!number_in(v, 0, 1e6, &o->image_target_dpi)) return bad_option("--image-dpi", v, "a number of 0 or more");
    *any = true;
  }
  if (take_option(args, "--image-quality", &v)) {
    // The scale is 0 to 1, not a percentage: "0.8" passes and "80" ends with exit code 2.
    if (!number_in(v, 0, 1, &o->image_jpeg_quality)) return bad_option("--image-quality", v, "a number from 0 to 1");
    *any = true;
  }
  return 0;
}

}  // namespace

int save_session(EditSession& session, const std::vector<std::string>& args, const std::string& out_path,
                 JsonValue* save) {
  std::string mode = "auto";
  // The return value is not needed, since "auto" stays in place when --save is absent.
  take_option(args, "--save", &mode);
  if (mode != "auto" && mode != "incremental" && mode != "full") {
    std::fprintf(stderr, "velotool: --save takes auto, incremental or full, not \"%s\"\n", mode.c_str());
    return 2;
  }
  pdfm::SaveOptions options;
  bool options_given = false;
  if (parse_options(args, &options, &options_given) != 0) return 2;

  // auto: the plain save, or Save As when options are given; full: a forced rewrite with the
  // options; incremental: the opened bytes or the update, nothing else.
  pdfm::Doc& doc = session.doc();
  const auto start = std::chrono::steady_clock::now();
  pdfm::SaveResult result;
  try {
    if (mode == "incremental") {
      // This mode takes no options. They have been parsed all the same, so a bad value still ends
      // with 2 before this point.
      result = pdfm::save_incremental(doc);
    } else if (mode == "full") {
      options.force_rewrite = true;
      result = pdfm::save(doc, pdfm::SaveMode::with_options, options);
    } else {
      // In auto mode a single option on the command line is enough to switch from the plain save
      // to the one with options.
      result = pdfm::save(doc, options_given ? pdfm::SaveMode::with_options : pdfm::SaveMode::save, options);
    }
  } catch (const std::exception& e) {
    // An exception from assembly becomes an ordinary refusal with exit code 1, and nothing has
    // been written yet.
    return refuse(std::string("pdf save: unexpected failure: ") + e.what());
  }
  // Taken before the file is written, so disk time is not part of "ms".
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!result.ok) return refuse(result.message);

  std::string error, note;
  // A failed write returns before mark_saved, so the document does not count as saved when its
  // file was not written.
  if (!velo::write_file_atomically(out_path, result.bytes, &error, nullptr, nullptr, &note)) return refuse(error);
  doc.mark_saved();
  *save = save_json(result, ms, doc);
  // What the written file could not keep of the one it replaced (its access list, attributes).
  if (!note.empty()) velowin::json_set_member(*save, "note", note);
  return 0;
}

// Runs during static initialisation, as the macro defines a static bool from register_saver.
VELOTOOL_SAVER(save_session);

}  // namespace velotool
