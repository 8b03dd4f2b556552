// The dialog host's installation and shutdown.
#include "app/dialogs/dialog_host.h"

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/dialog_model.h"
#include "app/dialogs/internal.h"

namespace velowinui {

namespace {
// Keeps one flag for whether the host was installed and answers the other dialog calls with fixed
// results, so confirmation, password and file requests return false without showing a window.
bool g_installed = false;
}  // namespace

void install_dialog_host() {
  // Nothing here clears the flag, so later calls change nothing.
  if (g_installed) return;
  g_installed = true;
}

bool dialog_host_is_installed() { return g_installed; }
void abandon_dialogs() {}
int queued_dialog_count() { return 0; }
bool dialog_is_open() { return false; }
bool run_dialog_spec_twin() { return false; }

}  // namespace velowinui

namespace velowin {

bool run_confirm_window(WindowId, const std::u16string&, const std::u16string&, const std::u16string&,
                        const std::u16string&, const std::u16string&, bool) {
  return false;
}

// The output string is left unwritten: callers must test the result before reading it.
bool ask_password_window(velowinui::WindowId, const std::string&, const std::string&, std::string*) { return false; }

namespace detail {

bool run_file_dialog(const veloui::FileDialogRequest&, veloui::FileDialogRequest::Kind, std::vector<std::string>* paths,
                     bool* created) {
  // Either output may be null; paths from an earlier call are dropped, so they can't pass for a
  // choice.
  if (paths) paths->clear();
  if (created) *created = false;
  return false;
}

}  // namespace detail

}  // namespace velowin
