// velotool host's redaction and recognition calls: marks, applying and removing them, redacting
// at once, counts, and text recognition with its progress and delivered results.
#include <cstdint>

#include "tools/velotool/host_calls.h"

namespace velotool::host {
namespace {

// "page" from 1; absent: every page.
int redaction_page_or_all(const JsonValue& step) { return member(step, "page") ? page_arg(step, "page") : -1; }

// Turns the host's answer to a marking call into JSON. It is used by marking for failed calls as
// well, so it has to cope with a mark that has no page.
JsonValue redact_mark_json(const Host::RedactMark& m) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "ok", m.ok);
  velowin::json_set_member(o, "object", m.object);
  // A negative page means none and prints null; index 0 prints 1. The index is widened to 64 bits
  // before 1 is added, so even the largest int cannot overflow.
  velowin::json_set_member(o, "page", m.page < 0 ? JsonValue() : JsonValue(std::int64_t(m.page) + 1));
  velowin::json_set_member(o, "added", m.added);
  velowin::json_set_member(o, "message", m.message);
  return o;
}

// Prints what a redaction removed, rewrote and kept, under the host's own field names. It is
// called from redacting, and just for calls that succeeded.
JsonValue redact_summary_json(const Host::RedactSummary& s) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "boxes", s.boxes);
  velowin::json_set_member(o, "glyphs_removed", s.glyphs_removed);
  velowin::json_set_member(o, "ops_rewritten", s.ops_rewritten);
  velowin::json_set_member(o, "ops_dropped", s.ops_dropped);
  velowin::json_set_member(o, "paths_removed", s.paths_removed);
  velowin::json_set_member(o, "images_removed", s.images_removed);
  velowin::json_set_member(o, "inline_images_removed", s.inline_images_removed);
  velowin::json_set_member(o, "forms_removed", s.forms_removed);
  velowin::json_set_member(o, "annotations_removed", s.annotations_removed);
  velowin::json_set_member(o, "paths_kept", s.paths_kept);
  velowin::json_set_member(o, "annotations_kept", s.annotations_kept);
  velowin::json_set_member(o, "shadings_kept", s.shadings_kept);
  velowin::json_set_member(o, "summary", s.summary);
  JsonValue notes = JsonValue::array();
  for (const std::string& n : s.notes) notes.items.push_back(JsonValue(n));
  velowin::json_set_member(o, "notes", std::move(notes));
  return o;
}

// Prints a recognition result under names that differ from the struct's, so fields must be matched
// by the assignment and not by the key. It runs from the result callback of recognize_text.
JsonValue ocr_result_json(const Host::OcrResult& r) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "ok", r.ok);
  // The struct's pages_with_text is printed as "pages_written", while the key "pages_with_text"
  // further down takes pages_skipped. With pages_with_text 3 and pages_skipped 2, the output says
  // 3 pages written and 2 pages with text.
  velowin::json_set_member(o, "pages_written", r.pages_with_text);
  velowin::json_set_member(o, "lines_written", r.lines);
  velowin::json_set_member(o, "words_written", r.words);
  velowin::json_set_member(o, "lines_skipped", r.lines_skipped);
  velowin::json_set_member(o, "pages_with_text", r.pages_skipped);
  // This belongs with the skipped pages too: the value comes from words_on_first_skipped.
  velowin::json_set_member(o, "words_on_first_text_page", r.words_on_first_skipped);
  velowin::json_set_member(o, "note", r.note);
  velowin::json_set_member(o, "error", r.error);
  return o;
}

// A redacting call: the summary on success, the failure text as "message".
using RedactFn = std::function<bool(Host&, const JsonValue&, Host::RedactSummary*, std::string*)>;
// Wraps a redacting call as a slot, so each entry has to supply just the host call and its
// arguments. The function is copied into the returned lambda, which can therefore outlive this
// call.
SlotFn redacting(RedactFn f) {
  return [f](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
    // The summary and message are created anew for each step, so nothing carries over from an
    // earlier redaction.
    Host::RedactSummary summary;
    std::string message;
    const bool ok = f(*s.host, st, &summary, &message);
    set(rec, "ok", ok);
    set(rec, "result", ok ? redact_summary_json(summary) : JsonValue());
    set(rec, "message", message);
  };
}

