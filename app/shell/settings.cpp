// The shell's setting readers, environment reader, converters, view preferences, first-run
// decision and animation timer.
#include "app/shell/settings.h"

#include <cstdlib>
#include <cstring>

#include "app/shell/window_state.h"
#include "foundation/atomic_file.h"
#include "foundation/main_thread_queue.h"
#include "foundation/settings.h"
#include "foundation/utf.h"

// POSIX leaves this array for the program to declare itself; it has to stand outside the unnamed
// namespace to name the C library's object.
extern char** environ;

namespace {

bool g_render_compare = false;

// The longest value the readers take, in UTF-16 units (the buffers of the registry build).
constexpr std::uint64_t kMaxValueUnits = 1023;

}  // namespace

std::u16string utf8_to_utf16(const std::string& text) { return text.empty() ? std::u16string() : velo::utf8_decode_to_utf16(text); }

std::string utf16_to_utf8(const std::u16string& text) { return text.empty() ? std::string() : velo::utf16_to_utf8(text); }

std::string read_registry_utf8(const std::string& name, const std::string& default_value) {
  // A marker no stored text can equal tells a missing value from a stored default.
  static const std::string kMissing("\x01missing\x01", 9);
  const std::string v = settings_read_string(std::string_view(name), kMissing);
  // The limit counts UTF-16 units, not bytes: 1023 three-byte characters take 3069 bytes and still
  // pass, while 1024 ASCII letters give the default instead of a cut text. A stored empty text is
  // not missing and comes back empty.
  if (v == kMissing || velo::utf8_utf16_length(v) > kMaxValueUnits) return default_value;
  return v;
}

std::u16string read_registry(const std::string& name, const std::u16string& default_value) {
  return utf8_to_utf16(read_registry_utf8(name, utf16_to_utf8(default_value)));
}

void write_registry_utf8(const std::string& name, const std::string& value) {
  settings_write_string(std::string_view(name), value);
}

void write_registry(const std::string& name, const std::u16string& value) { write_registry_utf8(name, utf16_to_utf8(value)); }

// The default travels as text, so one comparison serves both cases. A stored "true" or an empty
// text reads as false even when the default is true.
bool read_setting_bool(const char* name, bool default_value) {
  return read_registry_utf8(name, default_value ? "1" : "0") == "1";
}

std::string get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return {};
  const std::string text(v);
  const std::uint64_t units = velo::utf8_utf16_length(text);
  return units >= 1 && units <= kMaxValueUnits ? text : std::string();
}

std::u16string get_env_wide(const char* name) { return utf8_to_utf16(get_env(name)); }

bool environment_has_velo_variable(const char* except) {
  const std::size_t except_len = except ? std::strlen(except) : 0;
  for (char** e = environ; e && *e; ++e) {
    const char* entry = *e;
    if (!entry[0] || entry[0] == '=') continue;
    // Only the entry's letters are raised, so the prefix must already be upper case. Stopping at
    // the terminator keeps a short entry such as "VE" from being read past its end.
    auto upper_prefix = [entry](const char* prefix, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        char c = entry[i];
        if (!c) return false;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != prefix[i]) return false;
      }
      return true;
    };
    if (!upper_prefix("VELO_", 5)) continue;
    // The prefix match proves the entry has at least except_len characters, so this index stays
    // inside it. The "=" test demands the whole name: with VELO_FIRST_RUN left out,
    // VELO_FIRST_RUN_2=1 still counts.
    if (except && upper_prefix(except, except_len) && entry[except_len] == '=') continue;
    return true;
  }
  return false;
}

void set_render_compare_tools(bool on) { g_render_compare = on; }
bool render_compare_tools() { return g_render_compare; }

// Acts on the current window's canvas, so that window's state must exist first. Any page display
// text other than "continuous" or "facing" shows single pages.
void load_view_preferences() {
  veloui::PageCanvas& canvas = current_window_state()->page_canvas;
  canvas.rulers_shown = read_setting_bool("velo_view_rulers", false);
  const std::string display = read_registry_utf8("velo_page_display", "single");
  canvas.set_page_display(display == "continuous" ? veloui::PageCanvas::kContinuous
                          : display == "facing"   ? veloui::PageCanvas::kFacing
                                                  : veloui::PageCanvas::kSingle);
  canvas.set_facing_cover(read_setting_bool("velo_facing_cover", false));
}

// The variable's value is the path of the marker file, and the answer is true whether or not that
// write succeeds. An overlong value reads as empty and is also left out of the scan, so the other
// VELO_ variables decide.
bool first_run_wanted() {
  if (const std::string marker = get_env("VELO_FIRST_RUN"); !marker.empty()) {
    velo::write_file_atomically(marker, "1", nullptr);
    return true;
  }
  return !environment_has_velo_variable("VELO_FIRST_RUN");
}

// Compares the controller's state with the window's own flag and acts only when they differ, so
// repeated calls during an animation do not set the timer again. A window without a controller
// counts as not animating.
void update_animation_timer() {
  WindowState* s = current_window_state();
  if (s->controller && s->controller->is_animating()) {
    if (!s->animating) {
      if (velowinui::shell_is_up()) velowinui::timer_set(2631, 33, true);
      s->animating = true;
    }
  } else if (s->animating) {
    if (velowinui::shell_is_up()) velowinui::timer_kill(2631);
    s->animating = false;
  }
}
