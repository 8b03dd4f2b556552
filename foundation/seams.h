// Process-wide meeting points between separately built layers: the palette-to-shell hooks, the
// edit listeners, the signing walk's hooks, the preference reader and the paint request text.
//
// Every record is a function-local static created on first use and never destroyed. Before the
// shell fills them, calls through them do nothing or give no value. The seams, listeners and
// sign-walk hooks are used on the user-interface thread; the preference reader and the
// edit-palette suppression flag are safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/bookmark_dest.h"

namespace veloui {

// -- Palette-to-shell seams

struct PaletteShellSeams {
  // The Info palette's selection box, page points relative to the page's origin.
  struct InfoMetrics {
    bool valid = false;
    double x = 0, y = 0, w = 0, h = 0;
    bool has_rotation = false;
    double rotation = 0;  // degrees
    bool has_line = false;
    double line_length = 0;
    double line_angle = 0;  // degrees
    double line_width = 0, line_height = 0;
  };

  // Callers test that a hook is set before calling it.
  std::function<int()> current_page;                                                         // 0
  std::function<void(int page, double x, double y, double w, double h)> reveal_page_rect;  // 1
  std::function<void(int page, std::int64_t annotation)> open_note_window;                  // 2
  std::function<bool(const std::string& tool)> set_tool;                                    // 3
  std::function<bool(const std::string& tool)> tool_exists;                                 // 4
  std::function<std::string()> current_tool;                                                // 5
  std::function<bool()> has_selection;                                                      // 6
  std::function<bool(const std::string& command)> run_command;                              // 7
  std::function<bool(const std::string& command)> command_enabled;                          // 8
  std::function<void()> dismiss_welcome;                                                    // 9
  std::function<InfoMetrics()> info_metrics;                                                // 10
  std::function<void(int page)> go_to_page;                                                 // 11
  std::function<BookmarkDest()> current_view_dest;                                          // 12
  std::function<void(const BookmarkDest&)> go_to_dest;                                      // 13
  std::function<void()> request_redraw;                                                     // 14
  std::function<bool(const std::string& command)> command_checked;                          // 15
  // Selects the object under the rectangle's centre; with open_edit_palette false it first calls
  // suppress_edit_palette_once.
  std::function<bool(int page, double x, double y, double w, double h, bool open_edit_palette)>
      select_object_in_rect;  // 16
};

// The process-wide seams, all hooks empty at first.
PaletteShellSeams& ui_state();

// -- Edit listeners

// Appends a listener (an empty one is ignored).
void add_edit_listener(std::function<void()> listener);
// The list, in registration order.
std::vector<std::function<void()>>& edit_listeners();
// Calls every listener in registration order. Listeners added while it runs wait for the next
// run (the list is walked as it stood when the run began).
void run_edit_listeners();

// One-shot flag that keeps the Edit palette closed for the next selection.
void suppress_edit_palette_once();
// The flag's value; clears it.
bool take_edit_palette_suppression();

// -- Signing walk

struct SignWalkHooks {
  std::function<void(bool placed)> on_spot_done;
  std::function<void()> on_spot_cancelled;
};

SignWalkHooks& sign_walk_hooks();
void set_sign_walk_hooks(std::function<void(bool placed)> on_spot_done, std::function<void()> on_spot_cancelled);
// Call the matching hook when it is set; nothing otherwise.
void notify_sign_spot_done(bool placed);
void notify_sign_spot_cancelled();

// -- Paint request

// A recolour or fade of the selection, as the palettes send it to the document host.
struct PaintRequest {
  bool stroke = false;            // stroke when true, fill otherwise
  std::string label;              // label of the change (translated control name)
  std::string space;              // colour space of the new colour; empty: colour unchanged
  std::vector<double> comps;      // components in `space`
  std::string ink;                // spot ink name; empty for none
  std::string alt_space;          // alternate space of the spot colour; empty for none
  std::vector<double> alt_comps;  // components in `alt_space`
  bool has_alpha = false;         // the opacity changes
  double alpha = 1.0;             // new opacity, 0 to 1
};

// The request as compact JSON, members in this order, each only when it applies: "target"
// ("stroke"/"fill", always), "space" and "comps", "ink", "alt" {"space","comps"}, "alpha",
// "label".
std::string paint_request_json(const PaintRequest& request);

}  // namespace veloui

namespace velo {

// -- Preferences

using PreferenceReader = std::function<std::optional<std::string>(const std::string& key)>;

// Replaces the reader (the shell installs one over the settings store). Any thread.
void set_preference_reader(PreferenceReader reader);

// The reader's answer for the key; no value when no reader is installed. The reader runs
// outside the lock, so it may itself read preferences.
std::optional<std::string> read_preference(const std::string& key);

// "1", "true", "YES", "yes" give true; "0", "false", "NO", "no" and "" give false; any other
// text, or no value, gives no value (callers then use their default).
std::optional<bool> read_bool_preference(const std::string& key);

}  // namespace velo
