/*
 * Fills 256-entry glyph name tables and turns Symbol and ZapfDingbats codes into Unicode values.
 * Two compact run lists are expanded on first use into arrays that live as long as the process,
 * and both the direct code lookups and the generated "uniXXXX" names read those arrays, so the two
 * cannot disagree. The text encodings are layered instead: standard names first, then replacements
 * written over them. The string builtin_encoding_for returns can go straight to fill_encoding,
 * where its empty answer selects the standard names.
 */
#include "pdf/text/encodings.h"

#include <cstdio>

#include "pdf/text/glyph_names.h"

namespace pdft {

namespace {

// Consecutive codes mapped to consecutive code points.
struct CodeRun {
  // Both ends are inclusive and must lie within 0 to 255, because expand() uses them as array
  // indexes without a check.
  int first;
  int last;
  std::uint32_t code_point;
};

// Codes in no run, such as 127 and 240, stay 0, which means no glyph. Within a run the offset
// carries over: code 175 lies in {172, 181, 0x2460}, so it gives 0x2460 + 3 = 0x2463.
constexpr CodeRun kZapfRuns[] = {
    {32, 32, 0x0020},   {33, 36, 0x2701},   {37, 37, 0x260E},   {38, 41, 0x2706},   {42, 42, 0x261B},
    {43, 43, 0x261E},   {44, 71, 0x270C},   {72, 72, 0x2605},   {73, 107, 0x2729},  {108, 108, 0x25CF},
    {109, 109, 0x274D}, {110, 110, 0x25A0}, {111, 114, 0x274F}, {115, 115, 0x25B2}, {116, 116, 0x25BC},
    {117, 117, 0x25C6}, {118, 118, 0x2756}, {119, 119, 0x25D7}, {120, 126, 0x2758}, {128, 141, 0x2768},
    {161, 167, 0x2761}, {168, 168, 0x2663}, {169, 169, 0x2666}, {170, 170, 0x2665}, {171, 171, 0x2660},
    {172, 181, 0x2460}, {182, 212, 0x2776}, {213, 213, 0x2192}, {214, 215, 0x2194}, {216, 239, 0x2798},
    {241, 254, 0x27B1},
};

// Greek letters need many short runs because the font orders them by Latin look-alike, not by code
// point: 67 is Chi (0x03A7), while 68 and 69 are Delta and Epsilon (0x0394, 0x0395). The runs do
// not overlap, so their order has no effect on the result.
constexpr CodeRun kSymbolRuns[] = {
    {32, 33, 0x0020},   {34, 34, 0x2200},   {35, 35, 0x0023},   {36, 36, 0x2203},   {37, 38, 0x0025},
    {39, 39, 0x220D},   {40, 41, 0x0028},   {42, 42, 0x2217},   {43, 44, 0x002B},   {45, 45, 0x2212},
    {46, 63, 0x002E},   {64, 64, 0x2245},   {65, 66, 0x0391},   {67, 67, 0x03A7},   {68, 69, 0x0394},
    {70, 70, 0x03A6},   {71, 71, 0x0393},   {72, 72, 0x0397},   {73, 73, 0x0399},   {74, 74, 0x03D1},
    {75, 78, 0x039A},   {79, 80, 0x039F},   {81, 81, 0x0398},   {82, 82, 0x03A1},   {83, 85, 0x03A3},
    {86, 86, 0x03C2},   {87, 87, 0x03A9},   {88, 88, 0x039E},   {89, 89, 0x03A8},   {90, 90, 0x0396},
    {91, 91, 0x005B},   {92, 92, 0x2234},   {93, 93, 0x005D},   {94, 94, 0x22A5},   {95, 95, 0x005F},
    {96, 96, 0xF8E5},   {97, 98, 0x03B1},   {99, 99, 0x03C7},   {100, 101, 0x03B4}, {102, 102, 0x03C6},
    {103, 103, 0x03B3}, {104, 104, 0x03B7}, {105, 105, 0x03B9}, {106, 106, 0x03D5}, {107, 110, 0x03BA},
    {111, 112, 0x03BF}, {113, 113, 0x03B8}, {114, 114, 0x03C1}, {115, 117, 0x03C3}, {118, 118, 0x03D6},
    {119, 119, 0x03C9}, {120, 120, 0x03BE}, {121, 121, 0x03C8}, {122, 122, 0x03B6}, {123, 125, 0x007B},
    {126, 126, 0x223C}, {161, 161, 0x03D2}, {162, 162, 0x02B9}, {163, 163, 0x2264}, {164, 164, 0x2044},
    {165, 165, 0x221E}, {166, 166, 0x0192}, {167, 167, 0x2663}, {168, 168, 0x2666}, {169, 169, 0x2665},
    {170, 170, 0x2660}, {171, 171, 0x2194}, {172, 175, 0x2190}, {176, 177, 0x00B0}, {178, 178, 0x02BA},
    {179, 179, 0x2265}, {180, 180, 0x00D7}, {181, 181, 0x221D}, {182, 182, 0x2202}, {183, 183, 0x2022},
    {184, 184, 0x00F7}, {185, 186, 0x2260}, {187, 187, 0x2248}, {188, 188, 0x2026}, {189, 189, 0x23D0},
    {190, 190, 0x23AF}, {191, 191, 0x21B5}, {192, 192, 0x2135}, {193, 193, 0x2111}, {194, 194, 0x211C},
    {195, 195, 0x2118}, {196, 196, 0x2297}, {197, 197, 0x2295}, {198, 198, 0x2205}, {199, 200, 0x2229},
    {201, 201, 0x2283}, {202, 202, 0x2287}, {203, 203, 0x2284}, {204, 204, 0x2282}, {205, 205, 0x2286},
    {206, 207, 0x2208}, {208, 208, 0x2220}, {209, 209, 0x2207}, {210, 212, 0xF8E8}, {213, 213, 0x220F},
    {214, 214, 0x221A}, {215, 215, 0x22C5}, {216, 216, 0x00AC}, {217, 218, 0x2227}, {219, 219, 0x21D4},
    {220, 223, 0x21D0}, {224, 224, 0x25CA}, {225, 225, 0x3008}, {226, 226, 0x00AE}, {227, 227, 0x00A9},
    {228, 228, 0x2122}, {229, 229, 0x2211}, {230, 232, 0x239B}, {233, 235, 0x23A1}, {236, 239, 0x23A7},
    {241, 241, 0x3009}, {242, 242, 0x222B}, {243, 243, 0x2320}, {244, 244, 0x23AE}, {245, 245, 0x2321},
    {246, 248, 0x239E}, {249, 251, 0x23A4}, {252, 254, 0x23AB},
};

template <size_t N>
std::array<std::uint32_t, 256> expand(const CodeRun (&runs)[N]) {
  std::array<std::uint32_t, 256> t{};
  // The array starts zeroed and only codes inside a run are written, so 0 is free to serve as the
  // "no glyph" mark that apply_unicode_names skips.
  for (const CodeRun& r : runs)
    for (int c = r.first; c <= r.last; ++c) t[c] = r.code_point + static_cast<std::uint32_t>(c - r.first);
  return t;
}

const std::array<std::uint32_t, 256>& zapf_table() {
  // A function-local static is built once, on the first call, even when several threads arrive
  // together; later calls return the same array.
  static const auto t = expand(kZapfRuns);
  return t;
}

const std::array<std::uint32_t, 256>& symbol_table() {
  static const auto t = expand(kSymbolRuns);
  return t;
}

void apply_standard(EncodingTable& table) {
  // Empty source entries are skipped, not copied, so the caller has to clear the table first or
  // old names would survive.
  for (int c = 0; c < 256; ++c)
    if (tables::kStandardEncoding[c][0] != '\0') table[c] = tables::kStandardEncoding[c];
}

void apply_high(EncodingTable& table, const char* const (&high)[128]) {
  // Covers the upper half only, with index 0 of `high` standing for code 128. An empty entry
  // leaves the name already in the table, so the result depends on what was applied before.
  for (int c = 128; c < 256; ++c)
    if (high[c - 128][0] != '\0') table[c] = high[c - 128];
}

void apply_unicode_names(EncodingTable& table, const std::array<std::uint32_t, 256>& values) {
  for (int c = 0; c < 256; ++c) {
    if (values[c] == 0) continue;
    char buf[16];
    // 0x2701 becomes "uni2701". Even eight hex digits would need only 12 bytes with the prefix and
    // terminator, so the buffer cannot truncate.
    std::snprintf(buf, sizeof buf, "uni%04X", static_cast<unsigned>(values[c]));
    table[c] = buf;
  }
}

bool is_upper_prefix(std::string_view name) {
  // Requires at least one character after the plus sign, so removing the seven-character prefix
  // never leaves an empty name.
  if (name.size() <= 7 || name[6] != '+') return false;
  for (int i = 0; i < 6; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return false;
  return true;
}

}  // namespace

std::uint32_t symbol_code_to_unicode(int code) { return code >= 0 && code < 256 ? symbol_table()[code] : 0; }

std::uint32_t zapf_dingbats_code_to_unicode(int code) { return code >= 0 && code < 256 ? zapf_table()[code] : 0; }

void fill_encoding(std::string_view name, EncodingTable& table) {
  // Needed because the helpers below write only the codes they have a name for; a reused table
  // would otherwise keep names of its previous encoding.
  for (auto& n : table) n.clear();
  if (name == "/WinAnsiEncoding" || name == "/MacRomanEncoding") {
    apply_standard(table);
    // The lower half is shared with the standard names except for these two codes, which hold
    // curly quotes there. The overrides must follow apply_standard, which would otherwise
    // overwrite them.
    table[39] = "quotesingle";
    table[96] = "grave";
    apply_high(table, name == "/WinAnsiEncoding" ? tables::kWinAnsiHigh : tables::kMacRomanHigh);
  } else if (name == "/ZapfDingbatsEncoding") {
    apply_unicode_names(table, zapf_table());
  } else if (name == "/SymbolEncoding") {
    apply_unicode_names(table, symbol_table());
  } else {
    apply_standard(table);
  }
}

std::string builtin_encoding_for(std::string_view base_font) {
  std::string_view name = base_font;
  if (is_upper_prefix(name)) name.remove_prefix(7);
  // Cuts the style part at a hyphen or comma, so "ABCDEF+Symbol,Bold" is compared as "Symbol".
  // When the separator is absent, find gives npos and substr keeps the whole name. The comparison
  // after it is exact and case-sensitive.
  name = name.substr(0, name.find('-'));
  name = name.substr(0, name.find(','));
  if (name == "ZapfDingbats" || name == "Dingbats") return "/ZapfDingbatsEncoding";
  if (name == "Symbol") return "/SymbolEncoding";
  return "";
}

}  // namespace pdft
