/*
 * Builds a TextFont from a PDF font dictionary: which glyph, text and width belong to each
 * character code. load() does the work in dependency order, since names select glyphs, glyphs and
 * names give texts, and texts are needed to measure missing widths. Type 3 fonts stop after their
 * kind is known and composite fonts after their CID data; only simple fonts fill the 256-entry
 * arrays. load_text_font() wraps this, keeps a partly filled font when something throws, and marks
 * ambiguous texts last. The width provider is one process-wide slot consulted during loading, so
 * it has to be set before the fonts it should affect are loaded.
 */
#include "pdf/text/text_font.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <utility>

#include "pdf/text/encodings.h"
#include "pdf/text/font_family.h"
#include "pdf/text/font_program.h"
#include "pdf/text/glyph_names.h"
#include "pdf/text/std14_widths.h"
#include "pdf/text/stream_bytes.h"
#include "pdf/text/text_limits.h"

namespace pdft {

namespace {

// Holds a default-constructed provider until set_width_provider() replaces it, which is why
// fill_missing_widths() tests it before the call.
WidthProvider& provider_slot() {
  static WidthProvider slot;
  return slot;
}


// Whether the code's glyph name selects a glyph of the CFF program by name.
bool names_glyph_in_program(const TextFont& f, int code) {
  const std::string& name = f.glyph_names[code];
  if (name.empty()) return false;
  auto it = f.cff.name_to_gid.find(name);
  return it != f.cff.name_to_gid.end() && it->second != 0;
}

// The first source that gives a nonzero glyph wins: the program's glyph names, its built-in
// encoding, the character map of a symbolic TrueType font, the Unicode value of the name, and last
// the bare code. Glyph 0 counts as not found, so the search goes on past it.
std::uint16_t glyph_id_of(TextFont& f, int code, bool symbolic_tt) {
  const std::string& name = f.glyph_names[code];
  if (!name.empty() && !f.cff.name_to_gid.empty()) {
    auto it = f.cff.name_to_gid.find(name);
    if (it != f.cff.name_to_gid.end() && it->second != 0) return it->second;
  }
  if (!f.cff.code_to_gid.empty()) {
    auto it = f.cff.code_to_gid.find(static_cast<std::uint16_t>(code));
    if (it != f.cff.code_to_gid.end() && it->second != 0) return it->second;
  }
  if (symbolic_tt) {
    // Symbol character maps usually sit at 0xF000 plus the code, so code 0x41 is looked up as
    // 0xF041 before 0x41.
    if (std::uint16_t g = f.sfnt.glyph_for(0xF000u + code)) return g;
    if (std::uint16_t g = f.sfnt.glyph_for(code)) return g;
  }
  if (!name.empty() && f.sfnt.valid) {
    const std::uint32_t cp = glyph_name_to_unicode(name);
    if (cp != 0)
      if (std::uint16_t g = f.sfnt.glyph_for(cp)) return g;
  }
  if (f.sfnt.valid) {
    if (std::uint16_t g = f.sfnt.glyph_for(0xF000u + code)) return g;
    return f.sfnt.glyph_for(code);
  }
  return 0;
}

// A /ToUnicode entry takes precedence over the glyph name, and the reversed character map comes
// last. Needs gids[code] to be set already.
std::string text_of(TextFont& f, int code, bool symbolic_tt) {
  if (auto t = f.to_unicode.find(static_cast<std::uint32_t>(code))) return *t;
  std::string out;
  const std::string& name = f.glyph_names[code];
  if (!name.empty()) {
    if (std::uint32_t cp = glyph_name_to_unicode(name)) {
      append_utf8(out, cp);
      return out;
    }
  }
  // In a symbolic font the character map's keys are font-specific codes, not Unicode values, so
  // reading them backwards would give wrong text.
  if (f.gids[code] != 0 && f.sfnt.valid && !f.sfnt.symbol_cmap && !symbolic_tt) {
    if (std::uint32_t cp = f.sfnt.code_for_glyph(f.gids[code])) append_utf8(out, cp);
  }
  return out;
}

// Fills the map from a code point to the code that writes it. Codes whose text is empty or longer
// than one code point, or whose width is not positive, are left out.
void reverse_pass(TextFont& f, bool need_gid) {
  for (int code = 0; code < 256; ++code) {
    std::uint32_t cp;
    if (!single_code_point(f.texts[code], &cp)) continue;
    if (need_gid && f.gids[code] == 0) continue;
    if (!(f.widths[code] > 0)) continue;
    f.unicode_to_code.emplace(cp, code);  // an existing entry (lower code) stays
  }
}

// Marks the codes whose text stands for more than one glyph. If codes 65 and 200 both read "A" but
// draw glyphs 5 and 9, both are marked; if both draw glyph 5, neither is. Codes without a glyph
// are ignored.
void mark_shared_texts(TextFont& f) {
  if (f.kind != TextFont::Simple) return;
  std::map<std::string, std::uint16_t> glyph_of;  // a text's first glyph
  std::map<std::string, bool> several;
  for (int code = 0; code < 256; ++code) {
    if (f.gids[code] == 0 || f.texts[code].empty()) continue;
    const auto [it, fresh] = glyph_of.emplace(f.texts[code], f.gids[code]);
    if (!fresh && it->second != f.gids[code]) several[f.texts[code]] = true;
  }
  if (several.empty()) return;
  for (int code = 0; code < 256; ++code)
    f.text_shared[code] = f.gids[code] != 0 && several.count(f.texts[code]) != 0;
}

// Writes straight into `f` as it goes, because the caller keeps what was filled when a later step
// throws.
void load(QPDFObjectHandle dict, TextFont& f) {
  if (!dict.isDictionary()) return;
  if (dict.isIndirect()) f.key = std::to_string(dict.getObjectID()) + "_" + std::to_string(dict.getGeneration());
  QPDFObjectHandle subtype = dict.getKey("/Subtype");
  QPDFObjectHandle base = dict.getKey("/BaseFont");
  if (base.isName()) f.base_font = base.getName().substr(1);
  const std::string st = subtype.isName() ? subtype.getName() : std::string();
  if (st == "/Type3") {
    f.kind = TextFont::Type3;
    return;
  }
  QPDFObjectHandle descendant = dict;
  if (st == "/Type0") {
    f.kind = TextFont::Composite;
    QPDFObjectHandle d = dict.getKey("/DescendantFonts");
    // Without a usable /DescendantFonts the font dictionary itself goes on serving as the
    // descendant.
    if (d.isArray() && d.getArrayNItems() > 0) descendant = d.getArrayItem(0);
    QPDFObjectHandle enc = dict.getKey("/Encoding");
    if (enc.isName()) {
      const std::string e = enc.getName();  // with its slash
      f.identity = e == "/Identity-H" || e == "/Identity-V";
      const std::string bare = e.substr(1);
      // Predefined CMap names mark vertical writing by their ending, as in "UniJIS-UTF16-V".
      f.vertical = bare.size() > 2 && bare.compare(bare.size() - 2, 2, "-V") == 0;
    }
    f.cmap = cid_cmap_for_encoding(enc);
    if (f.cmap && f.cmap->vertical) f.vertical = true;
    f.collection = cid_collection(descendant);
  } else if (st == "/Type1" || st == "/TrueType" || st == "/MMType1") {
    f.kind = TextFont::Simple;
  }

  QPDFObjectHandle descriptor =
      descendant.isDictionary() ? descendant.getKey("/FontDescriptor") : QPDFObjectHandle::newNull();
  const pdfp::FontClass cls = pdfp::guess_font_family(f.base_font, descriptor);
  f.weight = cls.weight;
  f.italic = cls.italic;
  const pdfp::FontProgram prog = pdfp::embedded_font_program(descriptor, true);
  f.embedded = f.program_usable = !prog.bytes.empty();
  if (f.kind == TextFont::Composite && !f.program_usable)
    f.cjk_families = pdfp::cjk_font_families(f.base_font, descriptor, f.collection);
  if (prog.bare_cff) {
    f.cff = read_cff_glyph_map(prog.bytes.data(), prog.bytes.size());
    f.program_parsed = f.cff.valid;
  } else if (prog.type1) {
    auto conv = pdfp::convert_type1_cached(prog.bytes);
    if (conv && conv->ok && !conv->cff.empty()) {
      f.cff = read_cff_glyph_map(conv->cff.data(), conv->cff.size());
      f.program_parsed = f.cff.valid;
    }
    // A Type 1 program that cannot be converted or parsed stays `embedded` but is no longer
    // usable. The difference matters below: `embedded` alone keeps the standard encoding and
    // standard widths from being applied.
    f.program_usable = f.program_parsed;
  } else if (!prog.bytes.empty()) {
    f.sfnt = read_sfnt_cmap(prog.bytes.data(), prog.bytes.size(), 0);
    f.program_parsed = f.sfnt.valid;
    f.blank_glyphs = read_sfnt_blank_glyphs(prog.bytes.data(), prog.bytes.size());
  }

  QPDFObjectHandle tu = dict.getKey("/ToUnicode");
  if (tu.isStream()) {
    std::string data;
    if (read_stream_bounded(tu, limits::kMaxToUnicodeBytes, &data, qpdf_dl_all)) {
      try {
        f.to_unicode = parse_tounicode(data.data(), data.size());
      } catch (const std::exception&) {
        // Starts again from an empty map, so loading goes on and texts come from glyph names and
        // the character map.
        f.to_unicode = ToUnicodeMap();
      }
    }
  }

  if (f.kind == TextFont::Composite) {
    if (descendant.isDictionary()) {
      QPDFObjectHandle dw = descendant.getKey("/DW");
      if (dw.isNumber()) f.default_width = dw.getNumericValue();
      f.cid_widths = read_cid_widths(descendant.getKey("/W"));
      if (f.vertical) f.vmetrics = read_vertical_metrics(descendant);
    }
    return;
  }
  if (f.kind != TextFont::Simple) return;

  // Encoding.
  std::string base_enc = f.embedded ? std::string() : builtin_encoding_for(f.base_font);
  if (base_enc.empty()) base_enc = "/StandardEncoding";
  // The name table is built in layers: the starting encoding, then the named or base encoding,
  // then /Differences on top.
  EncodingTable names;
  fill_encoding(base_enc, names);
  QPDFObjectHandle enc = dict.getKey("/Encoding");
  if (enc.isName()) {
    fill_encoding(enc.getName(), names);
  } else if (enc.isDictionary()) {
    QPDFObjectHandle be = enc.getKey("/BaseEncoding");
    if (be.isName()) fill_encoding(be.getName(), names);
    QPDFObjectHandle diffs = enc.getKey("/Differences");
    if (diffs.isArray()) {
      // A number sets the code and the names after it fill consecutive codes: [65 /A /B 97 /a]
      // puts A at 65, B at 66 and a at 97. Once the code leaves 0 to 255, names are skipped until
      // the next number.
      std::int64_t code = 0;
      const int n = diffs.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle item = diffs.getArrayItem(i);
        if (item.isNumber()) {
          const double v = std::trunc(item.getNumericValue());
          // Bounded before the cast, because converting NaN or a value outside the integer's range
          // is undefined. NaN becomes -1, so the names after it are skipped.
          code = std::isnan(v) ? -1 : v > 1e9 ? 1000000000 : v < -1e9 ? -1000000000 : static_cast<std::int64_t>(v);
        } else if (item.isName()) {
          if (code >= 0 && code <= 255) {
            names[code] = item.getName().substr(1);
            ++code;
          }
        }
      }
    }
  }
  f.glyph_names = names;

