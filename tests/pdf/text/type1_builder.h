// Builds small Type 1 font programs for tests: charstrings from numbers and operators,
// eexec encryption, and the PFA (binary or hex) and PFB forms.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace t1test {

// One charstring item: a number, or an operator (code, or 12 x for escaped ones).
struct Item {
  // Selects how value is read: as a number to encode, or as an operator byte to write out as it
  // is.
  bool is_op = false;
  long value = 0;  // number, or operator code
  // -1 means that no second byte follows. Zero cannot serve for that, because 12 0 is a real
  // operator (kDotsection).
  int escape = -1;
};
inline Item N(long v) { return Item{false, v, -1}; }
inline Item Op(int code) { return Item{true, code, -1}; }
inline Item Esc(int x) { return Item{true, 12, x}; }

// Common operators.
inline const Item kHstem = Op(1), kVstem = Op(3), kVmoveto = Op(4), kRlineto = Op(5), kHlineto = Op(6),
                  kVlineto = Op(7), kRrcurveto = Op(8), kClosepath = Op(9), kCallsubr = Op(10),
                  kReturn = Op(11), kHsbw = Op(13), kEndchar = Op(14), kRmoveto = Op(21), kHmoveto = Op(22),
                  kVhcurveto = Op(30), kHvcurveto = Op(31), kDotsection = Esc(0), kSeac = Esc(6), kSbw = Esc(7),
                  kDiv = Esc(12), kCallothersubr = Esc(16), kPop = Esc(17), kSetcurrentpoint = Esc(33);

// Encodes the items in order and gives each number the shortest form its range allows. The result
// is plain; encryption happens later, in cs_bytes().
inline std::string charstring(std::initializer_list<Item> items) {
  std::string out;
  for (const Item& it : items) {
    if (it.is_op) {
      out.push_back(static_cast<char>(it.value));
      if (it.escape >= 0) out.push_back(static_cast<char>(it.escape));
      continue;
    }
    const long v = it.value;
    // One byte from 32 to 246, so 100 is written as 239. Lower bytes are left for operators.
    if (v >= -107 && v <= 107) {
      out.push_back(static_cast<char>(v + 139));
    } else if (v >= 108 && v <= 1131) {
      // Two bytes: for 500, 500 - 108 = 392 gives 248 and 136, and a reader gets back (248 - 247)
      // * 256 + 136 + 108 = 500.
      out.push_back(static_cast<char>(((v - 108) >> 8) + 247));
      out.push_back(static_cast<char>((v - 108) & 0xFF));
    } else if (v >= -1131 && v <= -108) {
      // The mirror image for negative numbers: -500 gives 252 and 136.
      out.push_back(static_cast<char>(((-v - 108) >> 8) + 251));
      out.push_back(static_cast<char>((-v - 108) & 0xFF));
    } else {
      // Everything else takes the byte 255 and four bytes, highest first. The cast through int32_t
      // gives negative numbers their two's complement form.
      const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
      out.push_back(static_cast<char>(255));
      out.push_back(static_cast<char>(u >> 24));
      out.push_back(static_cast<char>(u >> 16));
      out.push_back(static_cast<char>(u >> 8));
      out.push_back(static_cast<char>(u));
    }
  }
  return out;
}

// The Type 1 cipher, used with key 55665 for the eexec section and 4330 for charstrings. The
// reader throws away the first lead bytes after decryption, so it must expect the same number.
inline std::string encrypt(const std::string& plain, std::uint16_t r, int lead) {
  std::string in(static_cast<std::size_t>(lead), '\0');
  // Fixed letters from A on instead of random bytes, so equal recipes give equal files. With key
  // 55665 the first one encrypts to 0x41 ^ 0xD9 = 0x98, which is no hex digit, so the section does
  // not look like the hexadecimal form.
  for (int i = 0; i < lead; ++i) in[static_cast<std::size_t>(i)] = static_cast<char>(0x41 + i);
  in += plain;
  std::string out;
  for (unsigned char p : in) {
    const auto c = static_cast<unsigned char>(p ^ (r >> 8));
    // The next key depends on the encrypted byte, not the plain one. The sum is multiplied as
    // unsigned and then cut to 16 bits.
    r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    out.push_back(static_cast<char>(c));
  }
  return out;
}

struct Glyph {
  std::string name;
  std::string charstring;  // plain
};

// Everything needed to write a font. The strings go into the program text as they are, so a test
// can also supply malformed values; the defaults leave only the glyphs to fill in.
struct FontRecipe {
  std::string name = "TestFont";
  std::string matrix = "[0.001 0 0 0.001 0 0]";
  std::string bbox = "{0 -200 1000 800}";
  // Encoding entries (code, name); empty means StandardEncoding.
  std::vector<std::pair<int, std::string>> encoding;
  std::string private_extra = "/BlueValues [-20 0 700 720] def\n/StdHW [50] def\n/StdVW [80] def\n";
  // The number of lead bytes before each charstring; a negative value means that charstrings are
  // not encrypted at all.
  int len_iv = 4;
  // When false, /lenIV is left out of the font and a reader has to assume the default of 4, so a
  // different len_iv needs this set.
  bool write_len_iv = false;
  std::vector<std::pair<int, std::string>> subrs;  // (number, plain charstring)
  int subrs_declared = -1;                         // default: subrs.size()
  std::vector<Glyph> glyphs;
};

inline std::string cs_bytes(const FontRecipe& f, const std::string& plain) {
  return f.len_iv < 0 ? plain : encrypt(plain, 4330, f.len_iv);
}

