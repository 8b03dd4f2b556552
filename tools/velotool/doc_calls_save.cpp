// velotool doc calls of saving and document state, security, bookmarks, structure edits,
// inspection, redaction, text recognition and find.
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "document/find_text.h"
#include "foundation/main_thread_queue.h"
#include "tools/velotool/command.h"
#include "tools/velotool/doc_calls.h"

namespace velotool::doc {
namespace {

// Stands for a bookmark coordinate or zoom that was not given, since 0 is a real coordinate and
// could not say so. NaN compares unequal even to itself, so code that receives it must test with
// isnan and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// -- Saving and document state

// {bytes, statistics}; the bytes go to `out` when it is given. An error record fails the call.
void assembled(DocCall& c, const std::optional<std::string>& bytes, const velo::Error& error) {
  // The three calls that build a file end here. Without bytes there is an error and no result, and
  // `out` is not touched.
  if (!bytes) {
    c.fail(error);
    return;
  }
  const std::string out = c.path("out");
  // A failed write also withholds the size and the statistics, though the document has by then
  // done its assembling.
  if (!out.empty() && !write_file(out, *bytes)) {
    c.fail(velo::Error(4, "The file could not be written.", out, "velotool doc: write failed"));
    return;
  }
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "bytes", std::int64_t(bytes->size()));
  // Read only after the caller has run its assembly, so the figures belong to the bytes reported
  // beside them. Asking before the assembly would give those of an earlier save.
  velowin::json_set_member(o, "statistics", c.document().lastSaveStatistics());
  c.result(std::move(o));
}

void save_call(DocCall& c) {
  velo::Error e;
  // The error record is filled through the pointer and then handed on together with the bytes;
  // assembled looks at it only when the bytes are missing.
  const auto bytes = c.document().save(&e);
  assembled(c, bytes, e);
}

void assemble_rebuilt(DocCall& c) {
  velo::Error e;
  const auto bytes = c.document().assembleRebuilt(&e);
  assembled(c, bytes, e);
}

void assemble_with_options(DocCall& c) {
  velo::SaveRequest r;
  // Without a request every field of r stays as SaveRequest sets it up, and the call still runs.
  if (const JsonValue* req = c.value("request")) {
    // The three helpers copy a member only when it is there and has the right type. An
    // imageTargetDPI given as the string "150" is passed over just like a missing one, so the
    // field stays unset and no error is raised here.
    auto text = [&](const char* key, std::optional<std::string>& field) {
      if (const JsonValue* v = velowin::json_find_member(*req, key); v && v->is_string()) field = v->text;
    };
    auto flag = [&](const char* key, std::optional<bool>& field) {
      if (const JsonValue* v = velowin::json_find_member(*req, key); v && v->is_bool()) field = v->boolean;
    };
    auto number = [&](const char* key, std::optional<double>& field) {
      if (const JsonValue* v = velowin::json_find_member(*req, key); v && v->is_number()) field = v->number;
    };
    // Each key is spelled like the field it fills. A member of the request under another name is
    // not looked at here.
    text("streams", r.streams);
    text("objectStreams", r.objectStreams);
    flag("recompressImages", r.recompressImages);
    number("imageTargetDPI", r.imageTargetDPI);
    number("imageJPEGQuality", r.imageJPEGQuality);
    flag("forceRewrite", r.forceRewrite);
  }
  velo::Error e;
  const auto bytes = c.document().assembleWithOptions(r, &e);
  assembled(c, bytes, e);
}

void last_save_statistics(DocCall& c) { c.result(c.document().lastSaveStatistics()); }
void is_modified(DocCall& c) { c.result(c.document().isModified()); }
void is_pristine(DocCall& c) { c.result(c.document().isPristine()); }
// Leaves no result. The saving calls above do not call markSaved themselves after writing `out`,
// so a script that wants the document marked makes this call.
void mark_saved(DocCall& c) { c.document().markSaved(); }
void open_repairs(DocCall& c) {
  // The repairs are fetched once and copied member by member, so all four come from the same
  // answer.
  const velo::OpenRepairs r = c.document().openRepairs();
  velowin::JsonValue o = velowin::JsonValue::object();
  velowin::json_set_member(o, "xref", r.xref);
  velowin::json_set_member(o, "pageTree", r.pageTree);
  velowin::json_set_member(o, "objects", r.objects);
  velowin::json_set_member(o, "encryptEntry", r.encryptEntry);
  c.result(std::move(o));
}
void can_undo(DocCall& c) { c.result(c.document().canUndo()); }
void can_redo(DocCall& c) { c.result(c.document().canRedo()); }
void undo_label(DocCall& c) { c.result(c.document().undoLabel()); }
void redo_label(DocCall& c) { c.result(c.document().redoLabel()); }
void structure_generation(DocCall& c) { c.result(c.document().structureGeneration()); }

void placement_page_index(DocCall& c) {
  const int index = c.document().placementPageIndex(c.position("index"));
  // A negative index means there is no page and is always reported as -1; the others are shifted
  // to count from 1. So 0 becomes 1, while -1 stays -1 and does not turn into 0.
  c.result(index < 0 ? JsonValue(-1) : JsonValue(index + 1));
}

// -- Security

void set_security(DocCall& c) { c.result(c.document().setSecurity(c.text("json"))); }
// The document returns text that is already JSON, so it goes through resultText and not through
// result, as in bookmarksJSON and tagsJSON.
void security_json(DocCall& c) { c.resultText(c.document().securityJSON()); }

// -- Bookmarks

void add_bookmark(DocCall& c) {
  // parent and after are bookmark ids and pass unshifted, with -1 for one left out. page is a
  // position, and its fallback of -1 cannot be mistaken for the first page, which is 0 by then.
  // The coordinates and the zoom fall to NaN.
  c.result(c.document().addBookmark(c.text("title"), c.integer("parent", -1), c.integer("after", -1),
                                    c.position("page", -1), c.number("left", kNaN), c.number("top", kNaN),
                                    c.number("zoom", kNaN)));
}

void delete_bookmarks(DocCall& c) {
  // These are ids and not pages, so they are read with integers and nothing is shifted.
  c.result(c.document().deleteBookmarks(c.integers("ids")));
}

void move_bookmark(DocCall& c) {
  // With neither parent nor after given, the document receives -1 for both, the same values
  // addBookmark sends for them.
  c.result(c.document().moveBookmark(c.integer("id"), c.integer("parent", -1), c.integer("after", -1)));
}

void rename_bookmark(DocCall& c) { c.result(c.document().renameBookmark(c.integer("id"), c.text("title"))); }
void bookmarks_json(DocCall& c) { c.resultText(c.document().bookmarksJSON()); }

void bookmark_destination_pages(DocCall& c) {
  JsonValue list = JsonValue::array();
  // Destinations count from 0 in the document, so page 0 is listed as 1.
  for (std::int64_t page : c.document().bookmarkDestinationPages()) list.items.emplace_back(page + 1);
  c.result(std::move(list));
}

// -- Structure edits and inspection

void signatures_json(DocCall& c) { c.resultText(c.document().signaturesJSON()); }
void document_info_json(DocCall& c) { c.resultText(c.document().documentInfoJSON()); }
void tags_json(DocCall& c) { c.resultText(c.document().tagsJSON()); }
// The text comes first and the element second. Both are strings, so swapping them would compile.
void set_alt_text(DocCall& c) { c.result(c.document().setAltText(c.text("text"), c.text("element"))); }
void set_display_doc_title(DocCall& c) { c.result(c.document().setDisplayDocTitle(c.boolean("show"))); }
void set_document_language(DocCall& c) { c.result(c.document().setDocumentLanguage(c.text("lang"))); }
void structure_edit_notice(DocCall& c) { c.result(optional_json(c.document().structureEditNotice())); }

// -- Redaction

void mark_result(DocCall& c, const std::optional<velo::RedactionMarkResult>& r, const velo::Error& e) {
  // A missing mark fails the entry and leaves it without a result. Returning the call is allowed
  // because fail yields nothing either.
  if (!r) return c.fail(e);
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "objNum", r->objNum);
  // A negative page is kept as it is and a real one is shifted: -1 stays -1 and 0 becomes 1.
  velowin::json_set_member(o, "page", r->page < 0 ? r->page : r->page + 1);
  velowin::json_set_member(o, "count", r->count);
  c.result(std::move(o));
}

