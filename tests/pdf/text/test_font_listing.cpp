// The manager that lists a family's faces when a name needs them, against the one that lists
// every installed face up front: for the names PDF files ask for without embedding the font
// (those of the pdfjs corpus, kept in fixtures/corpus_font_names.txt), the standard fonts,
// Windows and CJK names and a few odd ones, both must give the same face, file and index, in
// every style, and the same families.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pdf/text/font_family.h"
#include "pdf/text/platform_font_mgr.h"

namespace {

using pdft::FontStyle;
using pdft::PlatformFontMgr;
using Slant = FontStyle::Slant;

std::vector<std::string> corpus_names() {
  std::ifstream in(VELO_SOURCE_DIR "/tests/pdf/text/fixtures/corpus_font_names.txt", std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Every family a page's font name is looked up under: the name, the name without its subset
// prefix, and the substitute families the name gives.
std::vector<std::string> families_of(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const auto& name : names) {
    out.insert(name);
    if (name.size() > 7 && name[6] == '+') out.insert(name.substr(7));
    for (const auto& f : pdfp::standard_font_aliases(name)) out.insert(f);
  }
  return {out.begin(), out.end()};
}

std::vector<std::string> asked_names() {
  std::vector<std::string> names = corpus_names();
  const char* more[] = {
      // The standard 14 and their usual spellings.
      "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold",
      "Times-Italic", "Times-BoldItalic", "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
      "Symbol", "ZapfDingbats", "Arial,Bold", "Arial-BoldItalicMT", "TimesNewRomanPS-ItalicMT", "CourierNewPSMT",
      "Helv", "TiRo", "Cour", "ZaDb", "ITCZapfDingbats", "SymbolMT",
      // CJK names documents use without the font.
      "MS-Mincho", "MS Gothic", "MSGothic,Bold", "SimSun", "SimHei", "MingLiU", "Batang", "Gulim", "HeiseiKakuGo-W5",
      "KozMinPro-Regular", "STSong-Light", "Noto Sans CJK JP", "Noto Serif CJK SC", "noto sans cjk kr",
      // Installed families in other spellings, generic names and names nothing carries.
      "DejaVu Sans", "dejavu sans", "DEJAVU SANS", "DejaVuSans", "Liberation  Sans", "LiberationSans-Bold",
      "Nimbus Sans", "sans-serif", "serif", "monospace", "NoSuchFamilyAnywhere", "Geneva", "Menlo", "Optima-Bold",
      "Palatino-Roman", "Wingdings", "Segoe UI", "Calibri,Italic", "-Bold", ",", "\xC3\xA9l\xC3\xA9gant"};
  names.insert(names.end(), std::begin(more), std::end(more));
  return names;
}

std::string describe(const std::optional<pdft::FaceInfo>& f) {
  return f ? f->family + " " + f->file + " #" + std::to_string(f->index) : std::string("none");
}

void expect_same_set(const pdft::StyleSetPtr& got, const pdft::StyleSetPtr& want, const std::string& what) {
  ASSERT_EQ(got == nullptr, want == nullptr) << what;
  if (!want) return;
  EXPECT_EQ(got->family(), want->family()) << what;
  ASSERT_EQ(got->count(), want->count()) << what;
  for (int i = 0; i < want->count(); ++i) EXPECT_EQ(*got->entry(i), *want->entry(i)) << what << " entry " << i;
}

TEST(FontListing, NamesGiveTheFacesOfTheWholeList) {
  const auto by_name = PlatformFontMgr::create();
  const auto everything = PlatformFontMgr::create(PlatformFontMgr::Listing::Everything);
  ASSERT_NE(everything, nullptr) << "fontconfig lists no scalable font";
  ASSERT_NE(by_name, nullptr);
  ASSERT_GT(corpus_names().size(), 20u) << "the fixture list is missing";
  const FontStyle styles[] = {{400, 5, Slant::Upright}, {700, 5, Slant::Upright}, {400, 5, Slant::Italic},
                              {700, 5, Slant::Italic},  {300, 3, Slant::Oblique}, {900, 7, Slant::Upright}};
  int found = 0;
  for (const std::string& family : families_of(asked_names())) {
    SCOPED_TRACE("family '" + family + "'");
    EXPECT_EQ(by_name->installed_family(family), everything->installed_family(family));
    std::string alias_a, alias_b;
    pdft::StyleHint hint_a, hint_b;
    EXPECT_EQ(by_name->resolve_alias(family, &alias_a, &hint_a), everything->resolve_alias(family, &alias_b, &hint_b));
    EXPECT_EQ(alias_a, alias_b);
    EXPECT_EQ(hint_a, hint_b);
    expect_same_set(by_name->match_family(family), everything->match_family(family), "match_family");
    for (const FontStyle& style : styles) {
      const auto want = everything->match_face(family, style);
      const auto got = by_name->match_face(family, style);
      EXPECT_EQ(got, want) << "weight " << style.weight << ": " << describe(got) << " against " << describe(want);
      EXPECT_EQ(by_name->legacy_match_face(family, style), everything->legacy_match_face(family, style));
      if (want) ++found;
    }
  }
  // The names must reach installed faces for the comparison to mean anything.
  EXPECT_GT(found, 100);
}

TEST(FontListing, EveryInstalledFamilyHasTheSameFaces) {
  const auto by_name = PlatformFontMgr::create();
  const auto everything = PlatformFontMgr::create(PlatformFontMgr::Listing::Everything);
  ASSERT_NE(everything, nullptr) << "fontconfig lists no scalable font";
  ASSERT_NE(by_name, nullptr);
  const int n = everything->count_families();
  ASSERT_GT(n, 0);
  // Asked by name before anything lists the whole list, in the spellings a document may use.
  for (int i = 0; i < n; ++i) {
    const std::string family = everything->family_name(i);
    std::string upper = family, squeezed;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    for (char c : family)
      if (c != ' ') squeezed.push_back(c);
    for (const std::string& spelling : {family, upper, squeezed}) {
      SCOPED_TRACE("family '" + spelling + "'");
      expect_same_set(by_name->match_family(spelling), everything->match_family(spelling), "match_family");
      EXPECT_EQ(by_name->installed_family(spelling), everything->installed_family(spelling));
      EXPECT_EQ(by_name->match_face(spelling, FontStyle{700, 5, Slant::Italic}),
                everything->match_face(spelling, FontStyle{700, 5, Slant::Italic}));
    }
  }
  ASSERT_EQ(by_name->count_families(), n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(by_name->family_name(i), everything->family_name(i));
    expect_same_set(by_name->create_style_set(i), everything->create_style_set(i), everything->family_name(i));
  }
}

}  // namespace
