// The main window procedure: keys and typed characters (the bare letters choose tools), focus
// loss, session end, application activation, commands, timers, dropped files, the services'
// messages and the document host's model changes.
#include <cstdio>
#include <exception>

#include "app/shell/closing.h"
#include "app/shell/command_calls.h"
#include "app/shell/dumps.h"
#include "app/shell/opening.h"
#include "app/shell/organize.h"
#include "app/shell/shell.h"
#include "app/shell/tool_keys.h"
#include "app/shell/tools.h"
#include "app/shell/upper_hooks.h"
#include "foundation/log.h"
#include "foundation/utf.h"

namespace {

char16_t g_pending_high_surrogate = 0;

int modifier_bits_now() {
  int bits = 0;
  if (velowinui::key_down(velowinui::VK_SHIFT)) bits |= kModShift;
  if (velowinui::key_down(velowinui::VK_MENU)) bits |= kModAlt;
  if (velowinui::key_down(velowinui::VK_CONTROL)) bits |= kModCtrl;
  return bits;
}

void call_hook(const std::function<void()>& hook) {
  if (hook) hook();
}

std::int64_t on_key_down(const velowinui::ShellMessage& m) {
  WindowState* s = current_window_state();
  const int vk = int(m.wparam);
  if (organize_session() && organize_handle_key(vk)) return 0;
  const int mods = modifier_bits_now();
  if (s->controller) {
    CanvasKeyEvent e;
    e.key = vk;
    e.modifiers = mods;
    e.repeat = (m.lparam & velowinui::kKeyRepeatBit) != 0;
    e.down = true;
    if (s->controller->key_down(e)) {
      redraw();
      refresh_menu_state(false);
      return 0;
    }
    if (vk == velowinui::VK_TAB && controller_text_editing(*s->controller)) return 0;
  }
  const bool has_document = s->host && s->host->has_document();
  if (mods == 0 && has_document) {
    const bool editing = s->controller && controller_text_editing(*s->controller);
    if (editing && (vk == velowinui::VK_SPACE || vk == velowinui::VK_RETURN)) return 0;
    veloui::PageCanvas& canvas = s->page_canvas;
    switch (vk) {
      case velowinui::VK_PRIOR:
      case velowinui::VK_NEXT: {
        const double before = canvas.scroll_y;
        canvas.page_scroll(vk == velowinui::VK_PRIOR ? -1 : 1);
        if (canvas.scroll_y != before) {
          redraw();
          refresh_menu_state(false);
        }
        return 0;
      }
      case velowinui::VK_HOME:
        dispatch_command("x_first_page");
        return 0;
      case velowinui::VK_END:
        dispatch_command("x_last_page");
        return 0;
      case velowinui::VK_SPACE:
        if (!s->space_pan) {
          s->space_pan = true;
          canvas.set_pan_latch(true);
          velowinui::refresh_canvas_cursor();
        }
        return 0;
      case velowinui::VK_RETURN:
        // The controller's Return action runs through its key handler above.
        return 0;
      default:
        break;
    }
  }
  if (vk == velowinui::VK_TAB) toggle_palettes_hidden();
  return 0;
}

std::int64_t on_key_up(const velowinui::ShellMessage& m) {
  WindowState* s = current_window_state();
  if (int(m.wparam) == velowinui::VK_SPACE && s->space_pan) {
    s->space_pan = false;
    s->page_canvas.set_pan_latch(false);
    velowinui::refresh_canvas_cursor();
    redraw();
  }
  return 0;
}

std::int64_t on_char(const velowinui::ShellMessage& m) {
  WindowState* s = current_window_state();
  if (!s->controller) return 0;
  const char16_t unit = char16_t(m.wparam & 0xFFFF);
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    g_pending_high_surrogate = unit;
    return 0;
  }
  std::u16string text;
  if (unit >= 0xDC00 && unit <= 0xDFFF && g_pending_high_surrogate)
    text = {g_pending_high_surrogate, unit};
  else
    text = {unit};
  g_pending_high_surrogate = 0;
  CanvasKeyEvent e;
  e.text = velo::utf16_to_utf8(text);
  e.modifiers = modifier_bits_now();
  if (s->controller->char_input(e)) {
    redraw();
    refresh_menu_state(false);
    return 0;
  }
  if (e.modifiers & (kModCtrl | kModAlt)) return 0;
  const bool caps = velowinui::key_down(velowinui::VK_CAPITAL);
  const bool shift = (e.modifiers & kModShift) != 0;
  const bool letter_upper = unit >= 'A' && unit <= 'Z';
  const bool shifted = shift || (letter_upper && !caps);
  if (shifted) {
    if (unit == 'R' || (unit == 'r' && shift)) dispatch_command("x_view_rulers");
    return 0;
  }
  if (text.size() != 1 || unit < 0x20) return 0;
  const char* editor_tool = veloui::tool_for_shortcut_key(std::uint32_t(unit));
  if (!editor_tool) return 0;
  const std::string id = tool_id_for_name(editor_tool);
  // Only a tool the action bar shows: a key never leaves the window in a tool the user cannot see.
  int tab = 0;
  if (is_available_tool(id) && veloui::action_bar_tab_of_tool(id, &tab)) {
    s->action_bar.select_tab(tab);
    set_current_tool(id);
    redraw();
    refresh_menu_state(false);
    return 0;
  }
  char line[160];
  // The log's reader is the user as often as a developer: this line is in English.
  std::snprintf(line, sizeof line, "bare letter '%s': %s is not available on this document", e.text.c_str(), id.c_str());
  velo::log_line(line);
  return 0;
}

