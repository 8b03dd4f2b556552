/*
 * These calls let the application ask about a document's edit state, step its journal, rotate
 * pages and produce its bytes, with the engine's outcome turned into plain values. Each call
 * outside the unnamed namespace tests usable() before it touches the document, and answers with a
 * fallback value or an error when that fails. Engine work runs under the document's mutex, while
 * follow-up work such as finishPageOperation runs after the lock has ended. Where a call changes
 * pages or builds bytes, a std::exception from the engine becomes an ordinary refusal and does not
 * reach the caller.
 */
#include "app/host/document_calls.h"

#include <exception>
#include <limits>
#include <mutex>

#include "edit/signatures/sig_read.h"
#include "edit/structure/extract.h"
#include "edit/structure/page_ops.h"
#include "foundation/json.h"
#include "foundation/log.h"

namespace veloui::doccalls {

namespace {

// The reason of an engine refusal without its "pdf: " or "pdf save: " lead.
std::string engine_reason(const std::string& message) {
  // At most one lead is removed, and only at the very start: "pdf: no pages" becomes "no pages",
  // while a message without a lead passes through whole.
  for (const char* lead : {"pdf save: ", "pdf: "}) {
    const std::string prefix(lead);
    if (message.compare(0, prefix.size(), prefix) == 0) return message.substr(prefix.size());
  }
  return message;
}

// Indices into model.pages, 0 to n - 1, not display positions. It takes the document's mutex
// itself, so the caller must not already hold it.
std::vector<int> every_record(velo::Document& doc) {
  std::vector<int> records;
  std::lock_guard<std::mutex> lock(doc.mutex());
  const auto n = doc.pdfDoc->model.pages.size();
  records.reserve(n);
  for (std::size_t i = 0; i < n; ++i) records.push_back(int(i));
  return records;
}

// Both pointers are tested before any caller asks for doc.mutex() or follows pdfDoc.
bool usable(velo::Document& doc) { return doc.pdfDoc && doc.documentMutex; }

}  // namespace

bool is_modified(velo::Document& doc) {
  if (!usable(doc)) return false;
  std::lock_guard<std::mutex> lock(doc.mutex());
  return doc.pdfDoc->is_modified();
}

// With no usable document this answers true, so "nothing changed" is the fallback here, in
// contrast to the false of is_modified().
bool is_unchanged(velo::Document& doc) {
  if (!usable(doc)) return true;
  std::lock_guard<std::mutex> lock(doc.mutex());
  return doc.pdfDoc->undo_empty();
}

bool can_undo(velo::Document& doc) {
  if (!usable(doc)) return false;
  std::lock_guard<std::mutex> lock(doc.mutex());
  return doc.pdfDoc->journal().cursor > 0;
}

// The cursor counts the steps that are applied, so redo is possible while it is below the number
// of steps: with 3 steps, cursor 2 allows a redo and cursor 3 does not.
bool can_redo(velo::Document& doc) {
  if (!usable(doc)) return false;
  std::lock_guard<std::mutex> lock(doc.mutex());
  const pdfm::Journal& journal = doc.pdfDoc->journal();
  return journal.cursor >= 0 && std::size_t(journal.cursor) < journal.steps.size();
}

// The step to undo lies just before the cursor: at cursor 2 it is steps[1]. A cursor of 0 or one
// past the end of the list gives an empty label.
std::string undo_label(velo::Document& doc) {
  if (!usable(doc)) return {};
  std::lock_guard<std::mutex> lock(doc.mutex());
  const pdfm::Journal& journal = doc.pdfDoc->journal();
  if (journal.cursor <= 0 || std::size_t(journal.cursor) > journal.steps.size()) return {};
  return journal.steps[std::size_t(journal.cursor) - 1].label;
}

// The step to redo lies at the cursor itself: with 3 steps and cursor 2 it is steps[2], and at
// cursor 3 the label is empty.
std::string redo_label(velo::Document& doc) {
  if (!usable(doc)) return {};
  std::lock_guard<std::mutex> lock(doc.mutex());
  const pdfm::Journal& journal = doc.pdfDoc->journal();
  if (journal.cursor < 0 || std::size_t(journal.cursor) >= journal.steps.size()) return {};
  return journal.steps[std::size_t(journal.cursor)].label;
}

int undo_depth(velo::Document& doc) {
  if (!usable(doc)) return 0;
  std::lock_guard<std::mutex> lock(doc.mutex());
  const int cursor = doc.pdfDoc->journal().cursor;
  return cursor < 0 ? 0 : cursor;
}

bool undo_redo(velo::Document& doc, bool undo) {
  if (!usable(doc)) return false;
  std::string label;
  bool ok = false;
  {
    // The lock must end with this block, because every_record() below locks the same std::mutex,
    // which a thread may not lock twice.
    std::lock_guard<std::mutex> lock(doc.mutex());
    try {
      pdfm::Journal& journal = doc.pdfDoc->journal();
      ok = undo ? journal.undo(*doc.pdfDoc, &label) : journal.redo(*doc.pdfDoc, &label);
    } catch (const std::exception& e) {
      velo::log_line(std::string("pdf: the journal refused to ") + (undo ? "undo" : "redo") + ": " + e.what());
      ok = false;
    }
  }
  // A refused step and one that threw both end here, before the caches are dropped.
  if (!ok) return false;
  // A step can touch any page, its order or its boxes: lay out and project everything again.
  doc.invalidateCaches();
  return doc.finishPageOperation(true, {}, label, every_record(doc));
}

void mark_saved(velo::Document& doc) {
  if (!usable(doc)) return;
  std::lock_guard<std::mutex> lock(doc.mutex());
  doc.pdfDoc->mark_saved();
}

std::int64_t structure_generation(velo::Document& doc) {
  if (!usable(doc)) return 0;
  std::lock_guard<std::mutex> lock(doc.mutex());
  const std::uint64_t generation = doc.pdfDoc->edit_generation();
  // Clearing the top bit keeps the result from turning negative: a generation of 2^63 + 5 is
  // returned as 5.
  return std::int64_t(generation & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
}

bool rotate_pages(velo::Document& doc, const std::vector<std::int64_t>& positions, int degrees) {
  if (!usable(doc)) return false;
  std::vector<std::int32_t> narrow;
  for (std::int64_t p : positions) {
    // A value outside int32 names no page; it is left out rather than wrapped.
    if (p >= 0 && p <= std::numeric_limits<std::int32_t>::max()) narrow.push_back(std::int32_t(p));
  }
  pdfm::PageOpResult result;
  std::vector<int> records;
  {
    std::lock_guard<std::mutex> lock(doc.mutex());
    try {
      result = pdfm::page_rotate(*doc.pdfDoc, narrow, degrees);
    } catch (const std::exception& e) {
      result = pdfm::page_op_refused(e.what());
    }
    if (result.ok) {
      // Positions are translated to record indices through page_order, under the same lock as the
      // rotation: with page_order {2, 0, 1}, position 0 reports record 2.
      for (std::int32_t p : narrow) {
        if (std::size_t(p) < doc.pdfDoc->model.page_order.size()) records.push_back(doc.pdfDoc->model.page_order[p]);
      }
    }
  }
  // A refusal also goes through here, carrying its error text and an empty record list.
  return doc.finishPageOperation(result.ok, result.error, result.label, records);
}

Bytes assemble(velo::Document& doc, pdfm::SaveMode mode, const pdfm::SaveOptions* options) {
  Bytes out;
  if (!usable(doc)) {
    out.error = velo::Error(6, "No document is open.", "", "");
    return out;
  }
  pdfm::SaveResult result;
  {
    std::lock_guard<std::mutex> lock(doc.mutex());
    try {
      result = options ? pdfm::save(*doc.pdfDoc, mode, *options) : pdfm::save(*doc.pdfDoc, mode);
    } catch (const std::exception& e) {
      result = pdfm::save_failure(e.what());
    }
    // A failed save leaves the report of the last successful one in place.
    if (result.ok) doc.lastSaveReport = result.stats.summary();
  }
  // A save that reports success but yields no bytes counts as a failure too. The error carries the
  // shortened reason and, beside it, the engine's full message.
  if (!result.ok || result.bytes.empty()) {
    out.error = velo::Error(5, "The document could not be assembled.", engine_reason(result.message), result.message);
    return out;
  }
  out.ok = true;
  out.bytes = std::move(result.bytes);
  return out;
}

Bytes extract_pages_for_print(velo::Document& doc, const std::vector<std::int64_t>& positions, bool keep_annotations) {
  Bytes out;
  if (!usable(doc)) return out;
  std::vector<std::int32_t> narrow;
  for (std::int64_t p : positions) {
    // One bad position refuses the whole extraction, unlike rotate_pages(), which skips it and
    // goes on.
    if (p < 0 || p > std::numeric_limits<std::int32_t>::max()) {
      out.error = velo::Error(10, "The pages could not be extracted.", "A page number is out of range.", "");
      return out;
    }
    narrow.push_back(std::int32_t(p));
  }
  pdfm::ExtractResult result;
  {
    std::lock_guard<std::mutex> lock(doc.mutex());
    try {
      result = pdfm::extract_src(*doc.pdfDoc, narrow, keep_annotations, pdfm::ExtractUse::print);
    } catch (const std::exception& e) {
      result.ok = false;
      result.message = e.what();
    }
  }
  if (!result.ok) {
    out.error = velo::Error(10, "The pages could not be extracted.", engine_reason(result.message), result.message);
    return out;
  }
  out.ok = true;
  out.bytes = std::move(result.bytes);
  return out;
}

std::string last_save_report(velo::Document& doc) {
  if (!usable(doc)) return {};
  std::lock_guard<std::mutex> lock(doc.mutex());
  // The returned string is built before the lock is released, so a save on another thread cannot
  // replace the report halfway through the copy.
  return doc.lastSaveReport;
}

std::string signatures_json(velo::Document& doc) {
  if (!usable(doc)) return "{}";
  std::vector<pdfsig::SigInfo> signatures;
  {
    std::lock_guard<std::mutex> lock(doc.mutex());
    std::string error;
    signatures = pdfsig::read(doc.pdfDoc->bytes, &error, doc.pdfDoc->password);
  }
  bool documentLevel = false;
  std::string fields;
  for (const auto& s : signatures) {
    // One signature with a non-empty byte range is enough: lengths of 840 and 240 set the flag,
    // while a range of four zeros does not.
    if (s.byte_range[2] + s.byte_range[3] > 0 || s.byte_range[1] > 0) documentLevel = true;
    if (!fields.empty()) fields += ",";
    fields += "{\"field\":\"" + velowin::json_escape(s.name) + "\",\"signer\":\"" +
              velowin::json_escape(s.signer_name) + "\"}";
  }
  std::string json =
      "{\"count\":" + std::to_string(signatures.size()) + ",\"documentLevel\":" + (documentLevel ? "true" : "false");
  // The list is left out when there are no signatures, giving {"count":0,"documentLevel":false}; a
  // document that is not usable gives {} instead.
  if (!fields.empty()) json += ",\"fields\":[" + fields + "]";
  return json + "}";
}

}  // namespace veloui::doccalls
