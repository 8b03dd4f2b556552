// velotool info: what the document model makes of a PDF file.
#include <cstdio>

#include "foundation/json.h"
#include "pdf/model/doc.h"
#include "tools/velotool/command.h"
#include "tools/velotool/security_json.h"

namespace {

using velowin::JsonValue;

// Opens a PDF into the document model and prints that model as one JSON object, with the two small
// helpers turning boxes and string lists into arrays. The object is built even when opening fails,
// so the message and damage flags still reach the output; the exit code then tells the two cases
// apart. With --parse each page's content is loaded while the page list is built, which is why the
// order of reading matters further down.
JsonValue model_box_json(const pdfm::Box& b) {
  JsonValue a = JsonValue::array();
  for (double v : b) a.items.emplace_back(v);
  return a;
}

JsonValue strings_json(const std::vector<std::string>& list) {
  JsonValue a = JsonValue::array();
  for (const std::string& s : list) a.items.emplace_back(s);
  return a;
}

// Returns 2 for wrong arguments, 1 when the file can't be read or the open reports failure, and 0
// otherwise.
int run_info(const std::vector<std::string>& args) {
  std::string password;
  velotool::take_option(args, "--password", &password);
  const bool parse = velotool::has_flag(args, "--parse");
  const std::vector<std::string> files = velotool::positionals(args, {"--password"});
  if (files.size() != 1) {
    std::fprintf(stderr, "usage: velotool info FILE [--password P] [--parse]\n");
    return 2;
  }
  std::string bytes;
  if (!velotool::read_file(files[0], &bytes)) return 1;

  pdfm::Doc doc;
  pdfm::OpenResult result;
  // The bytes are moved into the call and must not be used afterwards.
  doc.open(&result, std::move(bytes), password);

  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "ok", result.ok);
  velowin::json_set_member(out, "message", result.message);
  // A reference, not a copy: what page parsing adds to the model later is visible through it.
  const pdfm::DocModel& m = doc.model;
  velowin::json_set_member(out, "source_encrypted", m.source_encrypted);
  velowin::json_set_member(out, "needs_password", m.needs_password);
  velowin::json_set_member(out, "damaged", m.damaged);
  velowin::json_set_member(out, "encryption_damaged", m.encryption_damaged);
  velowin::json_set_member(out, "tree_recovered", m.tree_recovered);
  velowin::json_set_member(out, "repaired", m.repaired());
  velowin::json_set_member(out, "repairs", strings_json(m.repairs));
  velowin::json_set_member(out, "security", velotool::security_json(pdfm::describe_security(doc)));
  velowin::json_set_member(out, "base_object_count", doc.base_object_count);
  JsonValue pages = JsonValue::array();
  for (size_t i = 0; i < m.pages.size(); ++i) {
    const pdfm::PageRec& p = m.pages[i];
    JsonValue page = JsonValue::object();
    // Printed numbers start at 1 while the index passed to the parser starts at 0, so the page
    // shown as 1 is parsed as index 0.
    velowin::json_set_member(page, "page", i + 1);
    velowin::json_set_member(page, "object", p.object.getObj());
    velowin::json_set_member(page, "generation", p.object.getGen());
    velowin::json_set_member(page, "width", p.width);
    velowin::json_set_member(page, "height", p.height);
    velowin::json_set_member(page, "rotation", p.rotation);
    velowin::json_set_member(page, "declared_rotation", p.declared_rotation);
    velowin::json_set_member(page, "media_box", model_box_json(p.media_box));
    // The key is left out when the page has no crop box, so a reader can tell absence from a box
    // equal to the media box.
    if (p.has_crop_box) velowin::json_set_member(page, "crop_box", model_box_json(p.crop_box));
    if (parse) {
      std::string error;
      // A page that fails to parse gets "parse_error" in place of the content counts; the loop
      // goes on and the exit code is unaffected.
      if (doc.parse_page(static_cast<int>(i), &error)) {
        const pdfc::ContentList& c = doc.page(static_cast<int>(i)).content;
        velowin::json_set_member(page, "operators", c.ops.size());
        velowin::json_set_member(page, "problems", c.problems);
        velowin::json_set_member(page, "fallback_parts", c.fallback_parts);
        velowin::json_set_member(page, "opaque_ranges", c.opaque_ranges.size());
      } else {
        velowin::json_set_member(page, "parse_error", error);
      }
    }
    pages.items.push_back(std::move(page));
  }
  // After the pages: parsing them can add notes.
  velowin::json_set_member(out, "notes", strings_json(m.notes));
  velowin::json_set_member(out, "qpdf_warnings", strings_json(m.qpdf_warnings));
  velowin::json_set_member(out, "pages", std::move(pages));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  // The exit code follows the open result alone.
  return result.ok ? 0 : 1;
}

}  // namespace

VELOTOOL_COMMAND("info", "info FILE [--password P] [--parse]   open a PDF and print the document model as JSON; --parse also loads every page's content", run_info);
