// What the dialog framework's portable sources ask of its host side (host/), which builds them on
// the toolkit. Not part of the interface. Qt-free.
#pragma once

#include <string>
#include <vector>

#include "app/dialogs/file_dialog.h"

namespace velowin::detail {

// Runs the file dialog (or answers it from the scripted twin); *created when a dialog existed.
bool run_file_dialog(const veloui::FileDialogRequest& request, veloui::FileDialogRequest::Kind kind,
                     std::vector<std::string>* paths, bool* created);

}  // namespace velowin::detail
