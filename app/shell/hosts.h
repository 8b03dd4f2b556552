// The hook records the shell installs for each window: the document host and how the current one
// is found, the page canvas's seams, the action bar's and status bar's hooks, and the welcome
// screen's record.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/file_dialog.h"
#include "host/document_host.h"
#include "app/shell/window_state.h"

namespace veloui {

// What the welcome screen asks of the shell, in its fixed order.
struct WelcomeShellHooks {
  std::function<void()> open_dialog;                                   // 0
  std::function<std::vector<std::u16string>()> recent_files;           // 1
  std::function<void(const std::u16string& path)> open_path;           // 2
  std::function<void(const std::string& name)> open_sample;            // 3
  std::function<bool(const char* command)> command_available;          // 4
  std::function<void(const char* command)> run_command;                // 5
  std::function<std::unique_ptr<DocumentHost>()> make_document_host;  // 6
};

void install_welcome_shell_hooks(WelcomeShellHooks&& hooks);
const WelcomeShellHooks& welcome_shell_hooks();
// The process-wide status-bar record (a copy lives in each window state).
const StatusBarHost& status_bar_host();

}  // namespace veloui

// The record hooks' bodies, shared by the installer and the window layer's hooks.
void install_hosts();
// The current window's page rectangle from the host's page list, cached by model generation.
veloui::PageCanvas::Band page_band_of(int page);
// The Open command: the file dialog with the document filters, then do_open_path.
void choose_file_and_open();
// The Place Graphic command: the file dialog with the graphic filters, then place_graphic_file.
void choose_graphic_and_place();
