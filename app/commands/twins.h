// The one place where the commands meet the operations of surfaces that join later: the page and
// document dialogs with their scripted twins (crop, extract, insert, batch marks, text
// recognition, redaction, stamps, sound, note bubbles), signing, file exchange (exports, print,
// page setup, share), the settings sheet and the feedback sheet. Each entry is filled by the
// layer that owns the operation (at start, before the window is ready); until then the command
// is bound and answers as its operation being absent: the interactive flow does nothing, the
// scripted form beeps.
//
// User-interface thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "app/frame/frame.h"

namespace veloui {

struct CommandTwin {
  // The scripted form, given the variable's value: 1 done (the window follows the document), 0
  // done without a change, -1 refused (the command beeps). Empty when the interactive entry reads
  // the variable itself.
  std::function<int(const std::string& value)> scripted;
  // The dialog flow on the window and page; `done` with whether the document changed.
  std::function<void(velowinui::WindowId window, int page, std::function<void(bool changed)> done)> interactive;
};

// By command name ("x_layout_crop_pages", "x_export_png", ...). Two entries are not commands'
// alone: "x_sign_document_create_id" (VELO_SIGN_CREATE_ID of x_sign_document) and
// "redact_dragged_area" (the area the redaction tools dragged, "page;x;y;w;h" in canvas units);
// the scripted entry of "x_send_feedback" opens the feedback sheet with its value as the text.
std::map<std::string, CommandTwin>& command_twins();

// Fills an entry (a later call for the same name replaces it).
void set_command_twin(const std::string& name, CommandTwin twin);

// What a command does with its twin: the scripted form when `variable` is set (1 syncs, -1 and a
// missing twin beep), else the interactive flow (sync when it reports a change; nothing without
// a twin). An empty variable name: interactive only.
void run_twin_command(const std::string& name, const char* variable);

// Note bubbles (the note windows of the document dialogs): empty until they exist.
struct NoteBubbleCalls {
  std::function<void(int page, double x, double y)> open_new;
  std::function<bool()> paste_into_last;
  std::function<void()> destroy_all;
  std::function<bool(int page)> show_page;
  std::function<bool(int page, std::int64_t object, const velowinui::PixelRect* anchor, int flag)> open_note;
  std::function<int()> count;
  std::function<velowinui::PixelRect()> last_rect;
  std::function<void(bool)> enable_all;
};
NoteBubbleCalls& note_bubble_calls();

}  // namespace veloui
