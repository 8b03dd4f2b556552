/*
 * Joins the document operations to the shell's commands and hooks. install_operations fills the
 * hook tables and registers bind_operation_commands, which ties command names to handlers. A
 * handler looks up the current window, page and host when it runs; where the command has an
 * environment variable and its value is not empty, that scripted request runs instead of the
 * dialog. Success refreshes the window through sync_ui_with_document, directly or through sync_if
 * as the completion. The small helpers dereference the current window state, so the handlers need
 * a current window.
 */
#include "app/operations/operations.h"

#include <algorithm>

#include "app/canvas/controller/editing_types.h"
#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/dialog_host.h"
#include "app/frame/frame.h"
#include "app/operations/batch_marks.h"
#include "app/operations/crop_pages.h"
#include "app/operations/extract_pages.h"
#include "app/operations/insert_pages.h"
#include "app/operations/note_bubbles.h"
#include "app/operations/permissions.h"
#include "app/operations/recognize_text.h"
#include "app/operations/record_sound.h"
#include "app/operations/redaction.h"
#include "app/operations/stamps_links.h"
#include "app/shell/dispatch.h"
#include "app/shell/menus.h"
#include "app/shell/organize.h"
#include "app/shell/settings.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "foundation/clipboard.h"
#include "foundation/log.h"

