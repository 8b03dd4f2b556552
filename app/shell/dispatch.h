// Commands by name: the table of menu commands (by id) and the table of named commands (no menu
// item, each with an enabled flag the menu-state refresh sets), the questions whether a command
// can run, and running it from a menu, an accelerator, a shell hook, a palette or the scripted
// run. wire_menu_commands binds the handlers the shell itself can carry out; the layers above
// add theirs through add_command_wiring (run at the end of wire_menu_commands) or bind later.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct NamedCommand {
  std::function<void()> run;
  bool enabled = false;
};

std::map<int, std::function<void()>>& menu_command_handlers();
std::map<std::string, NamedCommand>& named_commands();

// A name with a menu id: the handler replaces the table's; a name without one drops it.
void bind_menu_command(const std::string& name, std::function<void()> handler);
// Stores `run` of the name's entry (made when missing; its enabled flag is kept).
void bind_named_command(const std::string& name, std::function<void()> handler);
void set_named_command_enabled(const std::string& name, bool enabled);
// A name with an id: a handler is bound; a name without one: named_command_enabled.
bool command_available(const std::string& name);
bool named_command_enabled(const std::string& name);
bool run_named_command(const std::string& name);
// Quiesces the thumbnail worker, then runs the handler (nothing when none is bound).
void dispatch_command(const std::string& name);

// Runs the menu command table's handler of an id (nothing when none is bound). WM_COMMAND and
// the window layer's menu clicks reach it through run_menu_command_id (command_calls.h), which
// takes the Open Recent and Window ranges first.
void run_menu_command(unsigned id);

// The palettes' command hooks: run by name without quiescing (true when a handler ran), whether
// it can run (a bound handler and an item that is not grayed, or an enabled named command), and
// whether its item carries a check mark.
bool run_command_by_name(const std::string& name);
bool command_can_run(const std::string& name);
bool command_checked(const std::string& name);

// The wirings of the layers above, run in order at the end of wire_menu_commands.
void add_command_wiring(std::function<void()> wiring);
void wire_menu_commands();
// The window-ready set-up: wire_menu_commands, the signature commands by name, the first menu
// state and the accelerator table.
void install_menu_commands();

// The pages a page command acts on (selected_page_indices, else the current page); sorted,
// distinct and valid (empty without pages).
std::vector<int> page_command_targets();
// Whether page_command_targets() holds a page, without making it: the current page stands in for
// no selection, so any page will do.
bool page_commands_have_targets();
std::vector<int> normalize_page_selection(const std::vector<int>& selection, int page_count, int current);
// Rotates pages through the host; on success the window follows the document.
bool rotate_organized_pages(const std::vector<int>& pages, int degrees);

// The process-wide value of VELO_CRASH_TEST waiting for its timer (0 none).
int& pending_crash_kind();
