/*
 * Shows the updater's release notes and its progress sheet through the asynchronous dialog host.
 * The spec builders turn updater data into fields; the show functions hand those specs to the host
 * and pass the outcome back through a completion. One shared state record follows the current
 * progress sheet from request to completion, and the refresh, dismiss and raise callbacks consult
 * it before touching the host. The installer puts these functions into the updater's UI table, so
 * nothing here runs until it has been called.
 */
#include "app/updater/updater_dialogs.h"

#include <memory>

#include "foundation/utf.h"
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
// Empty while no sheet is registered. The callbacks of a sheet hold their own reference, so its
// record outlives a reset here.
std::shared_ptr<ProgressState>& progress_state() {
  static std::shared_ptr<ProgressState> state;
  return state;
}

bool show_notes_dialog(WindowId, const NotesDialog& dialog, std::function<void(bool)> done) {
  return velowin::dialog_show_spec_async(notes_dialog_spec(dialog),
                                         [done = std::move(done)](velowin::DlgButton button, const velowin::DlgValues&) {
                                           // Only the primary button counts as acceptance; every
                                           // other way the completion reports gives false.
                                           if (done) done(button == velowin::DlgButton::primary);
                                         });
}

bool show_progress_sheet(WindowId, const ProgressSheet& sheet, std::function<void()> closed) {
  auto state = std::make_shared<ProgressState>();
  velowin::DlgSpec spec = progress_sheet_spec(sheet);
  // The sheet is captured by copy because updates run after this function has returned. The first
  // update doubles as the signal that the host has laid the sheet out.
  spec.update = [sheet, state](std::vector<velowin::DlgField>& fields, bool*) {
    if (!state->open) {
      state->open = true;
      // Carries out a dismiss recorded while the sheet was queued; it is posted, not run in the
      // middle of the field update.
      if (state->dismiss) velowin::dialog_post_ui([] { velowin::dialog_dismiss(); });
    }
    update_progress_fields(sheet, fields);
  };
  const bool shown = velowin::dialog_show_spec_async(
      spec, [state, closed = std::move(closed)](velowin::DlgButton, const velowin::DlgValues&) {
        state->closed = true;
        // Compared first, so a late completion cannot clear the record of a newer sheet.
        if (progress_state() == state) progress_state().reset();
        if (closed) closed();
      });
  if (shown) progress_state() = state;
  return shown;
}

// With the sheet still queued, open is false and only the wish is stored; the first update then
// acts on it.
void dismiss_progress_sheet() {
  const std::shared_ptr<ProgressState> state = progress_state();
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
  // No OK label: cancel is the only button given a text.
  spec.ok_label.clear();
  spec.cancel_label = u16(sheet.cancel_label);
  velowin::DlgField bar;
  bar.kind = velowin::kDlgProgress;
  bar.id = sheet.progress_id;
  bar.max = 0;
  spec.fields.push_back(bar);
  velowin::DlgField line;
  line.kind = velowin::kDlgNote;
  line.id = sheet.line_id;
  spec.fields.push_back(line);
  return spec;
}

void update_progress_fields(const ProgressSheet& sheet, std::vector<velowin::DlgField>& fields) {
  // One snapshot feeds both fields, so bar and line describe the same moment.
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
    if (progress_state()) velowin::dialog_refresh();
  };
  ui.dismiss_progress = dismiss_progress_sheet;
  ui.raise_progress = [] {
    const std::shared_ptr<ProgressState> state = progress_state();
    // Without the open test, a queued sheet would bring forward whichever dialog is in front of
    // it.
    if (state && state->open && !state->closed) velowin::dialog_bring_forward();
  };
}

}  // namespace veloupdate
