// Save and Save As with the compression choices.
#include "app/shell/saving.h"

#include <cmath>
#include <cstdio>

#include "app/dialogs/file_dialog.h"
#include "app/shell/import.h"
#include "app/shell/recent.h"
#include "app/shell/shell.h"
#include "foundation/translations.h"

namespace {

constexpr double kQualities[] = {0.4, 0.6, 0.75, 0.9};
constexpr double kResolutions[] = {72, 96, 150, 300, 600};

template <std::size_t N>
int nearest_index(const double (&table)[N], double value) {
  if (!std::isfinite(value)) return 2;
  int best = 0;
  for (int i = 1; i < int(N); ++i)
    if (std::fabs(table[i] - value) < std::fabs(table[best] - value)) best = i;
  return best;
}

std::string trim_blanks(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

void alert(const std::string& message) { show_alert("Velomark", message); }

// The save dialog with the three compression lists below its file list; the second and third
// follow "Reduce file size".
SaveAsAnswer run_save_file_dialog(const SaveAsRequest& r) {
  veloui::FileDialogPanel panel;
  const std::pair<const char*, std::vector<std::string>> lists[] = {{"Compression:", compression_choices()},
                                                                    {"Image quality:", quality_choices()},
                                                                    {"Downsample above:", downsample_choices()}};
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
  request.filters = {{veloui::tr("PDF Documents"), {"pdf"}}};
  request.default_extension = "pdf";
  request.folder = r.folder;
  request.file_name = r.file_name;
  request.panel = &panel;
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

std::vector<std::string> compression_choices() {
  return {veloui::tr("No recompression"), veloui::tr("Reduce file size"), veloui::tr("Maximum quality (lossless)")};
}

std::vector<std::string> quality_choices() {
  return {veloui::tr("Low (smallest)"), veloui::tr("Medium"), veloui::tr("High"), veloui::tr("Very high")};
}

std::vector<std::string> downsample_choices() {
  std::vector<std::string> out;
  for (double dpi : kResolutions) {
    char text[64];
    std::snprintf(text, sizeof text, veloui::tr("%.0f dpi"), dpi);
    out.push_back(text);
  }
  return out;
}

int quality_choice_index(double quality) { return nearest_index(kQualities, quality); }
int downsample_choice_index(double dpi) { return nearest_index(kResolutions, dpi); }

CompressionOptions compression_options_from_choices(int compression, int quality, int resolution) {
  CompressionOptions o;
  o.mode = compression >= 0 && compression <= 2 ? compression : 0;
  o.quality = quality >= 0 && quality <= 3 ? kQualities[quality] : 0.75;
  o.downsample_dpi = resolution >= 0 && resolution <= 4 ? kResolutions[resolution] : 150;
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
  const std::string& path = s->document_path;
  if (const std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0) r.folder = path.substr(0, slash);
  std::string stem;
  if (!path.empty()) {
    stem = veloshell::name_without_extension(file_name_part(path));
  } else {
    stem = trim_blanks(veloshell::name_without_extension(file_name_part(s->host ? s->host->display_name() : std::string())));
    if (stem.empty()) stem = "Untitled";
  }
  r.file_name = stem + ".pdf";
  const CompressionOptions& c = compression_options();
  r.compression = c.mode;
  r.quality = quality_choice_index(c.quality);
  r.resolution = downsample_choice_index(c.downsample_dpi);
  return r;
}

bool save_document() {
  WindowState* s = current_window_state();
  if (s->document_path.empty() && s->host && s->host->has_document()) return save_document_as();
  if (!s->host) {
    alert(veloui::tr("There is nothing to save."));
    return false;
  }
  const veloui::DocumentHost::SaveOutcome r = s->host->save();
  if (!r.ok) {
    if (!r.message.empty()) alert(r.message);
    return false;
  }
  if (r.signature_invalidated)
    alert(veloui::tr("Saving rewrote the file, so the digital signature it carried is no longer valid."));
  sync_ui_with_document(true);
  return true;
}

bool save_document_as() {
  WindowState* s = current_window_state();
  const SaveAsRequest request = save_as_request();
  const SaveAsAnswer answer = save_as_dialog() ? save_as_dialog()(request) : run_save_file_dialog(request);
  if (!answer.chosen || answer.path.empty()) return false;
  const CompressionOptions chosen = compression_options_from_choices(answer.compression, answer.quality, answer.resolution);
  compression_options() = chosen;
  if (!s->host) return false;
  veloui::DocumentHost::SaveOutcome r;
  if (chosen.mode == 0) {
    r = s->host->save_as(answer.path);
  } else {
    veloui::DocumentHost::ExportSettings settings;
    // A compressed PDF: images recompressed and downsampled for "Reduce file size", kept
    // lossless for "Maximum quality".
    settings.preset = chosen.mode == 1 ? 99 : 0;
    settings.downsample_images = chosen.mode == 1;
    settings.target_dpi = chosen.downsample_dpi;
    settings.jpeg_quality = chosen.quality;
    r = s->host->save_as_with(answer.path, settings);
  }
  if (!r.ok) {
    if (!r.message.empty()) alert(r.message);
    return false;
  }
  add_recent_file(answer.path);
  sync_ui_with_document(true);
  return true;
}
