// Journal entries and results the annotation edits share: minted objects made alive and listed
// on a page, minted texts rewritten, stored annotations taken off a page, and the commit that
// turns a step into a MarkupResult.
#pragma once

#include <cstdint>
#include <string>

#include <qpdf/QPDFObjGen.hh>

#include "edit/annotations/annot_edit.h"
#include "pdf/model/journal.h"

namespace pdfm {

class Doc;

// The number the next minted object receives.
int next_minted_number(const Doc& doc);
// The index when it names a live minted object, else -1.
int32_t live_minted(const Doc& doc, int32_t index);

JournalEntry minted_live_entry(int32_t index);
// The minted annotation `index` joins page `page`'s list of added annotations.
JournalEntry session_listed_entry(int page, int32_t index);
// The stored annotation `id` joins page `page`'s removed list.
JournalEntry stored_removed_entry(int page, QPDFObjGen id);
// Kind 13: the minted object's text becomes `after`.
JournalEntry minted_text_entry(const Doc& doc, int32_t index, std::string after);
// Kind 16: the minted object's text and stream become `text` and `stream`.
JournalEntry minted_body_entry(const Doc& doc, int32_t index, std::string text, std::string stream);

// Mints the appearance form `form` (content `content`, object n = the next minted number), then
// the annotation `annot` (n + 1), and commits one step that makes both live and lists the
// annotation on the page.
MarkupResult mint_and_commit(Doc& doc, int page, const std::string& label, std::string annot, std::string form,
                             std::string content);
MarkupResult markup_refused(std::string text);
// Commits the step and reports it with the annotation's object number.
MarkupResult commit_markup(Doc& doc, JournalStep&& step, int64_t number);
// Commits and clears the caller's error text: the form of the bool-returning edits.
bool commit_clearing(Doc& doc, JournalStep&& step, std::string* error);
// Sets the caller's error text when there is a place for it; false.
bool refuse_with(std::string* error, const char* text);

bool page_record_valid(const Doc& doc, int page);
bool is_null_id(QPDFObjGen id);

}  // namespace pdfm
