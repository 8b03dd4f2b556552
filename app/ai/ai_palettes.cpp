/*
 * Connects the two process-wide console views to the palette windows that show them. Each
 * palette's constructor gives its view a paint kit and callbacks, its overrides pass input
 * through, and its destructor takes the callbacks back before shutting the view down. One
 * DocumentFollow record, shared by the reload hook, the first-frame step and on_show, decides when
 * the AI console switches to the current document. install_ai_palettes registers the hooks, and
 * each palette is made when something first asks for it.
 */
#include "app/ai/ai_palettes.h"

#include <cmath>

#include "app/ai/palette_kit.h"
#include "app/dialogs/file_dialog.h"
#include "app/palettes/registry.h"
#include "app/palettes/shell_wiring.h"
#include "app/shell/upper_hooks.h"
#include "app/shell/window_state.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

constexpr int kBusyTimer = 1;

// The menu text of a label: "&" doubled, so none is taken for a mnemonic.
std::string menu_text(const std::string& label) {
  std::string out;
  for (const char c : label) {
    out += c;
    // The character itself is already copied, so this adds the second one: "R&D" becomes "R&&D".
    if (c == '&') out += '&';
  }
  return out;
}

void attach_images() {
  FileDialogRequest request;
  // The current window owns it (the palette's window has no id of its own to hand over).
  request.owner = velowinui::kNoWindow;
  request.title = tr("Attach an image");
  request.filters = {{tr("Images"), {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "heic"}},
                     {tr("All files"), {}}};
  request.multiple = true;
  std::vector<std::string> paths;
  bool created = false;
  if (!request.pick_open_files(&paths, &created)) return;
  for (const std::string& p : paths) ai_console_view().attach_file(p);
}

std::string current_document_path() {
  WindowState* state = current_window_state_if_any();
  // With no window or no host the path is empty, and follow_document hands that empty string on as
  // the document key.
  if (!state || !state->host) return "";
  return state->host->document_path();
}

// The console follows the current document: its stored conversation is read and laid out. Until
// a first frame is on screen that waits (the console does not show in it), unless the console
// shows first.
struct DocumentFollow {
  // Set once by the first-frame step and not cleared again; from then on each reload is followed
  // at once.
  bool first_frame = false;
  bool pending = false;
  // Taken when the reload runs, not when the view is told. A second reload while one is pending
  // overwrites it, so only the newest document is loaded.
  std::string path;
};

DocumentFollow& document_follow() {
  static DocumentFollow follow;
  return follow;
}

void follow_pending_document() {
  DocumentFollow& f = document_follow();
  if (!f.pending) return;
  // Cleared before the call, so a follow_document running inside set_document_key would keep its
  // own request.
  f.pending = false;
  ai_console_view().set_document_key(f.path);
}

void follow_document() {
  DocumentFollow& f = document_follow();
  f.pending = true;
  f.path = current_document_path();
  // Reading `visible` makes the palette if it does not exist yet; after the first frame the short
  // circuit avoids that. If neither holds, the request stays pending for on_show or the
  // first-frame step.
  if (f.first_frame || ai_console_palette_window().visible) follow_pending_document();
}

}  // namespace

char32_t CodeUnitJoiner::take(int code_unit) {
  // Keeps the low 16 bits, so a sign-extended unit still works: -10179 becomes 0xD83D.
  const std::uint32_t u = std::uint32_t(code_unit) & 0xFFFF;
  if (u >= 0xD800 && u <= 0xDBFF) {
    // A second high half in a row replaces the first, which is thereby dropped.
    high = u;
    return 0;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) {
    const std::uint32_t h = high;
    high = 0;
    // For 0xD83D then 0xDCAC: 0x10000 + (0x3D << 10) + 0xAC = 0x1F4AC. Without a stored high half
    // the result is 0.
    return h ? char32_t(0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00)) : 0;
  }
  high = 0;
  return char32_t(u);
}

velowinui::MenuModel prompt_menu_model(const std::vector<AiMenuItem>& items) {
  velowinui::MenuModel menu;
  for (const AiMenuItem& item : items) {
    // Command 0 marks a separator, so it cannot serve as a real command.
    if (item.command == 0) {
      menu.append_separator();
      continue;
    }
    velowinui::MenuItem m;
    // Command 3 gets id 43403; show_prompt_menu subtracts the same base to get 3 back.
    m.id = std::uint32_t(item.command) + kPromptMenuBase;
    m.text = menu_text(item.label);
    m.grayed = !item.enabled;
    m.checked = item.checked;
    menu.append(std::move(m));
  }
  return menu;
}

AIConsolePalette::AIConsolePalette() : Palette("ai", "AI Console", 480, 320), view(ai_console_view()) {
  resize_height = true;
  min_height = 161;
  accept_files = true;
  view.kit = &ai_palette_kit();
  view.changed = [this] { invalidate(); };
  view.open_prompt_menu = [this](double x, double y) { show_prompt_menu(x, y); };
  // The timer only drives repaints while a request runs; on_hide and on_show stop and restart it
  // without touching view.busy.
  view.busy_changed = [this](bool busy) {
    if (busy) set_timer(kBusyTimer, 100);
    else kill_timer(kBusyTimer);
  };
  // Fills the slot only when it is empty, so a handler set earlier stays. It captures nothing of
  // the palette and can therefore remain after the destructor.
  if (!view.on_attach) view.on_attach = attach_images;
}

AIConsolePalette::~AIConsolePalette() {
  // The view outlives the palette: nothing of it may call back into a palette that is gone.
  view.changed = nullptr;
  view.open_prompt_menu = nullptr;
  view.busy_changed = nullptr;
  // Comes after the callbacks are cleared, so nothing raised during the shutdown can reach this
  // palette's invalidate or timers.
  view.shutdown();
}

