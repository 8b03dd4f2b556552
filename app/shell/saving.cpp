// Save and Save As with the compression choices.
#include "app/shell/saving.h"

#include <memory>
#include <optional>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/file_dialog.h"
#include "app/exchange/engine/import.h"
#include "app/shell/recent.h"
#include "app/shell/shell.h"
#include "foundation/log.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace {

void alert(const std::string& message) { show_alert("Velomark", message); }

// A save that could not be, handed to Save As: at once when the user chose Save As (no message),
// otherwise offered with the reason above the rest of the message. A scripted run answers
// through VELO_SAVE_CHANGES: "save" goes to Save As.
bool offer_save_as(const std::string& message) {
  if (message.empty()) return save_document_as();
  velo::log_line("Velomark: " + message);
  bool go = false;
  if (const int scripted = velowin::scripted_save_changes_answer()) {
    go = scripted == velowin::kSaveChangesSave;
  } else {
    const std::size_t gap = message.find("\n\n");
    const std::string reason = message.substr(0, gap);
    const std::string rest = gap == std::string::npos ? std::string() : message.substr(gap + 2);
    go = velowin::run_confirm_window(current_window_state()->hwnd, u"Velomark", velo::utf8_decode_to_utf16(reason),
                                     velo::utf8_decode_to_utf16(rest), veloui::tr_wide(u"Save As\u2026"),
                                     veloui::tr_wide(u"Cancel"), false);
  }
  return go && save_document_as();
}

// The save dialog with the three compression lists below its file list; the second and third
// follow "Reduce file size".
SaveAsAnswer run_save_file_dialog(const SaveAsRequest& r) {
  veloui::FileDialogPanel panel;
  const std::pair<const char*, std::vector<std::string>> lists[] = {{"Compression:", veloui::compression_mode_labels()},
                                                                    {"Image quality:", veloui::quality_labels()},
                                                                    {"Downsample above:", veloui::dpi_labels()}};
  const int selected[] = {r.compression, r.quality, r.resolution};
  for (int i = 0; i < 3; ++i) {
    veloui::FileDialogPanelCombo& c = panel.combos[std::size_t(i)];
    c.present = true;
    c.label = veloui::tr(lists[i].first);
    c.items = lists[i].second;
    c.selected = selected[i];
    if (i > 0) {
      c.enable_combo = 0;
      c.enable_item = 1;
    }
  }
  veloui::FileDialogRequest request;
  request.owner = r.owner;
  request.title = veloui::tr("Save As");
  request.filters = veloui::pdf_dialog_filters();
  request.default_extension = "pdf";
  request.folder = r.folder;
  request.file_name = r.file_name;
  request.panel = &panel;
  request.refusal = veloui::write_refusal_of;
  SaveAsAnswer answer;
  bool created = false;
  answer.chosen = request.pick_save(&answer.path, &created);
  answer.compression = panel.combos[0].selected;
  answer.quality = panel.combos[1].selected;
  answer.resolution = panel.combos[2].selected;
  return answer;
}

}  // namespace

CompressionOptions& compression_options() {
  static CompressionOptions options;
  return options;
}

CompressionOptions compression_options_from_choices(int compression, int quality, int resolution) {
  const veloui::SaveCompressionChoice c = veloui::make_compression_choice(compression, quality, resolution);
  CompressionOptions o;
  o.mode = c.mode;
  o.quality = c.quality;
  o.downsample_dpi = c.dpi;
  return o;
}

std::function<SaveAsAnswer(const SaveAsRequest&)>& save_as_dialog() {
  static std::function<SaveAsAnswer(const SaveAsRequest&)> dialog;
  return dialog;
}

SaveAsRequest save_as_request() {
  WindowState* s = current_window_state();
  SaveAsRequest r;
  r.owner = s->hwnd;
  r.folder = veloui::folder_of(s->document_path);
  r.file_name = veloui::suggested_pdf_name(s->document_path, s->host ? s->host->display_name() : std::string());
  const CompressionOptions& c = compression_options();
  r.compression = c.mode;
  r.quality = veloui::nearest_quality_index(c.quality);
  r.resolution = veloui::nearest_dpi_index(c.downsample_dpi);
  return r;
}

namespace {

// What a Save in place came to, told in the current window.
bool after_save(const veloui::DocumentHost::SaveOutcome& r) {
  if (!r.ok) {
    if (r.offer_save_as) return offer_save_as(r.message);
    if (!r.message.empty()) alert(r.message);
    return false;
  }
  if (r.signature_invalidated)
    alert(veloui::tr("Saving rewrote the file, so the digital signature it carried is no longer valid."));
  if (!r.note.empty()) alert(r.note);
  return true;
}

}  // namespace

bool save_document() {
  WindowState* s = current_window_state();
  if (s->document_path.empty() && s->host && s->host->has_document()) return save_document_as();
  if (!s->host) {
    alert(veloui::tr("There is nothing to save."));
    return false;
  }
  if (!after_save(s->host->save())) return false;
  sync_ui_with_document(true);
  return true;
}

