/*
 * Connects the updater's callback table to the dialog framework. Two builders turn updater data
 * into dialog specs, and install_updater_dialogs stores functions that show those specs
 * asynchronously and report back through the caller's callback. A progress sheet shares one small
 * state object between its update callback, its completion and the dismiss function, so a close
 * request can arrive before, during or after the sheet's time on screen. Messages posted through
 * the table's post callback come back through the shell hook and end in on_message.
 */
#include "services/updater/window/updater_dialogs.h"

#include <memory>

#include "app/dialogs/async_dialogs.h"
#include "app/frame/frame.h"
#include "app/shell/dispatch.h"
#include "app/shell/upper_hooks.h"
#include "app/shell/window_state.h"
#include "foundation/utf.h"
#include "services/updater/check.h"
#include "services/updater/staging.h"

namespace veloupdate {

namespace {

std::u16string u16(const std::string& text) { return velo::utf8_decode_to_utf16(text); }

// Where the progress sheet stands: the host may queue it behind another dialog, and a dismiss
// must close the sheet, never the dialog that happens to be open.
struct ProgressState {
  bool open = false;     // the host laid it out
  bool closed = false;   // its completion ran
  bool dismiss = false;  // closing was asked before it opened
};
// Slot for the sheet shown last: null before the first one and again once that sheet's completion
// has run. The shared pointer lets the sheet's lambdas keep their state alive after the slot is
// cleared or refilled.
std::shared_ptr<ProgressState>& progress_state() {
  static std::shared_ptr<ProgressState> state;
  return state;
}

bool show_notes_dialog(WindowId, const NotesDialog& dialog, std::function<void(bool)> done) {
  return velowin::dialog_show_spec_async(notes_dialog_spec(dialog),
                                         [done = std::move(done)](velowin::DlgButton button, const velowin::DlgValues&) {
                                           // Anything but the primary button counts as a refusal,
                                           // so `done` receives false for it.
                                           if (done) done(button == velowin::DlgButton::primary);
                                         });
}

bool show_progress_sheet(WindowId, const ProgressSheet& sheet, std::function<void()> closed) {
  auto state = std::make_shared<ProgressState>();
  velowin::DlgSpec spec = progress_sheet_spec(sheet);
  spec.update = [sheet, state](std::vector<velowin::DlgField>& fields, bool*) {
    // The first update is taken as proof that the sheet is on screen. A dismiss requested while it
    // was queued is carried out now, posted to the UI instead of run inside this callback.
    if (!state->open) {
      state->open = true;
      if (state->dismiss) velowin::dialog_post_ui([] { velowin::dialog_dismiss(); });
    }
    update_progress_fields(sheet, fields);
  };
  const bool shown = velowin::dialog_show_spec_async(
      spec, [state, closed = std::move(closed)](velowin::DlgButton, const velowin::DlgValues&) {
        state->closed = true;
        // Compares before clearing: if a newer sheet has taken the slot, the late completion of an
        // older one must not wipe the newer state.
        if (progress_state() == state) progress_state().reset();
        if (closed) closed();
      });
  // Stored after a successful show, so a refused sheet leaves the slot as it was.
  if (shown) progress_state() = state;
  return shown;
}

void dismiss_progress_sheet() {
  const std::shared_ptr<ProgressState> state = progress_state();
  // A state whose completion has run is ignored, since dialog_dismiss names no sheet and could hit
  // another dialog.
  if (!state || state->closed) return;
  if (state->open) velowin::dialog_dismiss();
  else state->dismiss = true;
}

}  // namespace

velowin::DlgSpec notes_dialog_spec(const NotesDialog& dialog) {
  velowin::DlgSpec spec;
  spec.title = u16(dialog.texts.title);
  spec.message = u16(dialog.texts.message);
  spec.informative = u16(dialog.texts.informative);
  spec.ok_label = u16(dialog.texts.ok_label);
  spec.cancel_label = u16(dialog.texts.cancel_label);
  spec.cancel_is_default = dialog.texts.cancel_is_default;
  velowin::DlgField notes;
  notes.kind = velowin::kDlgText;
  notes.id = dialog.field_id;
  notes.label = u16(dialog.field_label);
  notes.text = u16(dialog.notes);
  notes.multiline = true;
  notes.read_only = true;
  notes.lines = dialog.rows;
  spec.fields.push_back(notes);
  return spec;
}

velowin::DlgSpec progress_sheet_spec(const ProgressSheet& sheet) {
  velowin::DlgSpec spec;
  spec.title = u16(sheet.title);
  spec.message = u16(sheet.message);
  spec.ok_label.clear();
  spec.cancel_label = u16(sheet.cancel_label);
  velowin::DlgField bar;
  bar.kind = velowin::kDlgProgress;
  bar.id = sheet.progress_id;
  // Placeholder until the first update copies the worker's maximum into the field.
  bar.max = 0;
  spec.fields.push_back(bar);
  velowin::DlgField line;
  line.kind = velowin::kDlgNote;
  line.id = sheet.line_id;
  spec.fields.push_back(line);
  return spec;
}

void update_progress_fields(const ProgressSheet& sheet, std::vector<velowin::DlgField>& fields) {
  // One snapshot serves both fields, so the bar and the line describe the same moment. Fields are
  // matched by id, which leaves their order in the spec free.
  const ProgressView view = progress_view();
  for (velowin::DlgField& f : fields) {
    if (f.id == sheet.progress_id) {
      f.index = int(view.value);
      f.max = view.maximum;
    } else if (f.id == sheet.line_id) {
      f.label = u16(view.line);
    }
  }
}

void install_updater_dialogs() {
  UpdaterUi& ui = updater_ui();
  ui.show_notes = show_notes_dialog;
  ui.show_progress = show_progress_sheet;
  ui.refresh_progress = [] {
    // Without a progress state there is nothing of the updater's to redraw, and the call is
    // skipped.
    if (progress_state()) velowin::dialog_refresh();
  };
  ui.dismiss_progress = dismiss_progress_sheet;
  // The alerts, questions and the window message may have been filled by the commands already.
  if (!ui.alert)
    ui.alert = [](WindowId window, const std::string& title, const std::string& text) {
      velowin::dialog_alert_async(window, title, text, {});
    };
  if (!ui.confirm)
    ui.confirm = [](WindowId window, const ConfirmRequest& r, std::function<void(bool)> done) {
      velowin::dialog_confirm_async(window, r.title, r.message, r.informative, r.ok_label, r.cancel_label,
                                    r.cancel_is_default, std::move(done));
    };
  if (!ui.post)
    ui.post = [](WindowId window, std::uint64_t wparam, std::int64_t lparam) {
      velowinui::ShellMessage m;
      m.message = kUpdaterMessage;
      m.wparam = wparam;
      m.lparam = lparam;
      m.window = window;
      velowinui::post_message(window, m);
    };
  // Help > Check for Updates…, the same as the commands' binding when they made one.
  add_command_wiring([] {
    bind_menu_command("x_check_for_updates", [] {
      WindowState* s = current_window_state_if_any();
      check_for_updates(s ? s->hwnd : velowinui::kNoWindow, true);
    });
  });
  ShellUpperHooks& up = shell_upper_hooks();
  if (!up.updater_message)
    up.updater_message = [](const velowinui::ShellMessage& m) {
      WindowId window = m.window;
      // A message without a window goes to the current one; when there is none either, on_message
      // still runs, with kNoWindow.
      if (window == velowinui::kNoWindow)
        if (WindowState* s = current_window_state_if_any()) window = s->hwnd;
      on_message(window, m.wparam, m.lparam);
    };
}

}  // namespace veloupdate
