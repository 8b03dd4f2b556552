// The security description as velotool prints it, under the document facade's report keys.
#pragma once

#include "edit/save/security.h"
#include "foundation/json.h"

namespace velotool {

// {"encrypted","authored","R","V","method","requiresOpenPassword","allowPrint","allowCopy",
//  "allowAssemble","allowAnnotate","allowForms"}
velowin::JsonValue security_json(const pdfm::SecurityInfo& info);

}  // namespace velotool
