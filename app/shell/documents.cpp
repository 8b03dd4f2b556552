// Opening documents into the right window, the save-or-discard question, bringing the window in
// line with its document, the title and failure messages.
#include <algorithm>
#include <cctype>

#include "app/dialogs/async_dialogs.h"
#include "app/shell/shell.h"
#include "foundation/translations.h"

namespace {

// Opening runs through do_open_path, which picks the window, checks the file's first bytes, asks
// about unsaved changes and then loads through the window's host. The question may be answered
// after the call has returned, so results travel in shared flags and the callbacks check that the
// window still exists. Loading and saving both finish in sync_ui_with_document, which copies the
// host's path and generation into the window state; that path is what later opens compare to find
// a window already showing the file.
bool read_head(const std::string& path, std::size_t max, std::string* out) {
  std::string bytes;
  // An empty file counts as a failed read. The whole file is loaded before it is cut, and a max of
  // 0 keeps all of it.
  if (!veloui::read_whole_file(path, &bytes) || bytes.empty()) return false;
  if (max && bytes.size() > max) bytes.resize(max);
  *out = std::move(bytes);
  return true;
}

std::string format_open_error(const std::string& path, const std::string& reason) {
  return "\xE2\x80\x9C" + veloui::file_name_of(path) + "\xE2\x80\x9D " + reason;
}

WindowState* find_window_showing(const std::string& path) {
  // Paths are compared as exact text, and closed or unused window states are passed over.
  for (const auto& s : window_state_list())
    if (!s->closed && s->in_use && !s->document_path.empty() && s->document_path == path) return s.get();
  return nullptr;
}

bool open_in_new_window(const std::function<bool()>& work) {
  const velowinui::WindowId id = velowinui::new_window(false);
  if (id == velowinui::kNoWindow) return false;
  bool ok = false;
  {
    // The work sees the new window as current. That window is activated whether or not the work
    // succeeds.
    velowinui::WindowScope scope(id);
    ok = work();
  }
  velowinui::activate_window(id);
  return ok;
}

}  // namespace

void show_alert(const std::string& title, const std::string& message) {
  velowin::dialog_alert_async(velowinui::kNoWindow, title, message);
}

void show_open_error(const std::string& title, const std::string& message) { show_alert(title, message); }

bool save_document() {
  WindowState* s = current_window_state();
  if (!s->host || !s->host->has_document()) return false;
  if (s->host->document_path().empty()) {
    show_alert("Velomark", veloui::tr("This document has no file yet, so it cannot be saved here."));
    return false;
  }
  const veloui::DocumentHost::SaveOutcome r = s->host->save();
  if (!r.ok) {
    show_alert(veloui::tr("Could not save this file"), r.message);
    return false;
  }
  sync_ui_with_document(true);
  return true;
}

// Returns whether the question was settled before this call returned, not what the answer was;
// that goes to done. Once the window has closed, done is not called at all.
bool confirm_discard_changes_async(std::function<void(bool)> done) {
  WindowState* s = current_window_state();
  if (s->host && s->host->has_document() && s->host->is_modified()) {
    // The answer may come later, from the dialog host: the window it belongs to is current then.
    auto returned = std::make_shared<bool>(false);
    auto at_once = std::make_shared<bool>(false);
    velowin::dialog_save_changes_async(s->hwnd, s->host->display_name(), [s, done, returned, at_once](int answer) {
      if (!*returned) *at_once = true;
      if (s->closed) return;
      velowinui::WindowScope scope(s->hwnd);
      // Save proceeds only if the save succeeds, so a document without a file stops here. An
      // answer other than the two named ones does not proceed.
      const bool proceed = answer == velowin::kSaveChangesSave ? save_document() : answer == velowin::kSaveChangesDontSave;
      if (done) done(proceed);
    });
    *returned = true;
    return *at_once;
  }
  if (done) done(true);
  return true;
}

bool open_in_current_window(const std::string& path) {
  WindowState* s = current_window_state();
  if (!s->host) install_window_document_host();
  std::string error;
  // A failed open returns before the sync, and the host's own message is preferred to the general
  // one.
  if (!s->host->open_file(path, &error)) {
    show_open_error(veloui::tr("Could not open this file"),
                    error.empty() ? format_open_error(path, veloui::tr("The file could not be read.")) : error);
    return false;
  }
  sync_ui_with_document(false);
  return true;
}

bool do_open_path(const std::string& path) {
  if (velowinui::shell_is_up()) {
    if (WindowState* showing = find_window_showing(path)) {
      velowinui::focus_window(showing->window_id);
      return true;
    }
    WindowState* s = current_window_state();
    // The current window is reused only when it is open, shows no file and has no edits. Otherwise
    // this function runs again inside a new window, whose empty state lets it carry on to the
    // read.
    if (s->closed || s->hwnd == velowinui::kNoWindow || !s->document_path.empty() ||
        (s->host && s->host->is_modified()))
      return open_in_new_window([path] { return do_open_path(path); });
  }
  std::string head;
  if (!read_head(path, 4096, &head)) {
    show_open_error(veloui::tr("Could not open this file"), format_open_error(path, veloui::tr("The file could not be read.")));
    return false;
  }
  // The marker may follow other bytes but must lie wholly within the first 1024, so it can start
  // at offset 1019 at the latest.
  if (head.substr(0, 1024).find("%PDF-") == std::string::npos) {
    show_open_error(veloui::tr("Could not open this file"),
                    format_open_error(path, veloui::tr("is not a PDF document, so there is nothing to open. The file on disk was "
                                                       "left untouched.")));
    return false;
  }
  auto opened = std::make_shared<bool>(false);
  const bool at_once = confirm_discard_changes_async([opened, path](bool may) {
    if (may) *opened = open_in_current_window(path);
  });
  // False can also mean that the question is still open; the file may then be opened later by the
  // callback.
  return at_once && *opened;
}

void update_window_title() {
  WindowState* s = current_window_state();
  if (s->hwnd == velowinui::kNoWindow) return;
  std::string title = "Velomark", name;
  bool modified = false;
  if (s->host && s->host->has_document()) {
    name = s->host->display_name();
    modified = s->host->is_modified();
    // An edited report.pdf gives "• report.pdf — Velomark", and the bullet goes once it is saved.
    // Untitled appears only in the title; the name passed on stays empty.
    title = (modified ? "\xE2\x80\xA2 " : "") + (name.empty() ? std::string("Untitled") : name) + " \xE2\x80\x94 Velomark";
  }
  if (velowinui::shell_is_up()) velowinui::set_window_title(title, name, modified);
}

// The path and generation are taken before the title and menus are refreshed, so these see the new
// document. With keep_view false the canvas also returns to page 0, as after opening or closing a
// document; edits and saves pass true.
void sync_ui_with_document(bool keep_view) {
  WindowState* s = current_window_state();
  s->model_generation = s->host ? s->host->model_generation() : 0;
  s->document_path = s->host ? s->host->document_path() : std::string();
  if (s->controller) s->controller->reset();
  s->page_canvas.reset_layout(keep_view);
  if (s->host)
    s->host->set_page_display(s->page_canvas.display_mode == veloui::PageCanvas::kFacing, s->page_canvas.facing_cover);
  if (!keep_view) s->page_canvas.go_to_page(0);
  update_window_title();
  refresh_menu_state(false);
  redraw();
}
