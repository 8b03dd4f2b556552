/*
 * Turns a choice of this page or all pages into a page range, hands it to the document host and
 * puts the host's counts into words for a dialog or for standard output. The interactive and the
 * headless entry both build a plan and meet in ocr_run_async, which starts the host's work. One
 * shared OcrLive ties a run to its progress sheet: the host's progress callback writes the count,
 * the sheet's update reads it, and flags settle which side closes the sheet. A plan that is not
 * valid ends in `done(false)` without reaching the host.
 */
#include "app/operations/recognize_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/dialogs/async_dialogs.h"
#include "app/operations/page_range.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// The leading blank belongs to the text, because ocr_summary appends it straight after a finished
// sentence. It is used only in branches where no line was written, which is what makes its last
// sentence true.
constexpr const char* kClosing =
    " Recognize Text writes its invisible layer only on pages without one \xE2\x80\x94 OCR over real text would add "
    "a lower-quality duplicate that pollutes copying, search and export. The document is unchanged.";

// Cuts bytes up to 0x20 at both ends, so tabs and line ends go as well as blanks: " All-Pages\n"
// becomes "all-pages". The cast to unsigned char matters where char is signed, since UTF-8 bytes
// from 0x80 up would otherwise be negative and count as blanks.
std::string lowered_trim(const std::string& text) {
  std::size_t a = 0, b = text.size();
  while (a < b && static_cast<unsigned char>(text[a]) <= 0x20) ++a;
  while (b > a && static_cast<unsigned char>(text[b - 1]) <= 0x20) --b;
  std::string out = text.substr(a, b - a);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string page_line(int done, int total) {
  return fill_format(tr("Page %d of %d"), {std::to_string(done), std::to_string(total)});
}

// Closes the run's sheet unless the user did: at once when it shows, else as soon as it does.
void close_progress(const std::shared_ptr<OcrLive>& live) {
  // dialog_dismiss takes no argument that says which dialog to close, so it must not be called
  // once this sheet has gone.
  if (live->sheet_closed) return;
  // Set before the test below: when the sheet has not shown yet, this flag is what its first
  // update reads to close itself.
  live->finished = true;
  if (live->sheet_shown) velowin::dialog_dismiss();
}

}  // namespace

