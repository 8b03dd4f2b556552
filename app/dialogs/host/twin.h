// The scripted dialog twin (VELO_DIALOG_SPEC, VELO_DIALOG_RESULT): see app/dialogs/dialog_host.h.
#pragma once

#include <string>

#include "app/dialogs/dialog_model.h"
#include "foundation/json.h"

namespace velowinui {

// Starts the twin once, when VELO_DIALOG_SPEC is set (the dialog host calls it with the first
// window's panels).
void start_dialog_twin();

// The twin's reading of one spec entry and of a field (exposed for tests). `require` receives
// the id of the text field the primary button needs non-empty.
velowin::DlgSpec twin_spec_from_json(const velowin::JsonValue& entry, std::string* require);
velowin::DlgField twin_field_from_json(const velowin::JsonValue& object);

}  // namespace velowinui
