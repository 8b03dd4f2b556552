// The kit's text in other scripts: each run drawn in a face that has its characters, lines broken
// only where ICU's line breaking allows, and the Edit palette's Japanese hint against a rendering
// of the same text in the Noto CJK face.
#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <set>

#include "app/canvas/overlay.h"
#include "app/palettes/edit_palette.h"
#include "app/palettes/kit.h"
#include "common/shell.h"
#include "editing_host.h"
#include "fake_desktop.h"
#include "foundation/seams.h"
#include "foundation/translations.h"
#include "foundation/utf.h"
#include "pdf/text/platform_font_mgr.h"
#include "platform/gfx/surface.h"

namespace {

// The Japanese hint of the Edit palette while Edit Text is on, as the catalogue has it.
const char* const kTextHint = "Text options live in the Text palette (Window \xE2\x96\xB8 Text) while Edit Text is on.";

std::string in_language(const char* language, const char* english) {
  veloui::set_ui_language(language);
  std::string t = veloui::tr(english);
  veloui::set_ui_language("en");
  return t;
}

// The installed Noto CJK Japanese face, or null.
gfx::TypefacePtr noto_cjk_jp() {
  if (!testshell::tool_exists("fc-match")) return nullptr;
  int status = -1;
  const std::string out =
      testshell::capture("fc-match -f '%{file}\\n%{index}\\n%{family[0]}' 'Noto Sans CJK JP' 2>/dev/null", &status);
  const std::size_t a = out.find('\n'), b = out.find('\n', a + 1);
  if (status != 0 || a == std::string::npos || b == std::string::npos) return nullptr;
  if (out.substr(b + 1).find("Noto Sans CJK") == std::string::npos) return nullptr;
  return pdft::load_font_file(out.substr(0, a), std::atoi(out.substr(a + 1, b - a - 1).c_str()));
}

std::vector<char32_t> code_points(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = velo::utf8_decode_at(text, i, cp);
    out.push_back(cp);
    i += n ? n : 1;
  }
  return out;
}

// ICU's own line-break opportunities of the text for a language, as UTF-8 byte offsets.
std::set<std::size_t> icu_breaks(const std::string& text, const char* language) {
  UErrorCode err = U_ZERO_ERROR;
  // Japanese is broken between phrases, Korean at its spaces (the locales' line-word keywords).
  const std::string name = std::string(language) == "ja" ? "ja@lw=phrase" : std::string(language) == "ko" ? "ko@lw=keepall" : language;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale(name.c_str()), err));
  EXPECT_TRUE(U_SUCCESS(err));
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  it->setText(u);
  std::set<std::size_t> out;
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
    std::string before;
    u.tempSubString(0, b).toUTF8String(before);
    out.insert(before.size());
  }
  return out;
}

bool has_cjk_face() { return noto_cjk_jp() != nullptr; }

// Every run's face has a glyph for each of its characters (blanks and controls aside), and no
// glyph drawn is the missing-glyph box.
TEST(KitText, EveryRunIsDrawnInAFaceThatHasItsCharacters) {
  if (!has_cjk_face()) GTEST_SKIP() << "needs the Noto CJK fonts (fonts-noto-cjk)";
  const std::vector<std::string> texts = {
      in_language("ja", kTextHint),
      in_language("de", kTextHint),
      in_language("zh-Hans", kTextHint),
      in_language("ko", kTextHint),
      in_language("ru", kTextHint),
      "Mixed: \xE3\x82\xAA\xE3\x83\x97\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3 and Latin \xE2\x80\x94 \xD0\x9A\xD0\xB8\xD1\x80",
  };
  for (const std::string& text : texts)
    for (const bool bold : {false, true}) {
      const std::vector<veloui::TextRunFace> runs = veloui::text_runs(text, 11, 1.0, false, bold);
      ASSERT_FALSE(runs.empty()) << text;
      std::size_t covered = 0;
      for (const veloui::TextRunFace& r : runs) {
        ASSERT_TRUE(r.typeface) << text;
        covered += r.end - r.begin;
        for (char32_t cp : code_points(text.substr(r.begin, r.end - r.begin))) {
          if (cp <= 0x20 || cp == 0x3000) continue;
          EXPECT_NE(r.typeface->glyph_for_char(std::uint32_t(cp)), 0) << text << ": U+" << std::hex << std::uint32_t(cp)
                                                                       << " in " << r.typeface->family_name();
        }
        for (std::uint16_t g : r.glyphs) EXPECT_NE(g, 0) << text << " in " << r.typeface->family_name();
      }
      EXPECT_EQ(covered, text.size()) << text;
    }
}

