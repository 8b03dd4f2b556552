// The shell's commands: what app/main installs so that the shell's records, tables and
// window-ready steps reach the command handlers, the hook bodies, the find controller and the
// services' window hooks.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/canvas/controller/controller.h"
#include "app/frame/placement.h"
#include "foundation/seams.h"

namespace veloui {

// Once, before the window layer runs: the command wiring, the controller hooks' extension, the
// window-ready and exit steps, the find engine and the service hooks.
void install_commands();

// -- Pieces, for the tests

// The handlers of the command table that the shell leaves to this layer (run by the shell at the
// end of wire_menu_commands).
void wire_command_handlers();
// The controller hooks of the note and link tools, the text box, the selection and edit
// notifications, the note bubbles, area redaction, signing spots and links.
void extend_controller_hooks(PdfCanvasController::Hooks& hooks);
// The palettes' seventeen seams.
void fill_palette_seams();
// The Info palette's box (seam 10): the drag, the stroke, the pressed annotation, else the text
// box, the selected annotation or object, in the coordinates of its page.
PaletteShellSeams::InfoMetrics info_metrics();
// The scripted note of x_add_note (VELO_NOTE_PASTE, else VELO_NOTE_TEXT): true when a variable
// was set (the command is then done).
bool scripted_note();
// A note or link tool gesture that ended at (x, y) with size (w, h), canvas units.
void tool_gesture_ended(const std::string& tool, double x, double y, double w, double h);
// A text box committed by the controller.
void commit_text_box(const TextBoxCommit& commit);
// The alert text of a refusal: the document's text without "pdf: ", else the fallback.
std::string refusal_text(const std::string& error, const char* fallback);
// The note dump's one line (VELO_NOTE_DUMP).
std::string note_dump_line(int page, std::int64_t object, const velowinui::PixelRect& anchor, int bubbles,
                           const velowinui::PixelRect& bubble);
// The find bar's stand-in until the find bar panel exists: results taken through the main-thread
// queue, the typing timer on the window's timer 61900.
void attach_standin_find_bar();
inline constexpr std::uint64_t kFindTypingTimer = 61900;

}  // namespace veloui
