// Small pieces the text edits share: UTF-8 and WinAnsi decoding, standard face and embedded font
// names, the space code of a font, whether a run lies on a horizontal baseline, and the writers of
// TJ arrays (spreading a width change over a line's spaces, joining pieces).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "edit/objects/authoring.h"
#include "pdf/text/page_text.h"
#include "pdf/text/text_font.h"

namespace pdfw {

// A glyph's place in the content: show operator, string element, byte offset; ordered
// lexicographically.
struct SpanPos {
  int32_t op = 0, elem = 0, byte = 0;
  bool operator<(const SpanPos& o) const {
    return op != o.op ? op < o.op : elem != o.elem ? elem < o.elem : byte < o.byte;
  }
};
// The place of a glyph of run `r`.
inline SpanPos pos_of(const pdft::Run& r, const pdft::Glyph& g) {
  return SpanPos{r.op_index, static_cast<int32_t>(g.element), static_cast<int32_t>(g.byte_offset)};
}

// Decodes UTF-8; false for anything ill-formed (a bad lead byte, a sequence cut short, a wrong
// following byte, an over-long form, a surrogate or a value above U+10FFFF).
bool utf8_code_points(std::string_view text, std::vector<int32_t>* out);

// The byte WinAnsiEncoding (code page 1252) gives a code point, or -1.
int32_t winansi_code(int32_t code_point);

// The base name of an embedded face: the name's ASCII letters, digits, "-", "." and "_".
inline std::string embedded_font_base_name(std::string_view name) { return embedded_base_name(name); }

// "/Times-Roman" ... for the family "Times", "/Courier..." for "Courier", "/Helvetica..." for any
// other family (exact, case-sensitive names).
std::string base14_font_name(const std::string& family, bool bold, bool italic);

// The one-byte code the font's Unicode map gives U+0020; 0 when none.
int32_t space_code(const pdft::TextFont& font);

// A run without a matrix, or one whose b is negligible against |a| + |d|.
bool run_is_horizontal(const pdft::Run& run);
// √(a² + b²) of the run's matrix; 1 without one or when it is negligible.
double run_scale(const pdft::Run& run);

// Whether spreading `total` (thousandths, as TJ numbers count) over `n` spaces keeps each space's
// advance between a quarter and four times its width; the share of each space in `*share`.
bool space_adjustment(const pdft::TextFont& font, const pdft::Run& run, int32_t space, int32_t n, double total,
                      double* share);

// Splits `bytes` after each space byte at or after `from` while `remaining` is above 0: the piece
// so far as a literal, then the number `adjust` (decrementing `remaining`); the rest as a literal.
void split_at_spaces(std::string_view bytes, int32_t from, int32_t space, double adjust, int32_t& remaining,
                     std::vector<std::string>* out);

// A PDF literal of bytes as the edits write them (octal escapes, plain ASCII).
std::string literal(std::string_view bytes);

// Pieces of a TJ array joined, a space only where two regular bytes would meet.
std::string join_tj_pieces(const std::vector<std::string>& pieces);
// "[" pieces "] TJ\n".
std::string write_tj(const std::vector<std::string>& pieces);
// Appends a piece (none when empty), with a space first where two regular bytes would meet
// (and the accumulator holds more than "[").
void append_piece(std::string& acc, std::string_view piece);
// Appends a text (none when empty), with a line feed first where two regular bytes would meet.
void append_line(std::string& acc, std::string_view text);

// Occurrences of `code` in `bytes` from `from` (below 0 counts as 0) to the end.
int32_t count_byte(std::string_view bytes, int32_t from, int32_t code);
// Occurrences of `code` before the last byte that is not `code`.
int32_t inner_count(std::string_view bytes, int32_t code);

}  // namespace pdfw