struct BreakCase {
  const char* language;
  std::string text;
  double width;
};

// Lines end only at ICU's opportunities for the language, except inside a piece that is itself
// wider than the line (cut between its characters); each line fits, and the lines put together
// are the text.
TEST(KitText, LinesBreakOnlyWhereICUAllows) {
  if (!has_cjk_face()) GTEST_SKIP() << "needs the Noto CJK fonts (fonts-noto-cjk)";
  const std::vector<BreakCase> cases = {
      {"ja", in_language("ja", kTextHint), 272},
      {"ja", in_language("ja", kTextHint), 130},
      {"ja", in_language("ja", kTextHint), 61},
      {"ja", in_language("ja", "The document carries no readable PDF data."), 90},
      {"ja", "\xE3\x82\xAA\xE3\x83\x97\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3\xE3\x80\x82\xE3\x81\x99\xE3\x80\x82", 40},
      {"de", in_language("de", kTextHint), 272},
      {"de", in_language("de", kTextHint), 120},
      {"de", "Seitenbeschriftungsformatierungseinstellungen sind lang-lebig.", 80},
      {"en", kTextHint, 272},
      {"en", kTextHint, 100},
      {"en", "well-known (parenthesised) words, a URL like example.org/path-to/file and 3.14", 90},
      {"en", "Supercalifragilisticexpialidocious", 50},
  };
  for (const BreakCase& c : cases) {
    veloui::set_ui_language(c.language);
    const std::vector<std::string> lines = veloui::wrap_text(c.text, c.width, 11, 1.0);
    veloui::set_ui_language("en");
    const std::set<std::size_t> allowed = icu_breaks(c.text, c.language);
    ASSERT_FALSE(lines.empty());
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      ASSERT_EQ(c.text.compare(at, line.size(), line), 0) << c.text << " line " << i << ": " << line;
      if (i > 0) {
        // A break ICU does not allow only inside a piece too wide for a line by itself.
        if (!allowed.count(at)) {
          const auto next = allowed.upper_bound(at);
          const auto prev = std::prev(allowed.upper_bound(at));
          ASSERT_NE(next, allowed.end());
          std::string piece = c.text.substr(*prev, *next - *prev);
          while (!piece.empty() && piece.back() == ' ') piece.pop_back();
          EXPECT_GT(veloui::measure_text(piece, 11, 1.0), c.width)
              << c.language << " breaks inside \"" << piece << "\" at byte " << at << " of " << c.text;
        }
      }
      // A line wider than the width is one grapheme.
      if (veloui::measure_text(line, 11, 1.0) > c.width) {
        EXPECT_LE(code_points(line).size(), 1u) << line;
      }
      at += line.size();
      while (at < c.text.size() && c.text[at] == ' ') ++at;
    }
    EXPECT_EQ(at, c.text.size()) << c.text;
  }
  // The word of the report stays whole: オプション is never cut before its last kana.
  veloui::set_ui_language("ja");
  const std::string ja = veloui::tr(kTextHint);
  for (double width = 60; width <= 280; width += 7)
    for (const std::string& line : veloui::wrap_text(ja, width, 11, 1.0)) {
      EXPECT_NE(line.rfind("\xE3\x82\xAA\xE3\x83\x97\xE3\x82\xB7\xE3\x83\xA7"), line.size() - 12) << width << ": " << line;
      EXPECT_NE(line.rfind("\xE3\x83\xB3", 0), 0u) << width << ": " << line;  // no line starts with ン
    }
  veloui::set_ui_language("en");
}

