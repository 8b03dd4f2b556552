// Closing a window: the state dump (VELO_STATE_OUT), the snapshot and the save asked for at
// quit, then the save-or-discard question; the end of the session and the one-time teardown.
#include "app/shell/closing.h"

#include <memory>
#include <set>

#include "app/canvas/host_hooks.h"
#include "app/canvas/page_canvas.h"
#include "app/canvas/page_pictures.h"
#include "app/dialogs/dialog_host.h"

#include "app/shell/shell.h"
#include "app/shell/tools.h"
#include "app/shell/upper_hooks.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/small_text.h"
#include "foundation/translations.h"

namespace {

struct JsonObject {
  std::string text = "{";
  void key(const char* k) {
    if (text.size() > 1) text += ',';
    text += '"';
    text += k;
    text += "\":";
  }
  void num(const char* k, double v) {
    key(k);
    text += velo::fixed_text(v, 4);
  }
  void flag(const char* k, bool v) {
    key(k);
    text += v ? "true" : "false";
  }
  void str(const char* k, const std::string& v) {
    key(k);
    // The one escaper of every dump: control bytes escaped, bytes that are not UTF-8 as U+FFFD.
    text += '"' + velowin::json_escape(v) + '"';
  }
};

// The windows whose save-changes question at close is up.
std::set<velowinui::WindowId>& windows_asked_to_close() {
  static std::set<velowinui::WindowId> ids;
  return ids;
}

std::string replace_window_number(std::string path, std::int32_t window_id) {
  const std::string n = std::to_string(window_id < 1 ? 1 : window_id);
  for (std::size_t at = path.find("{n}"); at != std::string::npos; at = path.find("{n}", at + n.size()))
    path.replace(at, 3, n);
  return path;
}

}  // namespace

std::string state_dump_json() {
  WindowState* s = current_window_state();
  const veloui::PageCanvas& c = s->page_canvas;
  const std::string tool = current_tool_id();
  const std::string raw = tool_name_for_id(tool);
  velowinui::ScrollBarState v, h;
  velowinui::scroll_bar_states(&v, &h);
  veloui::DocumentHost* host = s->host.get();
  const bool has_document = host && host->has_document();
  JsonObject j;
  j.str("tool", tool);
  j.str("tool_raw", raw);
  j.num("zoom", c.zoom);
  j.num("scroll_x", c.scroll_x);
  j.num("scroll_y", c.scroll_y);
  j.num("content_w", c.content_width);
  j.num("content_h", c.content_height);
  j.num("view_w", double(c.viewport_right) - double(c.viewport_left));
  j.num("view_h", double(c.viewport_bottom) - double(c.viewport_top));
  j.flag("vbar_shown", v.visible);
  j.num("vbar_max", v.maximum);
  j.num("vbar_value", v.value);
  j.num("vbar_x", v.x);
  j.num("vbar_y", v.y);
  j.num("vbar_w", v.width);
  j.num("vbar_h", v.height);
  j.flag("hbar_shown", h.visible);
  j.num("hbar_max", h.maximum);
  j.num("hbar_value", h.value);
  j.flag("has_document", has_document);
  j.str("doc_name", host ? host->display_name() : std::string());
  j.str("doc_path", host ? host->document_path() : std::string());
  j.num("page", c.current_page + 1);
  j.num("pages", host ? host->page_count() : 0);
  j.num("undo_depth", host ? host->undo_depth() : 0);
  j.str("undo_label", host ? host->undo_label() : std::string());
  j.flag("dirty", host && host->is_modified());
  j.num("annot_page", host ? host->selected_annotation_page() : -1);
  j.num("annot_obj", host ? double(host->selected_annotation_object()) : -1);
  const PdfCanvasController* ctl = s->controller.get();
  j.flag("object_selected", ctl && ctl->selected_object.has_value());
  j.flag("text_selection", ctl && s->controller->has_text_selection());
  j.flag("text_caret", ctl && s->controller->has_text_caret());
  j.flag("text_editing", ctl && controller_text_editing(*ctl));
  j.flag("annot_band", ctl && ctl->annot_press.active);
  // Additions stand after the members readers take by position. Where the current page lies in
  // the view (pixels from the view's top-left corner), so a run can tell which part of it is shown.
  if (const veloui::PageCanvas::Placement p = c.placements.at(c.current_page); p.page == c.current_page) {
    j.num("page_left", p.x0 + c.origin_x - c.viewport_left);
    j.num("page_top", p.y0 + c.origin_y - c.viewport_top);
    j.num("page_right", p.x1 + c.origin_x - c.viewport_left);
    j.num("page_bottom", p.y1 + c.origin_y - c.viewport_top);
  }
  j.text += '}';
  return j.text;
}

