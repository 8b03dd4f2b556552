// The header's buttons: the shared helpers, the tool row with its stamp menu, the view buttons
// and the organize bar.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/commands/actionbar.h"
#include "app/frame/glyphs.h"
#include "app/frame/shell_hooks.h"
#include "app/operations/stamps_links.h"
#include "app/palettes/organize_grid.h"
#include "app/panels/panel_state.h"
#include "app/panels/panels.h"
#include "app/shell/menus.h"
#include "foundation/translations.h"

namespace velowinui {

namespace {

// button_label cuts at this five-byte sequence: a space, the three UTF-8 bytes of an em dash, a
// space. kNotAvailable opens with the same five bytes.
constexpr const char* kEmDashCut = " \xE2\x80\x94 ";  // " — "
constexpr const char* kNotAvailable = " \xE2\x80\x94 not available for this document";

// Limits a section index to 0..4 before it is used as the key for a remembered tool: -1 gives 0, 7
// gives 4.
int clamp_section(int s) { return s < 0 ? 0 : s > 4 ? 4 : s; }

// The icon glyph of a symbol at a size, in the theme's brush (none: the text's colour).
void set_icon(Element e, const char* symbol, double size, const char* brush) {
  set_prop(e, Prop::icon_size, size);
  // A null brush writes 0.0, which also takes back a brush set by an earlier call on the same
  // element.
  if (brush)
    set_brush(e, Prop::icon_foreground, brush);
  else
    set_prop(e, Prop::icon_foreground, 0.0);
  set_prop(e, Prop::icon_glyph, veloui::symbol_glyph(symbol));
}

// on_accent means the icon sits on the accent fill of a checked toggle and needs the ink made for
// that background. Otherwise the icon itself takes the accent colour.
void accent_icon(Element e, const char* symbol, double size, bool on_accent) {
  set_icon(e, symbol, size, on_accent ? "TextOnAccentFillColorPrimaryBrush" : "AccentTextFillColorPrimaryBrush");
}

void style_tool_toggle(Element e) {
  // A zero from brush_argb counts as "the theme lacks this brush". Fill and ink are set together
  // or not at all, so an accent fill never ends up under an ink that was not chosen for it.
  if (!brush_argb("AccentFillColorDefaultBrush") || !brush_argb("TextOnAccentFillColorPrimaryBrush")) return;
  set_brush(e, Prop::checked_fill, "AccentFillColorDefaultBrush");
  // The hover fill is optional: without the secondary accent brush, hovering keeps the normal
  // checked fill.
  set_brush(e, Prop::checked_fill_hover,
            brush_argb("AccentFillColorSecondaryBrush") ? "AccentFillColorSecondaryBrush" : "AccentFillColorDefaultBrush");
  set_brush(e, Prop::checked_ink, "TextOnAccentFillColorPrimaryBrush");
}

// The refresh runs whether or not a run_command hook is installed, so the header is brought in
// step after each click that gets this far.
void command_click(const std::string& command) {
  guarded_click("Header.Click", [&] {
    const ShellHooks& h = shell_hooks();
    if (h.run_command) h.run_command(command);
    chrome_refresh();
  });
}

void tool_click(const std::string& tool) {
  guarded_click("Header.Click", [&] {
    breadcrumb("Header.ToolClick");
    const ShellHooks& h = shell_hooks();
    if (h.select_tool) h.select_tool(tool);
    // The panels are looked up after the tool is selected, not before, and without them nothing is
    // remembered. The tool is stored per section, under the index clamped to 0..4.
    if (PanelWindow* w = active_panels()) veloui::remember_tab_tool(clamp_section(w->section), tool);
    chrome_refresh();
  });
}

// A missing hook counts as enabled. The buttons then stay usable when the shell installs no
// command_enabled.
bool hook_enabled(const std::string& command) {
  const ShellHooks& h = shell_hooks();
  return h.command_enabled ? h.command_enabled(command) : true;
}

}  // namespace

// Makes the short text of a button from its long label. "Highlight — mark text" is first cut to
// "Highlight", then tool_short_label shortens it further. A null label gives an empty text, and a
// label without the dash sequence goes on whole.
std::string button_label(const char* long_label, bool strip_ellipsis) {
  std::string text = long_label ? long_label : "";
  if (const auto cut = text.find(kEmDashCut); cut != std::string::npos) text.resize(cut);
  return veloui::tool_short_label(text.c_str(), strip_ellipsis);
}

// The name is stored without the "not available" suffix, and only tooltip and help carry it.
// refresh_header relies on this for the view buttons: it reads the name back and passes it in
// again, and the suffix does not pile up.
void set_button_tip(Element e, const std::string& long_label, bool enabled) {
  const std::string name = veloui::tr_string(long_label);
  const std::string tip = enabled ? name : name + veloui::tr(kNotAvailable);
  update_prop(e, Prop::name, name);
  update_prop(e, Prop::tooltip, tip);
  update_prop(e, Prop::help, tip);
}

// The tag is how later passes recognise an element without keeping a list of their own. It reads
// "kind:id", for instance "organize:3". The kind must contain no colon, because the parser splits
// at the first one.
void set_button_tag(Element e, const std::string& kind, const std::string& id) { set_prop(e, Prop::tag, kind + ":" + id); }

// Only the first colon splits, so "command:a:b" gives kind "command" and id "a:b". Without a colon
// the result is false and both outputs stay untouched. Either output may be null.
bool parse_button_tag_text(const std::string& tag, std::string* kind, std::string* id) {
  const auto colon = tag.find(':');
  if (colon == std::string::npos) return false;
  if (kind) *kind = tag.substr(0, colon);
  if (id) *id = tag.substr(colon + 1);
  return true;
}

bool parse_button_tag(Element e, std::string* kind, std::string* id) {
  return e && parse_button_tag_text(string_prop(e, Prop::tag), kind, id);
}

// An entry without an id is disabled. Tools are checked against tool_known, while commands,
// palettes and stamps go through command_enabled. A hook that is not installed leaves the entry
// enabled.
bool tool_entry_enabled(const veloui::ActionBarTool& entry) {
  if (!entry.id || !*entry.id) return false;
  const ShellHooks& h = shell_hooks();
  if (entry.kind == veloui::kActionBarTool) return h.tool_known ? h.tool_known(entry.id) : true;
  return h.command_enabled ? h.command_enabled(entry.id) : true;
}

// Gives an empty string when the command has no menu id or its labels cannot be read. stamp_flyout
// then shows the command id instead. The accelerator is fetched with the title but dropped.
std::string command_title(const std::string& command) {
  const int id = menu_command_id(command);
  if (id == 0) return {};
  std::string title, accel;
  if (!menu_command_labels(id, &title, &accel)) return {};
  return title;
}

// These names become the kind part of the button tags, and refresh_header compares against
// "separator" and "stamp", so a rename must be made in both places. An unknown kind becomes
// "command", which matches its click handler in build_chrome_tools.
const char* entry_kind_name(std::int32_t kind) {
  switch (kind) {
    case veloui::kActionBarTool: return "tool";
    case veloui::kActionBarSeparator: return "separator";
    case veloui::kActionBarPalette: return "palette";
    case veloui::kActionBarStamp: return "stamp";
    default: return "command";
  }
}

Element stamp_flyout() {
  const Element menu = make_element(ElementKind::flyout);
  // The custom stamp stands apart, after a separator.
  for (const veloui::StampTableEntry& stamp : veloui::stamp_table()) {
    // The check for children keeps a separator from opening the menu when a custom stamp comes
    // first.
    if (stamp.custom && !elements().children(menu).empty())
      elements().append(menu, make_element(ElementKind::flyout_separator));
    std::string text = command_title(stamp.command);
    if (text.empty()) text = stamp.command;
    const Element item = make_element(ElementKind::flyout_item);
    set_prop(item, Prop::text, text);
    set_prop(item, Prop::enabled, hook_enabled(stamp.command));
    // The tag holds the item's command, which lets refresh_header update the enabled state without
    // rebuilding the menu.
    set_button_tag(item, "command", stamp.command);
    // The handler captures its own copy of the string, so it does not depend on the table entry
    // after this loop.
    const std::string command = stamp.command;
    elements().on(item, ElementEvent::click, [command](const ElementEventArgs&) {
      command_click(command);
      return true;
    });
    elements().append(menu, item);
  }
  return menu;
}

// Rebuilds the whole row for the current section. This is needed when the section changes or
// organize mode ends; changes of enabled or checked state are applied in place by refresh_header.
void build_chrome_tools() {
  PanelWindow* w = active_panels();
  const Element tools = window_part("Tools");
  if (!w || !tools) return;
  elements().clear(tools);
  set_prop(tools, Prop::dynamic_overflow, true);
  int count = 0;
  const veloui::ActionBarTool* entries = veloui::tab_tools(w->section, &count);
  // The row is already cleared here, so a section without tools shows an empty row and not the
  // buttons of the previous section.
  if (!entries || count <= 0) return;
  const ShellHooks& h = shell_hooks();
  const std::string current = h.current_tool_id ? h.current_tool_id() : std::string();
  for (int i = 0; i < count; ++i) {
    const veloui::ActionBarTool& entry = entries[i];
    const std::string id = entry.id ? entry.id : "";
    const std::string label = entry.label ? entry.label : "";
    if (entry.kind == veloui::kActionBarSeparator) {
      const Element sep = make_element(ElementKind::bar_separator);
      // The tag has a kind but an empty id. refresh_header skips such elements by their kind,
      // while header_snapshot still lists them.
      set_button_tag(sep, "separator", "");
      elements().append(tools, sep);
      continue;
    }
    const bool enabled = tool_entry_enabled(entry);
    if (entry.kind == veloui::kActionBarTool) {
      const Element b = make_element(ElementKind::bar_toggle);
      const bool is_current = id == current;
      set_prop(b, Prop::label, button_label(entry.label, false));
      // The starting colour is set directly, and the two handlers below keep it in step with later
      // checks and unchecks.
      accent_icon(b, entry.symbol, 16, is_current);
      // Only the pointer is captured, so the symbol string of the tool table must live as long as
      // the button.
      const char* symbol = entry.symbol;
      // The glyph is light on the accent fill of the checked button, accent-coloured otherwise.
      elements().on(b, ElementEvent::checked, [symbol](const ElementEventArgs& a) {
        accent_icon(a.source, symbol, 16, true);
        return true;
      });
      elements().on(b, ElementEvent::unchecked, [symbol](const ElementEventArgs& a) {
        accent_icon(a.source, symbol, 16, false);
        return true;
      });
      set_button_tip(b, label, enabled);
      set_prop(b, Prop::enabled, enabled);
      set_prop(b, Prop::checked, is_current);
      // A mouse click does not take the keyboard focus, yet the button can still be reached with
      // Tab. The tab indexes order the header: sections 20, tools 30, view buttons 40.
      set_prop(b, Prop::focus_on_click, false);
      set_prop(b, Prop::tab_stop, true);
      set_prop(b, Prop::tab_index, 30);
      style_tool_toggle(b);
      set_button_tag(b, "tool", id);
      elements().on(b, ElementEvent::click, [id](const ElementEventArgs&) {
        tool_click(id);
        return true;
      });
      elements().append(tools, b);
      continue;
    }
    const Element b = make_element(ElementKind::bar_button);
    // Only plain commands ask for the ellipsis to be stripped. Palette and stamp buttons pass
    // false.
    set_prop(b, Prop::label, button_label(entry.label, entry.kind == veloui::kActionBarCommand));
    accent_icon(b, entry.symbol, 16, false);
    set_button_tip(b, label, enabled);
    set_prop(b, Prop::focus_on_click, false);
    set_prop(b, Prop::tab_stop, true);
    set_prop(b, Prop::tab_index, 30);
    set_prop(b, Prop::enabled, enabled);
    set_button_tag(b, entry_kind_name(entry.kind), id);
    // A stamp button gets no click handler of its own. It opens the menu, and the menu's items run
    // the commands.
    if (entry.kind == veloui::kActionBarStamp) {
      elements().set_flyout(b, stamp_flyout());
    } else {
      elements().on(b, ElementEvent::click, [id](const ElementEventArgs&) {
        command_click(id);
        return true;
      });
    }
    elements().append(tools, b);
  }
}

// -- View buttons

namespace {

// One fixed header button: the window part it fills, its icon, the visible caption, the longer
// text for name and tooltip, and the command that a click runs.
struct ViewButton {
  const char* part;
  const char* symbol;
  const char* caption;
  const char* tooltip;
  const char* command;
};
constexpr ViewButton kViewButtons[3] = {
    {"BtnPages", "sidebar.right", "Pages", "Show or Hide the Pages Sidebar", "x_view_pages_sidebar"},
    {"BtnOrganize", "square.grid.2x2", "Organize", "Organize Pages", "x_layout_organize_pages"},
    {"BtnFind", "magnifyingglass", "Find", "Find\xE2\x80\xA6", "x_find_text"},
};

}  // namespace

// Unlike the tool row, these elements already exist as window parts and are only filled in here. A
// window that lacks one of the parts just skips that button.
void build_view_buttons() {
  if (!active_panels()) return;
  for (const ViewButton& v : kViewButtons) {
    const Element b = window_part(v.part);
    if (!b) continue;
    set_icon(b, v.symbol, 15, nullptr);
    set_prop(b, Prop::font_size, 12);
    set_prop(b, Prop::label, veloui::tr(v.caption));
    set_prop(b, Prop::focus_on_click, false);
    set_prop(b, Prop::tab_stop, true);
    set_prop(b, Prop::tab_index, 40);
    const bool enabled = hook_enabled(v.command);
    set_button_tip(b, veloui::tr(v.tooltip), enabled);
    set_prop(b, Prop::enabled, enabled);
    // refresh_header takes the command from this tag to ask whether the button is enabled.
    set_button_tag(b, "command", v.command);
    const std::string command = v.command;
    elements().on(b, ElementEvent::click, [command](const ElementEventArgs&) {
      guarded_click("Header.Click", [&] {
        breadcrumb("Header.ViewButtonClick");
        const ShellHooks& h = shell_hooks();
        if (h.run_command) h.run_command(command);
        chrome_refresh();
      });
      return true;
    });
  }
}

// Returns the parts that exist, in table order, so the result can be shorter than the table.
std::vector<Element> view_button_elements() {
  std::vector<Element> out;
  for (const ViewButton& v : kViewButtons)
    if (Element b = window_part(v.part)) out.push_back(b);
  return out;
}

// -- Organize bar

void build_organize_bar() {
  const Element bar = window_part("OrganizeCmds");
  if (!active_panels() || !bar) return;
  // Cleared first, because refresh_header calls this again each time organize mode starts.
  elements().clear(bar);
  set_prop(bar, Prop::dynamic_overflow, true);
  const ShellHooks& h = shell_hooks();
  const Element subtitle = make_element(ElementKind::text);
  set_prop(subtitle, Prop::margin_left, 12);
  set_prop(subtitle, Prop::margin_right, 12);
  set_prop(subtitle, Prop::text, h.organize_selection_text ? h.organize_selection_text() : std::string());
  set_button_tag(subtitle, "subtitle", "");
  // The subtitle is the bar's content and not one of its children. Code that walks the children
  // has to fetch it separately, as refresh_header and header_snapshot do.
  elements().set_content(bar, subtitle);
  const auto& commands = veloui::organize_commands();
  for (int i = 0; i < int(commands.size()); ++i) {
    // The position in this list identifies the command: it goes into the tag and into both
    // organize hooks. Reordering the list therefore changes which command a number means to the
    // shell.
    const veloui::OrganizeCommand& c = commands[std::size_t(i)];
    if (c.separator_before) {
      const Element sep = make_element(ElementKind::bar_separator);
      set_button_tag(sep, "separator", "");
      elements().append(bar, sep);
    }
    // The long label is preferred, then the button text, then an empty string, so null fields are
    // covered.
    const std::string tip = c.label && *c.label ? c.label : c.button_text ? c.button_text : "";
    // A given button text is translated and used as it is. Only without one is the label derived
    // from the tip, with the ellipsis stripped.
    const std::string label = c.button_text ? std::string(veloui::tr(c.button_text)) : button_label(tip.c_str(), true);
    const bool enabled = h.organize_command_enabled ? h.organize_command_enabled(i) : true;
    const Element b = make_element(ElementKind::bar_button);
    set_prop(b, Prop::label, label);
    set_icon(b, c.icon ? c.icon : "checkmark", 16, "AccentTextFillColorPrimaryBrush");
    // The organize buttons never carry the "not available" suffix.
    set_button_tip(b, tip, true);
    set_prop(b, Prop::enabled, enabled);
    set_prop(b, Prop::focus_on_click, false);
    // Left out of the Tab order, unlike the tool and view buttons.
    set_prop(b, Prop::tab_stop, false);
    set_button_tag(b, "organize", std::to_string(i));
    elements().on(b, ElementEvent::click, [i](const ElementEventArgs&) {
      guarded_click("Header.Click", [&] {
        const ShellHooks& hooks = shell_hooks();
        if (hooks.run_organize_command) hooks.run_organize_command(i);
        chrome_refresh();
      });
      return true;
    });
    elements().append(bar, b);
  }
}

}  // namespace velowinui
