// Opening documents into the right window, the save-or-discard question, several images as one
// document, the alerts and their hold.
#include "app/shell/opening.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "app/dialogs/async_dialogs.h"
#include "app/shell/closing.h"
#include "app/shell/recent.h"
#include "app/shell/saving.h"
#include "app/shell/settings.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "foundation/atomic_file.h"
#include "foundation/file_read.h"
#include "foundation/log.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace {

bool g_word_import_notice_given = false;

// Before a document is opened into the current window.
void quiesce_thumbnails() {
  if (shell_upper_hooks().page_thumbnails_quiesce) shell_upper_hooks().page_thumbnails_quiesce();
  close_window_note_bubbles(current_window_state()->hwnd);
}

}  // namespace

void show_alert(const std::string& title, const std::string& message) {
  // Every alert also goes to the log, where automated runs read it.
  velo::log_line((title.empty() ? std::string("Velomark") : title) + ": " + message);
  velowin::dialog_alert_async(current_window_state()->hwnd, title.empty() ? std::string("Velomark") : title, message);
}

void show_open_error(const std::string& title, const std::string& message) { show_alert(title, message); }

std::string strip_pdf_prefix(std::string message) {
  for (std::size_t at = message.find("pdf: "); at != std::string::npos; at = message.find("pdf: ", at)) message.erase(at, 5);
  return message;
}

bool read_file_head(const std::string& path, std::size_t max, std::string* out, std::string* reason) {
  const auto refuse = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  int error = 0;
  struct stat st {};
  const velo::ReadLimits limits{max == 0 ? std::numeric_limits<std::size_t>::max() : max, true,
                                velo::OverBound::keep_prefix};
  switch (velo::read_regular_file(path, limits, out, &error, &st)) {
    case velo::ReadStatus::ok:
    case velo::ReadStatus::too_big:
      break;
    case velo::ReadStatus::not_regular:
      return refuse(S_ISDIR(st.st_mode) ? veloui::tr("It is a folder, not a file.")
                                        : veloui::tr("It is not a regular file (a pipe, a socket or a device)."));
    default:
      return refuse(std::string(std::strerror(error)) + ".");
  }
  return !out->empty() || refuse(veloui::tr("The file is empty."));
}

bool confirm_discard_changes_async(std::function<void(bool)> done) {
  WindowState* s = current_window_state();
  // A Save in progress lands first: what it came to decides whether there is anything to ask.
  // The window goes on meanwhile; the question, or what was asked, follows the landing.
  if (s->host && s->host->save_in_progress()) {
    const velowinui::WindowId window = s->hwnd;
    s->host->after_save_lands([window, done = std::move(done)]() mutable {
      const auto& list = window_state_list();
      const bool open = std::any_of(list.begin(), list.end(), [window](const std::unique_ptr<WindowState>& each) {
        return each && !each->closed && each->hwnd == window;
      });
      if (!open) return;
      velowinui::WindowScope scope(window);
      confirm_discard_changes_async(std::move(done));
    });
    return false;
  }
  if (s->host && s->host->has_document() && s->host->is_modified()) {
    const std::string name = veloui::shown_document_name(*s->host);
    // Told at once only when what was asked is decided before this returns.
    auto answered = std::make_shared<bool>(false);
    auto tell = [answered, done = std::move(done)](bool may) {
      *answered = true;
      if (done) done(may);
    };
    velowin::dialog_save_changes_async(s->hwnd, name, [tell = std::move(tell)](int answer) mutable {
      // A failed or cancelled save stops what was asked.
      if (answer == velowin::kSaveChangesSave) {
        // The check and the write on their worker, as Ctrl+S: what was asked follows the landing.
        save_document_then(std::move(tell));
        return;
      }
      tell(answer == velowin::kSaveChangesDontSave);
    });
    return *answered;
  }
  if (done) done(true);
  return true;
}

WindowState* find_window_showing(const std::string& path) {
  if (path.empty()) return nullptr;
  for (const auto& s : window_state_list())
    if (!s->closed && s->hwnd != velowinui::kNoWindow && !s->document_path.empty() && same_file_path(s->document_path, path))
      return s.get();
  return nullptr;
}

