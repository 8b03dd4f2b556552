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

// The name without a subset prefix (ABCDEF+) and without a numeric "+123" suffix.
std::string normalize_font_name(const std::string& name);
// The name with spaces between its words: TimesNewRomanPS -> Times New Roman PS.
std::string split_font_words(const std::string& name);

}  // namespace pdfp