void summary_result(DocCall& c, const std::optional<velo::RedactionSummary>& s, const velo::Error& e) {
  // Shared by applyRedactions and the two direct redactions, so all three report the same members.
  if (!s) return c.fail(e);
  JsonValue o = JsonValue::object();
  // Pairs each counter with its member name, so a new counter needs just one more row and no
  // further code. The values are held as 64-bit integers, and a field type that could not fit
  // would be refused by the braces at compile time.
  const std::pair<const char*, std::int64_t> counters[] = {
      {"boxes", s->boxes},
      {"glyphsRemoved", s->glyphsRemoved},
      {"textOperatorsRewritten", s->textOperatorsRewritten},
      {"textOperatorsDropped", s->textOperatorsDropped},
      {"pathsRemoved", s->pathsRemoved},
      {"imagesRemoved", s->imagesRemoved},
      {"inlineImagesRemoved", s->inlineImagesRemoved},
      {"formXObjectsRemoved", s->formXObjectsRemoved},
      {"annotationsRemoved", s->annotationsRemoved},
      {"pathsKept", s->pathsKept},
      {"annotationsKept", s->annotationsKept},
      {"shadingsKept", s->shadingsKept},
  };
  for (const auto& [name, value] : counters) velowin::json_set_member(o, name, value);
  velowin::json_set_member(o, "summary", s->summary);
  JsonValue notes = JsonValue::array();
  for (const std::string& n : s->notes) notes.items.emplace_back(n);
  velowin::json_set_member(o, "notes", std::move(notes));
  c.result(std::move(o));
}