bool open_in_new_window(const std::function<bool()>& work) {
  WindowState* previous = current_window_state_if_any();
  const velowinui::WindowId id = velowinui::new_window(false);
  if (id == velowinui::kNoWindow) {
    if (previous) make_current(previous);
    return false;
  }
  bool ok = true;
  bool left_empty = false;
  {
    velowinui::WindowScope scope(id);
    if (work) ok = work();
    const WindowState* made = current_window_state();
    left_empty = !ok && made->document_path.empty() && !(made->host && made->host->has_document());
  }
  // A file that failed to open leaves no empty window behind: the window it was asked from stays
  // in front, and the alert that says why shows over it.
  if (left_empty && previous && !previous->closed && previous->hwnd != velowinui::kNoWindow &&
      previous->hwnd != id) {
    velowinui::close_window(id);
    velowinui::activate_window(previous->hwnd);
    rebuild_window_menu();
    on_window_activated();
    return false;
  }
  velowinui::activate_window(id);
  rebuild_window_menu();
  on_window_activated();
  return ok;
}

namespace {

// A save of a file with other names that was stopped while it copied the new version into the
// file leaves that complete version beside it: the user chooses whether it goes into the file,
// which the window then shows again.
void offer_complete_copy(const std::string& path) {
  std::filesystem::path copy;
  if (!velo::find_complete_copy(path, &copy)) return;
  const std::string name = "\xE2\x80\x9C" + std::filesystem::path(path).filename().string() + "\xE2\x80\x9D";
  const std::string heading = veloui::fill_format(
      veloui::tr("A complete copy of your last save was found: %s was being written when that save was stopped, "
                 "so the file may hold only part of it."),
      {name});
  const std::string body =
      veloui::tr("Restore writes the complete copy into the file, under every name the file has. Open As It Is "
                 "leaves the file as it is now and keeps the copy beside it, to be offered again.");
  velo::log_line("Velomark: " + heading);
  velowin::dialog_confirm_async(
      current_window_state()->hwnd, "Velomark", heading, body, veloui::tr("Restore"), veloui::tr("Open As It Is"), false,
      [path, copy](bool restore) {
        if (!restore) return;
        std::string error;
        if (!velo::restore_complete_copy(path, copy, &error)) {
          show_alert("Velomark",
                     veloui::quoted_file_message(path, veloui::tr("The complete copy could not be restored.")) + "\n" +
                         error);
          return;
        }
        WindowState* s = find_window_showing(path);
        if (!s || !s->host || s->host->is_modified()) return;
        velowinui::WindowScope scope(s->window_id);
        open_in_current_window(path);
      });
}

}  // namespace

bool open_in_current_window(const std::string& path) {
  quiesce_thumbnails();
  WindowState* s = current_window_state();
  if (!s->host) install_window_document_host();
  std::string error;
  if (!s->host->open_file(path, &error)) {
    // The reason the document gives, under a sentence that names the file.
    if (!error.empty())
      show_open_error(veloui::tr("Could not open this file"),
                      veloui::file_message(path, veloui::tr("\xE2\x80\x9C%s\xE2\x80\x9D could not be opened.")) +
                          "\n\n" + error);
    return false;
  }
  add_recent_file(path);
  sync_ui_with_document(false);
  s->page_canvas.prefetch_opening_page(velowinui::expected_canvas_scale());
  // A file that opened only after repairs, or shows pages blank for want of their content, says
  // so: else it looks like a sound document with empty pages.
  if (const std::string notice = s->host->repair_notice(); !notice.empty())
    show_alert(veloui::tr("This file was damaged"), notice);
  // Asked over the window once it shows, as its other questions are.
  if (!s->status_summary_ready) {
    s->after_first_frame.push_back([path] { offer_complete_copy(path); });
  } else {
    offer_complete_copy(path);
  }
  return true;
}

bool adopt_imported_document(const std::string& path, const std::shared_ptr<veloui::ImportResult>& result) {
  quiesce_thumbnails();
  WindowState* s = current_window_state();
  if (!s->host) install_window_document_host();
  std::string error;
  if (!s->host->adopt_pdf_bytes(result->pdf_bytes, result->name, &error)) {
    if (!error.empty()) show_open_error(veloui::tr("Could not open this file"), veloui::quoted_file_message(path, error));
    return false;
  }
  add_recent_file(path);
  sync_ui_with_document(false);
  if (result->show_notice && get_env("VELO_NO_IMPORT_NOTICE").empty()) show_alert(result->notice_title, result->notice_message);
  return true;
}