// The text ends with the newline after "eexec", and the encrypted part must follow directly.
// pfa_hex() relies on that last character when it swaps the line end.
inline std::string cleartext(const FontRecipe& f) {
  std::string s = "%!PS-AdobeFont-1.0: " + f.name + " 001.000\n";
  s += "12 dict begin\n/FontInfo 2 dict dup begin\n/FullName (" + f.name + ") readonly def\nend readonly def\n";
  s += "/FontName /" + f.name + " def\n";
  if (f.encoding.empty()) {
    s += "/Encoding StandardEncoding def\n";
  } else {
    // Sets all 256 codes to .notdef first, so only the listed ones name a glyph.
    s += "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
    for (const auto& [code, name] : f.encoding) s += "dup " + std::to_string(code) + " /" + name + " put\n";
    s += "readonly def\n";
  }
  s += "/PaintType 0 def\n/FontType 1 def\n/FontMatrix " + f.matrix + " readonly def\n";
  s += "/FontBBox " + f.bbox + " readonly def\ncurrentdict end\ncurrentfile eexec\n";
  return s;
}

inline std::string private_text(const FontRecipe& f) {
  std::string s = "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n";
  s += "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n";
  if (f.write_len_iv) s += "/lenIV " + std::to_string(f.len_iv) + " def\n";
  s += f.private_extra;
  s += "/MinFeature{16 16}def\n/password 5839 def\n";
  // Lets a test declare an array size that differs from the number of entries written.
  const int declared = f.subrs_declared >= 0 ? f.subrs_declared : static_cast<int>(f.subrs.size());
  s += "/Subrs " + std::to_string(declared) + " array\n";
  for (const auto& [num, plain] : f.subrs) {
    const std::string b = cs_bytes(f, plain);
    // The length counts the encrypted bytes, lead bytes included, and exactly one space separates
    // RD from the data. A reader would lose its place if either were off.
    s += "dup " + std::to_string(num) + " " + std::to_string(b.size()) + " RD " + b + " NP\n";
  }
  s += "ND\n2 index /CharStrings " + std::to_string(f.glyphs.size()) + " dict dup begin\n";
  for (const auto& g : f.glyphs) {
    const std::string b = cs_bytes(f, g.charstring);
    // Glyphs are written in recipe order and repeated names are kept, which the test of duplicate
    // definitions depends on. For .notdef from simple_font() the length is 5 + 4 = 9.
    s += "/" + g.name + " " + std::to_string(b.size()) + " RD " + b + " ND\n";
  }
  s += "end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\nmark currentfile closefile\n";
  return s;
}

inline std::string trailer() {
  std::string s;
  // Eight lines of 64 zeros make the 512 zeros that conventionally close a Type 1 program.
  for (int i = 0; i < 8; ++i) s += std::string(64, '0') + "\n";
  return s + "cleartomark\n";
}

// PFA with a binary eexec section (the form of most /FontFile streams).
inline std::string pfa_binary(const FontRecipe& f) {
  return cleartext(f) + encrypt(private_text(f), 55665, 4) + trailer();
}

inline std::string hex(const std::string& bytes, std::size_t per_line = 64) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
    // per_line counts digits, so the default of 64 breaks after 32 bytes. It must be at least 2,
    // or the division gives zero and the remainder is undefined.
    if ((i + 1) % (per_line / 2) == 0) s.push_back('\n');
  }
  return s + "\n";
}

// PFA with a hexadecimal eexec section. `clear_eol` ends the "eexec" line.
inline std::string pfa_hex(const FontRecipe& f, const std::string& clear_eol = "") {
  std::string clear = cleartext(f);
  // Drops the newline that cleartext() ends with and puts the given line end in its place.
  if (!clear_eol.empty()) clear = clear.substr(0, clear.size() - 1) + clear_eol;
  return clear + hex(encrypt(private_text(f), 55665, 4)) + trailer();
}

inline std::string pfb_segment(int type, const std::string& data) {
  std::string s;
  s.push_back(static_cast<char>(0x80));
  s.push_back(static_cast<char>(type));
  const auto n = static_cast<std::uint32_t>(data.size());
  // The length is stored lowest byte first: 300 becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return s + data;
}

inline std::string pfb(const FontRecipe& f) {
  // Type 1 segments hold text and type 2 binary data. The closing 80 03 marker has no length
  // field, so it is added by hand.
  return pfb_segment(1, cleartext(f)) + pfb_segment(2, encrypt(private_text(f), 55665, 4)) +
         pfb_segment(1, trailer()) + std::string("\x80\x03", 2);
}

// A glyph drawing a box of the given size after hsbw.
inline std::string box_glyph(long sbx, long width, long w, long h) {
  // hsbw puts the pen at (sbx, 0), the empty move opens the contour there, and closepath draws the
  // fourth side. box_glyph(10, 600, 500, 700) covers x from 10 to 510 and y from 0 to 700.
  return charstring({N(sbx), N(width), kHsbw, N(0), N(0), kRmoveto, N(w), kHlineto, N(h), kVlineto, N(-w), kHlineto,
                     kClosepath, kEndchar});
}

// A minimal font: .notdef plus the given glyphs.
inline FontRecipe simple_font(std::vector<Glyph> glyphs) {
  FontRecipe f;
  // .notdef goes in first with width 250, the value that tests expect at glyph id 0.
  f.glyphs.push_back({".notdef", charstring({N(0), N(250), kHsbw, kEndchar})});
  for (auto& g : glyphs) f.glyphs.push_back(std::move(g));
  return f;
}

}  // namespace t1test
