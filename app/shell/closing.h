// Closing and quitting: the close request, the end of the session and the one-time teardown.
#pragma once

#include "app/frame/shell_message.h"

// Whether an open window holds a modified document.
bool any_window_modified();
// The session ends: the save asked for by automated runs, then the teardown.
void save_on_session_end();
// The one-time teardown of background work and secondary windows (once per process).
void on_app_exit();
void close_note_bubbles();
// Closes the window's note bubbles (they write their text first): before its document is closed
// or replaced, and before the window closes.
void close_window_note_bubbles(velowinui::WindowId window);
