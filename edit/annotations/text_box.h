// Text boxes (free-text annotations): the face a family resolves to (a base-14 font, or an
// installed font embedded once and shared by later boxes), the single-byte encoding of their
// text, line wrapping and text widths, and the add and edit operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edit/annotations/annot_edit.h"
#include "edit/annotations/media_dicts.h"
#include "edit/objects/font_validate.h"
#include "pdf/model/journal.h"

namespace pdfm {

class Doc;

struct ChosenFace {
  bool embedded = false;               // an installed font to embed (else a base-14 face)
  std::string base_font_name;          // /BaseFont without its slash
  std::string resource_name;           // the base-14 short name (Helv), or the base font name
  std::string family;                  // the family as asked, for embedded faces
  pdfw::FontProgramInfo font_program;  // embedded faces only
};

// Accepts a family as a base-14 face or, failing that, as an installed font to embed. False
// with the refusal in `error` (when given).
bool choose_text_box_face(const std::string& family, ChosenFace* face, std::string* error);
// The object number of a live minted font dictionary with that base font, or 0.
int32_t find_minted_font(const Doc& doc, const std::string& base_font);
// The font dictionary of an embedded face: a live minted one with its base font, or three new
// minted objects (program, descriptor, font) whose entries are appended to `entries`.
int32_t mint_text_box_font(Doc& doc, const ChosenFace& face, std::vector<JournalEntry>* entries);

// Empty when the family can set a text box, else the reason (without a leading "pdf: ").
std::string text_box_font_problem(const std::string& family);
// Fraction of the size at which the first line's capitals end.
double face_cap_height(const ChosenFace& face);
// True when the face has a glyph for every byte but line feeds; else `missing` (when given)
// receives the first byte that has none.
bool face_covers_text(const ChosenFace& face, const std::string& bytes, std::string* missing);

// Installs the process-wide installed-font lookup, replacing any earlier one; `lookup` is left
// empty.
void set_font_program_lookup(pdfw::InstalledFontLookup&& lookup);
// A lookup over the fonts installed on this machine: a family that is not installed under that
// name (one fontconfig would only substitute) is refused.
pdfw::InstalledFontLookup installed_fonts_lookup();

// Widths of single-byte codes in ems, of a base-14 face by its base font name, or of a face.
WidthFn width_em_for(const std::string& base_font);
WidthFn width_em_for_face(const ChosenFace& face);

// UTF-8 into the text-box codes (WinAnsi's Latin-1 part and its punctuation; tab as a space,
// CR and LF as line feeds). False at the first character without a code, or bytes that are not
// UTF-8, with those bytes in `offending`.
bool encode_text_box_text(const std::string& utf8, std::string* encoded, std::string* offending);
// Greedy wrapping of encoded text at spaces (a word longer than an empty line is broken into
// bytes) so that each line's width at `size` fits `line_width`; paragraphs end at line feeds.
std::vector<std::string> wrap_text_lines(const std::string& encoded, double size, double line_width,
                                         const WidthFn& width);

// How a text box is set. A size not above 0 is 12; an alignment above 2 is left (0).
struct TextBoxStyle {
  double size = 12;
  Rgb color{};
  bool outline = false;
  Rgb outline_color{};
  std::string family;
  uint32_t align = 0;
};

MarkupResult add_text_box(Doc& doc, int page, const Rect4& rect, const std::string& text, const TextBoxStyle& style);
// New text and style for a text box, keeping its rectangle. A stored one is replaced by a new
// session text box; a session one is re-authored in place.
MarkupResult edit_text_box(Doc& doc, int page, const TextBoxRow& row, const std::string& text,
                           const TextBoxStyle& style);

}  // namespace pdfm
