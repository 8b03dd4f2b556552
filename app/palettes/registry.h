// The palette registry and its commands: the 13 palettes with their toggle commands, the other
// floating windows that follow the same owner, and one call for each thing the shell and the
// window layer do to all palettes at once (create, re-own, keep on screen, repaint, re-title,
// follow a DPI change, disable under a modal dialog, reset, reload, show the saved set,
// destroy, describe for the state dump, probe tooltips). Bulk operations visit the registry in
// construction order and skip palettes without a window unless they say otherwise.
//
// Until a palette's own code is there, its accessor makes a bare palette with its key, title,
// content size and resize flags; the layers that build the real ones put their accessors in
// with set_palette_accessor before palettes_p1_create.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/palettes/palette.h"

namespace veloui {

struct PaletteToggleCommand {
  const char* command;
  std::function<Palette*()> palette;  // creates the palette on its first call
};

// The 13 toggle commands in their order (swatches, text, info, pages, separations, bookmarks,
// annotations, signatures, edit, tags, doc_info, ai, feedback).
const std::vector<PaletteToggleCommand>& palette_toggle_commands();
// Replaces the accessor of a toggle command (a palette's own class in place of the bare one);
// false for a command not in the table, or once the table's palettes were made.
bool set_palette_accessor(const std::string& command, std::function<Palette*()> accessor);
// The palette of a toggle command (made on first use); null for a command not in the table.
Palette* palette_for_command(const std::string& command);
// The registered palette of a key; null for none.
Palette* find_palette(const std::string& key);

// Makes the 13 palettes in table order and adds the edit listener.
void palettes_p1_create();
void palettes_create_windows(WindowId owner);

struct FloatingWindowHooks {
  std::function<void(bool enabled)> set_enabled;
  std::function<void()> reposition;
};
// Adds a floating window, or replaces the functions of the one of that name (null: "").
void register_floating_window(const char* name, FloatingWindowHooks hooks);
std::size_t floating_window_count();

void palettes_after_owner_moved();
// Gives every palette another owner (also palettes without a window record it); nothing for 0.
void palettes_set_owner(WindowId owner);
void palettes_enable(bool enable);
void palettes_repaint_visible();
void palettes_invalidate_all();
void palettes_retitle();
void palettes_dpi_changed();
// Every palette hidden with its palettes.ini section gone and its default place pending; then
// the swatches palette alone shown again.
void palettes_reset_all();
// Shows the palettes saved visible (else the swatches palette); how many were shown.
int palettes_show_saved();
// Each palette's reload after a document or model change, in registration order.
void add_palette_reload(std::function<void()> reload);
void reload_palettes();
// Destroys every palette window (saving where each stood); writes the content dump once more.
void palettes_destroy_all();

struct PaletteSnapshot {
  std::string key;
  std::string title;
  bool visible = false;
  bool shown = false;
  bool enabled = false;
  bool tool_window = false;
  bool owner_ok = false;
  std::uint64_t hwnd = 0;   // X11 window id
  std::uint64_t owner = 0;  // the X11 id of the window's actual owner
  velowinui::PixelRect rect;
  std::int32_t tip_tools = 0;
  bool on_screen = false;
  bool in_work_area = false;
  bool shadow = false;
  bool border = true;
};
std::vector<PaletteSnapshot> palettes_snapshot();
// For every visible palette, the first tooltip on an 8-DIP grid from (4, 4) is shown; the number
// of palettes whose tooltip then has a tool.
int palettes_tip_probe();
// The band palettes keep clear of, of the first palette's owner (empty without one).
velowinui::PixelRect palettes_band();
bool enable_window_frame(std::uint64_t native);

// -- VELO_PALETTE_CONTENT_DUMP

// The content dump's text: {"palettes":[{"id","shown","scale","origin":[x,y],"content":{...}}]}.
std::string palettes_content_dump_json();
// After a palette painted: rewrites the dump (atomic replacement) at most every 250 ms.
void palettes_content_dump_after_paint(Palette& painted);
// Writes it now (when the variable names a file).
void palettes_write_content_dump();
// A top-level member written after "palettes" (a JSON text; the last one of a name wins).
void add_content_dump_member(const std::string& name, std::function<std::string()> json);

// -- Accessors of the 13 palettes (bare until their own code is there)

// (The swatches, text, info, annotations and edit palettes' accessors are declared with their
// own classes: swatches_palette.h, text_palette.h, info_palette.h, annotations_palette.h,
// edit_palette.h.)
Palette* pages_palette();
Palette* separations_palette();
Palette* bookmarks_palette();
Palette* signatures_palette();
Palette* tags_palette();
Palette* doc_info_palette();
Palette* ai_console_palette();
Palette* feedback_palette();

}  // namespace veloui
