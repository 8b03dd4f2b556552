// The find bar: the query field, the status text and the Previous, Next and Close buttons in the
// window's find row, on the find controller's hooks; its refresh, snapshot and screen place.
#include "app/commands/commands.h"
#include "app/commands/core/find_controller.h"
#include "app/frame/frame.h"
#include "app/frame/glyphs.h"
#include "app/palettes/palette.h"
#include "app/palettes/registry.h"
#include "app/panels/pane_state.h"
#include "app/panels/panel_state.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "foundation/translations.h"

namespace velowinui {

namespace {

// Makes the find row's controls and keeps them in step with the find controller. Wiring installs
// the hooks and marks the bar as due; the controls are made when the find first opens, takes the
// focus or is read for a snapshot. Typing and clicks go to the controller, and its changes come
// back through the hooks to find_refresh, which copies the query and status into the controls. A
// flag on the pane window keeps that copying from being taken for typing. Results arrive on the
// search's thread and are posted to the main thread before they are applied.
constexpr std::uint32_t kFindWarningInk = 0xFFB77400;

// `command` only picks the glyph; the click runs `action` and then refreshes the chrome, so the
// new state shows at once. The tooltip doubles as the button's name, which differs from the short
// visible label.
Element find_button(const char* command, const std::string& label, const std::string& tooltip, const char* id,
                    void (*action)()) {
  const Element b = make_element(ElementKind::button);
  set_prop(b, Prop::icon_glyph, command_glyph(command));
  set_prop(b, Prop::icon_size, 13);
  set_prop(b, Prop::label, veloui::tr_string(label));
  set_prop(b, Prop::font_size, 13);
  set_prop(b, Prop::height, 28);
  set_prop(b, Prop::min_width, 0);
  // A click leaves the keyboard focus in the field; Tab still reaches the button.
  set_prop(b, Prop::focus_on_click, false);
  set_prop(b, Prop::tab_stop, true);
  // The same index as the field's, so the index alone does not order them; the accessibility
  // report sorts stably and leaves equal indexes in tree order.
  set_prop(b, Prop::tab_index, 50);
  set_prop(b, Prop::name, veloui::tr_string(tooltip));
  set_prop(b, Prop::tooltip, veloui::tr_string(tooltip));
  set_prop(b, Prop::automation_id, id);
  elements().on(b, ElementEvent::click, [action](const ElementEventArgs&) {
    return guarded_click("Find.Click", [action] {
      action();
      chrome_refresh();
    });
  });
  return b;
}

// Enter finds the next match, Shift+Enter the previous one, and Escape closes the find. Any other
// key returns false and skips the refresh.
bool field_key(const ElementEventArgs& a) {
  breadcrumb("Find.KeyDown");
  if (a.key == VK_RETURN) {
    if (key_down(VK_SHIFT))
      veloui::find_previous();
    else
      veloui::find_next();
  } else if (a.key == VK_ESCAPE) {
    veloui::find_close();
  } else {
    return false;
  }
  chrome_refresh();
  return true;
}

void focus_field_now(bool retry) {
  PaneWindow* w = active_panes();
  if (!w || !w->find_field) return;
  elements().focus(w->find_field);
  if (elements().has_focus(w->find_field)) {
    elements().select_all(w->find_field);
  } else if (retry) {
    // The bar was collapsed a moment ago; the field takes the focus once it is shown.
    const WindowId id = w->id;
    // The window's id is captured instead of `w`, because another window may be the panel window
    // by the time this runs. The second try passes false, so a field that cannot take the focus is
    // not posted for again and again.
    veloui::post_to_main_thread([id] {
      if (id != panel_window_id()) return;
      focus_field_now(false);
    });
  }
}

// Runs at wiring, before the controls exist, and again when they are made. The hooks therefore
// capture no element or pane window and look both up at each call.
void install_bar_hooks() {
  veloui::FindBarHooks bar;
  bar.changed = [] { find_refresh(); };
  bar.arm_timer = [](int ms) {
    // The lower bound comes before the cast: a delay of -5 becomes 1, where a bare cast to
    // unsigned would give a wait of over four billion.
    if (shell_is_up()) timer_set(veloui::kFindTypingTimer, unsigned(std::max(ms, 1)), false);
  };
  // Called on the search's thread: only the main-thread queue is touched here.
  bar.results_ready = [] {
    veloui::post_to_main_thread([] {
      veloui::find_apply_results();
      chrome_refresh();
    });
  };
  bar.set_visible = [](bool on) {
    // Only showing makes the bar; hiding one that was never made has nothing to do.
    if (on) ensure_find_bar("shown");
    if (PaneWindow* w = active_panes(); w && w->find_root) update_prop(w->find_root, Prop::visible, on);
  };
  bar.focus_field = [] {
    ensure_find_bar("focused");
    focus_field_now(true);
  };
  bar.leave_field = [] {
    if (const Element canvas = window_part("Canvas")) elements().focus(canvas);
  };
  bar.bar_rect = [] {
    const PixelRect r = find_screen_rect();
    return veloui::FindRect{r.left, r.top, r.right, r.bottom};
  };
  veloui::find_attach_bar(std::move(bar));
  // Palettes are shown clear of the open bar, its match count among it.
  veloui::set_palette_clear_of_provider([] { return find_screen_rect(); });
}

}  // namespace

std::uint32_t find_status_color(int status) {
  if (status == veloui::kFindNotFound || status == veloui::kFindNoEngine) return kFindWarningInk;
  return brush_argb("TextFillColorSecondaryBrush");
}

namespace {

void build_controls(PaneWindow* w, Element row) {
  w->find_root = window_part("FindRoot");
  w->find_row = row;
  // Making the bar again reuses the same row, so the old controls go first or the row would hold
  // two sets. The handles stored in `w` below then replace the old ones.
  elements().clear(row);
  set_prop(row, Prop::spacing, 4);

  const Element icon = make_element(ElementKind::text);
  set_prop(icon, Prop::icon_size, 14);
  set_prop(icon, Prop::icon_glyph, command_glyph("x_find_text"));
  set_prop(icon, Prop::automation_id, "FindIcon");
  elements().append(row, icon);

  const Element field = make_element(ElementKind::text_field);
  set_prop(field, Prop::width, 160);
  set_prop(field, Prop::height, 28);
  set_prop(field, Prop::font_size, 13);
  set_prop(field, Prop::placeholder, veloui::tr("Find"));
  set_prop(field, Prop::name, veloui::tr("Find"));
  set_prop(field, Prop::tooltip, veloui::tr("Find"));
  set_prop(field, Prop::automation_id, "FindField");
  set_prop(field, Prop::tab_stop, true);
  set_prop(field, Prop::focus_on_click, true);
  set_prop(field, Prop::tab_index, 50);
  elements().append(row, field);
  w->find_field = field;
  elements().on(field, ElementEvent::text_changed, [](const ElementEventArgs& a) {
    PaneWindow* p = active_panes();
    // find_refresh writes the field's text with find_syncing set; without this test that write
    // would come back to the controller as a newly typed query.
    if (!p || p->find_syncing) return false;
    veloui::find_set_query(string_prop(a.source, Prop::text));
    return true;
  });
  // Gaining or losing the focus changes no text, but the snapshot reports field_focused, so the
  // refresh writes the dump anew.
  elements().on(field, ElementEvent::got_focus, [](const ElementEventArgs&) {
    find_refresh();
    return false;
  });
  elements().on(field, ElementEvent::lost_focus, [](const ElementEventArgs&) {
    find_refresh();
    return false;
  });
  elements().on(field, ElementEvent::key, field_key);

  const Element count = make_element(ElementKind::text);
  // At least its usual width, and wider for a long count ("12345 of 19992 so far") or a long
  // language's words, which a fixed width cut off.
  set_prop(count, Prop::min_width, 72);
  set_prop(count, Prop::font_size, 12);
  set_prop(count, Prop::automation_id, "FindCount");
  set_prop(count, Prop::name, veloui::tr("Find results"));
  set_prop(count, Prop::live_polite, true);
  elements().append(row, count);
  w->find_count = count;

  w->find_previous = find_button("x_find_previous", "Previous", "Find Previous (Ctrl+Shift+G)", "FindPrevious",
                                 [] { veloui::find_previous(); });
  w->find_next = find_button("x_find_next", "Next", "Find Next (Ctrl+G)", "FindNext", [] { veloui::find_next(); });
  w->find_close = find_button("performClose:", "Close", "Close Find", "FindClose", [] { veloui::find_close(); });
  elements().append(row, w->find_previous);
  elements().append(row, w->find_next);
  elements().append(row, w->find_close);
}

}  // namespace

// Without panes or the row part it returns before find_due is cleared, so a later ensure_find_bar
// can try again.
void build_find_bar(WindowId) {
  PaneWindow* w = active_panes();
  const Element row = window_part("FindRow");
  if (!w || !row) return;
  // Cleared before the closing find_refresh: if build_controls finds no FindRoot, that refresh
  // stops at the cleared flag instead of making the bar again without end.
  w->find_due = false;
  build_controls(w, row);
  install_bar_hooks();
  // Comes last because new controls start empty; this fills in the query, status and button states
  // the controller already holds, such as after a language change.
  find_refresh();
}

void wire_find_bar(WindowId window) {
  PaneWindow* w = active_panes();
  if (!w || !window_part("FindRow")) return;
  // Once made, the bar is made again at every wiring (a new language), as it shows.
  if (w->find_row) {
    build_find_bar(window);
    return;
  }
  w->find_due = true;
  install_bar_hooks();
}

// True means that the row is made, now or earlier. A window that was never wired has no find_due
// and gives false. `why` only labels the perf trace.
bool ensure_find_bar(const char* why) {
  PaneWindow* w = active_panes();
  if (!w) return false;
  if (w->find_row) return true;
  if (!w->find_due) return false;
  const std::int64_t start = velo::perf_begin();
  build_find_bar(w->id);
  velo::perf_end(start, "panels: make the find bar", why);
  return w->find_row != 0;
}

void find_refresh() {
  PaneWindow* w = active_panes();
  if (!w) return;
  if (!w->find_root) {
    // Not made yet: made now when the find is open; a dump reads the bar's snapshot, which
    // makes it.
    if (!w->find_due) return;
    if (veloui::find_is_open()) {
      // No more work is needed after this: build_find_bar ends with its own find_refresh, which
      // then finds find_root and runs the full path.
      ensure_find_bar("shown");
    } else if (shell_hooks().write_find_dump) {
      shell_hooks().write_find_dump();
    }
    return;
  }
  const bool open = veloui::find_is_open();
  if (flag_prop(w->find_root, Prop::visible) != open) {
    set_prop(w->find_root, Prop::visible, open);
    // The canvas area changed: the floating palettes place themselves again.
    veloui::palettes_after_owner_moved();
  }
  {
    FlagScope syncing(w->find_syncing);
    const std::string query = veloui::find_query();
    // The text is written only when it differs, so a refresh caused by typing leaves the field as
    // the user has it.
    if (w->find_field && string_prop(w->find_field, Prop::text) != query) set_prop(w->find_field, Prop::text, query);
    if (w->find_count) {
      update_prop(w->find_count, Prop::text, veloui::find_status_text());
      set_prop(w->find_count, Prop::foreground, double(find_status_color(veloui::find_status())));
    }
    // Previous and Next depend on the query alone, so they stay enabled when a search finds
    // nothing.
    const bool enabled = !query.empty();
    update_prop(w->find_previous, Prop::enabled, enabled);
    update_prop(w->find_next, Prop::enabled, enabled);
  }
  // The dump comes after the controls are updated, since the snapshot reads the query and status
  // text from them.
  if (shell_hooks().write_find_dump) shell_hooks().write_find_dump();
}

bool find_field_focused() {
  PaneWindow* w = active_panes();
  return w && w->find_field && w->find_root && flag_prop(w->find_root, Prop::visible) &&
         elements().has_focus(w->find_field);
}

// Gives an empty rectangle while the bar is hidden or not made; the palette provider and the
// bar_rect hook both pass that on.
PixelRect find_screen_rect() {
  PaneWindow* w = active_panes();
  if (!w || !w->find_root || !flag_prop(w->find_root, Prop::visible)) return {};
  return elements().screen_rect(w->find_root);
}

FindSnapshot find_snapshot() {
  // Must come before the reads below, as it may make the controls they look at.
  ensure_find_bar("read");
  FindSnapshot s;
  PaneWindow* w = active_panes();
  s.open = w && w->find_root && flag_prop(w->find_root, Prop::visible);
  // The query and status text come from the controls, so the snapshot tells what the bar shows;
  // hit count, index and search state come from the controller.
  s.query = w && w->find_field ? string_prop(w->find_field, Prop::text) : std::string();
  s.count = veloui::find_hit_count();
  s.current = veloui::find_current_index();
  s.status_text = w && w->find_count ? string_prop(w->find_count, Prop::text) : veloui::find_status_text();
  s.field_focused = find_field_focused();
  s.has_results = veloui::find_has_hits();
  s.searching = veloui::find_status() == veloui::kFindSearching;
  // A closed bar leaves both rectangles at their defaults.
  if (s.open) {
    const PixelRect bar = find_screen_rect();
    const PixelRect count = w->find_count ? elements().screen_rect(w->find_count) : PixelRect{};
    const int b[4] = {bar.left, bar.top, bar.right, bar.bottom}, c[4] = {count.left, count.top, count.right, count.bottom};
    std::copy(std::begin(b), std::end(b), std::begin(s.bar));
    std::copy(std::begin(c), std::end(c), std::begin(s.count_rect));
  }
  return s;
}

}  // namespace velowinui