void mark_area(DocCall& c) {
  velo::Error e;
  // The page is required here, unlike in applyRedactions, because the rectangle has a meaning only
  // on a page.
  const auto r = c.document().markAreaForRedaction(c.rect("rect"), c.position("page"), &e);
  mark_result(c, r, e);
}

void mark_selection(DocCall& c) {
  velo::Error e;
  // Takes no place from the script: it works on the text selected in the document, so the
  // selection has to exist before the call.
  const auto r = c.document().markSelectedTextForRedaction(&e);
  mark_result(c, r, e);
}

void apply_redactions(DocCall& c) {
  velo::Error e;
  // A left-out page is sent as -1. Page 1 of the script arrives as 0, so the two cannot be
  // confused.
  const auto s = c.document().applyRedactions(c.position("page", -1), &e);
  summary_result(c, s, e);
}

// Uses the same -1 for a left-out page as applyRedactions.
void remove_marks(DocCall& c) { c.result(c.document().removeRedactionMarks(c.position("page", -1))); }

void redact_area(DocCall& c) {
  velo::Error e;
  // Answers with a redaction summary and not with a mark, so a script needs no applyRedactions
  // after it.
  const auto s = c.document().redactArea(c.rect("rect"), c.position("page"), c.number("red"),
                                         c.number("green"), c.number("blue"), &e);
  summary_result(c, s, e);
}

void redact_selection(DocCall& c) {
  velo::Error e;
  const auto s = c.document().redactSelectedText(c.number("red"), c.number("green"), c.number("blue"), &e);
  summary_result(c, s, e);
}

