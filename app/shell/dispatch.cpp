// The command tables, the ways commands run, and the handlers the shell itself carries out.
#include "app/shell/dispatch.h"

#include <algorithm>
#include <set>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/error_log.h"
#include "app/dialogs/info_hooks.h"

#include "app/shell/closing.h"
#include "app/shell/hosts.h"
#include "app/shell/menus.h"
#include "app/shell/organize.h"
#include "app/shell/recent.h"
#include "app/shell/samples.h"
#include "app/shell/saving.h"
#include "app/shell/upper_hooks.h"
#include "app/shell/providers.h"
#include "app/shell/shell.h"
#include "app/shell/shell_helpers.h"
#include "app/shell/start_screen.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace {

// Commands reach their handlers through two tables: a name that menu_command_id knows goes to the
// table keyed by menu id, and other names go to the named table, whose entries also need an
// enabled flag. Handlers work on the current window's state, so the window scope in force when one
// runs decides which document it touches. Edits that succeed end in sync_ui_with_document(true),
// while plain view changes only redraw or refresh the menu state. Wiring happens once the hooks
// and providers are set, because optional commands are bound only when the piece that carries them
// out is present.
std::vector<std::function<void()>>& wirings() {
  static std::vector<std::function<void()>> list;
  return list;
}

// The pointer is borrowed from the window state and may be null, so callers test it before use.
veloui::DocumentHost* current_host() { return current_window_state()->host.get(); }

bool host_has_document() {
  veloui::DocumentHost* h = current_host();
  return h && h->has_document();
}

// This depends on the controller alone and says nothing about the host, which is why cut and paste
// ask host_has_document first.
velo::Document* current_document() {
  WindowState* s = current_window_state();
  return s->controller ? s->controller->document() : nullptr;
}

// The close is posted as a message, so a command handler does not tear down its own window while
// it is still running.
void post_close(velowinui::WindowId id) {
  velowinui::ShellMessage m;
  m.message = velowinui::WM_CLOSE;
  m.window = id;
  velowinui::post_message(id, m);
}

// The false argument leaves out the costlier counts, which command_can_run asks for with true.
void after_view_change() {
  redraw();
  refresh_menu_state(false);
}

// The canvas takes the mode first, then the host, which is told only whether the display is
// facing: single and continuous both reach it as false. The layout is rebuilt before the settings
// are stored and the window is redrawn.
void set_display(std::int32_t mode) {
  WindowState* s = current_window_state();
  s->page_canvas.set_page_display(mode);
  if (s->host) s->host->set_page_display(mode == veloui::PageCanvas::kFacing, s->page_canvas.facing_cover);
  s->page_canvas.reset_layout(true);
  veloui::store_display_settings(s->page_canvas);
  // The menus' checks (the bar's, and the pages pane's read from it) and what they tell over
  // accessibility follow at once, not when the bar next opens.
  refresh_menu_state(false);
  redraw();
}

// With the shell up and a single window left, the document is closed and the window stays. With
// several windows, or without the shell, the window itself is asked to close.
void close_command() {
  WindowState* s = current_window_state();
  if (s->hwnd == velowinui::kNoWindow) return;
  if (!velowinui::shell_is_up() || velowinui::window_count() > 1) {
    post_close(s->hwnd);
    return;
  }
  close_window_note_bubbles(s->hwnd);
  // The answer may arrive after the window has closed or lost its host, so both are checked again
  // before the host is used.
  confirm_discard_changes_async([s](bool proceed) {
    if (!proceed || s->closed || !s->host) return;
    s->host->close_document();
    sync_ui_with_document(false);
  });
}

void new_document_command() {
  // Nothing is captured: host and window are looked up when the lambda runs, so the same code
  // serves the present window and, inside a WindowScope, a new one.
  auto fresh = [] {
    std::string error;
    veloui::DocumentHost* h = current_host();
    close_window_note_bubbles(current_window_state()->hwnd);
    if (h && h->new_document(&error)) sync_ui_with_document(false);
  };
  WindowState* s = current_window_state();
  if (!velowinui::shell_is_up()) {
    confirm_discard_changes_async([fresh](bool proceed) {
      if (proceed) fresh();
    });
    return;
  }
  // A window is reused only when it shows no file and holds no edits. An edited document that has
  // no path yet sends the new one to another window.
  if (s->document_path.empty() && !(s->host && s->host->is_modified())) {
    fresh();
    return;
  }
  const velowinui::WindowId id = velowinui::new_window(false);
  if (id == velowinui::kNoWindow) return;
  {
    // The scope makes the new window current just for fresh() and ends before the window is
    // activated.
    velowinui::WindowScope scope(id);
    fresh();
  }
  velowinui::activate_window(id);
  rebuild_window_menu();
}

