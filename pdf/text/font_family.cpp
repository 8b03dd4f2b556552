/*
 * Classifies a font by searching its lowercased name for known words and then letting the font
 * descriptor add to the result. That classification, from guess_font_family, drives both lists of
 * replacement families: it picks the generic fallback in standard_font_aliases and the starting
 * serif choice in cjk_font_families. The alias list also uses the normalized name, cut to its
 * family part and split into words. font_display_name stands apart and only chooses readable text
 * for a font. The word lists and alias rows are constant, so calls share no changing state.
 */
#include "pdf/text/font_family.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>

#include "foundation/utf.h"
#include "pdf/text/font_program.h"
#include "pdf/text/page_text_model.h"

namespace pdfp {

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string drop_subset_prefix(const std::string& name) {
  // The size test comes first, so the index and the six-character range stay inside the string. A
  // bare "ABCDEF+" is returned unchanged.
  if (name.size() > 7 && name[6] == '+' && std::all_of(name.begin(), name.begin() + 6, is_upper)) {
    return name.substr(7);
  }
  return name;
}

std::string lower(std::string s) {
  for (char& c : s) {
    // Changes ASCII letters only and ignores the locale; bytes of other encodings pass through
    // untouched.
    if (is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool contains_any(const std::string& hay, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return hay.find(w) != std::string::npos; });
}

// Matched as substrings of the lowercased name, so entries here and in the two lists below must be
// lowercase to match at all.
const std::initializer_list<const char*> kSerifWords = {
    "times", "garamond", "goudy", "georgia", "palatino", "baskerville", "caslon", "minion", "bembo",
    "sabon", "scala", "bodoni", "didot", "century", "cambria", "constantia", "utopia", "charter",
    "janson", "plantin", "granjon", "jenson", "perpetua", "rockwell", "clarendon", "bookman",
    "antiqua", "serif", "roman", "melior", "aldus", "trump", "veljovic", "stone", "berkeley",
    "galliard", "electra", "fairfield", "cheltenham", "souvenir", "korinna", "quorum", "bell",
    "ehrhardt", "lino", "slab", "schoolbook", "dutch", "swift", "nimbus"};
const std::initializer_list<const char*> kFixedWords = {"courier", "mono", "consol", "prestige", "letter gothic",
                                                         "lettergothic"};
const std::initializer_list<const char*> kScriptWords = {"script", "chancery", "brush", "handwriting"};

struct WeightWord {
  const char* word;
  int weight;
};
// Order matters because the first word found wins. "semibold" contains "bold", so the compound
// words must stand before it, or a semibold font would get 700 instead of 600.
constexpr WeightWord kWeightWords[] = {{"black", 900},    {"heavy", 900},    {"extrabold", 800},
                                       {"ultrabold", 800}, {"semibold", 600}, {"demibold", 600},
                                       {"bold", 700},      {"light", 300},    {"thin", 100}};

struct AliasRow {
  const char* key;
  const char* alias;
};
// Keys are compared exactly with the family part of the name, case included, so each spelling
// needs its own row.
constexpr AliasRow kAliases[] = {
    {"Helvetica", "Helvetica"},         {"Arial", "Helvetica"},
    {"Times", "Times New Roman"},       {"TimesNewRoman", "Times New Roman"},
    {"TimesNewRomanPS", "Times New Roman"}, {"TimesNewRomanPSMT", "Times New Roman"},
    {"ArialMT", "Helvetica"},           {"Helv", "Helvetica"},
    {"Courier", "Courier New"},         {"CourierNew", "Courier New"},
    {"CourierNewPS", "Courier New"},    {"CourierStd", "Courier New"},
    {"Symbol", "Symbol"},               {"ZapfDingbats", "Zapf Dingbats"},
    {"Dingbats", "Zapf Dingbats"}};

}  // namespace

FontClass guess_font_family(const std::string& name) { return guess_font_family(name, QPDFObjectHandle()); }

FontClass guess_font_family(const std::string& raw_name, const QPDFObjectHandle& descriptor) {
  FontClass fc;
  // The style suffix is kept here, unlike in the alias key, since words such as "bold" and
  // "oblique" often stand after the hyphen.
  const std::string name = lower(drop_subset_prefix(raw_name));
  for (const auto& w : kWeightWords) {
    if (name.find(w.word) != std::string::npos) {
      fc.weight = w.weight;
      break;
    }
  }
  fc.italic = contains_any(name, {"italic", "oblique", "-it"});
  fc.serif = contains_any(name, kSerifWords);
  if (contains_any(name, kFixedWords)) {
    fc.fixed_pitch = true;
    // A fixed-pitch word overrides a serif word in the same name; the descriptor's serif flag can
    // still set serif again below.
    fc.serif = false;
  }
  fc.script = contains_any(name, kScriptWords);

  // QPDFObjectHandle accessors are const-unfriendly; work on a copy of the handle.
  QPDFObjectHandle d = descriptor;
  // The name has already been judged, so an exception leaves those results in place. The
  // descriptor can switch traits on and raise the weight, but it never clears a trait or lowers
  // the weight.
  try {
    if (d.isInitialized() && d.isDictionary()) {
      QPDFObjectHandle flags = d.getKey("/Flags");
      if (flags.isInteger()) {
        // The bits of the integer as written: a value past 32 bits is not clamped to all ones.
        const long long f = flags.getIntValue();
        if (f & 64) fc.italic = true;
        // Raises the weight to bold but keeps a heavier one, so a name with "black" stays at 900.
        if ((f & 262144) && fc.weight < 700) fc.weight = 700;
        if (f & 1) fc.fixed_pitch = true;
        if (f & 2) fc.serif = true;
        if (f & 8) fc.script = true;
      }
      QPDFObjectHandle fw = d.getKey("/FontWeight");
      if (fw.isNumber()) {
        const double v = fw.getNumericValue();
        // The range is checked before the cast to int, which is undefined for values that do not
        // fit. Fractions are cut and the top is capped: 950.5 gives 900.
        if (std::isfinite(v) && v >= 100 && v < 1001) {
          const int w = std::min(900, static_cast<int>(std::trunc(v)));
          // Only a heavier value counts: "light" (300) with a /FontWeight of 400 becomes 400,
          // while "bold" (700) with 400 stays 700.
          if (fc.weight < w) fc.weight = w;
        }
      }
      QPDFObjectHandle stem = d.getKey("/StemV");
      // Thick stems are used as evidence last, and only while name, flags and /FontWeight have
      // left the weight below 600; a semibold result is not turned into bold.
      if (stem.isNumber() && fc.weight < 600 && stem.getNumericValue() >= 120) fc.weight = 700;
    }
  } catch (const std::exception&) {
    // A descriptor the object layer cannot read adds nothing.
  }
  return fc;
}

std::string normalize_font_name(const std::string& name) {
  // The prefix has to go before the suffix test: "ABCDEF+123" becomes "123", whereas testing the
  // digits first would leave "ABCDEF".
  std::string s = drop_subset_prefix(name);
  const auto plus = s.rfind('+');
  // At least one digit must follow the last plus sign, so "Arial+12" becomes "Arial" but "Arial+"
  // is kept as it is.
  if (plus != std::string::npos && plus + 1 < s.size() &&
      std::all_of(s.begin() + static_cast<std::ptrdiff_t>(plus) + 1, s.end(), is_digit)) {
    s.resize(plus);
  }
  return s;
}

std::string split_font_words(const std::string& name) {
  std::string out;
  out.reserve(name.size() + 8);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i > 0 && is_upper(c)) {
      const char prev = name[i - 1];
      const bool after_word = is_lower(prev) || is_digit(prev);
      // Splits before the last capital of a run when a lowercase letter follows: "ITCGaramond"
      // gives "ITC Garamond". A run at the end stays whole, as in "ArialMT", which gives "Arial
      // MT".
      const bool acronym_end = is_upper(prev) && i + 1 < name.size() && is_lower(name[i + 1]);
      if (after_word || acronym_end) out.push_back(' ');
    }
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> standard_font_aliases(const std::string& name) {
  return standard_font_aliases(name, QPDFObjectHandle());
}

std::vector<std::string> standard_font_aliases(const std::string& name, const QPDFObjectHandle& descriptor) {
  std::vector<std::string> out;
  // Skipping repeats keeps each family at its first, and so best, position; later steps can add
  // freely without checking.
  auto add = [&](const std::string& s) {
    if (s.empty() || s[0] == '/') return;
    if (std::find(out.begin(), out.end(), s) != out.end()) return;
    out.push_back(s);
  };
  const FontClass fc = guess_font_family(name, descriptor);
  const std::string base = normalize_font_name(name);
  // Leaves the family part only: "Arial-BoldMT" and "Arial,Bold" both give "Arial". Weight and
  // slant are not lost, as fc was computed from the full name.
  std::string key = base.substr(0, base.find('-'));
  key = key.substr(0, key.find(','));
  const std::string lower_base = lower(base);
  // Tests the whole base name, since the key has lost its suffix: "Helvetica-Condensed" has the
  // key "Helvetica". It runs before the alias lookup so that the narrow face ranks above the
  // regular one.
  if ((lower_base.find("narrow") != std::string::npos || lower_base.find("condensed") != std::string::npos) &&
      (key == "Helvetica" || key == "Arial" || key == "ArialMT")) {
    add("Arial Narrow");
  }
  for (const auto& row : kAliases) {
    if (key == row.key) {
      add(row.alias);
      break;
    }
  }
  add(key);
  std::string words = split_font_words(key);
  add(words);
  // Drops up to three trailing words to reach broader families. "TimesNewRomanPSMT" is split into
  // "Times New Roman PSMT", then yields "Times New Roman" (already listed from its alias), "Times
  // New" and "Times".
  for (int i = 0; i < 3; ++i) {
    const auto space = words.rfind(' ');
    if (space == std::string::npos) break;
    words.resize(space);
    add(words);
  }
  // Fixed pitch is tested first because it matters most to the layout of text, then script, then
  // serif. If the chosen family is already listed it keeps its earlier place, so the list is never
  // empty but need not end with this name.
  if (fc.fixed_pitch) {
    add("Courier New");
  } else if (fc.script) {
    add("Snell Roundhand");
  } else if (fc.serif) {
    add("Times New Roman");
  } else {
    add("Helvetica");
  }
  return out;
}

std::string font_display_name(const std::string& base_font, QPDFObjectHandle font) {
  const std::string base = velo::strip_subset_prefix(base_font);
  if (velo::utf8_is_valid(base)) return base;
  try {
    QPDFObjectHandle holder = descendant_font(font);
    QPDFObjectHandle descriptor = holder.isDictionary() ? holder.getKey("/FontDescriptor") : holder;
    if (descriptor.isDictionary()) {
      QPDFObjectHandle name = descriptor.getKey("/FontName");
      if (name.isName()) {
        // getName includes the leading slash, which is removed before the prefix is stripped.
        const std::string ps = velo::strip_subset_prefix(name.getName().substr(1));
        if (!ps.empty() && velo::utf8_is_valid(ps)) return ps;
      }
    }
    if (font.isIndirect()) return std::to_string(font.getObjectID()) + " " + std::to_string(font.getGeneration()) + " R";
  } catch (const std::exception&) {
  }
  // Reached when no readable name was found and the font is a direct object, or when reading the
  // objects threw.
  return velo::pdf_name_to_utf8(base);
}

std::vector<std::string> cjk_font_families(const std::string& name, const QPDFObjectHandle& descriptor,
                                           const std::string& collection) {
  const char* region = collection == "Adobe-Japan1" || collection == "Adobe-Japan2" ? "JP"
                       : collection == "Adobe-GB1"                                ? "SC"
                       : collection == "Adobe-CNS1"                               ? "TC"
                       : collection == "Adobe-Korea1" || collection == "Adobe-KR" ? "KR"
                                                                                  : nullptr;
  // Without a known region there is no face to name, so the name and descriptor are not examined.
  if (!region) return {};
  std::string lower = name;
  // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
  // above 127 can be where char is signed.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  bool serif = guess_font_family(name, descriptor).serif;
  // Mincho, Ming, Song and Myeongjo designs by their names (Ryumin, HeiseiMin and KozMin are
  // Minchos, MSung and SimSun Songs), then Gothic, Hei and Dotum designs over them. "Hei" only
  // where it is not the Heisei of a family name (HeiseiMin is a Mincho).
  for (const char* word : {"min", "song", "sung", "simsun", "batang", "myungjo", "myeongjo", "gungsuh", "kai", "serif"})
    if (lower.find(word) != std::string::npos) serif = true;
  // Runs after the serif words so that it wins when both match: "SansSerif" is set to serif by
  // "serif" and back to sans by "sans".
  for (const char* word : {"gothic", "kakugo", "marugo", "kozgo", "shingo", "dotum", "gulim", "sans"})
    if (lower.find(word) != std::string::npos) serif = false;
  // Checks every occurrence. "SimHei" has "hei" at 3 with nothing after it, so it turns sans;
  // "HeiseiMin" matches "heisei" at 0 and stays serif. compare clips at the end of the string, so
  // a short tail is no error.
  for (std::size_t at = lower.find("hei"); at != std::string::npos; at = lower.find("hei", at + 3))
    if (lower.compare(at, 6, "heisei") != 0) serif = false;
  const std::string sans = std::string("Noto Sans CJK ") + region, serif_face = std::string("Noto Serif CJK ") + region;
  // Both faces are returned in either case; the classification decides only which is tried first.
  return serif ? std::vector<std::string>{serif_face, sans} : std::vector<std::string>{sans, serif_face};
}

}  // namespace pdfp
