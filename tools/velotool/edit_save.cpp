// velotool's saver (see edit_save.h).
#include "tools/velotool/edit_save.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

#include "edit/save/incremental.h"
#include "edit/save/save_types.h"
#include "edit/save/validate.h"
#include "foundation/atomic_file.h"
#include "tools/velotool/command.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// The opened bytes while nothing is left to undo; otherwise the incremental update, reopened
// and checked before it is handed back.
pdfm::SaveResult assemble_incremental_checked(const pdfm::Doc& doc) {
  if (doc.bytes.empty()) return pdfm::save_failure("refused before writing — the document is not open (no decoded bytes)");
  if (doc.undo_empty()) {
    pdfm::SaveResult r;
    r.ok = true;
    r.bytes = doc.bytes;
    r.stats.tier = 1;
    return r;
  }
  const pdfm::ValidateResult order = pdfm::check_page_order(doc);
  if (!order.ok) return pdfm::save_failure("refused before writing — " + order.message);
  pdfm::SaveResult r = pdfm::assemble_incremental(doc);
  if (!r.ok) return r;
  const pdfm::ValidateResult check = pdfm::validate(r.bytes, doc);
  if (!check.ok) return pdfm::save_failure("refused after assembly — the output did not validate: " + check.message);
  return r;
}

JsonValue save_json(const pdfm::SaveResult& r, double ms) {
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "tier", r.stats.tier);
  velowin::json_set_member(out, "bytes", static_cast<double>(r.bytes.size()));
  velowin::json_set_member(out, "summary", r.stats.summary());
  JsonValue notes = JsonValue::array();
  for (const std::string& n : r.stats.notes) notes.items.emplace_back(n);
  velowin::json_set_member(out, "notes", std::move(notes));
  velowin::json_set_member(out, "ms", std::round(ms * 1000.0) / 1000.0);
  return out;
}

int refuse(const std::string& message) {
  std::fprintf(stderr, "save refused: %s\n", message.c_str());
  return 1;
}

}  // namespace

int save_session(EditSession& session, const std::vector<std::string>& args, const std::string& out_path,
                 JsonValue* save) {
  std::string mode = "auto";
  take_option(args, "--save", &mode);
  if (mode != "auto" && mode != "incremental" && mode != "full") {
    std::fprintf(stderr, "velotool: --save takes auto, incremental or full, not \"%s\"\n", mode.c_str());
    return 2;
  }
  if (mode == "full") return refuse("pdf save: the full rebuild is not available in this build");

  pdfm::Doc& doc = session.doc();
  const auto start = std::chrono::steady_clock::now();
  pdfm::SaveResult result;
  try {
    result = assemble_incremental_checked(doc);
  } catch (const std::exception& e) {
    return refuse(std::string("pdf save: unexpected failure: ") + e.what());
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!result.ok) return refuse(result.message);

  std::string error;
  if (!velo::write_file_atomically(out_path, result.bytes, &error)) return refuse(error);
  doc.mark_saved();
  *save = save_json(result, ms);
  return 0;
}

VELOTOOL_SAVER(save_session);

}  // namespace velotool