std::string count_noun(std::int64_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The page count is asked for only when a document is open.
bool has_document_pages(DocumentHost& host) { return host.has_document() && host.page_count() > 0; }

// `current_page` counts from 1 here, while the entry points take it from 0 and add 1. With 5
// pages, all_pages gives 1 to 5 and a count of 5; this_page with current page 9 is pulled back to
// 5 to 5 and a count of 1. The default plan returned early has `valid` false.
OcrRunPlan make_ocr_plan(OcrChoice choice, int page_count, int current_page) {
  OcrRunPlan plan;
  if (page_count <= 0 || choice == OcrChoice::none) return plan;
  // Needs the early return above: std::clamp is undefined when the upper bound is below the lower
  // one, as with a page count of 0.
  const int c = std::clamp(current_page, 1, page_count);
  plan.first_page = choice == OcrChoice::all_pages ? 1 : c;
  plan.last_page = choice == OcrChoice::all_pages ? page_count : c;
  plan.page_count = plan.last_page - plan.first_page + 1;
  plan.valid = true;
  return plan;
}

// Must stay in step with the labels in ocr_choice_spec. Closing the dialog by another button gives
// none, which make_ocr_plan turns into a plan that is not valid.
OcrChoice ocr_choice_from_button(velowin::DlgButton button) {
  if (button == velowin::DlgButton::primary) return OcrChoice::this_page;
  if (button == velowin::DlgButton::secondary) return OcrChoice::all_pages;
  return OcrChoice::none;
}

// On false `out` keeps its old value; a null `out` just tests the text.
bool parse_ocr_choice(const std::string& text, OcrChoice* out) {
  const std::string v = lowered_trim(text);
  OcrChoice choice;
  if (v == "this" || v == "this-page")
    choice = OcrChoice::this_page;
  else if (v == "all" || v == "all-pages")
    choice = OcrChoice::all_pages;
  else
    return false;
  if (out) *out = choice;
  return true;
}

// The host's record counts: `pages_with_text` are the pages that received a layer, `lines` the
// lines written, `pages_skipped` the pages left alone for their own text and
// `words_on_first_skipped` the words of the first of those.
OcrSummary ocr_summary(const DocumentHost::OcrResult& r, int page_count) {
  OcrSummary s;
  // The order of the tests carries the meaning: failure first, without reading the counts, then a
  // run that wrote lines, and only then the cases with nothing written, told apart by how many
  // pages were skipped.
  if (!r.ok) {
    s.title = tr("Recognize Text was not applied");
    s.message = r.error.empty() ? std::string(tr("The text layer could not be written, so the document is unchanged."))
                                : r.error;
    // Only this branch sets the flag. Finding no text, or only pages that had text already, is an
    // ordinary outcome.
    s.failed = true;
    return s;
  }
  const int text_pages = r.pages_skipped;
  if (r.lines != 0) {
    s.title = fill_format(tr("Recognized %s on %s"), {tr_count("%d word", "%d words", r.words),
                                                       tr_count("%d page", "%d pages", r.pages_with_text)});
    s.message =
        tr("The text is invisible: the pages look the same and are now searchable (Ctrl+F) and copyable. Undo (Ctrl+Z) "
        "removes the layer.");
    // The template supplies the colon and the full stop around the host's note.
    if (r.lines_skipped > 0)
      s.message += "\n\n" + (r.note.empty() ? tr_count("%d line was skipped.", "%d lines were skipped.", r.lines_skipped)
                                            : tr_count("%d line was skipped: %s.", "%d lines were skipped: %s.",
                                                       r.lines_skipped, {r.note}));
    if (text_pages > 0)
      s.message += "\n\n" + tr_count("%d page already had an extractable text layer and was skipped \xE2\x80\x94 OCR "
                                     "never writes over real text.",
                                     "%d pages already had an extractable text layer and were skipped \xE2\x80\x94 OCR "
                                     "never writes over real text.",
                                     text_pages);
    return s;
  }
  // No line was written and no page was skipped, so the pages simply held nothing recognizable.
  if (text_pages < 1) {
    s.title = tr("No text found");
    s.message = tr("Text recognition did not recognize any text on the pages that were scanned. The document is unchanged.");
    return s;
  }
  // `page_count` is the length of the run, not of the document, so This Page in a long document
  // lands here too. The first skipped page is then the only page, which is why its word count can
  // be quoted.
  if (page_count == 1) {
    s.title = tr("This page already contains text");
    s.message = r.words_on_first_skipped > 0
                    ? tr_count("The page already has an extractable text layer (%d word): search (Ctrl+F) and copy "
                               "(Ctrl+C) work on it as it is.",
                               "The page already has an extractable text layer (%d words): search (Ctrl+F) and copy "
                               "(Ctrl+C) work on it as it is.",
                               r.words_on_first_skipped)
                    : std::string(tr("The page already has an extractable text layer: search (Ctrl+F) and copy (Ctrl+C) "
                                     "work on it as it is."));
    s.message += tr(kClosing);
    return s;
  }
  const int k = text_pages, n = page_count;
  if (k == n) {
    s.title = tr("These pages already contain text");
    s.message = tr_count("All %d page in the range already has an extractable text layer: search (Ctrl+F) and copy "
                         "(Ctrl+C) work on real text as it is.",
                         "All %d pages in the range already have an extractable text layer: search (Ctrl+F) and copy "
                         "(Ctrl+C) work on real text as it is.",
                         k);
  } else {
    s.title = tr("Some pages already contain text");
    // With k = 2 and n = 5 this begins "2 of 5 pages already have". The sentence takes its plural
    // from k, while "5 pages" takes its own from n.
    s.message = fill_format(tr_plural("%d of %s already has an extractable text layer and was skipped; text recognition "
                                      "found no text on the remaining ones: search (Ctrl+F) and copy (Ctrl+C) work on "
                                      "real text as it is.",
                                      "%d of %s already have an extractable text layer and were skipped; text "
                                      "recognition found no text on the remaining ones: search (Ctrl+F) and copy "
                                      "(Ctrl+C) work on real text as it is.",
                                      k),
                            {std::to_string(k), tr_count("%d page", "%d pages", n)});
  }
  s.message += tr(kClosing);
  return s;
}

velowin::DlgSpec ocr_choice_spec() {
  velowin::DlgSpec spec;
  spec.title = u"Velomark";
  spec.message = tr16("Recognize Text (OCR)");
  spec.informative =
      tr16("Text found on the page is written as an INVISIBLE layer over the image: the page looks exactly the same, but "
      "becomes searchable and copyable. Pages that already contain extractable text are skipped \u2014 OCR never "
      "writes over a real text layer. Undo (Ctrl+Z) removes the whole layer.");
  spec.ok_label = tr16("This Page");
  spec.other_label = tr_wide(u"All Pages");
  spec.cancel_label = tr16("Cancel");
  return spec;
}

velowin::DlgSpec ocr_progress_spec(const std::shared_ptr<OcrLive>& live) {
  velowin::DlgSpec spec;
  spec.title = u"Velomark";
  spec.message = tr16("Recognizing text\u2026");
  spec.ok_label.clear();
  spec.cancel_label.clear();
  velowin::DlgField bar;
  bar.kind = velowin::kDlgProgress;
  bar.id = "ocr_progress";
  bar.min = 0;
  // At least 1, so the bar never has an empty range and the line below never reads "of 0".
  bar.max = double(std::max(1, live->total));
  bar.index = 0;
  spec.fields.push_back(bar);
  velowin::DlgField line;
  line.kind = velowin::kDlgNote;
  line.id = "ocr_progress_line";
  line.label = u16(page_line(0, std::max(1, live->total)));
  spec.fields.push_back(line);
  // Holding `live` by value keeps the state alive as long as the sheet's callbacks exist, even
  // after the run has dropped its own.
  spec.update = [live](std::vector<velowin::DlgField>& fields, bool*) {
    const int total = std::max(1, live->total);
    // A count outside the range is pulled in: with a total of 5, a report of 6 shows as "Page 5 of
    // 5".
    const int done = std::clamp(live->done, 0, total);
    if (velowin::DlgField* f = find_field(fields, "ocr_progress")) f->index = done;
    if (velowin::DlgField* f = find_field(fields, "ocr_progress_line")) f->label = u16(page_line(done, total));
    if (!live->sheet_shown) {
      // From here on close_progress dismisses the sheet directly. The late dismissal below is
      // posted instead of called, because this code is running inside the sheet's own update.
      live->sheet_shown = true;
      // The run ended while the sheet waited behind another dialog: it goes as soon as it shows.
      if (live->finished && !live->sheet_closed) velowin::dialog_post_ui([] { velowin::dialog_dismiss(); });
    }
  };
  return spec;
}

// Closing the sheet, by whatever button, only sets a flag. Nothing here tells the host to stop, so
// the run goes on and its summary still follows.
void open_ocr_progress(const std::shared_ptr<OcrLive>& live) {
  velowin::dialog_show_spec_async(ocr_progress_spec(live),
                                  [live](velowin::DlgButton, const velowin::DlgValues&) { live->sheet_closed = true; });
}

void ocr_run_async(velowinui::WindowId owner, const OcrRunPlan& plan, bool show_progress,
                   std::function<void(const OcrSummary&)> sink, std::function<void(bool)> done) {
  (void)owner;
  if (!plan.valid) {
    if (done) done(false);
    return;
  }
  auto live = std::make_shared<OcrLive>();
  live->total = plan.page_count < 2 ? 1 : plan.page_count;
  // Opened before the host is asked, so that `finish` can deal with the sheet even when the
  // request is refused at once.
  if (show_progress) open_ocr_progress(live);
  const int pages = plan.page_count;
  auto on_progress = [live](int processed, int, int) {
    live->done = processed;
    velowin::dialog_refresh();
  };
  // The order matters: the sheet goes first, because `sink` may open an alert that a later
  // dismissal could hit. `done` gets true only when lines were written, so a run that merely
  // skipped pages reports false without having failed.
  auto finish = [live, show_progress, pages, sink, done](const DocumentHost::OcrResult& result) {
    if (show_progress) close_progress(live);
    if (sink) sink(ocr_summary(result, pages));
    if (done) done(result.ok && result.lines > 0);
  };
  DocumentHost* host = document_host();
  // With no host, or when the host answers false, `finish` runs here on a default result, so the
  // sheet is closed and both callbacks are still called.
  if (!host || !host->recognize_text(plan.first_page, plan.last_page, on_progress, finish)) finish(DocumentHost::OcrResult{});
}

void run_recognize_text_async(velowinui::WindowId owner, int current_page, std::function<void(bool)> done) {
  DocumentHost* host = document_host();
  if (!host || !has_document_pages(*host)) {
    velowin::dialog_alert_async(owner, std::string(tr("Recognize Text (OCR)")),
                                std::string(tr("Recognize Text needs an open PDF document")), {});
    if (done) done(false);
    return;
  }
  if (!velowin::dialog_host_installed()) {
    if (done) done(false);
    return;
  }
  velowin::dialog_show_spec_async(ocr_choice_spec(), [owner, current_page, done](velowin::DlgButton button,
                                                                                 const velowin::DlgValues&) {
    // Fetched again because the document may have changed while the dialog was up. A missing host
    // counts as 0 pages, so the one test on the plan covers that case and Cancel alike.
    DocumentHost* now = document_host();
    const OcrRunPlan plan =
        make_ocr_plan(ocr_choice_from_button(button), now ? now->page_count() : 0, current_page + 1);
    if (!plan.valid) {
      if (done) done(false);
      return;
    }
    // The progress sheet is shown only for a run of more than one page.
    ocr_run_async(
        owner, plan, plan.page_count > 1,
        [owner](const OcrSummary& s) { velowin::dialog_alert_async(owner, s.title, s.message, {}, s.failed); }, done);
  });
}

// Uses the same plan and run as the command, but nothing is printed when the plan is not valid;
// the caller learns of it from `done(false)` alone.
void run_recognize_text_headless_async(OcrChoice choice, int current_page, std::function<void(bool)> done) {
  DocumentHost* host = document_host();
  const OcrRunPlan plan =
      host && has_document_pages(*host) ? make_ocr_plan(choice, host->page_count(), current_page + 1) : OcrRunPlan{};
  if (!plan.valid) {
    if (done) done(false);
    return;
  }
  ocr_run_async(
      velowinui::kNoWindow, plan, false,
      [](const OcrSummary& s) {
        std::printf("VELO_OCR: %s\n%s\n", s.title.c_str(), s.message.c_str());
        // Standard output into a pipe or file is usually held in a buffer; flushing puts the
        // summary out before `done` runs.
        std::fflush(stdout);
      },
      std::move(done));
}

}  // namespace veloui
