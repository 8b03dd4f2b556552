// What decides the colour spaces a walk over every page reads of one page, read from the file's
// bytes without parsing the page: pages of one key name the same colour spaces, so such a walk
// reads the spaces of a key once however many pages share it. A long document's pages most often
// name no colour space of their own, or name those of the page they were copied from.
#pragma once

#include <string>

#include "pdf/model/doc.h"

namespace pdfm {

// The key of the page's colour spaces: the texts of its /Parent and of its /Resources (the mere
// absence of a colour space, when the resources are written in place and mention none), as the
// file writes them. False when the page is to be read itself: its record's maps built or added
// to, a page added since opening or of another file, an override made, or the page not plainly
// in the bytes of a sound file.
bool page_spaces_key(const Doc& doc, const PageRec& rec, std::string* key);

}  // namespace pdfm
