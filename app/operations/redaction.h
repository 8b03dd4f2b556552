// The front end of redaction: when the user is asked for confirmation and in which words, the
// fill colour, how the area tools hand a dragged rectangle to the document, how an outcome is
// reported, the commands' enabling conditions, and VELO_REDACT, which runs the same operations
// with confirmations and reports on standard output. The removal itself is the document host's.
//
// Rectangles are in world points: the canvas's layout coordinates of the laid-out pages. Pages
// are counted from 0 except in VELO_REDACT, which counts from 1. User-interface thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/frame/shell_message.h"
#include "host/document_host.h"

namespace veloui {

// How an operation talks to whoever started it; each pending operation keeps its own copy.
struct RedactUi {
  // Asks before a redaction; `answer(true)` goes ahead. Empty: nothing is ever redacted.
  std::function<void(const std::string& message, const std::string& informative, std::function<void(bool)> answer)>
      confirm;
  // Tells the result; `refused` for a refusal. Empty: silent.
  std::function<void(const std::string& title, const std::string& message, bool refused)> report;
};

struct RedactSpec {
  int command = 0;  // 0 mark-area, 1 apply, 2 unmark-all, 3 area-now
  int page = 1;     // from 1
  double x = 0, y = 0, w = 0, h = 0;
};

RedactUi redact_shell_ui(velowinui::WindowId owner);
// "VELO_REDACT confirm: ..." answers yes at once; reports as "VELO_REDACT notice|refused: ...".
RedactUi redact_headless_ui();
bool run_redact_headless(const RedactSpec& spec);

void redact_apply_marks(DocumentHost& host, const RedactUi& ui, std::function<void(bool)> done);
void redact_area_now(DocumentHost& host, const RedactUi& ui, int page, double x, double y, double w, double h,
                     std::function<void(bool)> done);
void redact_selection_now(DocumentHost& host, const RedactUi& ui, std::function<void(bool)> done);
bool redact_mark_selection(DocumentHost& host, const RedactUi& ui);
bool redact_mark_area(DocumentHost& host, const RedactUi& ui, int page, double x, double y, double w, double h);

// The area tool: mode 1 marks, 2 redacts now.
void begin_redact_area(velowinui::WindowId owner, int mode);
void redact_area_dragged(DocumentHost& host, const RedactUi& ui, int page, double x, double y, double w, double h,
                         std::function<void(bool)> done);
// The starter asks the current window's canvas controller to begin an area drag; false when the
// window has none. Each installation replaces the previous one.
void set_redact_area_starter(std::function<bool(bool)> starter);
int redact_area_mode();
// The "page;x;y;w;h" the canvas forwards after a drag (page from 0, numbers in the C locale's
// form): false when it does not read.
bool parse_dragged_area(const std::string& text, int* page, double* x, double* y, double* w, double* h);

int remove_all_redaction_marks(DocumentHost& host);

bool report_redaction(const RedactUi& ui, bool ok, const DocumentHost::RedactSummary& stats, const std::string& error);
std::string redaction_summary(const DocumentHost::RedactSummary& stats);

bool parse_redact_spec(const std::string& text, RedactSpec* out);

// Enabling conditions of the menu commands.
bool has_live_text_selection(DocumentHost& host);
bool page_redactable(DocumentHost& host, int page);
bool has_redaction_marks(DocumentHost& host);

// Text helpers of the scripted path. The number reader is named apart from file exchange's
// prefix reader: this one takes the trimmed text only when strtod (C locale) reads all of it.
std::string trim_ascii(const std::string& text);
std::vector<std::string> split_on(const std::string& text, char separator);
bool parse_redact_number(const std::string& text, double* out);

}  // namespace veloui
