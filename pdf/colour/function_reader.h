// Reads a PDF function object into a raw FnDesc (no validation beyond what reading needs;
// PreparedFn validates). Never throws: a refusal is reported as one English message.
#pragma once

#include <cstdint>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/colour/function.h"

namespace colr {

// Resets `out` and reads `fn` at depth 0. `context` is forwarded unread. On failure `out`
// holds what was read so far and must not be used; `error` (may be null) gets the message.
bool read_function(void* context, QPDFObjectHandle fn, FnDesc& out, std::string* error);

// The same at a given stitching depth (the top function is 0; deeper than 8 is refused).
bool read_function_depth(void* context, QPDFObjectHandle fn, FnDesc& out, std::string* error, std::int32_t depth);

}  // namespace colr
