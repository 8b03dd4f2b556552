// The document operation dialogs joined to the program: the program entry calls
// install_operations once before the window runs.
//
// It binds the commands of these dialogs in the shell's command tables (through the shell's
// command wiring, so menus, accelerators and VELO_RUN_VERBS reach them): x_layout_crop_pages,
// x_layout_extract_pages, x_layout_insert_pages_from_file, the four x_add_stamp_* commands,
// x_add_note, x_show_notes and x_record_sound, the three page-mark commands, Remove Watermarks,
// Permissions, Recognize Text and the six redaction commands, each with its scripted twin where it has one
// (VELO_CROP_MARGINS, VELO_EXTRACT_PAGES, VELO_INSERT_FILE, VELO_NOTE_PASTE, VELO_NOTE_TEXT,
// VELO_BATCH, VELO_OCR, VELO_REDACT); installs the redaction area tools' starter on the canvas;
// fills the canvas's link-authoring hooks with the link dialog; hands the shell the note
// bubbles' calls; and installs the source password prompt (the dialog host's password window)
// and the bubbles' part in the floating windows' enabling.
#pragma once

#include <string>

namespace veloui {

void install_operations();
// The binding step itself (run by the shell's command wiring).
void bind_operation_commands();
// The rectangle the redaction area tools had dragged, as the canvas hands it on ("page;x;y;w;h",
// page from 0, canvas units): marks or redacts it by the pending area command, the window
// following on a change. Always 0: nothing further for the caller to do.
int run_dragged_area(const std::string& value);

}  // namespace veloui
