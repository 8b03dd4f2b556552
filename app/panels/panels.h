// The window's header and status bar.
//
// The header: the five sections (one per action-bar tab), the tool row of the current section
// (toggles for tools, buttons for commands and palettes, the stamp menu), the three view buttons
// (Pages, Organize, Find), the organize bar that replaces sections and tool row while the pages
// are organized, the fold pass that moves sections and view buttons out of the title row as the
// window narrows, the refresh that keeps every state in step with the shell, and the snapshot
// behind VELO_HEADER_DUMP.
//
// The status bar: the zoom field with its preset menu, the readout (tool, canvas size, undo depth
// or zoom), page navigation with the page field and "of N", the page size, and the substituted-
// fonts and signature badges with their popovers; its refresh on every frame and its snapshot
// behind VELO_STATUS_DUMP.
//
// Controls are elements of the window layer (app/frame/elements.h); the shell is reached through
// velowinui::shell_hooks() and the status bar's StatusBarHost. Every function acts on the current
// window. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/commands/actionbar.h"
#include "app/frame/elements.h"
#include "app/shell/providers.h"

namespace velowinui {

// -- Joining the program

// Registers the header and the status bar with the window layer's panel wiring and refreshers,
// and fills the shell's providers (header and status snapshots, the header refresh, the text
// focus question). Called once by the program entry.
void install_panels();
// The start's own: the pages pane asks for no thumbnail until the first frame is on screen and
// the steps after it run, then for those of the rows in view. Before the first window is made.
void hold_page_thumbnails_until_first_frame();
// Whether a text box of the header or the status bar (or one a later panel registers) has the
// keyboard focus: the shell then takes no key as a menu accelerator.
bool panel_text_focused();
void add_panel_text_focus_source(std::function<bool()> source);

// -- Shared button helpers

// The long label cut before its first " — ", then shortened and translated by the action bar's
// rule ("Pencil (Draw Ink)" -> "Pencil"; with strip_ellipsis "Export PDF…" -> "Export PDF").
std::string button_label(const char* long_label, bool strip_ellipsis);
// Name = the long label translated; tip = name, followed by " — not available for this document"
// (translated) when disabled. Sets the accessible name, the tooltip and the help text, in that
// order.
void set_button_tip(Element e, const std::string& long_label, bool enabled);
void set_button_tag(Element e, const std::string& kind, const std::string& id);
// Whether the element's tag holds a ":"; splits it into kind (before the first ":") and id.
bool parse_button_tag(Element e, std::string* kind, std::string* id);
bool parse_button_tag_text(const std::string& tag, std::string* kind, std::string* id);
// An entry's button is enabled: false for an empty id; else hook 19 for a tool, hook 18 for the
// other kinds; true when the hook is unset.
bool tool_entry_enabled(const veloui::ActionBarTool& entry);
// The menu registry's title of a command; empty when it has none.
std::string command_title(const std::string& command);
// The section's kind name of an entry: "tool", "command", "separator", "palette", "stamp".
const char* entry_kind_name(std::int32_t kind);

// -- Sections, tool row, view buttons, organize bar

void build_view_buttons();
void build_sections();
void build_chrome_tools();
void build_organize_bar();
// The stamp menu of the Fill & Sign row, made anew for each build of the row.
Element stamp_flyout();
// The width of the mark under a section item w DIPs wide.
double section_indicator_width(double item_width);

// -- Layout, refresh, snapshot

struct HeaderFold {
  std::int32_t level = 0;  // 0 all in the title row, 1 view buttons in the tools row, 2 sections too
  bool title = false;
  bool compact_sections = false;  // the sections but the chosen one show their icons only
};
// The fold for a title row W wide with the menu bar M wide, the cached widths of the sections
// (plus 14) and of the view buttons (plus 16), the caption inset in screen pixels and the scale.
// With the sections' width in icons but the chosen one (0: not known), a row too narrow for the
// labelled sections keeps everything in it with those before folding.
HeaderFold header_fold_for(double title_row_width, double menu_width, double sections_width, double views_width,
                           double caption_inset_px, double scale, bool organize, double compact_sections_width = 0);
// The sections' width, plus 14, in icons but the chosen one, from each section's labelled width;
// 0 while one is not known.
double compact_sections_width_for(const std::vector<double>& labelled_widths, int chosen);
void wire_header_layout();
void layout_header();
void refresh_header();
HeaderSnapshot header_snapshot();

// -- Status bar

void build_status_bar();
void refresh_status_bar();
StatusSnapshot status_bar_snapshot();
// "67%" for 66.5: rounded to the nearest whole number, halves away from zero.
std::string zoom_text(double percent);
bool status_field_has_focus();
void commit_page_field();
void commit_zoom_field();
double readout_width();
// What the status row gives up when it is too narrow for all of it, in this order: the page
// buttons' labels (their icons stay, the names go to the tooltips), then the page size, then the
// readout box. A readout is hidden whole, never cut.
struct StatusFold {
  std::int32_t level = 0;  // 0 all shown, 1 page buttons as icons, 2 no page size, 3 no readout
};
struct StatusWidths {
  double row = 0;         // the row's natural width as it is now, in DIPs
  double nav_labels = 0;  // what the page buttons' labels add to their icons (0 with no pages)
  double page_size = 0;   // the page size group with its separator (0 when it has no text)
  double readout = 0;     // the readout box
  std::int32_t level = 0; // the fold the row is in now: what it has already given up
};
// The fold for a row `available` DIPs wide. Counted from what the row wants with all of it shown,
// so the same width gives the same fold whichever fold the row is in.
StatusFold status_fold_for(double available, const StatusWidths& widths);
void layout_status_bar();
Element zoom_preset_flyout();
void check_current_zoom_preset(Element menu);
std::vector<std::string> font_popover_lines(veloui::FontsPopover* model = nullptr);
std::vector<std::string> signature_popover_lines(veloui::SignaturePopover* model = nullptr);
void fill_font_popover();
void fill_signature_popover();

// -- Tests: the window the panels act on when the window layer has none current.
void set_panel_test_window(WindowId window);

}  // namespace velowinui
