// Rebuilding a parsed page's content from the stream parts parse_page recorded, so a check (the
// corpus test, "velotool content") can see that the operator list reproduces the streams'
// bytes exactly.
#pragma once

#include <string>

#include "pdf/model/content.h"
#include "pdf/model/doc.h"

namespace pdfm {

// The page's joined content rebuilt from `list.parts`: each stream decoded again (generalized
// filters only, salvaged when decoding fails, as parse_page does), cut to the length the page
// model kept, parts joined by one line feed. False when a part is missing, too short or no
// longer lines up with its recorded offset.
bool rejoin_content_parts(Doc& doc, const pdfc::ContentList& list, std::string* out);

}  // namespace pdfm
