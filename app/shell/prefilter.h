// The message pre-filter every message of the user-interface thread passes before it is
// dispatched (the window layer's shell hook filter_message), and two keyboard helpers of the
// main window procedure.
#pragma once

#include <string>

#include <functional>

#include "app/frame/shell_message.h"

// True when the message was consumed (must not be dispatched).
bool pre_translate_message(velowinui::ShellMessage* message);
bool forward_wheel_to_welcome(const velowinui::ShellMessage& message);
void welcome_dismiss_if_shown();
bool welcome_is_shown();
bool welcome_cursor_over_overlay(velowinui::WindowId window);
bool is_text_field_edit_key(const velowinui::ShellMessage& message);
bool text_input_active();
// 1 Shift, 4 Alt, 8 Ctrl, as held now.
int modifier_mask();
// The Tab key of the main window: hides every shown palette, or shows them again.
void toggle_palettes_hidden();
// A palette whose placement was reset no longer comes back with the Tab key's next show.
void forget_tab_hidden_palette(const std::string& key);
// Where the filter reads the keys held (the window layer's key_down); tests put their own.
void set_key_state_source(std::function<bool(int vk)> source);