namespace {

// Starts Save in place; `done` is told what it came to. Told before this returns, the save is
// told as a Save always was; landed later, in the window it was asked in while the user may be
// at work there, the title and the menus follow the saved state and the view is left as it is.
void start_save_here(WindowState* s, std::function<void(bool)> done) {
  const velowinui::WindowId window = s->hwnd;
  auto landed = std::make_shared<bool>(false);
  s->host->start_save([window, landed, done = std::move(done)](const veloui::DocumentHost::SaveOutcome& r) {
    const bool at_once = !*landed;
    *landed = true;
    velowinui::WindowScope scope(window);
    const bool saved = after_save(r);
    if (at_once) {
      if (saved) sync_ui_with_document(true);
    } else {
      update_window_title();
      refresh_menu_state(false);
      rebuild_window_menu();
    }
    if (done) done(saved);
  });
  if (!*landed) {
    *landed = true;
    // In progress: Save waits for it (the menus show it so).
    refresh_menu_state(false);
  }
}

}  // namespace

void start_saving_document() {
  WindowState* s = current_window_state();
  if (s->document_path.empty() && s->host && s->host->has_document()) {
    save_document_as();
    return;
  }
  if (!s->host) {
    alert(veloui::tr("There is nothing to save."));
    return;
  }
  start_save_here(s, nullptr);
}

void save_document_then(std::function<void(bool)> done) {
  WindowState* s = current_window_state();
  if (!s->host || (s->document_path.empty() && s->host->has_document())) {
    const bool saved = save_document();
    if (done) done(saved);
    return;
  }
  const velowinui::WindowId window = s->hwnd;
  veloui::DocumentHost* host = s->host.get();
  if (host->save_in_progress()) {
    // Asked again once that one landed: a Save asked meanwhile would not tell this `done`.
    host->after_save_lands([window, done = std::move(done)]() mutable {
      velowinui::WindowScope scope(window);
      save_document_then(std::move(done));
    });
    return;
  }
  start_save_here(s, std::move(done));
}

namespace {

// The file Save As writes and its settings, asked; false when the user chose none.
bool ask_save_as(std::string* path, std::optional<veloui::DocumentHost::ExportSettings>* settings) {
  const SaveAsRequest request = save_as_request();
  const SaveAsAnswer answer = save_as_dialog() ? save_as_dialog()(request) : run_save_file_dialog(request);
  if (!answer.chosen || answer.path.empty()) return false;
  const CompressionOptions chosen = compression_options_from_choices(answer.compression, answer.quality, answer.resolution);
  compression_options() = chosen;
  *path = answer.path;
  if (chosen.mode != 0) {
    veloui::DocumentHost::ExportSettings made;
    // A compressed PDF: images recompressed and downsampled for "Reduce file size", kept
    // lossless for "Maximum quality".
    made.preset = chosen.mode == 1 ? 99 : 0;
    made.downsample_images = chosen.mode == 1;
    made.target_dpi = chosen.downsample_dpi;
    made.jpeg_quality = chosen.quality;
    *settings = made;
  }
  return true;
}

// What a Save As came to, told in the current window; `at_once`: before the command returned.
bool after_save_as(const veloui::DocumentHost::SaveOutcome& r, const std::string& path, bool at_once) {
  if (!r.ok) {
    // Offered again where the user answers; a scripted answer would only choose the same file.
    if (r.offer_save_as && !r.message.empty() && !velowin::scripted_save_changes_answer())
      return offer_save_as(r.message);
    if (!r.message.empty()) alert(r.message);
    return false;
  }
  if (!r.note.empty()) alert(r.note);
  add_recent_file(path);
  if (at_once) {
    sync_ui_with_document(true);
  } else {
    // The user may be at work in the window: the file, the title and the menus follow, the view
    // stays.
    WindowState* s = current_window_state();
    if (s->host) s->document_path = s->host->document_path();
    update_window_title();
    refresh_menu_state(false);
    rebuild_window_menu();
  }
  return true;
}

}  // namespace

bool save_document_as() {
  WindowState* s = current_window_state();
  std::string path;
  std::optional<veloui::DocumentHost::ExportSettings> settings;
  if (!ask_save_as(&path, &settings)) return false;
  if (!s->host) return false;
  const veloui::DocumentHost::SaveOutcome r = settings ? s->host->save_as_with(path, *settings) : s->host->save_as(path);
  return after_save_as(r, path, true);
}

void start_saving_document_as() {
  WindowState* s = current_window_state();
  std::string path;
  std::optional<veloui::DocumentHost::ExportSettings> settings;
  if (!ask_save_as(&path, &settings) || !s->host) return;
  const velowinui::WindowId window = s->hwnd;
  auto landed = std::make_shared<bool>(false);
  s->host->start_save_as(path, settings ? &*settings : nullptr,
                         [window, landed, path](const veloui::DocumentHost::SaveOutcome& r) {
                           const bool at_once = !*landed;
                           *landed = true;
                           velowinui::WindowScope scope(window);
                           after_save_as(r, path, at_once);
                         });
  if (!*landed) {
    *landed = true;
    // In progress: Save and Save As wait for it (the menus show it so).
    refresh_menu_state(false);
  }
}