// True undoes and false redoes. The window is synced without asking whether a step was taken, and
// it keeps its view.
void undo_redo(bool undo) {
  veloui::DocumentHost* h = current_host();
  if (!h) return;
  if (undo)
    h->undo();
  else
    h->redo();
  sync_ui_with_document(true);
}

// Clear on a selection of pages: one undo step, refused when no page would be left.
void delete_selected_pages(const std::vector<int>& pages) {
  WindowState* s = current_window_state();
  if (!s->host || !s->host->delete_pages(pages)) {
    velowin::dialog_alert_async(s->hwnd, std::string("Velomark"),
                                std::string(veloui::tr("The pages could not be deleted: a document keeps at least "
                                                       "one page.")));
    return;
  }
  // The selected indices belong to the page order before the delete, so the selections are dropped
  // before the window is synced.
  if (const ShellUpperHooks& up = shell_upper_hooks(); up.clear_page_selections) up.clear_page_selections();
  sync_ui_with_document(true);
}

// Targets are tried in a fixed order: selected pages, the controller's selected object, selected
// scene elements, then the selected annotation. A later target is tried only while nothing has
// been deleted, but a page selection ends the command even when its delete is refused.
void delete_command() {
  WindowState* s = current_window_state();
  if (!host_has_document()) return;
  if (const std::vector<int> pages = focused_page_selection(); !pages.empty()) {
    delete_selected_pages(pages);
    return;
  }
  bool deleted = s->controller && s->controller->selected_object && s->controller->delete_selected_object();
  if (!deleted)
    if (velo::Document* d = current_document(); d && d->editableSelectionCount() > 0) deleted = d->deleteSceneElements();
  // The annotation selected on the canvas: its refusal is told by the controller's alert.
  if (!deleted && s->controller && s->controller->annot_selection.selected) {
    // Success is read from the undo depth, since the delete call's own result is not used here: a
    // depth of 3 before and 4 after means the annotation went, while 3 and 3 means it was kept.
    // Without a host the answer is false.
    const std::int64_t depth = s->host ? s->host->undo_depth() : 0;
    s->controller->delete_selected_annotation();
    deleted = s->host && s->host->undo_depth() != depth;
  }
  if (deleted) sync_ui_with_document(true);
}

void cut_command() {
  velo::Document* d = host_has_document() ? current_document() : nullptr;
  // The delete runs only after a successful copy, so a failed copy leaves the selection in the
  // document.
  if (d && d->copySceneElements() && d->deleteSceneElements()) sync_ui_with_document(true);
}

void paste_command() {
  velo::Document* d = host_has_document() ? current_document() : nullptr;
  if (d && d->hasPastableNodes() && d->pasteSceneElements(20, 20)) {
    sync_ui_with_document(true);
    return;
  }
  // This line is reached with no document, with nothing pastable and after a failed paste alike.
  velowin::log_error(veloui::tr("PDF paste: the pasteboard carries no objects of this document \xE2\x80\x94 nothing pasted"));
}

// Both copy routes end here, the background one as a callback. Left-out glyphs are logged even
// when no text remains, and empty text leaves the clipboard's present content alone.
static void text_copied(const std::string& text, std::int64_t missing) {
  if (missing > 0)
    velowin::log_error(veloui::tr_count(
        "PDF copy as text: %d glyph(s) the file gives no meaning for were left out (no /ToUnicode, no usable encoding)",
        "PDF copy as text: %d glyph(s) the file gives no meaning for were left out (no /ToUnicode, no usable encoding)",
        missing));
  if (!text.empty()) copy_text_to_clipboard(text);
}

