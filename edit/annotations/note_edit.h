// Notes with their popups, sounds and stamps: adding them, and changing a note's colour,
// contents and open state. Each success is one journal step; a refusal changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "edit/annotations/annot_edit.h"
#include "pdf/model/journal.h"

namespace pdfm {

class Doc;

// A note, its popup and its icon are minted on `page` and their five entries appended to
// `step` (not committed). Returns the note's object number, two above the popup's.
int32_t mint_note(Doc& doc, int page, const Rect4& rect, const std::string& author, const std::string& contents,
                  const std::string& date, bool open, double r, double g, double b, JournalStep& step);

MarkupResult add_note(Doc& doc, int page, const Rect4& rect, const std::string& author, const std::string& contents,
                      const std::string& date, bool open, double r, double g, double b);
// `samples` are stored as recorded; `encoding` is "/Signed" or "/Raw".
MarkupResult add_sound(Doc& doc, int page, const Rect4& rect, const std::string& author, const std::string& date,
                       const std::string& samples, double rate, int32_t channels, int32_t bits,
                       const std::string& encoding);
// `name` is a name token such as "/Approved"; `label` is UTF-8 and must be writable in
// WinAnsiEncoding.
MarkupResult add_stamp(Doc& doc, int page, const Rect4& rect, const std::string& name, const std::string& label,
                       const std::string& author, const std::string& date, double r, double g, double b);

// A note added in this session gets a new colour (its /C and its icon).
MarkupResult set_note_colour(Doc& doc, int page, const NoteRow& note, double r, double g, double b);
// New contents and open state. A session note is re-authored in place; a stored one is hidden
// with its popup and replaced by a session note with the same rectangle, author, date and colour.
MarkupResult edit_note(Doc& doc, int page, const NoteRow& note, const std::string& contents, bool open);

}  // namespace pdfm
