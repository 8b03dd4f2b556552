// The saver of `velotool edit` and `velotool save`: the session's document assembled, checked
// and written atomically to the -o path.
#pragma once

#include <string>
#include <vector>

#include "foundation/json.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {

// Fills `save` with {"tier","bytes","summary","notes","ms"} (ms: assembly and validation).
// Returns 0 when written, 1 when refused ("save refused: <message>" on standard error, nothing
// written), 2 for a bad --save value.
int save_session(EditSession& session, const std::vector<std::string>& args, const std::string& out_path,
                 velowin::JsonValue* save);

}  // namespace velotool
