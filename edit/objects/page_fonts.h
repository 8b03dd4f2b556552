// Choosing a font for new text among the page's own fonts: what a font's name says about its
// family and style, the standard face that matches it, and the best page font that can spell a
// text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edit/objects/font_embed.h"
#include "pdf/model/doc.h"

namespace pdfw {

struct FontStyle {
  std::string family;  // "Helvetica", "Times", "Courier" (aliases included), else as written
  bool bold = false;
  bool italic = false;   // italic or oblique
  bool standard = false;  // one of the three standard families
};

// Reads a base font name (a subset tag dropped): ABCDEF+Arial-BoldItalicMT is Helvetica, bold,
// italic, standard.
FontStyle read_font_style(const std::string& name);

// The standard face of a style: /Times-... for Times, /Courier... for Courier, /Helvetica...
// for any other family.
std::string standard_face_name(const FontStyle& style);

// The page font (its merged Font resources, in name order, `skip_resource` passed over) that is
// authorable and encodes every code point, scoring 4 for the family of `old_font_name`, 2 for its
// slant and 1 for its weight (0 for all when the name is empty); the first of equal scores wins.
// True with `out` and `score` set; `score` is -1 when none.
bool find_covering_page_font(pdfm::Doc& doc, int page, const std::vector<int32_t>& code_points,
                             const std::string& skip_resource, const std::string& old_font_name, FontChoice* out,
                             int32_t* score);

// Encodes code points through a font's Unicode map; false (with the first missing code point
// in `missing`) when one has no code.
bool encode_in_font(const pdft::TextFont& font, const std::vector<int32_t>& code_points, std::string* bytes,
                    int32_t* missing = nullptr);

}  // namespace pdfw
