/*
 * Turns a Type 1 font program into names, numbers and decrypted charstrings. read_type1_program
 * strips PFB segment headers if present, splits the data at the word eexec, scans the clear part
 * for font-level keys, then decrypts the rest and scans that for Private entries and glyphs. Both
 * scans look for a slash and act on the keys they know, collecting results in one Type1Program.
 * The lookups at the end map codes to glyph names and do not depend on a parsed font.
 */
#include "pdf/text/type1_program.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "pdf/text/font_limits.h"

namespace pdfp {

namespace {

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void skip_tokens(PsTokenizer& tok, int n) {
  std::string t;
  for (int i = 0; i < n; ++i) {
    if (!tok.next_token(t)) return;
  }
}

// A negative len_iv marks charstrings stored without encryption, which pass through unchanged;
// otherwise it is the number of random lead bytes to drop.
std::string decrypt_charstring(const std::string& raw, int len_iv) {
  if (len_iv < 0) return raw;
  return eexec_decrypt(raw.data(), raw.size(), kCharstringKey, len_iv);
}

// Reads entries such as dup 65 /A put, which sets encoding[65] to A. Tokens before a dup, such as
// a loop that fills the array with .notdef, are passed over. A def ends the list early, the
// declared count caps the entries read, and a later name for the same code wins.
void parse_encoding(PsTokenizer& tok, Type1Program& program) {
  std::string t;
  if (!tok.next_token(t)) return;
  if (!all_digits(t)) return;  // StandardEncoding and other named encodings
  const long long count = parse_ps_int(t);
  skip_tokens(tok, 1);  // "array"
  for (long long entry = 0; entry < count; ++entry) {
    bool found_dup = false;
    while (tok.next_token(t)) {
      if (t == "def") return;
      if (t == "dup") {
        found_dup = true;
        break;
      }
    }
    if (!found_dup) return;
    const int code = tok.read_int();
    skip_tokens(tok, 1);  // "/"
    std::string name;
    if (!tok.next_token(name)) return;
    if (code >= 0 && code <= 255 && name != ".notdef") {
      program.encoding[static_cast<std::size_t>(code)] = name;
      program.custom_encoding = true;
    }
    skip_tokens(tok, 1);  // "put"
  }
}

}  // namespace

void parse_type1_font_dict(PsTokenizer& tok, Type1Program& program) {
  std::string t;
  while (tok.next_token(t)) {
    if (t != "/") continue;
    std::string key;
    if (!tok.next_token(key)) break;
    if (key == "FontName") {
      std::string name;
      if (!tok.next_token(name)) break;
      if (name == "/" && !tok.next_token(name)) break;
      program.font_name = name;
    } else if (key == "FontMatrix") {
      program.font_matrix = tok.read_number_array();
    } else if (key == "FontBBox") {
      program.font_bbox = tok.read_number_array();
    } else if (key == "Encoding") {
      parse_encoding(tok, program);
    }
  }
}

// Charstrings are decrypted as they are read, with the len_iv known at that moment, so lenIV has
// to come before Subrs and CharStrings in the data. The result is true once the CharStrings key
// was seen, even if it held no glyph.
bool parse_type1_private(PsTokenizer& tok, Type1Program& program) {
  bool saw_charstrings = false;
  std::string t;
  while (tok.next_token(t)) {
    if (t != "/") continue;
    std::string key;
    if (!tok.next_token(key)) break;
    if (key == "CharStrings") {
      saw_charstrings = true;
      skip_tokens(tok, 4);  // count, dict, dup, begin
      while (tok.next_token(t)) {
        if (t == "end") break;
        if (t != "/") continue;
        std::string name;
        if (!tok.next_token(name)) break;
        // An entry looks like /A 120 RD, then 120 raw bytes, then ND. The bytes are taken by
        // length because they may contain values that look like tokens.
        const int n = tok.read_int();
        skip_tokens(tok, 1);  // RD or -|
        std::string raw = tok.read_raw(n);
        tok.refill();
        // Both vectors grow together: the same index gives a glyph's name and its charstring.
        program.glyph_names.push_back(name);
        program.charstrings.push_back(decrypt_charstring(raw, program.len_iv));
        if (!tok.next_token(t)) break;
        // An entry closes with one token, or with noaccess and def. A slash means the closing
        // token is absent: it starts the next name and goes back.
        if (t == "noaccess") {
          skip_tokens(tok, 1);
        } else if (t == "/") {
          tok.give_back('/');
        }
      }
    } else if (key == "Subrs") {
      tok.read_int();       // declared count, not trusted
      skip_tokens(tok, 1);  // "array"
      for (;;) {
        if (!tok.next_token(t) || t != "dup") break;
        std::string num_text, len_text;
        if (!tok.next_token(num_text) || !tok.next_token(len_text)) break;
        const int number = parse_ps_int(num_text);
        const int n = parse_ps_int(len_text);
        skip_tokens(tok, 1);  // RD or -|
        std::string raw;
        if (n > 0) {
          raw = tok.read_raw(n);
          tok.refill();
        }
        // A number out of range is dropped only after its bytes were read, which keeps the
        // tokenizer in step. If subroutine 4 comes first, the vector grows to 5 and slots 0 to 3
        // stay empty, which Type1GlyphBuilder::interpret runs as doing nothing.
        if (number >= 0 && number <= pdft::limits::kMaxSubrNumber) {
          const auto idx = static_cast<std::size_t>(number);
          if (program.subrs.size() <= idx) program.subrs.resize(idx + 1);
          program.subrs[idx] = decrypt_charstring(raw, program.len_iv);
        }
        if (!tok.next_token(t)) break;
        if (t == "noaccess") skip_tokens(tok, 1);
      }
    } else if (key == "lenIV") {
      program.len_iv = tok.read_int();
      program.private_scalars["lenIV"] = program.len_iv;
    } else if (key == "BlueValues" || key == "OtherBlues" || key == "FamilyBlues" ||
               key == "FamilyOtherBlues" || key == "StemSnapH" || key == "StemSnapV") {
      auto values = tok.read_number_array();
      // An empty array is not stored, so a key present here has at least one value.
      if (!values.empty()) program.private_arrays[key] = std::move(values);
    } else if (key == "StdHW" || key == "StdVW") {
      auto values = tok.read_number_array();
      if (!values.empty()) program.private_arrays[key] = {values.front()};
    } else if (key == "BlueShift" || key == "BlueFuzz" || key == "BlueScale" || key == "LanguageGroup" ||
               key == "ExpansionFactor") {
      std::string v;
      program.private_scalars[key] = tok.next_token(v) ? parse_ps_real(v) : 0.0;
    } else if (key == "ForceBold") {
      std::string v;
      tok.next_token(v);
      program.private_scalars[key] = v == "true" ? 1.0 : 0.0;
    }
  }
  program.truncated = tok.truncated;
  return saw_charstrings;
}

namespace {

// A decrypted eexec block is plausible when its first 16 bytes are printable text.
bool plausible_block(const std::string& block) {
  // Decrypting from a wrong offset gives near random bytes; 16 of them would all fall within 9 to
  // 126 only about four times in a million.
  if (block.size() <= 16) return false;
  for (std::size_t i = 0; i < 16; ++i) {
    const auto c = static_cast<unsigned char>(block[i]);
    if (c < 9 || c > 126) return false;
  }
  return true;
}

std::string decrypt_eexec(const unsigned char* p, std::size_t size, std::size_t s) {
  // Hexadecimal form: white space (CR LF included) and then hex digits.
  std::size_t h = s;
  while (h < size && is_ps_whitespace(p[h])) ++h;
  if (size - h >= 8 && std::all_of(p + h, p + h + 8, [](unsigned char c) { return is_hex_digit(c); })) {
    return eexec_decrypt_hex(p + s, size - s, kEexecKey, 4);
  }
  // Binary form, directly after "eexec" or after up to four white-space bytes.
  for (std::size_t k = 0; k <= 4; ++k) {
    if (s + k >= size) break;
    // Offset 0 is tried first because an encrypted byte may itself have a white-space value. After
    // eexec CR LF, offsets 0 and 1 normally fail the test and 2 is accepted.
    if (k > 0 && !is_ps_whitespace(p[s + k - 1])) break;
    // 21 encrypted bytes less 4 lead bytes leave 17, just over the 16 that plausible_block
    // requires.
    const std::size_t rest = size - (s + k);
    // The test needs only the first bytes; decrypt the rest once accepted.
    std::string head = eexec_decrypt(p + s + k, std::min<std::size_t>(rest, 21), kEexecKey, 4);
    if (!plausible_block(head)) continue;
    return eexec_decrypt(p + s + k, rest, kEexecKey, 4);
  }
  return {};
}

}  // namespace

// Fills program step by step without clearing it, so it should start empty. After false it may
// hold part of the font, and error names the stage that failed.
bool read_type1_program(const void* data, std::size_t size, Type1Program& program, std::string& error) {
  const auto* in = static_cast<const unsigned char*>(data);
  if (!in || size < 16) {
    error = "empty program";
    return false;
  }
  std::string joined;
  const unsigned char* p = in;
  std::size_t n = size;
  if (in[0] == 0x80) {
    std::size_t off = 0;
    while (off < size && in[off] == 0x80 && size - off >= 6 && in[off + 1] != 3) {
      // A PFB segment is 0x80, a type byte, a little-endian 32-bit length and the data; type 3
      // marks the end. Length bytes 0 16 0 0 mean 4096, so off moves on by 4102.
      const std::uint32_t len = static_cast<std::uint32_t>(in[off + 2]) |
                                (static_cast<std::uint32_t>(in[off + 3]) << 8) |
                                (static_cast<std::uint32_t>(in[off + 4]) << 16) |
                                (static_cast<std::uint32_t>(in[off + 5]) << 24);
      // Added in 64 bits so that a length near 2^32 does not wrap. A segment that runs past the
      // data ends the joining, and those before it are kept.
      if (static_cast<std::uint64_t>(len) + 6 > size - off) break;
      joined.append(reinterpret_cast<const char*>(in + off + 6), len);
      off += 6 + static_cast<std::size_t>(len);
      if (size - off < 2) break;
    }
    if (joined.empty()) {
      error = "malformed PFB segments";
      return false;
    }
    // From here p points into joined, which must stay unchanged and in scope while p is in use.
    p = reinterpret_cast<const unsigned char*>(joined.data());
    n = joined.size();
  }
  const std::string_view text(reinterpret_cast<const char*>(p), n);
  const std::size_t at = text.find("eexec");
  if (at == std::string_view::npos) {
    error = "no eexec section";
    return false;
  }
  {
    PsTokenizer clear(p, at);
    parse_type1_font_dict(clear, program);
  }
  const std::string block = decrypt_eexec(p, n, at + 5);
  if (block.empty()) {
    error = "eexec block did not decrypt";
    return false;
  }
  PsTokenizer priv(block.data(), block.size());
  if (!parse_type1_private(priv, program)) {
    error = "no /CharStrings in the decrypted block";
    return false;
  }
  if (program.charstrings.empty()) {
    error = "no charstrings";
    return false;
  }
  if (program.truncated) {
    error = "a charstring runs past the end of the program (truncated)";
    return false;
  }
  return true;
}

const std::vector<std::pair<int, const char*>>& standard_encoding_table() {
  static const std::vector<std::pair<int, const char*>> table = [] {
    std::vector<std::pair<int, const char*>> t;
    static const char* const ascii[] = {
        "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
        "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
        "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
        "colon", "semicolon", "less", "equal", "greater", "question", "at",
        "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
        "S", "T", "U", "V", "W", "X", "Y", "Z",
        "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "quoteleft",
        "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r",
        "s", "t", "u", "v", "w", "x", "y", "z",
        "braceleft", "bar", "braceright", "asciitilde"};
    // The 95 names cover codes 32 to 126 without a gap, so ascii[33] is code 65, A. Codes 39 and
    // 96 are quoteright and quoteleft here, not the straight ASCII marks.
    for (int i = 0; i < 95; ++i) t.emplace_back(32 + i, ascii[i]);
    static const std::pair<int, const char*> high[] = {
        {161, "exclamdown"}, {162, "cent"}, {163, "sterling"}, {164, "fraction"}, {165, "yen"},
        {166, "florin"}, {167, "section"}, {168, "currency"}, {169, "quotesingle"},
        {170, "quotedblleft"}, {171, "guillemotleft"}, {172, "guilsinglleft"}, {173, "guilsinglright"},
        {174, "fi"}, {175, "fl"}, {177, "endash"}, {178, "dagger"}, {179, "daggerdbl"},
        {180, "periodcentered"}, {182, "paragraph"}, {183, "bullet"}, {184, "quotesinglbase"},
        {185, "quotedblbase"}, {186, "quotedblright"}, {187, "guillemotright"}, {188, "ellipsis"},
        {189, "perthousand"}, {191, "questiondown"}, {193, "grave"}, {194, "acute"},
        {195, "circumflex"}, {196, "tilde"}, {197, "macron"}, {198, "breve"}, {199, "dotaccent"},
        {200, "dieresis"}, {202, "ring"}, {203, "cedilla"}, {205, "hungarumlaut"}, {206, "ogonek"},
        {207, "caron"}, {208, "emdash"}, {225, "AE"}, {227, "ordfeminine"}, {232, "Lslash"},
        {233, "Oslash"}, {234, "OE"}, {235, "ordmasculine"}, {241, "ae"}, {245, "dotlessi"},
        {248, "lslash"}, {249, "oslash"}, {250, "oe"}, {251, "germandbls"}};
    for (const auto& e : high) t.push_back(e);
    return t;
  }();
  return table;
}

// The array is built once, with null where the encoding has no glyph: 65 gives A, while 176 and
// codes outside 0 to 255 give an empty string.
std::string standard_encoding_name(int code) {
  if (code < 0 || code > 255) return {};
  static const std::array<const char*, 256> by_code = [] {
    std::array<const char*, 256> a{};
    for (const auto& [c, name] : standard_encoding_table()) a[static_cast<std::size_t>(c)] = name;
    return a;
  }();
  const char* name = by_code[static_cast<std::size_t>(code)];
  return name ? name : std::string();
}

}  // namespace pdfp

namespace pdft {
// Only the low byte counts, so 0x141 looks up 0x41, whereas standard_encoding_name gives nothing
// above 255. The first entry with the code wins.
std::string standard_code_name(int code, const std::vector<std::pair<int, const char*>>& table) {
  const int low = code & 0xFF;
  for (const auto& [c, name] : table) {
    if (c == low) return name;
  }
  return {};
}
}  // namespace pdft