  std::int64_t flags = 0;
  if (descriptor.isDictionary()) {
    QPDFObjectHandle fl = descriptor.getKey("/Flags");
    if (fl.isInteger()) flags = fl.getIntValue();
  }
  // Of the descriptor flags, 4 is Symbolic and 32 Nonsymbolic. Only the first may be set: flags 4
  // or 6 qualify, 36 does not.
  const bool symbolic_tt = f.sfnt.valid && (flags & 0x24) == 4;
  // Glyph names of the program by glyph id, for codes that only its built-in encoding reaches.
  std::unordered_map<std::uint16_t, std::string> program_names;
  if (!f.cff.cid_keyed && !f.cff.code_to_gid.empty())
    for (const auto& [name, gid] : f.cff.name_to_gid) program_names.emplace(gid, name);
  // The order inside the loop matters: the glyph id decides whether the name is replaced, and
  // text_of() reads both.
  for (int code = 0; code < 256; ++code) {
    f.gids[code] = glyph_id_of(f, code, symbolic_tt);
    if (f.gids[code] != 0 && !program_names.empty() && !names_glyph_in_program(f, code)) {
      // The encoding names no glyph of the program at this code, so the program's built-in
      // encoding decides which glyph is drawn (TeX math and symbol fonts rely on it): the
      // text follows the glyph actually drawn.
      auto it = program_names.find(f.gids[code]);
      if (it != program_names.end() && glyph_name_to_unicode(it->second) != 0) f.glyph_names[code] = it->second;
    }
    std::string t = text_of(f, code, symbolic_tt);
    // A lone control character is not kept as text; the empty text also lets the blank-glyph check
    // further down turn the code into a space.
    if (t.size() == 1 && (static_cast<unsigned char>(t[0]) < 32 || t[0] == 127)) t.clear();
    f.texts[code] = std::move(t);
  }

