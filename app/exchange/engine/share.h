// Sharing the document: a copy written into a private folder of its own, handed to the desktop's
// mail program (xdg-email --attach), or, when that cannot be started, the folder shown in the file
// manager (xdg-open). Every folder made in the run is removed with its files at exit.
#pragma once

#include <string>
#include <vector>

namespace velowin {

struct SharePackage {
  bool has_content = false;
  std::string bytes;
  std::u16string file_name;
  std::u16string title;
  std::u16string description;
  std::string error;
};

struct ShareOutcome {
  bool ok = false;
  bool pane_shown = false;
  std::string message;
};

SharePackage make_share_package(std::string bytes, const std::string& title);
std::u16string share_file_name(const std::string& title, const std::u16string& extension);
// A new folder "VELOShare-XXXXXX" (mode 0700) under $XDG_RUNTIME_DIR, else the temporary folder;
// empty on failure. Remembered for delete_temp_folder.
std::string make_share_folder();
std::vector<std::string>& share_folders();
// Writes the copy and starts the mail program, else the file manager. `has_window` false refuses
// (there is no window to share from).
ShareOutcome share_show(bool has_window, const SharePackage& package);
void delete_temp_folder();

// Starts `argv` (found on PATH, no shell) and waits up to `wait_ms` for it; true when it could not
// be seen failing (exit status 0, or still running at the end of the wait).
bool launch_program(const std::vector<std::string>& argv, int wait_ms);

}  // namespace velowin
