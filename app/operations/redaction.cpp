/*
 * Puts a question, an action and a report around the host's redaction calls. The redacting
 * operations go through confirm_then, which runs the host call once the answer is yes and passes
 * the outcome to report_redaction; the marking operations ask nothing and report failures alone.
 * An area drag spans two calls that share one static mode: begin_redact_area sets it and
 * redact_area_dragged consumes it. The scripted path parses text into a RedactSpec and runs the
 * same functions with a RedactUi that answers at once.
 */
#include "app/operations/redaction.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/dialogs/async_dialogs.h"
#include "app/operations/page_range.h"
#include "app/operations/recognize_text.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Kept as an untranslated key: report_redaction and marked pass it through tr when the host fails
// without a message of its own.
constexpr const char* kRefusedByModel = "the model refused the redaction";
constexpr const char* kAreaInformative =
    "Redaction permanently removes the content under the box from the page. Metadata (/Info, XMP) and file "
    "attachments are not touched. This cannot be undone after saving.";

// Holds 0 while no area drag is expected. The reference lets callers assign to it; the static has
// no lock, so it belongs to the user-interface thread.
int& area_mode() {
  static int mode = 0;
  return mode;
}

// Empty until set_redact_area_starter installs something, so begin_redact_area tests it before the
// call.
std::function<bool(bool)>& area_starter() {
  static std::function<bool(bool)> starter;
  return starter;
}

void tell(const RedactUi& ui, const std::string& title, const std::string& message, bool refused) {
  if (ui.report) ui.report(title, message, refused);
}

// A pending confirmation goes on only while its host is still the current one: a window closed
// or switched meanwhile takes its host with it.
bool still_current(DocumentHost* host) { return host && document_host() == host; }

// Runs done once on each path, provided ui.confirm calls its answer once: with false for a missing
// confirm, for a no and for a host that is no longer current, otherwise with the result of
// report_redaction. Those three false cases end without a report.
void confirm_then(DocumentHost& host, const RedactUi& ui, const std::string& message, const std::string& informative,
                  std::function<bool(DocumentHost&, DocumentHost::RedactSummary*, std::string*)> act,
                  std::function<void(bool)> done) {
  if (!ui.confirm) {
    if (done) done(false);
    return;
  }
  DocumentHost* target = &host;
  // The answer may come after this function has returned, so the lambda owns copies of ui, act and
  // done and keeps just the address of the host. still_current compares that address with the
  // current host before it is dereferenced; using it earlier could touch a host that is gone.
  ui.confirm(message, informative, [target, ui, act = std::move(act), done = std::move(done)](bool yes) {
    if (!yes || !still_current(target)) {
      if (done) done(false);
      return;
    }
    DocumentHost::RedactSummary stats;
    std::string error;
    const bool ok = act(*target, &stats, &error);
    const bool result = report_redaction(ui, ok, stats, error);
    if (done) done(result);
  });
}

// strtod also reads "inf" and "nan", so finiteness needs its own test. Here out must not be null,
// and it may already hold the non-finite value when the result is false.
bool finite_number(const std::string& text, double* out) { return parse_redact_number(text, out) && std::isfinite(*out); }

void print_line(const char* head, const std::string& a, const std::string& b) {
  std::printf("VELO_REDACT %s: %s\n%s\n", head, a.c_str(), b.c_str());
  // Standard output is usually block-buffered when it goes to a pipe or a file; the flush lets a
  // waiting script see the lines at once.
  std::fflush(stdout);
}

}  // namespace

// Bytes up to 0x20 count as blank, control characters included. Without the cast, UTF-8 bytes from
// 0x80 up would be negative in a signed char and be trimmed as well. For " 12\n" a stops at 1 and
// b at 3, which leaves "12".
std::string trim_ascii(const std::string& text) {
  std::size_t a = 0, b = text.size();
  while (a < b && static_cast<unsigned char>(text[a]) <= 0x20) ++a;
  while (b > a && static_cast<unsigned char>(text[b - 1]) <= 0x20) --b;
  return text.substr(a, b - a);
}

