// Services the annotation operations share: switching off annotations added in this session
// (with the minted objects tied to them), the page check of the adds, and the base-14 family
// table of text boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/model/journal.h"

namespace pdfm {

class Doc;

// Appends to `entries` the entries that take each minted annotation (with its popup, sound and
// appearance) off page `page`'s list of added annotations and mark its objects dead. Appends
// nothing and returns false (with the reason in `error` when given) when an index names no live
// minted object or none of its objects is on the page's list.
bool switch_off_session_annotations(const Doc& doc, int page, const std::vector<int32_t>& minted,
                                    std::vector<JournalEntry>* entries, std::string* error);
// The minted annotation itself, then the minted objects its /Popup, /Sound and /AP /N name.
std::vector<int32_t> session_annotation_objects(const Doc& doc, int32_t minted);

// Refuses a page that is not a page record, or is deleted.
bool check_markup_page(const Doc& doc, int page, std::string* error);

// Whether the page's stored annotations are objects of the opened file. Those of a page inserted
// from another file live in the document's import QPDF, where their numbers name other objects
// than in the file: an edit by those numbers would reach the wrong object.
bool stored_annotations_in_file(const Doc& doc, int page);

// Base font and resource names of a base-14 family ("Arial Bold" is Helvetica-Bold / HeBo);
// false when the family is not one of them.
bool standard_font_for_family(const std::string& family, std::string* base_font, std::string* resource);

}  // namespace pdfm