void mark_count(DocCall& c) { c.result(c.document().redactionMarkCount()); }
void can_be_redacted(DocCall& c) { c.result(c.document().pageCanBeRedacted(c.position("page"))); }

// -- Text recognition: the main-thread queue is run here until the job reports.

void recognize(DocCall& c) {
  // progress and outcome are locals that both callbacks hold by reference, so this function must
  // not return while the job could still call them. The loop below sees to that.
  JsonValue progress = JsonValue::array();
  std::optional<velo::OcrResult> outcome;
  c.document().recognizeTextOnPagesFrom(
      c.integer("first", 1), c.integer("last", 0),
      [&progress](std::int64_t place, std::int64_t count, std::int64_t lines) {
        JsonValue step = JsonValue::array();
        // Each report becomes one small array of place, count and lines: [2, 5, 14] is place 2 of
        // 5 with 14 lines.
        step.items = {JsonValue(place), JsonValue(count), JsonValue(lines)};
        progress.items.push_back(std::move(step));
      },
      [&outcome](const velo::OcrResult& r) { outcome = r; });
  while (!outcome) {
    // drain gives the number of queued tasks it ran. After any work the loop goes straight back to
    // test outcome, and only an empty queue leads to the checks and the pause.
    if (veloui::main_thread_queue().drain() == 0) {
      // The order matters. A worker may post its last task after the first drain and then end, so
      // the queue is drained once more after the worker count has been seen as 0. Only if that too
      // runs nothing is there no result left to wait for.
      if (c.document().workerCount() == 0 && veloui::main_thread_queue().drain() == 0 && !outcome) break;
      // Gives the workers time without spinning; the pause also bounds how late a result is
      // noticed.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Reached without an outcome only through the break above. There is no error record to pass on
  // in that case, so a plain message is given.
  if (!outcome) {
    c.message("the recognition job ended without a result");
    return;
  }
  const velo::OcrResult& r = *outcome;
  JsonValue o = JsonValue::object();
  // A job that reports ok as false still gives a full result; its reason is in error, and the
  // entry is not failed.
  velowin::json_set_member(o, "ok", r.ok);
  velowin::json_set_member(o, "pagesWritten", r.pagesWritten);
  velowin::json_set_member(o, "linesWritten", r.linesWritten);
  velowin::json_set_member(o, "wordsRecognized", r.wordsRecognized);
  velowin::json_set_member(o, "linesSkipped", r.linesSkipped);
  velowin::json_set_member(o, "pagesWithText", r.pagesWithText);
  velowin::json_set_member(o, "wordsOnFirstTextPage", r.wordsOnFirstTextPage);
  velowin::json_set_member(o, "note", optional_json(r.note));
  velowin::json_set_member(o, "error", optional_json(r.error));
  // Moved out last, when the loop has ended and no callback adds to it any more.
  velowin::json_set_member(o, "progress", std::move(progress));
  c.result(std::move(o));
}

// -- Find

void find_text_call(DocCall& c) {
  std::optional<std::int64_t> page;
  // An unset page and a given one are told apart by the optional, so no special number such as -1
  // is needed here.
  if (c.has("page")) page = c.position("page");
  JsonValue list = JsonValue::array();
  for (const velo::TextHit& h : velo::find_text(c.document(), c.text("query"), page)) {
    JsonValue o = JsonValue::object();
    // Only the page is shifted to count from 1; first_glyph stays the index that find_text
    // returned.
    velowin::json_set_member(o, "page", h.page + 1);
    velowin::json_set_member(o, "first_glyph", h.first_glyph);
    velowin::json_set_member(o, "glyph_count", h.glyph_count);
    velowin::json_set_member(o, "text", h.text);
    list.items.push_back(std::move(o));
  }
  c.result(std::move(list));
}

}  // namespace

VELOTOOL_DOC_CALL("save", "out:path?", save_call);
VELOTOOL_DOC_CALL("assembleRebuilt", "out:path?", assemble_rebuilt);
// request is read by assemble_with_options itself, member by member, and may be left out.
VELOTOOL_DOC_CALL("assembleWithOptions", "out:path? request:saveRequest?", assemble_with_options);
VELOTOOL_DOC_CALL("lastSaveStatistics", "", last_save_statistics);
VELOTOOL_DOC_CALL("isModified", "", is_modified);
VELOTOOL_DOC_CALL("isPristine", "", is_pristine);
VELOTOOL_DOC_CALL("markSaved", "", mark_saved);
VELOTOOL_DOC_CALL("openRepairs", "", open_repairs);
VELOTOOL_DOC_CALL("canUndo", "", can_undo);
VELOTOOL_DOC_CALL("canRedo", "", can_redo);
VELOTOOL_DOC_CALL("undoLabel", "", undo_label);
VELOTOOL_DOC_CALL("redoLabel", "", redo_label);
VELOTOOL_DOC_CALL("structureGeneration", "", structure_generation);
VELOTOOL_DOC_CALL("placementPageIndex", "index:position", placement_page_index);
VELOTOOL_DOC_CALL("setSecurity", "json:string", set_security);
VELOTOOL_DOC_CALL("securityJSON", "", security_json);
// Everything but the title is optional. The fallbacks are in add_bookmark, so a change there
// alters the call without showing here.
VELOTOOL_DOC_CALL("addBookmark", "title:string parent:int? after:int? page:position? left:number? top:number? zoom:number?",
                  add_bookmark);
VELOTOOL_DOC_CALL("deleteBookmarks", "ids:ints", delete_bookmarks);
VELOTOOL_DOC_CALL("moveBookmark", "id:int parent:int? after:int?", move_bookmark);
VELOTOOL_DOC_CALL("renameBookmark", "id:int title:string", rename_bookmark);
VELOTOOL_DOC_CALL("bookmarksJSON", "", bookmarks_json);
VELOTOOL_DOC_CALL("bookmarkDestinationPages", "", bookmark_destination_pages);
VELOTOOL_DOC_CALL("signaturesJSON", "", signatures_json);
VELOTOOL_DOC_CALL("documentInfoJSON", "", document_info_json);
VELOTOOL_DOC_CALL("tagsJSON", "", tags_json);
VELOTOOL_DOC_CALL("setAltText", "text:string element:string", set_alt_text);
VELOTOOL_DOC_CALL("setDisplayDocTitle", "show:bool", set_display_doc_title);
VELOTOOL_DOC_CALL("setDocumentLanguage", "lang:string", set_document_language);
VELOTOOL_DOC_CALL("structureEditNotice", "", structure_edit_notice);
// rect is declared as box here and as rect in placeImage, yet both functions read it with the same
// c.rect.
VELOTOOL_DOC_CALL("markAreaForRedaction", "rect:box page:position", mark_area);
VELOTOOL_DOC_CALL("markSelectedTextForRedaction", "", mark_selection);
VELOTOOL_DOC_CALL("applyRedactions", "page:position?", apply_redactions);
VELOTOOL_DOC_CALL("removeRedactionMarks", "page:position?", remove_marks);
VELOTOOL_DOC_CALL("redactArea", "rect:box page:position red:number? green:number? blue:number?", redact_area);
VELOTOOL_DOC_CALL("redactSelectedText", "red:number? green:number? blue:number?", redact_selection);
VELOTOOL_DOC_CALL("redactionMarkCount", "", mark_count);
VELOTOOL_DOC_CALL("pageCanBeRedacted", "page:position", can_be_redacted);
VELOTOOL_DOC_CALL("recognizeTextOnPagesFrom", "first:int? last:int?", recognize);
// The results of this call use names with underscores, such as first_glyph, unlike those of most
// calls above.
VELOTOOL_DOC_CALL("find_text", "query:string page:position?", find_text_call);

}  // namespace velotool::doc
