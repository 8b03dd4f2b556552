// What the signing workflow gives the shell once the window is ready: the walk's shell hooks,
// the walk and date members of the signature UI state, the walk's keys, count and dump through
// the shell's providers, the HUD among the palette framework's floating windows, and the
// command x_sign_all_spots.
#include "app/dialogs/async_dialogs.h"
#include "app/palettes/fields.h"
#include "app/palettes/registry.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "app/shell/window_state.h"
#include "app/signatures/ui/palette.h"
#include "app/signatures/ui/placement.h"
#include "app/signatures/ui/sign_walk.h"

namespace veloui {

namespace {

PdfCanvasController* walk_controller() { return current_window_state()->controller.get(); }

void fill_walk_hooks() {
  SignWalkShellHooks& h = sign_walk_shell_hooks();
  // Every stop shown and the walk's end also move the palette's Sign Every Spot row.
  h.show_page = [](int page, double, double, double, double) {
    current_window_state()->page_canvas.go_to_page(page);
    redraw();
    signatures_palette_instance()->invalidate();
  };
  h.highlight_area = [](double x, double y, double w, double ht) {
    if (PdfCanvasController* c = walk_controller(); c && w > 0 && ht > 0) c->set_walk_highlight(x, y, w, ht);
    redraw();
  };
  h.clear_highlight = [] {
    if (PdfCanvasController* c = walk_controller()) c->clear_walk_highlight();
    redraw();
    signatures_palette_instance()->invalidate();
  };
  h.choose_signature = [](const SignWalkStop& s) {
    show_signatures_palette_for_spot(s.page, s.box.x, s.box.y, s.box.width, s.box.height, s.initials);
    redraw();
    return true;
  };
  h.dismiss_palette_spot = [] {
    signatures_palette_instance()->view.cancel_spot();
    redraw();
  };
  h.owner_window = [] { return current_window_state()->hwnd; };
  h.document_changed = [] { sync_ui_with_document(true); };
  // A palette field or a text box of the window (header, status bar, find bar, a text being
  // typed on the page) keeps its keys.
  h.text_editing_active = [] { return palette_text_editing_active() || text_input_active(); };
  h.message = [](const std::string& title, const std::string& text) {
    velowin::dialog_alert_async(current_window_state()->hwnd, title, text);
  };
  register_floating_window("sign_walk_hud", FloatingWindowHooks{enable_walk_hud, follow_owner_walk_hud});
}

// The date beside a signature placed from the palette: the Date box of the signing block found
// at the centre of the box the signature went into.
bool fill_spot_date(int page, double x, double y, double w, double h) {
  DocumentHost& host = *document_host();
  double ox = 0, oy = 0;
  if (!host.page_origin(page, &ox, &oy)) return false;
  const DocumentHost::FillSpot spot = host.fill_spot_at_point(ox + x + w / 2, oy + y + h / 2);
  if (!spot.valid || !spot.has_date) return false;
  std::string why;
  const velo::Rect& d = spot.date_page_rect;
  const bool ok = fill_date_box(host, page, d.x, d.y, d.width, d.height, &why);
  if (!ok) velowin::dialog_alert_async(current_window_state()->hwnd, veloui::tr("Signature placed"), date_failure_message(why));
  sync_ui_with_document(true);
  return ok;
}

void fill_walk_ui_state() {
  SignatureUiState& ui = signature_ui_state();
  ui.start_sign_walk = [] {
    const bool started = start_sign_walk();
    refresh_menu_state(false);
    return started;
  };
  ui.sign_walk_progress = [](std::int32_t* index, std::int32_t* total) {
    const SignWalk& w = SignWalk::shared();
    if (!w.running) return false;
    if (index) *index = w.index;
    if (total) *total = std::int32_t(w.stops.size());
    return true;
  };
  ui.stop_sign_walk = [] {
    SignWalk::shared().stop();
    refresh_menu_state(false);
  };
  ui.fill_spot_date = fill_spot_date;
}

// The walk runs on one window's host: it ends when that window closes (the host goes with it),
// and keys typed into another window are not its own.
bool walk_host_open(const DocumentHost* host) {
  for (const std::unique_ptr<WindowState>& s : window_state_list())
    if (s && !s->closed && s->host.get() == host) return true;
  return false;
}

WalkSnapshot walk_snapshot() {
  const SignWalk& w = SignWalk::shared();
  WalkSnapshot s;
  s.running = w.running;
  s.awaiting = w.awaiting;
  s.index = w.index;
  s.total = std::int32_t(w.stops.size());
  s.placed = w.placed;
  s.skipped = w.skipped;
  s.hud = walk_hud_exists();
  s.hud_topmost = walk_hud_topmost();
  s.hud_enabled = walk_hud_enabled();
  s.refusal = w.refusal;
  return s;
}

}  // namespace

void install_sign_walk() {
  ShellProviders& p = shell_providers();
  SignWalk& walk = SignWalk::shared();
  walk.host_open = walk_host_open;
  walk.host_current = [](const DocumentHost* host) { return document_host() == host; };
  // Every message of the thread comes here first, so a walk whose window has gone ends at once.
  p.sign_walk_key = [](const velowinui::ShellMessage& m) {
    SignWalk& w = SignWalk::shared();
    if (w.end_if_document_gone()) {
      refresh_menu_state(false);
      write_walk_dump();
    }
    return w.handle_key(m);
  };
  // A count that arrives later brings the menus up to date when it does.
  p.signing_spot_count = [] { return int(count_walk_stops(*document_host(), [] { refresh_menu_state(true); })); };
  p.walk_state = walk_snapshot;
  // After the palettes are made (the palette's spot entry points need them).
  register_window_ready_step(28, [] {
    fill_walk_hooks();
    fill_walk_ui_state();
  });
  add_command_wiring([] {
    bind_menu_command("x_sign_all_spots", [] {
      start_sign_walk();
      write_walk_dump();
      refresh_menu_state(false);
    });
  });
}

}  // namespace veloui
