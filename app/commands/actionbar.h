// The action bar's model, without any toolkit: the five tabs and their entries, the current tab
// and each tab's remembered tool (kept in the settings), the buttons' short labels, the status
// bar's readouts, zoom presets and field parsers, the page buttons, the signature badge and its
// popover, the substituted-fonts popover, and the one table from the interface's symbol names to
// the icon font. The header and the status bar build their controls from it.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/window_state.h"
#include "foundation/json.h"

namespace veloui {

enum ActionBarToolKind : std::int32_t {
  kActionBarTool = 0,
  kActionBarCommand = 1,
  kActionBarSeparator = 2,
  kActionBarPalette = 3,
  kActionBarStamp = 4,
};

struct ActionBarTool {
  std::int32_t kind = kActionBarSeparator;
  const char* id = nullptr;      // tool id (kind 0) or command id; null for a separator
  const char* label = nullptr;   // English
  const char* symbol = nullptr;  // a name of the symbol table
};

// -- Tabs and entries

// (name, symbol) of the five tabs in display order.
const std::vector<std::pair<const char*, const char*>>& actionbar_tabs();
// A tab's name; "Annotate" for any index outside 1-4.
const char* actionbar_tab_name(int tab);
// The tab's first entry and (when `count` is set) their number; null and 0 outside 0-4.
const ActionBarTool* tab_tools(int tab, int* count);
// The first tab holding a tool entry with exactly this id; false (tab untouched) when none.
bool tab_of_tool(const char* tool, int* tab);
// "Highlight Text" -> "Highlight", "Pencil (Draw Ink)" -> "Pencil", "Place Image…" -> "Place
// Image" when stripping the ellipsis; translated.
std::string compact_label(const char* label, bool strip_ellipsis);
inline std::string tool_short_label(const char* label, bool strip_ellipsis) {
  return compact_label(label, strip_ellipsis);
}

// Nothing when the tab is current; else deselects everything, makes the tab current, stores its
// name (velo_actionbar_tab) and restores its tool.
void select_actionbar_tab(ActionBarState& bar, int tab);
// The stored tab when its name matches one exactly (nothing written), then its tool.
void load_actionbar_tab(ActionBarState& bar);
// Selects the current tab's remembered tool when usable, else its first usable tool.
void restore_tab_tool(ActionBarState& bar);
// Stores the tool chosen on a tab (an empty id writes nothing).
void remember_tab_tool(int tab, const std::string& tool);
// The setting's text, or the fallback when absent or longer than 512 bytes.
std::u16string read_setting_string(const std::u16string& name, const std::u16string& fallback);

// -- Status bar

enum ReadoutKind : int { kReadoutTool = 0, kReadoutCanvasSize = 1, kReadoutUndo = 2, kReadoutZoom = 3 };
std::string readout_title(int kind);
int next_readout(int kind);
std::string readout_text(int kind, const std::string& tool, const std::string& canvas_size, int undo_steps,
                         double zoom_percent);
// The width the readout box needs at the scale (device-independent pixels).
double readout_min_width(double scale);

struct PageNavButton {
  const char* symbol;
  const char* tooltip;
  const char* label;
  std::int32_t action;
};
const PageNavButton* page_nav_buttons(int* count);
bool page_nav_enabled(int action, int page, int count);
// The page index the action goes to; -1 when it is not possible.
int page_nav_target(int action, int page, int count);
// " 1 2 " -> 12; at least 1, at most the page count when there are pages.
bool parse_page_number(const std::string& text, int page_count, int* page);

struct ZoomPreset {
  std::int32_t percent = 0;  // 0 a separator, -1 fit on screen
  std::string label;
};
std::vector<ZoomPreset> zoom_presets();
double clamp_zoom_percent(double percent);
// "150 %" -> 150, "1,5" -> 1.5; above 0 only (not clamped).
bool parse_zoom_percent(const std::string& text, double* percent);

// -- Signature badge and popovers

struct SignatureBadge {
  const char* symbol = "signature";
  std::uint32_t colour = 0;  // ARGB; 0 the theme's colour
  std::string text;
};
SignatureBadge signature_badge(const std::string& state, int count);

struct SignatureRow {
  std::string name, page, date, coverage, verdict, certificate;
  std::int32_t status = 0;  // -1 changed or malformed, 1 valid, 0 otherwise
};
struct SignaturePopover {
  std::string title;
  std::string checking;  // set while a fresh report is read: what is shown is the last one
  std::string intro;
  std::vector<SignatureRow> rows;
  std::string save_note, footnote;
};
// `pending`: the report is the last one read, of a state an edit left behind, while the present
// state's is read.
SignaturePopover signature_popover(const std::string& coverage_json, const std::vector<SignatureVerdictRow>& verdicts,
                                   bool checking, bool pending = false);
std::string signature_coverage_text(const velowin::JsonValue& field);

struct SubstitutedFontRow {
  std::string requested, resolved, pages, note;
};
struct FontsPopover {
  std::string title, message;
  std::vector<SubstitutedFontRow> rows;
};
FontsPopover substituted_fonts_popover(const std::string& fonts_json);
std::string substituted_fonts_label(int count);

// A copy of a string member; empty when absent or not a string.
std::string json_member_string(const velowin::JsonValue& object, const char* key);

// -- Symbols

// The icon font's glyph (UTF-8) for a symbol name; empty for null or an unknown name. The text
// lives as long as the process.
const char* symbol_glyph(const char* symbol);
// The command vocabulary's code point behind a symbol name; 0 for none.
std::uint32_t symbol_code_point(const char* symbol);
// Every symbol name of the table, in table order.
std::vector<const char*> symbol_names();

}  // namespace veloui
