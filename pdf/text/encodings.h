// Built-in encodings of simple fonts: StandardEncoding, WinAnsiEncoding, MacRomanEncoding and
// the encodings of the Symbol and ZapfDingbats fonts, and the choice of a built-in encoding
// from a font name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdft {

using EncodingTable = std::array<std::string, 256>;  // glyph name per code, "" for none

// Fills `table` for an encoding name given with its slash ("/WinAnsiEncoding"); unknown names
// give StandardEncoding. Symbol and ZapfDingbats codes get "uniXXXX" names.
void fill_encoding(std::string_view encoding_name, EncodingTable& table);

// "/ZapfDingbatsEncoding", "/SymbolEncoding" or "" for a /BaseFont name (subset prefix allowed).
std::string builtin_encoding_for(std::string_view base_font);

// Unicode value of a code in the Symbol or ZapfDingbats font; 0 when the code has no glyph.
std::uint32_t symbol_code_to_unicode(int code);
std::uint32_t zapf_dingbats_code_to_unicode(int code);

}  // namespace pdft