  // Widths.
  QPDFObjectHandle first_char = dict.getKey("/FirstChar");
  QPDFObjectHandle widths = dict.getKey("/Widths");
  f.has_widths = first_char.isInteger() && widths.isArray();
  // A negative width means unknown and is what fill_missing_widths() looks for. With /Widths
  // present an omitted code is 0 instead, and /MissingWidth replaces either default.
  double def = f.has_widths ? 0.0 : -1.0;
  bool has_missing_width = false;
  if (descriptor.isDictionary()) {
    QPDFObjectHandle mw = descriptor.getKey("/MissingWidth");
    if (mw.isNumber()) {
      def = mw.getNumericValue();
      has_missing_width = true;
    }
  }
  f.widths.fill(def);
  std::array<bool, 256> covered{};
  if (f.has_widths) {
    const long long fc = first_char.getIntValue();
    const int n = widths.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      // /FirstChar comes from the file and may be negative or large, so the code is checked for
      // each entry. With /FirstChar 32, the third entry is the width of code 34.
      const long long code = fc + i;
      if (code < 0 || code > 255) continue;
      QPDFObjectHandle w = widths.getArrayItem(i);
      if (w.isNumber()) {
        f.widths[code] = w.getNumericValue();
        covered[code] = true;
      }
    }
  }
  // Runs before any width is measured, so only codes with a positive width from /Widths or
  // /MissingWidth enter here.
  reverse_pass(f, true);
  // A standard font named without a program, whose /Widths leave codes out and which gives no
  // /MissingWidth, still draws those glyphs at their real widths: measure them like the codes
  // of a font without /Widths, and keep the 0 default where nothing is known.
  const bool measure_uncovered = f.has_widths && !has_missing_width && !f.embedded;
  if (measure_uncovered)
    for (int code = 0; code < 256; ++code)
      if (!covered[code]) f.widths[code] = -1.0;
  f.fill_missing_widths();
  if (measure_uncovered)
    for (int code = 0; code < 256; ++code)
      if (f.widths[code] < 0) f.widths[code] = 0.0;
  // Has to follow the measuring, since a blank glyph is judged by its final width.
  for (int code = 0; code < 256; ++code)
    if (f.texts[code].empty() && f.reads_as_space(f.gids[code], f.widths[code])) f.texts[code] = " ";
  if (!f.vertical && !f.program_parsed && !f.embedded && standard14_for(f.base_font)) {
    f.standard_metrics = true;
    // Without a font program there are no glyph ids, which the first pass demands. This pass drops
    // that condition and also sees the measured widths; entries already present are kept.
    reverse_pass(f, false);
  }
}

}  // namespace

