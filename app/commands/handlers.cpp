// The command handlers this layer binds: notes, stamps, sound, find, the page and document
// operations with their scripted twins, signing, exports, print, page setup, share, settings,
// feedback and updates. The shell binds the rest (open, close, save, edit, view, pages).
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/commands/core/find_controller.h"
#include "app/commands/twins.h"
#include "app/dialogs/async_dialogs.h"
#include "app/shell/dispatch.h"
#include "app/shell/menus.h"
#include "app/shell/shell.h"
#include "app/shell/shell_helpers.h"
#include "app/shell/upper_hooks.h"
#include "foundation/settings.h"
#include "foundation/translations.h"
#include "services/updater/check.h"

extern char** environ;

namespace veloui {

namespace {

// The shared signal for a refused or unavailable action in this file. It shows no text, so the
// handlers below can use it in scripted runs without waiting for an answer.
void beep() { velowinui::message_beep(velowinui::MB_ICONINFORMATION); }

int current_page() { return current_window_state()->page_canvas.current_page; }

DocumentHost* window_host() { return current_window_state()->host.get(); }

// Opens an address with the desktop's handler; never through a shell.
void open_with_desktop(const std::string& address) {
  if (address.empty()) return;
  // The strings must all be in place before their pointers are taken: argv points into args, and a
  // later push_back could move the characters. Both vectors live until the spawn call has
  // returned.
  std::vector<std::string> args = {"xdg-open", address};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The spawn call finds the end of the arguments by this null pointer, as exec does.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Zero means the child was started and pid is filled in. Any other return leaves no child to
  // wait for, so no thread is made.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) == 0) {
    // xdg-open hands over and ends at once; reaped on its own thread so nothing waits here.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }
}

// A layer that binds its own handler for one of these commands keeps it, whichever wiring runs
// first: the twin's handler is bound only where nothing is.
void bind_twin(const std::string& name, const char* variable) {
  const int id = menu_command_id(name);
  // count comes before the index so that asking about an unbound command adds no empty entry to
  // the table. An entry holding an empty function counts as unbound.
  if (id != 0 && menu_command_handlers().count(id) && menu_command_handlers()[id]) return;
  // Only the name and the variable are captured; the twin is looked up when the command runs, so
  // it may be registered after this binding. The variable is kept as a bare pointer and must
  // outlive the handler: pass a string literal or nullptr.
  bind_menu_command(name, [name, variable] { run_twin_command(name, variable); });
}

// The same yielding rule for the table of named commands, where an entry counts as bound only once
// its run function is set.
void bind_named_twin(const std::string& name, const char* variable) {
  const auto it = named_commands().find(name);
  if (it != named_commands().end() && it->second.run) return;
  bind_named_command(name, [name, variable] { run_twin_command(name, variable); });
}

void add_note_command() {
  // A true answer means a note variable was set, even if the attempt only beeped, so no bubble is
  // opened on top of a scripted run.
  if (scripted_note()) return;
  if (const auto& open_new = note_bubble_calls().open_new) open_new(current_page(), 72, 72);
}

void show_notes_command() {
  const auto& show = note_bubble_calls().show_page;
  // The beep covers both cases: no note layer has filled in show_page, or it has and reports false
  // for this page.
  if (!show || !show(current_page())) beep();
}

// Both signing variables may be set: the digital ID first, then the signature.
void sign_document_command() {
  const std::string create = get_env("VELO_SIGN_CREATE_ID"), sign = get_env("VELO_SIGN");
  if (create.empty() && sign.empty()) {
    // A null variable skips the scripted form and leads straight to the interactive flow.
    run_twin_command("x_sign_document", nullptr);
    return;
  }
  // The outcome of this step is not looked at: after a refusal, which beeps, the signature is
  // still tried if its variable is set.
  if (!create.empty()) run_twin_command("x_sign_document_create_id", "VELO_SIGN_CREATE_ID");
  if (!sign.empty()) run_twin_command("x_sign_document", "VELO_SIGN");
}

}  // namespace

// Returns whether a variable claimed the command, not whether a note came of it. VELO_NOTE_PASTE
// is tested first, so with both variables set the text one is ignored.
bool scripted_note() {
  WindowState* s = current_window_state();
  if (const std::string paste = get_env("VELO_NOTE_PASTE"); !paste.empty()) {
    // The clipboard is filled before the bubble is opened and told to paste, and the bubbles are
    // closed again before the window is synced with the document.
    copy_text_to_clipboard(paste);
    const NoteBubbleCalls& bubbles = note_bubble_calls();
    if (bubbles.open_new) bubbles.open_new(s->page_canvas.current_page, 72, 72);
    if (!bubbles.paste_into_last || !bubbles.paste_into_last()) beep();
    if (bubbles.destroy_all) bubbles.destroy_all();
    sync_ui_with_document(true);
    return true;
  }
  if (const std::string text = get_env("VELO_NOTE_TEXT"); !text.empty()) {
    DocumentHost* host = window_host();
    // add_note answers with a positive number on success; zero, a negative number and a missing
    // host all end in the beep. The window is synced in either case.
    if (!host || host->add_note(s->page_canvas.current_page, 72, 72, text.c_str()) <= 0) beep();
    sync_ui_with_document(true);
    return true;
  }
  return false;
}

// bind_twin gives way to a handler that is already there, while the direct bind_menu_command calls
// make no such check here. The lambdas ask for the current window when they run, so one binding
// serves whichever window is current then.
void wire_command_handlers() {
  bind_twin("runPageLayout:", "VELO_PAGE_SETUP");
  bind_menu_command("x_add_note", add_note_command);
  bind_menu_command("x_show_notes", show_notes_command);
  for (const char* stamp : {"x_add_stamp_approved", "x_add_stamp_draft", "x_add_stamp_confidential", "x_add_stamp_custom"})
    bind_twin(stamp, nullptr);
  bind_twin("x_record_sound", nullptr);
  bind_menu_command("performMiniaturize:", [] { velowinui::minimize_window(current_window_state()->hwnd); });
  bind_menu_command("performZoom:", [] {
    const velowinui::WindowId id = current_window_state()->hwnd;
    velowinui::set_window_maximized(id, !velowinui::window_maximized(id));
  });
  bind_menu_command("arrangeInFront:", [] {
    // Focus is given after the loop, so raising the other windows cannot come after it; the
    // palettes' hook runs last, once the windows have their new order.
    for (velowinui::WindowId id : velowinui::window_ids()) velowinui::raise_window(id);
    velowinui::focus_window(current_window_state()->hwnd);
    if (const auto& moved = shell_upper_hooks().palettes_after_owner_moved) moved();
  });
  bind_menu_command("x_find_text", [] { find_open(); });
  bind_menu_command("x_find_next", [] { find_next(); });
  bind_menu_command("x_find_previous", [] { find_previous(); });
  bind_twin("showAppSettings:", nullptr);
  bind_twin("x_send_feedback", nullptr);
  bind_menu_command("x_open_credits", [] {
    open_with_desktop(settings_read_string(std::string_view("velo_credits_url"), "https://velomark.app/credits"));
  });
  bind_menu_command("x_check_for_updates", [] { veloupdate::check_for_updates(current_window_state()->hwnd, true); });
  bind_twin("x_open_mcp_settings", nullptr);
  bind_twin("x_layout_crop_pages", "VELO_CROP_MARGINS");
  bind_twin("x_layout_extract_pages", "VELO_EXTRACT_PAGES");
  bind_named_twin("x_document_permissions", nullptr);
  bind_named_twin("x_document_info", nullptr);
  bind_named_twin("x_layout_insert_pages_from_file", "VELO_INSERT_FILE");
  for (const char* batch : {"x_layout_bates_numbering", "x_layout_header_footer", "x_layout_watermark"})
    bind_twin(batch, "VELO_BATCH");
  bind_twin("x_layout_remove_watermarks", nullptr);
  bind_twin("x_layout_recognize_text", "VELO_OCR");
  bind_twin("x_edit_redact_mark_selection", nullptr);
  bind_twin("x_edit_redact_selection", nullptr);
  for (const char* redact : {"x_edit_redact_mark_area", "x_edit_redact_area", "x_edit_redact_apply", "x_edit_redact_unmark_all"})
    bind_twin(redact, "VELO_REDACT");
  bind_twin("x_sign_all_spots", nullptr);
  // Bound directly because this command may run two twins, each with its own variable, and
  // bind_twin carries only one.
  bind_menu_command("x_sign_document", sign_document_command);
  for (const char* exp : {"x_export_pdf", "x_export_compressed", "x_export_png", "x_export_tiff", "x_export_jpeg",
                          "x_export_docx"})
    bind_twin(exp, "VELO_EXPORT");
  bind_twin("x_print", "VELO_PRINT_XPS");
  bind_twin("x_share_document", nullptr);
}

}  // namespace veloui
