// The window's title, its refresh after its document changed as a whole, and the refresh of the
// process-wide surfaces when another window becomes current.
#include <cstdio>

#include "app/shell/opening.h"
#include "app/shell/recent.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "foundation/translations.h"

namespace {

const char* kTitleBullet = "\xE2\x80\xA2 ";
const char* kSuffix = " \xE2\x80\x94 Velomark";

// Calling an empty std::function throws, so hooks without arguments go through this test.
void call_if_set(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

// Builds the title from the document's state: a modified "Report" reads as bullet, "Report", dash
// and "Velomark". Without a document it is the pending file's name with the suffix, or the bare
// program name.
std::string window_title_text() {
  WindowState* s = current_window_state();
  if (!s->host || !s->host->has_document()) {
    // The window shown before a named file's reading ends is already that file's.
    const std::string pending = pending_document_name();
    return pending.empty() ? "Velomark" : pending + kSuffix;
  }
  return (s->host->is_modified() ? kTitleBullet : "") + veloui::shown_document_name(*s->host) + kSuffix;
}

void update_window_title() {
  WindowState* s = current_window_state();
  // A state without a window yet has nothing to title.
  if (s->hwnd == velowinui::kNoWindow) return;
  const std::string title = window_title_text();
  const bool has_document = s->host && s->host->has_document();
  // The window layer leaves an unchanged title alone.
  if (velowinui::shell_is_up())
    velowinui::set_window_title(title, has_document ? veloui::shown_document_name(*s->host) : pending_document_name(),
                                has_document && s->host->is_modified());
}

// Call it after the host's document was replaced as a whole. State is brought up to date first,
// then the view, then title, menus and palettes, so the palettes reload against a finished state.
void sync_ui_with_document(bool keep_view) {
  WindowState* s = current_window_state();
  s->model_generation = s->host ? s->host->model_generation() : 0;
  s->document_path = s->host ? s->host->document_path() : std::string();
  if (const auto& note = shell_upper_hooks().set_crash_context) {
    char text[220];
    // The display name: a crash report names no folder.
    const std::string name = s->host && s->host->has_document() ? s->host->display_name() : std::string();
    // The name is cut at 150 bytes so that the page count still fits: even an 11-character number
    // makes 172 characters, below the 220 of the buffer.
    std::snprintf(text, sizeof text, "%.150s  (%d pagine)", name.empty() ? "(senza nome)" : name.c_str(),
                  s->host ? s->host->page_count() : 0);
    note("documento", text);
  }
  if (s->controller) s->controller->reset();
  // Comes before the page display and the jump to the first page, which both build on the new
  // layout.
  s->page_canvas.reset_layout(keep_view);
  if (s->host)
    s->host->set_page_display(s->page_canvas.display_mode == veloui::PageCanvas::kFacing, s->page_canvas.facing_cover);
  if (!keep_view) s->page_canvas.go_to_page(0);
  update_window_title();
  refresh_menu_state(false);
  rebuild_window_menu();
  redraw();
  call_if_set(shell_upper_hooks().reload_palettes);
}

void on_window_activated() {
  WindowState* s = current_window_state();
  // An activation can still arrive for a window already marked closed; it must not become the
  // palettes' owner.
  if (s->closed) return;
  const ShellUpperHooks& up = shell_upper_hooks();
  // The owner is moved first, because palettes_after_owner_moved and the reload rely on the new
  // one.
  if (up.palettes_set_owner) up.palettes_set_owner(s->hwnd);
  if (up.note_bubbles_attach_shell) up.note_bubbles_attach_shell(s->hwnd);
  call_if_set(up.palettes_after_owner_moved);
  call_if_set(up.reload_palettes);
  call_if_set(up.palettes_invalidate_all);
  update_window_title();
  refresh_menu_state(false);
  rebuild_window_menu();
  if (velowinui::shell_is_up()) velowinui::refresh_chrome();
  redraw();
}