// The Edit palette's Japanese hint drawn by the palette equals the same lines drawn with the Noto
// CJK face for every CJK character (the face's own glyph at the place the palette gives it), and
// the face's glyph, not a missing-glyph box, stands for each of them.
class KitHint : public testpal::PaletteTest {};

TEST_F(KitHint, TheJapaneseHintMatchesTheNotoCJKRendering) {
  const gfx::TypefacePtr noto = noto_cjk_jp();
  if (!noto) GTEST_SKIP() << "needs the Noto CJK fonts (fonts-noto-cjk)";
  testpal::EditingHost host;
  testpal::HostScope scope{&host};
  veloui::PaletteShellSeams& seams = veloui::ui_state();
  seams.has_selection = [] { return true; };
  seams.current_tool = [] { return std::string("text"); };
  seams.tool_exists = [](const std::string& t) { return t == "text"; };
  veloui::set_ui_language("ja");
  auto palette = std::make_unique<veloui::EditPalette>();
  palette->create_window(1);
  palette->set_visible(true);
  ASSERT_EQ(palette->mode(), 1);
  const double scale = 2;
  const int w = int(palette->width * scale), h = int(120 * scale);
  auto drawn = gfx::RasterSurface::make(w, h);
  palette->draw(drawn->canvas(), scale, false);
  // The hint's lines as the palette lays them out: 14 DIPs in, 272 wide, 15 apart, 11 DIPs.
  const std::string hint = veloui::tr(kTextHint);
  const std::vector<std::string> lines = veloui::wrap_text(hint, palette->width - 28, 11, scale);
  ASSERT_GE(lines.size(), 2u);
  // The palette's colour for the hint: the ink it drew.
  std::uint32_t colour = 0;
  {
    const std::uint8_t* p = drawn->pixels();
    int best = -1;
    for (int i = 0; i < w * h; ++i)
      if (p[i * 4 + 3] > best) {
        best = p[i * 4 + 3];
        colour = 0xFF000000u | std::uint32_t(p[i * 4 + 2]) << 16 | std::uint32_t(p[i * 4 + 1]) << 8 | p[i * 4];
      }
    ASSERT_EQ(best, 255);
  }
  auto reference = gfx::RasterSurface::make(w, h);
  const gfx::Paint paint = gfx::Paint::fill(veloui::color_from_argb(colour));
  std::size_t cjk = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double baseline = (14 + double(i) * 15 + 7.5 + 11 * 0.35) * scale;
    for (const veloui::TextRunFace& r : veloui::text_runs(lines[i], 11, scale)) {
      for (std::size_t g = 0; g < r.glyphs.size(); ++g) {
        char32_t cp = 0;
        velo::utf8_decode_at(lines[i], r.clusters[g], cp);
        gfx::GlyphRun one;
        one.size = r.pixel_size;
        one.positions = {gfx::Point{14 * scale + r.positions[g].x, baseline + r.positions[g].y}};
        if (cp >= 0x3000) {
          // The reference: Noto CJK's own glyph for the character, found in its character map.
          ++cjk;
          one.typeface = noto;
          one.glyphs = {noto->glyph_for_char(std::uint32_t(cp))};
          ASSERT_NE(one.glyphs[0], 0);
        } else {
          one.typeface = r.typeface;
          one.glyphs = {r.glyphs[g]};
        }
        reference->canvas().draw_glyphs(one, paint);
      }
    }
  }
  EXPECT_GT(cjk, 20u);
  const std::uint8_t* a = drawn->pixels();
  const std::uint8_t* b = reference->pixels();
  int worst = 0;
  long long inked = 0;
  for (int i = 0; i < w * h * 4; ++i) {
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    if (i % 4 == 3 && a[i]) ++inked;
  }
  EXPECT_LE(worst, 2) << "the palette's hint differs from the Noto CJK rendering";
  EXPECT_GT(inked, 1000);
  palette.reset();
  seams = veloui::PaletteShellSeams{};
  veloui::set_ui_language("en");
}

}  // namespace