std::vector<std::string> split_on(const std::string& text, char separator) { return split_string(text, separator); }

// A failure leaves out as it was; with a null out the call merely tests the text.
bool parse_redact_number(const std::string& text, double* out) {
  double v = 0;
  if (!parse_whole_double(trim_ascii(text), &v)) return false;
  if (out) *out = v;
  return true;
}

bool has_live_text_selection(DocumentHost& host) { return host.has_document() && host.has_text_selection(); }

bool page_redactable(DocumentHost& host, int page) { return has_document_pages(host) && host.page_can_be_redacted(page); }

bool has_redaction_marks(DocumentHost& host) { return has_document_pages(host) && host.redaction_mark_count() >= 1; }

RedactUi redact_shell_ui(velowinui::WindowId owner) {
  RedactUi ui;
  ui.confirm = [owner](const std::string& message, const std::string& informative, std::function<void(bool)> answer) {
    velowin::dialog_confirm_async(owner, std::string("Velomark"), message, informative, std::string(tr("Apply")),
                                  std::string(tr("Cancel")), false, std::move(answer));
  };
  ui.report = [owner](const std::string& title, const std::string& message, bool refused) {
    velowin::dialog_alert_async(owner, title, message, {}, refused);
  };
  return ui;
}

// This confirm calls its answer before it returns, and run_redact_headless depends on that to read
// its result straight after the operation.
RedactUi redact_headless_ui() {
  RedactUi ui;
  ui.confirm = [](const std::string& message, const std::string& informative, std::function<void(bool)> answer) {
    print_line("confirm", message, informative);
    if (answer) answer(true);
  };
  ui.report = [](const std::string& title, const std::string& message, bool refused) {
    print_line(refused ? "refused" : "notice", title, message);
  };
  return ui;
}

std::string redaction_summary(const DocumentHost::RedactSummary& s) {
  // Widening the first operand makes the whole sum 64-bit. 2 images, 1 inline image and 1 form are
  // told as "4 images".
  const std::int64_t images = std::int64_t(s.images_removed) + s.inline_images_removed + s.forms_removed;
  std::string out = fill_format(tr("Redacted: %s, %s, %s, %s removed"),
                                {tr_count("%d glyph", "%d glyphs", s.glyphs_removed),
                                 tr_count("%d path", "%d paths", s.paths_removed),
                                 tr_count("%d image", "%d images", images),
                                 tr_count("%d annotation", "%d annotations", s.annotations_removed)});
  if (s.paths_kept > 0)
    out += tr_count(" \xE2\x80\x94 %d vector path crossing the box was kept",
                    " \xE2\x80\x94 %d vector paths crossing the box were kept", s.paths_kept);
  return out;
}

bool report_redaction(const RedactUi& ui, bool ok, const DocumentHost::RedactSummary& stats, const std::string& error) {
  if (ok) {
    tell(ui, tr("Redaction complete"), redaction_summary(stats), false);
    return true;
  }
  tell(ui, tr("Nothing was redacted"), error.empty() ? std::string(tr(kRefusedByModel)) : error, true);
  return false;
}

void redact_apply_marks(DocumentHost& host, const RedactUi& ui, std::function<void(bool)> done) {
  if (!has_document_pages(host)) {
    if (done) done(false);
    return;
  }
  const std::int64_t n = host.redaction_mark_count();
  // Having no marks is a notice rather than a refusal, and it ends here so that nobody is asked to
  // apply 0 redactions.
  if (n <= 0) {
    tell(ui, tr("No redaction marks"), tr("Mark text or areas for redaction first."), false);
    if (done) done(false);
    return;
  }
  confirm_then(host, ui, tr_count("Apply %d redaction?", "Apply %d redactions?", n),
               tr("This permanently removes the content under every redaction mark (text, images and drawings) and "
               "replaces it with a filled box. Metadata and file attachments are not touched. This cannot be undone "
               "after saving."),
               [](DocumentHost& h, DocumentHost::RedactSummary* stats, std::string* error) {
                 return h.apply_redactions(-1, stats, error);
               },
               std::move(done));
}

