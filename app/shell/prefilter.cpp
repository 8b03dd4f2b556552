/*
 * Decides whether a message is consumed here or goes on to normal dispatch. The welcome overlay,
 * the signature walk and the organize grid get their turn first; then keys that belong to text
 * being edited are let through, and only what remains is matched against the accelerator table and
 * sent to the main window as a command. That order keeps shortcuts from stealing typing. The Tab
 * toggle keeps its own process-wide record of the palettes it hid, so that a later press can bring
 * them back.
 */
#include "app/shell/prefilter.h"

#include <algorithm>

#include "app/dialogs/info_hooks.h"
#include "app/frame/frame.h"
#include "app/shell/dispatch.h"
#include "app/shell/dumps.h"
#include "app/shell/menus.h"
#include "app/shell/organize.h"
#include "app/shell/providers.h"
#include "app/shell/shell.h"
#include "app/shell/start_screen.h"

namespace {

// Mouse and pointer messages of the Windows build that dismiss the welcome overlay.
constexpr std::uint32_t kNcLButtonDown = 0x00A1, kNcRButtonDown = 0x00A4, kLButtonDown = 0x0201,
                        kRButtonDown = 0x0204, kMButtonDown = 0x0207, kMouseWheel = 0x020A, kMouseHWheel = 0x020E,
                        kNcPointerDown = 0x0242, kPointerDown = 0x0246, kPointerWheel = 0x024E,
                        kPointerHWheel = 0x024F;

// to_show holds the keys to bring back at the next show; hidden tells whether the last toggle hid
// palettes.
struct TabHiding {
  std::vector<std::string> to_show;
  bool hidden = false;
};

TabHiding& tab_hiding() {
  static TabHiding t;
  return t;
}

std::function<bool(int)>& key_source() {
  static std::function<bool(int)> source;
  return source;
}

bool key_held(int vk) { return key_source() ? key_source()(vk) : velowinui::key_down(vk); }

bool is_key_press(const velowinui::ShellMessage& m) {
  return m.message == velowinui::WM_KEYDOWN || m.message == velowinui::WM_SYSKEYDOWN;
}

bool palette_text_editing() {
  const auto& f = shell_providers().palette_text_editing;
  return f && f();
}

bool panel_text_focused() {
  const auto& f = shell_providers().panel_text_focused;
  // The provider is not asked until the shell is up.
  return velowinui::shell_is_up() && f && f();
}

bool canvas_text_editing() {
  const PdfCanvasController* c = current_window_state()->controller.get();
  return c && (c->typing_active || c->text_box.editing || c->field_editor.active);
}

}  // namespace

void set_key_state_source(std::function<bool(int vk)> source) { key_source() = std::move(source); }

bool palettes_hidden_by_tab() { return tab_hiding().hidden; }

// The bits add up, so Ctrl with Shift gives 9; pre_translate_message matches accelerators with
// this value.
int modifier_mask() {
  int bits = 0;
  if (key_held(velowinui::VK_SHIFT)) bits |= 1;
  if (key_held(velowinui::VK_MENU)) bits |= 4;
  if (key_held(velowinui::VK_CONTROL)) bits |= 8;
  return bits;
}

bool welcome_is_shown() {
  const auto& f = welcome_host_hooks().is_shown;
  return f && f();
}

bool welcome_cursor_over_overlay(velowinui::WindowId window) {
  const auto& f = welcome_host_hooks().cursor_over_overlay;
  return window != velowinui::kNoWindow && f && f(window);
}

void welcome_dismiss_if_shown() {
  if (welcome_is_shown()) welcome_hide();
}

bool forward_wheel_to_welcome(const velowinui::ShellMessage& m) {
  const WelcomeHostHooks& h = welcome_host_hooks();
  if (!h.show || m.message != kMouseWheel || !welcome_is_shown()) return false;
  if (m.window == velowinui::kNoWindow || !welcome_cursor_over_overlay(m.window)) return false;
  // The wheel delta is the signed high word of wparam: 0xFF88 there means -120. The message counts
  // as consumed even with no scroll hook.
  if (h.scroll) h.scroll(int(std::int16_t((m.wparam >> 16) & 0xFFFF)));
  return true;
}

bool is_text_field_edit_key(const velowinui::ShellMessage& m) {
  if (!is_key_press(m)) return false;
  // A key addressed to the main window is not a palette field's, even while a palette is editing
  // text.
  const bool palette_field = palette_text_editing() && m.window != current_window_state()->hwnd;
  if (!palette_field && !panel_text_focused()) return false;
  const int vk = int(m.wparam);
  if (vk == velowinui::VK_DELETE || vk == velowinui::VK_BACK || vk == velowinui::VK_TAB) return true;
  // Delete, Backspace and Tab count as editing keys alone; the letters count only with Ctrl, as
  // select all, clipboard, undo and redo keys.
  if (!key_held(velowinui::VK_CONTROL)) return false;
  return vk == 'A' || vk == 'C' || vk == 'V' || vk == 'X' || vk == 'Y' || vk == 'Z';
}

bool text_input_active() {
  if (palette_text_editing() || panel_text_focused()) return true;
  PdfCanvasController* c = current_window_state()->controller.get();
  return c && c->has_text_caret();
}