void copy_command() {
  WindowState* s = current_window_state();
  if (!s->controller) return;
  // A selection over long or many pages is read on a worker; the clipboard takes it once read.
  if (s->controller->copy_selection_in_background(text_copied)) return;
  std::int64_t missing = 0;
  const std::optional<std::string> text = s->controller->copy_selection_text(&missing);
  // No value skips the log message as well as the clipboard.
  if (text) text_copied(*text, missing);
}

// The two arguments name the same action for two receivers: the controller takes the command name,
// such as x_bring_to_front, and the document takes the verb, here front. A selected object has
// precedence, and the document's selection is not tried when the object command fails.
void arrange_command(const std::string& name, const char* verb) {
  WindowState* s = current_window_state();
  if (!host_has_document()) return;
  bool changed = false;
  if (s->controller && s->controller->selected_object)
    changed = s->controller->run_object_command(name);
  else if (velo::Document* d = current_document(); d && d->editableSelectionCount() > 0)
    changed = d->reorderSceneLayers(verb);
  if (changed) sync_ui_with_document(true);
}

// The page is zero-based and handed on unclamped: Previous Page from page 0 passes -1.
void go_to(int page) {
  WindowState* s = current_window_state();
  s->page_canvas.go_to_page(page);
  after_view_change();
}

