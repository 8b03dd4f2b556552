/*
 * Connects the exchange to the shell and holds the helpers its commands share: page selection, the
 * export choosers, the progress sheet and the nested wait. install_exchange registers the startup,
 * exit and menu steps, after which menu items lead to run_exchange_command. The choosers and the
 * page selection consult exchange_hooks first and fall back to the real dialogs and the shell. A
 * progress sheet and the job behind it communicate through one shared ProgressLive record: the
 * sheet reads the page counts from it and sets its cancelled flag.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/theming.h"
#include "app/exchange/engine/import.h"
#include "app/exchange/engine/share.h"
#include "app/exchange/engine/text_format.h"
#include "app/exchange/exchange.h"
#include "app/frame/frame.h"
#include "app/exchange/shots.h"
#include "app/shell/dispatch.h"
#include "app/shell/organize.h"
#include "app/shell/providers.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace veloui {

// One record for the whole process, made on first use. It is handed out by reference, so whoever
// fills a member changes what later calls see.
ExchangeHooks& exchange_hooks() {
  static ExchangeHooks hooks;
  return hooks;
}

void install_exchange() {
  // Guards the registrations, which would otherwise pile up on a second call. The nested wait
  // below is outside the guard and is simply set again.
  static bool steps_registered = false;
  if (!steps_registered) {
    steps_registered = true;
    // The stored page setup comes back once the main window is ready; share folders go at exit.
    register_window_ready_step(12, [] { apply_page_setup_defaults(); });
    register_app_exit_step(50, [] { velowin::delete_temp_folder(); });
    // The menu items and VELO_RUN_VERBS reach the exchange commands; the command layer may bind
    // its own handlers over these later.
    add_command_wiring([] {
      // Each handler owns a copy of its name, because it runs long after this loop has ended.
      for (const char* name : {"x_export_pdf", "x_export_compressed", "x_export_png", "x_export_tiff", "x_export_jpeg",
                               "x_export_docx", "x_print", "runPageLayout:", "x_share_document"})
        bind_menu_command(name, [command = std::string(name)] { run_exchange_command(command); });
    });
    shell_providers().screenshot_harness = [](velowinui::WindowId window) { run_interface_shots(window); };
  }
  // With the event loop running, the wait runs nested so that events are still handled; without
  // one it polls every 5 ms. Either way it returns only once done() gives true.
  set_nested_wait([](const std::function<bool()>& done) {
    if (velowinui::running()) {
      // The other top-level windows wait; the main windows (no owner) stay enabled.
      std::vector<std::uint64_t> disabled;
      // Records which windows were disabled, so that enable_windows gets back that same list after
      // the wait.
      velowin::disable_thread_windows(0, &disabled);
      velowinui::run_nested(done);
      velowin::enable_windows(&disabled);
      return;
    }
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
}

std::string exchange_env(const char* name) {
  const char* value = name ? std::getenv(name) : nullptr;
  if (!value || !*value) return {};
  const std::string text(value);
  // The limit counts UTF-16 units, not bytes: a value of 600 two-byte letters is 1,200 bytes but
  // 600 units, and is accepted.
  const std::uint64_t units = velo::utf8_utf16_length(text);
  return units >= 1 && units <= 1023 ? text : std::string();
}

std::vector<int> selected_page_indices() {
  // The first source with an answer wins: the hook, then the shell's selection, then the current
  // page. The hook's list is returned as it stands, and an empty one falls through.
  if (exchange_hooks().selected_pages) {
    std::vector<int> pages = exchange_hooks().selected_pages();
    if (!pages.empty()) return pages;
  }
  DocumentHost* host = document_host();
  const int count = host ? host->page_count() : 0;
  if (count <= 0) return {};
  // The shell's: Organize Pages, else the pages sidebar, else the Pages palette.
  std::vector<int> shell;
  // The leading :: picks the shell's global function; without it this function would call itself.
  // Indices outside the document are dropped.
  for (int p : ::selected_page_indices())
    if (p >= 0 && p < count) shell.push_back(p);
  if (!shell.empty()) return shell;
  const WindowState* state = current_window_state();
  // The current page is clamped into the document: 7 in a five-page document gives 4.
  return {std::max(0, std::min(int(state->page_canvas.current_page), count - 1))};
}

const char* no_file_dialog_text() { return veloui::tr("No file dialog could be opened, so nothing was exported."); }

std::string export_start_folder() {
  DocumentHost* host = document_host();
  return host ? folder_of(host->document_path()) : std::string();
}

bool choose_export_file(WindowId owner, const std::string& title, const std::string& file_name,
                        const std::string& extension, const std::string& type_label, FileDialogPanel* panel,
                        std::string* path, bool* dialog_created) {
  // Cleared first so the caller sees false unless the hook or the dialog reports otherwise.
  if (dialog_created) *dialog_created = false;
  FileDialogRequest request;
  request.owner = owner;
  request.title = title;
  request.file_name = file_name;
  if (!extension.empty()) {
    // Without a type label the extension itself names the filter.
    request.filters.push_back(FileDialogFilter{type_label.empty() ? extension : type_label, {extension}});
    request.default_extension = extension;
  }
  request.panel = panel;
  request.folder = export_start_folder();
  // The check for files the user may not write travels with the request; the folder chooser below
  // sets none.
  request.refusal = write_refusal_of;
  std::string chosen;
  // The hook receives the same filled request as the dialog would. *path is written only when a
  // choice was made, so a cancelled chooser leaves it alone.
  const bool ok = exchange_hooks().file_dialog
                      ? exchange_hooks().file_dialog(request, FileDialogRequest::kSave, &chosen, dialog_created)
                      : request.pick_save(&chosen, dialog_created);
  if (ok && path) *path = chosen;
  return ok;
}

bool choose_export_folder(WindowId owner, const std::string& title, const std::string& ok_label,
                          FileDialogPanel* panel, std::string* path, bool* dialog_created) {
  if (dialog_created) *dialog_created = false;
  FileDialogRequest request;
  request.owner = owner;
  request.title = title;
  request.ok_label = ok_label;
  request.panel = panel;
  request.folder = export_start_folder();
  std::string chosen;
  const bool ok = exchange_hooks().file_dialog
                      ? exchange_hooks().file_dialog(request, FileDialogRequest::kFolder, &chosen, dialog_created)
                      : request.pick_folder(&chosen, dialog_created);
  if (ok && path) *path = chosen;
  return ok;
}

// -- Progress sheet

velowin::DlgSpec progress_sheet_spec(const std::string& title, const std::string& message, std::int32_t total) {
  velowin::DlgSpec spec;
  spec.title = widen(title);
  spec.message = widen(message);
  spec.ok_label.clear();
  spec.cancel_label.clear();
  velowin::DlgField bar;
  bar.kind = velowin::kDlgProgress;
  // update_progress_fields finds the bar and the line by these ids, so they must match in both
  // places.
  bar.id = "export_progress";
  bar.index = 0;
  bar.min = 0;
  bar.max = total > 0 ? double(total) : 0.0;
  velowin::DlgField line;
  line.kind = velowin::kDlgNote;
  line.id = "export_progress_line";
  // A total below 1 is shown as 1, so the first text is "Page 0 of 1" while no total is known.
  line.label = widen(veloui::fill_format(veloui::tr("Page %d of %d"), {"0", int_text(total >= 1 ? total : 1)}));
  spec.fields = {bar, line};
  return spec;
}

void update_progress_fields(std::vector<velowin::DlgField>& fields, std::int32_t done, std::int32_t total) {
  // The total is raised to at least 1 and the count is held between 0 and it: 12 done of 10 shows
  // as 10 of 10, and a negative count as 0.
  const std::int32_t t = total >= 1 ? total : 1;
  const std::int32_t p = std::max(0, std::min(done, t));
  for (velowin::DlgField& f : fields) {
    if (f.id == "export_progress") f.index = p;
    else if (f.id == "export_progress_line") f.label = widen(veloui::fill_format(veloui::tr("Page %d of %d"), {int_text(p), int_text(t)}));
  }
}

void open_progress_sheet(const std::shared_ptr<ProgressLive>& live, const std::string& title,
                         const std::string& message) {
  velowin::DlgSpec spec = progress_sheet_spec(title, message, live->pages_total);
  // Holding the shared pointer keeps the record alive as long as the sheet may call back. The
  // counts are read anew at each refresh.
  spec.update = [live](std::vector<velowin::DlgField>& fields, bool*) {
    update_progress_fields(fields, live->pages_done, live->pages_total);
  };
  // Neither the button nor the values are looked at: whenever this callback runs, the job counts
  // as cancelled.
  velowin::dialog_show_spec_async(spec, [live](velowin::DlgButton, const velowin::DlgValues&) { live->cancelled = true; });
}

WheelAction wheel_action_for_event(double delta, bool horizontal_wheel, std::uint32_t key_flags, bool force_zoom) {
  return wheel_action(delta, horizontal_wheel, wheel_mode(key_flags, force_zoom), velowinui::wheel_scroll_lines());
}

void reveal_in_folder(const std::string& path) {
  const std::string folder = folder_of(path);
  // Opens the folder without selecting the file. A bare file name has no folder part, so the
  // current directory is opened.
  velowin::launch_program({"xdg-open", folder.empty() ? std::string(".") : folder}, 2000);
}

}  // namespace veloui