std::int64_t on_timer(const velowinui::ShellMessage& m) {
  switch (m.wparam) {
    case 2631:
      update_animation_timer();
      if (current_window_state()->animating) redraw();
      break;
    case 61818:
      velowinui::timer_kill(61818);
      clear_deferred_tick();
      if (WindowState* s = current_window_state(); s->status_summary_due && !s->status_summary_ready) {
        s->status_summary_ready = true;
        // Before the steps: the signature check is running by the time anything shows its badge.
        std::vector<std::function<void()>> held;
        held.swap(s->after_first_frame);
        for (const auto& work : held) work();
        run_first_frame_steps();
      }
      redraw();
      break;
    case 51109:
      velowinui::timer_kill(51109);
      if (const auto& crash = shell_providers().crash_test; crash && pending_crash_kind() > 0) crash(pending_crash_kind());
      break;
    case 2583: {
      if (velowinui::shell_is_up()) velowinui::timer_kill(2583);
      velowinui::ShellMessage close;
      close.message = velowinui::WM_CLOSE;
      for (velowinui::WindowId id : velowinui::window_ids()) velowinui::post_message(id, close);
      break;
    }
    default:
      if (const auto& timer = shell_upper_hooks().timer) timer(m.wparam);
      break;
  }
  return 0;
}

}  // namespace

std::uint32_t model_changed_message() {
  static const std::uint32_t message = velowinui::register_window_message("VELOModelChanged");
  return message;
}

void redraw() {
  if (velowinui::shell_is_up()) velowinui::invalidate();
}

void show_page_jump() {
  redraw();
  refresh_menu_state(false);
  if (velowinui::shell_is_up()) velowinui::refresh_chrome();
}

std::int64_t main_wnd_proc(const velowinui::ShellMessage& m) {
  WindowState* s = current_window_state();
  const ShellUpperHooks& up = shell_upper_hooks();
  if (up.message_breadcrumb) up.message_breadcrumb(m);
  switch (m.message) {
    case velowinui::WM_KEYDOWN:
    case velowinui::WM_SYSKEYDOWN:
      return on_key_down(m);
    case velowinui::WM_KEYUP:
    case velowinui::WM_SYSKEYUP:
      return on_key_up(m);
    case velowinui::WM_CHAR:
      return on_char(m);
    case velowinui::WM_KILLFOCUS:
      if (s->controller) {
        s->controller->end_editing();
        redraw();
      }
      return 0;
    case velowinui::WM_QUERYENDSESSION:
      // Saves in progress land first: a save that fails leaves its window unsaved.
      for (const auto& each : window_state_list())
        if (!each->closed && each->host) each->host->settle_save();
      return any_window_modified() ? 0 : 1;
    case velowinui::WM_ENDSESSION:
      if (m.wparam != 0) save_on_session_end();
      return 0;
    case velowinui::WM_ACTIVATEAPP:
      s->app_active = m.wparam != 0;
      if (up.palettes_show_for_activation) up.palettes_show_for_activation(s->app_active);
      redraw();
      return 0;
    case velowinui::WM_MOVE:
    case velowinui::WM_EXITSIZEMOVE:
      call_hook(up.palettes_after_owner_moved);
      // The pages dump's rows are places on the screen: they move with the window.
      write_pages_dump();
      return 0;
    case velowinui::WM_COMMAND: {
      const unsigned id = unsigned(m.wparam & 0xFFFF), kind = unsigned((m.wparam >> 16) & 0xFFFF);
      if (kind == 1 && !is_menu_command_enabled(id)) return 0;
      if (kind > 1) return 0;
      run_menu_command_id(id);
      refresh_menu_state(false);
      return 0;
    }
    case velowinui::WM_TIMER:
      return on_timer(m);
    case velowinui::WM_INITMENUPOPUP:
      refresh_menu_state(true);
      return 0;
    case velowinui::WM_DROPFILES:
      open_dropped_files(m.paths);
      return 0;
    case velowinui::WM_APP + 7:
      if (up.feedback_result) up.feedback_result(m.wparam);
      return 0;
    case velowinui::WM_APP + 9:
      if (up.updater_message) up.updater_message(m);
      return 0;
    default:
      break;
  }
  if (m.message == model_changed_message()) {
    update_window_title();
    refresh_menu_state(false);
    redraw();
    call_hook(up.reload_palettes);
  }
  return 0;
}

std::int64_t main_wnd_proc_guarded(const velowinui::ShellMessage& m) {
  try {
    return main_wnd_proc(m);
  } catch (...) {
    if (velowinui::report_handler_exception("window procedure")) return 0;
    try {
      throw;
    } catch (const std::exception& e) {
      velo::log_line(std::string("eccezione C++ non catturata nella window procedure: ") + e.what());
    } catch (...) {
      velo::log_line("eccezione C++ non catturata nella window procedure");
    }
    std::terminate();
  }
}