void AIConsolePalette::draw(gfx::Canvas& canvas, double scale, bool dark) {
  view.width = width;
  view.height = height;
  view.draw(canvas, scale, dark);
}

void AIConsolePalette::on_mouse_down(double x, double y, int clicks) { view.on_mouse_down(x, y, clicks); }
void AIConsolePalette::on_mouse_drag(double x, double y) { view.on_mouse_drag(x, y); }
void AIConsolePalette::on_mouse_up(double x, double y) { view.on_mouse_up(x, y); }
void AIConsolePalette::on_mouse_move(double x, double y) { view.on_mouse_move(x, y); }
void AIConsolePalette::on_wheel(double x, double y, double delta) { view.on_wheel(x, y, delta); }
bool AIConsolePalette::on_key_down(int vk, bool shift, bool ctrl) { return view.on_key_down(vk, shift, ctrl); }

bool AIConsolePalette::on_char(int code_unit) {
  const char32_t ch = joiner_.take(code_unit);
  // A 0 means a half was stored or dropped, so there is no character to pass on; the answer is
  // then just whether the input is being edited.
  return ch ? view.on_char(ch) : view.input.editing;
}

void AIConsolePalette::on_drop_files(const std::vector<std::string>& paths) { view.on_drop_files(paths); }

void AIConsolePalette::on_hide() { kill_timer(kBusyTimer); }

void AIConsolePalette::on_show() {
  // The pending document goes first, so the status line is asked for after the switch to it.
  follow_pending_document();
  view.show_status_line();
  // busy_changed reports changes only, so a request that was running while the palette was hidden
  // needs its timer started again here.
  if (view.busy) set_timer(kBusyTimer, 100);
}

void AIConsolePalette::on_resized() { view.on_resized(width, height); }

void AIConsolePalette::on_timer(int id) {
  if (id != kBusyTimer) return;
  if (view.busy) invalidate();
  else kill_timer(kBusyTimer);
}

std::string AIConsolePalette::tooltip_at(double x, double y) { return view.tooltip_at(x, y); }

void AIConsolePalette::show_prompt_menu(double x, double y) {
  const velowinui::MenuModel menu = prompt_menu_model(prompt_menu_items(view));
  const velowinui::PixelRect origin = content_origin_on_screen();
  const double scale = dpi_scale();
  // The content point is scaled to pixels before the screen origin is added: x = 25 at scale 1.5
  // gives 37.5, rounded to 38.
  const std::uint32_t id = velowinui::popup_menu(menu, origin.left + int(std::lround(x * scale)),
                                                  origin.top + int(std::lround(y * scale)));
  // A result below the base belongs to no preset command, so nothing runs.
  if (id >= kPromptMenuBase) view.run_prompt_command(int(id - kPromptMenuBase));
  invalidate();
}

AIScriptConsolePalette::AIScriptConsolePalette()
    : Palette("ai_scripts", "AI Script Console", 480, 360), view(ai_script_console_view()) {
  resize_both = true;
  min_width = 344;
  min_height = 201;
  initially_visible = false;
  view.kit = &ai_palette_kit();
  view.changed = [this] { invalidate(); };
}

AIScriptConsolePalette::~AIScriptConsolePalette() {
  view.changed = nullptr;
  view.shutdown();
}

void AIScriptConsolePalette::draw(gfx::Canvas& canvas, double scale, bool dark) {
  view.width = width;
  view.height = height;
  view.draw(canvas, scale, dark);
}

void AIScriptConsolePalette::on_mouse_down(double x, double y, int clicks) { view.on_mouse_down(x, y, clicks); }
void AIScriptConsolePalette::on_wheel(double x, double y, double delta) { view.on_wheel(x, y, delta); }
bool AIScriptConsolePalette::on_key_down(int vk, bool shift, bool ctrl) { return view.on_key_down(vk, shift, ctrl); }

bool AIScriptConsolePalette::on_char(int code_unit) {
  const char32_t ch = joiner_.take(code_unit);
  return ch ? view.on_char(ch) : view.input.editing;
}

void AIScriptConsolePalette::on_resized() { view.on_resized(width, height); }

AIConsolePalette& ai_console_palette_window() {
  // Held by a pointer that is not deleted here, so no static destructor tears the palette down at
  // exit; the exit step below ends the requests instead.
  static AIConsolePalette* palette = new AIConsolePalette();
  return *palette;
}

AIScriptConsolePalette& ai_script_console_palette() {
  static AIScriptConsolePalette* palette = new AIScriptConsolePalette();
  return *palette;
}

void install_ai_palettes() {
  set_palette_accessor("x_toggle_ai_console", [] { return static_cast<Palette*>(&ai_console_palette_window()); });
  add_palette_reload(follow_document);
  register_first_frame_step(20, [] {
    document_follow().first_frame = true;
    follow_pending_document();
  });
  // After the palettes' own step: the script console is made once, after the other palettes.
  register_window_ready_step(kPalettesReadyOrder + 1, [] {
    AIScriptConsolePalette& p = ai_script_console_palette();
    // Without a current window the palette object is still made, but it gets no window in this
    // step.
    if (WindowState* state = current_window_state_if_any()) p.create_window(state->hwnd);
  });
  // Before the palettes' windows go (their step is 10): a request in flight is given up.
  register_app_exit_step(9, [] {
    ai_console_shutdown();
    ai_script_console_shutdown();
  });
}

}  // namespace veloui
