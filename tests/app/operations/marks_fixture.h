// What the suites of the page marks, Permissions, Recognize Text and redaction share: a host
// that answers their calls as a test sets it up and logs them, and the dialogs a scripted dialog
// host was shown (alerts and confirmations are dialogs there too).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ops_fixture.h"

namespace optest {

// Calls that act append a line to the inherited log before their answer is decided, so a refused
// call is logged too; the queries that only read state log nothing. Page mark calls also keep
// their argument and return marks_answer even when open is false, so a test of the closed case
// must set that answer itself.
struct MarksHost : RecordingHost {
  // Page marks
  DocumentHost::BatchMarkResult marks_answer{1, 3, "", "", "", {}, ""};
  // Each of these holds only the latest call's argument and is default-made until then; the log
  // tells how many calls came and in which order.
  DocumentHost::BatesSpec last_bates;
  DocumentHost::HeaderFooterSpec last_header;
  DocumentHost::WatermarkSpec last_watermark;
  DocumentHost::MarksRange last_remove;
  // A fixed date, so that expected texts do not depend on the day the tests run.
  std::string today = "19 Dec 2025";
  PageMarksContext page_marks_context() override { return {open ? pages : 0, today}; }
  BatchMarkResult add_bates_numbers(const BatesSpec& s) override {
    last_bates = s;
    log.push_back("bates");
    return marks_answer;
  }
  BatchMarkResult add_header_footer(const HeaderFooterSpec& s) override {
    last_header = s;
    log.push_back("header");
    return marks_answer;
  }
  BatchMarkResult add_watermark(const WatermarkSpec& s) override {
    last_watermark = s;
    log.push_back("watermark");
    return marks_answer;
  }
  int watermarks = 1;  // the program's removable watermarks in the document
  int watermark_count() override { return watermarks; }
  BatchMarkResult remove_watermarks(const MarksRange& r) override {
    last_remove = r;
    // Only the two page numbers reach the log, as in "remove 2-4"; the whole range is in
    // last_remove.
    log.push_back("remove " + std::to_string(r.first_page) + "-" + std::to_string(r.last_page));
    return marks_answer;
  }

  // Security
  std::string security = "{}";
  // Refuses a request while a document is open. Either way the request is kept and logged, and
  // security stays as the test set it, so security_json() does not reflect an accepted change.
  bool security_accepted = true;
  std::string last_security_request;
  std::string security_json() override { return security; }
  bool set_security(const std::string& request) override {
    last_security_request = request;
    log.push_back("set_security");
    return open && security_accepted;
  }

  // Recognition: the callbacks are kept for the test to call.
  bool recognition_starts = true;
  // Filled only by a recognize_text() that returned true. A refused start leaves them as they
  // were, empty or from an earlier run, and a new start replaces them.
  OcrProgress ocr_progress;
  OcrDone ocr_done;
  bool recognize_text(int first, int last, OcrProgress progress, OcrDone done) override {
    log.push_back("recognize " + std::to_string(first) + "-" + std::to_string(last));
    if (!open || !recognition_starts) return false;
    ocr_progress = std::move(progress);
    ocr_done = std::move(done);
    return true;
  }

  // Redaction
  std::int64_t marks = 0;
  // Answers has_text_selection() only: mark_selection_for_redaction() does not look at it and
  // returns mark_answer regardless. Marking does not raise marks either; the test sets that count.
  bool selection = false;
  bool redactable = true;
  bool redaction_ok = true;
  std::string redaction_error;
  RedactSummary summary;
  RedactMark mark_answer{true, 12, 0, 1, ""};
  RedactMark mark_selection_for_redaction() override {
    log.push_back("mark selection");
    return mark_answer;
  }
  RedactMark mark_area_for_redaction(int page, double x, double y, double w, double h) override {
    // int() cuts the fractions, so page 2 with 10.9, 20.2, 30, 40 is logged as "mark area 2 10,20
    // 30x40".
    log.push_back("mark area " + std::to_string(page) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)) +
                  " " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    return mark_answer;
  }
  // The common end of the three redaction calls: what is the finished log line. Success fills only
  // out and failure only err, the other is left untouched, and either may be null.
  bool redaction(const std::string& what, RedactSummary* out, std::string* err) {
    log.push_back(what);
    if (!redaction_ok) {
      if (err) *err = redaction_error;
      return false;
    }
    if (out) *out = summary;
    return true;
  }
  bool apply_redactions(int page, RedactSummary* out, std::string* err) override {
    return redaction("apply " + std::to_string(page), out, err);
  }
  std::int64_t remove_redaction_marks(int page) override {
    log.push_back("unmark " + std::to_string(page));
    // Hands back the count and leaves 0, so a second call answers 0. The page is only logged: the
    // whole count goes whichever page is asked for.
    return std::exchange(marks, 0);
  }
  bool redact_selection(double r, double g, double b, RedactSummary* out, std::string* err) override {
    // The colour is logged as the whole part of its sum: black gives 0 and white 3, but red and
    // blue both give 1.
    return redaction("redact selection " + std::to_string(int(r + g + b)), out, err);
  }
  bool redact_area(int page, double x, double y, double w, double h, double r, double g, double b, RedactSummary* out,
                   std::string* err) override {
    return redaction("redact area " + std::to_string(page) + " " + std::to_string(int(x)) + "," +
                         std::to_string(int(y)) + " " + std::to_string(int(w)) + "x" + std::to_string(int(h)) + " " +
                         std::to_string(int(r + g + b)),
                     out, err);
  }
  std::int64_t redaction_mark_count() override { return open ? marks : 0; }
  bool page_can_be_redacted(int) override { return open && redactable; }
  bool has_text_selection() override { return open && selection; }
};

// "title|message|informative" of a shown dialog: an alert's text is its informative text, a
// confirmation has both.
inline std::string shown_text(const ScriptedDialogs::Shown& s) {
  // The bars stay when a part is empty: title "T" with only the informative text "I" gives "T||I".
  return n(s.spec.title) + "|" + n(s.spec.message) + "|" + n(s.spec.informative);
}

}  // namespace optest
