// The window-ready hook of the first window: its host, view preferences and controller, then the
// documents named on the command line, or the sample document on an ordinary first start.
#include <cstdlib>
#include <filesystem>

#include "app/shell/shell.h"
#include "foundation/atomic_file.h"
#include "foundation/settings.h"

extern char** environ;

namespace {

std::vector<std::string>& command_line_paths() {
  static std::vector<std::string> paths;
  return paths;
}

// VELO_FIRST_RUN's file gets "1"; otherwise an automated run (any VELO_ variable) opens no sample.
bool first_run_wanted() {
  if (const std::string marker = get_env("VELO_FIRST_RUN"); !marker.empty()) {
    write_output_file(marker, "1");
    return true;
  }
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    if (entry.empty() || entry[0] == '=') continue;
    std::string head = entry.substr(0, 15);
    for (char& c : head)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (head.rfind("VELO_", 0) == 0 && head.rfind("VELO_FIRST_RUN=", 0) != 0) return false;
  }
  return true;
}

// The sample document, copied into the per-user data folder so that saving never touches the
// program's own copy. Empty when it cannot be provided.
std::string sample_document_path(const char* file_name) {
  std::string assets = get_env("VELO_ASSETS_DIR");
  if (assets.empty()) assets = velowinui::exe_dir() + "/assets";
  const std::filesystem::path source = std::filesystem::path(assets) / "samples" / file_name;
  std::string bytes;
  if (!veloui::read_whole_file(source.string(), &bytes) || bytes.empty()) return {};
  const std::filesystem::path folder = user_data_folder();
  if (folder.empty()) return source.string();
  std::error_code ec;
  std::filesystem::create_directories(folder / "Samples", ec);
  const std::filesystem::path target = folder / "Samples" / file_name;
  return velo::write_file_atomically(target, bytes, nullptr) ? target.string() : source.string();
}

}  // namespace

void set_command_line_paths(std::vector<std::string> paths) { command_line_paths() = std::move(paths); }

void on_window_ready() {
  WindowState* s = current_window_state();
  install_window_document_host();
  veloui::load_display_settings(s->page_canvas);
  if (s->host)
    s->host->set_page_display(s->page_canvas.display_mode == veloui::PageCanvas::kFacing, s->page_canvas.facing_cover);
  install_canvas_controller();
  install_menu_commands();
  bool opened = false;
  for (const std::string& path : command_line_paths()) opened = do_open_path(path) || opened;
  if (!opened && command_line_paths().empty() && first_run_wanted()) {
    const std::string sample = sample_document_path("sample.pdf");
    if (!sample.empty()) do_open_path(sample);
  }
  update_window_title();
}