void redact_area_now(DocumentHost& host, const RedactUi& ui, int page, double x, double y, double w, double h,
                     std::function<void(bool)> done) {
  // The page counts from 0 and the question from 1, so page 4 is asked about as page 5. Widening
  // before the addition keeps INT_MAX from overflowing.
  confirm_then(host, ui, fill_format(tr("Redact this area on page %d?"), {std::to_string(std::int64_t(page) + 1)}),
               tr(kAreaInformative),
               [page, x, y, w, h](DocumentHost& target, DocumentHost::RedactSummary* stats, std::string* error) {
                 // The three zeros are the fill colour, black; redact_selection_now passes the
                 // same.
                 return target.redact_area(page, x, y, w, h, 0, 0, 0, stats, error);
               },
               std::move(done));
}

void redact_selection_now(DocumentHost& host, const RedactUi& ui, std::function<void(bool)> done) {
  if (!has_live_text_selection(host)) {
    tell(ui, tr("Nothing was redacted"), tr("Redact Selected Text needs a live text selection"), true);
    if (done) done(false);
    return;
  }
  // Nothing about the selection is captured: the host works from the selection it holds when the
  // answer arrives.
  confirm_then(host, ui, tr("Redact the selected text?"), tr(kAreaInformative),
               [](DocumentHost& target, DocumentHost::RedactSummary* stats, std::string* error) {
                 return target.redact_selection(0, 0, 0, stats, error);
               },
               std::move(done));
}

namespace {

bool marked(const RedactUi& ui, const DocumentHost::RedactMark& outcome) {
  if (!outcome.ok)
    tell(ui, tr("Nothing was marked"), outcome.message.empty() ? std::string(tr(kRefusedByModel)) : outcome.message, true);
  return outcome.ok;
}

}  // namespace

bool redact_mark_selection(DocumentHost& host, const RedactUi& ui) {
  if (!has_live_text_selection(host)) {
    tell(ui, tr("Nothing was marked"), tr("Mark Selected Text needs a live text selection"), true);
    return false;
  }
  return marked(ui, host.mark_selection_for_redaction());
}

bool redact_mark_area(DocumentHost& host, const RedactUi& ui, int page, double x, double y, double w, double h) {
  return marked(ui, host.mark_area_for_redaction(page, x, y, w, h));
}

void set_redact_area_starter(std::function<bool(bool)> starter) { area_starter() = std::move(starter); }

int redact_area_mode() { return area_mode(); }

void begin_redact_area(velowinui::WindowId owner, int mode) {
  DocumentHost* host = document_host();
  if (!host || !has_document_pages(*host)) {
    velowin::dialog_alert_async(owner, std::string("Velomark"),
                                std::string(mode == 1 ? tr("Mark Area needs an open PDF document")
                                                      : tr("Redact Area needs an open PDF document")),
                                {});
    return;
  }
  // Stored before the starter runs, so that code it calls can already learn from redact_area_mode
  // what the drag is for. Without a starter, or when it returns false, the mode goes back to 0 and
  // no later drag is taken for this one.
  area_mode() = mode;
  if (area_starter() && area_starter()(true)) return;
  area_mode() = 0;
  velowin::dialog_alert_async(owner, std::string("Velomark"),
                              std::string(tr("Redact Area needs the page canvas: this build has no interaction controller, "
                                          "so there is nothing to drag a rectangle on.")),
                              {});
}

