// The full rebuild: a fresh QPDF copy of the opened bytes, every change since opening replayed
// into it, images optionally recompressed, and the copy serialised by QPDFWriter with the
// stream, object-stream and encryption settings asked for. Reads the document, never changes it.
#pragma once

#include "edit/save/save_types.h"

namespace pdfm {

class Doc;

// Tier 3. Every exception becomes a refusal ("pdf save: ...").
SaveResult assemble_full(const Doc& doc, const SaveOptions& options);

}  // namespace pdfm