bool pre_translate_message(velowinui::ShellMessage* message) {
  if (!message) return false;
  const velowinui::ShellMessage& m = *message;
  const ShellProviders& p = shell_providers();
  // Must come before the dismissal below: a wheel turn over the overlay scrolls it instead of
  // reaching the switch.
  if (forward_wheel_to_welcome(m)) return true;
  if (welcome_is_shown()) {
    switch (m.message) {
      case kNcLButtonDown:
      case kNcRButtonDown:
      case kLButtonDown:
      case kRButtonDown:
      case kMButtonDown:
      case kMouseWheel:
      case kMouseHWheel:
      case kNcPointerDown:
      case kPointerDown:
      case kPointerWheel:
      case kPointerHWheel:
        // A press or wheel outside the overlay closes it, as does any key press, but the message
        // is not consumed and still goes through the checks below.
        if (!welcome_cursor_over_overlay(m.window)) welcome_dismiss_if_shown();
        break;
      case velowinui::WM_KEYDOWN:
      case velowinui::WM_SYSKEYDOWN:
        welcome_dismiss_if_shown();
        break;
      default:
        break;
    }
  }
  if (p.sign_walk_key && p.sign_walk_key(m)) {
    write_walk_dump();
    return true;
  }
  // The grid gets keys before the accelerators do, except those a focused text field needs for
  // editing.
  if (is_key_press(m) && organize_session() && !is_text_field_edit_key(m) && organize_handle_key(int(m.wparam)))
    return true;
  if ((m.window != velowinui::kNoWindow && velowin::is_info_window(velowinui::native_window(m.window))) ||
      is_text_field_edit_key(m))
    return false;
  if (!is_key_press(m)) return false;
  const int vk = int(m.wparam);
  // Windows reports AltGr as left Ctrl with right Alt, so while text is typed such a key may be a
  // character and must not run a Ctrl+Alt shortcut.
  if (key_held(velowinui::VK_RMENU) && key_held(velowinui::VK_LCONTROL) && text_input_active())
    return false;
  // Backspace, and Delete, edit the text being typed instead of running Clear, which both keys
  // are bound to.
  if ((vk == velowinui::VK_BACK && (text_input_active() || canvas_text_editing())) ||
      (vk == velowinui::VK_DELETE && canvas_text_editing()))
    return false;
  // Ctrl with an arrow moves the caret of the text being typed; the page rotation keys that use
  // it wait until the typing is done.
  if ((vk == velowinui::VK_LEFT || vk == velowinui::VK_RIGHT) && !key_held(velowinui::VK_MENU) &&
      (text_input_active() || canvas_text_editing()))
    return false;
  const AcceleratorTable* table = accelerator_table();
  if (!table) return false;
  const int command = match_accelerator(*table, m, modifier_mask());
  if (command == 0) return false;
  velowinui::ShellMessage wm;
  wm.message = velowinui::WM_COMMAND;
  // The high word 1 marks a WM_COMMAND that comes from an accelerator: command 100 gives 0x10064.
  // It goes to the main window, whichever window had the key.
  wm.wparam = std::uint64_t(command) | (std::uint64_t(1) << 16);
  wm.window = current_window_state()->hwnd;
  main_wnd_proc_guarded(wm);
  return true;
}

void forget_tab_hidden_palette(const std::string& key) {
  std::vector<std::string>& list = tab_hiding().to_show;
  list.erase(std::remove(list.begin(), list.end(), key), list.end());
}

void toggle_palettes_hidden() {
  const ShellProviders& p = shell_providers();
  if (palette_text_editing() || !p.all_palettes) return;
  TabHiding& t = tab_hiding();
  const std::vector<PaletteKey> palettes = p.all_palettes();
  std::vector<std::string> visible;
  for (const PaletteKey& k : palettes)
    if (k.visible) visible.push_back(k.key);
  // Nothing is visible, so this press shows: the recorded palettes if there are any, else whatever
  // the restore hook brings back.
  if (visible.empty()) {
    if (t.to_show.empty()) {
      if (p.restore_visible_palettes) p.restore_visible_palettes();
    } else if (p.set_palette_visible) {
      // Going through the present palettes skips recorded keys that no longer exist.
      for (const PaletteKey& k : palettes)
        if (std::find(t.to_show.begin(), t.to_show.end(), k.key) != t.to_show.end()) p.set_palette_visible(k.key, true);
    }
    t.to_show.clear();
    t.hidden = false;
  } else {
    // Palettes still hidden from an earlier press stay on record. If Tab hid A and B and only A
    // was reopened, the next Tab hides A and keeps both, so the one after shows both.
    std::vector<std::string> keep = visible;
    for (const PaletteKey& k : palettes)
      if (!k.visible && std::find(t.to_show.begin(), t.to_show.end(), k.key) != t.to_show.end()) keep.push_back(k.key);
    t.to_show = std::move(keep);
    if (p.set_palette_visible)
      for (const std::string& key : visible) p.set_palette_visible(key, false);
    t.hidden = true;
  }
  refresh_menu_state(false);
}
