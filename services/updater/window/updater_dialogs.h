// The updater's questions and progress on the dialog framework: the offer with its release
// notes, the progress sheet of a staging run (its bar and line follow the worker's counters on
// every refresh), and, where nothing else filled them yet, the alerts, the two-button questions
// and the updater's window message.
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