// Wraps a marking call as a slot. The success flag and the message come from the mark itself, and
// the mark is printed on failure too, where redacting would print null.
SlotFn marking(std::function<Host::RedactMark(Host&, const JsonValue&)> f) {
  return [f](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
    const Host::RedactMark mark = f(*s.host, st);
    set(rec, "ok", mark.ok);
    set(rec, "result", redact_mark_json(mark));
    set(rec, "message", mark.message);
  };
}

// Builds the table of redaction and recognition calls. Most entries lean on redacting, marking or
// query; recognize_text is written out because it also reports through callbacks.
const SlotTable* redaction_slots() {
  static const SlotTable table = {
      {"recognize_text",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         // This is set before the host is called, so the record already shows it if a callback
         // runs during the call, and it stays set if the call fails.
         rec->has_callbacks = true;
         // The return value is just the answer to the call itself; progress and results arrive
         // through the two callbacks. Both hold the record by shared pointer, so it stays alive as
         // long as the host keeps them, even after this lambda has returned. "first" and "last" go
         // over as written, with no shift to indexes from 0.
         const bool ok = s.host->recognize_text(
             int_arg(st, "first", 1), int_arg(st, "last", 0),
             [rec](int done, int total, int lines) {
               JsonValue triple = JsonValue::array();
               // The order is fixed as done, total, lines, since the array has no keys: 2 of 10
               // done with 35 lines prints [2, 10, 35].
               for (int v : {done, total, lines}) triple.items.push_back(JsonValue(v));
               rec->progress.items.push_back(std::move(triple));
             },
             [rec](const Host::OcrResult& r) { rec->delivered.items.push_back(ocr_result_json(r)); });
         set(rec, "ok", ok);
         set(rec, "result", ok);
       }},
      {"mark_selection_for_redaction",
       marking([](Host& h, const JsonValue&) { return h.mark_selection_for_redaction(); })},
      {"mark_area_for_redaction", marking([](Host& h, const JsonValue& st) {
         // The page is converted to an index, but the rectangle is passed on unchanged, and all
         // four of its numbers are read without a default.
         return h.mark_area_for_redaction(page_arg(st, "page"), number_arg(st, "x"), number_arg(st, "y"),
                                          number_arg(st, "width"), number_arg(st, "height"));
       })},
      {"apply_redactions",
       redacting([](Host& h, const JsonValue& st, Host::RedactSummary* out, std::string* m) {
         // Leaving out "page" applies the marks of the entire document, because
         // redaction_page_or_all then gives -1. A script that means one page must name it.
         return h.apply_redactions(redaction_page_or_all(st), out, m);
       })},
      {"remove_redaction_marks", query([](Host& h, const JsonValue& st) {
         return JsonValue(h.remove_redaction_marks(redaction_page_or_all(st)));
       })},
      {"redact_selection",
       redacting([](Host& h, const JsonValue& st, Host::RedactSummary* out, std::string* m) {
         // The colour parts default to 0 one by one, so a step with just "red" leaves green and
         // blue at 0.
         return h.redact_selection(number_arg(st, "red", 0.0), number_arg(st, "green", 0.0),
                                   number_arg(st, "blue", 0.0), out, m);
       })},
      {"redact_area", redacting([](Host& h, const JsonValue& st, Host::RedactSummary* out, std::string* m) {
         // This redacts an area in one call; mark_area_for_redaction takes the same page and
         // rectangle but leaves the redacting to apply_redactions.
         return h.redact_area(page_arg(st, "page"), number_arg(st, "x"), number_arg(st, "y"), number_arg(st, "width"),
                              number_arg(st, "height"), number_arg(st, "red", 0.0), number_arg(st, "green", 0.0),
                              number_arg(st, "blue", 0.0), out, m);
       })},
      {"redaction_mark_count", query([](Host& h, const JsonValue&) { return JsonValue(h.redaction_mark_count()); })},
      {"page_can_be_redacted",
       query([](Host& h, const JsonValue& st) { return JsonValue(h.page_can_be_redacted(page_arg(st, "page"))); })},
  };
  return &table;
}

}  // namespace

// Passes the function on for registration; a table that is not handed over like this would have no
// user in this file.
VELOTOOL_HOST_SLOTS(redaction_slots);

}  // namespace velotool::host
