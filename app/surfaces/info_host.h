// The information windows' host: the eight hooks the shell and the dialog kit reach Help,
// Keyboard Shortcuts, Credits and Errors through (velowin::HostHooks), one record per window
// (what it shows; the Errors log and the last shortcut document survive its closing), where
// each opens (its saved placement fitted to its monitor, else centred on the main window), the
// placement written when it closes, and VELO_INFO_DUMP.
//
// Qt-free: the windows are the window layer's (app/frame/info_windows.h). User-interface
// thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/frame/info_windows.h"
#include "app/surfaces/info_documents.h"
#include "app/surfaces/shortcuts.h"

namespace velowinui {

struct InfoWin {
  std::vector<velowin::InfoBlock> blocks;        // Help, Credits: the page shown
  std::vector<velowin::ShortcutGroup> groups;    // Keyboard Shortcuts: the document of the last opening
  std::vector<velowin::ShortcutGroup> shown;     // ... and the rows the filter left
  std::string no_match;                          // ... or the line shown in their place
  std::string log_text;                          // Errors: every entry since start or Clear, CR line breaks
};
InfoWin& info_record(InfoWindowKind kind);

// Fills velowin::HostHooks once (later calls do nothing) and the window layer's hooks.
void install_info_host();

// Where a window of width x height DIPs opens at `scale`: the stored rectangle when there is
// one; else that size centred on the main window's rectangle (halves truncated); else the size
// alone (*move false).
PixelRect info_window_geometry(int width, int height, double scale, const std::optional<PixelRect>& stored,
                               const PixelRect& main_window, bool* move);

// Makes the window of `kind` unless it exists; false when there is none afterwards.
bool make_info_window(InfoWindowKind kind, const std::u16string& title, int width, int height, bool resizable,
                      bool tool_window, const char* placement_key);
void show_info_document(InfoWindowKind kind, const std::u16string& title, int width, int height,
                        const std::vector<velowin::InfoBlock>& doc, const char* placement_key);
void show_help_window();
void show_credits_window();
void show_shortcuts();
void refresh_shortcut_rows();
void fill_shortcut_rows(const std::u16string& query);
void close_shortcuts_window();
void err_append(const std::string& entry);
void copy_errors_to_clipboard();
void clear_errors();
void close_all_info_windows();
// The open information windows in the active language: titles, captions, Help and Credits
// pages and the shortcut list (its search kept).
void retranslate_info_windows();
// The placement value of a kind ("velo_help_placement" ...).
const char* info_placement_key(InfoWindowKind kind);

// VELO_INFO_DUMP's text, and its writer (nothing when the variable is unset).
std::string info_dump_json();
void write_info_dump();

}  // namespace velowinui
