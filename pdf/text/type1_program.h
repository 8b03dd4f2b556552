// Reading a Type 1 font program (PFB segments, PFA text or the image of a PDF /FontFile
// stream): the font dictionary, the eexec-encrypted Private dictionary, Subrs and
// CharStrings. The result feeds the charstring interpreter and the CFF assembly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pdf/text/ps_tokenizer.h"

namespace pdfp {

// The parsed program. All strings are byte strings.
struct Type1Program {
  std::string font_name;               // FontName without its slash
  std::vector<double> font_matrix;     // as read, any count
  std::vector<double> font_bbox;       // as read, any count
  bool truncated = false;              // a charstring or subroutine ran past the data
  bool custom_encoding = false;        // at least one Encoding entry was stored
  std::array<std::string, 256> encoding;  // glyph name by code; empty where unassigned
  int len_iv = 4;                      // negative: charstrings are not encrypted
  std::vector<std::string> subrs;      // decrypted, by subroutine number
  std::vector<std::string> glyph_names;   // CharStrings keys in file order, duplicates kept
  std::vector<std::string> charstrings;   // decrypted, parallel to glyph_names
  std::map<std::string, std::vector<double>> private_arrays;
  std::map<std::string, double> private_scalars;
};

// Parses the cleartext font dictionary (FontName, FontMatrix, FontBBox, Encoding).
void parse_type1_font_dict(PsTokenizer& tok, Type1Program& program);
// Parses the decrypted block: Private entries, Subrs and CharStrings. True when a
// /CharStrings key was seen. Copies the tokenizer's truncation flag into the program.
bool parse_type1_private(PsTokenizer& tok, Type1Program& program);

// Reads a whole program. On failure returns false with the reason in `error`
// ("empty program", "malformed PFB segments", "no eexec section", ...).
bool read_type1_program(const void* data, std::size_t size, Type1Program& program, std::string& error);

// The glyph name at a code of StandardEncoding; empty when the code has none or is outside
// 0..255.
std::string standard_encoding_name(int code);
// The 149 (code, name) pairs of StandardEncoding in code order.
const std::vector<std::pair<int, const char*>>& standard_encoding_table();

}  // namespace pdfp

namespace pdft {
using Type1Font = pdfp::Type1Program;
// Name of the first pair whose code equals the code's low byte, or empty.
std::string standard_code_name(int code, const std::vector<std::pair<int, const char*>>& table);
}  // namespace pdft
