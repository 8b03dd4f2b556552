// The header's sections, its fold pass, its refresh and its snapshot.
#include <algorithm>
#include <cstdlib>

#include "app/commands/actionbar.h"
#include "app/frame/shell_hooks.h"
#include "app/panels/panel_state.h"
#include "app/panels/panels.h"
#include "app/shell/dumps.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"

namespace velowinui {

// Defined in header_buttons.cpp and declared here by hand, so a change to its signature must be
// made in both places.
std::vector<Element> view_button_elements();

namespace {

// Limits the shell's tab number to the sections 0..4: -1 gives 0 and 9 gives 4.
int clamp_tab(int s) { return s < 1 ? 0 : s > 4 ? 4 : s; }

void on_section_changed(WindowId owner, Element selector) {
  // Bound to the window that built it, whichever window is current.
  PanelWindow* w = panels_of(owner);
  // The selector's handler keeps only a window id, so the panels may be gone by the time it runs.
  if (!w) return;
  // Makes the owner the current window for the rest of the call, since the helpers below look up
  // their parts through the active window.
  WindowScope scope(owner);
  breadcrumb("Header.SectionChanged");
  const int index = elements().selected_index(selector);
  // With no selection or an index past the last item, the previous section stays. The section is
  // stored before the calls below because build_chrome_tools and layout_header both read it.
  if (index >= 0 && index < int(elements().children(selector).size())) w->section = index;
  build_chrome_tools();
  const ShellHooks& h = shell_hooks();
  if (h.select_actionbar_tab_hook) h.select_actionbar_tab_hook(w->section);
  // A new choice can change the layout: with compact sections only the chosen one shows its label,
  // so the label has to move to the new section.
  layout_header();
  chrome_refresh();
}

void on_section_item_resized(Element item) {
  set_prop(item, Prop::indicator_width, section_indicator_width(elements().actual_width(item)));
}

// Moves an element from one slot to another, only when the source holds it.
void move_between(Element from, Element to) {
  if (!from || !to) return;
  // An empty source means the element was moved earlier. This makes repeated calls harmless, and
  // layout_header can request moves without checking where things are.
  const Element child = elements().slot_child(from);
  if (!child) return;
  // Detached from the old slot first, so that two slots do not hold the same element at once.
  elements().set_slot_child(from, kNoElement);
  elements().set_slot_child(to, child);
}

// Reads back what the element shows now instead of asking the hooks again, so the dump reflects
// the header as it stands. Kind and id come from the caller's parsed tag.
HeaderToolItem button_snapshot(Element e, const std::string& kind, const std::string& id) {
  HeaderToolItem t;
  t.id = id;
  t.kind = kind;
  const ElementKind k = elements().kind(e);
  if (k == ElementKind::bar_button || k == ElementKind::bar_toggle || k == ElementKind::button)
    t.label = string_prop(e, Prop::label);
  // The dump's "help" is the help text: a disabled button's carries the "not available" suffix.
  t.help = string_prop(e, Prop::help);
  t.tooltip = string_prop(e, Prop::tooltip);
  // Texts and separators have no meaningful enabled state and are reported as enabled.
  const bool control = k != ElementKind::text && k != ElementKind::bar_separator;
  t.enabled = control ? flag_prop(e, Prop::enabled) : true;
  t.checked = k == ElementKind::bar_toggle && flag_prop(e, Prop::checked);
  return t;
}

}  // namespace

// The indicator is 24 narrower than its item but at least 16 wide: an item of 100 gets 76, one of
// 30 gets 16.
double section_indicator_width(double item_width) { return std::max(item_width - 24, 16.0); }

void build_sections() {
  PanelWindow* w = active_panels();
  const Element selector = window_part("Sections");
  if (!w || !selector) return;
  const ShellHooks& h = shell_hooks();
  // The shell's tab wins over the stored section, so a rebuilt selector opens on the tab that the
  // shell has current.
  if (h.current_actionbar_tab) w->section = clamp_tab(h.current_actionbar_tab());
  // The old handler is removed before the items change. Otherwise clearing and reselecting could
  // run on_section_changed in the middle of the build.
  elements().on(selector, ElementEvent::selection_changed, nullptr);
  elements().clear(selector);
  w->sections_compact = false;
  // These widths were measured on the old items. While they are empty, compact_sections_width_for
  // gives 0 and the compact form is not chosen.
  w->section_widths.clear();
  const bool accent = brush_argb("AccentTextFillColorPrimaryBrush") != 0;
  for (const auto& [name, symbol] : veloui::actionbar_tabs()) {
    const Element item = make_element(ElementKind::selector_item);
    set_prop(item, Prop::text, veloui::tr(name));
    set_prop(item, Prop::icon_size, 15);
    if (accent) set_brush(item, Prop::icon_foreground, "AccentTextFillColorPrimaryBrush");
    set_prop(item, Prop::icon_glyph, veloui::symbol_glyph(symbol));
    set_prop(item, Prop::name, veloui::tr(name));
    set_prop(item, Prop::focus_on_click, false);
    set_prop(item, Prop::tab_stop, true);
    set_prop(item, Prop::tab_index, 20);
    elements().on(item, ElementEvent::resized, [](const ElementEventArgs& a) {
      on_section_item_resized(a.source);
      return true;
    });
    elements().append(selector, item);
  }
  elements().select_index(selector, w->section);
  // Only now: building raises no section change.
  const WindowId owner = w->id;
  elements().on(selector, ElementEvent::selection_changed, [owner](const ElementEventArgs& a) {
    on_section_changed(owner, a.source);
    return true;
  });
}

// Picks the widest arrangement that fits. Level 0 keeps sections and view buttons in the title
// row, level 1 moves the view buttons to the tool row, level 2 moves the sections there too.
// Example with menu 200, sections 400, compact sections 230, views 240 and no inset: W 1200 gives
// level 0 with title, 900 level 0 without it, 800 compact sections, 700 level 1, 600 level 2.
HeaderFold header_fold_for(double W, double M, double sections_width, double views_width, double caption_inset_px,
                           double scale, bool organize, double compact_sections_width) {
  HeaderFold f;
  // The caption inset arrives in pixels and is converted to DIPs: 207 px at scale 1.5 takes 138.
  // The floor of 0.5 keeps a zero scale from dividing by zero.
  const double available = W - 12 - caption_inset_px / std::max(scale, 0.5);
  // In organize mode the sections are hidden, so they take no room in the sum.
  const double base = M + 24 + 8 + (organize ? 0 : sections_width);
  const double full = base + views_width;
  // Longer section names (German, say) would push the view buttons and the file name out of the
  // title row at the first width: the sections give up their labels but the chosen one's first.
  const double compact_full = M + 24 + 8 + compact_sections_width + views_width;
  // The 8 is slack on top of the exact width. The title needs another 120 free: with full at 872,
  // 888 available keeps level 0 but hides the title.
  if (available >= full + 8) {
    f.level = 0;
    f.title = available - full >= 120;
  } else if (!organize && compact_sections_width > 0 && available >= compact_full + 8) {
    f.level = 0;
    f.compact_sections = true;
    f.title = available - compact_full >= 120;
  } else if (available >= base + 8) {
    f.level = 1;
  } else {
    f.level = 2;
  }
  return f;
}

// Width of the selector when only the chosen section keeps its label. Labelled widths 90, 80, 100,
// 70, 85 with index 2 chosen give 14 + 100 + 4 * 40 = 274.
double compact_sections_width_for(const std::vector<double>& labelled_widths, int chosen) {
  // An icon-only section: the 15-DIP glyph and the tab's own padding.
  constexpr double kIconSection = 40;
  // The same 14 that layout_header adds to the natural width, so compact and full widths can be
  // compared.
  double width = 14;
  for (std::size_t i = 0; i < labelled_widths.size(); ++i) {
    // One section without a measured width makes the sum useless, so the answer is 0, "not known".
    // Written as a negated test, it catches NaN as well.
    if (!(labelled_widths[i] > 0)) return 0;
    width += int(i) == chosen ? labelled_widths[i] : kIconSection;
  }
  return labelled_widths.empty() ? 0 : width;
}

void wire_header_layout() {
  PanelWindow* w = active_panels();
  const Element root = window_part("TitleBarRoot");
  if (!w || !root) return;
  elements().on(root, ElementEvent::resized, [](const ElementEventArgs&) {
    layout_header();
    return true;
  });
  if (window_exists(w->id)) {
    const WindowId id = w->id;
    // layout_header gives up while widths are still zero, so one more pass is queued for later. It
    // captures the id and checks the window again, since that may have closed by then.
    veloui::post_to_main_thread([id] {
      if (!window_exists(id)) return;
      WindowScope scope(id);
      layout_header();
    });
  }
}

void layout_header() {
  PanelWindow* w = active_panels();
  const Element root = window_part("TitleBarRoot");
  const Element sections = window_part("Sections");
  const Element views = window_part("Views");
  // Moving or relabelling elements can resize the header and lead back here. The flag turns such
  // nested calls into no-ops.
  if (!w || !root || !sections || !views || w->laying_out_header) return;
  const double W = elements().actual_width(root);
  const Element menu = window_part("Menus");
  const double M = menu ? elements().actual_width(menu) : 0;
  // Before the first measurement the widths are zero, and folding on them would be meaningless.
  // The current arrangement stays.
  if (!(W > 0) || !(M > 0)) return;
  // The rule needs the sections' own width, not what a narrow window squeezed them to, and
  // their labelled width: icon-only sections keep the last one.
  const std::vector<Element> items = elements().children(sections);
  if (!w->sections_compact) {
    const double sw = elements().natural_width(sections);
    // Hidden sections, as in organize mode, keep their last width so that the fold is right when
    // they return.
    if (sw > 0 && flag_prop(sections, Prop::visible)) w->sections_width = sw + 14;
    std::vector<double> widths;
    for (Element item : items) widths.push_back(elements().actual_width(item));
    // Stored only when each item has a width; a partly measured row keeps the earlier values.
    if (std::all_of(widths.begin(), widths.end(), [](double x) { return x > 0; })) w->section_widths = widths;
  }
  // Widths that no longer match the items one to one cannot be used for the compact sum.
  if (w->section_widths.size() != items.size()) w->section_widths.clear();
  const double vw = elements().actual_width(views);
  if (vw > 0) w->views_width = vw + 16;
  set_header_measures(w->id, w->sections_width, w->views_width);
  const HeaderFold f = header_fold_for(W, M, w->sections_width, w->views_width, caption_inset_px(w->id),
                                       raster_scale(w->id), w->organize_mode,
                                       compact_sections_width_for(w->section_widths, w->section));
  bool changed = false;
  {
    FlagScope guard(w->laying_out_header);
    if (f.level != w->header_fold) {
      // Each move does nothing if its source slot is empty, so jumps work too. From level 0 to 2
      // the first two lines move both groups; from 2 to 1 only the sections go back, through the
      // last line.
      if (f.level >= 1) move_between(window_part("ViewsSlotTitle"), window_part("ViewsSlotTools"));
      if (f.level == 2) move_between(window_part("SectionsSlotTitle"), window_part("SectionsSlotTools"));
      if (f.level == 0) move_between(window_part("ViewsSlotTools"), window_part("ViewsSlotTitle"));
      if (f.level <= 1) move_between(window_part("SectionsSlotTools"), window_part("SectionsSlotTitle"));
      w->header_fold = f.level;
      changed = true;
    }
    // While compact, this runs on each pass and not just on the switch, because the chosen section
    // may have changed and the label must follow it. On leaving compact form, it restores the
    // labels once.
    if (f.compact_sections != w->sections_compact || f.compact_sections) {
      const auto& tabs = veloui::actionbar_tabs();
      for (std::size_t i = 0; i < items.size() && i < tabs.size(); ++i)
        update_prop(items[i], Prop::text,
                    f.compact_sections && int(i) != w->section ? std::string() : veloui::tr(tabs[i].first));
      w->sections_compact = f.compact_sections;
    }
    if (const Element title = window_part("WindowTitle")) changed |= update_prop(title, Prop::visible, f.title);
    changed |= w->title_visible != f.title;
    w->title_visible = f.title;
  }
  // Written after the guard is released and only if the fold or the title changed, so ordinary
  // resizing does not write a dump each time.
  if (changed) write_header_dump();
}

void refresh_header() {
  PanelWindow* w = active_panels();
  // The steps below can raise a section change, whose handler ends in chrome_refresh. The flag
  // stops a nested refresh.
  if (!w || !window_part("Root") || w->refreshing_header) return;
  FlagScope guard(w->refreshing_header);
  const ShellHooks& h = shell_hooks();
  bool changed = false;
  // Organize mode
  const bool organize = h.organize_active ? h.organize_active() : false;
  const Element bar = window_part("OrganizeCmds");
  const Element tools = window_part("Tools");
  const Element sections = window_part("Sections");
  if (organize != w->organize_mode && bar) {
    // Stored before the calls below because layout_header reads it to leave the sections out of
    // the width. Without the bar the mode does not switch at all.
    w->organize_mode = organize;
    if (organize) build_organize_bar();
    update_prop(bar, Prop::visible, organize);
    if (tools) update_prop(tools, Prop::visible, !organize);
    if (sections) update_prop(sections, Prop::visible, !organize);
    // While organizing, the tool buttons are not refreshed in place, so the row is rebuilt from
    // current state when it returns.
    if (!organize) build_chrome_tools();
    layout_header();
  }
  // The shell's section
  if (h.current_actionbar_tab && sections) {
    const int tab = clamp_tab(h.current_actionbar_tab());
    if (tab != w->section) {
      // Stored before the selector is moved, so code run by the selection change already sees the
      // new section.
      w->section = tab;
      if (int(elements().children(sections).size()) > tab) elements().select_index(sections, tab);
      // Selecting can run handlers, so the panel pointer is fetched again and the refresh ends if
      // there are no panels left.
      w = active_panels();
      if (!w) return;
      build_chrome_tools();
      layout_header();
    }
  }
  if (w->organize_mode) {
    for (Element e : elements().children(bar)) {
      std::string kind, id;
      if (!parse_button_tag(e, &kind, &id) || kind != "organize") continue;
      // The id is the command's position as written by build_organize_bar: "organize:3" gives 3.
      const int n = std::atoi(id.c_str());
      update_prop(e, Prop::enabled, h.organize_command_enabled ? h.organize_command_enabled(n) : true);
    }
    const Element subtitle = elements().content(bar);
    if (subtitle && elements().kind(subtitle) == ElementKind::text)
      update_prop(subtitle, Prop::text, h.organize_selection_text ? h.organize_selection_text() : std::string());
  } else if (tools) {
    const std::string current = h.current_tool_id ? h.current_tool_id() : std::string();
    int count = 0;
    const veloui::ActionBarTool* entries = veloui::tab_tools(w->section, &count);
    for (Element e : elements().children(tools)) {
      std::string kind, id;
      if (!parse_button_tag(e, &kind, &id) || kind == "separator") continue;
      const veloui::ActionBarTool* entry = nullptr;
      // The tag holds only kind and id, so the table entry is found again by id. The first match
      // wins, and a button without a match is left as it is.
      for (int i = 0; i < count && !entry; ++i)
        if (entries[i].id && id == entries[i].id) entry = &entries[i];
      if (!entry) continue;
      const bool enabled = tool_entry_enabled(*entry);
      changed |= update_prop(e, Prop::enabled, enabled);
      set_button_tip(e, entry->label ? entry->label : "", enabled);
      // A click on the checked tool unchecks it before the click is handled: this puts it back.
      if (elements().kind(e) == ElementKind::bar_toggle) changed |= update_prop(e, Prop::checked, id == current);
      // The button's own state does not cover its menu, so each stamp item is checked by its own
      // command. The menu's separators were given no tag and drop out at the parse.
      if (kind == "stamp")
        if (const Element menu = elements().flyout(e); menu && elements().kind(menu) == ElementKind::flyout)
          for (Element item : elements().children(menu)) {
            std::string item_kind, command;
            if (!parse_button_tag(item, &item_kind, &command)) continue;
            update_prop(item, Prop::enabled, h.command_enabled ? h.command_enabled(command) : true);
          }
    }
  }
  // View buttons
  for (Element b : view_button_elements()) {
    std::string kind, id;
    if (!parse_button_tag(b, &kind, &id)) continue;
    const bool enabled = h.command_enabled ? h.command_enabled(id) : true;
    changed |= update_prop(b, Prop::enabled, enabled);
    // The stored name has no suffix, so it can be passed back to rebuild the tooltip for the new
    // state.
    set_button_tip(b, string_prop(b, Prop::name), enabled);
  }
  // The dump written by the refreshers before this one saw the buttons as they were.
  if (changed) write_header_dump();
}

// Collects the header's state for the dump. Without panels or a root part, the default snapshot is
// returned.
HeaderSnapshot header_snapshot() {
  HeaderSnapshot s;
  PanelWindow* w = active_panels();
  if (!w || !window_part("Root")) return s;
  const ShellHooks& h = shell_hooks();
  s.tab = w->section;
  s.tab_label = veloui::actionbar_tab_name(w->section);
  for (const auto& tab : veloui::actionbar_tabs()) s.tabs.emplace_back(tab.first);
  s.fold = w->header_fold;
  s.title_visible = w->title_visible;
  s.organize = w->organize_mode;
  if (h.organize_selection_text) s.organize_subtitle = h.organize_selection_text();
  const Element row = window_part(w->organize_mode ? "OrganizeCmds" : "Tools");
  std::vector<Element> items = elements().children(row);
  if (w->organize_mode)
    if (const Element subtitle = elements().content(row)) items.insert(items.begin(), subtitle);
  for (Element e : items) {
    std::string kind, id;
    if (parse_button_tag(e, &kind, &id)) s.items.push_back(button_snapshot(e, kind, id));
  }
  for (Element e : view_button_elements()) {
    std::string kind, id;
    if (parse_button_tag(e, &kind, &id)) s.views.push_back(button_snapshot(e, kind, id));
  }
  s.right_inset_px = caption_inset_px(w->id);
  s.scale = raster_scale(w->id);
  const Element root = window_part("TitleBarRoot");
  // 48 stands in for the row height when the title bar part does not exist.
  s.title_row_h = root ? elements().actual_height(root) : 48.0;
  const PixelRect frame = window_frame_rect(w->id);
  s.window_w = frame.width();
  s.window_h = frame.height();
  s.window_maximized = window_maximized(w->id);
  return s;
}

}  // namespace velowinui
