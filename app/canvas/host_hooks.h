// velowin::HostHooks: the process-wide record through which the window kit and the shell's
// commands reach the information windows (Help, Keyboard Shortcuts, Credits, Errors) without
// depending on the window layer. Until the window layer installs it every hook is empty and
// each reader does nothing and answers false.
#pragma once

#include <functional>
#include <string>

namespace velowin {

struct HostHooks {
  std::function<void()> show_help;
  std::function<void()> show_shortcuts;
  std::function<void()> show_credits;
  std::function<void(const std::string&)> append_error;
  std::function<bool()> errors_open;
  std::function<bool(void* window)> owns_window;
  std::function<void()> refresh;
  std::function<void()> close_all;
};

// Replaces the process-wide record.
void set_host_hooks(HostHooks hooks);
const HostHooks& host_hooks();

// Readers: each calls its member only when installed; false when it is not.
bool show_help();
bool show_shortcuts();
bool append_error(const std::string& text);
bool errors_open();
bool owns_window(void* window);  // false for a null window
bool refresh_info_windows();
bool close_info_windows();

}  // namespace velowin
