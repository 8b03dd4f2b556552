// velotool host's conversions of files that are not PDF: the input from "bytes_file", the
// bytes made to "out". They need no document (run them with --new).
#include "tools/velotool/host_calls.h"

namespace velotool::host {
namespace {

// Runs the host's file conversions for a script: each entry reads the input bytes, calls the host
// and passes the made PDF or PNG to bytes_result, so the record holds its answer and not the
// bytes. The entries fill "ok", "result" and "message" by hand, because with_message could only
// give a boolean as result. Problems found by the host come back as an error text in the record.
const SlotTable* convert_slots() {
  static const SlotTable table = {
      {"convert_to_pdf",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         const veloui::ConvertResult r = s.host->convert_to_pdf(read_bytes_arg(st, "bytes_file"), text_arg(st, "kind"));
         JsonValue o = JsonValue::object();
         velowin::json_set_member(o, "ok", r.ok);
         // Called whether or not the conversion succeeded, so on failure it gets whatever r.pdf
         // holds; read "ok" before relying on the output.
         velowin::json_set_member(o, "pdf", bytes_result(st, "out", r.pdf));
         velowin::json_set_member(o, "page_count", r.page_count);
         velowin::json_set_member(o, "converted", r.converted);
         velowin::json_set_member(o, "converted_bytes", r.converted_bytes);
         velowin::json_set_member(o, "resolution_x", r.resolution_x);
         velowin::json_set_member(o, "resolution_y", r.resolution_y);
         velowin::json_set_member(o, "page_width", r.page_width);
         velowin::json_set_member(o, "page_height", r.page_height);
         velowin::json_set_member(o, "error", r.error);
         set(rec, "ok", r.ok);
         set(rec, "result", std::move(o));
         set(rec, "message", r.error);
       }},
      {"psd_to_png",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         std::string error;
         // The image itself is the sign of success: "ok" comes from the string not being empty,
         // and the error text is only passed along.
         const std::string png = s.host->psd_to_png(read_bytes_arg(st, "bytes_file"), &error);
         set(rec, "ok", !png.empty());
         set(rec, "result", bytes_result(st, "out", png));
         set(rec, "message", error);
       }},
      {"import_docx",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         const Host::ImportOutcome r = s.host->import_docx(read_bytes_arg(st, "bytes_file"));
         JsonValue o = JsonValue::object();
         velowin::json_set_member(o, "ok", r.ok);
         // Nested under "pdf" because the result also carries counts and page sizes; psd_to_png,
         // with nothing to add, puts the same kind of answer straight into "result".
         velowin::json_set_member(o, "pdf", bytes_result(st, "out", r.pdf));
         velowin::json_set_member(o, "pages", r.pages);
         velowin::json_set_member(o, "paragraphs", r.paragraphs);
         velowin::json_set_member(o, "runs", r.runs);
         velowin::json_set_member(o, "text_bytes", r.text_bytes);
         velowin::json_set_member(o, "page_width", r.page_width);
         velowin::json_set_member(o, "page_height", r.page_height);
         JsonValue approximations = JsonValue::array();
         // Copied in the host's order; with none, the script still sees an empty list and not a
         // missing member.
         for (const std::string& a : r.approximations) approximations.items.push_back(JsonValue(a));
         velowin::json_set_member(o, "approximations", std::move(approximations));
         velowin::json_set_member(o, "error", r.error);
         set(rec, "ok", r.ok);
         set(rec, "result", std::move(o));
         set(rec, "message", r.error);
       }},
  };
  return &table;
}

}  // namespace

VELOTOOL_HOST_SLOTS(convert_slots);

}  // namespace velotool::host
