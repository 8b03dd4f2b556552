// The status bar's controls: the factories, the build, the two edit fields and their commits, the
// readout and navigation clicks, the zoom presets and the badge popovers.
#include <algorithm>
#include <cmath>

#include "app/commands/actionbar.h"
#include "app/frame/glyphs.h"
#include "app/frame/shell_hooks.h"
#include "app/panels/panel_state.h"
#include "app/panels/panels.h"
#include "app/shell/window_state.h"
#include "foundation/translations.h"

namespace velowinui {

namespace {

// Opaque ARGB colours, alpha in the top byte. They are handed to set_prop as doubles, which hold
// any 32-bit value exactly.
constexpr std::uint32_t kOrange = 0xFFFF9500;
constexpr std::uint32_t kRed = 0xFFFF3B30;
constexpr std::uint32_t kGreen = 0xFF34C759;
// Shared by the radio items of the zoom menu, so that they form one group.
constexpr const char* kZoomGroup = "veloZoomPreset";

// 0 until readout_width first computes it; one value serves the status bars of all windows.
double g_readout_width = 0;

Element status_text(double size) {
  const Element t = make_element(ElementKind::text);
  set_prop(t, Prop::font_size, size);
  return t;
}

Element status_separator() {
  const Element d = make_element(ElementKind::divider);
  set_brush(d, Prop::foreground, "DividerStrokeColorDefaultBrush");
  return d;
}

// An empty glyph or label leaves that property unset. The tooltip also gives the button its
// accessible name, so a caller that passes an empty one has to set Prop::name itself, as the two
// badges do.
Element status_button(const std::string& glyph, const std::string& label, const std::string& tooltip,
                      const char* automation_id) {
  const Element b = make_element(ElementKind::button);
  if (!glyph.empty()) {
    set_prop(b, Prop::icon_size, 12);
    set_prop(b, Prop::icon_glyph, glyph);
  }
  set_prop(b, Prop::font_size, 12);
  if (!label.empty()) set_prop(b, Prop::label, label);
  set_prop(b, Prop::height, 24);
  set_prop(b, Prop::min_width, 0);
  // A click leaves the keyboard focus where it was, so pressing a status button does not by itself
  // end an edit in a field; the button is still reached with Tab.
  set_prop(b, Prop::focus_on_click, false);
  set_prop(b, Prop::tab_stop, true);
  set_prop(b, Prop::tab_index, 80);
  set_tooltip(b, tooltip);
  set_prop(b, Prop::automation_id, automation_id);
  return b;
}

Element status_field(double width, const std::string& name, const char* automation_id) {
  const Element f = make_element(ElementKind::text_field);
  set_prop(f, Prop::width, width);
  set_prop(f, Prop::height, 24);
  set_prop(f, Prop::font_size, 12);
  set_prop(f, Prop::align_right, true);
  set_prop(f, Prop::focus_on_click, true);
  set_prop(f, Prop::tab_stop, true);
  set_tooltip(f, name);
  set_prop(f, Prop::automation_id, automation_id);
  set_prop(f, Prop::tab_index, 80);
  return f;
}

void focus_canvas_element() {
  if (const Element canvas = window_part("Canvas")) elements().focus(canvas);
}

// Gives an edit field its life cycle: gaining the focus starts an edit, Enter or losing the focus
// commits it, Escape drops it. The field_edit_cancelled flag in the window's record carries the
// Escape from the key handler to the lost_focus handler.
void wire_field(Element box, void (*commit)()) {
  elements().on(box, ElementEvent::got_focus, [](const ElementEventArgs& a) {
    // A cancel left over from an earlier edit must not swallow the commit of this one.
    if (PanelWindow* w = active_panels()) w->field_edit_cancelled = false;
    const ShellHooks& h = shell_hooks();
    // The shell gets a WM_KILLFOCUS for the panel's window, so it learns that typing now goes to
    // the field and not to the canvas.
    if (h.forward_window_message) {
      ShellMessage m;
      m.message = WM_KILLFOCUS;
      m.window = panel_window_id();
      h.forward_window_message(m);
    }
    // With the old value selected, the first typed character replaces it.
    elements().select_all(a.source);
    return false;
  });
  elements().on(box, ElementEvent::key, [commit](const ElementEventArgs& a) {
    // Commits before the focus leaves. If moving the focus then raises lost_focus, the cancel flag
    // is still clear and commit runs again on the field's text.
    if (a.key == VK_RETURN) {
      commit();
      focus_canvas_element();
      return true;
    }
    if (a.key == VK_ESCAPE) {
      // Set before the focus moves: the lost_focus handler reads the flag to tell a dropped edit
      // from a finished one. Set later, Escape would commit the text it is meant to discard.
      if (PanelWindow* w = active_panels()) w->field_edit_cancelled = true;
      refresh_status_bar();
      focus_canvas_element();
      return true;
    }
    return false;
  });
  elements().on(box, ElementEvent::lost_focus, [commit](const ElementEventArgs&) {
    PanelWindow* w = active_panels();
    // The flag counts for one loss of focus and is cleared here. Without a window record the
    // commit branch runs, and both commit functions return at once in that case.
    if (w && w->field_edit_cancelled) {
      w->field_edit_cancelled = false;
      refresh_status_bar();
    } else {
      commit();
    }
    return false;
  });
}

void readout_click() {
  guarded_click("Status.Click", [] {
    breadcrumb("Status.ReadoutClick");
    if (PanelWindow* w = active_panels()) {
      // The kind is kept in the window's record, so each window steps through its readouts on its
      // own.
      w->readout_kind = veloui::next_readout(w->readout_kind);
      refresh_status_bar();
    }
  });
}

void nav_click(int action) {
  guarded_click("Status.Click", [action] {
    breadcrumb("Status.NavClick");
    const veloui::StatusBarHost* host = status_host();
    if (!host) return;
    // Page indexes are 0-based here, unlike the number typed in the page field. A missing hook
    // counts as page 0 or as no pages.
    const int current = host->current_page ? host->current_page() : 0;
    const int count = host->page_count ? host->page_count() : 0;
    const int target = veloui::page_nav_target(action, current, count);
    // A negative target means there is nowhere to go. The refresh below still runs then; only a
    // missing host skips it.
    if (target >= 0 && host->go_to_page) host->go_to_page(target);
    chrome_refresh();
  });
}

// A popover under a badge: its column of text lines, and its open flag kept in the window.
Element badge_popover(Element badge, double max_width, bool font, bool write_dump) {
  const Element pop = make_element(ElementKind::popover);
  const Element column = make_element(ElementKind::panel);
  set_prop(column, Prop::vertical, true);
  set_prop(column, Prop::spacing, 4);
  set_prop(column, Prop::max_width, max_width);
  elements().set_content(pop, column);
  // The text is built anew at each opening, so the popover shows the document's state at that
  // moment and nothing has to update it while it is closed.
  elements().on(pop, ElementEvent::opening, [font](const ElementEventArgs&) {
    if (font)
      fill_font_popover();
    else
      fill_signature_popover();
    return true;
  });
  // Makes the opened and the closed handler from one body. Everything is captured by value because
  // the handlers run long after this function has returned.
  const auto flag = [font, write_dump](bool open) {
    return [font, write_dump, open](const ElementEventArgs&) {
      if (PanelWindow* w = active_panels()) (font ? w->font_popover_open : w->signature_popover_open) = open;
      const ShellHooks& h = shell_hooks();
      // The open flag is written first, so a dump made here already finds the new state in the
      // window's record.
      if (write_dump && h.write_status_dump) h.write_status_dump();
      return true;
    };
  };
  elements().on(pop, ElementEvent::opened, flag(true));
  elements().on(pop, ElementEvent::closed, flag(false));
  elements().set_flyout(badge, pop);
  // The caller gets the text column, which the fill functions clear and refill. The popover itself
  // is fetched from the badge with elements().flyout.
  return column;
}

std::string glyph_of(const char* symbol) { return veloui::symbol_glyph(symbol); }

}  // namespace

double readout_width() {
  if (g_readout_width > 0) return g_readout_width;
  // Scales the minimum width by 12/11 and adds 16: a minimum of 110 would give 110 * 12 / 11 + 16
  // = 136. The floating-point factors keep the division from being cut to a whole number.
  g_readout_width = veloui::readout_min_width(1.0) * 12.0 / 11.0 + 16;
  return g_readout_width;
}

// Example: labels 120, page size 80, readout 100, and a row of 600 with all shown. At 500
// available, 500 < 600 but 500 >= 480, so level 1. The row then measures 480 at level 1, and 480 +
// 120 is 600 again: the next pass gives the same level, and the fold does not flicker.
StatusFold status_fold_for(double available, const StatusWidths& s) {
  // What the row wants with all of it shown: what it takes now and what it has given up.
  double full = s.row;
  // Separate ifs, not a chain, because the levels add up: a row at level 3 has given up the
  // labels, the page size and the readout.
  if (s.level >= 1) full += s.nav_labels;
  if (s.level >= 2) full += s.page_size;
  if (s.level >= 3) full += s.readout;
  StatusFold f;
  // An exact fit counts as fitting. A part of width 0 gains nothing, so its level is passed over:
  // with no label widths the second test equals the first and the choice falls to level 2 or 3.
  // Level 3 is taken without a test, as there is nothing further to give up.
  if (available >= full)
    f.level = 0;
  else if (available >= full - s.nav_labels)
    f.level = 1;
  else if (available >= full - s.nav_labels - s.page_size)
    f.level = 2;
  else
    f.level = 3;
  return f;
}

void layout_status_bar() {
  PanelWindow* w = active_panels();
  const Element root = window_part("StatusRoot");
  const Element row = window_part("StatusRow");
  // The flag stops re-entry: the property changes below can raise content_changed on the row,
  // whose handler calls this function again.
  if (!w || !root || !row || w->laying_out_status_bar) return;
  // The root's side margins.
  const double available = elements().actual_width(root) - 16;
  // A root with no width yet gives -16 here. Written as a negation, the test also turns away a
  // NaN.
  if (!(available > 0)) return;
  FlagScope guard(w->laying_out_status_bar);
  int count = 0;
  const veloui::PageNavButton* nav = veloui::page_nav_buttons(&count);
  // Each page button's width with its label and without, as last seen in each state.
  for (std::size_t i = 0; i < w->nav_buttons.size(); ++i) {
    if (!w->nav_buttons[i]) continue;
    const double now = elements().natural_width(w->nav_buttons[i]);
    // The fold the row is in decides which table a measurement belongs to: level 0 shows labels,
    // every other level icons. A width of 0 or less leaves the earlier value in place.
    if (now > 0) (w->status_fold == 0 ? w->nav_label_widths : w->nav_icon_widths)[i] = now;
  }
  const bool pages = w->page_nav_group && flag_prop(w->page_nav_group, Prop::visible);
  const bool sized = w->page_size_text && !string_prop(w->page_size_text, Prop::text).empty();
  StatusWidths s;
  // Width and level belong together: the row is measured as it is folded now, and the level tells
  // status_fold_for what to add back.
  s.row = elements().natural_width(row);
  s.level = w->status_fold;
  // Before the buttons were seen without labels: about as wide as the zoom presets' button.
  const double icon = w->zoom_menu_button ? elements().natural_width(w->zoom_menu_button) : 0;
  if (pages)
    for (std::size_t i = 0; i < w->nav_buttons.size(); ++i) {
      // A button 70 wide with its label and 24 without adds 46. If the labelled width is not
      // known, the difference would be negative, and the clamp makes it 0.
      const double bare = w->nav_icon_widths[i] > 0 ? w->nav_icon_widths[i] : icon;
      s.nav_labels += std::max(w->nav_label_widths[i] - bare, 0.0);
    }
  // The groups' spacing counted generously: a fold given up too readily is steadier than one
  // that comes back for a width it cannot keep.
  if (pages && sized && w->page_size_group) {
    // Hidden, the group may measure nothing: then its width when last shown.
    const double now = elements().natural_width(w->page_size_group);
    // Remembered while the group is shown, so that its return can still be weighed when it is
    // hidden. Until it has been measured once, the page size counts as 0.
    if (now > 0) w->page_size_width = now;
    if (w->page_size_width > 0) s.page_size = w->page_size_width + 4;
  }
  // Takes the computed width rather than a measurement, so the figure is the same whether the
  // readout is shown or hidden.
  if (w->readout_button) s.readout = readout_width() + 8;
  const StatusFold f = status_fold_for(available, s);
  // The usual way out. Writing nothing when the level stays the same also ends the round of
  // content_changed events that a fold change can start.
  if (f.level == w->status_fold) return;
  // The next pass relies on this matching what is on screen, both to file the button widths and to
  // add back the hidden parts.
  w->status_fold = f.level;
  // Each property below is set from the new level alone, not from the step taken, so a jump from
  // level 3 straight to 0 restores everything in one pass.
  for (int i = 0; nav && i < count && i < 4; ++i)
    if (const Element b = w->nav_buttons[std::size_t(i)])
      update_prop(b, Prop::label, f.level >= 1 || !nav[i].label ? std::string() : veloui::tr(nav[i].label));
  // Without a page size text the group stays hidden at every level, so its separator does not
  // stand alone.
  if (w->page_size_group) update_prop(w->page_size_group, Prop::visible, sized && f.level < 2);
  // The readout goes with its separator: the page buttons' own follows the zoom's.
  if (w->readout_button) update_prop(w->readout_button, Prop::visible, f.level < 3);
  if (w->readout_separator) update_prop(w->readout_separator, Prop::visible, f.level < 3);
}

bool status_field_has_focus() {
  PanelWindow* w = active_panels();
  if (!w || panel_window_id() == kNoWindow) return false;
  // A field that has not been built is 0 and is not asked for its focus.
  return (w->zoom_field && elements().has_focus(w->zoom_field)) || (w->page_field && elements().has_focus(w->page_field));
}

void commit_page_field() {
  PanelWindow* w = active_panels();
  const veloui::StatusBarHost* host = status_host();
  if (!w || !host || !w->page_field) return;
  const std::string text = string_prop(w->page_field, Prop::text);
  const int count = host->page_count ? host->page_count() : 0;
  int page = 0;
  // The field counts pages from 1 and the host from 0: a typed 3 goes to page index 2. Text that
  // does not parse moves nothing.
  if (veloui::parse_page_number(text, count, &page) && host->go_to_page) host->go_to_page(page - 1);
  // Runs after a rejected entry too, so the chrome is brought back in step with the page actually
  // shown.
  chrome_refresh();
}

void commit_zoom_field() {
  PanelWindow* w = active_panels();
  const veloui::StatusBarHost* host = status_host();
  if (!w || !host || !w->zoom_field) return;
  double percent = 0;
  // The typed value is clamped before it reaches the host, just as the menu's presets are, so both
  // ways of setting the zoom keep to the same limits.
  if (veloui::parse_zoom_percent(string_prop(w->zoom_field, Prop::text), &percent) && host->set_zoom_percent)
    host->set_zoom_percent(veloui::clamp_zoom_percent(percent));
  chrome_refresh();
}

// Builds one menu child for each preset, in the presets' order. check_current_zoom_preset pairs
// children with presets by index, so an extra or a left-out child here would put the check mark on
// the wrong item.
Element zoom_preset_flyout() {
  const Element menu = make_element(ElementKind::flyout);
  for (const veloui::ZoomPreset& preset : veloui::zoom_presets()) {
    // The sign of percent selects the kind of item: 0 a separator, negative the zoom-to-fit
    // command, positive a fixed zoom level.
    if (preset.percent == 0) {
      elements().append(menu, make_element(ElementKind::flyout_separator));
      continue;
    }
    if (preset.percent < 0) {
      const Element item = make_element(ElementKind::flyout_item);
      set_prop(item, Prop::text, preset.label);
      const std::string glyph = command_glyph("x_zoom_fit");
      if (!glyph.empty()) {
        set_prop(item, Prop::icon_size, 14);
        set_prop(item, Prop::icon_glyph, glyph);
      }
      set_prop(item, Prop::name, preset.label);
      elements().on(item, ElementEvent::click, [](const ElementEventArgs&) {
        return guarded_click("Status.Click", [] {
          const veloui::StatusBarHost* host = status_host();
          if (host && host->zoom_to_fit) host->zoom_to_fit();
          chrome_refresh();
        });
      });
      elements().append(menu, item);
      continue;
    }
    // Only the fixed levels are radio items; zoom to fit is a plain item and is not given a check
    // mark.
    const Element item = make_element(ElementKind::flyout_radio);
    set_prop(item, Prop::text, preset.label);
    set_prop(item, Prop::group_name, kZoomGroup);
    set_prop(item, Prop::name, preset.label);
    // The click comes after the loop has ended, so the handler takes a copy of the number and no
    // reference to the preset.
    const double percent = preset.percent;
    elements().on(item, ElementEvent::click, [percent](const ElementEventArgs&) {
      return guarded_click("Status.Click", [percent] {
        const veloui::StatusBarHost* host = status_host();
        if (host && host->set_zoom_percent) host->set_zoom_percent(veloui::clamp_zoom_percent(percent));
        chrome_refresh();
      });
    });
    elements().append(menu, item);
  }
  // The mark is worked out at each opening, because the zoom can also change through the field or
  // zoom to fit while the menu is closed.
  elements().on(menu, ElementEvent::opening, [](const ElementEventArgs& a) {
    check_current_zoom_preset(a.source);
    return true;
  });
  return menu;
}

void check_current_zoom_preset(Element menu) {
  const veloui::StatusBarHost* host = status_host();
  // Without a host or its zoom hook, the menu marks the 100% preset, if there is one.
  double zoom = 100;
  // Rounding lets a fractional zoom match a whole preset: 149.6 becomes 150. Both sides of the
  // comparison below are then whole numbers, so == is exact.
  if (host && host->zoom_percent) zoom = std::round(host->zoom_percent());
  const std::vector<veloui::ZoomPreset> presets = veloui::zoom_presets();
  const std::vector<Element> items = elements().children(menu);
  for (std::size_t i = 0; i < items.size() && i < presets.size(); ++i) {
    if (elements().kind(items[i]) != ElementKind::flyout_radio) continue;
    const bool mark = presets[i].percent >= 1 && double(presets[i].percent) == zoom;
    // Writes false as well as true, so an earlier mark goes away, and at a zoom between presets no
    // item is marked.
    update_prop(items[i], Prop::checked, mark);
  }
}

void build_status_bar() {
  PanelWindow* w = active_panels();
  const Element row = window_part("StatusRow");
  if (!w || !row) return;
  // The function may run again for the same window. It starts from an empty row and forgets the
  // fold and the measured widths, since those described the elements just removed.
  elements().clear(row);
  w->status_fold = 0;
  w->nav_label_widths = {};
  w->nav_icon_widths = {};
  w->page_size_width = 0;
  // Captures nothing: layout_status_bar looks up the current window when the event arrives.
  const auto relayout = [](const ElementEventArgs&) {
    layout_status_bar();
    return true;
  };
  // A wider or narrower window, and a row whose texts grew or shrank (a badge, a page count).
  if (const Element root = window_part("StatusRoot")) elements().on(root, ElementEvent::resized, relayout);
  elements().on(row, ElementEvent::content_changed, relayout);

  // The order of the appends is the order in the row: zoom, readout, page navigation with the page
  // size, then the two badges.
  w->zoom_field = status_field(62, veloui::tr("Zoom"), "StatusZoomField");
  wire_field(w->zoom_field, &commit_zoom_field);
  elements().append(row, w->zoom_field);

  w->zoom_menu_button = status_button(glyph_of("chevron.down"), "", veloui::tr("Zoom presets"), "StatusZoomMenu");
  elements().set_flyout(w->zoom_menu_button, zoom_preset_flyout());
  elements().append(row, w->zoom_menu_button);
  w->readout_separator = status_separator();
  elements().append(row, w->readout_separator);

  w->readout_text = status_text(12);
  set_prop(w->readout_text, Prop::ellipsis, true);
  // A screen reader announces a changed readout without interrupting what it is saying.
  set_prop(w->readout_text, Prop::live_polite, true);
  w->readout_button = make_element(ElementKind::button);
  elements().set_content(w->readout_button, w->readout_text);
  // With a fixed width, a longer or shorter readout text does not change the row's width or shift
  // the controls after it; text that is too long ends in an ellipsis.
  set_prop(w->readout_button, Prop::width, readout_width());
  set_prop(w->readout_button, Prop::height, 24);
  set_prop(w->readout_button, Prop::focus_on_click, false);
  set_prop(w->readout_button, Prop::tab_stop, true);
  set_prop(w->readout_button, Prop::tab_index, 80);
  set_prop(w->readout_button, Prop::automation_id, "StatusReadout");
  set_prop(w->readout_button, Prop::name, veloui::tr("View readout"));
  elements().on(w->readout_button, ElementEvent::click, [](const ElementEventArgs&) {
    readout_click();
    return true;
  });
  elements().append(row, w->readout_button);

  // Holds the leading separator, the buttons, the page field and the page size group, so hiding
  // this one element hides all page controls. layout_status_bar reads its visibility to learn
  // whether there are pages.
  w->page_nav_group = make_element(ElementKind::panel);
  set_prop(w->page_nav_group, Prop::spacing, 2);
  elements().append(w->page_nav_group, status_separator());
  int count = 0;
  const veloui::PageNavButton* nav = veloui::page_nav_buttons(&count);
  static const char* const kNavIds[4] = {"StatusNavFirst", "StatusNavPrev", "StatusNavNext", "StatusNavLast"};
  // Slots the loop does not reach stay 0, and layout_status_bar skips them. The limit of 4 matches
  // this array and kNavIds.
  w->nav_buttons = {};
  for (int i = 0; nav && i < count && i < 4; ++i) {
    // The page field and its "of N" text go between the second and the third button: first,
    // previous, field, next, last.
    if (i == 2) {
      w->page_field = status_field(40, veloui::tr("Page"), "StatusPageField");
      wire_field(w->page_field, &commit_page_field);
      elements().append(w->page_nav_group, w->page_field);
      w->page_of_text = status_text(12);
      set_prop(w->page_of_text, Prop::margin_left, 4);
      set_prop(w->page_of_text, Prop::margin_right, 4);
      set_brush(w->page_of_text, Prop::foreground, "TextFillColorSecondaryBrush");
      set_prop(w->page_of_text, Prop::automation_id, "StatusPageOf");
      elements().append(w->page_nav_group, w->page_of_text);
    }
    const Element b = status_button(glyph_of(nav[i].symbol), nav[i].label ? veloui::tr(nav[i].label) : "",
                                    nav[i].tooltip ? veloui::tr(nav[i].tooltip) : "", kNavIds[i]);
    const int action = nav[i].action;
    elements().on(b, ElementEvent::click, [action](const ElementEventArgs&) {
      nav_click(action);
      return true;
    });
    w->nav_buttons[std::size_t(i)] = b;
    elements().append(w->page_nav_group, b);
  }
  w->page_size_group = make_element(ElementKind::panel);
  elements().append(w->page_size_group, status_separator());
  w->page_size_text = status_text(12);
  set_brush(w->page_size_text, Prop::foreground, "TextFillColorSecondaryBrush");
  set_prop(w->page_size_text, Prop::automation_id, "StatusPageSize");
  elements().append(w->page_size_group, w->page_size_text);
  // Nested in the navigation group, so the page size disappears with the pages, yet can be hidden
  // alone at fold level 2.
  elements().append(w->page_nav_group, w->page_size_group);
  elements().append(row, w->page_nav_group);

  w->font_badge_group = make_element(ElementKind::panel);
  elements().append(w->font_badge_group, status_separator());
  w->font_badge = status_button(glyph_of("exclamationmark.triangle.fill"), "", "", "StatusFontBadge");
  // Needed because status_button was given an empty tooltip, which sets no name; an icon alone
  // would leave the badge unnamed for a screen reader.
  set_prop(w->font_badge, Prop::name, veloui::tr("Substituted fonts"));
  set_prop(w->font_badge, Prop::icon_foreground, double(kOrange));
  w->font_popover_panel = badge_popover(w->font_badge, 300, true, true);
  // Has to follow badge_popover, which attaches the popover to the badge.
  w->font_popover = elements().flyout(w->font_badge);
  elements().append(w->font_badge_group, w->font_badge);
  elements().append(row, w->font_badge_group);

  w->signature_badge_group = make_element(ElementKind::panel);
  elements().append(w->signature_badge_group, status_separator());
  w->signature_badge = status_button(glyph_of("signature"), "", "", "StatusSignatureBadge");
  set_prop(w->signature_badge, Prop::name, veloui::tr("Signatures"));
  w->signature_popover_panel = badge_popover(w->signature_badge, 296, false, false);
  w->signature_popover = elements().flyout(w->signature_badge);
  elements().append(w->signature_badge_group, w->signature_badge);
  elements().append(row, w->signature_badge_group);

  // Comes last, when all the elements exist and the window's record points to them.
  refresh_status_bar();
}

// -- Popovers

std::vector<std::string> font_popover_lines(veloui::FontsPopover* out) {
  const veloui::StatusBarHost* host = status_host();
  if (!host) return {};
  const veloui::FontsPopover model =
      veloui::substituted_fonts_popover(host->substituted_fonts_json ? host->substituted_fonts_json() : "{}");
  // The model is handed out even when it has no title and the returned list is empty. Without a
  // host, `out` is left untouched.
  if (out) *out = model;
  if (model.title.empty()) return {};
  // Title and message take the first two places, and fill_font_popover counts on that when it
  // starts its rows at index 2.
  std::vector<std::string> lines{model.title, model.message};
  for (const veloui::SubstitutedFontRow& r : model.rows) {
    std::string line = r.requested;
    // A note takes the place of the resolved font's name; with neither, the line holds the
    // requested name and, if known, the pages.
    if (!r.note.empty())
      line += " " + r.note;
    else if (!r.resolved.empty())
      line += " \xE2\x86\x92 " + r.resolved;
    if (!r.pages.empty()) line += "  \xC2\xB7  " + r.pages;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> signature_popover_lines(veloui::SignaturePopover* out) {
  const veloui::StatusBarHost* host = status_host();
  if (!host) return {};
  // Two separate signs of unfinished work go to the model: the state text "checking" and the
  // host's pending flag. A missing hook counts as no for either.
  const bool checking = host->signature_state && host->signature_state() == "checking";
  const std::string report = host->signatures_json ? host->signatures_json() : "{}";
  const bool pending = host->signatures_pending && host->signatures_pending();
  const veloui::SignaturePopover model = veloui::signature_popover(
      report, host->signature_rows ? host->signature_rows() : std::vector<veloui::SignatureVerdictRow>{}, checking,
      pending);
  if (out) *out = model;
  if (model.title.empty()) return {};
  std::vector<std::string> lines{model.title};
  if (!model.checking.empty()) lines.push_back(model.checking);
  lines.push_back(model.intro);
  // Name and coverage are added for every signature, the other parts only when they have text. A
  // row therefore has no fixed number of lines, and a line's index does not tell what it holds.
  for (const veloui::SignatureRow& r : model.rows) {
    lines.push_back(r.name);
    if (!r.page.empty()) lines.push_back(r.page);
    if (!r.date.empty()) lines.push_back(r.date);
    lines.push_back(r.coverage);
    if (!r.verdict.empty()) lines.push_back(r.verdict);
    if (!r.certificate.empty()) lines.push_back(r.certificate);
  }
  lines.push_back(model.save_note);
  lines.push_back(model.footnote);
  return lines;
}

namespace {

void add_line(Element panel, const std::string& text, double size, bool semibold, std::uint32_t argb, double max_width) {
  // Skipping empty text here lets the fill functions pass optional parts without testing them, and
  // no blank line takes up spacing in the column.
  if (!panel || text.empty()) return;
  const Element t = status_text(size);
  set_prop(t, Prop::text, text);
  set_prop(t, Prop::wrap, true);
  set_prop(t, Prop::max_width, max_width);
  if (semibold) set_prop(t, Prop::semibold, true);
  set_prop(t, Prop::foreground, double(argb));
  elements().append(panel, t);
}

// The brushes are read at each call, so a popover filled after a theme change gets the new
// colours.
std::uint32_t primary() { return brush_argb("TextFillColorPrimaryBrush"); }
std::uint32_t secondary() { return brush_argb("TextFillColorSecondaryBrush"); }

}  // namespace

void fill_font_popover() {
  PanelWindow* w = active_panels();
  if (!w || !w->font_popover_panel) return;
  // The column outlives each opening; without the clear, the lines would pile up.
  elements().clear(w->font_popover_panel);
  veloui::FontsPopover model;
  const std::vector<std::string> lines = font_popover_lines(&model);
  add_line(w->font_popover_panel, model.title, 12, true, primary(), 276);
  add_line(w->font_popover_panel, model.message, 11, false, secondary(), 276);
  // Title and message were added above in their own styles, so the rows start at 2. An empty list
  // runs no turn. The text width of 276 is 24 less than the column's 300.
  for (std::size_t i = 2; i < lines.size(); ++i) add_line(w->font_popover_panel, lines[i], 11, false, primary(), 276);
}

void fill_signature_popover() {
  PanelWindow* w = active_panels();
  if (!w || !w->signature_popover_panel) return;
  const Element panel = w->signature_popover_panel;
  elements().clear(panel);
  veloui::SignaturePopover model;
  // Only the model is used, not the returned lines: each part needs its own size, weight and
  // colour, which a flat list cannot tell. The texts are 272 wide, 24 less than this column's 296.
  signature_popover_lines(&model);
  add_line(panel, model.title, 13, true, primary(), 272);
  add_line(panel, model.checking, 11, true, secondary(), 272);
  add_line(panel, model.intro, 11, false, secondary(), 272);
  for (const veloui::SignatureRow& r : model.rows) {
    add_line(panel, r.name, 12, true, primary(), 272);
    add_line(panel, r.page, 11, false, secondary(), 272);
    add_line(panel, r.date, 11, false, secondary(), 272);
    add_line(panel, r.coverage, 11, false, secondary(), 272);
    // The sign of the status colours the verdict: negative red, positive green, 0 the secondary
    // text colour.
    add_line(panel, r.verdict, 11, false, r.status < 0 ? kRed : r.status > 0 ? kGreen : secondary(), 272);
    add_line(panel, r.certificate, 11, false, secondary(), 272);
  }
  add_line(panel, model.save_note, 11, false, secondary(), 272);
  add_line(panel, model.footnote, 11, false, secondary(), 272);
}

}  // namespace velowinui
