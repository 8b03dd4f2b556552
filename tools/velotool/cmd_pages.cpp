// velotool extract: chosen pages of a document (after optional edit steps) into a new PDF.
// velotool source-info: what Insert Pages would find in a file.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "edit/structure/extract.h"
#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// "3,1,3": page numbers from 1 as positions; false for anything else.
bool parse_page_list(const std::string& text, std::vector<int32_t>* out) {
  out->clear();
  size_t i = 0;
  // The test is <= so that an empty last piece is still parsed: "3," fails on it, and so does an
  // empty text. After the last real piece i is size + 1 and the loop ends. "3,1,3" gives 2, 0, 2.
  while (i <= text.size()) {
    const size_t comma = std::min(text.find(',', i), text.size());
    int64_t page = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + comma, page);
    // The piece must be a number to its last character; from_chars skips no blanks, so "3, 1" is
    // refused. ec also catches numbers too big for int64_t.
    if (ec != std::errc() || end != text.data() + comma) return false;
    // A well-formed number outside 1 to INT32_MAX isn't a syntax error here. It becomes -1 and is
    // left to extract_src: "0,2" gives -1, 1.
    out->push_back(page >= 1 && page <= INT32_MAX ? static_cast<int32_t>(page - 1) : -1);
    i = comma + 1;
  }
  return !out->empty();
}

int run_extract(const std::vector<std::string>& args) {
  const std::vector<std::string> pos = positionals(args, {"--pages", "-o", "--password", "--script"});
  std::string pages_text, out_path, password, script;
  if (pos.size() != 1 || !take_option(args, "--pages", &pages_text) || !take_option(args, "-o", &out_path)) {
    std::fprintf(stderr,
                 "usage: velotool extract FILE --pages 3,1 -o OUT.pdf [--no-annotations] [--password P] "
                 "[--script S.json]\n");
    return 2;
  }
  // Parsed before the file is opened, so a malformed list ends with 2 without any work on the
  // document.
  std::vector<int32_t> positions;
  if (!parse_page_list(pages_text, &positions)) {
    std::fprintf(stderr, "velotool extract: --pages takes page numbers separated by commas\n");
    return 2;
  }
  take_option(args, "--password", &password);
  const bool has_script = take_option(args, "--script", &script);

  EditSession session;
  if (!open_session(session, pos[0], password)) return 1;
  // Every result but 0 stops here, so no PDF is written from a script that was carried out only in
  // part. 2 is passed on unchanged; the others become 1.
  if (has_script) {
    const int rc = run_script(session, script, nullptr);
    if (rc == 2) return 2;
    if (rc != 0) {
      std::fprintf(stderr, "velotool extract: a step of %s was refused\n", script.c_str());
      return 1;
    }
  }
  // Positions refer to the document after the script and keep the order and repeats of the list.
  // The flag is negated because the parameter asks whether annotations come along.
  const pdfm::ExtractResult r =
      pdfm::extract_src(session.doc(), positions, !has_flag(args, "--no-annotations"), pdfm::ExtractUse::file);
  if (!r.ok) {
    std::fprintf(stderr, "%s\n", r.message.c_str());
    return 1;
  }
  std::string error;
  // Reached only with a good result, and the JSON summary follows only a successful write, so
  // "ok": true on stdout means OUT.pdf is in place.
  if (!velo::write_file_atomically(out_path, r.bytes, &error)) {
    std::fprintf(stderr, "velotool extract: cannot write %s: %s\n", out_path.c_str(), error.c_str());
    return 1;
  }
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "ok", true);
  velowin::json_set_member(out, "page_count", r.page_count);
  velowin::json_set_member(out, "bytes", static_cast<double>(r.bytes.size()));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

int run_source_info(const std::vector<std::string>& args) {
  const std::vector<std::string> pos = positionals(args, {"--password"});
  if (pos.size() != 1) {
    std::fprintf(stderr, "usage: velotool source-info FILE [--password P]\n");
    return 2;
  }
  std::string password, bytes;
  take_option(args, "--password", &password);
  // Works on the file's raw bytes without an EditSession, which is why there is no --script here.
  if (!read_file(pos[0], &bytes)) return 1;
  const pdfm::SourceInfo info = pdfm::inspect_source(bytes, password);
  // The report is printed for a source that isn't ok too, with the reason in its fields; the exit
  // code then is 1. Only wrong usage or a failed read gives no JSON.
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "ok", info.ok);
  velowin::json_set_member(out, "needs_password", info.needs_password);
  velowin::json_set_member(out, "encrypted", info.encrypted);
  velowin::json_set_member(out, "damaged", info.damaged);
  velowin::json_set_member(out, "page_count", info.page_count);
  velowin::json_set_member(out, "message", info.message);
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return info.ok ? 0 : 1;
}

VELOTOOL_COMMAND("extract",
                 "extract FILE --pages 3,1 -o OUT.pdf [--no-annotations] [--password P] [--script S.json]: chosen "
                 "pages into a new PDF",
                 run_extract);
VELOTOOL_COMMAND("source-info", "source-info FILE [--password P]: what Insert Pages finds in a file",
                 run_source_info);

}  // namespace
}  // namespace velotool
