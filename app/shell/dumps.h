// The state dumps: each writer reads its variable, and only when it names a file (and the
// window layer is up, for the dumps of its panels) takes a snapshot and writes one JSON value
// through the one dump writer. A surface that does not exist yet is dumped with the defaults of
// its snapshot record (providers.h).
//
// VELO_MENU_DUMP (an array), VELO_HEADER_DUMP, VELO_STATUS_DUMP, VELO_PAGES_DUMP,
// VELO_FIND_DUMP, VELO_DIALOG_DUMP, VELO_THEME_DUMP, VELO_A11Y_DUMP, VELO_PALETTES_DUMP
// (with VELO_PALETTE_TIP_PROBE) and VELO_WALK_DUMP.
//
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "app/frame/menu_model.h"
#include "app/frame/theme.h"
#include "app/shell/providers.h"

void write_menu_dump();
void write_header_dump();
void write_status_dump();
void write_pages_dump();
void write_find_dump();
void write_dialog_dump();
void write_theme_dump();
void write_a11y_dump();
void write_palettes_dump();
void write_walk_dump();

// The command items of a menu and of its submenus, depth first (the model's own walk; kind
// "item", empty path).
void collect_win32_menu(const velowinui::MenuModel& menu, std::vector<velowinui::MenuDumpEntry>& out);

// Each dump's text from its snapshot.
std::string menu_dump_json(const std::vector<velowinui::MenuDumpEntry>& entries);
std::string header_dump_json(const HeaderSnapshot& s);
std::string status_dump_json(const StatusSnapshot& s);
std::string pages_dump_json(const PagesSnapshot& s);
std::string find_dump_json(const FindSnapshot& s);
std::string theme_dump_json(const velowinui::ThemeSnapshot& s);
std::string a11y_dump_json(const A11ySnapshot& s);
std::string walk_dump_json(const WalkSnapshot& s);
struct PalettesDumpState {
  std::uint64_t owner = 0;
  bool hidden_by_tab = false, minimized = false;
  PaletteFocus focus;
  bool text_editing = false, dark = false;
  ScreenBand band;
  std::vector<PaletteDumpEntry> palettes;
};
std::string palettes_dump_json(const PalettesDumpState& s);
// {"open":false,...,"fields":[]}: no dialog shown, none queued.
std::string empty_dialog_dump_json();

// The status bar's field readings: the zoom text with "%", blanks and apostrophes dropped and ","
// as the decimal point; the page text as a whole number. False when the text is no number.
bool read_zoom_field(const std::string& text, double* out);
bool read_page_field(const std::string& text, int* out);

// The palettes hidden by the Tab key (the palette-hiding state of the pre-filter).
bool palettes_hidden_by_tab();
