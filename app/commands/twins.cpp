/*
 * Keeps the table of operations behind the commands and picks the scripted or the interactive form
 * when one runs. Owners fill the table by name, and lookups happen at each run, so binding and
 * filling may come in either order.
 */
#include "app/commands/twins.h"

#include <utility>

#include "app/shell/shell.h"

namespace veloui {

std::map<std::string, CommandTwin>& command_twins() {
  static std::map<std::string, CommandTwin> twins;
  return twins;
}

void set_command_twin(const std::string& name, CommandTwin twin) { command_twins()[name] = std::move(twin); }

void run_twin_command(const std::string& name, const char* variable) {
  const auto it = command_twins().find(name);
  const CommandTwin* twin = it == command_twins().end() ? nullptr : &it->second;
  const std::string value = variable && *variable ? get_env(variable) : std::string();
  // A twin that reads its variable itself has only the interactive entry.
  if (!value.empty() && !(twin && !twin->scripted && twin->interactive)) {
    // A set variable with no scripted form counts as refused and beeps.
    const int outcome = twin && twin->scripted ? twin->scripted(value) : -1;
    if (outcome > 0)
      sync_ui_with_document(true);
    else if (outcome < 0)
      velowinui::message_beep(velowinui::MB_ICONINFORMATION);
    return;
  }
  if (!twin || !twin->interactive) return;
  WindowState* s = current_window_state();
  // The callback captures nothing, so the flow may call it after this function has returned.
  twin->interactive(s->hwnd, s->page_canvas.current_page, [](bool changed) {
    if (changed) sync_ui_with_document(true);
  });
}

NoteBubbleCalls& note_bubble_calls() {
  static NoteBubbleCalls calls;
  return calls;
}

}  // namespace veloui