// Succeeds only when the whole text is one UTF-8 sequence of the length its first byte announces,
// so "fi" as two letters fails. `*cp` is written only on success.
bool single_code_point(const std::string& text, std::uint32_t* cp) {
  if (text.empty()) return false;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || len != text.size()) return false;
  // The lead byte gives its low bits and each further byte adds six: E2 82 AC goes 0x2, 0x82,
  // 0x20AC.
  std::uint32_t v = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (size_t i = 1; i < len; ++i) v = (v << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  *cp = v;
  return true;
}

// Measures the codes whose width is negative, asking the provider first and the standard face
// second. Needs the texts, because a width is looked up by code point; a code without a single one
// stays negative.
void TextFont::fill_missing_widths() {
  if (kind != Simple) return;
  const std::int16_t* table = nullptr;
  bool table_looked_up = false;
  const WidthProvider& provider = provider_slot();
  for (int code = 0; code < 256; ++code) {
    if (!(widths[code] < 0)) continue;
    std::uint32_t cp;
    if (!single_code_point(texts[code], &cp)) continue;
    double w = provider ? provider(base_font, cp) : -1.0;
    // A provider answer of 0 also ends the search: the table is not asked and the width stays
    // unknown. The separate flag keeps a font with no standard face from being looked up again for
    // every code.
    if (!(w >= 0) && cp >= 32) {
      if (!table_looked_up) {
        table = standard14_for(base_font);
        table_looked_up = true;
      }
      w = standard14_width(table, cp);
    }
    if (w > 0) widths[code] = w;
  }
}

