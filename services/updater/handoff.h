// Installing a staged update on the user's word: unsaved work is dealt with first, then a copy of
// the new program (the update helper, updates/apply) is started with --apply-update and this
// program quits; the helper waits for it, installs and relaunches. When the installation folder
// cannot be written, the verified package is copied to the user's download folder instead.
#pragma once

#include <functional>
#include <string>

#include "services/updater/staging.h"
#include "services/updater/ui.h"

namespace veloupdate {

// What the shell lends the hand-off; each may be empty.
struct UpdaterHooks {
  // Asks about unsaved changes and calls its continuation with true (go on) or false (stop);
  // empty: the hand-off starts at once.
  std::function<void(std::function<void(bool)>)> before_install;
  // The current document's path (UTF-8), empty when none; empty hook: no document.
  std::function<std::string()> document_to_reopen;
  // Closes every shell window so that the program ends.
  std::function<void()> quit;
};

// Installed once by the shell's window-ready hook; replaces the hooks held.
void set_hooks(const UpdaterHooks& hooks);

// "Ready to Install" after a successful staging run.
void offer_install(WindowId owner, const StageOutcome& outcome);
void install_and_relaunch(WindowId owner, const StageOutcome& outcome);
void hand_over_update(WindowId owner, const StageOutcome& outcome);

// Copies the staged program to UPDATES/apply (mode 0700) and starts it, in a session of its own,
// with --apply-update, the staging folder, this process's id, the installation folder and the
// document when there is one. The new process id, or 0 with the reason logged and in *error
// (the text shown to the user).
int start_update_helper(const StageOutcome& outcome, const std::string& app_dir, const std::string& document,
                        std::string* error);

// Whether a file can be made in the folder (a probe file, removed at once).
bool folder_is_writable(const std::string& folder);
void say_not_writable(WindowId owner, const StageOutcome& outcome, const std::string& app_dir);

}  // namespace veloupdate
