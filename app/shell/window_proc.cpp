// The main window procedure: keys and typed characters for the canvas and its controller,
// focus loss, timers, model changes and menu commands.
#include <exception>

#include "app/shell/shell.h"
#include "foundation/log.h"
#include "foundation/utf.h"

namespace {

char16_t g_pending_high_surrogate = 0;
bool g_deferred_tick = false;

int modifier_bits_now() {
  int bits = 0;
  if (velowinui::key_down(velowinui::VK_SHIFT)) bits |= kModShift;
  if (velowinui::key_down(velowinui::VK_MENU)) bits |= kModAlt;
  if (velowinui::key_down(velowinui::VK_CONTROL)) bits |= kModCtrl;
  return bits;
}

bool text_editing(const PdfCanvasController& c) {
  return c.typing_active || c.text_box.editing || c.field_editor.active;
}

std::int64_t on_key_down(const velowinui::ShellMessage& m) {
  WindowState* s = current_window_state();
  const int vk = int(m.wparam);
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
    if (vk == velowinui::VK_TAB && text_editing(*s->controller)) return 0;
  }
  const bool has_document = s->host && s->host->has_document();
  if (mods == 0 && has_document) {
    const bool editing = s->controller && text_editing(*s->controller);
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
      default:
        break;
    }
  }
  return 0;
}

std::int64_t on_key_up(const velowinui::ShellMessage& m) {
  WindowState* s = current_window_state();
  if (int(m.wparam) == velowinui::VK_SPACE && s->space_pan) {
    s->space_pan = false;
    // Space only latches the hand while held; the hand tool keeps its own latch.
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
  std::u16string text;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    g_pending_high_surrogate = unit;
    return 0;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF && g_pending_high_surrogate) {
    text = {g_pending_high_surrogate, unit};
  } else {
    text = {unit};
  }
  g_pending_high_surrogate = 0;
  CanvasKeyEvent e;
  e.text = velo::utf16_to_utf8(text);
  e.modifiers = modifier_bits_now();
  if (s->controller->char_input(e)) {
    redraw();
    refresh_menu_state(false);
  }
  return 0;
}

std::int64_t on_timer(const velowinui::ShellMessage& m) {
  switch (m.wparam) {
    case 61818:
      velowinui::timer_kill(61818);
      g_deferred_tick = false;
      redraw();
      break;
    case 2631: {
      WindowState* s = current_window_state();
      if (s->controller && s->controller->is_animating())
        redraw();
      else if (velowinui::shell_is_up())
        velowinui::timer_kill(2631);
      break;
    }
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

std::int64_t main_wnd_proc(const velowinui::ShellMessage& m) {
  WindowState* s = current_window_state();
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
    case velowinui::WM_TIMER:
      return on_timer(m);
    case velowinui::WM_COMMAND:
      run_menu_command(m.wparam);
      refresh_menu_state(false);
      return 0;
    case velowinui::WM_ACTIVATEAPP:
      s->app_active = m.wparam != 0;
      redraw();
      return 0;
    case velowinui::WM_DROPFILES:
      for (const std::string& path : m.paths) do_open_path(path);
      return 0;
    default:
      break;
  }
  if (m.message == model_changed_message()) {
    update_window_title();
    refresh_menu_state(false);
    redraw();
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
