// The dialog host's entry points (its Qt side lives in host/): installation, shutdown, the
// password window, the dump writer and the scripted twins.
//
// The host shows each DlgSpec as a window-modal dialog over its main window, one at a time; a
// request made while a dialog is open, queued or just closing waits in a first-in-first-out
// queue and opens on a later turn of the event loop. Completions run on the user-interface
// thread and may request further dialogs.
//
// Test twins (scripted runs, read once when the host installs):
//   VELO_DIALOG_SPEC=FILE.json  a JSON array; after the first layout each entry is shown in
//     order: a spec ({"title","message","informative","ok","cancel","other","cancel_default",
//     "warning","tick_ms","require","fields":[{DlgField member names, "kind" by name}]}), or
//     {"file": request} which answers the next file dialog instead of showing one (kind
//     open|open_files|save|folder, FileDialogRequest members, "panel" with FileDialogPanel's,
//     and the answer: "paths", "cancel", "panel_out").
//   VELO_DIALOG_RESULT=FILE     rewritten atomically after each completion:
//     {"results":[{"button":N,"fields":[dump entries]} | {"ok","created","paths","panel"}],
//      "events":[{"change":id}|{"pointer":id,...}|{"drop":[...]}|{"tick":n}]}
//
// Qt-free header. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/frame/shell_message.h"

namespace velowinui {

// Installs the dialog host's hooks once (later calls do nothing new) and registers it with the
// window layer; posts the replay of held alerts when some wait. Called by the program at start
// (before the first window) and harmless to call again.
void install_dialog_host();
// True once installed.
bool dialog_host_is_installed();
// Drops the queued dialogs and closes the open one without calling any completion (the last
// window is going).
void abandon_dialogs();
inline void dialog_host_shutdown() { abandon_dialogs(); }
// Dialogs waiting behind the shown one.
int queued_dialog_count();
// The language changed from `from` to the active one: the dialogs waiting in the queue take the
// new language's texts (the shown one is the caller's to retitle).
void retranslate_queued_dialogs(const std::string& from);
// Whether a dialog is showing.
bool dialog_is_open();

// Runs the scripted dialog twin (VELO_DIALOG_SPEC) when it is set: call once after the first
// layout. True when it started anything.
bool run_dialog_spec_twin();

}  // namespace velowinui

namespace velowin {

// The password window: "Enter the password for “NAME”." over the message, a masked box, Cancel
// and Open. Modal over the owner (0: the current window) with its own event loop; true when the
// user chose Open, the text in *password (which may be null). False at once without a window
// layer or an owner. The typed text is wiped from the box after reading.
bool ask_password_window(velowinui::WindowId owner, const std::string& file_name, const std::string& message,
                         std::string* password);

}  // namespace velowin
