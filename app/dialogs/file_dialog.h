// veloui::FileDialogRequest: the one way to ask the user for files and folders. The request is
// UTF-8; the dialog (the toolkit's own, non-native, so that a panel of extra controls can sit
// below the file list) runs modally over the owner window and returns the chosen path or paths,
// with the panel's final values written back.
//
// `created` tells a cancelled dialog (false result, created true) from a missing file dialog
// (false result, created false: no window layer running).
//
// Scripted runs: VELO_DIALOG_SPEC's entries of the form {"file": request} answer these calls in
// order without showing anything (see the dialog host).
//
// Qt-free. User-interface thread only; each call blocks until the dialog closes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/shell_message.h"

namespace veloui {

struct FileDialogFilter {
  std::string label;                    // shown text
  std::vector<std::string> extensions;  // without dot ("pdf"); empty: every file
};

// "*." + each extension joined with spaces, "*.*" without extensions. Inline, so that the file
// layer without a window (the dialog filters' lists) shares it without the dialog library.
inline std::string filter_patterns(const FileDialogFilter& filter) {
  if (filter.extensions.empty()) return "*.*";
  // The toolkit's name filters separate their patterns with spaces: "*.pdf;*.ai" would be one
  // pattern that no file name matches.
  std::string out;
  for (std::size_t i = 0; i < filter.extensions.size(); ++i) {
    if (i) out += ' ';
    out += "*." + filter.extensions[i];
  }
  return out;
}
// label + " (" + patterns + ")".
inline std::string filter_display_text(const FileDialogFilter& filter) {
  return filter.label + " (" + filter_patterns(filter) + ")";
}
// Whether a file name matches the filter (extensions compared in any letter case).
bool filter_matches(const FileDialogFilter& filter, const std::string& file_name);
// The name with ".ext" appended when it has no extension (nothing for an empty extension).
std::string with_default_extension(const std::string& file_name, const std::string& extension);

struct FileDialogPanelCombo {
  bool present = false;
  std::string label;
  std::vector<std::string> items;
  int selected = 0;       // written back
  int enable_combo = -1;  // 0..2: the combo that governs this one; any other value: none
  int enable_item = 0;    // enabled only while that combo shows this item
};

struct FileDialogPanelEdit {
  bool present = false;
  std::string label;
  std::string text;  // written back
  bool enabled = true;  // the initial state
  int enable_combo = -1;
  int enable_item = 0;
};

struct FileDialogPanel {
  std::array<FileDialogPanelCombo, 3> combos;
  std::array<FileDialogPanelEdit, 2> edits;
  bool check_present = false;
  std::string check_label;
  bool checked = false;  // written back
  std::string note;      // a line of text, shown when not empty
};

// Control ids of the panel (the widgets' objectNames are "FileDialogPanel<id>").
inline constexpr int kPanelComboGroup0 = 2000, kPanelCombo0 = 2001;
inline constexpr int kPanelEditGroup0 = 2006, kPanelEdit0 = 2007;
inline constexpr int kPanelCheck = 2010, kPanelNote = 2011;

// The panel's rules, for the dialog and its tests.
// The item a combo starts on: max(0, min(selected, n - 1)).
int panel_initial_item(const FileDialogPanelCombo& combo);
// Whether a governed control is enabled when combo `enable_combo` shows `item`.
bool panel_rule_enables(int enable_combo, int enable_item, int changed_combo, int item);
// Whether a combo with a rule starts enabled (by the governing combo's initial selection).
bool panel_combo_starts_enabled(const FileDialogPanel& panel, int combo);

struct FileDialogRequest {
  velowinui::WindowId owner = velowinui::kNoWindow;  // 0: the current window
  std::string title;
  std::string ok_label;
  std::vector<FileDialogFilter> filters;
  std::string file_name;
  std::string default_extension;
  std::string folder;
  bool multiple = false;  // only pick_open_files looks at it
  FileDialogPanel* panel = nullptr;  // not owned; written back when the user confirms
  // Save mode: why the chosen file may not be written (a sentence), or empty when it may. Asked
  // when the user confirms, before any question about replacing it; a refusal is shown over the
  // dialog, which stays open for another choice.
  std::function<std::string(const std::string& path)> refusal;

  // Kinds of dialog.
  enum Kind : int { kOpen = 0, kOpenFiles = 1, kSave = 2, kFolder = 3 };

  bool pick_open(std::string* path, bool* created) const;
  bool pick_open_files(std::vector<std::string>* paths, bool* created) const;
  // Asks before replacing an existing file.
  bool pick_save(std::string* path, bool* created) const;
  bool pick_folder(std::string* path, bool* created) const;

  // The common run: true when the user confirmed and at least one non-empty path came back.
  bool run(Kind kind, std::vector<std::string>* paths, bool* created) const;
};
using FileDialog = FileDialogRequest;

// Why this user may not write `path` (the sentence a save or an export would refuse with), or
// empty: the refusal a save dialog's request takes.
std::string write_refusal_of(const std::string& path);

// -- The colour-picker hook through which dialogs run the colour picker

using PickColorHook =
    std::function<bool(velowinui::WindowId owner, const std::string& title, std::uint32_t argb, std::uint32_t* out)>;
void set_pick_color_hook(PickColorHook hook);
const PickColorHook& pick_color_hook();
// True when the hook is installed.
bool color_picker_available();
// The translated notice shown on a colour well while no picker is installed (UTF-8).
const char* color_picker_missing_text();

}  // namespace veloui
