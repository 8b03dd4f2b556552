// What the updater needs of the window, as callbacks the shell fills once its window and dialog
// host exist. The updater decides and words everything; these only show it. Before the shell
// fills them (and in the apply step, which has no window) alerts go to standard error,
// confirmations answer "not now", and nothing is posted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace veloupdate {

// The shell's id of a main window; 0 for none.
using WindowId = std::int32_t;

// The updater's window message: WM_APP + 9. wparam 0 starts the automatic check, 1 reports a
// finished check (lparam 1 when the user asked for it), 2 staging progress, 3 a finished
// staging run.
inline constexpr std::uint32_t kUpdaterMessage = 0x8009;

// A two-button question.
struct ConfirmRequest {
  std::string title;
  std::string message;
  std::string informative;
  std::string ok_label;
  std::string cancel_label;
  bool cancel_is_default = false;
};

// The offer with release notes: the question's texts above a read-only, multi-line text field.
struct NotesDialog {
  ConfirmRequest texts;
  std::string field_id;     // "release_notes"
  std::string field_label;  // "What’s new:"
  std::string notes;        // lines ended by CR LF
  int rows = 8;
};

// The progress sheet: no primary button, a Cancel button, a progress field and a note field whose
// values the sheet's update callback takes from progress_view().
struct ProgressSheet {
  std::string title;
  std::string message;
  std::string cancel_label;
  std::string progress_id;  // "update_progress"
  std::string line_id;      // "update_progress_line"
};

// The two fields' values now.
struct ProgressView {
  double value = 0;
  double maximum = 0;  // 0: an indeterminate bar
  std::string line;
};

struct UpdaterUi {
  // Posts kUpdaterMessage to the window; from any thread. The window procedure hands it to
  // on_message.
  std::function<void(WindowId, std::uint64_t wparam, std::int64_t lparam)> post;
  // A one-button alert; returns at once.
  std::function<void(WindowId, const std::string& title, const std::string& text)> alert;
  // A two-button question; `done` gets true for the primary button.
  std::function<void(WindowId, const ConfirmRequest&, std::function<void(bool)> done)> confirm;
  // The offer with release notes; false when no dialog host took it (`done` is then dropped).
  std::function<bool(WindowId, const NotesDialog&, std::function<void(bool)> done)> show_notes;
  // The progress sheet; false when no dialog host took it. `closed` runs when the sheet closes,
  // by the user or by dismiss_progress.
  std::function<bool(WindowId, const ProgressSheet&, std::function<void()> closed)> show_progress;
  // Asks the open sheet to run its update callback again.
  std::function<void()> refresh_progress;
  // Closes the open sheet.
  std::function<void()> dismiss_progress;
  // Brings the open sheet's window to the front.
  std::function<void()> raise_progress;
};

// The process-wide callbacks, all empty at first. Set once by the shell's window-ready hook.
UpdaterUi& updater_ui();

// A user-facing message in the interface language (the English text is its key).
std::string ui_text(const char* english);

// Through the callbacks, with the fallbacks above.
void post_updater_message(WindowId window, std::uint64_t wparam, std::int64_t lparam);
void show_alert(WindowId window, const std::string& title, const std::string& text);
void ask_confirm(WindowId window, const ConfirmRequest& request, std::function<void(bool)> done);

}  // namespace veloupdate