void redact_area_dragged(DocumentHost& host, const RedactUi& ui, int page, double x, double y, double w, double h,
                         std::function<void(bool)> done) {
  // Reads and clears the mode before anything else, so one begin_redact_area serves one drag. A
  // second drag without a new start finds 0 and ends in done(false).
  const int mode = std::exchange(area_mode(), 0);
  if (mode == 1) {
    const bool ok = redact_mark_area(host, ui, page, x, y, w, h);
    if (done) done(ok);
  } else if (mode == 2) {
    redact_area_now(host, ui, page, x, y, w, h, std::move(done));
  } else if (done) {
    done(false);
  }
}

bool parse_dragged_area(const std::string& text, int* page, double* x, double* y, double* w, double* h) {
  const std::vector<std::string> f = split_on(text, ';');
  double v[5];
  if (f.size() != 5) return false;
  for (int i = 0; i < 5; ++i)
    if (!finite_number(f[std::size_t(i)], &v[i])) return false;
  // The page's range is checked before the cast, because converting a double outside the int range
  // is undefined. "3;10;20;100;50" reads as page 3 with a 100 by 50 box at 10, 20; a width of 0 is
  // refused. The outputs are written after all the tests, so a false leaves them untouched.
  if (v[0] < 0 || v[0] > INT_MAX || !(v[3] > 0) || !(v[4] > 0)) return false;
  *page = int(v[0]);
  *x = v[1];
  *y = v[2];
  *w = v[3];
  *h = v[4];
  return true;
}

int remove_all_redaction_marks(DocumentHost& host) {
  if (!has_document_pages(host)) return 0;
  const std::int64_t n = host.remove_redaction_marks(-1);
  return n > INT_MAX ? INT_MAX : int(n);
}

// "mark-area;2;10;20;100;50" gives command 0, page 2 and a 100 by 50 box at 10, 20. The command
// word is read without regard to ASCII case, and "apply" and "unmark-all" ignore further fields. A
// false leaves out unchanged.
bool parse_redact_spec(const std::string& text, RedactSpec* out) {
  const std::vector<std::string> fields = split_on(trim_ascii(text), ';');
  std::string word = trim_ascii(fields[0]);
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  RedactSpec spec;
  if (word == "apply" || word == "unmark-all") {
    spec.command = word == "apply" ? 1 : 2;
  } else if (word == "mark-area" || word == "area-now") {
    if (fields.size() != 6) return false;
    double page = 0;
    // A page beyond the int range names no page of any document.
    if (!finite_number(fields[1], &page) || std::trunc(page) < 1 || page >= 2147483648.0) return false;
    if (!finite_number(fields[2], &spec.x) || !finite_number(fields[3], &spec.y) ||
        !finite_number(fields[4], &spec.w) || !finite_number(fields[5], &spec.h) || !(spec.w > 0) || !(spec.h > 0))
      return false;
    spec.command = word == "mark-area" ? 0 : 3;
    // A fraction is dropped: "2.7" names page 2, while "0.9" truncates to 0 and was refused above.
    spec.page = int(std::trunc(page));
  } else {
    return false;
  }
  if (out) *out = spec;
  return true;
}

// The callbacks write to the local result by reference, which works because the headless confirm
// answers before the operation returns; an asynchronous RedactUi here would write to a variable
// that no longer exists. The page goes from counting from 1 to counting from 0.
bool run_redact_headless(const RedactSpec& spec) {
  DocumentHost* host = document_host();
  if (!host) return false;
  const RedactUi ui = redact_headless_ui();
  bool result = false;
  switch (spec.command) {
    case 0: return redact_mark_area(*host, ui, spec.page - 1, spec.x, spec.y, spec.w, spec.h);
    case 1: redact_apply_marks(*host, ui, [&result](bool ok) { result = ok; }); return result;
    case 2: return remove_all_redaction_marks(*host) > 0;
    case 3:
      redact_area_now(*host, ui, spec.page - 1, spec.x, spec.y, spec.w, spec.h, [&result](bool ok) { result = ok; });
      return result;
    default: return false;
  }
}

}  // namespace veloui
