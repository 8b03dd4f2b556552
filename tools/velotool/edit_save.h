// The saver of `velotool edit` and `velotool save`: the session's document assembled, checked
// and written atomically to the -o path.
#pragma once

#include <string>
#include <vector>

#include "foundation/json.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {

// --save auto (default: the plain save, or Save As when a save option is given), full (a forced
// rewrite with the options) or incremental (the opened bytes or an update, else refused); options
// --streams preserve|recompress|uncompress, --object-streams preserve|disable|generate,
// --recompress-images, --image-dpi D, --image-quality Q.
// Fills `save` with {"tier","signatures_invalidated","security","bytes","summary","notes","ms"}
// (ms: assembly and validation). Returns 0 when written, 1 when refused ("save refused:
// <message>" on standard error, nothing written), 2 for a bad --save value or option.
int save_session(EditSession& session, const std::vector<std::string>& args, const std::string& out_path,
                 velowin::JsonValue* save);

}  // namespace velotool
