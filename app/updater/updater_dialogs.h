// The updater's offer with its release notes and the progress sheet of a staging run (its bar and
// line follow the worker's counters on every refresh) on the dialog framework. The alerts, the
// two-button questions and the updater's window message are the commands'.
#pragma once

#include "app/dialogs/dialog_model.h"
#include "services/updater/ui.h"

namespace veloupdate {

// Fills the updater's callbacks; the program entry calls it once at start.
void install_updater_dialogs();

// The dialogs as data (the callbacks above show these).
velowin::DlgSpec notes_dialog_spec(const NotesDialog& dialog);
velowin::DlgSpec progress_sheet_spec(const ProgressSheet& sheet);
// The progress sheet's fields set from the worker's counters now.
void update_progress_fields(const ProgressSheet& sheet, std::vector<velowin::DlgField>& fields);

}  // namespace veloupdate