void close_note_bubbles() {
  if (shell_upper_hooks().note_bubbles_destroy_all) shell_upper_hooks().note_bubbles_destroy_all();
}

void close_window_note_bubbles(velowinui::WindowId window) {
  if (const auto& close = shell_upper_hooks().note_bubbles_close_window) close(window);
}

bool on_close_request() {
  WindowState* s = current_window_state();
  if (s->force_close) return true;
  // Their text belongs to the document the save-or-discard question asks about.
  close_window_note_bubbles(s->hwnd);
  if (const std::string state_out = get_env("VELO_STATE_OUT"); !state_out.empty())
    write_output_file(replace_window_number(state_out, s->window_id), state_dump_json());
  const std::string shot = get_env("VELO_CANVAS_SHOT");
  {
    // Nobody waits on a shot's frames: they draw the rasters they miss, as `velotool render` does.
    const veloui::CanvasRastersDrawnInFrame drawn_here;
    if (!get_env("VELO_CANVAS_SHOT_ON_QUIT").empty() && !shot.empty()) veloui::settle_page_pictures([] {
        if (velowinui::shell_is_up()) velowinui::render_now();
      });
    if (!get_env("VELO_CANVAS_SHOT_ON_QUIT").empty() && !shot.empty() && !velowinui::write_canvas_shot(shot))
      velo::log_line("gate: VELO_CANVAS_SHOT_ON_QUIT non scritto (" + shot + ")");
  }
  const std::string save_path = get_env("VELO_SAVE_PATH");
  if (!get_env("VELO_SAVE_ON_QUIT").empty() && !save_path.empty() && s->host && s->host->has_document()) {
    close_note_bubbles();
    const veloui::DocumentHost::SaveOutcome r = s->host->save_as(save_path);
    if (!r.ok)
      write_output_file(save_path + ".error.txt",
                        r.message.empty() ? std::string(veloui::tr("save_as failed with no message")) : r.message);
    sync_ui_with_document(true);
  }
  if (s->force_close) return true;
  const velowinui::WindowId window = s->hwnd;
  // A close asked for again while its question is up (the session's end, a signal) waits for
  // that answer rather than asking twice.
  if (windows_asked_to_close().count(window)) return false;
  windows_asked_to_close().insert(window);
  auto allowed = std::make_shared<bool>(false);
  const bool at_once = confirm_discard_changes_async([allowed, s, window](bool may) {
    windows_asked_to_close().erase(window);
    *allowed = may;
    if (!may) {
      velowinui::close_request_refused(window);
      return;
    }
    s->force_close = true;
    velowinui::ShellMessage close;
    close.message = velowinui::WM_CLOSE;
    velowinui::post_message(window, close);
  });
  return at_once && *allowed;
}

bool any_window_modified() {
  for (const auto& s : window_state_list())
    if (!s->closed && s->host && s->host->has_document() && s->host->is_modified()) return true;
  return false;
}

void save_on_session_end() {
  close_note_bubbles();
  WindowState* s = current_window_state();
  const std::string save_path = get_env("VELO_SAVE_PATH");
  if (!get_env("VELO_SAVE_ON_QUIT").empty() && !save_path.empty() && s->host && s->host->has_document())
    s->host->save_as(save_path);
  on_app_exit();
}

void on_app_exit() {
  static bool done = false;
  if (done) return;
  done = true;
  run_app_exit_steps();
  velowinui::abandon_dialogs();
  velowin::close_info_windows();
}