namespace veloui {

namespace {

velowinui::WindowId current_window() { return current_window_state()->hwnd; }

// Counts from 0; a negative current_page is raised, so -1 gives page 0.
int current_page() { return std::max(0, current_window_state()->page_canvas.current_page); }

// A borrowed pointer, null when the window has no host. Handlers ask for it at each run, so a
// binding made at startup does not depend on the host of that moment.
DocumentHost* window_host() { return current_window_state()->host.get(); }

void beep() { velowinui::message_beep(velowinui::MB_ICONINFORMATION); }

// Has the shape of the operations' completions, so it can be passed as it stands; a cancelled or
// failed operation leaves the window untouched.
void sync_if(bool ok) {
  if (ok) sync_ui_with_document(true);
}

// The commands with a menu item go into the menu table, the others into the named table.
void bind_command(const std::string& name, std::function<void()> handler) {
  // An id of 0 means the name has no menu item.
  if (menu_command_id(name) != 0)
    bind_menu_command(name, std::move(handler));
  else
    bind_named_command(name, std::move(handler));
}

// A twin's failure is only heard; its reason goes to the log for automated runs.
void twin_failed(const char* variable, const std::string& error) {
  // A twin that never ran for want of a host leaves the error empty, so the log still gets a line
  // such as "VELO_CROP_MARGINS: failed".
  velo::log_line(std::string(variable) + ": " + (error.empty() ? std::string("failed") : error));
  beep();
}

void crop_command() {
  if (const std::string value = get_env("VELO_CROP_MARGINS"); !value.empty()) {
    DocumentHost* host = window_host();
    std::string error;
    if (host && run_crop_margins_twin(*host, value, &error))
      sync_ui_with_document(true);
    else
      twin_failed("VELO_CROP_MARGINS", error);
    // Leaves after success and failure alike; otherwise the dialog would open on top of the
    // scripted run.
    return;
  }
  run_crop_pages_async(current_window(), current_page(), sync_if);
}

void extract_command() {
  if (const std::string value = get_env("VELO_EXTRACT_PAGES"); !value.empty()) {
    DocumentHost* host = window_host();
    std::string error;
    // The document is not changed: no sync.
    if (!host || !run_extract_pages_twin(*host, value, &error)) twin_failed("VELO_EXTRACT_PAGES", error);
    return;
  }
  std::vector<int> pages = selected_page_indices();
  // The selection counts pages from 0 and the dialog's page list from 1: indices 0 and 2 become
  // pages 1 and 3. The current page is passed separately and stays counted from 0.
  for (int& p : pages) ++p;
  run_extract_pages_async(current_window(), current_page(), pages, {});
}

void insert_command() {
  if (const std::string value = get_env("VELO_INSERT_FILE"); !value.empty()) {
    DocumentHost* host = window_host();
    std::string error;
    if (host && run_insert_file_twin(*host, current_window(), current_page(), value, &error))
      sync_ui_with_document(true);
    else
      twin_failed("VELO_INSERT_FILE", error);
    return;
  }
  run_insert_pages_from_file_async(current_window(), current_page(), sync_if);
}

// Completions that carry a message show it in an alert.
std::function<void(bool, const std::string&)> message_completion(const char* title) {
  // Taken when the command starts, so the alert belongs to that window even if another one is
  // current when the operation ends.
  const velowinui::WindowId owner = current_window();
  // The title is held as a bare pointer until the completion runs, so a caller must pass text that
  // lives that long, such as a literal. A success may carry a message too: the window is then
  // refreshed first and the alert follows.
  return [owner, title](bool ok, const std::string& message) {
    if (ok) sync_ui_with_document(true);
    if (!message.empty()) velowin::dialog_alert_async(owner, std::string(title), message);
  };
}

void note_command() {
  const int page = current_page();
  if (const std::string paste = get_env("VELO_NOTE_PASTE"); !paste.empty()) {
    // The text travels through the clipboard because the bubble's own paste reads it there; what
    // the clipboard held before is replaced.
    velo::clipboard_write_text(paste);
    note_bubble_new_at(page, 72, 72);
    if (!note_bubbles_paste_into_newest()) beep();
    // Closing is what writes the bubble's text to the document, so it has to come before the
    // refresh. It closes the other open bubbles as well.
    note_bubbles_destroy_all();
    sync_ui_with_document(true);
    return;
  }
  // Considered only when VELO_NOTE_PASTE is empty. This form adds the note straight to the
  // document without a bubble.
  if (const std::string text = get_env("VELO_NOTE_TEXT"); !text.empty()) {
    DocumentHost* host = window_host();
    // A result of 0 or less counts as failure and is heard; the window is refreshed either way.
    if (!host || host->add_note(page, 72, 72, text.c_str()) <= 0) beep();
    sync_ui_with_document(true);
    return;
  }
  note_bubble_new_at(page, 72, 72);
}

void batch_command(BatchKind kind) {
  if (const std::string value = get_env("VELO_BATCH"); !value.empty()) {
    DocumentHost* host = window_host();
    std::string error;
    if (host && run_batch_twin(*host, kind, current_page(), value, &error))
      sync_ui_with_document(true);
    else
      twin_failed("VELO_BATCH", error);
    return;
  }
  run_batch_op_async(current_window(), kind, current_page(), sync_if);
}

void recognize_command() {
  if (const std::string value = get_env("VELO_OCR"); !value.empty()) {
    OcrChoice choice = OcrChoice::none;
    // An unknown word is refused before any recognition starts, and the reason logged names the
    // two accepted values.
    if (parse_ocr_choice(value, &choice))
      run_recognize_text_headless_async(choice, current_page(), sync_if);
    else
      twin_failed("VELO_OCR", "not this|all");
    return;
  }
  run_recognize_text_async(current_window(), current_page(), sync_if);
}

// The scripted form of an area or mark command: a request of the command's own kind only.
bool scripted_redaction(int command) {
  // The result says whether the variable was set, not whether the request worked: true tells the
  // caller to start nothing interactive, even after a failure.
  const std::string value = get_env("VELO_REDACT");
  if (value.empty()) return false;
  RedactSpec spec;
  // The order matters: the command number is compared before anything runs, so a request for
  // command 1 met by the handler of command 0 is logged as failed and changes nothing.
  if (parse_redact_spec(value, &spec) && spec.command == command && run_redact_headless(spec))
    sync_ui_with_document(true);
  else
    twin_failed("VELO_REDACT", "");
  return true;
}

void bind_redaction_commands() {
  bind_command("x_edit_redact_mark_selection", [] {
    // Marking answers at once, so its result decides the refresh here; the direct redaction below
    // reports through a completion instead.
    if (DocumentHost* host = window_host(); host && redact_mark_selection(*host, redact_shell_ui(current_window())))
      sync_ui_with_document(true);
  });
  bind_command("x_edit_redact_selection", [] {
    if (DocumentHost* host = window_host()) redact_selection_now(*host, redact_shell_ui(current_window()), sync_if);
  });
  bind_command("x_edit_redact_mark_area", [] {
    // Two numberings meet here: the scripted request knows this command as 0, while the area tool
    // is started with 1. For the direct redaction below they are 3 and 2.
    if (!scripted_redaction(0)) begin_redact_area(current_window(), 1);
  });
  bind_command("x_edit_redact_area", [] {
    if (!scripted_redaction(3)) begin_redact_area(current_window(), 2);
  });
  bind_command("x_edit_redact_apply", [] {
    if (scripted_redaction(1)) return;
    if (DocumentHost* host = window_host()) redact_apply_marks(*host, redact_shell_ui(current_window()), sync_if);
  });
  bind_command("x_edit_redact_unmark_all", [] {
    if (scripted_redaction(2)) return;
    // With no marks removed the document is unchanged and the refresh is skipped.
    if (DocumentHost* host = window_host(); host && remove_all_redaction_marks(*host) > 0) sync_ui_with_document(true);
  });
}

// The shell names a window but the bubbles are kept by host, so the window's states are searched
// for theirs. States without a host are passed over.
void close_window_bubbles(velowinui::WindowId window) {
  for (const auto& state : window_state_list())
    if (state && state->hwnd == window && state->host) note_bubbles_destroy_for_host(state->host.get());
}

}  // namespace

void bind_operation_commands() {
  bind_command("x_layout_crop_pages", crop_command);
  bind_command("x_layout_extract_pages", extract_command);
  bind_command("x_layout_insert_pages_from_file", insert_command);
  for (const StampTableEntry& row : stamp_table()) {
    // A copy of the name goes into the handler, which runs long after this loop's row reference
    // has ended.
    const std::string name = row.command;
    bind_command(name, [name] {
      run_stamp_verb_async(current_window(), name, current_page(), message_completion("Velomark"));
    });
  }
  bind_command("x_add_note", note_command);
  bind_command("x_show_notes", [] {
    if (!note_bubbles_open_page(current_page())) beep();
  });
  bind_command("x_record_sound", [] {
    run_record_sound_async(current_window(), current_page(), message_completion(veloui::tr("Record Sound")));
  });
  bind_command("x_layout_bates_numbering", [] { batch_command(BatchKind::bates); });
  bind_command("x_layout_header_footer", [] { batch_command(BatchKind::header_footer); });
  bind_command("x_layout_watermark", [] { batch_command(BatchKind::watermark); });
  bind_command("x_layout_remove_watermarks", [] { sync_if(run_remove_watermarks(current_window())); });
  // A change of security is an undoable step: the window follows it.
  bind_command("x_document_permissions", [] { run_pdf_permissions_async(current_window(), sync_if); });
  bind_command("x_layout_recognize_text", recognize_command);
  bind_redaction_commands();
}

int run_dragged_area(const std::string& value) {
  int page = 0;
  double x = 0, y = 0, w = 0, h = 0;
  DocumentHost* host = window_host();
  // Without a host, or with text that does not parse, nothing is redacted and no sound is made.
  if (!host || !parse_dragged_area(value, &page, &x, &y, &w, &h)) return 0;
  // The window follows in the completion: a redaction waits for its confirmation.
  redact_area_dragged(*host, redact_shell_ui(current_window()), page, x, y, w, h, sync_if);
  return 0;
}

void install_operations() {
  ShellUpperHooks& up = shell_upper_hooks();
  up.note_bubbles_destroy_all = note_bubbles_destroy_all;
  up.note_bubbles_attach_shell = note_bubbles_attach_shell;
  up.note_bubbles_close_window = close_window_bubbles;
  velowinui::add_floating_windows_listener(note_bubbles_enable_all);
  // The listener's argument is not needed: the bubbles are repainted on any theme notice.
  velowinui::add_theme_listener([](bool) { note_bubbles_repaint_all(); });
  set_source_password_hook([](velowinui::WindowId owner, const std::string& name, const std::string& message,
                              std::string* password) {
    return velowin::ask_password_window(owner, name, message, password);
  });
  CanvasLinkAuthoringHooks& links = canvas_link_authoring_hooks();
  // Returns false before the dialog has been answered; a link that is really made reaches the
  // window later through sync_if.
  links.create_link = [](std::int64_t page, double x, double y, double w, double h) {
    link_create_on_page_async(current_window(), int(page), x, y, w, h, sync_if);
    return false;
  };
  links.edit_link = [](std::int64_t page, double x, double y) {
    link_edit_at_point_async(current_window(), int(page), x, y, sync_if);
    return false;
  };
  // False tells the caller that no area mode was started, because there is no window state or it
  // has no controller yet.
  set_redact_area_starter([](bool) {
    WindowState* s = current_window_state();
    if (!s || !s->controller) return false;
    s->controller->set_area_mode(true);
    return true;
  });
  // Only registers the binding step; the shell's wiring decides when it runs, so no command is
  // bound by this line itself.
  add_command_wiring(bind_operation_commands);
}

}  // namespace veloui