bool TextFont::reads_as_space(std::uint16_t gid, double width) const {
  // A space is a fifth to two thirds of an em in the faces word processors use; an em space
  // or a zero-width joiner is no word gap.
  if (gid == 0 || !(width >= 150 && width <= 700)) return false;
  // The binary search relies on blank_glyphs being in ascending order.
  return std::binary_search(blank_glyphs.begin(), blank_glyphs.end(), gid);
}

void set_width_provider(WidthProvider provider) { provider_slot() = std::move(provider); }

const WidthProvider& width_provider() { return provider_slot(); }

namespace {
// Counts calls of load_text_font() on this thread, including those for damaged fonts.
thread_local std::uint64_t fonts_loaded_here = 0;
}

std::uint64_t text_fonts_loaded_on_this_thread() { return fonts_loaded_here; }

// An estimate of the memory a font holds: the object itself plus heap strings, map nodes and
// tables.
std::size_t text_font_bytes(const TextFont& f) {
  constexpr std::size_t kNode = 48;  // a map's or a hash's node beside its entry
  // Strings of up to 15 characters are taken to live inside the string object, already counted
  // with its owner; a capacity of 31 adds 32 bytes.
  const auto beyond = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  std::size_t bytes = sizeof(TextFont) + beyond(f.base_font) + beyond(f.key) + beyond(f.collection);
  for (const std::string& s : f.glyph_names) bytes += beyond(s);
  for (const std::string& s : f.texts) bytes += beyond(s);
  for (const std::string& s : f.cjk_families) bytes += sizeof(std::string) + beyond(s);
  for (const auto& [name, gid] : f.cff.name_to_gid) bytes += kNode + beyond(name);
  bytes += f.cff.code_to_gid.size() * kNode + f.cff.cid_to_gid.size() * sizeof(CidGlyphTable::value_type);
  bytes += (f.sfnt.cmap.size() + f.sfnt.reverse.size() + f.unicode_to_code.size() + f.vmetrics.cids.size()) * kNode;
  // A text a code: its span's share, at most a short string's worth.
  bytes += f.to_unicode.size() * 16;
  bytes += f.blank_glyphs.capacity() * sizeof(std::uint16_t);
  return bytes;
}

std::shared_ptr<TextFont> load_text_font(QPDFObjectHandle font) {
  ++fonts_loaded_here;
  auto f = std::make_shared<TextFont>();
  try {
    load(font, *f);
  } catch (const std::exception&) {
    // Keeps what was filled before the damage.
  } catch (...) {
  }
  // Outside the try block, so a font whose loading broke off is marked from whatever codes it did
  // get.
  mark_shared_texts(*f);
  return f;
}

}  // namespace pdft
