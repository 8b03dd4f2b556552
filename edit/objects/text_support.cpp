/*
 * Supplies the steps for rewriting a line of text in a content stream: turning UTF-8 into code
 * points and those into WinAnsi bytes, testing whether a width change can be shared among a run's
 * spaces, and writing the result as TJ pieces. The share that space_adjustment accepts can serve
 * as the number split_at_spaces inserts, and the pieces that one appends are ready for write_tj or
 * join_tj_pieces. Nothing is remembered between calls; a count that must span several strings
 * lives in the caller's `remaining`.
 */
#include "edit/objects/text_support.h"

#include <cmath>

#include "edit/objects/font_validate.h"
#include "foundation/utf.h"
#include "pdf/model/format_number.h"
#include "pdf/model/pdf_string.h"

namespace pdfw {

namespace {

// Two tokens fuse only when regular bytes meet: "12" and "34" would read as 1234, while "(a)"
// before "-20" is already ended by its delimiter.
bool seam_needs_space(std::string_view left, std::string_view right) {
  return !left.empty() && !right.empty() && is_regular_char(static_cast<unsigned char>(left.back())) &&
         is_regular_char(static_cast<unsigned char>(right.front()));
}

}  // namespace

// On false, `*out` still holds the code points decoded before the bad byte, so it is usable only
// on true. Empty text succeeds with an empty list.
bool utf8_code_points(std::string_view text, std::vector<int32_t>* out) {
  out->clear();
  const std::string bytes(text);
  for (size_t pos = 0; pos < bytes.size();) {
    char32_t cp = 0;
    const size_t len = velo::utf8_decode_at(bytes, pos, cp);
    // The decoder gives U+FFFD for one byte of anything ill-formed; a real U+FFFD takes three.
    if (len == 0 || (cp == velo::kReplacementChar && len != 3)) return false;
    out->push_back(static_cast<int32_t>(cp));
    pos += len;
  }
  return true;
}

int32_t winansi_code(int32_t cp) {
  if ((cp >= 32 && cp <= 126) || (cp >= 160 && cp <= 255)) return cp;
  if (cp < 0x100) return -1;
  // Codes 128 to 159 differ from Unicode, so they are searched in reverse: U+20AC gives 128.
  for (int32_t code = 128; code < 160; ++code)
    if (winansi_char(code) == static_cast<char32_t>(cp)) return code;
  return -1;
}

std::string base14_font_name(const std::string& family, bool bold, bool italic) {
  if (family == "Times") {
    if (bold && italic) return "/Times-BoldItalic";
    if (bold) return "/Times-Bold";
    if (italic) return "/Times-Italic";
    return "/Times-Roman";
  }
  std::string name = family == "Courier" ? "/Courier" : "/Helvetica";
  if (bold) name += "-Bold";
  if (italic) name += bold ? "Oblique" : "-Oblique";
  return name;
}

int32_t space_code(const pdft::TextFont& font) {
  auto it = font.unicode_to_code.find(0x20);
  return it == font.unicode_to_code.end() ? 0 : it->second;
}

bool run_is_horizontal(const pdft::Run& run) {
  if (!run.has_matrix) return true;
  const auto& m = run.matrix;
  // The tolerance scales with the matrix: a = d = 12 allows |b| up to 0.000024.
  double s = std::fabs(m.a) + std::fabs(m.d);
  if (s == 0) s = 1;
  return std::fabs(m.b) <= s * 1e-6;
}

double run_scale(const pdft::Run& run) {
  if (!run.has_matrix) return 1;
  const double s = std::hypot(run.matrix.a, run.matrix.b);
  return s > 1e-12 ? s : 1;
}

bool space_adjustment(const pdft::TextFont& font, const pdft::Run& run, int32_t space, int32_t n, double total,
                      double* share) {
  if (n <= 0 || space <= 0 || space > 255) return false;
  const double w = font.widths[static_cast<size_t>(space)];
  if (!(w > 0)) return false;
  const double f = run.font_size == 0 ? 0 : (run.char_spacing + run.word_spacing) * 1000 / run.font_size;
  const double g = total / n;
  // TJ numbers are subtracted from the advance, hence the minus. With w 250, size 10, character
  // spacing 0.5 and total -300 over 3 spaces, f is 50, g is -100 and h is 400, within 62.5 to
  // 1000.
  const double h = w + f - g;
  if (h < w / 4 || h > 4 * w) return false;
  *share = g;
  return true;
}

void split_at_spaces(std::string_view bytes, int32_t from, int32_t space, double adjust, int32_t& remaining,
                     std::vector<std::string>* out) {
  std::string piece;
  for (size_t i = 0; i < bytes.size(); ++i) {
    piece += bytes[i];
    // The space stays in the piece before the number. "a b c" with `remaining` 1 and `adjust` -100
    // gives (a ), -100, (b c).
    if (remaining > 0 && static_cast<int64_t>(i) >= from && static_cast<unsigned char>(bytes[i]) == space) {
      out->push_back(literal(piece));
      out->push_back(pdfc::format_number(adjust));
      piece.clear();
      --remaining;
    }
  }
  if (!piece.empty()) out->push_back(literal(piece));
}

std::string literal(std::string_view bytes) { return pdfm::pdf_literal_string(bytes, pdfm::LiteralEscapes::Octal); }

std::string join_tj_pieces(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) {
    if (p.empty()) continue;
    if (seam_needs_space(out, p)) out += ' ';
    out += p;
  }
  return out;
}

std::string write_tj(const std::vector<std::string>& pieces) {
  std::string out = "[";
  for (const std::string& p : pieces) append_piece(out, p);
  return out + "] TJ\n";
}

void append_piece(std::string& acc, std::string_view piece) {
  if (piece.empty()) return;
  if (acc.size() > 1 && seam_needs_space(acc, piece)) acc += ' ';
  acc.append(piece);
}

void append_line(std::string& acc, std::string_view text) {
  if (text.empty()) return;
  if (seam_needs_space(acc, text)) acc += '\n';
  acc.append(text);
}

int32_t count_byte(std::string_view bytes, int32_t from, int32_t code) {
  int32_t n = 0;
  for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) == code) ++n;
  return n;
}

// Trailing codes are trimmed first, but leading ones count: for a space, " a b " gives 2 and a
// string of spaces gives 0.
int32_t inner_count(std::string_view bytes, int32_t code) {
  size_t last = bytes.size();
  while (last > 0 && static_cast<unsigned char>(bytes[last - 1]) == code) --last;
  if (last == 0) return 0;
  int32_t n = 0;
  for (size_t i = 0; i + 1 < last; ++i)
    if (static_cast<unsigned char>(bytes[i]) == code) ++n;
  return n;
}

}  // namespace pdfw
