// Recognize Text: the choice between this page and all pages, the page plan, the progress sheet
// with its live state, the summary the user reads afterwards, and the scripted twin VELO_OCR,
// which prints the summary to standard output. The recognition, the rasterising and the
// invisible text layer are the document host's; its progress and result arrive on the
// user-interface thread through the main-thread queue, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/dialogs/dialog_model.h"
#include "app/frame/shell_message.h"
#include "host/document_host.h"

namespace veloui {

enum class OcrChoice : int { this_page = 0, all_pages = 1, none = 2 };

struct OcrRunPlan {
  bool valid = false;
  int first_page = 1;  // from 1
  int last_page = 1;   // inclusive
  int page_count = 0;
};

// Shared by a run's callbacks and its progress sheet's.
struct OcrLive {
  int total = 1;
  int done = 0;
  bool sheet_closed = false;
  // The sheet's own bookkeeping: it has been shown (its update ran), and the run ended before it
  // showed, so that it closes itself as soon as it does.
  bool sheet_shown = false;
  bool finished = false;
};

struct OcrSummary {
  std::string title;
  std::string message;
  bool failed = false;
};

// "1 page", "0 pages", "2 words": the noun untranslated, "s" unless n is 1.
std::string count_noun(std::int64_t n, const std::string& noun);
// A document with at least one page.
bool has_document_pages(DocumentHost& host);

OcrRunPlan make_ocr_plan(OcrChoice choice, int page_count, int current_page);
OcrChoice ocr_choice_from_button(velowin::DlgButton button);
OcrSummary ocr_summary(const DocumentHost::OcrResult& result, int page_count);
// "this", "this-page", "all", "all-pages" in any case, blanks around allowed.
bool parse_ocr_choice(const std::string& text, OcrChoice* out);

velowin::DlgSpec ocr_choice_spec();
velowin::DlgSpec ocr_progress_spec(const std::shared_ptr<OcrLive>& live);
void open_ocr_progress(const std::shared_ptr<OcrLive>& live);

// Runs a plan on the current host: `sink` gets the summary, `done` whether lines were written.
void ocr_run_async(velowinui::WindowId owner, const OcrRunPlan& plan, bool show_progress,
                   std::function<void(const OcrSummary&)> sink, std::function<void(bool)> done);
// The command with its choice dialog (current_page from 0).
void run_recognize_text_async(velowinui::WindowId owner, int current_page, std::function<void(bool)> done);
// VELO_OCR: no dialog; "VELO_OCR: title\nmessage\n" on standard output.
void run_recognize_text_headless_async(OcrChoice choice, int current_page, std::function<void(bool)> done);

}  // namespace veloui