bool do_open_path(const std::string& given) {
  // Paths are kept absolute, so that every window, the recent list and the title agree.
  const std::string path = absolute_path(given);
  if (velowinui::shell_is_up()) {
    if (WindowState* showing = find_window_showing(path)) {
      velowinui::focus_window(showing->window_id);
      return true;
    }
    WindowState* s = current_window_state_if_any();
    // Notes still open on an untitled document are written first: they make it one to keep.
    if (s && !s->closed && s->document_path.empty()) close_window_note_bubbles(s->hwnd);
    if (!s || s->closed || s->hwnd == velowinui::kNoWindow || !s->document_path.empty() ||
        (s->host && s->host->is_modified()))
      return open_in_new_window([path] { return do_open_path(path); });
  }
  // The alert's second line gives the reason: the system's, or what the file is.
  std::string reason;
  const auto cannot_read = [&path, &reason] {
    std::string text = veloui::file_message(path, veloui::tr("The file \xE2\x80\x9C%s\xE2\x80\x9D could not be read."));
    return reason.empty() ? text : text + "\n" + reason;
  };
  std::string head;
  if (!read_file_head(path, 4096, &head, &reason)) {
    show_open_error(veloui::tr("Could not open this file"), cannot_read());
    return false;
  }
  const veloui::ImportKind kind = veloui::classify_import_file(path, head).kind;
  if (kind != veloui::kImportPdf && kind != veloui::kImportIllustrator) {
    std::string bytes;
    if (!read_file_head(path, 0, &bytes, &reason)) {
      show_open_error(veloui::tr("Could not open this file"), cannot_read());
      return false;
    }
    WindowState* s = current_window_state();
    if (!s->host) install_window_document_host();
    auto result = std::make_shared<veloui::ImportResult>(
        veloui::import_file_as_pdf(*s->host, path, bytes, &g_word_import_notice_given));
    if (result->status == 2) {
      show_open_error(result->title, result->message);
      return false;
    }
    if (result->status == 1) {
      close_window_note_bubbles(s->hwnd);
      auto flag = std::make_shared<bool>(false);
      const bool at_once = confirm_discard_changes_async([path, result, flag](bool may) {
        if (may) *flag = adopt_imported_document(path, result);
      });
      return at_once && *flag;
    }
  }
  auto flag = std::make_shared<bool>(false);
  // The question covers what the window's note bubbles hold.
  close_window_note_bubbles(current_window_state()->hwnd);
  const bool at_once = confirm_discard_changes_async([path, flag](bool may) {
    if (may) *flag = open_in_current_window(path);
  });
  return at_once && *flag;
}

bool do_open_paths_as_one(const std::vector<std::string>& paths) {
  if (paths.size() < 2) return false;
  std::vector<std::string> contents;
  int images = 0;
  for (const std::string& p : paths) {
    std::string bytes;
    read_file_head(p, 0, &bytes);
    // A file that cannot be read counts by its name, and the batch then reports it.
    const veloui::ImportKind kind = veloui::classify_import_file(p, bytes).kind;
    if (kind == veloui::kImportRaster || kind == veloui::kImportPhotoshop) ++images;
    contents.push_back(std::move(bytes));
  }
  if (images < 2) return false;
  auto batch = std::make_shared<veloui::ImportBatch>(veloui::import_images_as_pdf(paths, contents));
  if (batch->page_count > 0 && !batch->pdf_bytes.empty()) {
    close_window_note_bubbles(current_window_state()->hwnd);
    confirm_discard_changes_async([batch](bool may) { adopt_import_batch(batch, may); });
  } else if (!batch->failed.empty()) {
    show_open_error(batch->title, batch->message);
  }
  return true;
}

void adopt_import_batch(const std::shared_ptr<veloui::ImportBatch>& batch, bool may_proceed) {
  if (!may_proceed) return;
  quiesce_thumbnails();
  WindowState* s = current_window_state();
  if (!s->host) install_window_document_host();
  std::string error;
  if (!s->host->adopt_pdf_bytes(batch->pdf_bytes, batch->name, &error)) {
    show_open_error(veloui::tr("Could not open this file"), error.empty() ? std::string(veloui::tr("The images could not be opened.")) : error);
    return;
  }
  sync_ui_with_document(false);
  if (!batch->failed.empty()) show_open_error(batch->title, batch->message);
}

void open_dropped_files(std::vector<std::string> paths) {
  paths.erase(std::remove(paths.begin(), paths.end(), std::string()), paths.end());
  std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return natural_less(file_name_part(a), file_name_part(b));
  });
  if (do_open_paths_as_one(paths)) return;
  for (const std::string& p : paths) do_open_path(p);
}

bool natural_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      // Compare the values: leading zeros dropped, then length, then digits.
      std::size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      if (ie - is != je - js) return ie - is < je - js;
      const int c = a.compare(is, ie - is, b, js, je - js);
      if (c != 0) return c < 0;
      i = ie;
      j = je;
      continue;
    }
    const char ca = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    const char cb = b[j] >= 'A' && b[j] <= 'Z' ? char(b[j] - 'A' + 'a') : b[j];
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    ++i;
    ++j;
  }
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  return a < b;
}