// Each %d takes the next number in order, so "1 to %d" with {4} gives "1 to 4". A %d beyond the
// last number stays in the text, and surplus numbers are ignored. Other format codes are copied as
// they stand.
std::string with_numbers(const char* format, std::initializer_list<int> numbers) {
  std::string out;
  auto next = numbers.begin();
  for (const char* c = format; *c; ++c) {
    if (c[0] == '%' && c[1] == 'd' && next != numbers.end()) {
      out += std::to_string(*next++);
      // This steps over the d, and the loop's own increment then moves on to the next character.
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

void goto_page_command() {
  WindowState* s = current_window_state();
  veloui::DocumentHost* h = current_host();
  const int n = h && h->has_document() ? h->page_count() : 0;
  // With fewer than two pages there is nowhere to go, so no dialog opens.
  if (n < 2) return;
  const velowinui::WindowId owner = s->hwnd;
  // The dialog counts from 1 and the canvas from 0: on canvas page 2 the field starts at 3, and an
  // answer of 5 goes to canvas page 4. The limit n is the page count taken when the dialog opened.
  velowin::dialog_ask_number_async(
      owner, std::string(veloui::tr("Go to Page")), with_numbers(veloui::tr("Page number (1 to %d):"), {n}),
      s->page_canvas.current_page + 1, [owner, n](bool ok, int page) {
        if (!ok) return;
        if (page < 1 || page > n) {
          velowin::dialog_alert_async(
              owner, std::string(veloui::tr("Go to Page")),
              with_numbers(veloui::tr("There is no page %d \xE2\x80\x94 this document has %d pages, so positions run "
                                      "from 1 to %d."),
                           {page, n, n}));
          return;
        }
        go_to(page - 1);
      });
}

void reset_palettes_command() {
  velowin::dialog_confirm_async(current_window_state()->hwnd, std::string("Velomark"),
                                std::string(veloui::tr("Reset All Palettes?")),
                                std::string(veloui::tr("Every palette goes back to its default position and size.")),
                                std::string(veloui::tr("Reset")), std::string(veloui::tr("Cancel")), true,
                                [](bool reset) {
                                  // The provider is looked up when the answer comes and tested
                                  // again, since the dialog does not hold the caller up.
                                  const auto& placements = shell_providers().reset_palette_placements;
                                  if (reset && placements) placements();
                                });
}

// Positive degrees turn clockwise and negative ones anticlockwise, as the bindings with 90 and -90
// show.
void rotate_command(int degrees) {
  if (!host_has_document()) return;
  rotate_organized_pages(page_command_targets(), degrees);
}

void duplicate_current_page() {
  WindowState* s = current_window_state();
  veloui::DocumentHost* h = current_host();
  if (!h || !h->has_document()) return;
  const int n = h->page_count();
  if (n < 1) return;
  // The canvas page is brought into 0 to n - 1 before it reaches the host; the n < 1 return above
  // keeps those bounds in order.
  const int page = std::clamp(s->page_canvas.current_page, 0, n - 1);
  if (h->duplicate_pages({page})) sync_ui_with_document(true);
}

void toggle_rulers() {
  WindowState* s = current_window_state();
  s->page_canvas.rulers_shown = !s->page_canvas.rulers_shown;
  // The setting is stored as the text 1 or 0 at the moment of the toggle. The layout is then
  // rebuilt with the view kept.
  settings_write_string(std::string_view("velo_view_rulers"), s->page_canvas.rulers_shown ? "1" : "0");
  s->page_canvas.reset_layout(true);
  after_view_change();
}

void toggle_facing_cover() {
  WindowState* s = current_window_state();
  // The canvas is set first because the host and the stored settings read the flag back from it.
  // The host gets the cover flag in the other display modes too, along with false for facing.
  s->page_canvas.set_facing_cover(!s->page_canvas.facing_cover);
  if (s->host) s->host->set_page_display(s->page_canvas.display_mode == veloui::PageCanvas::kFacing,
                                         s->page_canvas.facing_cover);
  s->page_canvas.reset_layout(true);
  veloui::store_display_settings(s->page_canvas);
  refresh_menu_state(false);
  redraw();
}

// The order must match the titles in stamp_popup, because a single index picks the title, the item
// id and the command.
const char* const kStampCommands[] = {"x_add_stamp_approved", "x_add_stamp_draft", "x_add_stamp_confidential",
                                      "x_add_stamp_custom"};

// The standard stamps as a pop-up at the mouse; the chosen one runs as its command.
void stamp_popup() {
  velowinui::MenuModel menu;
  const char* const titles[] = {"Approved", "Draft", "Confidential", "Custom\xE2\x80\xA6"};
  for (int i = 0; i < 4; ++i) {
    velowinui::MenuItem item;
    item.id = 31232 + std::uint32_t(i);
    item.text = menu_display_text(titles[i], "");
    item.grayed = !command_available(kStampCommands[i]);
    menu.append(std::move(item));
  }
  // The mouse position comes in canvas coordinates and the pop-up needs screen coordinates, hence
  // the conversion.
  double x = 0, y = 0;
  velowinui::cursor_in_canvas(&x, &y);
  int sx = 0, sy = 0;
  view_to_screen(x, y, &sx, &sy);
  // The chosen id leads back to the table index: 31233 less 31232 is 1, which runs the draft
  // stamp. A result outside the four ids runs nothing. A longer list needs the loop bound and the
  // upper limit here changed together.
  const std::uint32_t chosen = velowinui::popup_menu(menu, sx, sy);
  if (chosen >= 31232 && chosen < 31236) dispatch_command(kStampCommands[chosen - 31232]);
}

// Being listed is not enough to be bound: wire_menu_commands also needs palette_toggle_state to
// recognise the name.
const char* const kPaletteToggles[] = {
    "x_toggle_swatches_palette",    "x_toggle_text_palette",      "x_toggle_info_palette",
    "x_toggle_pages_palette",       "x_toggle_separations_palette", "x_toggle_bookmarks_palette",
    "x_toggle_annotations_palette", "x_toggle_signatures_palette", "x_toggle_edit_palette",
    "x_toggle_tags_palette",        "x_toggle_doc_info_palette",  "x_toggle_ai_console",
    "x_toggle_feedback_palette"};

}  // namespace

std::map<int, std::function<void()>>& menu_command_handlers() {
  static std::map<int, std::function<void()>> table;
  return table;
}

// An entry may exist without a handler, and a new one starts disabled, so finding a name here does
// not mean it can run.
std::map<std::string, NamedCommand>& named_commands() {
  static std::map<std::string, NamedCommand> table;
  return table;
}

// An empty handler can be stored too; the lookups test for it and treat the command as unbound.
void bind_menu_command(const std::string& name, std::function<void()> handler) {
  const int id = menu_command_id(name);
  if (id == 0) return;
  menu_command_handlers()[id] = std::move(handler);
}

// Binding does not enable: a name bound for the first time will not run until
// set_named_command_enabled turns it on.
void bind_named_command(const std::string& name, std::function<void()> handler) {
  named_commands()[name].run = std::move(handler);
}

// A missing entry is made here, so a name may be enabled before its handler is bound.
void set_named_command_enabled(const std::string& name, bool enabled) { named_commands()[name].enabled = enabled; }

bool named_command_enabled(const std::string& name) {
  // The search uses find because indexing would add an entry for each unknown name asked about.
  const auto it = named_commands().find(name);
  return it != named_commands().end() && it->second.run && it->second.enabled;
}

// For a menu command this looks only at the handler, not at whether the item is grayed;
// command_can_run looks at both.
bool command_available(const std::string& name) {
  if (const int id = menu_command_id(name)) {
    const auto it = menu_command_handlers().find(id);
    return it != menu_command_handlers().end() && it->second;
  }
  return named_command_enabled(name);
}

bool run_named_command(const std::string& name) {
  if (!named_command_enabled(name)) return false;
  // A copy: the handler may rebind its own entry.
  const std::function<void()> run = named_commands()[name].run;
  run();
  return true;
}

namespace {

// A menu command runs here even while its item is grayed, whereas a named command needs its
// enabled flag. Callers that care about the item's state ask command_can_run first.
bool run_bound(const std::string& name) {
  const int id = menu_command_id(name);
  if (id == 0) return run_named_command(name);
  const auto it = menu_command_handlers().find(id);
  if (it == menu_command_handlers().end() || !it->second) return false;
  // The copy keeps the callable alive if the handler replaces its own table entry while running.
  const std::function<void()> handler = it->second;
  handler();
  return true;
}

}  // namespace

void dispatch_command(const std::string& name) {
  if (const auto& quiesce = shell_upper_hooks().page_thumbnails_quiesce) quiesce();
  run_bound(name);
}

bool run_command_by_name(const std::string& name) { return run_bound(name); }

bool command_can_run(const std::string& name) {
  const int id = menu_command_id(name);
  if (id == 0) return named_command_enabled(name);
  if (!command_available(name) || !menu_bar_exists()) return false;
  // These are counted when a menu opens; a palette asking about one is such a moment, so that it
  // never reads a state left over from before the document's marks were counted.
  static const char* const kCountedOnMenuOpen[] = {"x_sign_all_spots", "x_layout_remove_watermarks",
                                                   "x_edit_redact_apply", "x_edit_redact_unmark_all"};
  // The refresh itself asks the header and the palettes again: one count at a time.
  static bool counting = false;
  for (const char* counted : kCountedOnMenuOpen)
    if (name == counted && !counting) {
      // The flag is static so that calls nested inside the refresh see it: if the refresh asks
      // about x_edit_redact_apply while x_sign_all_spots is being answered, the inner call skips
      // the count and reads the item's present state.
      counting = true;
      refresh_menu_state(true);
      counting = false;
      break;
    }
  // A negative state counts as an item that cannot run. Only the two disabling flags are tested,
  // so a check mark does not stop a command.
  const std::int32_t state = shell_menu_bar()->state(std::uint32_t(id));
  return state >= 0 && (state & (velowinui::MF_GRAYED | velowinui::MF_DISABLED)) == 0;
}

// A name without a menu id has no item to carry a mark, so the answer for it is false.
bool command_checked(const std::string& name) {
  const int id = menu_command_id(name);
  if (id == 0 || !menu_bar_exists()) return false;
  const std::int32_t state = shell_menu_bar()->state(std::uint32_t(id));
  return state >= 0 && (state & velowinui::MF_CHECKED) != 0;
}

void run_menu_command(unsigned id) {
  const auto it = menu_command_handlers().find(int(id));
  if (it == menu_command_handlers().end() || !it->second) return;
  const std::function<void()> handler = it->second;
  handler();
}

// Adding does not run the wiring; one added after wire_menu_commands has run waits for the next
// run.
void add_command_wiring(std::function<void()> wiring) { wirings().push_back(std::move(wiring)); }

// The set sorts and removes duplicates: {4, 1, 4, 9} with 5 pages gives {1, 4}. When nothing valid
// is left, the current page stands in, clamped, so {9} with current page 7 gives {4}.
std::vector<int> normalize_page_selection(const std::vector<int>& selection, int page_count, int current) {
  // This return also protects the clamp below, whose upper bound would be -1 for zero pages.
  if (page_count < 1) return {};
  std::set<int> kept;
  for (const int p : selection)
    if (p >= 0 && p < page_count) kept.insert(p);
  if (kept.empty()) kept.insert(std::clamp(current, 0, page_count - 1));
  return std::vector<int>(kept.begin(), kept.end());
}

// Without a document the count is 0 and the list comes back empty, which rotate_organized_pages
// answers with false.
std::vector<int> page_command_targets() {
  WindowState* s = current_window_state();
  veloui::DocumentHost* h = current_host();
  const int n = h && h->has_document() ? h->page_count() : 0;
  return normalize_page_selection(selected_page_indices(), n, s->page_canvas.current_page);
}

bool page_commands_have_targets() {
  veloui::DocumentHost* h = current_host();
  return h && h->has_document() && h->page_count() >= 1;
}

bool rotate_organized_pages(const std::vector<int>& pages, int degrees) {
  veloui::DocumentHost* h = current_host();
  if (!h || !h->has_document() || pages.empty()) return false;
  const bool ok = h->rotate_pages(pages, degrees);
  if (ok) sync_ui_with_document(true);
  return ok;
}

int& pending_crash_kind() {
  static int kind = 0;
  return kind;
}

// Optional commands are bound only if their hook or provider is set by now; one set later needs
// its command bound separately. Binding replaces, so a second run renews the handlers but also
// runs the added wirings again.
void wire_menu_commands() {
  bind_menu_command("openDocument:", choose_file_and_open);
  bind_menu_command("performClose:", close_command);
  bind_menu_command("saveDocument:", [] { start_saving_document(); });
  bind_menu_command("saveDocumentAs:", [] { start_saving_document_as(); });
  bind_menu_command("newDocument:", new_document_command);
  bind_menu_command("terminate:", [] {
    if (const velowinui::WindowId id = current_window_state()->hwnd; id != velowinui::kNoWindow) post_close(id);
  });
  bind_menu_command("undo:", [] { undo_redo(true); });
  bind_menu_command("redo:", [] { undo_redo(false); });
  struct Arrange {
    const char* name;
    const char* verb;
  };
  for (const Arrange a : {Arrange{"x_bring_to_front", "front"}, Arrange{"x_bring_forward", "forward"},
                          Arrange{"x_send_backward", "backward"}, Arrange{"x_send_to_back", "back"}}) {
    // The handler outlives the loop, so it holds its own copy of the name; the verb points at a
    // string literal and can be kept as a pointer.
    const std::string name = a.name;
    const char* verb = a.verb;
    bind_menu_command(name, [name, verb] { arrange_command(name, verb); });
  }
  bind_menu_command("delete:", delete_command);
  bind_menu_command("cut:", cut_command);
  bind_menu_command("paste:", paste_command);
  bind_menu_command("x_select_all", [] {
    if (WindowState* s = current_window_state(); s->controller) s->controller->select_all_text();
    redraw();
  });
  bind_menu_command("x_deselect_all", [] {
    if (WindowState* s = current_window_state(); s->controller) s->controller->deselect_all();
    redraw();
  });
  bind_menu_command("copy:", copy_command);
  bind_menu_command("x_place", choose_graphic_and_place);
  bind_menu_command("x_first_page", [] { go_to(0); });
  bind_menu_command("x_prev_page", [] { go_to(current_window_state()->page_canvas.current_page - 1); });
  bind_menu_command("x_next_page", [] { go_to(current_window_state()->page_canvas.current_page + 1); });
  bind_menu_command("x_last_page", [] {
    current_window_state()->page_canvas.go_to_last_page();
    after_view_change();
  });
  bind_menu_command("x_zoom_in", [] {
    current_window_state()->page_canvas.zoom_in();
    redraw();
  });
  bind_menu_command("x_zoom_out", [] {
    current_window_state()->page_canvas.zoom_out();
    redraw();
  });
  bind_menu_command("x_actual_size", [] {
    current_window_state()->page_canvas.actual_size();
    redraw();
  });
  bind_menu_command("x_zoom_fit", [] {
    current_window_state()->page_canvas.zoom_fit_page();
    redraw();
  });
  bind_menu_command("x_fit_spread", [] {
    current_window_state()->page_canvas.zoom_fit_spread();
    redraw();
  });
  bind_menu_command("x_view_rulers", toggle_rulers);
  bind_menu_command("x_set_page_display:single", [] { set_display(veloui::PageCanvas::kSingle); });
  bind_menu_command("x_set_page_display:continuous", [] { set_display(veloui::PageCanvas::kContinuous); });
  bind_menu_command("x_set_page_display:facing", [] { set_display(veloui::PageCanvas::kFacing); });
  bind_menu_command("x_toggle_facing_cover", toggle_facing_cover);
  const ShellProviders& p = shell_providers();
  if (shell_upper_hooks().toggle_pages_sidebar) bind_menu_command("x_view_pages_sidebar", [] {
      // The hook is looked up again at each click, so the handler follows a replaced hook and does
      // nothing if it has been removed.
      if (const auto& toggle = shell_upper_hooks().toggle_pages_sidebar) toggle();
      refresh_menu_state(false);
    });
  if (p.toggle_palette && p.palette_toggle_state)
    for (const char* toggle : kPaletteToggles) {
      bool shown = false;
      // Only the return value matters here: false means the palette is unknown, and its command
      // stays unbound. The shown flag is required by the call and not used.
      if (!p.palette_toggle_state(toggle, &shown)) continue;
      const std::string name = toggle;
      bind_menu_command(name, [name] {
        if (const auto& flip = shell_providers().toggle_palette) flip(name);
        refresh_menu_state(false);
      });
    }
  if (p.toggle_palette && p.palette_toggle_state) {
    bool shown = false;
    if (p.palette_toggle_state("x_toggle_performance_palette", &shown))
      bind_menu_command("x_toggle_performance_palette", [] {
        if (const auto& flip = shell_providers().toggle_palette) flip("x_toggle_performance_palette");
        refresh_menu_state(false);
      });
  }
  bind_menu_command("x_goto_page", goto_page_command);
  if (p.reset_palette_placements) bind_menu_command("x_reset_palettes", reset_palettes_command);
  if (velowin::host_hooks().show_help) bind_menu_command("x_show_help", [] { velowin::show_help(); });
  if (velowin::host_hooks().show_shortcuts)
    bind_menu_command("x_keyboard_shortcuts", [] { velowin::show_shortcuts(); });
  bind_menu_command("x_open_sample_document", [] {
    if (const std::string path = sample_document_path("SampleDocument.pdf"); !path.empty()) do_open_path(path);
  });
  bind_menu_command("x_about", [] { show_splash(); });
  bind_menu_command("x_layout_organize_pages", [] {
    if (organize_session())
      organize_close();
    else
      organize_open();
  });
  bind_menu_command("x_layout_rotate_pages_cw", [] { rotate_command(90); });
  bind_menu_command("x_layout_rotate_pages_ccw", [] { rotate_command(-90); });
  bind_menu_command("x_layout_rotate_pages_180", [] { rotate_command(180); });

  // These names go to the named table, so they also wait for their enabled flag. Placing an image
  // shares its handler with the menu's x_place.
  bind_named_command("x_add_stamp_menu", stamp_popup);
  bind_named_command("x_place_image", choose_graphic_and_place);
  bind_named_command("x_page_duplicate_current", duplicate_current_page);

  // Running last lets a layer above replace a handler bound earlier in this function. A wiring
  // must not call add_command_wiring, because growing the list would invalidate this loop.
  for (const std::function<void()>& wiring : wirings())
    if (wiring) wiring();
}

// The bar comes first and the handlers second, so that the refresh finds both when it works out
// the first state. The accelerator table is made last.
void install_menu_commands() {
  shell_menu_bar();
  wire_menu_commands();
  for (const char* name : {"x_show_signatures_palette", "x_signature_draw", "x_signature_draw_initials",
                           "x_signature_type", "x_signature_type_initials", "x_signature_from_photo",
                           "x_signature_take_photo", "x_signature_import", "x_signature_initials_from",
                           "x_signature_new_profile"})
    named_commands()[name];
  velowin::set_live_menu(current_window_state()->hwnd, shell_menu_bar());
  refresh_menu_state(false);
  set_accelerator_table(create_accelerator_table());
}
