// The shell's small services: its setting readers and writers (the settings file stands in for
// the per-user registry key), their boolean convention, the environment reader every automation
// variable goes through, the text converters, the main-thread queue, the per-window view
// preferences, the first-run decision, the animation timer and the render-compare switch.
#pragma once

#include <functional>
#include <string>

#include "foundation/main_thread_queue.h"


// The text value of that name; the default when it is missing, not text, or 1024 UTF-16 units
// and longer.
std::u16string read_registry(const std::string& name, const std::u16string& default_value);
std::string read_registry_utf8(const std::string& name, const std::string& default_value);
// Writes a text value; a failure is silent.
void write_registry(const std::string& name, const std::u16string& value);
void write_registry_utf8(const std::string& name, const std::string& value);
// The shell's convention: true exactly for the text "1" (the settings store's own reader takes
// every value but "0" as true; a value is read through one of them, never both).
bool read_setting_bool(const char* name, bool default_value);

// An automation variable: "set" means 1 to 1023 UTF-16 units; missing, empty and longer values
// all read as empty.
std::u16string get_env_wide(const char* name);
std::string get_env(const char* name);
// Whether any environment entry begins with VELO_ in any letter case, the one named `except`
// (upper case, without "=") left out; entries beginning with "=" are skipped.
bool environment_has_velo_variable(const char* except = nullptr);

std::u16string utf8_to_utf16(const std::string& text);
std::string utf16_to_utf8(const std::u16string& text);

// veloui::post_to_main_thread (foundation/main_thread_queue.h) runs a callable on the
// user-interface thread, after the ones posted before it; any thread may call it.

void set_render_compare_tools(bool on);
bool render_compare_tools();

// The view preferences of the current window's canvas: rulers, page display, cover page.
void load_view_preferences();
// Whether the start-up sample may open: VELO_FIRST_RUN (its file gets the byte "1"), else an
// ordinary start without VELO_ variables.
bool first_run_wanted();
// Starts or stops the canvas animation timer (2631, every 33 ms) by the controller's state.
void update_animation_timer();
