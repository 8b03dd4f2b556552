// Classifying a PDF font by its PostScript name and font descriptor (weight, italic, serif,
// fixed pitch, script), and the installed families that can stand in for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace pdfp {

struct FontClass {
  std::int32_t weight = 400;  // CSS-style, 100 to 900
  bool italic = false;
  bool serif = false;
  bool fixed_pitch = false;
  bool script = false;
  bool operator==(const FontClass&) const = default;
};

// `name` is the /BaseFont name without its slash; `descriptor` may be null or not a
// dictionary (then it is ignored). Pure; never throws.
FontClass guess_font_family(const std::string& name, const QPDFObjectHandle& descriptor);
FontClass guess_font_family(const std::string& name);

// Installed family names that can stand in for the font, best first, without duplicates;
// always ends with a generic fallback.
std::vector<std::string> standard_font_aliases(const std::string& name, const QPDFObjectHandle& descriptor);
std::vector<std::string> standard_font_aliases(const std::string& name);

// The installed faces a Chinese, Japanese or Korean composite font without a program is drawn
// in, best first: the Noto CJK face of its collection's region, serif for Mincho, Song, Ming
// and Batang designs, then the other one. Empty for another collection ("Adobe-Japan1" ...).
std::vector<std::string> cjk_font_families(const std::string& name, const QPDFObjectHandle& descriptor,
                                           const std::string& collection);

// The name without a subset prefix (ABCDEF+) and without a numeric "+123" suffix.
std::string normalize_font_name(const std::string& name);
// The name with spaces between its words: TimesNewRomanPS -> Times New Roman PS.
std::string split_font_words(const std::string& name);

// The name of a font shown to a user. `base_font` is its /BaseFont without the slash. Names are
// bytes in whatever code page the producer used; only UTF-8 can be read for sure, so: the base
// font without a subset prefix when it is UTF-8, else the descriptor's /FontName (the font's
// PostScript name) when that is, else "<object> <generation> R" of an indirect font, else the
// base font as velo::pdf_name_to_utf8 gives it. Never throws.
std::string font_display_name(const std::string& base_font, QPDFObjectHandle font);

}  // namespace pdfp
